// German overlays of the howto, trouble and glossary pages.
#include "help/sources.h"

namespace cvn::help
{
namespace
{
// German body of the glossary.about page. It is the only text here with a `{version}` placeholder.
// Because this is a raw literal, the backslashes in the `%LOCALAPPDATA%` path and in `backups\`
// stay single; in an ordinary literal each would have to be doubled.
constexpr std::string_view ABOUT =
    R"(Corvane (CVN) ist Freeware mit vollem Funktionsumfang; eine kostenpflichtige Ausgabe gibt es nicht. Version: {version}.

## Was CVN speichert

Alles liegt in Ihrem eigenen Datenordner `%LOCALAPPDATA%\Corvane`:

| Datei | Inhalt |
| --- | --- |
| `config.json` | die Sprache und die gemerkte Ansicht (Fenstergröße, Spaltenbreiten, Untertabs) |
| `changelog.jsonl` | eine Zeile je Änderung, die CVN vorgenommen hat, die Quelle des [[ui.tab-history]] |
| `backups\` | die Momentaufnahmen vor jedem Anwenden |
| `cvn.log` | das Protokoll des Programms |
| `learning.json` | eine laufende Lernphase, solange es eine gibt |
| `tamper_observed.json` | die Einstellungen, die auf diesem Rechner nachweislich vom Manipulationsschutz geschützt werden |

Eine Änderung mit erhöhten Rechten schreibt ihr Ergebnis in einen Ordner unter dem Windows-Temp-Ordner, den nur Administratoren ändern können; CVN entfernt ihn nach dem Lesen. Berichte, Profile und Skripts, die Sie exportieren, landen dort, wo Sie sie speichern. Sonst wird nichts geschrieben, und nichts verlässt den Rechner.

## Netzwerk

CVN stellt genau eine Art von Netzwerkanfrage, und nur wenn Sie im Hilfe-Menü die Updateprüfung wählen: eine HTTPS-Anfrage nach der Nummer der neuesten veröffentlichten Version auf der Website des Herausgebers. Dabei wird nichts über Sie oder diesen Rechner gesendet, und nichts wird heruntergeladen oder installiert.)";
} // namespace

// Returns one German page, keyed "glossary.about" to match the "glossary" section id in
// section_texts_de.
Overlays howto_overlays_de()
{
    // Unlike the other pages, this body goes through about_body rather than a plain std::string
    // copy, and it is the page that carries the `{version}` placeholder.
    return {
        {"glossary.about", {"Über Corvane", about_body(ABOUT)}},
    };
}
} // namespace cvn::help
