// The state reader over a canned bulk read: the child-process seam answers
// with Windows PowerShell 5.1 shaped sections, so assembly, fail-closed
// defaults and the targeted refresh are checked without a machine.
#include "controller.h"

#include "backend/powershell.h"
#include "cvn_test.h"
#include "i18n.h"
#include "model/settings_schema.h"
#include "util/logging.h"

#include <QTest>

using namespace cvn;
using namespace cvn::backend;

namespace
{
json fixture(const char* path)
{
    return json::parse(cvn::test::read_file(cvn::test::data_file(path)));
}

// Answers every bulk read with the sections it was asked for, taken from
// `answers`, and remembers which sections each launch asked for.
class BulkAnswer : public RawInvoker
{
public:
    json answers = json::object();
    bool fail = false;
    // The section that never answers: the sections before it are written a line each, then the run times out.
    std::string hang_at;
    std::vector<std::vector<std::string>> asked;
    int timeout_given = 0;

    PSResult invoke(const std::vector<std::string>& argv, int timeout_s, const Environment&) override
    {
        timeout_given = timeout_s;
        const std::string script = decode_command(argv.back());
        std::vector<std::string> keys;
        json out = json::object();
        std::string lines;
        bool hung = false;
        for (size_t at = script.find("try { $__b['"); at != std::string::npos; at = script.find("try { $__b['", at + 1))
        {
            const size_t start = at + 12;
            const std::string key = script.substr(start, script.find('\'', start) - start);
            keys.push_back(key);
            hung = hung || key == hang_at;
            if (hung)
                continue;
            json line = json::object();
            if (answers.contains(key))
                out[key] = line[key] = answers[key];
            if (answers.contains(key + "__error"))
                out[key + "__error"] = line[key + "__error"] = answers[key + "__error"];
            lines += line.dump() + "\r\n";
        }
        asked.push_back(keys);
        if (hung)
            throw PowerShellTimedOut(timeout_s, lines + "{\"" + hang_at);
        if (fail)
            return {1, "", "boom"};
        return {0, out.dump(), ""};
    }
};

json workstation()
{
    json a = json::object();
    a["capability"] = fixture("capability/probe_workstation.json");
    a["policy"] = fixture("policy/registry_payload.json");
    a["status"] = fixture("defender/computer_status.json");
    a["prefs"] = fixture("defender/preferences_nonadmin.json");
    a["sac"] = 2;
    a["exploit"] = fixture("exploit/bulk_read.json")["exploit"];
    const json events = fixture("events/bulk_sections.json");
    a["events_asr"] = events["asr_events"];
    a["events_cfa"] = events["cfa_events"];
    a["events_det"] = events["detection_events"];
    a["events_np"] = fixture("events/np_section.json");
    return a;
}

std::vector<std::string> keys_of(const json& j)
{
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items())
        keys.push_back(k);
    return keys;
}
} // namespace

class TestStateReader : public QObject
{
    Q_OBJECT

    std::shared_ptr<BulkAnswer> m_bulk;
    std::shared_ptr<RawInvoker> m_previous;
    std::unique_ptr<cvn::test::DataFolder> m_folder;

private Q_SLOTS:
    void initTestCase() { cvn::test::set_time_zone("CET-1CEST,M3.5.0,M10.5.0/3"); }
    void init()
    {
        m_folder = std::make_unique<cvn::test::DataFolder>();
        qputenv("CVN_LANG", "en");
        m_bulk = std::make_shared<BulkAnswer>();
        m_previous = set_raw_invoker(m_bulk);
    }
    void cleanup()
    {
        set_raw_invoker(m_previous);
        util::reset_logging_for_tests();
        m_folder.reset();
    }

    void full_read_assembles_every_member()
    {
        m_bulk->answers = workstation();
        const MachineState s = controller::read_state({.include_events = true});
        QCOMPARE(m_bulk->asked.size(), size_t(1)); // one process for everything
        QCOMPARE(m_bulk->asked[0],
                 (std::vector<std::string>{"capability", "policy", "status", "prefs", "sac", "exploit", "events_asr",
                                           "events_cfa", "events_det", "events_np"}));
        const json j = controller::serializable_state(s);
        QCOMPARE(keys_of(j), (std::vector<std::string>{
                                 "generated_at", "capability", "policy_managed", "policy_managed_asr", "status",
                                 "prefs", "exclusions", "cfa", "smart_app_control", "asr_config",
                                 "asr_global_exclusions", "asr_rule_exclusions", "exploit_protection", "settings",
                                 "events", "cfa_events", "detections", "np_events", "event_reads"}));
        QCOMPARE(j["generated_at"].get<std::string>().size(), size_t(19));
        QVERIFY(j["capability"]["powershell_available"].get<bool>());
        QVERIFY(!j["policy_managed"].empty());
        QVERIFY(std::is_sorted(s.policy_managed.begin(), s.policy_managed.end()));
        QVERIFY(std::is_sorted(s.policy_managed_asr.begin(), s.policy_managed_asr.end()));
        QVERIFY(!j["status"].empty() && !j["prefs"].empty());
        QCOMPARE(j["smart_app_control"].get<int>(), 2);
        QVERIFY(j["asr_config"].size() >= 19);
        QCOMPARE(j["settings"].size(), model::SETTINGS.size());
        QCOMPARE(keys_of(j["settings"][0]),
                 (std::vector<std::string>{"key", "label", "category", "kind", "state", "current", "recommended",
                                           "posture", "settable", "msdocs_url", "note"}));
        QVERIFY(!j["exploit_protection"].empty());
        QVERIFY(!j["events"].empty() && !j["cfa_events"].empty() && !j["detections"].empty() &&
                !j["np_events"].empty());
        QVERIFY(s._capability && s._policy);
    }

    void german_names_in_the_record()
    {
        qputenv("CVN_LANG", "de");
        m_bulk->answers = workstation();
        const MachineState s = controller::read_state();
        const json& row = s.asr_config[0];
        QCOMPARE(QString::fromStdString(row["name"].get<std::string>()),
                 QString::fromStdString(i18n::asr_rule_name(row["guid"].get<std::string>(), "x")));
        QVERIFY(s.settings[0]["label"] != json(std::string(model::SETTINGS[0].label)));
    }

    void total_failure_is_fail_closed()
    {
        m_bulk->fail = true;
        const MachineState s = controller::read_state({.include_events = true});
        CVN_COMPARE_JSON(s.status, json::object());
        CVN_COMPARE_JSON(s.prefs, json::object());
        QCOMPARE(s.asr_config.size(), size_t(19));
        for (const json& row : s.asr_config)
            QCOMPARE(QString::fromStdString(row["action"].get<std::string>()), QStringLiteral("Unknown"));
        QVERIFY(!s._capability->errors.empty());
        QVERIFY(s._policy->is_managed("email_scanning"));
        QVERIFY(s._policy->is_asr_managed("d4f940ab-401b-4efc-aadc-ad5f3c50688a"));
        for (const json& row : s.settings)
        {
            QVERIFY(row["state"] != json("available"));
            if (row["settable"].get<bool>())
            {
                QVERIFY(row["current"].is_null());
                QCOMPARE(QString::fromStdString(row["posture"].get<std::string>()), QStringLiteral("warn"));
            }
        }
        QVERIFY(s.events && s.events->empty() && s.cfa_events->empty() && s.detections->empty() &&
                s.np_events->empty());
        // Empty because nothing could be read, and the record says so: never a machine without events.
        for (const char* key : {"events", "cfa_events", "detections", "np_events"})
            QVERIFY2(s.event_reads.at(key).failed(), key);
    }

    // Each family keeps how its read went: a log without events, a missing log, an export that does not parse and
    // a section that failed are four different records, and a failed read is a failed section like any other.
    void event_read_outcomes_are_kept()
    {
        m_bulk->answers = workstation();
        m_bulk->answers["events_cfa"] = json{{"Xml", "<!DOCTYPE Event><Event/>"}, {"Config", ""}};
        m_bulk->answers["events_det"] = json{{"Missing", true}};
        m_bulk->answers["events_np"] = nullptr;
        m_bulk->answers["events_np__error"] = "wevtutil failed with exit code 5";
        const MachineState s = controller::read_state({.include_events = true});
        QVERIFY(!s.events->empty());
        const json j = controller::serializable_state(s);
        CVN_COMPARE_JSON(
            j["event_reads"],
            json({{"events", {{"status", "ok"}, {"skipped", 0}, {"error", nullptr}}},
                  {"cfa_events",
                   {{"status", "read_failed"},
                    {"skipped", 0},
                    {"error", "event XML carries a DOCTYPE declaration and is refused"}}},
                  {"detections", {{"status", "log_missing"}, {"skipped", 0}, {"error", nullptr}}},
                  {"np_events",
                   {{"status", "read_failed"}, {"skipped", 0}, {"error", "wevtutil failed with exit code 5"}}}}));
        CVN_COMPARE_JSON(j["failed_sections"],
                         json({{"events_np", "wevtutil failed with exit code 5"},
                               {"events_cfa", "event XML carries a DOCTYPE declaration and is refused"}}));
        // A re-read after a write keeps what the earlier read knew of the events.
        Action add{"Add", "Add-MpPreference -ExclusionPath 'C:\\New'"};
        add.kind = std::string(KIND_ADD);
        const MachineState next = controller::refresh_after({add}, &s);
        CVN_COMPARE_JSON(controller::serializable_state(next)["event_reads"], j["event_reads"]);
        // A read without events says nothing about them.
        QVERIFY(!controller::serializable_state(controller::read_state()).contains("event_reads"));
    }

    // A section that never answers ends the read at its time-out: the sections before it are used, each one
    // without an answer is a failed section with the cause, and the one text both front ends show names them.
    void a_timed_out_read_names_what_gave_no_answer_data()
    {
        QTest::addColumn<QString>("hang_at");
        QTest::addColumn<bool>("events");
        QTest::addColumn<QStringList>("unanswered");
        QTest::addColumn<QString>("problem");
        QTest::addRow("Defender's settings") << "prefs" << false << QStringList{"prefs", "sac", "exploit"}
                                             << "The state read timed out after 120 s; no answer from Defender's "
                                                "settings, Smart App Control, the exploit protection settings.";
        QTest::addRow("the first section")
            << "capability" << false << QStringList{"capability", "policy", "status", "prefs", "sac", "exploit"}
            << "The state read timed out after 120 s; no answer from the machine's capabilities, the policy "
               "settings, Defender's status, Defender's settings, Smart App Control, the exploit protection settings.";
        QTest::addRow("the last event family") << "events_np" << true << QStringList{"events_np"}
                                               << "The state read timed out after 120 s; no answer from the Network "
                                                  "Protection events.";
    }
    void a_timed_out_read_names_what_gave_no_answer()
    {
        QFETCH(QString, hang_at);
        QFETCH(bool, events);
        QFETCH(QStringList, unanswered);
        QFETCH(QString, problem);
        m_bulk->answers = workstation();
        m_bulk->hang_at = hang_at.toStdString();
        const MachineState s = controller::read_state({.include_events = events});
        QVERIFY(s.read_failure.has_value());
        QVERIFY(s.read_failure->ending == BatchEnding::timed_out);
        QCOMPARE(s.read_failure->timeout_s, 120);
        QStringList missing;
        for (const std::string& key : s.read_failure->unanswered)
            missing << QString::fromStdString(key);
        QCOMPARE(missing, unanswered);
        QVERIFY(s.failed_sections.has_value());
        for (const QString& key : unanswered)
            CVN_COMPARE_JSON((*s.failed_sections)[key.toStdString()],
                             json("no answer: the state read timed out after 120 s"));
        QCOMPARE(s.failed_sections->size(), static_cast<std::size_t>(unanswered.size()));
        // What answered before the hang is the machine's, not a default.
        QCOMPARE(s.capability.value("powershell_available", false), hang_at != "capability");
        QCOMPARE(s.status.empty(), unanswered.contains("status"));
        if (events)
        {
            QVERIFY(!s.events->empty());
            QVERIFY(s.event_reads.at("np_events").failed());
            QCOMPARE(QString::fromStdString(s.event_reads.at("np_events").error),
                     QStringLiteral("no answer: the state read timed out after 120 s"));
        }
        const std::vector<std::string> problems = controller::read_problems(s);
        QCOMPARE(problems.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(problems[0]), problem);
        CVN_COMPARE_JSON(controller::serializable_state(s)["failed_sections"], *s.failed_sections);
    }

    // The read's own failures come first, then every section that failed on its own, each in the active language.
    void read_problems_in_both_languages_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QStringList>("problems");
        QTest::addRow("en") << "en"
                            << QStringList{"The state read timed out after 120 s; no answer from the exploit "
                                           "protection settings.",
                                           "Could not read Defender's status: Operation failed 0x800106ba"};
        QTest::addRow("de") << "de"
                            << QStringList{"Das Lesen des Zustands wurde nach 120 s wegen Zeitüberschreitung "
                                           "abgebrochen; CVN hat für die Einstellungen des Exploit-Schutzes keine "
                                           "Antwort erhalten.",
                                           "Konnte den Defender-Status nicht lesen: Operation failed 0x800106ba"};
    }
    void read_problems_in_both_languages()
    {
        QFETCH(QString, lang);
        QFETCH(QStringList, problems);
        qputenv("CVN_LANG", lang.toUtf8());
        m_bulk->answers = workstation();
        m_bulk->answers["status"] = nullptr;
        m_bulk->answers["status__error"] = "Operation failed 0x800106ba";
        m_bulk->hang_at = "exploit";
        QStringList got;
        for (const std::string& p : controller::read_problems(controller::read_state()))
            got << QString::fromStdString(p);
        QCOMPARE(got, problems);
        // A whole read names nothing.
        m_bulk->hang_at.clear();
        m_bulk->answers = workstation();
        QVERIFY(controller::read_problems(controller::read_state()).empty());
    }

    // A test run may shorten the time-out; anything but a whole number of seconds up to the real one is ignored.
    void the_time_out_is_settable_in_test_runs_only_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("timeout");
        QTest::addRow("unset") << QString() << 120;
        QTest::addRow("three seconds") << "3" << 3;
        QTest::addRow("zero") << "0" << 120;
        QTest::addRow("above the real one") << "121" << 120;
        QTest::addRow("not a number") << "3s" << 120;
    }
    void the_time_out_is_settable_in_test_runs_only()
    {
        QFETCH(QString, value);
        QFETCH(int, timeout);
        if (value.isNull())
            qunsetenv("CVN_TEST_STATE_READ_TIMEOUT");
        else
            qputenv("CVN_TEST_STATE_READ_TIMEOUT", value.toUtf8());
        m_bulk->answers = workstation();
        controller::read_state();
        QCOMPARE(m_bulk->timeout_given, timeout);
        QCOMPARE(controller::state_read_timeout(), timeout);
        // Outside a test run the switch is not there.
        const QByteArray test = qgetenv("CVN_TEST");
        qunsetenv("CVN_TEST");
        QCOMPARE(controller::state_read_timeout(), 120);
        qputenv("CVN_TEST", test);
        qunsetenv("CVN_TEST_STATE_READ_TIMEOUT");
    }

    // A front end keeps the record it shows when a fresh one failed a section the shown one had read.
    void sections_lost_table_data()
    {
        QTest::addColumn<QStringList>("fresh");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("lost");
        QTest::addRow("both whole") << QStringList{} << QStringList{} << QStringList{};
        QTest::addRow("a section failed now") << QStringList{"prefs"} << QStringList{} << QStringList{"prefs"};
        QTest::addRow("it failed before too")
            << QStringList{"device_guard"} << QStringList{"device_guard"} << QStringList{};
        QTest::addRow("read again after a failure") << QStringList{} << QStringList{"prefs"} << QStringList{};
        QTest::addRow("one more failed") << QStringList{"prefs", "status"} << QStringList{"prefs"}
                                         << QStringList{"status"};
    }
    void sections_lost_table()
    {
        QFETCH(QStringList, fresh);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, lost);
        const auto record = [](const QStringList& failed) {
            MachineState s;
            if (!failed.isEmpty())
            {
                s.failed_sections = json::object();
                for (const QString& key : failed)
                    (*s.failed_sections)[key.toStdString()] = "failed";
            }
            return s;
        };
        QStringList got;
        for (const std::string& key : controller::sections_lost(record(fresh), record(shown)))
            got << QString::fromStdString(key);
        QCOMPARE(got, lost);
    }

    void failing_section_logs_one_warning_and_spares_the_rest()
    {
        util::setup_logging(util::LogLevel::Info);
        m_bulk->answers = workstation();
        m_bulk->answers["prefs"] = nullptr;
        m_bulk->answers["prefs__error"] = "Access denied";
        const MachineState s = controller::read_state();
        CVN_COMPARE_JSON(s.prefs, json::object());
        QVERIFY(!s.status.empty());
        QCOMPARE(*s.smart_app_control, std::int64_t{2});
        const std::string log = cvn::test::read_file(m_folder->path() / "Corvane" / "cvn.log");
        const QStringList lines = QString::fromStdString(log).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].endsWith(
                     QStringLiteral("WARNING cvn.controller: bulk read: section 'prefs' failed: Access denied")),
                 qPrintable(lines[0]));
    }

    void refresh_after_add_reads_only_prefs()
    {
        m_bulk->answers = workstation();
        const MachineState prev = controller::read_state({.include_events = true});
        m_bulk->answers["status"] = json::object({{"AMRunningMode", "changed"}});
        m_bulk->answers["prefs"]["ExclusionPath"] = json::array({"C:\\New"});
        Action add{"Add", "Add-MpPreference -ExclusionPath 'C:\\New'"};
        add.kind = std::string(KIND_ADD);
        const MachineState next = controller::refresh_after({add, add}, &prev);
        QCOMPARE(m_bulk->asked.back(), std::vector<std::string>{"prefs"});
        CVN_COMPARE_JSON(next.status, prev.status);
        QCOMPARE(next.smart_app_control, prev.smart_app_control);
        CVN_COMPARE_JSON(next.exploit_protection, prev.exploit_protection);
        QCOMPARE(next._capability.get(), prev._capability.get());
        QCOMPARE(next._policy.get(), prev._policy.get());
        CVN_COMPARE_JSON(controller::serializable_state(next)["events"],
                         controller::serializable_state(prev)["events"]);
        CVN_COMPARE_JSON(next.prefs["ExclusionPath"], json::array({"C:\\New"}));

        // The re-read times out: the record says so, and the front end can tell it lost what prev had.
        m_bulk->hang_at = "prefs";
        const MachineState cut = controller::refresh_after({add}, &prev);
        QVERIFY(cut.read_failure && cut.read_failure->ending == BatchEnding::timed_out);
        CVN_COMPARE_JSON(*cut.failed_sections, json({{"prefs", "no answer: the state read timed out after 120 s"}}));
        QCOMPARE(controller::sections_lost(cut, prev), std::vector<std::string>{"prefs"});
    }

    void refresh_after_falls_back_to_a_full_read_data()
    {
        QTest::addColumn<int>("variant");
        QTest::addRow("no previous record") << 0;
        QTest::addRow("previous record without policy") << 1;
        QTest::addRow("empty batch") << 2;
        QTest::addRow("unknown kind") << 3;
    }
    void refresh_after_falls_back_to_a_full_read()
    {
        QFETCH(int, variant);
        m_bulk->answers = workstation();
        MachineState prev = controller::read_state();
        Action a{"x", "y"};
        a.kind = variant == 3 ? "reboot" : std::string(KIND_SET);
        std::vector<Action> batch{a};
        if (variant == 1)
            prev._policy.reset();
        if (variant == 2)
            batch.clear();
        const MachineState next = controller::refresh_after(batch, variant == 0 ? nullptr : &prev);
        QCOMPARE(m_bulk->asked.back().size(), size_t(10));
        QVERIFY(next.events.has_value());
    }

    void kind_sections_table()
    {
        QCOMPARE(controller::kind_sections("set"), (std::vector<std::string>{"status", "prefs"}));
        QCOMPARE(controller::kind_sections("asr"), std::vector<std::string>{"prefs"});
        QCOMPARE(controller::kind_sections("remove"), std::vector<std::string>{"prefs"});
        QCOMPARE(controller::kind_sections("scan"), std::vector<std::string>{"status"});
        QCOMPARE(controller::kind_sections("signature"), std::vector<std::string>{"status"});
        QVERIFY(controller::kind_sections("other").empty());
    }

    void merge_elevated_exclusions_is_for_display_only()
    {
        m_bulk->answers = workstation();
        const MachineState s = controller::read_state();
        const json prefs_before = s.prefs;
        const json fields = json::parse("{\"ExclusionPath\":[\"C:\\\\Build\"],\"ExclusionProcess\":null,"
                                        "\"ControlledFolderAccessAllowedApplications\":[\"C:\\\\Tools\\\\ok.exe\"]}");
        const MachineState merged = controller::merge_elevated_exclusions(s, fields, "2026-12-15T10:00:00", true);
        CVN_COMPARE_JSON(merged.prefs, prefs_before);
        CVN_COMPARE_JSON(s.prefs, prefs_before);
        QVERIFY(!s.elevated_exclusions_at);
        CVN_COMPARE_JSON(merged.exclusions["path"], json::array({"C:\\Build"}));
        CVN_COMPARE_JSON(merged.cfa["allowed_apps"], json::array({"C:\\Tools\\ok.exe"}));
        const json j = controller::serializable_state(merged);
        CVN_COMPARE_JSON(j["elevated_exclusions_at"], json("2026-12-15T10:00:00"));
        CVN_COMPARE_JSON(j["elevated_exclusions_stale"], json(true));
        QVERIFY(!j.contains("_capability") && !j.contains("_policy"));
    }
};

QTEST_GUILESS_MAIN(TestStateReader)
#include "tst_state_reader.moc"
