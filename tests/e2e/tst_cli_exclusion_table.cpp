// cvn-test-label: integration
// The shared table of exclusion targets through the real command line on the demo machine (the standard Windows
// layout the table is judged against): every entry as `cvn exclusion add` or `cvn cfa` in a dry run, every path
// entry as an ASR-only exclusion of an imported profile, every entry in its list of a planted snapshot that
// `cvn rollback` would restore, and every entry as a crafted change-log removal that `cvn undo --batch` would
// add back. The verdict and its reasons must be the table's:
// a refused entry stops the command, a warned one is marked and needs --force, a fine one is planned plainly.
// And the table's growing address lists as `cvn exclusion add ip` against a machine that lists the rest: where
// both together cover an address family, the command refuses and names the entries.
#include "cli_run.h"
#include "cvn_test.h"
#include "model/text.h"
#include "sim_case.h"
#include "util/exclusion_check.h"
#include "util/paths.h"

#include <QDateTime>
#include <QTest>

#include <algorithm>
#include <filesystem>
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

// Where a snapshot's state holds each list, and the setting key of its add and remove actions.
struct ListPlace
{
    const char* list;
    const char* member;
    const char* key; // within member; nullptr: the member is the list
    const char* setting_key;
};
constexpr ListPlace LIST_PLACES[] = {
    {"path", "exclusions", "path", "exclusion:path"},
    {"process", "exclusions", "process", "exclusion:process"},
    {"extension", "exclusions", "extension", "exclusion:extension"},
    {"ip", "exclusions", "ip", "exclusion:ip"},
    {"asr", "asr_global_exclusions", nullptr, "asr:exclusion:global"},
    {"cfa_allowed_app", "cfa", "allowed_apps", "cfa:allowed_app"},
    {"cfa_protected_folder", "cfa", "protected_folders", "cfa:protected_folder"},
};

const ListPlace& place_of(const std::string& list)
{
    for (const ListPlace& place : LIST_PLACES)
    {
        if (list == place.list)
            return place;
    }
    throw std::out_of_range("no list " + list);
}

bool has_entry(const json& list, const std::string& setting_key, const std::string& entry)
{
    return std::any_of(list.begin(), list.end(), [&](const json& left) {
        return left.at("list") == json(setting_key) && left.at("entry") == json(entry);
    });
}

// The table's lists that an event remedy or a learning proposal writes to: the event family that reports such
// an entry, the event field that carries it, and the remedy kind (empty: the event's default remedy).
struct EventPlace
{
    const char* list;
    int block_id;
    int audit_id; // 0: the learning assistant does not propose from this family
    const char* field;
    const char* kind;
};
constexpr EventPlace EVENT_PLACES[] = {
    {"asr", 1121, 1122, "Path", ""},
    {"cfa_allowed_app", 1123, 1124, "Process Name", ""},
    {"path", 1116, 0, "Path", ""},
    {"process", 1116, 0, "Process Name", "process"},
};

const EventPlace* event_place_of(const std::string& list)
{
    for (const EventPlace& place : EVENT_PLACES)
    {
        if (list == place.list)
            return &place;
    }
    return nullptr;
}

// An event path holding "?" or U+FFFD did not arrive intact (Windows file names hold neither): refused before the
// check sees it, whatever the table says.
bool damaged_in_an_event(const std::string& entry)
{
    return has_text(entry, "?") || has_text(entry, "\xEF\xBF\xBD");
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
    json m_rollback;
    json m_undo;
    // By row: the remedy's dry run of the event that reports the entry.
    std::map<std::size_t, CliRun> m_remedies;
    json m_learning;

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

        // A snapshot another process of the user planted: every entry of the table in its list, marked as read
        // with elevation, so the rollback would restore them all.
        const CliRun taken = cvn::test::run_cvn({"snapshot", "--label", "table"});
        QVERIFY2(taken.code == 0, taken.describe().c_str());
        const std::filesystem::path backups = m_sim->data_path() / "Corvane" / "backups";
        std::filesystem::path snapshot;
        for (const auto& e : std::filesystem::directory_iterator(backups))
            snapshot = e.path();
        json planted = json::parse(cvn::test::read_file(snapshot));
        planted["lists_read_elevated"] = true;
        planted["lists_read_at"] = planted.at("created");
        json& state = planted.at("state");
        for (const ListPlace& place : LIST_PLACES)
            (place.key ? state[place.member][place.key] : state[place.member]) = json::array();
        for (const json& row : table)
        {
            const ListPlace& place = place_of(row.at("list").get<std::string>());
            (place.key ? state[place.member][place.key] : state[place.member]).push_back(row.at("entry"));
        }
        std::ofstream(backups / "snapshot-29991231-235959-abcdef.json", std::ios::binary) << planted.dump();
        const CliRun rollback = cvn::test::run_cvn({"rollback", "--dry-run", "--json"});
        QVERIFY2(rollback.code == 0, rollback.describe().c_str());
        m_rollback = rollback.document();

        // A change-log another process of the user wrote: the removal of every entry, in one batch, so that
        // undoing the batch would add each of them back.
        std::ofstream log(m_sim->data_path() / "Corvane" / "changelog.jsonl", std::ios::binary | std::ios::trunc);
        for (std::size_t i = 0; i < table.size(); ++i)
        {
            const json& row = table[i];
            log << json{{"ts", "2026-01-01T10:00:00"},
                        {"source", "user"},
                        {"setting", place_of(row.at("list").get<std::string>()).setting_key},
                        {"kind", "remove"},
                        {"oldValue", row.at("entry")},
                        {"newValue", nullptr},
                        {"command", "Remove-MpPreference"},
                        {"description", "Remove an entry"},
                        {"result", "ok"},
                        {"error", nullptr},
                        {"batch", "0123456789abcdef"},
                        {"index", i}}
                       .dump()
                << "\n";
        }
        log.close();
        const CliRun undo = cvn::test::run_cvn({"undo", "--batch", "--dry-run", "--json"});
        QVERIFY2(undo.code == 0, undo.describe().c_str());
        m_undo = undo.document();

        events_through_remedies_and_learning(table);
    }

    // What an attacker who names a file or controls a command line can put into Defender's log: every entry of a
    // list that a remedy writes to, as the path or process of one event, marked by its row in the user field.
    static json table_events(const json& machine, const json& table, bool audit, const std::string& time)
    {
        std::map<int, json> templates;
        for (const json& e : machine.at("events"))
            templates.emplace(e.at("id").get<int>(), e);
        json events = json::array();
        for (std::size_t i = 0; i < table.size(); ++i)
        {
            const EventPlace* place = event_place_of(table[i].at("list").get<std::string>());
            if (!place || (audit && place->audit_id == 0))
                continue;
            json e = templates.at(place->block_id);
            e["id"] = audit ? place->audit_id : place->block_id;
            e["time"] = time;
            e["data"][place->field] = table[i].at("entry");
            e["data"]["User"] = "TABLE\\row-" + std::to_string(i);
            events.push_back(std::move(e));
        }
        return events;
    }

    void events_through_remedies_and_learning(const json& table)
    {
        m_sim->edit([&](json& m) {
            m["defender"]["status"]["IsTamperProtected"] = false;
            m["events"] = table_events(m, table, false, "2026-01-01T10:00:00.000Z");
        });
        const CliRun listed = cvn::test::run_cvn({"events", "--max", "1000", "--json"});
        QVERIFY2(listed.code == 0, listed.describe().c_str());
        // An entry the XML of the log cannot carry (a control character) damages its own event only.
        const std::size_t reported =
            static_cast<std::size_t>(std::count_if(table.begin(), table.end(), [](const json& row) {
                return event_place_of(row.at("list").get<std::string>()) != nullptr;
            }));
        const json events = listed.document().at("events");
        QCOMPARE(events.size(), reported);
        std::vector<std::size_t> rows;
        std::vector<QStringList> runs;
        for (const json& event : events)
        {
            const std::string user = event.at("raw").value("User", std::string());
            const std::size_t row = std::stoul(user.substr(user.find('-') + 1));
            QStringList args{"remedy", q(event.at("ref").get<std::string>()), "--max", "1000", "--dry-run", "--json"};
            const std::string kind = event_place_of(table[row].at("list").get<std::string>())->kind;
            if (!kind.empty())
                args << "--kind" << q(kind);
            rows.push_back(row);
            runs.push_back(args);
        }
        const std::vector<CliRun> remedies = cvn::test::run_cvn_all(runs);
        for (std::size_t i = 0; i < rows.size(); ++i)
            m_remedies.emplace(rows[i], remedies[i]);

        // The same entries as audit events of a learning phase, logged after it started.
        const CliRun start = cvn::test::run_cvn({"learn", "start", "--yes", "--json"});
        QVERIFY2(start.code == 0, start.describe().c_str());
        QTest::qWait(1100);
        const std::string now =
            QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")).toStdString();
        m_sim->edit([&](json& m) { m["events"] = table_events(m, table, true, now); });
        QTest::qWait(1100);
        const CliRun evaluated = cvn::test::run_cvn({"learn", "evaluate", "--json"});
        QVERIFY2(evaluated.code == 0, evaluated.describe().c_str());
        m_learning = evaluated.document();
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

    void rollback_of_a_planted_snapshot_gives_the_tables_verdict_data() { every_entry_gets_the_tables_verdict_data(); }
    // A refused entry is left out and named, a warned one is named as a risk the rollback needs --force for.
    void rollback_of_a_planted_snapshot_gives_the_tables_verdict()
    {
        QFETCH(int, index);
        const json& row = m_rows.at(static_cast<std::size_t>(index));
        const std::string entry = row.at("entry").get<std::string>();
        const std::string verdict = row.at("verdict").get<std::string>();
        const std::string setting_key = place_of(row.at("list").get<std::string>()).setting_key;
        const bool left_out = has_entry(m_rollback.at("left_out"), setting_key, entry);
        QVERIFY2(left_out == (verdict == "refuse"), entry.c_str());
        bool risky = false;
        for (const json& action : m_rollback.at("actions"))
        {
            if (action.at("setting_key") == json(setting_key) && action.contains("restore"))
            {
                const json& named = action.at("restore").at("risky");
                risky = std::find(named.begin(), named.end(), json(entry)) != named.end();
            }
        }
        QVERIFY2(risky == (verdict == "warn"), entry.c_str());
    }

    void undo_of_a_crafted_change_log_gives_the_tables_verdict_data() { every_entry_gets_the_tables_verdict_data(); }
    // Undoing the removal of an entry adds it back: a refused one is named and passed over, a warned one is
    // marked as a risk that needs --force, a fine one is planned plainly.
    void undo_of_a_crafted_change_log_gives_the_tables_verdict()
    {
        QFETCH(int, index);
        const json& row = m_rows.at(static_cast<std::size_t>(index));
        const std::string entry = row.at("entry").get<std::string>();
        const std::string verdict = row.at("verdict").get<std::string>();
        const std::string setting_key = place_of(row.at("list").get<std::string>()).setting_key;
        const json* planned = nullptr;
        for (const json& action : m_undo.at("actions"))
        {
            if (action.contains("reverts") && action.at("reverts").at("index") == json(index))
                planned = &action;
        }
        if (verdict == "refuse")
        {
            QVERIFY2(!planned && has_entry(m_undo.at("left_out"), setting_key, entry), entry.c_str());
            return;
        }
        QVERIFY2(planned && !has_entry(m_undo.at("left_out"), setting_key, entry), entry.c_str());
        QCOMPARE(is_risky(*planned), verdict == "warn");
    }

    void event_remedy_gives_the_tables_verdict_data()
    {
        QTest::addColumn<int>("index");
        for (const auto& [i, run] : m_remedies)
        {
            const json& row = m_rows[i];
            QTest::addRow("%s %s", row.at("list").get<std::string>().c_str(),
                          row.at("entry").get<std::string>().c_str())
                << static_cast<int>(i);
        }
    }
    // The narrowest remedy of an event that reports the entry: refused as an add of it would be, warned and
    // needing --force alike.
    void event_remedy_gives_the_tables_verdict()
    {
        QFETCH(int, index);
        const json& row = m_rows.at(static_cast<std::size_t>(index));
        const std::string entry = row.at("entry").get<std::string>();
        const CliRun& run = m_remedies.at(static_cast<std::size_t>(index));
        std::string verdict = row.at("verdict").get<std::string>();
        if (damaged_in_an_event(entry))
            verdict = "refuse";
        if (verdict == "refuse")
        {
            QVERIFY2(run.code == EXIT_USAGE, run.describe().c_str());
            return;
        }
        QVERIFY2(run.code == 0, run.describe().c_str());
        const json report = run.document();
        QCOMPARE(report.at("actions").size(), std::size_t(1));
        QCOMPARE(is_risky(report.at("actions").at(0)), verdict == "warn");
        CVN_COMPARE_JSON(report.at("force_required"), verdict == "warn");
    }

    void learning_proposal_gives_the_tables_verdict_data()
    {
        QTest::addColumn<int>("index");
        for (std::size_t i = 0; i < m_rows.size(); ++i)
        {
            const json& row = m_rows[i];
            const EventPlace* place = event_place_of(row.at("list").get<std::string>());
            if (place && place->audit_id != 0)
                QTest::addRow("%s %s", row.at("list").get<std::string>().c_str(),
                              row.at("entry").get<std::string>().c_str())
                    << static_cast<int>(i);
        }
    }
    // What the learning phase saw audited becomes a proposal only when the check lets the entry be added; a warned
    // one names its risk and is never picked for the user.
    void learning_proposal_gives_the_tables_verdict()
    {
        QFETCH(int, index);
        const json& row = m_rows.at(static_cast<std::size_t>(index));
        const std::string entry = row.at("entry").get<std::string>();
        std::string verdict = row.at("verdict").get<std::string>();
        if (damaged_in_an_event(entry))
            verdict = "refuse";
        // The proposal of the row's own family names the reported file as the event record gives it.
        const std::string kind = row.at("list") == json("asr") ? "asr" : "cfa";
        const QString reported =
            q(cvn::util::trim_entry(cvn::util::normalize_report_path(entry).value_or(std::string())));
        const json* proposal = nullptr;
        for (const json& s : m_learning.at("suggestions"))
        {
            if (s.at("kind") == json(kind) &&
                q(cvn::util::trim_entry(s.at("path").get<std::string>())).compare(reported, Qt::CaseInsensitive) == 0)
                proposal = &s;
        }
        if (verdict == "refuse")
        {
            QVERIFY2(!proposal, entry.c_str());
            // What the check refused is named in the notes; a damaged path is counted there instead.
            if (!damaged_in_an_event(entry) && row.at("codes") != json::array({"control-character"}))
            {
                const json& notes = m_learning.at("notes");
                const std::string shown = cvn::model::quoted_for_display(cvn::util::trim_entry(entry));
                QVERIFY2(std::any_of(notes.begin(), notes.end(),
                                     [&](const json& n) {
                                         return has_text(n.get<std::string>(), "Not proposed: exclusion target ") &&
                                                has_text(n.get<std::string>(), shown);
                                     }),
                         entry.c_str());
            }
            return;
        }
        QVERIFY2(proposal, entry.c_str());
        QCOMPARE(is_risky(proposal->at("action")), verdict == "warn");
        if (verdict == "warn")
            CVN_COMPARE_JSON(proposal->at("preselected"), json(false));
    }

    // Applied for real, even with --force, a rollback and an undo that hold nothing but refused entries leave the
    // machine's lists exactly as they were, and say they left entries out.
    void refused_entries_never_reach_the_machine()
    {
        const json before = m_sim->prefs();
        const std::filesystem::path backups = m_sim->data_path() / "Corvane" / "backups";
        const std::filesystem::path planted = backups / "snapshot-29991231-235959-abcdef.json";
        json snapshot = json::parse(cvn::test::read_file(planted));
        json& state = snapshot.at("state");
        // The live lists as they are, plus every refused entry.
        const std::map<std::string, const char*> fields{
            {"path", "ExclusionPath"},
            {"process", "ExclusionProcess"},
            {"extension", "ExclusionExtension"},
            {"ip", "ExclusionIpAddress"},
            {"asr", "AttackSurfaceReductionOnlyExclusions"},
            {"cfa_allowed_app", "ControlledFolderAccessAllowedApplications"},
            {"cfa_protected_folder", "ControlledFolderAccessProtectedFolders"}};
        for (const ListPlace& place : LIST_PLACES)
        {
            const json live = before.value(fields.at(place.list), json(nullptr));
            (place.key ? state[place.member][place.key] : state[place.member]) = live.is_array() ? live : json::array();
        }
        std::size_t refused = 0;
        for (const json& row : m_rows)
        {
            if (row.at("verdict") != json("refuse"))
                continue;
            const ListPlace& place = place_of(row.at("list").get<std::string>());
            (place.key ? state[place.member][place.key] : state[place.member]).push_back(row.at("entry"));
            ++refused;
        }
        std::ofstream(planted, std::ios::binary | std::ios::trunc) << snapshot.dump();
        const CliRun rollback = cvn::test::run_cvn({"rollback", "--yes", "--force", "--json"});
        QVERIFY2(rollback.code == 1, rollback.describe().c_str());
        QCOMPARE(rollback.document().at("left_out").size(), refused);

        // Only the refused removals left in the change-log: there is nothing else to undo.
        std::vector<std::string> lines;
        {
            std::ifstream in(m_sim->data_path() / "Corvane" / "changelog.jsonl", std::ios::binary);
            for (std::string line; std::getline(in, line);)
            {
                const json entry = json::parse(line);
                const std::size_t index = entry.at("index").get<std::size_t>();
                if (entry.value("batch", json(nullptr)) == json("0123456789abcdef") &&
                    m_rows.at(index).at("verdict") == json("refuse"))
                    lines.push_back(line);
            }
        }
        std::ofstream log(m_sim->data_path() / "Corvane" / "changelog.jsonl", std::ios::binary | std::ios::trunc);
        for (const std::string& line : lines)
            log << line << "\n";
        log.close();
        const CliRun undo = cvn::test::run_cvn({"undo", "--batch", "--yes", "--force", "--json"});
        QVERIFY2(undo.code == 1 && undo.document().at("outcome") == json("nothing_to_do"), undo.describe().c_str());
        QCOMPARE(undo.document().at("left_out").size(), refused);

        const json after = m_sim->prefs();
        for (const auto& [list, field] : fields)
            QVERIFY2(after.value(field, json(nullptr)) == before.value(field, json(nullptr)), field);
    }
};

QTEST_GUILESS_MAIN(TestCliExclusionTable)
#include "tst_cli_exclusion_table.moc"
