// The written ui and dialogs pages (English); their German overlays are in de/program_de.cpp.
#include "help/sources.h"

namespace cvn::help
{
namespace
{
// Body of the Overview tab page. Its only link, to concepts.asr, must name an existing page, or
// build_registry reports it as broken.
constexpr std::string_view TAB_OVERVIEW =
    R"(The Overview is the tab CVN always opens on: the complete Defender state at a glance. Nothing on it changes the machine.

- The header names the system, the Defender version and mode, and warns about conditions that limit what CVN can do, such as Defender running in passive mode.
- The Tamper Protection line says whether Defender's self-defence is on.
- The tree lists every catalog setting, grouped by category, with a coloured status badge, the current value and the recommended value. A value CVN could not read shows as unknown, never as good. The last row sums up all ASR rules ([[concepts.asr]]).
- A 🔒 before a setting's name means Tamper Protection guards it: a change there only takes effect while Tamper Protection is off. 🔓 marks the same settings while Tamper Protection is off or unknown.

Double-click a row, or press its **?** button, to open the row's help page.)";

// Links ui.tab-realtime, the settings form this tab holds, and dialogs.confirm-apply; both ids are
// defined further down in program_pages.
constexpr std::string_view TAB_HARDEN =
    R"(Everything you can change to harden this machine, in one place ([[ui.tab-realtime]]): every Defender setting that can be changed here gets a control beside its recommended value. Settings that cannot be changed are listed below with the reason: Group Policy or Intune manages them (change them there), this platform does not support them, or they are read-only by design and shown for information.

**Apply changes** writes exactly the settings whose control differs from the current value, as one batch. A setting whose current value could not be read is never written. Before anything runs, the [[dialogs.confirm-apply]] lists every change and the exact script.)";

// Links ui.tab-exploit, settings.tamper_protection and settings.hvci. The two settings pages exist
// only while the settings catalog has the keys tamper_protection and hvci, because generated
// reference pages are named "settings." plus the key.
constexpr std::string_view TAB_SYSTEM =
    R"(Read-only facts about this machine and Defender: the operating system with its build and edition, the Defender version, the running mode (with a note when Defender is passive and settings are stored but not enforced), Tamper Protection, Credential Guard, memory integrity (HVCI) and the PowerShell version. A short explanation of Tamper Protection follows, and below it the system-wide exploit-protection mitigations ([[ui.tab-exploit]]).

Nothing on this tab changes the machine. Each fact also has its page in the settings reference, for example [[settings.tamper_protection]] and [[settings.hvci]].)";

// Links ui.tab-harden and three generated setting pages, one per control kind:
// settings.realtime_monitoring, settings.cloud_block_level and settings.cloud_extended_timeout.
// Each needs its key in model::SETTINGS to pass validation.
constexpr std::string_view TAB_REALTIME =
    R"(The settings form of the [[ui.tab-harden]]. The group **Options you can change on this system** holds one row per adjustable setting: its name, a control, the recommended value and a **?** button for the setting's page. The control depends on the kind of setting:

- an on/off protection (for example [[settings.realtime_monitoring]]) is a check box;
- a choice of documented values (for example [[settings.cloud_block_level]]) is a list;
- a number range ([[settings.cloud_extended_timeout]]) is a number field.

The group **Not adjustable on this system** lists the other settings with their current value and the reason. Your changes stay in the form until you press **Apply changes**; the next refresh of the state rebuilds the form from the machine.)";

// Links concepts.asr from pages_concepts.cpp, and dialogs.confirm-apply, ui.tab-events and
// ui.tab-exclusions from this file.
constexpr std::string_view TAB_ASR =
    R"(The editor for the modes of the Attack Surface Reduction rules ([[concepts.asr]]). The table has one row per rule: number, name, category, a mode selector (Disabled, Audit, Warn, Block), the recommended mode and a **?** button for the rule's page. A right-click on a row offers *Help on this rule*.

Rules that Group Policy or Intune manage, rules whose state could not be read, and configured rules that are not in CVN's catalog are shown but locked.

**Apply ASR changes** writes every changed mode as one batch through the [[dialogs.confirm-apply]]. ASR events are on the [[ui.tab-events]], the exclusions made from them on the [[ui.tab-exclusions]].)";

// Links the generated page settings.controlled_folder_access and ui.tab-exclusions.
constexpr std::string_view TAB_CFA =
    R"(Controlled Folder Access is Defender's folder shield against ransomware: only trusted apps may change files in protected folders.

The tab shows the current mode (the mode itself is set on the Harden tab, [[settings.controlled_folder_access]]), what Windows always protects (the system folders and the profile libraries, a list Windows enforces itself and that can neither be listed nor removed), and the folders you protect in addition, with add and remove. Protected folders can be read without administrator rights, so an empty list really means none. Apps allowed through Controlled Folder Access are managed on the [[ui.tab-exclusions]].)";

constexpr std::string_view TAB_EVENTS =
    R"(What Defender recently blocked or audited, read from its operational event log, in four sub-tabs:

| Sub-tab | Events | Right-click remedies |
| --- | --- | --- |
| Threats | 1116 detected, 1117 action taken | file, folder or process exclusion |
| ASR | 1121 block, 1122 audit | a precise exclusion for exactly that rule ([[asr.events]]) |
| CFA | 1123 block, 1124 audit | allow the app through Controlled Folder Access |
| Network Protection | 1126 block, 1125 audit | switch Network Protection to Audit, or the Windows Server opt-in |

Select several rows to act on all of them at once. A remedy only builds the changes; the [[dialogs.confirm-apply]] shows the exact command before anything runs. Network Protection has no allow list without Microsoft Defender for Endpoint, so CVN never invents one ([[settings.network_protection]]).)";

// Its one link, dialogs.confirm-apply, is defined at the end of program_pages.
constexpr std::string_view TAB_EXCLUSIONS =
    R"(Every list that lets something past Defender, one sub-tab each: scan exclusions by path, process, extension and IP address, the global and the rule-specific ASR exclusions, and the apps allowed through Controlled Folder Access. Each entry is a permanent scan blind spot - prefer single files over folders.

Every add and remove goes through the [[dialogs.confirm-apply]]. Defender hides these lists from processes without administrator rights; **Read exclusions once with admin rights** runs a strictly read-only elevated helper after one UAC prompt and shows what it read as a dated snapshot.)";

// Links back to ui.tab-system, whose body links here, so the two pages point at each other and
// must be renamed together.
constexpr std::string_view TAB_EXPLOIT =
    R"(The system-wide exploit-protection mitigations of Windows, as the documented cmdlet `Get-ProcessMitigation -System` reports them: one row per mitigation with its state. The table is read-only; CVN has no write actions for exploit protection. When the cmdlet is not available, the table says so.

The table sits on the [[ui.tab-system]].)";

// Links only dialogs.confirm-apply. The History page is itself linked from the welcome page and
// from the confirm dialog.
constexpr std::string_view TAB_HISTORY =
    R"(The change log: every change CVN made, newest first, with its time, setting, old and new value and result. It is read from disk each time the state is refreshed.

A right-click on a row offers *Undo this change*, copying the old or new value, and *Details...* with the exact command. **Undo last change** undoes the newest change still in effect. Every undo is checked first - a change that cannot be inverted, or whose target is now managed by policy, is refused - and then runs through the [[dialogs.confirm-apply]] like any other write, so it is snapshotted and logged too.)";

// The only body in this file without a cross-reference. The page built from it is also reached
// through the "cli" alias.
constexpr std::string_view CLI =
    R"(`cvn` is the headless front end over the same core as this program: the same reads, the same catalogs and the same write path. It suits Server Core, remote sessions and scripts.

| Command | What it does |
| --- | --- |
| `cvn status` | the Defender state and how it compares to the recommendation |
| `cvn events` | ASR, folder access, threat and network events |
| `cvn plan --preset NAME` | what a preset or profile would change, without changing anything |
| `cvn apply --preset NAME` | apply a preset or a profile |
| `cvn set KEY VALUE` | change one setting (`on`/`off`, a number or a value's name such as `high`) |
| `cvn asr RULE MODE` | set one ASR rule to `block`, `audit`, `warn` or `disabled` (the German words work as well) |
| `cvn exclusion add KIND VALUE` | add (or `remove`) one exclusion |
| `cvn history`, `cvn undo` | the change log, and undoing a change |
| `cvn snapshot`, `cvn rollback` | a snapshot of the state, and returning to one (by default the newest) |
| `cvn report` | a compliance report |

Every write shows the planned actions and warnings, asks for confirmation (`--yes` answers it where there is no terminal), snapshots the machine, runs one elevated transaction and logs each change. `--dry-run` shows the plan and the exact script and writes nothing; `--json` prints one JSON document. `cvn --help` lists every command, `cvn COMMAND --help` its options.)";

// Links ui.tab-history. The numbered list is Markdown, so each item has to stay at the start of
// its own line.
constexpr std::string_view CONFIRM = R"(Every change CVN makes passes through this dialog first. From top to bottom:

1. How many changes will be applied - as one elevated transaction with one UAC prompt, snapshotted first and undoable from the [[ui.tab-history]].
2. Warnings, when there are any, framed in red: read them before applying.
3. The list of changes, each with its old and new value. A change to a value Group Policy or Intune manages is marked and will be skipped.
4. The exact PowerShell script that will run (a dry-run preview; nothing has run yet). Managed changes are not in it.
5. **Apply** runs the batch, **Cancel** closes the dialog without writing anything, **Help** (or F1) opens this page without closing the dialog.)";
} // namespace

// Builds the ui and dialogs pages in table-of-contents order. build_registry keeps collection
// order inside each section, so moving an emplace_back moves the page in the Help Center's
// contents.
std::vector<HelpPage> program_pages()
{
    using K = std::vector<std::string>;
    std::vector<HelpPage> pages;
    // Every page here uses the section "ui" or "dialogs". A section id outside SECTION_ORDER is
    // reported by build_registry as an unknown section.
    pages.emplace_back("ui.tab-overview", "Overview tab", "ui", std::string(TAB_OVERVIEW),
                       K{"dashboard", "badges", "status", "traffic light"});
    // The body is copied from the string_view into the std::string that the HelpPage constructor
    // takes. An empty or blank body would throw std::invalid_argument there.
    pages.emplace_back("ui.tab-harden", "Harden tab", "ui", std::string(TAB_HARDEN),
                       K{"harden", "settings", "realtime", "cloud", "apply changes"});
    // This id is the target of the link in TAB_EXPLOIT, so renaming it breaks that link at
    // validation.
    pages.emplace_back("ui.tab-system", "System info tab", "ui", std::string(TAB_SYSTEM),
                       K{"system", "exploit protection", "credential guard", "hvci", "read-only", "info"});
    // Shares "realtime", "cloud" and "apply changes" with the Harden page, so a query on those
    // words returns both. Their order then follows the other fields' scores and, on a tie, the
    // page id.
    pages.emplace_back("ui.tab-realtime", "Realtime and Cloud tab", "ui", std::string(TAB_REALTIME),
                       K{"realtime", "cloud", "toggles", "apply changes"});
    // A query "asr" matches this page's id, title and keywords, so it scores in several fields at
    // once.
    pages.emplace_back("ui.tab-asr", "ASR tab", "ui", std::string(TAB_ASR),
                       K{"asr", "rules table", "modes", "context menu"});
    pages.emplace_back("ui.tab-cfa", "CFA tab", "ui", std::string(TAB_CFA),
                       K{"cfa", "controlled folder access", "protected folders", "allowed apps", "ransomware"});
    // For the query "1121" this page matches only in its keywords (40) and body (10). asr.events
    // also has "1121" in its title (100), so it ranks above this page.
    pages.emplace_back("ui.tab-events", "Events tab (the four loops)", "ui", std::string(TAB_EVENTS),
                       K{"events", "event log", "1121", "1122", "1123", "1124", "1116", "1117", "1125", "1126",
                         "context menu", "cfa", "threats", "network protection", "exclusion"});
    pages.emplace_back("ui.tab-exclusions", "Exclusions tab", "ui", std::string(TAB_EXCLUSIONS),
                       K{"exclusions", "add", "remove", "sub-tabs"});
    pages.emplace_back("ui.tab-exploit", "Exploit Protection tab", "ui", std::string(TAB_EXPLOIT),
                       K{"exploit protection", "mitigations", "read-only"});
    // Target of the history links in the welcome page and the confirm dialog.
    pages.emplace_back("ui.tab-history", "History tab (change log and undo)", "ui", std::string(TAB_HISTORY),
                       K{"history", "undo", "change log", "audit trail"});
    // "ui.cli" is what the "cli" alias resolves to, so page("cli") returns this page.
    pages.emplace_back("ui.cli", "The command line (cvn)", "ui", std::string(CLI),
                       K{"cli", "headless", "server core", "dry-run", "apply"});
    // The only dialogs page. Several bodies here and the welcome page link to it, so its id must
    // stay.
    pages.emplace_back("dialogs.confirm-apply", "Confirm changes dialog", "dialogs", std::string(CONFIRM),
                       K{"confirm", "apply", "transaction", "uac", "preview"});
    return pages;
}
} // namespace cvn::help
