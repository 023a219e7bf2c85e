// cvn-test-label: integration
// The learning assistant through the command line: the real cvn program drives the real stand-in, each case on
// its own machine file, and the machine file, the session file and the change-log show what really happened.
#include "backend/learning.h"
#include "cli_run.h"
#include "cvn_test.h"
#include "model/asr_rules.h"
#include "sim_case.h"
#include "util/changelog.h"
#include "util/timefmt.h"

#include <QDateTime>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>

using cvn::json;
using cvn::test::CliRun;
using cvn::test::run_cvn;

namespace
{
const char* const LOG = "Microsoft-Windows-Windows Defender/Operational";
const char* const POLICY_ASR =
    "HKLM:\\SOFTWARE\\Policies\\Microsoft\\Windows Defender\\Windows Defender Exploit Guard\\ASR\\Rules";
const std::string COLLECTOR = "C:\\Program Files\\Vendor\\Agent\\collector.exe";
const std::string SERVICE = "C:\\Program Files\\Vendor\\Agent\\svc.exe";
const std::string CHROME = "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe";
const std::string NOTEPAD = "C:\\Program Files\\Notepad++\\notepad++.exe";
const std::string DOWNLOADED = "C:\\Users\\jmeyer\\Downloads\\update.js";
const std::string WORD = "C:\\Program Files\\Microsoft Office\\root\\Office16\\WINWORD.EXE";

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::string guid(int number)
{
    return cvn::model::rule_by_number(number)->guid;
}

std::string utc(const QDateTime& t)
{
    return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz'Z'")).toStdString();
}

json asr_event(const QDateTime& t, int rule, const std::string& path, const std::string& process)
{
    return json{{"log", LOG},
                {"id", 1122},
                {"time", utc(t)},
                {"data",
                 {{"Product Name", "Microsoft Defender Antivirus"},
                  {"ID", guid(rule)},
                  {"Detection Time", utc(t)},
                  {"Path", path},
                  {"Process Name", process}}}};
}

json cfa_event(const QDateTime& t, const std::string& app)
{
    return json{{"log", LOG},
                {"id", 1124},
                {"time", utc(t)},
                {"data",
                 {{"ID", "6"},
                  {"Detection Time", utc(t)},
                  {"Path", "C:\\Users\\jmeyer\\Documents\\a.pdf"},
                  {"Process Name", app}}}};
}

// The mode code the machine holds for a rule; -1 when it is not configured.
int rule_code(const json& prefs, int rule)
{
    const json& ids = prefs["AttackSurfaceReductionRules_Ids"];
    for (std::size_t i = 0; i < ids.size(); ++i)
    {
        if (cvn::model::normalize_guid(ids[i].get<std::string>()) == guid(rule))
            return prefs["AttackSurfaceReductionRules_Actions"][i].get<int>();
    }
    return -1;
}

bool holds(const json& list, const std::string& value)
{
    return list.is_array() && std::find(list.begin(), list.end(), json(value)) != list.end();
}

// The per-rule exclusion paths the machine holds for a rule.
std::set<std::string> rule_exclusions(const json& prefs, int rule)
{
    std::set<std::string> paths;
    const json& ids = prefs["AttackSurfaceReductionRules_RuleSpecificExclusions_Id"];
    const json& values = prefs["AttackSurfaceReductionRules_RuleSpecificExclusions"];
    for (std::size_t i = 0; ids.is_array() && values.is_array() && i < ids.size() && i < values.size(); ++i)
    {
        if (cvn::model::normalize_guid(ids[i].get<std::string>()) == guid(rule))
            paths.insert(values[i].get<std::string>());
    }
    return paths;
}

// The number a proposal for the path carries in an evaluation document; 0 when none does.
int number_of(const json& evaluation, const std::string& path)
{
    for (const json& s : evaluation["suggestions"])
    {
        if (s["path"] == path)
            return s["number"].get<int>();
    }
    return 0;
}

QDateTime session_start(const cvn::backend::LearningSession& s)
{
    return QDateTime::fromString(QString::fromStdString(s.started_at), Qt::ISODateWithMs);
}

cvn::backend::TimePoint tp(const QDateTime& t)
{
    return cvn::backend::TimePoint(std::chrono::milliseconds(t.toMSecsSinceEpoch()));
}
} // namespace

class TestCliLearn : public QObject
{
    Q_OBJECT

    std::unique_ptr<cvn::test::SimCase> m_sim;

    std::vector<cvn::util::ChangeEntry> changelog() const
    {
        return cvn::util::read_all(m_sim->data_path() / "Corvane" / "changelog.jsonl").entries;
    }

    std::size_t journal_size() const { return m_sim->machine()["journal"].size(); }

    // A phase that began ten minutes ago, recorded as the engine records one (no switch of its own).
    QDateTime begin_phase(const std::vector<std::string>& scope) const
    {
        const QDateTime begin = QDateTime::currentDateTimeUtc().addSecs(-600);
        cvn::backend::start_session(cvn::backend::StartPlan{}, scope, 24, {}, tp(begin));
        return begin;
    }

    static void check_fits_80_columns(const std::string& text)
    {
        for (const std::string& line : cvn::test::lines_of(text))
            QVERIFY2(cvn::test::columns(line) <= 80, line.c_str());
    }

private Q_SLOTS:
    void init()
    {
        m_sim = std::make_unique<cvn::test::SimCase>();
        // The known folders come from the stand-in's machine file, never from this environment.
        for (const char* name : {"ProgramFiles", "ProgramFiles(x86)", "SystemRoot", "USERPROFILE", "TEMP", "TMP"})
            qunsetenv(name);
    }

    void cleanup() { m_sim.reset(); }

    void learning_phase_end_to_end()
    {
        // Rule 6 is off but policy-managed; CFA is off.
        m_sim->edit([](json& m) {
            m["defender"]["preferences"]["EnableControlledFolderAccess"] = 0;
            m["registry"][POLICY_ASR] = json{{guid(6), "0"}};
        });
        const json before = m_sim->prefs();

        // Start: what is off switches to Audit, in one confirmed write with its own change-log source.
        const CliRun start = run_cvn({"learn", "start", "--hours", "48", "--yes", "--json"});
        QVERIFY2(start.code == 0, start.describe().c_str());
        const json started = start.document();
        QCOMPARE(started["outcome"].get<std::string>(), std::string("applied"));
        QCOMPARE(started["step"].get<std::string>(), std::string("start"));
        const std::optional<cvn::backend::LearningSession> session = cvn::backend::load_session().session;
        QVERIFY(session);
        CVN_COMPARE_JSON(started["session"], session->to_dict());
        QCOMPARE(session_start(*session).secsTo(
                     QDateTime::fromString(QString::fromStdString(session->ends_at), Qt::ISODateWithMs)),
                 qint64(48 * 3600));
        QVERIFY(std::find(session->switched.begin(), session->switched.end(), "cfa") != session->switched.end());
        QVERIFY(holds(started["skipped"], cvn::model::rule_by_number(6)->name + ": managed by policy"));
        json prefs = m_sim->prefs();
        QCOMPARE(prefs["EnableControlledFolderAccess"].get<int>(), 2);
        QCOMPARE(rule_code(prefs, 6), rule_code(before, 6));
        for (const std::string& token : session->switched)
        {
            if (token != "cfa")
                QCOMPARE(rule_code(prefs, cvn::model::rule_by_guid(token.substr(4))->number), 2);
        }
        auto log = changelog();
        QCOMPARE(log.size(), session->switched.size());
        QVERIFY(std::all_of(log.begin(), log.end(),
                            [](const cvn::util::ChangeEntry& e) { return e.source == "learning-start"; }));

        const CliRun status = run_cvn({"learn", "status", "--json"});
        QCOMPARE(status.code, 0);
        CVN_COMPARE_JSON(status.document()["session"], session->to_dict());
        QCOMPARE(status.document()["expired"].get<bool>(), false);
        const CliRun again = run_cvn({"learn", "start", "--yes"});
        QCOMPARE(again.code, 1);
        QVERIFY2(contains(again.err, "A learning phase is already running"), again.err.c_str());

        // Learn: what the audited protections saw while the phase ran. The phase is moved ten minutes back, so
        // that its events lie in the past without waiting for them.
        cvn::backend::LearningSession moved = *session;
        const QDateTime begin = session_start(*session).addSecs(-600);
        moved.started_at = cvn::backend::session_timestamp(tp(begin));
        moved.ends_at = cvn::backend::session_timestamp(tp(begin.addSecs(48 * 3600)));
        cvn::backend::save_session(moved);
        m_sim->edit([&](json& m) {
            m["events"].push_back(asr_event(begin.addSecs(60), 1, COLLECTOR, SERVICE));
            m["events"].push_back(asr_event(begin.addSecs(61), 1, COLLECTOR, SERVICE));
            m["events"].push_back(asr_event(begin.addSecs(90), 15, DOWNLOADED, "C:\\Windows\\System32\\wscript.exe"));
            m["events"].push_back(cfa_event(begin.addSecs(120), CHROME));
        });

        const CliRun listed = run_cvn({"learn", "evaluate", "--json"});
        QVERIFY2(listed.code == 0, listed.describe().c_str());
        const json evaluation = listed.document();
        QCOMPARE(evaluation["suggestions"].size(), std::size_t(3));
        for (std::size_t i = 0; i < 3; ++i)
            QCOMPARE(evaluation["suggestions"][i]["number"].get<std::size_t>(), i + 1);
        const int collector = number_of(evaluation, COLLECTOR);
        const int downloaded = number_of(evaluation, DOWNLOADED);
        QCOMPARE(collector, 1);
        QVERIFY(evaluation["suggestions"][0]["preselected"].get<bool>());
        QCOMPARE(evaluation["suggestions"][downloaded - 1]["tier"].get<std::string>(), std::string("high"));
        const CliRun people = run_cvn({"learn", "evaluate"});
        QCOMPARE(people.code, 0);
        const std::vector<std::string> lines = cvn::test::lines_of(people.out);
        const auto first =
            std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("  1  ", 0) == 0; });
        QVERIFY2(first != lines.end() && contains(*first, " low ") && contains(*first, " * ") &&
                     contains(*first, " 2  ASR 1: "),
                 people.out.c_str());
        // The target stands whole on a line of its own, below the row.
        QVERIFY2(first + 1 != lines.end() && *(first + 1) == "     " + COLLECTOR, people.out.c_str());
        QVERIFY2(contains(people.out, "  cvn learn apply --pick 1,3 --as-of "), people.out.c_str());
        check_fits_80_columns(people.out);

        // Apply: a proposal picked by its number, then the pre-selected ones. The picked one lies in Downloads:
        // it is added only when asked for with --force.
        const QStringList pick{"learn",   "apply",
                               "--pick",  QString::number(downloaded),
                               "--as-of", QString::fromStdString(evaluation["as_of"].get<std::string>()),
                               "--yes",   "--json"};
        const CliRun unforced = run_cvn(pick);
        QVERIFY2(unforced.code == 2, unforced.describe().c_str());
        QVERIFY2(unforced.document()["outcome"].is_string(), unforced.describe().c_str());
        QCOMPARE(unforced.document()["outcome"].get<std::string>(), std::string("force_required"));
        QVERIFY(rule_exclusions(m_sim->prefs(), 15).empty());
        const CliRun picked = run_cvn(pick + QStringList{"--force"});
        QVERIFY2(picked.code == 0, picked.describe().c_str());
        QCOMPARE(picked.document()["source"].get<std::string>(), std::string("learning-apply"));
        QCOMPARE(picked.document()["suggestions"].size(), std::size_t(1));
        QCOMPARE(picked.document()["suggestions"][0]["number"].get<int>(), downloaded);
        QCOMPARE(rule_exclusions(m_sim->prefs(), 15), (std::set<std::string>{DOWNLOADED}));
        // What the phase applied is not proposed again.
        const CliRun after = run_cvn({"learn", "evaluate", "--json"});
        QCOMPARE(after.document()["suggestions"].size(), std::size_t(2));
        QCOMPARE(number_of(after.document(), DOWNLOADED), 0);
        CVN_COMPARE_JSON(after.document()["already_applied"], json(1));
        const CliRun preselected = run_cvn({"learn", "apply", "--all-preselected", "--yes"});
        QVERIFY2(preselected.code == 0, preselected.describe().c_str());
        QVERIFY(contains(preselected.out, "cvn learn go-live"));
        prefs = m_sim->prefs();
        QCOMPARE(rule_exclusions(prefs, 1), (std::set<std::string>{COLLECTOR}));
        QVERIFY(holds(prefs["ControlledFolderAccessAllowedApplications"], CHROME));
        QVERIFY(cvn::backend::active_session().session);

        // Go live: Audit to Block except the preview rules; the phase is over.
        const CliRun live = run_cvn({"learn", "go-live", "--yes", "--json"});
        QVERIFY2(live.code == 0, live.describe().c_str());
        QVERIFY(
            holds(live.document()["notes"], cvn::model::rule_by_number(17)->name + ": preview rule stays in Audit"));
        QVERIFY(!std::filesystem::exists(cvn::backend::session_path()));
        prefs = m_sim->prefs();
        QCOMPARE(prefs["EnableControlledFolderAccess"].get<int>(), 1);
        for (const std::string& token : session->switched)
        {
            if (token == "cfa")
                continue;
            const cvn::model::AsrRule rule = *cvn::model::rule_by_guid(token.substr(4));
            QVERIFY2(rule_code(prefs, rule.number) == (rule.preview ? 2 : 1), token.c_str());
        }
        std::set<std::string> sources;
        for (const cvn::util::ChangeEntry& e : changelog())
            sources.insert(e.source);
        QCOMPARE(sources, (std::set<std::string>{"learning-start", "learning-apply", "learning-block"}));
    }

    void numbers_stay_those_of_the_listing()
    {
        const QDateTime begin = begin_phase({"asr", "cfa"});
        const QDateTime listed_at = begin.addSecs(300);
        m_sim->edit([&](json& m) {
            m["events"].push_back(asr_event(begin.addSecs(60), 1, COLLECTOR, SERVICE));
            m["events"].push_back(asr_event(begin.addSecs(61), 1, COLLECTOR, SERVICE));
            m["events"].push_back(cfa_event(begin.addSecs(120), CHROME));
            // After the listing: a group that would now come first.
            for (int i = 0; i < 3; ++i)
                m["events"].push_back(asr_event(begin.addSecs(400 + i), 1, NOTEPAD, WORD));
        });
        const QString as_of = QString::fromStdString(cvn::util::local_timestamp(listed_at));
        const CliRun pinned = run_cvn({"learn", "evaluate", "--as-of", as_of, "--json"});
        QVERIFY2(pinned.code == 0, pinned.describe().c_str());
        QCOMPARE(pinned.document()["suggestions"][0]["path"].get<std::string>(), COLLECTOR);
        const CliRun current = run_cvn({"learn", "evaluate", "--json"});
        QCOMPARE(current.document()["suggestions"][0]["path"].get<std::string>(), NOTEPAD);

        const CliRun r = run_cvn({"learn", "apply", "--pick", "1", "--as-of", as_of, "--dry-run", "--json"});
        QVERIFY2(r.code == 0, r.describe().c_str());
        QCOMPARE(r.document()["suggestions"][0]["path"].get<std::string>(), COLLECTOR);
        QCOMPARE(r.document()["outcome"].get<std::string>(), std::string("dry_run"));
        // Without --as-of during a running phase the numbers are today's, and the run says so.
        const CliRun unpinned = run_cvn({"learn", "apply", "--pick", "1", "--dry-run", "--json"});
        QCOMPARE(unpinned.document()["suggestions"][0]["path"].get<std::string>(), NOTEPAD);
        QVERIFY2(contains(unpinned.err, "new events may have changed the numbers"), unpinned.err.c_str());
        QCOMPARE(journal_size(), std::size_t(0));
    }

    void start_that_does_not_begin_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("tty");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("uac");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addRow("dry run") << QStringList{"--dry-run"} << false << QByteArray() << "accept" << 0
                                 << "Dry run: nothing was changed.";
        QTest::addRow("answered no") << QStringList{} << true << QByteArray("n\n") << "accept" << 3 << "Cancelled";
        QTest::addRow("no terminal") << QStringList{} << false << QByteArray() << "accept" << 2 << "Pass --yes";
        QTest::addRow("UAC declined") << QStringList{"--yes"} << false << QByteArray() << "decline" << 3
                                      << "Elevation was declined";
    }
    void start_that_does_not_begin()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, tty);
        QFETCH(QByteArray, answer);
        QFETCH(QString, uac);
        QFETCH(int, code);
        QFETCH(QString, message);
        m_sim->edit([&uac](json& m) { m["faults"]["uac"] = uac.toStdString(); });
        const json before = m_sim->prefs();
        const CliRun r = run_cvn(QStringList{"learn", "start"} + args, answer,
                                 {{"CVN_CLI_ASSUME_TTY", tty ? "1" : QString()}, {"CVN_TEST", "1"}});
        QVERIFY2(r.code == code, r.describe().c_str());
        QVERIFY2(contains(r.out + r.err, message.toStdString()), r.describe().c_str());
        QVERIFY(!cvn::backend::load_session().session);
        CVN_COMPARE_JSON(m_sim->prefs(), before);
        QVERIFY(changelog().empty());
    }

    void start_with_nothing_to_switch()
    {
        // The demo machine audits CFA already: a phase that only collects, with no write at all.
        const CliRun collect = run_cvn({"learn", "start", "--scope", "cfa", "--hours", "3"});
        QVERIFY2(collect.code == 0, collect.describe().c_str());
        QVERIFY2(contains(collect.out, "are already active - learning now collects"), collect.out.c_str());
        const std::optional<cvn::backend::LearningSession> session = cvn::backend::load_session().session;
        QVERIFY(session && session->scope == std::vector<std::string>{"cfa"} && session->switched.empty());
        QCOMPARE(journal_size(), std::size_t(0));
        QVERIFY(run_cvn({"learn", "discard"}).code == 0);
        QVERIFY(!std::filesystem::exists(cvn::backend::session_path()));

        // A failed preference read switches nothing, so there is nothing to learn: no phase, exit 1.
        m_sim->edit([](json& m) { m["faults"]["failing_sections"]["prefs"] = "The service is not responding."; });
        const CliRun nothing = run_cvn({"learn", "start", "--yes", "--json"});
        QVERIFY2(nothing.code == 1, nothing.describe().c_str());
        QCOMPARE(nothing.document()["outcome"].get<std::string>(), std::string("nothing_to_learn"));
        QVERIFY2(contains(nothing.err, "Nothing to learn") &&
                     contains(nothing.err, "ASR: Defender state unknown - rules not touched"),
                 nothing.err.c_str());
        QVERIFY(!cvn::backend::load_session().session);
        QCOMPARE(journal_size(), std::size_t(0));
    }

    void go_live_keeps_the_phase_until_the_switch_runs_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("tty");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("session_left");
        QTest::addRow("answered no") << QStringList{} << true << 3 << true;
        QTest::addRow("no terminal") << QStringList{} << false << 2 << true;
        QTest::addRow("dry run") << QStringList{"--dry-run"} << false << 0 << true;
    }
    void go_live_keeps_the_phase_until_the_switch_runs()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, tty);
        QFETCH(int, code);
        QFETCH(bool, session_left);
        begin_phase({"asr"});
        const json before = m_sim->prefs();
        const CliRun r = run_cvn(QStringList{"learn", "go-live"} + args, tty ? QByteArray("n\n") : QByteArray(),
                                 {{"CVN_CLI_ASSUME_TTY", tty ? "1" : QString()}, {"CVN_TEST", "1"}});
        QVERIFY2(r.code == code, r.describe().c_str());
        QVERIFY2(contains(r.out, "Set ASR 'Block Office apps from creating executable content' -> Block"),
                 r.out.c_str());
        QCOMPARE(cvn::backend::active_session().session.has_value(), session_left);
        CVN_COMPARE_JSON(m_sim->prefs(), before);
        QCOMPARE(journal_size(), std::size_t(0));
    }

    void steps_without_a_phase_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addRow("status") << QStringList{"status"} << 0;
        QTest::addRow("evaluate") << QStringList{"evaluate"} << 1;
        QTest::addRow("apply") << QStringList{"apply", "--all-preselected", "--yes"} << 1;
        QTest::addRow("go-live") << QStringList{"go-live", "--yes"} << 1;
        QTest::addRow("discard") << QStringList{"discard"} << 0;
    }
    void steps_without_a_phase()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        const CliRun r = run_cvn(QStringList{"learn"} + args);
        QVERIFY2(r.code == code, r.describe().c_str());
        QVERIFY2(contains(r.out + r.err, "No learning phase is running."), r.describe().c_str());
        QCOMPARE(journal_size(), std::size_t(0));
    }

    void steps_with_a_damaged_phase_file_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addRow("status") << QStringList{"status"};
        QTest::addRow("status, JSON") << QStringList{"status", "--json"};
        QTest::addRow("start") << QStringList{"start", "--yes"};
        QTest::addRow("evaluate") << QStringList{"evaluate", "--json"};
        QTest::addRow("apply") << QStringList{"apply", "--all-preselected", "--yes"};
        QTest::addRow("go-live") << QStringList{"go-live", "--yes"};
    }
    void steps_with_a_damaged_phase_file()
    {
        QFETCH(QStringList, args);
        // A phase left rule 5 and Controlled Folder Access in Audit, and its file was damaged since.
        m_sim->edit([](json& m) {
            json& prefs = m["defender"]["preferences"];
            prefs["AttackSurfaceReductionRules_Ids"] = json::array({guid(5)});
            prefs["AttackSurfaceReductionRules_Actions"] = json::array({2});
            prefs["EnableControlledFolderAccess"] = 2;
        });
        const std::filesystem::path file = cvn::backend::session_path();
        const std::string bytes = "{\"scope\": [\"asr\", \"cfa\"], \"started_at\": \"2026-07-1";
        std::ofstream(file, std::ios::binary) << bytes;
        const json before = m_sim->prefs();

        const CliRun r = run_cvn(QStringList{"learn"} + args);
        QVERIFY2(r.code == 1, r.describe().c_str());
        QVERIFY2(contains(r.err, "The learning phase file " + file.string() + " is damaged"), r.describe().c_str());
        QVERIFY2(contains(r.err, "- ASR 5: " + cvn::model::rule_by_number(5)->name), r.err.c_str());
        QVERIFY2(contains(r.err, "- Controlled Folder Access"), r.err.c_str());
        QVERIFY2(contains(r.err, "'cvn learn discard' ends the phase and moves the damaged file aside"), r.err.c_str());
        QVERIFY2(!contains(r.out + r.err, "No learning phase is running."), r.describe().c_str());
        if (args.contains("--json"))
        {
            const json document = r.document();
            QVERIFY2(document.is_object() && document["ok"] == json(false), r.describe().c_str());
            if (args.first() == "status")
                CVN_COMPARE_JSON(document["damaged"], json(true));
            else
                CVN_COMPARE_JSON(document["outcome"], json("damaged_session"));
        }
        // Nothing was written, and the file is as it was.
        CVN_COMPARE_JSON(m_sim->prefs(), before);
        QCOMPARE(journal_size(), std::size_t(0));
        QCOMPARE(cvn::test::read_file(file), bytes);

        // Discard ends it, keeping the file aside; then there is no phase.
        const CliRun discard = run_cvn({"learn", "discard", "--json"});
        QVERIFY2(discard.code == 0, discard.describe().c_str());
        QCOMPARE(discard.document()["outcome"].get<std::string>(), std::string("set_aside"));
        const std::filesystem::path kept = discard.document()["set_aside"].get<std::string>();
        QCOMPARE(kept.parent_path(), file.parent_path());
        QCOMPARE(cvn::test::read_file(kept), bytes);
        QVERIFY(!std::filesystem::exists(file));
        const CliRun status = run_cvn({"learn", "status"});
        QVERIFY2(status.code == 0 && contains(status.out, "No learning phase is running."), status.describe().c_str());
        CVN_COMPARE_JSON(m_sim->prefs(), before);
    }

    void bad_usage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::addRow("unknown step") << QStringList{"stop"} << "learn: the first argument is start";
        QTest::addRow("no step") << QStringList{} << "learn: missing argument";
        QTest::addRow("unknown scope") << QStringList{"start", "--scope", "asr,usb"} << "unknown learning scope: 'usb'";
        QTest::addRow("empty scope entry") << QStringList{"start", "--scope", "asr,"} << "unknown learning scope: ''";
        QTest::addRow("no hours") << QStringList{"start", "--hours", "0"} << "between 1 and 8760 hours";
        QTest::addRow("too many hours") << QStringList{"start", "--hours", "8761"} << "between 1 and 8760 hours";
        QTest::addRow("hours as text") << QStringList{"start", "--hours", "3d"} << "--hours needs a whole number";
        QTest::addRow("option of another step")
            << QStringList{"status", "--yes"} << "learn status: --yes does not apply here";
        QTest::addRow("neither choice") << QStringList{"apply", "--yes"} << "give exactly one of --all-preselected";
        QTest::addRow("both choices") << QStringList{"apply", "--all-preselected", "--pick", "1"}
                                      << "give exactly one of --all-preselected";
        QTest::addRow("pick zero") << QStringList{"apply", "--pick", "0"} << "--pick needs proposal numbers from 1";
        QTest::addRow("pick range") << QStringList{"apply", "--pick", "1-3"} << "--pick needs proposal numbers";
        QTest::addRow("as-of not a time") << QStringList{"evaluate", "--as-of", "noon"} << "--as-of needs a time";
        QTest::addRow("as-of before any clock")
            << QStringList{"evaluate", "--as-of", "1600-01-01T00:00:00"} << "--as-of needs a time";
        QTest::addRow("as-of in the future")
            << QStringList{"evaluate", "--as-of", "2999-01-01T00:00:00"} << "lies in the future";
    }
    void bad_usage()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const CliRun r = run_cvn(QStringList{"learn"} + args);
        QVERIFY2(r.code == 2, r.describe().c_str());
        QVERIFY(r.out.empty());
        QVERIFY2(contains(r.err, message.toStdString()), r.err.c_str());
        QVERIFY(!cvn::backend::load_session().session);
        QCOMPARE(journal_size(), std::size_t(0));
    }

    void evaluation_says_what_it_could_not_read()
    {
        const QDateTime begin = begin_phase({"asr", "cfa"});
        m_sim->edit([&](json& m) {
            m["events"].push_back(cfa_event(begin.addSecs(60), CHROME));
            m["faults"]["failing_sections"]["events_asr"] = "The event log is unavailable.";
        });
        // The CFA proposal is shown, and the evaluation is still an error: what ASR blocked is unknown.
        const CliRun r = run_cvn({"learn", "evaluate"});
        QVERIFY2(r.code == 1, r.describe().c_str());
        QVERIFY2(contains(r.out, "CFA allowed app") &&
                     contains(r.out, "Notes:\n  - The ASR events could not be read; the evaluation holds no ASR "
                                     "proposals."),
                 r.out.c_str());
        QVERIFY2(contains(r.err, "The evaluation is incomplete"), r.err.c_str());
        const CliRun js = run_cvn({"learn", "evaluate", "--json"});
        QCOMPARE(js.code, 1);
        const json doc = js.document();
        QVERIFY(doc["asr_events_failed"].get<bool>() && !doc["cfa_events_failed"].get<bool>());
        QVERIFY(!doc["ok"].get<bool>() && !doc["complete"].get<bool>());
        CVN_COMPARE_JSON(doc["notes"],
                         json::array({"The ASR events could not be read; the evaluation holds no ASR proposals."}));
        QCOMPARE(doc["suggestions"].size(), std::size_t(1));
    }

    // Control characters in the window's events, raw as the event log renders them: an event whose command line
    // was damaged still gives its proposal (its file arrived whole), one whose file name was damaged gives none and
    // is named, and every other event is proposed as ever.
    void damaged_events_never_hide_the_rest_of_the_window()
    {
        const QDateTime begin = begin_phase({"asr", "cfa"});
        m_sim->edit([&](json& m) {
            m["events"].push_back(asr_event(begin.addSecs(60), 1, COLLECTOR, SERVICE));
            m["events"].push_back(asr_event(begin.addSecs(61), 1, COLLECTOR, SERVICE));
            json command_line = asr_event(begin.addSecs(70), 15, NOTEPAD, WORD);
            command_line["data"]["Target Commandline"] = "notepad++.exe \x01\x1b[2J";
            m["events"].push_back(command_line);
            m["events"].push_back(asr_event(begin.addSecs(80), 1, "C:\\Tools\\evil\x01.exe", SERVICE));
            m["events"].push_back(cfa_event(begin.addSecs(120), CHROME));
            m["events"].push_back(cfa_event(begin.addSecs(130), "C:\\Tools\\sync\x07.exe"));
        });
        const CliRun r = run_cvn({"learn", "evaluate", "--json"});
        QVERIFY2(r.code == 0, r.describe().c_str());
        const json doc = r.document();
        std::set<std::string> paths;
        for (const json& suggestion : doc["suggestions"])
            paths.insert(suggestion["path"].get<std::string>());
        QCOMPARE(paths, (std::set<std::string>{COLLECTOR, NOTEPAD, CHROME}));
        CVN_COMPARE_JSON(doc["asr_events_damaged"], json(2));
        CVN_COMPARE_JSON(doc["cfa_events_damaged"], json(1));
        CVN_COMPARE_JSON(doc["complete"], json(false));
        QVERIFY2(holds(doc["notes"], "2 ASR event(s) of the learning window did not arrive intact (characters "
                                     "replaced by \xEF\xBF\xBD); no exclusion is proposed from a damaged path."),
                 doc["notes"].dump().c_str());
        QVERIFY2(holds(doc["notes"], "1 Controlled Folder Access event(s) of the learning window did not arrive "
                                     "intact (characters replaced by \xEF\xBF\xBD); no app is proposed from a damaged "
                                     "path."),
                 doc["notes"].dump().c_str());

        // With nothing but a damaged event in the window, no proposal is never "nothing was blocked".
        m_sim->edit([&](json& m) {
            json& events = m["events"];
            events.erase(std::remove_if(events.begin(), events.end(),
                                        [&](const json& e) {
                                            const std::string path = e["data"].value("Path", "");
                                            return path != "C:\\Tools\\evil\x01.exe" &&
                                                   e["time"].get<std::string>() >= utc(begin);
                                        }),
                         events.end());
        });
        const CliRun people = run_cvn({"learn", "evaluate"});
        QVERIFY2(people.code == 0, people.describe().c_str());
        QVERIFY2(!contains(people.out, "nothing was blocked"), people.out.c_str());
        QVERIFY2(contains(people.out, "No new exclusions were suggested from the events that could be read"),
                 people.out.c_str());
    }

    // A log that does not exist or is disabled is named in the notes, and the evaluation never claims that nothing
    // was blocked.
    void evaluation_names_a_missing_or_disabled_log_data()
    {
        QTest::addColumn<bool>("missing");
        QTest::addRow("missing") << true;
        QTest::addRow("disabled") << false;
    }
    void evaluation_names_a_missing_or_disabled_log()
    {
        QFETCH(bool, missing);
        begin_phase({"asr", "cfa"});
        m_sim->edit([&](json& m) {
            m["event_channels"] = missing
                                      ? json::object()
                                      : json{{"Microsoft-Windows-Windows Defender/Operational", {{"enabled", false}}}};
        });
        const CliRun r = run_cvn({"learn", "evaluate"});
        QVERIFY2(r.code == 0, r.describe().c_str());
        QVERIFY2(!contains(r.out, "nothing was blocked"), r.out.c_str());
        QVERIFY2(contains(r.out, missing ? "Defender's operational event log does not exist on this machine"
                                         : "Defender's operational event log is disabled"),
                 r.out.c_str());
    }

    // A pick means the proposal that was reviewed: by its number under --as-of or by its identity. When its facts
    // change after the evaluation (here the signature checked again), it is refused, never swapped for another.
    void pick_after_the_facts_changed_is_refused_data()
    {
        QTest::addColumn<bool>("by_identity");
        QTest::addRow("by number") << false;
        QTest::addRow("by identity") << true;
    }
    void pick_after_the_facts_changed_is_refused()
    {
        QFETCH(bool, by_identity);
        const QDateTime begin = begin_phase({"cfa"});
        m_sim->edit([&](json& m) {
            m["events"].push_back(cfa_event(begin.addSecs(60), CHROME));
            m["files"][CHROME] = {{"status", "Valid"}, {"signer", "CN=Google LLC, O=Google LLC, C=US"}};
        });
        const CliRun listed = run_cvn({"learn", "evaluate", "--json"});
        QVERIFY2(listed.code == 0, listed.describe().c_str());
        const json reviewed = listed.document()["suggestions"][0];
        const QString identity = QString::fromStdString(reviewed["identity"].get<std::string>());
        QCOMPARE(identity.size(), 8);
        const QStringList pick =
            by_identity ? QStringList{"--pick", identity}
                        : QStringList{"--pick", "1", "--as-of",
                                      QString::fromStdString(listed.document()["as_of"].get<std::string>())};
        // As reviewed, the pick means that proposal.
        const CliRun same = run_cvn(QStringList{"learn", "apply", "--dry-run", "--json"} + pick);
        QVERIFY2(same.code == 0, same.describe().c_str());
        CVN_COMPARE_JSON(same.document()["suggestions"][0]["identity"], json(identity.toStdString()));

        // The file's signature no longer checks out: the same pick is refused, and nothing is written.
        m_sim->edit([&](json& m) { m["files"][CHROME] = {{"status", "HashMismatch"}, {"signer", nullptr}}; });
        const CliRun r = run_cvn(QStringList{"learn", "apply", "--yes", "--force", "--json"} + pick);
        QVERIFY2(r.code == 2, r.describe().c_str());
        QVERIFY2(contains(r.err, "is not what was reviewed any more"), r.err.c_str());
        QVERIFY(!holds(m_sim->prefs()["ControlledFolderAccessAllowedApplications"], CHROME));
        QCOMPARE(journal_size(), std::size_t(0));

        // Going live names the proposal nobody applied, which Block now stops.
        const CliRun live = run_cvn({"learn", "go-live", "--dry-run", "--json"});
        QVERIFY2(live.code == 0, live.describe().c_str());
        QCOMPARE(live.document()["not_applied"].size(), std::size_t(1));
        CVN_COMPARE_JSON(live.document()["not_applied"][0]["path"], json(CHROME));
        QVERIFY2(contains(live.err + live.out, "Proposals not applied (1) - Block will block these from now on:"),
                 live.describe().c_str());
    }

    void pick_beyond_the_list()
    {
        const QDateTime begin = begin_phase({"cfa"});
        m_sim->edit([&](json& m) { m["events"].push_back(cfa_event(begin.addSecs(60), CHROME)); });
        const CliRun unlisted = run_cvn({"learn", "apply", "--pick", "1", "--yes"});
        QVERIFY2(unlisted.code == 2, unlisted.describe().c_str());
        QVERIFY2(contains(unlisted.err, "run 'cvn learn evaluate' first, or pick by identity"), unlisted.err.c_str());
        QCOMPARE(run_cvn({"learn", "evaluate"}).code, 0);
        const CliRun r = run_cvn({"learn", "apply", "--pick", "1,2", "--yes"});
        QVERIFY2(r.code == 2, r.describe().c_str());
        QVERIFY2(contains(r.err, "there is no proposal 2: the evaluation lists 1"), r.err.c_str());
        QVERIFY(!holds(m_sim->prefs()["ControlledFolderAccessAllowedApplications"], CHROME));
        QVERIFY(changelog().empty());
    }

    void nothing_preselected_applies_nothing()
    {
        const QDateTime begin = begin_phase({"asr"});
        // A script in the Downloads folder scores high: listed, never pre-selected.
        m_sim->edit([&](json& m) { m["events"].push_back(asr_event(begin.addSecs(60), 1, DOWNLOADED, WORD)); });
        const CliRun r = run_cvn({"learn", "apply", "--all-preselected", "--yes", "--json"});
        QVERIFY2(r.code == 0, r.describe().c_str());
        QCOMPARE(r.document()["outcome"].get<std::string>(), std::string("nothing_to_do"));
        QVERIFY(r.document()["suggestions"].empty());
        QVERIFY2(contains(r.err, "Nothing to apply: no proposal is pre-selected."), r.err.c_str());
        QCOMPARE(journal_size(), std::size_t(0));
        QVERIFY(changelog().empty());
    }
};

QTEST_GUILESS_MAIN(TestCliLearn)
#include "tst_cli_learn.moc"
