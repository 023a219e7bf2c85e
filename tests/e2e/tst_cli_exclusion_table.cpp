// cvn-test-label: integration
// The shared table of exclusion targets through the real command line on the demo machine (the standard Windows
// layout the table is judged against): every entry as `cvn exclusion add` or `cvn cfa` in a dry run, and every
// path entry as an ASR-only exclusion of an imported profile. The verdict and its reasons must be the table's:
// a refused entry stops the command, a warned one is marked and needs --force, a fine one is planned plainly.
// And the table's growing address lists as `cvn exclusion add ip` against a machine that lists the rest: where
// both together cover an address family, the command refuses and names the entries.
#include "cli_run.h"
#include "cvn_test.h"
#include "sim_case.h"
#include "util/exclusion_check.h"
#include "util/paths.h"

#include <QTest>

#include <fstream>
#include <map>
#include <memory>

using cvn::json;
using cvn::test::CliRun;

namespace
{
// The command line's exit code for an input it refuses.
constexpr int EXIT_USAGE = 2;

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

bool has_text(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The command that adds an entry to a list.
QStringList add_command(const std::string& list, const std::string& entry)
{
    const QString value = q(entry);
    if (list == "cfa_allowed_app")
        return {"cfa", "allow", value};
    if (list == "cfa_protected_folder")
        return {"cfa", "protect", value};
    return {"exclusion", "add", q(list), value};
}

// The rows an imported profile carries: the path entries, each spelling once (the plan adds a path listed twice,
// in any letter case or with a trailing separator, only once).
std::vector<std::size_t> import_rows(const json& table)
{
    std::vector<std::size_t> rows;
    QStringList forms;
    for (std::size_t i = 0; i < table.size(); ++i)
    {
        const std::string list = table[i].at("list").get<std::string>();
        QString form = q(table[i].at("entry").get<std::string>()).toLower();
        while (form.endsWith(QLatin1Char('\\')) || form.endsWith(QLatin1Char('/')))
            form.chop(1);
        if ((list != "path" && list != "asr") || forms.contains(form))
            continue;
        forms << form;
        rows.push_back(i);
    }
    return rows;
}

bool is_risky(const json& action)
{
    const json& tags = action.at("tags");
    return std::find(tags.begin(), tags.end(), json(cvn::util::RISKY_EXCLUSION_TAG)) != tags.end();
}

// Whether a message names every reason of the row (an empty entry is refused before the check sees it, in the
// builders' own words).
QString missing_reason(const std::string& message, const json& codes)
{
    for (const json& code : codes)
    {
        const std::string c = code.get<std::string>();
        if (c == cvn::util::CODE_EMPTY && has_text(message, "empty"))
            continue;
        if (!has_text(message, cvn::util::exclusion_reason_text(c)))
            return q(c);
    }
    return {};
}
} // namespace

class TestCliExclusionTable : public QObject
{
    Q_OBJECT

    std::unique_ptr<cvn::test::SimCase> m_sim;
    json m_rows = json::array();
    std::vector<CliRun> m_adds;
    json m_import;

private Q_SLOTS:
    void initTestCase()
    {
        m_sim = std::make_unique<cvn::test::SimCase>();
        const json table =
            json::parse(cvn::test::read_file(cvn::test::data_file("exclusions/targets.json"))).at("cases");
        m_rows = table;
        std::vector<QStringList> runs;
        for (const json& row : table)
        {
            QStringList args = add_command(row.at("list").get<std::string>(), row.at("entry").get<std::string>());
            args << "--dry-run"
                 << "--json";
            runs.push_back(args);
        }
        m_adds = cvn::test::run_cvn_all(runs);

        // One profile carries every path entry as an ASR-only exclusion.
        json exclusions = json::array();
        for (std::size_t i : import_rows(table))
            exclusions.push_back(table[i].at("entry"));
        const std::filesystem::path file = m_sim->root() / "table-profile.json";
        std::ofstream(file, std::ios::binary)
            << json{{"name", "Exclusion table"}, {"asrOnlyExclusions", exclusions}}.dump();
        const CliRun imported =
            cvn::test::run_cvn({"import-profile", q(file.string()), "--dry-run", "--json", "--force"});
        QVERIFY2(imported.code == 0, imported.describe().c_str());
        m_import = imported.document();
        QVERIFY2(!m_import.is_discarded(), imported.describe().c_str());
    }
    void cleanupTestCase() { m_sim.reset(); }

    // The list rows one command can grow: one entry added that passes on its own, the rest listed already.
    void growing_address_lists_data()
    {
        QTest::addColumn<int>("index");
        const json lists =
            json::parse(cvn::test::read_file(cvn::test::data_file("exclusions/targets.json"))).at("lists");
        for (std::size_t i = 0; i < lists.size(); ++i)
        {
            const json& added = lists[i].at("added");
            if (added.size() == 1 &&
                cvn::util::check_exclusion(cvn::util::ExclusionList::ip, added[0].get<std::string>(),
                                           cvn::util::standard_exclusion_context())
                        .verdict != cvn::util::Verdict::refuse)
                QTest::addRow("%d: %d listed", int(i), int(lists[i].at("listed").size())) << static_cast<int>(i);
        }
    }
    void growing_address_lists()
    {
        QFETCH(int, index);
        const json row =
            json::parse(cvn::test::read_file(cvn::test::data_file("exclusions/targets.json"))).at("lists").at(index);
        m_sim->edit(
            [&row](json& machine) { machine["defender"]["preferences"]["ExclusionIpAddress"] = row.at("listed"); });
        const QString entry = q(row.at("added").at(0).get<std::string>());
        // An administrator's read sees the list; the batch is judged with it.
        const std::vector<std::pair<QString, QString>> elevated{{"CVN_SIM_ELEVATED", "1"}};
        const CliRun run = cvn::test::run_cvn({"exclusion", "add", "ip", entry, "--dry-run", "--json"}, {}, elevated);
        const json report = run.document();
        QVERIFY2(!report.is_discarded(), run.describe().c_str());
        if (row.at("verdict") == "refuse")
        {
            QVERIFY2(run.code == EXIT_USAGE, run.describe().c_str());
            QCOMPARE(q(report.at("outcome").get<std::string>()), QStringLiteral("refused"));
            QVERIFY2(has_text(run.err, cvn::util::exclusion_reason_text(cvn::util::CODE_WHOLE_FAMILY, "IPv4")),
                     run.describe().c_str());
            CVN_COMPARE_JSON(report.at("refused_entries"), row.at("entries"));
            QVERIFY2(has_text(run.err, "'" + row.at("entries").at(0).get<std::string>() + "'"), run.describe().c_str());
        }
        else
        {
            QVERIFY2(run.code == 0, run.describe().c_str());
            QCOMPARE(q(report.at("outcome").get<std::string>()), QStringLiteral("dry_run"));
        }
        // Without the list in view only the batch itself is judged: one range covers no family.
        const CliRun blind = cvn::test::run_cvn({"exclusion", "add", "ip", entry, "--dry-run", "--json"});
        QVERIFY2(blind.code == 0, blind.describe().c_str());
    }

    void every_entry_gets_the_tables_verdict_data()
    {
        QTest::addColumn<int>("index");
        for (std::size_t i = 0; i < m_rows.size(); ++i)
        {
            const json& row = m_rows[i];
            QTest::addRow("%s %s", row.at("list").get<std::string>().c_str(),
                          row.at("entry").get<std::string>().c_str())
                << static_cast<int>(i);
        }
    }
    void every_entry_gets_the_tables_verdict()
    {
        QFETCH(int, index);
        const json& row = m_rows.at(static_cast<std::size_t>(index));
        const CliRun& run = m_adds.at(static_cast<std::size_t>(index));
        const std::string verdict = row.at("verdict").get<std::string>();
        if (verdict == "refuse")
        {
            // Refused before anything is read or planned; no override exists.
            QVERIFY2(run.code == EXIT_USAGE, run.describe().c_str());
            const QString missing = missing_reason(run.err, row.at("codes"));
            QVERIFY2(missing.isEmpty(), qPrintable(missing + "\n" + q(run.describe())));
            return;
        }
        QVERIFY2(run.code == 0, run.describe().c_str());
        const json report = run.document();
        QVERIFY2(!report.is_discarded(), run.describe().c_str());
        QCOMPARE(q(report.at("outcome").get<std::string>()), QStringLiteral("dry_run"));
        const json& actions = report.at("actions");
        QCOMPARE(actions.size(), std::size_t(1));
        const bool warned = verdict == "warn";
        QCOMPARE(is_risky(actions.at(0)), warned);
        CVN_COMPARE_JSON(report.at("force_required"), warned);
        QCOMPARE(report.at("risky_exclusions").size(), std::size_t(warned ? 1 : 0));
        if (warned)
        {
            const QString missing =
                missing_reason(report.at("risky_exclusions").at(0).get<std::string>(), row.at("codes"));
            QVERIFY2(missing.isEmpty(), qPrintable(missing + "\n" + q(run.describe())));
        }
    }

    void profile_import_gives_the_tables_verdict_data()
    {
        QTest::addColumn<int>("index");
        for (std::size_t i : import_rows(m_rows))
        {
            const json& row = m_rows[i];
            QTest::addRow("%s %s", row.at("list").get<std::string>().c_str(),
                          row.at("entry").get<std::string>().c_str())
                << static_cast<int>(i);
        }
    }
    void profile_import_gives_the_tables_verdict()
    {
        QFETCH(int, index);
        const json& row = m_rows.at(static_cast<std::size_t>(index));
        const std::string entry = row.at("entry").get<std::string>();
        const std::string verdict = row.at("verdict").get<std::string>();
        const json* skipped = nullptr;
        for (const json& s : m_import.at("plan").at("skipped"))
        {
            if (s.at("key").get<std::string>() == "asr-excl:" + entry)
                skipped = &s;
        }
        const json* planned = nullptr;
        for (const json& a : m_import.at("actions"))
        {
            if (a.at("setting_key") == "asr:exclusion:global" && a.at("new_value").is_string() &&
                a.at("new_value").get<std::string>() == cvn::util::trim_entry(entry))
                planned = &a;
        }
        if (verdict == "refuse")
        {
            QVERIFY2(skipped && !planned, entry.c_str());
            QCOMPARE(q(skipped->at("reason").get<std::string>()), QStringLiteral("invalid"));
            const QString missing = missing_reason(skipped->at("detail").get<std::string>(), row.at("codes"));
            QVERIFY2(missing.isEmpty(), qPrintable(missing + "\n" + q(skipped->dump())));
            return;
        }
        QVERIFY2(planned && !skipped, entry.c_str());
        QCOMPARE(is_risky(*planned), verdict == "warn");
    }
};

QTEST_GUILESS_MAIN(TestCliExclusionTable)
#include "tst_cli_exclusion_table.moc"
