// The written start and concepts pages (English); their German overlays are in de/concepts_de.cpp.
#include "help/sources.h"

namespace cvn::help
{
namespace
{
// The welcome body links to the confirm dialog and to the Overview, Harden, ASR and History tab
// pages. build_registry reports any link target that no page defines as a broken link, so renaming
// one of those ids means editing this text too.
constexpr std::string_view WELCOME =
    R"(Corvane (CVN) shows the complete state of Microsoft Defender Antivirus on this machine and hardens it with Microsoft's documented, scriptable settings only.

## What it does

- **View**: it reads Defender's status and preferences, the values Group Policy or Intune manage, the ASR rules, the exclusion lists and recent Defender events, and compares every setting with a hardened-workstation recommendation. Reading needs no administrator rights; the exclusion lists, which Defender shows only to administrators, are read on request.
- **Harden**: it changes settings, ASR rule modes and list entries. Every batch is listed with its exact script in the [[dialogs.confirm-apply]], preceded by a snapshot, run as one elevated transaction with one UAC prompt, recorded in the change log, read back and verified.
- **Undo**: a logged change can be undone from the [[ui.tab-history]].

## What it never does

- It never writes to the registry.
- It never changes Tamper Protection or Smart App Control.
- It never overwrites a value that Group Policy or Intune manages.
- It writes nothing without your confirmation of the exact actions.
- It makes no network connection of its own, except the update check you start from the Help menu.

## Where to start

The [[ui.tab-overview]] shows every setting with a coloured badge. Settings are changed on the [[ui.tab-harden]], ASR rules on the [[ui.tab-asr]]. Every page of this help is in the table of contents on the left, and the search field finds a page by any word in it.)";

// The rule list links asr.rule-01 through asr.rule-19, the two-digit ids that help_id_for_rule
// produces. A number the rule catalog lacks becomes a broken link at validation, and a rule
// numbered above 19 is simply not listed here.
constexpr std::string_view ASR =
    R"(Attack Surface Reduction (ASR) rules stop behaviours that malware relies on and ordinary work rarely needs: Office apps starting child processes or injecting code, scripts launching downloaded programs, credentials being read from LSASS, unsigned programs running from USB drives, and more. Each rule is identified by a GUID and has a mode of its own.

## Modes

| Mode | PowerShell value | Effect |
| --- | --- | --- |
| Disabled (off) | `Disabled` (0) | The rule does nothing. |
| Block | `Enabled` (1) | The behaviour is blocked; Defender logs event 1121. |
| Audit | `AuditMode` (2) | Nothing is blocked; Defender logs event 1122 for what would have been blocked. |
| Warn | `Warn` (6) | The user is warned and may let the action through. |

A mode is set with `Add-MpPreference -AttackSurfaceReductionRules_Ids <GUID> -AttackSurfaceReductionRules_Actions <mode>`. CVN builds that command for you on the [[ui.tab-asr]] and shows it before anything runs. A safe order: start a rule in Audit, read its events ([[asr.events]]), and switch it to Block once the events show nothing you need.

## The rules

- [[asr.rule-01]]
- [[asr.rule-02]]
- [[asr.rule-03]]
- [[asr.rule-04]]
- [[asr.rule-05]]
- [[asr.rule-06]]
- [[asr.rule-07]]
- [[asr.rule-08]]
- [[asr.rule-09]]
- [[asr.rule-10]]
- [[asr.rule-11]]
- [[asr.rule-12]]
- [[asr.rule-13]]
- [[asr.rule-14]]
- [[asr.rule-15]]
- [[asr.rule-16]]
- [[asr.rule-17]]
- [[asr.rule-18]]
- [[asr.rule-19]])";
} // namespace

// Pages are returned in the order they should appear in their sections, because build_registry
// groups pages by section in collection order.
std::vector<HelpPage> concepts_pages()
{
    std::vector<HelpPage> pages;
    // start.welcome is the target of the "index" and "start" aliases and the fallback of
    // for_setting, so this id must stay. Keywords only feed search.
    pages.emplace_back("start.welcome", "What CVN is (and is not)", "start", std::string(WELCOME),
                       std::vector<std::string>{"about", "introduction", "overview", "freeware"});
    // The upper-case "ASR" keyword still matches a lower-case query, because search lower-cases
    // its index and is case-insensitive.
    pages.emplace_back("concepts.asr", "Attack Surface Reduction (ASR) explained", "concepts", std::string(ASR),
                       std::vector<std::string>{"ASR", "attack surface", "rules", "modes"});
    return pages;
}
} // namespace cvn::help
