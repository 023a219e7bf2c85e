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
    };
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
    const OptionSpec profile{{QStringLiteral("profile")},
                             QStringLiteral("FILE"),
                             tr("A profile file (JSON), for example from 'cvn export-profile'.")};
    const std::string write_note =
        " " + tr("Like every write it shows the planned actions and warnings, asks for confirmation, snapshots the "
                 "machine, runs one elevated transaction, logs each change, and reports what did not take effect.");

    std::vector<CommandSpec> list;
    list.push_back(
        {"status",
         "status [--events] [--json]",
         tr("Show the Defender state and how it compares to the recommendation"),
         tr("Reads the whole Defender state in one PowerShell run: the machine, Defender's mode, Tamper "
            "Protection, each setting with its posture, the ASR rules against the recommendation, the "
            "lists and the event counts. --json prints the complete state record."),
         {{{QStringLiteral("events")}, {}, tr("Also list the events (with --json: include them).")}, json_option()},
         {},
         0,
         0,
         &cmd_status});
    list.push_back(
        {"events",
         "events [--family asr|cfa|threat|np] [--max N] [--json] | events --from-xml FILE... [--family F] [--json]",
         tr("List Defender's ASR, folder access, threat and network events"),
         tr("Reads the events of Defender's operational log, newest first. --from-xml reads the same records "
            "from event XML exported on another machine (wevtutil qe \"Microsoft-Windows-Windows "
            "Defender/Operational\" /f:xml), one or many events per file; an event that does not parse "
            "is reported with its position and the rest is still read (exit code 2)."),
         {{{QStringLiteral("family")}, QStringLiteral("F"), tr("Only this kind: asr, cfa, threat or np.")},
          {{QStringLiteral("max")}, QStringLiteral("N"), tr("At most N events per kind (default 200).")},
          {{QStringLiteral("from-xml")}, {}, tr("Read the given files instead of this machine's log.")},
          json_option()},
         {{"FILE", tr("An event XML file (only with --from-xml).")}},
         0,
         -1,
         &cmd_events});
    list.push_back({"plan",
                    "plan (--preset NAME | --profile FILE) [--json]",
                    tr("Show what a preset or profile would change, without changing anything"),
                    tr("The honest diff between the preset or profile and this machine: every action with its "
                       "setting key, kind, old and new value and note, the unchanged keys, and the skipped items "
                       "with their reason (managed by policy, unsupported, unknown or invalid)."),
                    {preset, profile, json_option()},
                    {},
                    0,
                    0,
                    &cmd_plan});
    list.push_back({"apply",
                    "apply (--preset NAME | --profile FILE) [--dry-run] [--yes] [--json]",
                    tr("Apply a preset or a profile"),
                    tr("Plans the preset or profile against this machine and applies the changes.") + write_note,
                    with({preset, profile}, write_options()),
                    {},
                    0,
                    0,
                    &cmd_apply});
    list.push_back({"import-profile",
                    "import-profile FILE [--dry-run] [--yes] [--json]",
                    tr("Apply a profile file (as apply --profile)"),
                    tr("The same as 'cvn apply --profile FILE'.") + write_note,
                    write_options(),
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
                    "exclusion add|remove KIND VALUE [--dry-run] [--yes] [--json]",
                    tr("Add or remove an exclusion"),
                    tr("Adds or removes one Defender exclusion. KIND is path, process, extension, ip, or asr for an "
                       "ASR-only exclusion. A removal uses the value exactly as Defender stores it.") +
                        write_note,
                    write_options(),
                    {{"add|remove", tr("What to do.")},
                     {"KIND", tr("path, process, extension, ip or asr.")},
                     {"VALUE", tr("The path, program, extension or address.")}},
                    3,
                    3,
                    &cmd_exclusion});
    list.push_back(
        {"cfa",
         "cfa allow|protect|remove-app|remove-folder PATH [--dry-run] [--yes] [--json]",
         tr("Change the Controlled Folder Access lists"),
         tr("allow lets a program write to protected folders, protect adds a protected folder, "
            "remove-app and remove-folder take an entry off again.") +
             write_note,
         write_options(),
         {{"allow|protect|remove-app|remove-folder", tr("What to do.")}, {"PATH", tr("The program or folder.")}},
         2,
         2,
         &cmd_cfa});
    list.push_back({"snapshot",
                    "snapshot [--list] [--json]",
                    tr("Save the current state as a snapshot, or list the snapshots"),
                    tr("Writes the current state to a snapshot file in the data folder, the point a rollback "
                       "returns to. Every write takes one on its own; --list shows them, newest first."),
                    {{{QStringLiteral("list")}, {}, tr("List the snapshots instead of taking one.")}, json_option()},
                    {},
                    0,
                    0,
                    &cmd_snapshot});
    list.push_back({"rollback",
                    "rollback [FILE] [--dry-run] [--yes] [--json]",
                    tr("Return to a snapshot (default: the newest)"),
                    tr("Plans the snapshot's settings, ASR rules and ASR-only exclusions against the live state and "
                       "applies the difference; managed and unsupported values are skipped.") +
                        write_note,
                    write_options(),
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
                    "undo [--dry-run] [--yes] [--json]",
                    tr("Undo the newest change that is still in effect"),
                    tr("Builds the inverse of the newest logged change that is still in effect and applies it; a "
                       "target that policy now manages is refused. Repeated undo steps back through the history.") +
                        write_note,
                    write_options(),
                    {},
                    0,
                    0,
                    &cmd_undo});
    list.push_back({"export-profile",
                    "export-profile FILE [--name NAME]",
                    tr("Save this machine's settings as a profile file"),
                    tr("Freezes the current settings, ASR rule modes and ASR-only exclusions into a profile file "
                       "that 'cvn apply --profile' applies on another machine."),
                    {{{QStringLiteral("name")}, QStringLiteral("NAME"), tr("The profile's name (default: Custom).")}},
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
                       "only to administrators: --elevated reads them once with elevation (one UAC prompt)."),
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
    return list;
}
} // namespace cvn::cli
