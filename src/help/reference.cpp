// The settings and ASR rule reference pages, generated from the two catalogs so labels, values,
// recommendations, parameters, GUIDs and documentation links always agree with what the program uses. The
// same generator writes both languages; only the fixed phrases differ.
#include "help/sources.h"

#include "i18n.h"
#include "model/asr_rules.h"
#include "model/settings_schema.h"
#include "model/text.h"

#include <string>
#include <variant>

namespace cvn::help
{
namespace
{
// The fixed phrases of one language. Placeholders in braces are filled by fill().
struct Pack
{
    std::string_view identity_settable;
    std::string_view identity_readonly;
    std::string_view state_header;
    std::string_view state_on;
    std::string_view state_off;
    std::string_view state_on_default;
    std::string_view state_off_default;
    // {param} is filled with the setting's PowerShell parameter in values_block.
    std::string_view flag_ps_note;
    std::string_view enum_header;
    std::string_view display_only;
    std::string_view int_range;
    std::string_view h_values;
    std::string_view h_recommendation;
    std::string_view rec_preset;
    std::string_view h_docs;
    std::string_view doc_link;
    std::string_view rec_on;
    std::string_view rec_off;
    std::string_view where_settable;
    std::string_view where_readonly;
    std::string_view category_realtime;
    std::string_view category_cloud;
    std::string_view category_cfa;
    std::string_view category_readonly;
    // ASR pages
    std::string_view rule_title;
    std::string_view rule_identity;
    std::string_view rule_where;
    std::string_view rule_preview;
    std::string_view rule_docs_link;
};

// English phrases. The links in where_settable, where_readonly and rule_where go through the same
// validation as written pages, so every generated page needs ui.tab-harden, ui.tab-overview,
// ui.tab-asr, concepts.asr and asr.events to exist.
constexpr Pack PACK_EN{
    .identity_settable = "**PowerShell:** `Set-MpPreference -{param} <value>` &nbsp;|&nbsp; **Category:** {category}",
    .identity_readonly =
        "**Read-only** - CVN displays this and never changes it. &nbsp;|&nbsp; **Category:** {category}",
    .state_header = "| State | Effect |",
    .state_on = "| **On** | {note} |",
    .state_off = "| **Off** | {note} |",
    .state_on_default = "Feature active.",
    .state_off_default = "Feature inactive.",
    .flag_ps_note = "PowerShell note: the underlying parameter is inverted - `-{param} $false` means the feature is "
                    "**on**. CVN always shows and asks for the *feature* state.",
    .enum_header = "| Value | Name |",
    .display_only = "*(shown only; CVN never sets this value)*",
    .int_range = "Integer between `{int_min}` and `{int_max}`.",
    .h_values = "## Values",
    .h_recommendation = "## Recommendation",
    .rec_preset = "- **CVN recommendation:** {value}",
    .h_docs = "## Official documentation",
    .doc_link = "- [{name} - official documentation]({url})",
    .rec_on = "**On**",
    .rec_off = "**Off**",
    .where_settable = "You change this setting on the [[ui.tab-harden]]; the [[ui.tab-overview]] compares it with the "
                      "recommendation.",
    .where_readonly = "The [[ui.tab-overview]] shows the value read from this machine.",
    .category_realtime = "Realtime & scan surfaces",
    .category_cloud = "Cloud & advanced protection",
    .category_cfa = "Controlled Folder Access",
    .category_readonly = "Read-only status",
    .rule_title = "Rule {number}: {name}",
    .rule_identity = "**GUID:** `{guid}` &nbsp;|&nbsp; **Category:** {category} &nbsp;|&nbsp; **CVN "
                     "recommendation:** **{action}**",
    .rule_where = "You set this rule's mode on the [[ui.tab-asr]]; what the modes mean is explained in "
                  "[[concepts.asr]], and the events the rule writes in [[asr.events]].",
    .rule_preview = "⚠ **Preview rule** - not part of the stable, maintained set; CVN presets never set it to Block.",
    .rule_docs_link = "- [ASR rules reference (all rules, all GUIDs)]({url})",
};

// German phrases, with the same placeholders as PACK_EN field for field. The link ids stay
// untranslated because they must match page ids.
constexpr Pack PACK_DE{
    .identity_settable = "**PowerShell:** `Set-MpPreference -{param} <value>` &nbsp;|&nbsp; **Kategorie:** {category}",
    .identity_readonly = "**Schreibgeschützt** - CVN zeigt diesen Wert nur an und ändert ihn nie. &nbsp;|&nbsp; "
                         "**Kategorie:** {category}",
    .state_header = "| Zustand | Wirkung |",
    .state_on = "| **Ein** | {note} |",
    .state_off = "| **Aus** | {note} |",
    .state_on_default = "Funktion aktiv.",
    .state_off_default = "Funktion inaktiv.",
    .flag_ps_note = "PowerShell-Hinweis: Der zugrunde liegende Parameter ist invertiert - `-{param} $false` "
                    "bedeutet, dass die Funktion **eingeschaltet** ist. CVN zeigt und erfragt immer den Zustand der "
                    "*Funktion*.",
    .enum_header = "| Wert | Name |",
    .display_only = "*(wird nur angezeigt; CVN setzt diesen Wert nie)*",
    .int_range = "Ganzzahl zwischen `{int_min}` und `{int_max}`.",
    .h_values = "## Werte",
    .h_recommendation = "## Empfehlung",
    .rec_preset = "- **CVN-Empfehlung:** {value}",
    .h_docs = "## Offizielle Dokumentation",
    .doc_link = "- [{name} - offizielle Dokumentation]({url})",
    .rec_on = "**Ein**",
    .rec_off = "**Aus**",
    .where_settable =
        "Sie ändern diese Einstellung auf dem [[ui.tab-harden]]; der [[ui.tab-overview]] vergleicht sie mit "
        "der Empfehlung.",
    .where_readonly = "Der [[ui.tab-overview]] zeigt den auf diesem Rechner gelesenen Wert.",
    .category_realtime = "Echtzeit & Scan-Bereiche",
    .category_cloud = "Cloud & erweiterter Schutz",
    .category_cfa = "Überwachter Ordnerzugriff",
    .category_readonly = "Schreibgeschützter Status",
    .rule_title = "Regel {number}: {name}",
    .rule_identity = "**GUID:** `{guid}` &nbsp;|&nbsp; **Kategorie:** {category} &nbsp;|&nbsp; "
                     "**CVN-Empfehlung:** **{action}**",
    .rule_where = "Den Modus dieser Regel stellen Sie auf dem [[ui.tab-asr]] ein; was die Modi bedeuten, "
                  "erklärt [[concepts.asr]], die Ereignisse der Regel [[asr.events]].",
    .rule_preview = "⚠ **Vorschauregel** - nicht Teil des stabilen, gepflegten Regelsatzes; die CVN-Voreinstellungen "
                    "setzen sie nie auf Blockieren.",
    .rule_docs_link = "- [Referenz der ASR-Regeln (alle Regeln, alle GUIDs)]({url})",
};

// Only the exact code "de" selects German; anything else, including "DE", gets English, so callers
// must pass the lower-case code.
const Pack& pack_for(std::string_view lang)
{
    return lang == "de" ? PACK_DE : PACK_EN;
}

using model::fill;

// Maps the catalog's category codes to the pack's label. An unknown code is shown as the raw code
// instead of failing.
std::string category_label(const Pack& pack, std::string_view code)
{
    if (code == model::CAT_REALTIME)
        return std::string(pack.category_realtime);
    if (code == model::CAT_CLOUD)
        return std::string(pack.category_cloud);
    if (code == model::CAT_CFA)
        return std::string(pack.category_cfa);
    if (code == model::CAT_READONLY)
        return std::string(pack.category_readonly);
    return std::string(code);
}

// Uses the German title from model::setting_label_de when one exists for the key, otherwise the
// catalog's English label, so a missing translation falls back instead of leaving the title empty.
std::string setting_title(const model::Setting& s, std::string_view lang)
{
    if (lang == "de")
    {
        if (auto label = model::setting_label_de(s.key))
            return *label;
    }
    return std::string(s.label);
}

// Same fallback for one enum value, looked up by setting key and numeric value.
std::string value_label(const model::Setting& s, const model::EnumValue& v, std::string_view lang)
{
    if (lang == "de")
    {
        if (auto label = model::enum_value_label_de(s.key, v.value))
            return *label;
    }
    return std::string(v.label);
}

// Builds the Values section for one of three setting shapes and returns an empty string when none
// applies, which setting_page treats as no block.
std::string values_block(const model::Setting& s, const Pack& pack, std::string_view lang)
{
    std::string out = std::string(pack.h_values) + "\n\n";
    // A disable flag gets the fixed On/Off table and the note about the inverted parameter. It
    // returns before the enum branch, so any values such a setting lists are not shown.
    if (s.kind == model::KIND_DISABLE_FLAG)
    {
        out += std::string(pack.state_header) + "\n| --- | --- |\n";
        out += fill(pack.state_on, {{"note", std::string(pack.state_on_default)}}) + "\n";
        out += fill(pack.state_off, {{"note", std::string(pack.state_off_default)}}) + "\n\n";
        out += fill(pack.flag_ps_note, {{"param", std::string(s.param)}});
        return out;
    }
    // Enum rows list the settable values first, then the display-only ones marked as never set.
    // Labels are escaped so that punctuation in a label cannot break the table.
    if (!s.values.empty() || !s.display_values.empty())
    {
        out += std::string(pack.enum_header) + "\n| --- | --- |\n";
        for (const model::EnumValue& v : s.values)
            out += "| `" + std::to_string(v.value) + "` | " + markdown_escape(value_label(s, v, lang)) + " |\n";
        for (const model::EnumValue& v : s.display_values)
            out += "| `" + std::to_string(v.value) + "` | " + markdown_escape(value_label(s, v, lang)) + " " +
                   std::string(pack.display_only) + " |\n";
        // Drops the newline after the last row, so setting_page's "\n\n" join leaves exactly one
        // blank line before the next block.
        out.pop_back();
        return out;
    }
    // The integer range is shown only when both bounds exist; with bounds 0 and 60 the line reads
    // "Integer between `0` and `60`."
    if (s.kind == model::KIND_INT_RANGE && s.int_min && s.int_max)
        return out +
               fill(pack.int_range, {{"int_min", std::to_string(*s.int_min)}, {"int_max", std::to_string(*s.int_max)}});
    // Returns an empty string rather than the bare heading, so setting_page leaves the section out
    // entirely.
    return {};
}

std::string recommended_text(const model::Setting& s, const Pack& pack, std::string_view lang)
{
    if (const bool* on = std::get_if<bool>(&s.recommended))
        return std::string(*on ? pack.rec_on : pack.rec_off);
    const std::int64_t value = std::get<std::int64_t>(s.recommended);
    for (const model::EnumValue& v : s.values)
    {
        if (v.value == value)
            return "**" + markdown_escape(value_label(s, v, lang)) + "** (`" + std::to_string(value) + "`)";
    }
    return "**" + std::to_string(value) + "**";
}

// Assembles one settings page from blocks joined by blank lines: identity, where it is edited,
// values, recommendation and documentation link, followed by the sourced footer.
HelpPage setting_page(const model::Setting& s, std::string_view lang)
{
    const Pack& pack = pack_for(lang);
    const std::string category = category_label(pack, s.category);
    std::vector<std::string> blocks;
    // settable() chooses between the PowerShell identity line with the parameter and the read-only
    // line, which has no {param} placeholder.
    blocks.push_back(s.settable()
                         ? fill(pack.identity_settable, {{"param", std::string(s.param)}, {"category", category}})
                         : fill(pack.identity_readonly, {{"category", category}}));
    blocks.emplace_back(s.settable() ? pack.where_settable : pack.where_readonly);
    if (std::string values = values_block(s, pack, lang); !values.empty())
        blocks.push_back(std::move(values));
    // The recommendation block appears only for a settable setting that has a recommendation;
    // read-only settings never get it.
    if (s.settable() && s.has_recommendation())
        blocks.push_back(std::string(pack.h_recommendation) + "\n\n" +
                         fill(pack.rec_preset, {{"value", recommended_text(s, pack, lang)}}));
    // The documentation link is named after the PowerShell parameter, or after the page title when
    // the setting has no parameter.
    const std::string doc_name = s.param.empty() ? setting_title(s, lang) : std::string(s.param);
    blocks.push_back(std::string(pack.h_docs) + "\n\n" +
                     fill(pack.doc_link, {{"name", markdown_escape(doc_name)}, {"url", std::string(s.msdocs_url)}}));

    std::string body;
    for (const std::string& block : blocks)
        body += (body.empty() ? "" : "\n\n") + block;
    body += sourced_footer(lang);

    std::vector<std::string> keywords;
    // The keywords are the parameter and the key, with empty ones skipped, so search finds the
    // page by either spelling.
    for (std::string_view word : {s.param, s.key})
    {
        if (!word.empty())
            keywords.emplace_back(word);
    }
    // The id is "settings." plus the key. for_setting and the links in the written ui pages depend
    // on that form.
    return HelpPage("settings." + std::string(s.key), setting_title(s, lang), "settings", std::move(body),
                    std::move(keywords));
}

// Builds one ASR rule page. In German, the name and category come from the catalog's translations
// by GUID and by category, falling back to the English texts.
HelpPage rule_page(const model::AsrRule& rule, std::string_view lang)
{
    const Pack& pack = pack_for(lang);
    std::string name = rule.name;
    std::string category = rule.category;
    if (lang == "de")
    {
        name = model::asr_rule_name_de(rule.guid).value_or(name);
        category = model::category_name_de(rule.category).value_or(category);
    }
    // The recommended mode is action_label's display name when it knows the code, otherwise the
    // raw code, and then passes through i18n::translate with lang.
    const std::string action = i18n::translate(model::action_label(rule.recommended).value_or(rule.recommended), lang);

    // The GUID goes in unescaped, inside a code span. Category and action are escaped because they
    // appear in bold running text.
    std::string body =
        fill(pack.rule_identity,
             {{"guid", rule.guid}, {"category", markdown_escape(category)}, {"action", markdown_escape(action)}});
    body += "\n\n" + std::string(pack.rule_where);
    // Preview rules get a warning line between the where-sentence and the documentation section.
    if (rule.preview)
        body += "\n\n" + std::string(pack.rule_preview);
    body += "\n\n" + std::string(pack.h_docs) + "\n\n" + fill(pack.rule_docs_link, {{"url", rule.docs_url()}});
    body += sourced_footer(lang);

    // The GUID in its catalog spelling and in lower case, plus the lower-cased category, let a
    // pasted GUID or a category name find the page.
    std::vector<std::string> keywords{rule.guid, rule.guid_lower(), model::ascii_lower(rule.category)};
    // The id comes from help_id_for_rule in two-digit form ("asr.rule-02"), while the title uses
    // the plain number ("Rule 2: ..."). The concepts page's rule links depend on the id form.
    return HelpPage(help_id_for_rule(rule),
                    fill(pack.rule_title, {{"number", std::to_string(rule.number)}, {"name", name}}), "asr",
                    std::move(body), std::move(keywords));
}

// Written body of asr.events in each of the two languages; both versions link ui.tab-events and
// concepts.asr.
constexpr std::string_view ASR_EVENTS_EN =
    R"(Defender writes an event to its operational log, *Microsoft-Windows-Windows Defender/Operational*, each time an Attack Surface Reduction rule acts:

| Event | Meaning |
| --- | --- |
| 1121 | A rule in Block mode blocked an action. |
| 1122 | A rule in Audit mode would have blocked an action; nothing was blocked. |

Each event names the rule by its GUID, the path that was blocked (or would have been), the process involved and the user. The [[ui.tab-events]] lists them newest first, with the rule's name; a right-click on an event opens the page of its rule or turns the event into a narrow exclusion for exactly that rule.

Audit events are how you find out, before switching a rule to Block, what it would stop on this machine. The rules themselves: [[concepts.asr]].)";

constexpr std::string_view ASR_EVENTS_DE =
    R"(Defender schreibt jedes Mal ein Ereignis in sein Betriebsprotokoll *Microsoft-Windows-Windows Defender/Operational*, wenn eine Regel zur Verringerung der Angriffsfläche (ASR) eingreift:

| Ereignis | Bedeutung |
| --- | --- |
| 1121 | Eine Regel im Modus Blockieren hat eine Aktion blockiert. |
| 1122 | Eine Regel im Überwachungsmodus hätte eine Aktion blockiert; blockiert wurde nichts. |

Jedes Ereignis nennt die Regel mit ihrer GUID, den blockierten (oder betroffenen) Pfad, den beteiligten Prozess und den Benutzer. Der [[ui.tab-events]] listet sie mit dem Namen der Regel auf, das neueste zuerst; ein Rechtsklick auf ein Ereignis öffnet die Seite seiner Regel oder macht aus dem Ereignis einen engen Ausschluss für genau diese Regel.

Mit den Überwachungsereignissen sehen Sie, bevor Sie eine Regel auf Blockieren stellen, was sie auf diesem Rechner stoppen würde. Zu den Regeln selbst: [[concepts.asr]].)";
} // namespace

// Builds one generated page per catalog setting, in model::SETTINGS order, which becomes their
// order in the settings section.
std::vector<HelpPage> settings_reference_pages(std::string_view lang)
{
    std::vector<HelpPage> pages;
    for (const model::Setting& s : model::SETTINGS)
        pages.push_back(setting_page(s, lang));
    return pages;
}

// Builds the rule pages in catalog order and adds asr.events last. asr.events is the fallback of
// for_rule_guid, so it must always be built.
std::vector<HelpPage> asr_reference_pages(std::string_view lang)
{
    std::vector<HelpPage> pages;
    for (const model::AsrRule& rule : model::asr_rules())
        pages.push_back(rule_page(rule, lang));
    // Only the exact code "de" picks the German title and body; every other code gets the English
    // ones, just as pack_for does.
    const bool de = lang == "de";
    pages.emplace_back("asr.events", de ? "ASR-Ereignisse (1121 / 1122)" : "ASR events (1121 / 1122)", "asr",
                       std::string(de ? ASR_EVENTS_DE : ASR_EVENTS_EN),
                       std::vector<std::string>{"1121", "1122", "event log", "audit events"});
    return pages;
}
} // namespace cvn::help
