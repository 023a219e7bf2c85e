// German overlays of the start and concepts pages.
#include "help/sources.h"

namespace cvn::help
{
namespace
{
// German Markdown body of the start.welcome page, held as a constexpr string_view so the text
// stays in static storage until the overlays are built. Its [[...]] links are page keys:
// dialogs.confirm-apply, ui.tab-history, ui.tab-overview, ui.tab-harden and ui.tab-asr are all
// returned by program_overlays_de. The text sits inside a raw literal that ends at the first `)"`,
// so the body must never contain that pair of characters unless a custom delimiter is added.
constexpr std::string_view WELCOME =
    R"(Corvane (CVN) zeigt den vollständigen Zustand von Microsoft Defender Antivirus auf diesem Rechner und härtet ihn ausschließlich mit den dokumentierten, per Skript setzbaren Einstellungen von Microsoft.

## Was CVN tut

- **Anzeigen**: CVN liest Status und Einstellungen von Defender, die per Gruppenrichtlinie oder Intune verwalteten Werte, die ASR-Regeln, die Ausschlusslisten und die letzten Defender-Ereignisse und vergleicht jede Einstellung mit einer Empfehlung für gehärtete Arbeitsplätze. Zum Lesen sind keine Administratorrechte nötig; die Ausschlusslisten, die Defender nur Administratoren zeigt, werden auf Anforderung gelesen.
- **Härten**: CVN ändert Einstellungen, Modi der ASR-Regeln und Listeneinträge. Jeder Stapel wird mit seinem genauen Skript im [[dialogs.confirm-apply]] aufgeführt, vorher gesichert, als eine Transaktion mit erhöhten Rechten und einer einzigen UAC-Abfrage ausgeführt, im Änderungsprotokoll festgehalten, zurückgelesen und überprüft.
- **Rückgängig machen**: Eine protokollierte Änderung lässt sich auf dem [[ui.tab-history]] rückgängig machen.

## Was CVN nie tut

- CVN schreibt nie in die Registrierung.
- CVN ändert nie den Manipulationsschutz oder Smart App Control.
- CVN überschreibt nie einen Wert, den Gruppenrichtlinie oder Intune verwalten.
- CVN schreibt nichts, ohne dass Sie die genauen Aktionen bestätigt haben.
- CVN baut von sich aus keine Netzwerkverbindung auf, außer der Updateprüfung, die Sie im Hilfe-Menü starten.

## Womit Sie anfangen

Der [[ui.tab-overview]] zeigt jede Einstellung mit einer farbigen Markierung. Einstellungen ändern Sie auf dem [[ui.tab-harden]], ASR-Regeln auf dem [[ui.tab-asr]]. Jede Seite dieser Hilfe steht im Inhaltsverzeichnis links, und das Suchfeld findet eine Seite über jedes Wort, das darin vorkommt.)";

// German body of the concepts.asr page. The mode table uses pipe-delimited Markdown rows, and the
// codes 1121 and 1122 given for block and audit must match the ASR row of TAB_EVENTS. The list
// links nineteen pages, asr.rule-01 through asr.rule-19. The "asr" blurb in section_texts_de also
// says 19 rules, so adding or removing a link means changing that number as well.
constexpr std::string_view ASR =
    R"(Regeln zur Verringerung der Angriffsfläche (Attack Surface Reduction, ASR) unterbinden Verhaltensweisen, auf die Schadsoftware angewiesen ist und die normale Arbeit selten braucht: Office-Anwendungen, die untergeordnete Prozesse starten oder Code einschleusen, Skripts, die heruntergeladene Programme starten, das Auslesen von Anmeldeinformationen aus LSASS, nicht signierte Programme, die von USB-Laufwerken laufen, und mehr. Jede Regel hat eine GUID und einen eigenen Modus.

## Modi

| Modus | PowerShell-Wert | Wirkung |
| --- | --- | --- |
| Deaktiviert | `Disabled` (0) | Die Regel tut nichts. |
| Blockieren | `Enabled` (1) | Das Verhalten wird blockiert; Defender protokolliert Ereignis 1121. |
| Überwachung (Audit) | `AuditMode` (2) | Nichts wird blockiert; Defender protokolliert mit Ereignis 1122, was blockiert worden wäre. |
| Warnen | `Warn` (6) | Der Benutzer wird gewarnt und darf die Aktion zulassen. |

Ein Modus wird mit `Add-MpPreference -AttackSurfaceReductionRules_Ids <GUID> -AttackSurfaceReductionRules_Actions <mode>` gesetzt. CVN erstellt diesen Befehl für Sie auf dem [[ui.tab-asr]] und zeigt ihn, bevor etwas ausgeführt wird. Eine sichere Reihenfolge: Regel im Überwachungsmodus starten, ihre Ereignisse lesen ([[asr.events]]) und sie auf Blockieren stellen, sobald die Ereignisse nichts zeigen, was Sie brauchen.

## Die Regeln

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

// Builds the two German pages defined above. Each entry is a page key followed by a short heading
// and the Markdown body. Each call returns a freshly built value from the brace list.
Overlays concepts_overlays_de()
{
    // std::string(...) copies the static text into an owning string. std::string's constructor
    // from string_view is explicit, so the copy has to be written out. The key prefixes "start"
    // and "concepts" match section ids listed in section_texts_de.
    return {
        {"start.welcome", {"Was CVN ist (und was nicht)", std::string(WELCOME)}},
        {"concepts.asr", {"Regeln zur Verringerung der Angriffsfläche (ASR) erklärt", std::string(ASR)}},
    };
}
} // namespace cvn::help
