// cvn-test-label: integration
// The state reader against the real stand-in: every read starts cvn-sim
// through the program's own launcher on a machine file made for the case, and
// the record is checked against what that file holds.
#include "controller.h"

#include "backend/defender_backend.h"
#include "backend/elevation.h"
#include "backend/powershell.h"
#include "cvn_test.h"
#include "model/settings_schema.h"
#include "sim_case.h"
#include "util/logging.h"
#include "util/timefmt.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <unistd.h>

using namespace cvn;
using namespace cvn::backend;

namespace
{
const char* const ASR_OFFICE_CHILD = "d4f940ab-401b-4efc-aadc-ad5f3c50688a";

std::vector<std::string> keys_of(const json& j)
{
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items())
        keys.push_back(k);
    return keys;
}

const json& row_with(const json& rows, const char* field, const json& value)
{
    static const json none;
    for (const json& row : rows)
    {
        if (row.contains(field) && row[field] == value)
            return row;
    }
    return none;
}

// Events of the machine file whose id is one of ids.
std::size_t machine_events(const json& machine, std::initializer_list<int> ids)
{
    return static_cast<std::size_t>(
        std::count_if(machine["events"].begin(), machine["events"].end(), [&](const json& e) {
            return std::find(ids.begin(), ids.end(), e["id"].get<int>()) != ids.end();
        }));
}

std::string local_of(const json& iso)
{
    return util::local_timestamp(QDateTime::fromString(QString::fromStdString(iso.get<std::string>()), Qt::ISODate));
}

QStringList log_lines(const cvn::test::SimCase& sim)
{
    return QString::fromStdString(cvn::test::read_file(sim.log_path())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Passes every launch on to the real launcher and keeps the decoded scripts,
// so a test can count processes without replacing the stand-in.
class CountingInvoker : public RawInvoker
{
public:
    explicit CountingInvoker(std::shared_ptr<RawInvoker> real) : m_real(std::move(real)) {}
    std::vector<std::string> scripts;

    PSResult invoke(const std::vector<std::string>& argv, int timeout_s, const Environment& extra_env) override
    {
        scripts.push_back(decode_command(argv.back()));
        return m_real->invoke(argv, timeout_s, extra_env);
    }

private:
    std::shared_ptr<RawInvoker> m_real;
};

std::vector<std::string> bulk_keys(const std::string& script)
{
    std::vector<std::string> keys;
    for (size_t at = script.find("try { $__b['"); at != std::string::npos; at = script.find("try { $__b['", at + 1))
    {
        const size_t start = at + 12;
        keys.push_back(script.substr(start, script.find('\'', start) - start));
    }
    return keys;
}
} // namespace

class TestE2eState : public QObject
{
    Q_OBJECT

    std::unique_ptr<cvn::test::SimCase> m_sim;

private Q_SLOTS:
    void initTestCase() { cvn::test::set_time_zone("CET-1CEST,M3.5.0,M10.5.0/3"); }

    void init() { m_sim = std::make_unique<cvn::test::SimCase>(); }

    void cleanup()
    {
        util::reset_logging_for_tests();
        m_sim.reset();
    }

    void an_empty_script_runs_like_powershell()
    {
        // The bare process start that a state read is measured against.
        QCOMPARE(QString::fromStdString(run_text("")), QString());
        const PSResult r = raw_invoke(build_argv(""), 30);
        QCOMPARE(r.returncode, 0);
        QCOMPARE(QString::fromStdString(r.stderr_text), QString());
    }

    void full_read_holds_what_the_machine_holds()
    {
        util::setup_logging(util::LogLevel::Info);
        const json m = m_sim->machine();
        const json& mstatus = m["defender"]["status"];
        const json& mprefs = m["defender"]["preferences"];
        const MachineState s = controller::read_state({.include_events = true});
        const json j = controller::serializable_state(s);
        QCOMPARE(keys_of(j), (std::vector<std::string>{
                                 "generated_at", "capability", "policy_managed", "policy_managed_asr", "status",
                                 "prefs", "exclusions", "cfa", "smart_app_control", "asr_config",
                                 "asr_global_exclusions", "asr_rule_exclusions", "exploit_protection", "settings",
                                 "events", "cfa_events", "detections", "np_events", "event_reads"}));
        // A clean machine reads without a single warning, and every family's read says it went well.
        for (const auto& [family, read] : j["event_reads"].items())
            CVN_COMPARE_JSON(read, json({{"status", "ok"}, {"skipped", 0}, {"error", nullptr}}));
        QCOMPARE(log_lines(*m_sim), QStringList());

        QVERIFY(s._capability && s._policy);
        QVERIFY(j["capability"]["powershell_available"].get<bool>());
        QVERIFY(j["capability"]["defender_available"].get<bool>());
        CVN_COMPARE_JSON(j["capability"]["errors"], json::array());
        CVN_COMPARE_JSON(j["capability"]["os_caption"], json("Windows 11 Pro (23H2)"));
        CVN_COMPARE_JSON(j["capability"]["am_product_version"], mstatus["AMProductVersion"]);
        CVN_COMPARE_JSON(j["capability"]["is_tamper_protected"], mstatus["IsTamperProtected"]);

        // The one value Group Policy sets on this machine.
        CVN_COMPARE_JSON(j["policy_managed"], json::array({"pua_protection"}));
        CVN_COMPARE_JSON(j["policy_managed_asr"], json::array());
        CVN_COMPARE_JSON(row_with(j["settings"], "key", "pua_protection")["state"], json("managed"));
        CVN_COMPARE_JSON(row_with(j["settings"], "key", "cloud_block_level")["state"], json("available"));

        CVN_COMPARE_JSON(j["status"]["AMRunningMode"], mstatus["AMRunningMode"]);
        CVN_COMPARE_JSON(j["status"]["AntivirusSignatureVersion"], mstatus["AntivirusSignatureVersion"]);
        CVN_COMPARE_JSON(j["status"]["QuickScanEndTime"], json(local_of(mstatus["QuickScanEndTime"])));
        QVERIFY(j["status"]["FullScanEndTime"].is_null());
        CVN_COMPARE_JSON(j["prefs"]["MAPSReporting"], mprefs["MAPSReporting"]);
        CVN_COMPARE_JSON(j["prefs"]["CloudBlockLevel"], mprefs["CloudBlockLevel"]);

        // The machine has exclusions, but without elevation they are only a placeholder: not read, never empty.
        QVERIFY(!mprefs["ExclusionPath"].empty() && !mprefs["ExclusionProcess"].empty());
        CVN_COMPARE_JSON(j["exclusions"],
                         (json{{"path", nullptr}, {"process", nullptr}, {"extension", nullptr}, {"ip", nullptr}}));
        CVN_COMPARE_JSON(j["cfa"], (json{{"allowed_apps", nullptr}, {"protected_folders", nullptr}}));
        CVN_COMPARE_JSON(j["asr_global_exclusions"], json(nullptr));
        CVN_COMPARE_JSON(j["asr_rule_exclusions"], json(nullptr));

        // Every rule the machine configures shows its mode; an unconfigured catalog rule is not configured.
        const json& ids = mprefs["AttackSurfaceReductionRules_Ids"];
        for (std::size_t i = 0; i < ids.size(); ++i)
        {
            const json& row = row_with(j["asr_config"], "guid", ids[i]);
            QVERIFY2(row.is_object(), ids[i].dump().c_str());
            CVN_COMPARE_JSON(row["action_code"], mprefs["AttackSurfaceReductionRules_Actions"][i]);
            QVERIFY(row["configured"].get<bool>());
        }
        CVN_COMPARE_JSON(row_with(j["asr_config"], "guid", ASR_OFFICE_CHILD)["action"], json("Enabled"));
        QCOMPARE(std::count_if(j["asr_config"].begin(), j["asr_config"].end(),
                               [](const json& r) { return r["configured"].get<bool>(); }),
                 static_cast<std::ptrdiff_t>(ids.size()));

        CVN_COMPARE_JSON(
            j["smart_app_control"],
            m["registry"]["HKLM:\\SYSTEM\\CurrentControlSet\\Control\\CI\\Policy"]["VerifiedAndReputablePolicyState"]);
        QVERIFY(!j["exploit_protection"].empty());
        for (const json& row : j["exploit_protection"])
            QVERIFY(!row["value"].get<std::string>().empty());
        QCOMPARE(j["settings"].size(), model::SETTINGS.size());

        QCOMPARE(j["events"].size(), machine_events(m, {1121, 1122}));
        QCOMPARE(j["cfa_events"].size(), machine_events(m, {1123, 1124}));
        QCOMPARE(j["detections"].size(), machine_events(m, {1116, 1117}));
        QCOMPARE(j["np_events"].size(), machine_events(m, {1125, 1126}));
        QVERIFY(j["events"][0]["time_created"].get<std::string>() >= j["events"][1]["time_created"].get<std::string>());
    }

    void one_failing_section_spares_the_others_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QStringList>("affected");
        QTest::addRow("status") << "status" << QStringList{"status", "settings"};
        QTest::addRow("prefs")
            << "prefs"
            << QStringList{"prefs",      "asr_config", "asr_global_exclusions", "asr_rule_exclusions", "settings",
                           "exclusions", "cfa"};
        QTest::addRow("sac") << "sac" << QStringList{"smart_app_control", "settings"};
        QTest::addRow("exploit") << "exploit" << QStringList{"exploit_protection"};
        QTest::addRow("events_det") << "events_det" << QStringList{"detections", "event_reads"};
    }

    void one_failing_section_spares_the_others()
    {
        QFETCH(QString, section);
        QFETCH(QStringList, affected);
        const std::string key = section.toStdString();
        const std::string message = "Operation failed with the following error: 0x800106ba";
        const json clean = controller::serializable_state(controller::read_state({.include_events = true}));

        m_sim->edit([&](json& m) { m["faults"]["failing_sections"] = json{{key, message}}; });
        util::setup_logging(util::LogLevel::Info);
        const json failed = controller::serializable_state(controller::read_state({.include_events = true}));

        const QStringList lines = log_lines(*m_sim);
        QCOMPARE(lines.size(), 1);
        const QString expected =
            "WARNING cvn.controller: bulk read: section '" + section + "' failed: " + QString::fromStdString(message);
        QVERIFY2(lines[0].endsWith(expected), qPrintable(lines[0]));

        for (const auto& [member, value] : clean.items())
        {
            if (member == "generated_at" || affected.contains(QString::fromStdString(member)))
                continue;
            QVERIFY2(failed[member] == value, member.c_str());
        }
        // The failed section's own member takes its reader's default.
        const std::string own = affected[0].toStdString();
        const json defaults = own == "status" || own == "prefs" ? json::object()
                              : own == "smart_app_control"      ? json(nullptr)
                                                                : json::array();
        CVN_COMPARE_JSON(failed[own], defaults);
        QVERIFY(clean[own] != defaults);
        // An event list left empty by a failure says so, with the section's message; the others read as before.
        if (affected.contains(QStringLiteral("event_reads")))
        {
            json expected = clean["event_reads"];
            expected[own] = json{{"status", "read_failed"}, {"skipped", 0}, {"error", message}};
            CVN_COMPARE_JSON(failed["event_reads"], expected);
        }
    }

    void total_failure_gives_the_fail_closed_record()
    {
        // PowerShell itself is unusable: every start fails before any section runs.
        m_sim->write_raw("[\"not a machine\"]");
        const MachineState s = controller::read_state({.include_events = true});
        CVN_COMPARE_JSON(s.status, json::object());
        CVN_COMPARE_JSON(s.prefs, json::object());
        QVERIFY(!s.smart_app_control);
        CVN_COMPARE_JSON(s.exploit_protection, json::array());
        QVERIFY(!s._capability->powershell_available);
        CVN_COMPARE_JSON(s.capability["errors"],
                         json::array({"PowerShell is not available or the capability probe failed."}));
        QVERIFY(!s._policy->available);
        QVERIFY(s._policy->is_managed("cloud_block_level"));
        QVERIFY(s._policy->is_asr_managed(ASR_OFFICE_CHILD));
        QCOMPARE(s.asr_config.size(), std::size_t(19));
        for (const json& row : s.asr_config)
            CVN_COMPARE_JSON(row["action"], json("Unknown"));
        for (const json& row : s.settings)
        {
            QVERIFY(row["state"] != json("available"));
            if (row["settable"].get<bool>())
            {
                QVERIFY(row["current"].is_null());
                CVN_COMPARE_JSON(row["posture"], json("warn"));
            }
        }
        QVERIFY(s.events && s.events->empty() && s.cfa_events->empty() && s.detections->empty() &&
                s.np_events->empty());
    }

    void elevated_read_fills_the_placeholder_lists()
    {
        const json mprefs = m_sim->prefs();
        const MachineState plain = controller::read_state();
        CVN_COMPARE_JSON(plain.exclusions["path"], json(nullptr));
        const json plain_before = controller::serializable_state(plain);

        const controller::ElevatedExclusions elevated = controller::read_exclusions_elevated();
        QCOMPARE(elevated.read_at.size(), std::size_t(19));
        CVN_COMPARE_JSON(elevated.fields["ExclusionPath"], mprefs["ExclusionPath"]);
        CVN_COMPARE_JSON(elevated.fields["ExclusionProcess"], mprefs["ExclusionProcess"]);
        CVN_COMPARE_JSON(elevated.fields["ExclusionExtension"], mprefs["ExclusionExtension"]);
        CVN_COMPARE_JSON(elevated.fields["ControlledFolderAccessProtectedFolders"],
                         mprefs["ControlledFolderAccessProtectedFolders"]);
        // Only the admin-gated lists come back.
        QVERIFY(!elevated.fields.contains("MAPSReporting"));
        QVERIFY(m_sim->temp_entries().isEmpty());

        const MachineState merged =
            controller::merge_elevated_exclusions(plain, elevated.fields, elevated.read_at, false);
        CVN_COMPARE_JSON(merged.exclusions["path"], mprefs["ExclusionPath"]);
        CVN_COMPARE_JSON(merged.exclusions["extension"], mprefs["ExclusionExtension"]);
        CVN_COMPARE_JSON(merged.exclusions["ip"], json::array()); // null on the machine
        CVN_COMPARE_JSON(merged.cfa["allowed_apps"], mprefs["ControlledFolderAccessAllowedApplications"]);
        CVN_COMPARE_JSON(merged.asr_global_exclusions, mprefs["AttackSurfaceReductionOnlyExclusions"]);
        QCOMPARE(merged.asr_rule_exclusions.size(), std::size_t(1));
        CVN_COMPARE_JSON(merged.asr_rule_exclusions[0]["guid"], json(ASR_OFFICE_CHILD));
        CVN_COMPARE_JSON(merged.asr_rule_exclusions[0]["path"],
                         mprefs["AttackSurfaceReductionRules_RuleSpecificExclusions"][0]);
        // prefs stays the plain read, and the input record is untouched.
        CVN_COMPARE_JSON(merged.prefs, plain.prefs);
        CVN_COMPARE_JSON(merged.prefs["ExclusionPath"], json(nullptr));
        CVN_COMPARE_JSON(controller::serializable_state(plain), plain_before);
        CVN_COMPARE_JSON(*merged.elevated_exclusions_at, json(elevated.read_at));
    }

    void elevated_read_failures_reach_the_caller_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("error");
        QTest::addRow("declined prompt") << "uac=decline"
                                         << "Elevation was declined (UAC prompt cancelled) - no changes were made.";
        QTest::addRow("missing result") << "result_file=missing"
                                        << "elevated read wrote no result file: ";
        QTest::addRow("wrong nonce") << "result_file=wrong_nonce"
                                     << "elevated read result nonce mismatch (possible tampering)";
        QTest::addRow("writable by others") << "result_file=world_writable"
                                            << "holds write access";
        QTest::addRow("foreign owner") << "result_file=foreign_owner"
                                       << (::geteuid() == 0 ? "not Administrators/SYSTEM" : "holds write access");
        QTest::addRow("elevated side fails") << "failing=Access is denied."
                                             << "Elevated exclusion read failed: ";
    }

    void elevated_read_failures_reach_the_caller()
    {
        QFETCH(QString, fault);
        QFETCH(QString, error);
        const QStringList kv = fault.split(QLatin1Char('='));
        m_sim->edit([&](json& m) {
            if (kv[0] == "uac")
                m["faults"]["uac"] = kv[1].toStdString();
            else if (kv[0] == "result_file")
                m["faults"]["result_file"] = kv[1].toStdString();
            else
                m["defender"]["module_available"] = false;
        });
        try
        {
            controller::read_exclusions_elevated();
            QFAIL("the elevated read must fail");
        }
        catch (const std::exception& e)
        {
            QVERIFY2(QString::fromUtf8(e.what()).contains(error), e.what());
        }
        QVERIFY2(m_sim->temp_entries().isEmpty(), qPrintable(m_sim->temp_entries().join(QLatin1Char(' '))));
    }

    void refresh_after_adds_reads_only_prefs()
    {
        const MachineState prev = controller::read_state({.include_events = true});
        const std::vector<Action> adds{add_exclusion_action("path", "C:\\Build\\out"),
                                       add_exclusion_action("extension", ".bak")};
        const TransactionResult applied = run_transaction(adds);
        QVERIFY2(applied.ok(), applied.error.value_or("").c_str());

        // Everything else changes on the machine and would fail if it were read.
        m_sim->edit([](json& m) {
            m["defender"]["preferences"]["MAPSReporting"] = 1;
            m["defender"]["status"]["AMRunningMode"] = "Passive Mode";
            m["registry"]["HKLM:\\SYSTEM\\CurrentControlSet\\Control\\CI\\Policy"]["VerifiedAndReputablePolicyState"] =
                1;
            json failing = json::object();
            for (const char* key : {"capability", "policy", "status", "sac", "exploit", "events_asr", "events_cfa",
                                    "events_det", "events_np"})
                failing[key] = "must not be read";
            m["faults"]["failing_sections"] = failing;
        });
        util::setup_logging(util::LogLevel::Info);
        auto counting = std::make_shared<CountingInvoker>(raw_invoker());
        const std::shared_ptr<RawInvoker> real = set_raw_invoker(counting);
        const MachineState next = controller::refresh_after(adds, &prev);
        set_raw_invoker(real);

        QCOMPARE(counting->scripts.size(), std::size_t(1));
        QCOMPARE(bulk_keys(counting->scripts[0]), std::vector<std::string>{"prefs"});
        QCOMPARE(log_lines(*m_sim), QStringList());
        CVN_COMPARE_JSON(next.prefs["MAPSReporting"], json(1));
        CVN_COMPARE_JSON(next.status, prev.status);
        CVN_COMPARE_JSON(next.status["AMRunningMode"], json("Normal"));
        QCOMPARE(next.smart_app_control, prev.smart_app_control);
        CVN_COMPARE_JSON(next.exploit_protection, prev.exploit_protection);
        QCOMPARE(next._capability.get(), prev._capability.get());
        QCOMPARE(next._policy.get(), prev._policy.get());
        const json pj = controller::serializable_state(prev);
        const json nj = controller::serializable_state(next);
        for (const char* member : {"events", "cfa_events", "detections", "np_events"})
            QVERIFY2(nj[member] == pj[member], member);
        QVERIFY(!next.elevated_exclusions_at);
        // The added entries are on the machine; the plain read cannot see that list at all.
        CVN_COMPARE_JSON(next.exclusions["path"], json(nullptr));
        QCOMPARE(m_sim->prefs()["ExclusionPath"].back().get<std::string>(), std::string("C:\\Build\\out"));
    }

    // A front end quitting during a read must not wait for the read's bound: the flag ends the
    // stand-in's process (and whatever it started) and the reader returns its defaults at once.
    void a_hanging_read_ends_when_cancelled_from_another_thread()
    {
        m_sim->edit([](json& m) { m["faults"]["hanging_sections"] = json::array({"prefs"}); });
        auto flag = std::make_shared<platform::CancelFlag>();
        std::atomic<bool> done{false};
        MachineState state;
        std::thread worker([&] {
            const CancelScope scope(flag);
            state = controller::read_state({});
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(!m_sim->processes().empty(), 20000);
        QElapsedTimer since_cancel;
        since_cancel.start();
        flag->cancel();
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 1000);
        const qint64 took = since_cancel.elapsed();
        worker.join();
        qInfo("the read returned %lld ms after the cancel", static_cast<long long>(took));
        QVERIFY(m_sim->processes().empty());
        QVERIFY(state.prefs.empty());
        QVERIFY(state.settings.is_array());
        // The next run on a thread without the flag works as before.
        m_sim->edit([](json& m) { m["faults"].erase("hanging_sections"); });
        QVERIFY(!controller::read_state({}).prefs.empty());
    }
};

QTEST_GUILESS_MAIN(TestE2eState)
#include "tst_e2e_state.moc"
