// The command table: names, usage, help texts and handlers.
#include "cli/cli.h"
#include "i18n.h"

namespace cvn::cli
{
using i18n::tr;

namespace
{
OptionSpec json_option()
{
    return {
        {QStringLiteral("json")}, {}, tr("Print one JSON document on standard output; messages go to standard error.")};
}

// The options every write takes.
std::vector<OptionSpec> write_options()
{
    return {
        {{QStringLiteral("dry-run")},
         {},
         tr("Show the planned actions, warnings and the exact script; write nothing.")},
        {{QStringLiteral("yes")}, {}, tr("Apply without asking (needed where there is no terminal).")},
        {{QStringLiteral("json")}, {}, tr("Print the plan and each action's result as one JSON document.")},
        {{QStringLiteral("skip-protected")},
         {},
         tr("While Tamper Protection guards some of the changes, apply the others and list the guarded ones as "
            "skipped.")},
    };
}

OptionSpec force_option()
{
    return {{QStringLiteral("force")},
            {},
            tr("Also add exclusions the check warns about (a whole drive, a system or user-writable folder, an image "
               "name, an interpreter, an executable extension, a short name it cannot resolve, a wide address "
               "range). Refused entries stay refused.")};
}

// The options of a write that can add an exclusion.
std::vector<OptionSpec> exclusion_write_options()
{
    std::vector<OptionSpec> options = write_options();
    options.insert(options.begin() + 2, force_option());
    return options;
}

std::vector<OptionSpec> with(std::vector<OptionSpec> options, const std::vector<OptionSpec>& more)
{
    options.insert(options.end(), more.begin(), more.end());
    return options;
}
} // namespace

std::vector<CommandSpec> commands()
{
    const OptionSpec preset{
        {QStringLiteral("preset")}, QStringLiteral("NAME"), tr("One of the built-in presets ('cvn presets').")};
    const OptionSpec exact{{QStringLiteral("exact")},
                           {},
                           tr("Apply the preset as written, also where it is weaker than the live value (each "
                              "weakening is noted). Without it a preset keeps what is already stronger.")};
    const OptionSpec profile{{QStringLiteral("profile")},
                             QStringLiteral("FILE"),
                             tr("A profile file (JSON), for example from 'cvn export-profile'.")};
    const std::string write_note =
        " " + tr("Like every write it shows the planned actions and warnings, asks for confirmation, snapshots the "
                 "machine, runs one elevated transaction, logs each change, and reports what did not take effect.");
    const std::string exclusion_check_note =
        tr("Every entry is first read as Defender will read it (variables, dots, wildcards, short names, streams, "
           "device and share forms): one that would cover the system drive, everything, every program of Windows "
           "or nothing real is refused, and so is an address range far too large or ranges that together cover "
           "every address; one with a named risk needs --force.");

    std::vector<CommandSpec> list;
    list.push_back(
        {"status",
         "status [--events] [--json]",
         tr("Show the Defender state and how it compares to the recommendation"),
         tr("Reads the whole Defender state in one PowerShell run: the machine, Defender's mode, Tamper "
            "Protection, each setting with its posture, the ASR rules against the recommendation, the "
            "lists and the event counts. --json prints the complete state record. CVN's own self-lockout "
            "exclusions are marked (with --json: self_guard_entries)."),
         {{{QStringLiteral("events")}, {}, tr("Also list the events (with --json: include them).")}, json_option()},
         {},
         0,
         0,
         &cmd_status});
    list.push_back(
        {"events",
         "events [--family asr|cfa|threat|np] [--max N] [--since TIME] [--rule N] [--process TEXT] [--json] | "
         "events --from-xml FILE... [--family F] [--json]",
         tr("List Defender's ASR, folder access, threat and network events"),
         tr("Reads the events of Defender's operational log, newest first. Each event is shown with its reference "
            "(its kind and its record number in the log, for 'cvn remedy'), the event id, the rule, the process, the "
            "target and the user. An event of the log that does not parse is left out and counted, one whose text "
            "did not arrive intact is marked, a missing or disabled log is named, and a read that fails is an error "
            "(exit code 1), never an empty list. --from-xml reads the same records "
            "from event XML exported on another machine (wevtutil qe \"Microsoft-Windows-Windows "
            "Defender/Operational\" /f:xml), one or many events per file; an event that does not parse "
            "is reported with its position and the rest is still read (exit code 2)."),
         {{{QStringLiteral("family")}, QStringLiteral("F"), tr("Only this kind: asr, cfa, threat or np.")},
          {{QStringLiteral("max")}, QStringLiteral("N"), tr("At most N events per kind (default 200).")},
          {{QStringLiteral("since")}, QStringLiteral("TIME"), tr("Only events at or after this local time.")},
          {{QStringLiteral("rule")}, QStringLiteral("N"), tr("Only ASR events of this rule (number or GUID).")},
          {{QStringLiteral("process")},
           QStringLiteral("TEXT"),
           tr("Only events whose process (or app) contains this text, in any letter case.")},
          {{QStringLiteral("from-xml")}, {}, tr("Read the given files instead of this machine's log.")},
          json_option()},
         {{"FILE", tr("An event XML file (only with --from-xml).")}},
         0,
         -1,
         &cmd_events});
    list.push_back({"plan",
                    "plan (--preset NAME [--exact] | --profile FILE) [--json]",
                    tr("Show what a preset or profile would change, without changing anything"),
                    tr("The honest diff between the preset or profile and this machine: every action with its "
                       "setting key, kind, old and new value and note, the unchanged keys, and the skipped items "
                       "with their reason (managed by policy, unsupported, unknown or invalid)."),
                    {preset, exact, profile, json_option()},
                    {},
                    0,
                    0,
                    &cmd_plan});
    list.push_back({"apply",
                    "apply (--preset NAME [--exact] | --profile FILE) [--dry-run] [--yes] [--force] [--json]",
                    tr("Apply a preset or a profile"),
                    tr("Plans the preset or profile against this machine and applies the changes. A preset only "
                       "strengthens: a value or rule mode already stronger than its target is kept and listed as "
                       "kept (stronger), unless --exact is given; a profile file is applied as written.") +
                        write_note,
                    with({preset, exact, profile}, exclusion_write_options()),
                    {},
                    0,
                    0,
                    &cmd_apply});
    list.push_back({"import-profile",
                    "import-profile FILE [--dry-run] [--yes] [--force] [--json]",
                    tr("Apply a profile file (as apply --profile)"),
                    tr("The same as 'cvn apply --profile FILE'.") + write_note,
                    exclusion_write_options(),
                    {{"FILE", tr("The profile file (JSON).")}},
                    1,
                    1,
                    &cmd_import_profile});
    list.push_back({"set",
                    "set KEY VALUE [--dry-run] [--yes] [--json]",
                    tr("Change one setting"),
                    tr("Sets one setting of the catalog to a value: on or off for a protection, a number or the "
                       "value's name for a choice (for example: cvn set cloud_block_level high).") +
                        write_note,
                    write_options(),
                    {{"KEY", tr("The setting key, as 'cvn status --json' lists it under settings.")},
                     {"VALUE", tr("on/off, a number, or a value's name.")}},
                    2,
                    2,
                    &cmd_set});
    list.push_back(
        {"asr",
         "asr RULE MODE [--dry-run] [--yes] [--json]",
         tr("Set one ASR rule to block, audit, warn or disabled"),
         tr("Sets the mode of one Attack Surface Reduction rule; the other rules stay as they are.") + write_note,
         write_options(),
         {{"RULE", tr("The rule's number (1-19) or GUID.")}, {"MODE", tr("block, audit, warn or disabled.")}},
         2,
         2,
         &cmd_asr});
    list.push_back({"exclusion",
                    "exclusion add|remove KIND VALUE | exclusion add|remove asr-rule RULE PATH [--dry-run] [--yes] "
                    "[--force] [--json]",
                    tr("Add or remove an exclusion"),
                    tr("Adds or removes one Defender exclusion. KIND is path, process, extension, ip, or asr for an "
                       "ASR-only exclusion of every rule; asr-rule RULE PATH excludes the path from one ASR rule "
                       "only, where Defender supports per-rule exclusions. A removal uses the value exactly as "
                       "Defender stores it.") +
                        write_note + " " + exclusion_check_note,
                    exclusion_write_options(),
                    {{"add|remove", tr("What to do.")},
                     {"KIND", tr("path, process, extension, ip, asr or asr-rule.")},
                     {"VALUE", tr("The path, program, extension or address (for asr-rule: the rule, then the path).")}},
                    3,
                    4,
                    &cmd_exclusion});
    list.push_back(
        {"remedy",
         "remedy REF [--kind rule|global|cfa-allow|file|folder|process|np-audit] [--max N] [--dry-run] [--yes] "
         "[--force] [--json]",
         tr("Unblock what an event blocked, as narrowly as the machine allows"),
         tr("Builds the remedy for one event that 'cvn events' listed, by its reference: for an ASR event an "
            "exclusion from that one rule (the global ASR exclusion only where per-rule exclusions do not exist, "
            "with its warning), for a Controlled Folder Access event the app allowed, for a threat the file "
            "excluded, and for Network Protection the switch to Audit. --kind picks another remedy of the "
            "event: global (ASR), file, folder or process (threat).") +
             write_note + " " + exclusion_check_note,
         with({{{QStringLiteral("kind")}, QStringLiteral("KIND"), tr("Another remedy than the narrowest.")},
               {{QStringLiteral("max")},
                QStringLiteral("N"),
                tr("Look for the event among the newest N of its kind (default 200).")}},
              exclusion_write_options()),
         {{"REF", tr("The event's reference as 'cvn events' shows it, for example asr:4001.")}},
         1,
         1,
         &cmd_remedy});
    list.push_back(
        {"cfa",
         "cfa allow|protect|remove-app|remove-folder PATH [--dry-run] [--yes] [--force] [--json]",
         tr("Change the Controlled Folder Access lists"),
         tr("allow lets a program write to protected folders, protect adds a protected folder, "
            "remove-app and remove-folder take an entry off again.") +
             write_note,
         exclusion_write_options(),
         {{"allow|protect|remove-app|remove-folder", tr("What to do.")}, {"PATH", tr("The program or folder.")}},
         2,
         2,
         &cmd_cfa});
    list.push_back({"snapshot",
                    "snapshot [--label TEXT] [--list] [--json]",
                    tr("Save the current state as a snapshot, or list the snapshots"),
                    tr("Writes the current state to a snapshot file in the data folder, the point a rollback "
                       "returns to. Every write takes one on its own, labelled with what it was for; --list shows "
                       "them, newest first, with their label and the number of changes that followed."),
                    {{{QStringLiteral("label")}, QStringLiteral("TEXT"), tr("A label for the snapshot.")},
                     {{QStringLiteral("list")}, {}, tr("List the snapshots instead of taking one.")},
                     json_option()},
                    {},
                    0,
                    0,
                    &cmd_snapshot});
    list.push_back({"rollback",
                    "rollback [FILE] [--dry-run] [--yes] [--force] [--json]",
                    tr("Return to a snapshot (default: the newest)"),
                    tr("Plans the snapshot's settings, ASR rules and ASR-only exclusions against the live state and "
                       "applies the difference; managed and unsupported values are skipped.") +
                        write_note,
                    exclusion_write_options(),
                    {{"FILE", tr("A snapshot file; default: the newest usable one.")}},
                    0,
                    1,
                    &cmd_rollback});
    list.push_back({"history",
                    "history [--json]",
                    tr("Show the change-log"),
                    tr("Every change the program made, oldest first, with its source and result."),
                    {json_option()},
                    {},
                    0,
                    0,
                    &cmd_history});
    list.push_back({"undo",
                    "undo [--batch] [--dry-run] [--yes] [--force] [--json]",
                    tr("Undo the newest change that is still in effect"),
                    tr("Builds the inverse of the newest logged change that is still in effect and applies it; a "
                       "target that policy now manages is refused. The undo runs only while the value is still the "
                       "one the change left: a value that changed since is named and left alone. --batch undoes "
                       "every change of the newest batch still in effect in one transaction. Repeated undo steps "
                       "back through the history.") +
                        write_note,
                    with({{{QStringLiteral("batch")}, {}, tr("Undo the whole newest batch (one transaction).")}},
                         exclusion_write_options()),
                    {},
                    0,
                    0,
                    &cmd_undo});
    const OptionSpec elevated_lists{
        {QStringLiteral("elevated")}, {}, tr("Read the admin-only lists once with elevation (one UAC prompt).")};
    list.push_back({"export-profile",
                    "export-profile FILE [--name NAME] [--elevated]",
                    tr("Save this machine's settings as a profile file"),
                    tr("Freezes the current settings, ASR rule modes and ASR-only exclusions into a profile file "
                       "that 'cvn apply --profile' applies on another machine. Defender shows the ASR-only "
                       "exclusions only to administrators: without elevation pass --elevated. CVN's own self-lockout "
                       "exclusions stay out: they name this machine's program path."),
                    {{{QStringLiteral("name")}, QStringLiteral("NAME"), tr("The profile's name (default: Custom).")},
                     elevated_lists},
                    {{"FILE", tr("The file to write.")}},
                    1,
                    1,
                    &cmd_export_profile});
    list.push_back({"presets",
                    "presets [--json]",
                    tr("List the built-in presets"),
                    tr("The four built-in hardening presets with their notes."),
                    {json_option()},
                    {},
                    0,
                    0,
                    &cmd_presets});
    list.push_back({"exclusions",
                    "exclusions [--elevated] [--json]",
                    tr("Show the exclusion lists"),
                    tr("Shows the exclusion, Controlled Folder Access and ASR exclusion lists. Defender shows them "
                       "only to administrators: --elevated reads them once with elevation (one UAC prompt). CVN's own "
                       "self-lockout exclusions are marked (with --json: self_guard_entries)."),
                    {{{QStringLiteral("elevated")}, {}, tr("Read the lists with elevation.")}, json_option()},
                    {},
                    0,
                    0,
                    &cmd_exclusions});
    list.push_back({"runner",
                    "runner",
                    tr("Describe how the program starts Windows PowerShell"),
                    tr("Names the PowerShell executable, the launch arguments and the time-outs."),
                    {},
                    {},
                    0,
                    0,
                    &cmd_runner});

    std::vector<OptionSpec> learn_options{
        {{QStringLiteral("scope")},
         QStringLiteral("LIST"),
         tr("start: asr, cfa or asr,cfa - what switches to Audit (default: both).")},
        {{QStringLiteral("hours")},
         QStringLiteral("N"),
         tr("start: how long the phase lasts, 1 to 8760 hours (default: 24).")},
        {{QStringLiteral("all-preselected")}, {}, tr("apply: every pre-selected (low-risk) proposal.")},
        {{QStringLiteral("pick")},
         QStringLiteral("N,..."),
         tr("apply: the proposals with these numbers, as 'cvn learn evaluate' lists them.")},
        {{QStringLiteral("as-of")},
         QStringLiteral("TIME"),
         tr("evaluate, apply: the window ends at this time, as evaluate printed it, so the numbers stay those of "
            "that list while the phase still runs.")},
    };
    const std::vector<OptionSpec> writes = write_options();
    learn_options.push_back(writes[0]);
    learn_options.push_back(writes[1]);
    learn_options.push_back(force_option());
    learn_options.push_back(json_option());
    list.push_back(
        {"learn",
         "learn start [--scope asr,cfa] [--hours N] | learn status | learn evaluate [--as-of TIME] | learn apply "
         "(--all-preselected | --pick N,...) [--as-of TIME] [--force] | learn go-live | learn discard [--dry-run] "
         "[--yes] [--json]",
         tr("Learn the exclusions ASR rules and Controlled Folder Access need"),
         tr("The learning assistant. start switches the ASR rules that are off, and Controlled Folder Access, to "
            "Audit for a while; nothing else changes. evaluate turns what they would have blocked into narrow, "
            "risk-scored exclusion proposals, numbered; only low-risk ones are pre-selected. apply adds the "
            "pre-selected or the picked proposals, go-live switches the learned areas to Block and ends the "
            "phase, discard ends it and leaves every mode as it is (Audit is harmless). status shows the phase. "
            "Only start learning on a system you trust: activity during the window can end up proposed as an "
            "exclusion.") +
             write_note,
         learn_options,
         {{"start|status|evaluate|apply|go-live|discard", tr("What to do.")}},
         1,
         1,
         &cmd_learn});
    list.push_back({"report",
                    "report FILE [--format html|json|csv]",
                    tr("Export a compliance report (HTML, JSON or CSV)"),
                    tr("Reads the whole state and writes the compliance report: the machine, every setting against "
                       "the recommendation, the ASR rules, the ASR events and the last 500 entries of the "
                       "change-log. The format follows the file's ending (.html or .htm, .csv, anything else JSON) "
                       "unless --format names it."),
                    {{{QStringLiteral("format")}, QStringLiteral("FORMAT"), tr("html, json or csv.")}},
                    {{"FILE", tr("The file to write.")}},
                    1,
                    1,
                    &cmd_report});
    list.push_back({"check-update",
                    "check-update [--json]",
                    tr("Ask the publisher's web site for the latest version"),
                    tr("The program's one network request, made only when asked: one HTTPS GET of a small version "
                       "file, with nothing that identifies the machine. Nothing is downloaded or installed. A "
                       "failed check is exit code 1 and never reads as up to date."),
                    {json_option()},
                    {},
                    0,
                    0,
                    &cmd_check_update});
    list.push_back(
        {"deploy-script",
         "deploy-script FILE (--preset NAME | --profile FILE | --current) [--server-profile FILE] [--add LIST] "
         "[--elevated] [--force]",
         tr("Write a fleet deployment script (PowerShell)"),
         fill(tr("Writes one self-contained PowerShell script that brings many machines to a baseline, for a GPO "
                 "computer startup script or your RMM; it never runs here. It only ever strengthens and can run "
                 "again and again. The baseline is a preset (its server variant on servers), a profile file, or "
                 "--current: this machine's settings and ASR modes. --add embeds lists of this machine, which the "
                 "script adds on the targets if missing and never removes; exclusions weaken detection, so embed "
                 "only entries you have reviewed. Defender shows the lists only to administrators: without "
                 "elevation pass --elevated, which reads them once (one UAC prompt). CVN's own self-lockout "
                 "exclusions are never embedded: they name this machine's program path. The names: {names}."),
              {{"names", addition_names()}}),
         {preset,
          profile,
          {{QStringLiteral("current")}, {}, tr("This machine's settings and ASR modes as the baseline.")},
          {{QStringLiteral("server-profile")},
           QStringLiteral("FILE"),
           tr("A different baseline for servers (default: the same).")},
          {{QStringLiteral("add")}, QStringLiteral("LIST"), tr("The lists to embed, comma-separated (names above).")},
          elevated_lists,
          force_option()},
         {{"FILE", tr("The script file to write (.ps1).")}},
         1,
         1,
         &cmd_deploy_script});
    return list;
}
} // namespace cvn::cli
