// cvn-test-label: unit
// The help model: page rules, the registry's validation messages, the shipped registries of both languages,
// lookups, ranked search and cross-reference rendering.
#include "help/help.h"
#include "help/sources.h"

#include "cvn_test.h"
#include "model/asr_rules.h"
#include "model/settings_schema.h"

#include <QTest>

#include <memory>

using namespace cvn;
using help::HelpPage;

namespace
{
// Converts through QString::fromStdString, which reads the bytes as UTF-8, so umlauts in help text
// compare correctly and QCOMPARE can print both sides when a check fails.
QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

// The pages the aliases point at, so a registry built from a few test pages validates.
std::vector<HelpPage> alias_targets()
{
    // Two pages in the "start" and "ui" sections, which are accepted section names. The tests
    // resolve the aliases "index" and "cli" to these pages. ui.cli is last on purpose: the "alias"
    // validation case drops it with pop_back to leave alias 'cli' dangling.
    return {HelpPage("start.welcome", "Welcome", "start", "Hello."), HelpPage("ui.cli", "Command line", "ui", "cvn.")};
}

// Takes the pages by value so callers can move them in. It returns the RegistryError text, or the
// sentinel "(built)" when building succeeds. Any other exception type escapes and fails the
// calling test instead of being turned into a message.
std::string build_error(std::vector<HelpPage> pages)
{
    try
    {
        help::build_registry(std::move(pages));
    }
    catch (const help::RegistryError& e)
    {
        return e.what();
    }
    return "(built)";
}

// Keeps the order of the pointers, so a ranked search result can be compared as one ordered list
// of ids.
QStringList ids(const std::vector<const HelpPage*>& pages)
{
    QStringList out;
    for (const HelpPage* p : pages)
        out << q(p->id);
    return out;
}

// Every page id a GUI entry point opens.
std::vector<std::string> entry_point_ids()
{
    // The fixed ids below are the hand-written pages. The loops then add one "settings.<key>" id
    // for every entry in model::SETTINGS and one id for every ASR rule. This ties the help
    // registry to both catalogs: a new setting or rule without a page fails
    // shipped_registry_validates.
    std::vector<std::string> out{"start.welcome",
                                 "glossary.about",
                                 "concepts.asr",
                                 "asr.events",
                                 "ui.cli",
                                 "ui.tab-overview",
                                 "ui.tab-harden",
                                 "ui.tab-realtime",
                                 "ui.tab-asr",
                                 "ui.tab-cfa",
                                 "ui.tab-events",
                                 "ui.tab-exclusions",
                                 "ui.tab-history",
                                 "ui.tab-system",
                                 "ui.tab-exploit",
                                 "dialogs.confirm-apply",
                                 "settings.network_protection"};
    for (const model::Setting& s : model::SETTINGS)
        out.push_back("settings." + std::string(s.key));
    for (const model::AsrRule& rule : model::asr_rules())
        out.push_back(help::help_id_for_rule(rule));
    return out;
}
} // namespace

// Qt Test pairs each slot ending in _data with the slot of the same name without the suffix and
// runs it once per added row.
class TestHelpRegistry : public QObject
{
    Q_OBJECT

private:
    // init creates this before every test function and cleanup destroys it after, so each test
    // gets its own DataFolder.
    std::unique_ptr<test::DataFolder> m_folder;

private Q_SLOTS:
    void init() { m_folder = std::make_unique<test::DataFolder>(); }
    void cleanup() { m_folder.reset(); }

    // An empty "error" column means the HelpPage constructor must not throw at all. The tab row
    // expects the tab written back as a backslash and "t", so the message escapes control
    // characters in the id. A body made only of spaces, newlines and tabs counts as empty, just
    // like "".
    void page_rules_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("error");
        QTest::addRow("empty id") << ""
                                  << "Body."
                                  << "invalid help id: ''";
        QTest::addRow("blank in id") << "ui.tab overview"
                                     << "Body."
                                     << "invalid help id: 'ui.tab overview'";
        QTest::addRow("tab in id") << "ui.\ttab"
                                   << "Body."
                                   << "invalid help id: 'ui.\\ttab'";
        QTest::addRow("empty body") << "a.b"
                                    << ""
                                    << "help page 'a.b' has an empty body";
        QTest::addRow("blank body") << "a.b"
                                    << " \n\t "
                                    << "help page 'a.b' has an empty body";
        QTest::addRow("sound") << "a.b"
                               << "Body."
                               << "";
    }
    // thrown stays empty when construction succeeds, which is exactly what the "sound" row
    // expects. Any exception other than std::invalid_argument escapes and fails the row.
    void page_rules()
    {
        QFETCH(QString, id);
        QFETCH(QString, body);
        QFETCH(QString, error);
        QString thrown;
        try
        {
            // Only the id and body vary between rows. The title and the "start" section are fixed
            // valid values, so they cannot be the cause of a throw.
            HelpPage(id.toStdString(), "T", "start", body.toStdString());
        }
        catch (const std::invalid_argument& e)
        {
            thrown = QString::fromUtf8(e.what());
        }
        QCOMPARE(thrown, error);
    }

    // Validation problems are joined under one header, each on its own line indented by two
    // spaces. A duplicate id is reported alone and without that header, so it is raised before the
    // other problems are collected. In "several", the unknown section comes before the broken
    // links, the links keep their body order, and the sound [[start.welcome]] is not listed.
    void validation_names_each_problem_data()
    {
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("message");
        QTest::addRow("broken link") << "broken"
                                     << "help registry validation failed:\n  a.page: broken link [[no.such]]";
        QTest::addRow("unknown section") << "section"
                                         << "help registry validation failed:\n  a.page: unknown section 'nowhere'";
        QTest::addRow("alias to a missing page")
            << "alias"
            << "help registry validation failed:\n  alias 'cli' -> missing page 'ui.cli'";
        QTest::addRow("duplicate id") << "duplicate"
                                      << "duplicate help page id: a.page";
        QTest::addRow("problems collected") << "several"
                                            << "help registry validation failed:\n  a.page: unknown section 'nowhere'\n"
                                               "  a.page: broken link [[x.one]]\n  a.page: broken link [[x.two]]";
        // [[cli]] and [[index]] are aliases and [[start.welcome]] is a page, so all three are
        // sound. [[Upper.Case]], [[a b]] and [[]] do not match the link pattern, so they are
        // ignored rather than reported as broken.
        QTest::addRow("links to pages and aliases are sound") << "sound"
                                                              << "(built)";
    }
    void validation_names_each_problem()
    {
        QFETCH(QString, problem);
        QFETCH(QString, message);
        std::vector<HelpPage> pages = alias_targets();
        // Each branch changes the two valid alias targets in one way, so the expected message
        // names only that problem.
        if (problem == "broken")
            pages.emplace_back("a.page", "A", "concepts", "See [[no.such]].");
        else if (problem == "section")
            pages.emplace_back("a.page", "A", "nowhere", "Body.");
        else if (problem == "alias")
            pages.pop_back();
        else if (problem == "duplicate")
            pages.insert(pages.end(),
                         {HelpPage("a.page", "A", "start", "One."), HelpPage("a.page", "B", "ui", "Two.")});
        else if (problem == "several")
            pages.emplace_back("a.page", "A", "nowhere", "[[x.one]] and [[x.two]] and [[start.welcome]]");
        else
            pages.emplace_back("a.page", "A", "ui",
                               "[[start.welcome]], [[cli]], [[index]]; not links: [[Upper.Case]] [[a b]] [[]]");
        QCOMPARE(q(build_error(std::move(pages))), message);
    }

    void shipped_registry_validates_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addRow("English") << "en";
        QTest::addRow("German") << "de";
    }
    // Both languages must have one section per SECTION_ORDER entry and a page for every GUI entry
    // point. all_pages must walk the pages in the same order as a loop over the sections. The
    // titles map must cover every page, and the generated setting and rule pages must contain the
    // language's sourced footer.
    void shipped_registry_validates()
    {
        QFETCH(QString, lang);
        const help::Registry& registry = help::get_registry(lang.toStdString());
        // A section exists for every entry in SECTION_ORDER, even though this only compares the
        // counts.
        QCOMPARE(registry.sections.size(), help::SECTION_ORDER.size());
        for (const std::string& id : entry_point_ids())
            QVERIFY2(registry.page(id) != nullptr, id.c_str());
        // Every page sits in exactly one section, and all_pages walks them in table-of-contents order.
        std::vector<std::string> in_sections;
        for (const help::Section& section : registry.sections)
        {
            QVERIFY(!section.title.empty());
            for (const HelpPage& p : section.pages)
                in_sections.push_back(p.id);
        }
        // Catches a page counted in no section or in two sections whenever that changes the total,
        // since registry.pages holds each id once.
        QCOMPARE(in_sections.size(), registry.pages.size());
        // The immediately invoked lambda joins the section-ordered ids with commas, the same way
        // ids(...).join(',') does, so the two strings match only if the order matches.
        QCOMPARE(ids(registry.all_pages()).join(','), q([&] {
                     std::string joined;
                     for (const std::string& id : in_sections)
                         joined += (joined.empty() ? "" : ",") + id;
                     return joined;
                 }()));
        const auto titles = registry.titles();
        QCOMPARE(titles.size(), registry.pages.size());
        // titles is keyed by the real page id, while page("cli") goes through the alias. Equal
        // titles show that both reach the same page.
        QCOMPARE(q(titles.at("ui.cli")), q(registry.page("cli")->title));
        // The generated pages state Microsoft facts and carry the footer.
        QVERIFY(registry.page("settings.cloud_block_level")->body_md.find(help::sourced_footer(lang.toStdString())) !=
                std::string::npos);
        QVERIFY(registry.page("asr.rule-02")->body_md.find(help::sourced_footer(lang.toStdString())) !=
                std::string::npos);
    }

    void german_registry_is_german()
    {
        const help::Registry& en = help::get_registry("en");
        // " DE " with blanks and upper case must still select German, so get_registry trims and
        // case-folds the language code.
        const help::Registry& de = help::get_registry(" DE ");
        QCOMPARE(de.pages.size(), en.pages.size());
        // Walks the English pages. For every one, the German registry must hold the same id with
        // the same section and keywords, a translated title and body, and links to the same
        // targets.
        for (const auto& [id, page] : en.pages)
        {
            const HelpPage* german = de.page(id);
            QVERIFY2(german != nullptr, id.c_str());
            QCOMPARE(q(german->section), q(page.section));
            QCOMPARE(german->keywords, page.keywords);
            // Every page has its German text; only Smart App Control and Credential Guard keep their names.
            if (id != "settings.smart_app_control" && id != "settings.credential_guard")
                QVERIFY2(german->title != page.title, id.c_str());
            QVERIFY2(german->body_md != page.body_md, id.c_str());
            // Link targets stay the same in both languages.
            std::vector<std::string> en_links, de_links;
            for (const auto& ref : help::find_links(page.body_md))
                en_links.push_back(ref.id);
            for (const auto& ref : help::find_links(german->body_md))
                de_links.push_back(ref.id);
            // Sorting makes the comparison ignore link order, because a translated sentence may
            // mention the targets in a different order. How often each target appears still
            // counts.
            std::sort(en_links.begin(), en_links.end());
            std::sort(de_links.begin(), de_links.end());
            QVERIFY2(en_links == de_links, id.c_str());
        }
        QCOMPARE(q(de.sections.front().title), QStringLiteral("Erste Schritte"));
        QCOMPARE(q(de.section_title("glossary")), QStringLiteral("Glossar und Über"));
        QCOMPARE(q(de.page("settings.cloud_block_level")->title), QStringLiteral("Cloudschutzstufe"));
        QCOMPARE(q(de.page("asr.rule-17")->title), QStringLiteral("Regel 17: Neustart des Rechners im abgesicherten "
                                                                  "Modus blockieren"));
        // GUIDs and parameters are language-neutral.
        const std::string rule2 = de.page("asr.rule-02")->body_md;
        QVERIFY(rule2.find("`9e6c4e1f-7d60-472f-ba1a-a39ef669e4b2`") != std::string::npos);
        QVERIFY(rule2.find("**CVN-Empfehlung:** **Blockieren**") != std::string::npos);
        QVERIFY(de.page("settings.maps_reporting")->body_md.find("**Erweitert** (`2`)") != std::string::npos);
    }

    // Checks the text generated from the settings and rule catalogs. A flag setting gets its
    // PowerShell parameter, a value table, a recommendation and a link to the cmdlet's docs. A
    // read-only setting gets a notice and no recommendation at all. A ranged value lists its
    // bounds, and only a preview rule carries the preview marker.
    void generated_pages_follow_the_catalog()
    {
        const help::Registry& en = help::get_registry("en");
        const std::string flag = en.page("settings.realtime_monitoring")->body_md;
        QVERIFY(flag.find("**PowerShell:** `Set-MpPreference -DisableRealtimeMonitoring <value>`") !=
                std::string::npos);
        QVERIFY(flag.find("| **On** | Feature active. |") != std::string::npos);
        QVERIFY(flag.find("- **CVN recommendation:** **On**") != std::string::npos);
        QVERIFY(flag.find("(https://learn.microsoft.com/en-us/powershell/module/defender/"
                          "set-mppreference#-disablerealtimemonitoring)") != std::string::npos);
        const std::string readonly = en.page("settings.tamper_protection")->body_md;
        QVERIFY(readonly.find("**Read-only** - CVN displays this and never changes it.") != std::string::npos);
        QVERIFY(readonly.find("CVN recommendation") == std::string::npos);
        QVERIFY(en.page("settings.cloud_extended_timeout")->body_md.find("Integer between `0` and `50`.") !=
                std::string::npos);
        QVERIFY(en.page("settings.controlled_folder_access")->body_md.find("CVN never sets this value") !=
                std::string::npos);
        QVERIFY(en.page("asr.rule-17")->body_md.find("**Preview rule**") != std::string::npos);
        QVERIFY(en.page("asr.rule-01")->body_md.find("**Preview rule**") == std::string::npos);
    }

    // An unknown page gives nullptr, shown here as an empty id. An unknown setting falls back to
    // start.welcome, and an unknown rule GUID falls back to asr.events. GUID lookup ignores letter
    // case and surrounding braces.
    void lookups_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("expected");
        QTest::addRow("page by alias") << "page"
                                       << "index"
                                       << "start.welcome";
        QTest::addRow("page by alias cli") << "page"
                                           << "cli"
                                           << "ui.cli";
        QTest::addRow("no page") << "page"
                                 << "no.such.page"
                                 << "";
        QTest::addRow("setting") << "setting"
                                 << "cloud_block_level"
                                 << "settings.cloud_block_level";
        QTest::addRow("unknown setting") << "setting"
                                         << "no_such_key"
                                         << "start.welcome";
        QTest::addRow("rule, upper case") << "rule"
                                          << "9E6C4E1F-7D60-472F-BA1A-A39EF669E4B2"
                                          << "asr.rule-02";
        QTest::addRow("rule with braces") << "rule"
                                          << "{01443614-cd74-433a-b99e-2ecdc07bfc25}"
                                          << "asr.rule-15";
        QTest::addRow("rule outside the catalog") << "rule"
                                                  << "00000000-0000-0000-0000-000000000000"
                                                  << "asr.events";
    }
    // Routes each row to page, for_setting or for_rule_guid. page is called a second time only
    // after the null check.
    void lookups()
    {
        QFETCH(QString, call);
        QFETCH(QString, argument);
        QFETCH(QString, expected);
        const help::Registry& registry = help::get_registry("en");
        const std::string arg = argument.toStdString();
        QString got;
        if (call == "page")
            got = registry.page(arg) ? q(registry.page(arg)->id) : QString();
        else if (call == "setting")
            got = q(registry.for_setting(arg));
        else
            got = q(registry.for_rule_guid(arg));
        QCOMPARE(got, expected);
    }

    // Rule numbers are zero-padded to two digits, so rule 3 becomes asr.rule-03. help_id_for_guid
    // trims blanks and braces and ignores case. It returns an empty optional for text that is not
    // a GUID. rule_by_number is dereferenced directly, so rules 3 and 19 must exist in the
    // catalog.
    void rule_ids()
    {
        QCOMPARE(q(help::help_id_for_rule(*model::rule_by_number(3))), QStringLiteral("asr.rule-03"));
        QCOMPARE(q(help::help_id_for_rule(*model::rule_by_number(19))), QStringLiteral("asr.rule-19"));
        QCOMPARE(q(help::help_id_for_guid(" {D4F940AB-401B-4EFC-AADC-AD5F3C50688A} ").value_or("")),
                 QStringLiteral("asr.rule-04"));
        QVERIFY(!help::help_id_for_guid("not-a-guid"));
    }

    // Worked "widget" ranking: t.title 100, id.widget 60 + 10 = 70, k.words 40, b.body 10.
    // "ordner" matches inside "Ordnerzugriff", so terms match as substrings, and umlauts are
    // case-folded both ways. de.title ranks first because its title holds the terms, while de.body
    // has them only in its body. Every term must match, and a blank query finds nothing. b.body
    // and k.words both hold "tie" only in their bodies, so their equal scores are ordered by
    // ascending id.
    void search_ranks_by_the_scores_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        // t.title holds the word in its title (100), k.words in its keywords (40), b.body in its body (10);
        // id.widget matches the id (60) and the body.
        QTest::addRow("title above keywords above body")
            << "widget" << QStringList{"t.title", "id.widget", "k.words", "b.body"};
        QTest::addRow("upper case query") << "WIDGET" << QStringList{"t.title", "id.widget", "k.words", "b.body"};
        QTest::addRow("exact id") << "id.widget" << QStringList{"id.widget"};
        QTest::addRow("umlauts any case, German") << "ÜBERWACHTER" << QStringList{"de.title", "de.body"};
        QTest::addRow("umlauts lower case") << "überwachter ordner" << QStringList{"de.title", "de.body"};
        QTest::addRow("every term must occur") << "widget nowhere" << QStringList{};
        QTest::addRow("blank query") << "   \t " << QStringList{};
        QTest::addRow("tie broken by id") << "tie" << QStringList{"b.body", "k.words"};
    }
    // Each row searches a registry built from the same six scored pages plus the alias targets, so
    // only the query changes.
    void search_ranks_by_the_scores()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        std::vector<HelpPage> pages = alias_targets();
        pages.emplace_back("b.body", "Bee", "concepts", "A widget, and a tie.");
        // The keyword "widget" is the only place k.words holds that word, which isolates the
        // keyword score.
        pages.emplace_back("k.words", "Kay", "concepts", "Tie.", std::vector<std::string>{"widget"});
        pages.emplace_back("t.title", "The Widget", "concepts", "Nothing here.");
        pages.emplace_back("id.widget", "Eye", "concepts", "One widget.");
        pages.emplace_back("de.title", "Überwachter Ordnerzugriff", "settings", "Schutz.");
        pages.emplace_back("de.body", "Ransomware", "concepts", "Der ÜBERWACHTER ORDNERZUGRIFF schützt.");
        const help::Registry registry = help::build_registry(std::move(pages));
        QCOMPARE(ids(registry.search(query.toStdString())), expected);
    }

    void search_over_the_shipped_help_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("first");
        QTest::addRow("English") << "en"
                                 << "cloud block level"
                                 << "settings.cloud_block_level";
        QTest::addRow("German") << "de"
                                << "Cloudschutzstufe"
                                << "settings.cloud_block_level";
        QTest::addRow("German umlaut upper case") << "de"
                                                  << "ÜBERWACHTER"
                                                  << "settings.controlled_folder_access";
        QTest::addRow("a GUID") << "en"
                                << "D4F940AB-401B-4EFC-AADC-AD5F3C50688A"
                                << "asr.rule-04";
    }
    // Besides the expected first hit, search("a", 3) must return exactly three pages. The second
    // argument caps the result count, and "a" matches more than three shipped pages in each
    // language.
    void search_over_the_shipped_help()
    {
        QFETCH(QString, lang);
        QFETCH(QString, query);
        QFETCH(QString, first);
        const auto hits = help::get_registry(lang.toStdString()).search(query.toStdString());
        QVERIFY(!hits.empty());
        QCOMPARE(q(hits.front()->id), first);
        QCOMPARE(help::get_registry(lang.toStdString()).search("a", 3).size(), std::size_t{3});
    }

    // An alias link keeps the alias as its id but shows the target page's title. A missing target
    // is titled by its own id. Text that does not fit the pattern is left untouched. For
    // "[[[start.welcome]]]", only the inner [[...]] is a link, so one bracket stays on each side.
    // Adjacent links are both replaced.
    void render_links_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("rendered");
        QTest::addRow("page") << "See [[start.welcome]]."
                              << "See <start.welcome|Welcome>.";
        QTest::addRow("alias keeps its id, takes the target's title") << "[[cli]]"
                                                                      << "<cli|Command line>";
        QTest::addRow("missing target titled by its id") << "[[no.such]]"
                                                         << "<no.such|no.such>";
        QTest::addRow("not the pattern") << "[[Start.Welcome]] [[start welcome]] [[]] [x]"
                                         << "[[Start.Welcome]] [[start welcome]] [[]] [x]";
        QTest::addRow("extra bracket") << "[[[start.welcome]]]"
                                       << "[<start.welcome|Welcome>]";
        QTest::addRow("two links") << "[[start.welcome]][[ui.cli]]"
                                   << "<start.welcome|Welcome><ui.cli|Command line>";
    }
    // render_links replaces each [[id]] with whatever the callback returns for that id and its
    // resolved title. This callback makes both values visible as <id|title>.
    void render_links()
    {
        QFETCH(QString, body);
        QFETCH(QString, rendered);
        const help::Registry registry = help::build_registry(alias_targets());
        const std::string out =
            registry.render_links(body.toStdString(), [](const std::string& id, const std::string& title) {
                return "<" + id + "|" + title + ">";
            });
        QCOMPARE(q(out), rendered);
    }

    // Each of * _ [ ] ( ) : < > & and the backtick gets a leading backslash. Letters, including
    // umlauts, digits and spaces pass through unchanged.
    void markdown_escape_renders_literally()
    {
        QCOMPARE(q(help::markdown_escape("a*b_[c](javascript:x)<i>&`")),
                 QStringLiteral("a\\*b\\_\\[c\\]\\(javascript\\:x\\)\\<i\\>\\&\\`"));
        QCOMPARE(q(help::markdown_escape("Überwacht 1")), QStringLiteral("Überwacht 1"));
    }

    // The second argument overlays page title and body by page id, and the third overlays sections
    // by section id. The overlaid page keeps its English section and keywords. A section with no
    // overlay, such as "start", keeps its default title "Getting started".
    void overlays_replace_title_and_body_only()
    {
        std::vector<HelpPage> pages = alias_targets();
        pages.emplace_back("a.page", "English", "concepts", "Body.", std::vector<std::string>{"kw"});
        const help::Registry registry = help::build_registry(std::move(pages), {{"a.page", {"Deutsch", "Text."}}},
                                                             {{"concepts", {"Konzepte", "K"}}});
        const HelpPage* p = registry.page("a.page");
        QCOMPARE(q(p->title), QStringLiteral("Deutsch"));
        QCOMPARE(q(p->body_md), QStringLiteral("Text."));
        QCOMPARE(q(p->section), QStringLiteral("concepts"));
        QCOMPARE(p->keywords, std::vector<std::string>{"kw"});
        QCOMPARE(q(registry.section_title("concepts")), QStringLiteral("Konzepte"));
        QCOMPARE(q(registry.section_title("start")), QStringLiteral("Getting started"));
    }

    // Each OverlayGroup is a callable returning Overlays, and merge_overlays calls each one. An
    // exception from a group propagates unchanged. The same page id coming from two groups raises
    // std::invalid_argument naming that id.
    void overlay_groups_merge()
    {
        const help::OverlayGroup one = [] { return help::Overlays{{"a", {"A", "a"}}}; };
        const help::OverlayGroup broken = []() -> help::Overlays { throw std::runtime_error("cannot load"); };
        const help::OverlayGroup again = [] { return help::Overlays{{"a", {"A2", "a2"}}}; };
        QCOMPARE(help::merge_overlays({one}).size(), std::size_t{1});
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, help::merge_overlays({one, broken}));
        QString thrown;
        try
        {
            help::merge_overlays({one, again});
        }
        catch (const std::invalid_argument& e)
        {
            thrown = QString::fromUtf8(e.what());
        }
        QCOMPARE(thrown, QStringLiteral("duplicate German overlay for 'a'"));
        // The shipped groups do not overlap.
        QVERIFY(!help::static_overlays().empty());
    }

    // The original is destroyed before the copy is searched, so a copy's search must work only on
    // its own pages and not point into the source registry.
    void registry_copies_search_their_own_pages()
    {
        auto original = std::make_unique<help::Registry>(help::build_registry(alias_targets()));
        const help::Registry copy = *original;
        original.reset();
        QCOMPARE(ids(copy.search("welcome")), QStringList{"start.welcome"});
    }

    // Only "en" and "de" are supported, and any other language code raises std::invalid_argument
    // instead of falling back to English.
    void unsupported_language_refused() { QVERIFY_THROWS_EXCEPTION(std::invalid_argument, help::get_registry("fr")); }
};

QTEST_GUILESS_MAIN(TestHelpRegistry)
#include "tst_help_registry.moc"
