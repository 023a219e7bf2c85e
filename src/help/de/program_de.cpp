// German overlays of the ui and dialogs pages.
#include "help/sources.h"

namespace cvn::help
{
namespace
{
// German body of the Overview tab page. Besides umlauts it contains the lock symbols 🔒 and 🔓. How
// those bytes end up in the literal depends on the compiler's source and execution character sets,
// so the file has to be compiled as UTF-8 for the text to come out as written. The trailing link
// goes to concepts.asr in concepts_de.
constexpr std::string_view TAB_OVERVIEW =
    R"(Die Übersicht ist der Tab, mit dem CVN immer startet: der vollständige Zustand von Defender auf einen Blick. Nichts darauf verändert den Rechner.

- Die Kopfzeile nennt das System, die Defender-Version und den Modus und warnt vor Umständen, die einschränken, was CVN tun kann, etwa wenn Defender im passiven Modus läuft.
- Die Zeile zum Manipulationsschutz sagt, ob der Selbstschutz von Defender eingeschaltet ist.
- Die Baumansicht listet jede Einstellung des Katalogs nach Kategorien mit farbiger Statusmarkierung, aktuellem und empfohlenem Wert. Ein Wert, den CVN nicht lesen konnte, erscheint als unbekannt, nie als gut. Die letzte Zeile fasst alle ASR-Regeln zusammen ([[concepts.asr]]).
- Ein 🔒 vor dem Namen einer Einstellung bedeutet, dass der Manipulationsschutz sie schützt: Eine Änderung wirkt dort nur, solange der Manipulationsschutz ausgeschaltet ist. 🔓 kennzeichnet dieselben Einstellungen, solange der Manipulationsschutz aus oder unbekannt ist.

Ein Doppelklick auf eine Zeile oder ihre Schaltfläche **?** öffnet die Hilfeseite dieser Zeile.)";

// Harden tab page. It links to ui.tab-realtime, whose page links back here with [[ui.tab-harden]],
// and to dialogs.confirm-apply. Both keys are built in program_overlays_de below, so renaming
// either key means editing the links on both sides.
constexpr std::string_view TAB_HARDEN =
    R"(Alles, was Sie zum Härten dieses Rechners ändern können, an einem Ort ([[ui.tab-realtime]]): Jede Defender-Einstellung, die sich hier ändern lässt, erhält ein Steuerelement neben ihrem empfohlenen Wert. Einstellungen, die sich nicht ändern lassen, stehen darunter mit dem Grund: Gruppenrichtlinie oder Intune verwalten sie (ändern Sie sie dort), diese Plattform unterstützt sie nicht, oder sie sind absichtlich schreibgeschützt und nur zur Information angezeigt.

**Änderungen anwenden** schreibt genau die Einstellungen, deren Steuerelement vom aktuellen Wert abweicht, als einen Stapel. Eine Einstellung, deren aktueller Wert nicht gelesen werden konnte, wird nie geschrieben. Bevor etwas ausgeführt wird, listet der [[dialogs.confirm-apply]] jede Änderung und das genaue Skript auf.)";

// System info tab page. It links to ui.tab-exploit, which links back with [[ui.tab-system]]. It
// also links to the settings.tamper_protection and settings.hvci keys, which are not among the
// pages built in these sources.
constexpr std::string_view TAB_SYSTEM =
    R"(Schreibgeschützte Angaben zu diesem Rechner und zu Defender: das Betriebssystem mit Build und Edition, die Defender-Version, der Ausführungsmodus (mit einem Hinweis, wenn Defender passiv ist und Einstellungen zwar gespeichert, aber nicht durchgesetzt werden), der Manipulationsschutz, Credential Guard, die Speicherintegrität (HVCI) und die PowerShell-Version. Es folgt eine kurze Erklärung des Manipulationsschutzes und darunter die systemweiten Maßnahmen des Exploit-Schutzes ([[ui.tab-exploit]]).

Nichts auf diesem Tab verändert den Rechner. Jede Angabe hat auch ihre Seite in der Einstellungs-Referenz, zum Beispiel [[settings.tamper_protection]] und [[settings.hvci]].)";

// Settings form page, keyed ui.tab-realtime. Its bullet list pairs each kind of control with one
// example settings.* key. Each bullet ends in a semicolon or a full stop because the list forms a
// single German sentence.
constexpr std::string_view TAB_REALTIME =
    R"(Das Einstellungsformular auf dem [[ui.tab-harden]]. Die Gruppe der auf diesem System änderbaren Optionen enthält eine Zeile je änderbarer Einstellung: ihren Namen, ein Steuerelement, den empfohlenen Wert und eine Schaltfläche **?** für die Seite der Einstellung. Das Steuerelement hängt von der Art der Einstellung ab:

- ein Schutz, der ein- oder ausgeschaltet ist (zum Beispiel [[settings.realtime_monitoring]]), ist ein Kontrollkästchen;
- eine Auswahl dokumentierter Werte (zum Beispiel [[settings.cloud_block_level]]) ist eine Liste;
- ein Zahlenbereich ([[settings.cloud_extended_timeout]]) ist ein Zahlenfeld.

Die Gruppe der nicht änderbaren Einstellungen listet die übrigen mit aktuellem Wert und Grund. Ihre Änderungen bleiben im Formular, bis Sie **Änderungen anwenden** drücken; die nächste Aktualisierung des Zustands baut das Formular aus dem Rechner neu auf.)";

constexpr std::string_view TAB_ASR =
    R"(Der Editor für die Modi der Regeln zur Verringerung der Angriffsfläche ([[concepts.asr]]). Die Tabelle hat eine Zeile je Regel: Nummer, Name, Kategorie, eine Modusauswahl (Deaktiviert, Überwachung, Warnen, Blockieren), den empfohlenen Modus und eine Schaltfläche **?** für die Seite der Regel. Ein Rechtsklick auf eine Zeile bietet die Hilfe zu dieser Regel an.

Regeln, die Gruppenrichtlinie oder Intune verwalten, Regeln, deren Zustand nicht gelesen werden konnte, und konfigurierte Regeln, die nicht im Katalog von CVN stehen, werden angezeigt, sind aber gesperrt.

**ASR-Änderungen anwenden** schreibt jeden geänderten Modus als einen Stapel über den [[dialogs.confirm-apply]]. ASR-Ereignisse stehen auf dem [[ui.tab-events]], die daraus erstellten Ausschlüsse auf dem [[ui.tab-exclusions]].)";

// Controlled folder access tab page. It links to the settings.controlled_folder_access key for the
// mode and to ui.tab-exclusions for allowed apps, so two related topics are reached through links
// rather than repeated here.
constexpr std::string_view TAB_CFA =
    R"(Der überwachte Ordnerzugriff ist der Ordnerschutz von Defender gegen Ransomware: Nur vertrauenswürdige Apps dürfen Dateien in geschützten Ordnern ändern.

Der Tab zeigt den aktuellen Modus (den Modus selbst stellen Sie auf dem Tab Härten ein, [[settings.controlled_folder_access]]), was Windows immer schützt (die Systemordner und die Bibliotheken des Profils, eine Liste, die Windows selbst durchsetzt und die sich weder auflisten noch entfernen lässt) und die Ordner, die Sie zusätzlich schützen, mit Hinzufügen und Entfernen. Geschützte Ordner lassen sich ohne Administratorrechte lesen, eine leere Liste bedeutet also wirklich keine. Apps, die der überwachte Ordnerzugriff zulässt, verwalten Sie auf dem [[ui.tab-exclusions]].)";

constexpr std::string_view TAB_EVENTS =
    R"(Was Defender zuletzt blockiert oder überwacht hat, gelesen aus seinem Betriebsereignisprotokoll, in vier Untertabs:

| Untertab | Ereignisse | Abhilfe per Rechtsklick |
| --- | --- | --- |
| Bedrohungen | 1116 erkannt, 1117 Maßnahme ergriffen | Ausschluss für Datei, Ordner oder Prozess |
| ASR | 1121 blockiert, 1122 überwacht | ein genauer Ausschluss für genau diese Regel ([[asr.events]]) |
| CFA | 1123 blockiert, 1124 überwacht | die App für den überwachten Ordnerzugriff zulassen |
| Netzwerkschutz | 1126 blockiert, 1125 überwacht | Netzwerkschutz auf Überwachung stellen oder die Freischaltung für Windows Server |

Markieren Sie mehrere Zeilen, um für alle auf einmal zu handeln. Eine Abhilfe erstellt nur die Änderungen; der [[dialogs.confirm-apply]] zeigt den genauen Befehl, bevor etwas ausgeführt wird. Der Netzwerkschutz hat ohne Microsoft Defender for Endpoint keine Zulassungsliste, daher erfindet CVN auch keine ([[settings.network_protection]]).)";

// Exclusions tab page. It uses a spaced hyphen " - " as a dash, as TAB_HISTORY does, so the text
// stays ASCII at that point.
constexpr std::string_view TAB_EXCLUSIONS =
    R"(Jede Liste, die etwas an Defender vorbeilässt, je ein Untertab: Überprüfungsausschlüsse nach Pfad, Prozess, Erweiterung und IP-Adresse, die globalen und die regelspezifischen ASR-Ausschlüsse und die Apps, die der überwachte Ordnerzugriff zulässt. Jeder Eintrag ist ein dauerhafter blinder Fleck der Überprüfung - ziehen Sie einzelne Dateien Ordnern vor.

Jedes Hinzufügen und Entfernen läuft über den [[dialogs.confirm-apply]]. Defender verbirgt diese Listen vor Prozessen ohne Administratorrechte; die Schaltfläche zum einmaligen Lesen mit Administratorrechten startet nach einer UAC-Abfrage ein streng nur lesendes Hilfsprogramm mit erhöhten Rechten und zeigt das Gelesene als datierte Momentaufnahme.)";

// Exploit protection tab page. The cmdlet name is in backticks as inline code. The page ends with
// a link back to ui.tab-system.
constexpr std::string_view TAB_EXPLOIT =
    R"(Die systemweiten Maßnahmen des Exploit-Schutzes von Windows, wie das dokumentierte Cmdlet `Get-ProcessMitigation -System` sie meldet: eine Zeile je Maßnahme mit ihrem Zustand. Die Tabelle ist schreibgeschützt; CVN hat keine Schreibaktionen für den Exploit-Schutz. Ist das Cmdlet nicht verfügbar, sagt die Tabelle das.

Die Tabelle steht auf dem [[ui.tab-system]].)";

// History tab page, the target of the [[ui.tab-history]] links in the welcome, confirm and Harden
// texts.
constexpr std::string_view TAB_HISTORY =
    R"(Das Änderungsprotokoll: jede Änderung, die CVN vorgenommen hat, die neueste zuerst, mit Zeit, Einstellung, altem und neuem Wert und Ergebnis. Es wird bei jeder Aktualisierung des Zustands neu von der Festplatte gelesen.

Ein Rechtsklick auf eine Zeile bietet an, genau diese Änderung rückgängig zu machen, den alten oder neuen Wert zu kopieren und die Details mit dem genauen Befehl zu zeigen. Die Schaltfläche für die letzte Änderung macht die neueste noch wirksame Änderung rückgängig. Jedes Rückgängigmachen wird zuerst geprüft - eine Änderung, die sich nicht umkehren lässt oder deren Ziel jetzt per Richtlinie verwaltet wird, wird abgelehnt - und läuft dann wie jede andere Schreibaktion über den [[dialogs.confirm-apply]], wird also ebenfalls gesichert und protokolliert.)";

// Command-line page. The pipe table has one row per command. The argument words in backticks are
// German, so if the accepted words change, both this table and the closing paragraph about
// `--yes`, `--dry-run` and `--json` need to be kept in step.
constexpr std::string_view CLI =
    R"(`cvn` ist die Befehlszeile über demselben Kern wie dieses Programm: dieselben Lesevorgänge, dieselben Kataloge und derselbe Schreibweg. Sie eignet sich für Server Core, Remotesitzungen und Skripts.

| Befehl | Was er tut |
| --- | --- |
| `cvn status` | der Zustand von Defender und der Vergleich mit der Empfehlung |
| `cvn events` | ASR-, Ordnerzugriffs-, Bedrohungs- und Netzwerkereignisse |
| `cvn plan --preset NAME` | was eine Voreinstellung oder ein Profil ändern würde, ohne etwas zu ändern |
| `cvn apply --preset NAME` | eine Voreinstellung oder ein Profil anwenden |
| `cvn set KEY VALUE` | eine Einstellung ändern (`an`/`aus`, eine Zahl oder der Name eines Werts, etwa `hoch`) |
| `cvn asr RULE MODE` | eine ASR-Regel auf `blockieren`, `überwachen`, `warnen` oder `deaktiviert` stellen (die englischen Wörter gelten ebenso) |
| `cvn exclusion add KIND VALUE` | einen Ausschluss hinzufügen (oder mit `remove` entfernen) |
| `cvn history`, `cvn undo` | das Änderungsprotokoll und das Rückgängigmachen einer Änderung |
| `cvn snapshot`, `cvn rollback` | eine Momentaufnahme des Zustands und die Rückkehr zu einer (standardmäßig der neuesten) |
| `cvn report` | ein Compliance-Bericht |

Jede Schreibaktion zeigt die geplanten Aktionen und Warnungen, fragt nach Bestätigung (`--yes` beantwortet sie, wo es kein Terminal gibt), sichert den Rechner, führt eine Transaktion mit erhöhten Rechten aus und protokolliert jede Änderung. `--dry-run` zeigt den Plan und das genaue Skript und schreibt nichts; `--json` gibt ein JSON-Dokument aus. `cvn --help` listet alle Befehle, `cvn COMMAND --help` die Optionen eines Befehls.)";

// Confirm dialog page, keyed dialogs.confirm-apply; more links from other bodies point to it than
// to any other key. Its numbered Markdown list must stay in top-to-bottom order, 1 to 5, because
// the text introduces it with "Von oben nach unten".
constexpr std::string_view CONFIRM =
    R"(Jede Änderung, die CVN vornimmt, läuft zuerst durch diesen Dialog. Von oben nach unten:

1. Wie viele Änderungen angewendet werden - als eine Transaktion mit erhöhten Rechten und einer UAC-Abfrage, vorher gesichert und auf dem [[ui.tab-history]] rückgängig zu machen.
2. Warnungen, falls es welche gibt, rot umrahmt: Lesen Sie sie vor dem Anwenden.
3. Die Liste der Änderungen, jede mit altem und neuem Wert. Eine Änderung an einem Wert, den Gruppenrichtlinie oder Intune verwalten, ist gekennzeichnet und wird übersprungen.
4. Das genaue PowerShell-Skript, das ausgeführt wird (eine Vorschau; noch ist nichts gelaufen). Verwaltete Änderungen sind nicht darin enthalten.
5. **Anwenden** führt den Stapel aus, **Abbrechen** schließt den Dialog, ohne etwas zu schreiben, **Hilfe** (oder F1) öffnet diese Seite, ohne den Dialog zu schließen.)";
} // namespace

// Returns the twelve German pages of this file, one per constant above. Each constant is used
// exactly once, eleven under ui.* keys and one under dialogs.*.
Overlays program_overlays_de()
{
    // Each entry pairs a key with a German heading and an owning std::string copy of the matching
    // body. Keys referenced by [[...]] links elsewhere must stay spelled exactly as written here.
    return {
        {"ui.tab-overview", {"Tab Übersicht", std::string(TAB_OVERVIEW)}},
        {"ui.tab-harden", {"Tab Härten", std::string(TAB_HARDEN)}},
        {"ui.tab-system", {"Tab Systeminfo", std::string(TAB_SYSTEM)}},
        {"ui.tab-realtime", {"Tab Echtzeit und Cloud", std::string(TAB_REALTIME)}},
        {"ui.tab-asr", {"Tab ASR", std::string(TAB_ASR)}},
        {"ui.tab-cfa", {"Tab CFA", std::string(TAB_CFA)}},
        {"ui.tab-events", {"Tab Ereignisse (die vier Schleifen)", std::string(TAB_EVENTS)}},
        {"ui.tab-exclusions", {"Tab Ausschlüsse", std::string(TAB_EXCLUSIONS)}},
        {"ui.tab-exploit", {"Tab Exploit-Schutz", std::string(TAB_EXPLOIT)}},
        {"ui.tab-history", {"Tab Verlauf (Änderungsprotokoll und Rückgängig)", std::string(TAB_HISTORY)}},
        {"ui.cli", {"Die Befehlszeile (cvn)", std::string(CLI)}},
        {"dialogs.confirm-apply", {"Dialog Änderungen bestätigen", std::string(CONFIRM)}},
    };
}
} // namespace cvn::help
