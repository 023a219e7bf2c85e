// German titles and blurbs of the nine help sections.
#include "help/sources.h"

namespace cvn::help
{
// Returns the German heading and one-line blurb for each of the nine section ids. These ids are
// the prefixes before the dot in every page key built by the overlay functions.
SectionTexts section_texts_de()
{
    // Adjacent string literals are joined at compile time with nothing inserted between them. The
    // trailing space inside "jedes " is therefore what separates it from "Steuerelement"; dropping
    // it would run the two words together in the blurb.
    return {
        {"start", {"Erste Schritte", "Was CVN ist, was es nie tut, und die empfohlene Vorgehensweise."}},
        {"concepts", {"Konzepte", "Wie die Schutzebenen von Microsoft Defender funktionieren und zusammenwirken."}},
        {"ui",
         {"Das Programm Tab für Tab", "Jeder Tab, jedes Menü und jede Aktion im Infobereich - und was jedes "
                                      "Steuerelement auslöst."}},
        {"settings",
         {"Einstellungs-Referenz", "Jede Einstellung, die CVN lesen oder ändern kann: Werte, Wirkung, die Empfehlung "
                                   "von Microsoft, Warnungen und die offizielle Dokumentation."}},
        {"asr",
         {"ASR-Regeln-Referenz", "Alle 19 Regeln zur Verringerung der Angriffsfläche im Detail, dazu Ereignisse und "
                                 "Ausschlüsse."}},
        {"dialogs", {"Dialog-Referenz", "Jeder Dialog, den CVN zeigt, Schaltfläche für Schaltfläche."}},
        {"howto",
         {"Anleitungen", "Schritt für Schritt: einen Rechner härten, ASR sicher einführen, Änderungen rückgängig "
                         "machen."}},
        {"trouble",
         {"Risiken und Problembehandlung", "Gefährliche Schalter, Fehlalarme und warum eine Änderung nicht "
                                           "wirksam bleiben kann."}},
        {"glossary", {"Glossar und Über", "Begriffe erklärt; Version, Lizenz und Datenverarbeitung von CVN selbst."}},
    };
}
} // namespace cvn::help
