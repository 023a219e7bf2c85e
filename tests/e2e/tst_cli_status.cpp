// cvn-test-label: integration
// The command line against the stand-in's demo machine: a real cvn process,
// which starts a real cvn-sim, as an administrator's script would.
#include "cli_run.h"
#include "cvn_test.h"
#include "sim_case.h"
#include "util/changelog.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <memory>

using cvn::json;
using cvn::test::CliRun;
using cvn::test::run_cvn;

class TestCliStatus : public QObject
{
    Q_OBJECT

    QProcessEnvironment environment(const cvn::test::DataFolder& folder)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LOCALAPPDATA"), QString::fromStdString(folder.path().string()));
        env.remove(QStringLiteral("CVN_SIM_MACHINE"));
        env.remove(QStringLiteral("CVN_SIM_EXE"));
        return env;
    }

    int run(const cvn::test::DataFolder& folder, const QStringList& args, QByteArray* out, QByteArray* err)
    {
        QProcess p;
        p.setProcessEnvironment(environment(folder));
        p.start(QString::fromStdString((cvn::test::bin_dir() / "cvn").string()), args);
        if (!p.waitForFinished(60000))
            return -1;
        *out = p.readAllStandardOutput();
        *err = p.readAllStandardError();
        return p.exitCode();
    }

    static bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

    static void check_fits_80_columns(const std::string& text)
    {
        for (const std::string& line : cvn::test::lines_of(text))
            QVERIFY2(cvn::test::columns(line) <= 80, line.c_str());
    }

private Q_SLOTS:
    void status_json_is_the_serialised_state()
    {
        cvn::test::DataFolder folder;
        QByteArray out, err;
        QCOMPARE(
            run(folder, {QStringLiteral("status"), QStringLiteral("--json"), QStringLiteral("--events")}, &out, &err),
            0);
        const json state = json::parse(out.toStdString());
        std::vector<std::string> keys;
        for (const auto& [k, v] : state.items())
            keys.push_back(k);
        QCOMPARE(keys, (std::vector<std::string>{"generated_at",
                                                 "capability",
                                                 "policy_managed",
                                                 "policy_managed_asr",
                                                 "status",
                                                 "prefs",
                                                 "exclusions",
                                                 "cfa",
                                                 "smart_app_control",
                                                 "asr_config",
                                                 "asr_global_exclusions",
                                                 "asr_rule_exclusions",
                                                 "exploit_protection",
                                                 "settings",
                                                 "events",
                                                 "cfa_events",
                                                 "detections",
                                                 "np_events",
                                                 "event_reads",
                                                 "self_guard_entries"}));
        // Beside the record, not in it: the lists keep the shape snapshots store.
        CVN_COMPARE_JSON(state["self_guard_entries"], json::array());
        QVERIFY(state["capability"]["defender_available"].get<bool>());
        QVERIFY(!state["events"].empty());
        // The stand-in wrote its demo machine into the data folder on first use.
        QVERIFY(std::filesystem::exists(folder.path() / "Corvane" / "sim-machine.json"));
    }

    void status_json_without_events_has_no_event_lists()
    {
        cvn::test::SimCase sim;
        const CliRun r = run_cvn({"status", "--json"});
        QCOMPARE(r.code, 0);
        const json state = r.document();
        QVERIFY2(state.is_object(), r.describe().c_str());
        QVERIFY(!state.contains("events") && !state.contains("np_events"));
        QVERIFY(r.err.empty());
    }

    void status_summary_for_people()
    {
        cvn::test::SimCase sim;
        const CliRun r = run_cvn({"status"});
        QVERIFY2(r.code == 0, r.describe().c_str());
        // The machine, Defender's mode and Tamper Protection, the settings with their posture against the
        // recommendation (PUA protection is the one value policy manages on the demo machine), the rule modes
        // against the recommendation, and the event counts.
        for (const char* part :
             {"Windows 11 Pro", "workstation", "Antimalware running mode", "Normal", "Tamper Protection",
              "E-mail scanning", "weak", "good, managed", "Cloud protection block level",
              "Block persistence through WMI", "below", "ASR rule events", "Network Protection events"})
            QVERIFY2(contains(r.out, part), part);
        check_fits_80_columns(r.out);
        QVERIFY(r.err.empty());
    }

    void status_speaks_the_language_asked_for()
    {
        cvn::test::SimCase sim;
        const CliRun r = run_cvn({"status", "--lang", "de"});
        QVERIFY2(r.code == 0, r.describe().c_str());
        QVERIFY2(contains(r.out, "Einstellungen") && contains(r.out, "Empfohlen"), r.out.c_str());
        check_fits_80_columns(r.out);
        // --lang is for this run only: nothing was stored as the user's choice.
        QVERIFY(!std::filesystem::exists(sim.data_path() / "Corvane" / "config.json"));
        const CliRun english = run_cvn({"status"});
        QVERIFY(contains(english.out, "Settings"));
    }

    // A part of the read that failed shows as unknown; the exit code and one line per section say so, and
    // the log line stays in cvn.log instead of reaching the console in the log's own format.
    void a_failed_section_is_exit_1_and_named_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("section"); // the key in failed_sections, empty: none
        QTest::addColumn<QString>("line");    // what standard error says
        QTest::addRow("Defender's settings") << "prefs" << 1 << "prefs"
                                             << "cvn: Could not read Defender's settings: Operation failed 0x800106ba";
        QTest::addRow("the Device Guard query")
            << "device_guard" << 1 << "device_guard"
            << "cvn: Could not read the Device Guard state (Credential Guard, memory integrity): The WS-Management "
               "service cannot complete the operation within the time specified.";
        QTest::addRow("no Device Guard class is no failure") << "no_device_guard" << 0 << ""
                                                             << "";
        QTest::addRow("no Smart App Control before Windows 11 22H2 is no failure") << "windows10" << 0 << ""
                                                                                   << "";
    }
    void a_failed_section_is_exit_1_and_named()
    {
        QFETCH(QString, fault);
        QFETCH(int, code);
        QFETCH(QString, section);
        QFETCH(QString, line);
        cvn::test::SimCase sim;
        sim.edit([&](json& m) {
            if (fault == "prefs")
                m["faults"]["failing_sections"] = json{{"prefs", "Operation failed 0x800106ba"}};
            else if (fault == "device_guard")
                m["device_guard"] = "The WS-Management service cannot complete the operation within the time "
                                    "specified.";
            else if (fault == "no_device_guard")
                m["device_guard"] = nullptr;
            else
            {
                json& cv = m["registry"]["HKLM:\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"];
                cv["CurrentBuildNumber"] = "19045";
                cv["ProductName"] = "Windows 10 Pro";
                m["registry"].erase("HKLM:\\SYSTEM\\CurrentControlSet\\Control\\CI\\Policy");
            }
        });
        const CliRun text = run_cvn({"status"});
        QVERIFY2(text.code == code, text.describe().c_str());
        QCOMPARE(QString::fromStdString(text.err).trimmed(), line);
        const CliRun js = run_cvn({"status", "--json"});
        QCOMPARE(js.code, code);
        const json state = js.document();
        QVERIFY2(state.is_object(), js.describe().c_str());
        QCOMPARE(state.contains("failed_sections"), !section.isEmpty());
        if (!section.isEmpty())
            QVERIFY(state["failed_sections"].contains(section.toStdString()));
        const json& settings = state["settings"];
        const auto row = std::find_if(settings.begin(), settings.end(),
                                      [](const json& r) { return r["key"] == json("credential_guard"); });
        QVERIFY(row != settings.end());
        // Unknown stays unknown: never "off".
        CVN_COMPARE_JSON((*row)["current"], fault == "device_guard" ? json(nullptr) : json(false));
        if (code != 0)
        {
            const std::string log = cvn::test::read_file(sim.log_path());
            QVERIFY2(fault != "prefs" || contains(log, "WARNING cvn.controller: bulk read: section 'prefs' failed"),
                     log.c_str());
        }
    }

    // A section that never answers is a time-out, not a missing PowerShell: exit 1, the sections named, what
    // answered before still shown, and nothing goes on from such a read.
    void a_hanging_section_is_a_time_out_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("named");   // how the line on standard error begins
        QTest::addColumn<QString>("machine"); // what the text still shows of the machine, empty: nothing
        QTest::addRow("Defender's settings")
            << "prefs"
            << "cvn: The state read timed out after 2 s; no answer from Defender's settings, Smart App Control, "
            << "Windows 11 Pro";
        QTest::addRow("the machine's capabilities")
            << "capability"
            << "cvn: The state read timed out after 2 s; no answer from the machine's capabilities, "
            << "";
    }
    void a_hanging_section_is_a_time_out()
    {
        QFETCH(QString, section);
        QFETCH(QString, named);
        QFETCH(QString, machine);
        cvn::test::SimCase sim;
        sim.edit([&](json& m) { m["faults"]["hanging_sections"] = json::array({section.toStdString()}); });
        const std::vector<std::pair<QString, QString>> env = {{"CVN_TEST_STATE_READ_TIMEOUT", "2"}};
        const CliRun text = run_cvn({"status"}, {}, env);
        QVERIFY2(text.code == 1, text.describe().c_str());
        QVERIFY2(QString::fromStdString(text.err).startsWith(named), text.err.c_str());
        QVERIFY2(!contains(text.err, "not available") && !contains(text.out, "not available"), text.out.c_str());
        if (!machine.isEmpty())
            QVERIFY2(contains(text.out, machine.toStdString().c_str()), text.out.c_str());
        else
            QVERIFY2(!contains(text.out, "Settings"), text.out.c_str());

        const CliRun js = run_cvn({"status", "--json"}, {}, env);
        QCOMPARE(js.code, 1);
        const json state = js.document();
        QVERIFY2(state.is_object(), js.describe().c_str());
        CVN_COMPARE_JSON(state["failed_sections"][section.toStdString()],
                         json("no answer: the state read timed out after 2 s"));

        // A write starts nothing from a read cut short.
        const CliRun write = run_cvn({"set", "cloud_block_level", "high", "--dry-run"}, {}, env);
        QVERIFY2(write.code == 1, write.describe().c_str());
        QVERIFY2(QString::fromStdString(write.err).startsWith(named), write.err.c_str());
        QVERIFY(sim.processes().empty());
    }

    void missing_powershell_or_defender_is_exit_4_data()
    {
        QTest::addColumn<bool>("no_module");
        QTest::addRow("stand-in missing") << false;
        QTest::addRow("Defender module missing") << true;
    }
    void missing_powershell_or_defender_is_exit_4()
    {
        QFETCH(bool, no_module);
        cvn::test::SimCase sim;
        std::vector<std::pair<QString, QString>> env;
        if (no_module)
            sim.edit([](json& m) { m["defender"]["module_available"] = false; });
        else
            env = {{"CVN_TEST", "1"}, {"CVN_SIM_EXE", QString::fromStdString((sim.root() / "no-such-sim").string())}};
        const CliRun text = run_cvn({"status"}, {}, env);
        QVERIFY2(text.code == 4, text.describe().c_str());
        QVERIFY(contains(text.err, no_module ? "Defender" : "PowerShell is not available"));
        // A script still gets the fail-closed record, and the exit code says it cannot be trusted.
        const CliRun js = run_cvn({"status", "--json"}, {}, env);
        QCOMPARE(js.code, 4);
        QVERIFY(js.document().is_object());
        QCOMPARE(js.document()["capability"]["defender_available"].get<bool>(), false);
    }

    void help_for_every_command_fits_80_columns_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("usage");
        QTest::addColumn<QString>("codes");
        QTest::addRow("en") << "en"
                            << "Usage: cvn "
                            << "Exit codes:";
        QTest::addRow("de") << "de"
                            << "Aufruf: cvn "
                            << "Exit-Codes:";
    }
    void help_for_every_command_fits_80_columns()
    {
        QFETCH(QString, lang);
        QFETCH(QString, usage);
        QFETCH(QString, codes);
        cvn::test::DataFolder folder;
        const CliRun top = run_cvn({"--help", "--lang", lang});
        QCOMPARE(top.code, 0);
        // The exit codes a script relies on are documented in the help itself.
        for (const std::string& part :
             {codes.toStdString(), std::string("  0  "), std::string("  1  "), std::string("  2  "),
              std::string("  3  "), std::string("  4  "), std::string("--yes")})
            QVERIFY2(contains(top.out, part.c_str()), part.c_str());
        check_fits_80_columns(top.out);
        for (const char* command :
             {"status", "events", "plan", "apply", "import-profile", "set", "asr", "exclusion", "cfa", "snapshot",
              "rollback", "history", "undo", "export-profile", "presets", "exclusions"})
        {
            const CliRun r = run_cvn({command, "--help", "--lang", lang});
            QVERIFY2(r.code == 0, command);
            QVERIFY2(contains(r.out, (usage.toStdString() + command).c_str()), r.out.c_str());
            check_fits_80_columns(r.out);
        }
        const CliRun version = run_cvn({"--version"});
        QCOMPARE(version.code, 0);
        QVERIFY(version.out.rfind("cvn ", 0) == 0);
        // Help touches no file of the user's.
        QVERIFY(!std::filesystem::exists(folder.path() / "Corvane"));
    }

    void exclusions_read_with_elevation_data()
    {
        QTest::addColumn<QString>("uac");
        QTest::addColumn<int>("code");
        QTest::addRow("accepted") << "accept" << 0;
        QTest::addRow("declined") << "decline" << 3;
    }
    void exclusions_read_with_elevation()
    {
        QFETCH(QString, uac);
        QFETCH(int, code);
        cvn::test::SimCase sim;
        sim.edit([&uac](json& m) { m["faults"]["uac"] = uac.toStdString(); });
        const CliRun r = run_cvn({"exclusions", "--elevated", "--json"});
        QVERIFY2(r.code == code, r.describe().c_str());
        if (code != 0)
        {
            CVN_COMPARE_JSON(r.document()["error"]["kind"], json("declined"));
            QVERIFY2(contains(r.err, "The elevated read failed: Elevation was declined"), r.err.c_str());
            return;
        }
        const json lists = r.document();
        QVERIFY(lists["elevated"].get<bool>());
        CVN_COMPARE_JSON(lists["exclusions"]["path"],
                         json::array({"C:\\Users\\jmeyer\\source\\repos\\build-cache", "D:\\VMs"}));
        CVN_COMPARE_JSON(lists["cfa"]["protected_folders"], json::array({"D:\\Projects"}));
        QCOMPARE(lists["asr_rule_exclusions"].size(), std::size_t(1));
        QVERIFY(sim.temp_entries().isEmpty());

        // Without elevation Defender shows the placeholder: each list says it could not be read.
        const CliRun plain = run_cvn({"exclusions"});
        QCOMPARE(plain.code, 0);
        QVERIFY2(contains(plain.out, "Defender shows these lists only to administrators"), plain.out.c_str());
        QVERIFY2(contains(plain.out, "Path exclusions\n  (only administrators can read it)"), plain.out.c_str());
        QVERIFY(!contains(plain.out, "D:\\VMs") && !contains(plain.out, "(none)"));
    }

    void presets_snapshots_and_history()
    {
        cvn::test::SimCase sim;
        const CliRun presets = run_cvn({"presets", "--json"});
        QCOMPARE(presets.code, 0);
        std::vector<std::string> keys;
        for (const json& p : presets.document())
            keys.push_back(p["key"].get<std::string>());
        QCOMPARE(keys, (std::vector<std::string>{"hardening-asr-audit", "hardening-asr-block",
                                                 "hardening-asr-block-cfa", "hardening-aggressive"}));

        const CliRun none = run_cvn({"snapshot", "--list"});
        QCOMPARE(none.code, 0);
        QVERIFY(contains(none.out, "No snapshots yet."));
        const CliRun taken = run_cvn({"snapshot"});
        QVERIFY2(taken.code == 0, taken.describe().c_str());
        QVERIFY2(contains(taken.out, "Snapshot written: "), taken.out.c_str());
        const CliRun list = run_cvn({"snapshot", "--list", "--json"});
        QCOMPARE(list.document().size(), std::size_t(1));
        QVERIFY(list.document()[0]["usable"].get<bool>());
        QVERIFY(std::filesystem::exists(list.document()[0]["path"].get<std::string>()));

        const CliRun empty = run_cvn({"history"});
        QCOMPARE(empty.code, 0);
        QVERIFY(contains(empty.out, "The change-log is empty."));
        QVERIFY(run_cvn({"exclusion", "add", "path", "D:\\Builds", "--yes"}).code == 0);
        const CliRun history = run_cvn({"history"});
        QVERIFY2(contains(history.out, "Add path exclusion"), history.out.c_str());
        // Values read as values, as in the plan: no program literals, no doubled backslashes.
        QVERIFY2(contains(history.out, "[(none) \u2192") && contains(history.out, "D:\\Builds]"), history.out.c_str());
        QVERIFY2(!contains(history.out, "None ->") && !contains(history.out, "D:\\\\Builds"), history.out.c_str());
        QVERIFY(contains(history.out, "  user  "));
        check_fits_80_columns(history.out);
    }

    void write_messages_speak_the_language_asked_for()
    {
        cvn::test::SimCase sim;
        const CliRun r = run_cvn({"--lang", "de", "set", "email_scanning", "on"});
        QCOMPARE(r.code, 2);
        QVERIFY2(contains(r.err, "Es gibt kein Terminal"), r.err.c_str());
        QVERIFY(sim.machine()["journal"].empty());
    }

    // A script reading standard output always gets one document, whatever ended the run.
    void json_error_documents_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("outcome"); // a write's report: its outcome; empty for the error document
        QTest::addRow("usage: unknown option")
            << QStringList{"status", "--json", "--jsn"} << "" << QByteArray() << 2 << "usage"
            << "status: "
            << "";
        QTest::addRow("usage: before the command")
            << QStringList{"--lang", "fr", "status", "--json"} << "" << QByteArray() << 2 << "usage"
            << "unsupported language 'fr'"
            << "";
        QTest::addRow("usage: bad input to a write")
            << QStringList{"set", "turbo_mode", "on", "--json"} << "" << QByteArray() << 2 << "usage"
            << "Unknown setting 'turbo_mode'"
            << "";
        QTest::addRow("usage: no terminal to confirm on")
            << QStringList{"asr", "3", "audit", "--json"} << "" << QByteArray() << 2 << "usage"
            << "Pass --yes"
            << "not_confirmed";
        QTest::addRow("failed: the update check")
            << QStringList{"check-update", "--json"} << "no server" << QByteArray() << 1 << "failed"
            << ""
            << "";
        QTest::addRow("failed: the change-log lost a line") << QStringList{"asr", "3", "audit", "--yes", "--json"}
                                                            << "changelog unwritable" << QByteArray() << 1 << "failed"
                                                            << "change-log"
                                                            << "applied_audit_incomplete";
        QTest::addRow("declined: the confirmation")
            << QStringList{"asr", "3", "audit", "--json"} << "terminal" << QByteArray("n\n") << 3 << "declined"
            << "Cancelled"
            << "cancelled";
        QTest::addRow("declined: the UAC prompt")
            << QStringList{"asr", "3", "audit", "--yes", "--json"} << "uac declined" << QByteArray() << 3 << "declined"
            << ""
            << "declined";
        QTest::addRow("unavailable: no PowerShell") << QStringList{"set", "email_scanning", "off", "--yes", "--json"}
                                                    << "no powershell" << QByteArray() << 4 << "unavailable"
                                                    << "PowerShell is not available"
                                                    << "";
        QTest::addRow("unavailable: Constrained Language Mode") << QStringList{"asr", "3", "audit", "--yes", "--json"}
                                                                << "constrained" << QByteArray() << 4 << "unavailable"
                                                                << "Constrained Language Mode"
                                                                << "refused";
    }
    void json_error_documents()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, setup);
        QFETCH(QByteArray, input);
        QFETCH(int, code);
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QFETCH(QString, outcome);
        cvn::test::SimCase sim;
        std::vector<std::pair<QString, QString>> env;
        if (setup == QLatin1String("no server"))
            env = {{"CVN_TEST_UPDATE_URL", "https://127.0.0.1:9/latest.json"}};
        else if (setup == QLatin1String("changelog unwritable"))
            std::filesystem::create_directories(cvn::util::changelog_path()); // a folder where the file belongs
        else if (setup == QLatin1String("terminal"))
            env = {{"CVN_CLI_ASSUME_TTY", "1"}};
        else if (setup == QLatin1String("uac declined"))
            sim.edit([](json& m) { m["faults"]["uac"] = "decline"; });
        else if (setup == QLatin1String("no powershell"))
            env = {{"CVN_SIM_EXE", QString::fromStdString((sim.root() / "no-such-sim").string())}};
        else if (setup == QLatin1String("constrained"))
            sim.edit([](json& m) { m["powershell"]["language_mode"] = "ConstrainedLanguage"; });
        const CliRun r = run_cvn(args, input, env);
        QVERIFY2(r.code == code, r.describe().c_str());
        const json document = r.document();
        QVERIFY2(document.is_object(), r.describe().c_str());
        CVN_COMPARE_JSON(document["ok"], json(false));
        CVN_COMPARE_JSON(document["exit_code"], json(code));
        CVN_COMPARE_JSON(document["error"]["kind"], json(kind.toStdString()));
        const std::string text = document["error"]["message"].get<std::string>();
        QVERIFY2(!text.empty() && contains(text, message.toStdString().c_str()), r.describe().c_str());
        if (outcome.isEmpty())
            QCOMPARE(document.size(), std::size_t(3));
        else
            CVN_COMPARE_JSON(document["outcome"], json(outcome.toStdString()));
        // The message is the one standard error carries; nothing else reaches standard output.
        QVERIFY2(contains(r.err, text.substr(0, text.find('\n')).c_str()), r.describe().c_str());
    }

    void json_success_has_no_error()
    {
        cvn::test::SimCase sim;
        const CliRun r = run_cvn({"asr", "3", "audit", "--yes", "--json"});
        QVERIFY2(r.code == 0, r.describe().c_str());
        CVN_COMPARE_JSON(r.document()["ok"], json(true));
        CVN_COMPARE_JSON(r.document()["error"], json(nullptr));
        CVN_COMPARE_JSON(r.document()["transaction_error"], json(nullptr));
    }

    void bad_usage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::addRow("no command") << QStringList{} << "no command given";
        QTest::addRow("unknown command") << QStringList{QStringLiteral("frobnicate")} << "unknown command 'frobnicate'";
        QTest::addRow("value for a flag") << QStringList{"status", "--json=yes"} << "status: ";
        QTest::addRow("unknown status option")
            << QStringList{QStringLiteral("status"), QStringLiteral("--jsn")} << "status: ";
        QTest::addRow("unsupported language") << QStringList{"--lang", "fr", "status"} << "unsupported language 'fr'";
        QTest::addRow("missing argument") << QStringList{"set", "email_scanning"} << "set: missing argument";
        QTest::addRow("extra argument") << QStringList{"history", "all"} << "history: unexpected argument 'all'";
        QTest::addRow("unknown setting") << QStringList{"set", "turbo_mode", "on"} << "Unknown setting 'turbo_mode'";
        QTest::addRow("read-only setting") << QStringList{"set", "tamper_protection", "off"} << "read-only";
        QTest::addRow("flag value") << QStringList{"set", "email_scanning", "maybe"} << "takes on or off";
        QTest::addRow("unknown rule number") << QStringList{"asr", "20", "block"} << "Unknown ASR rule '20'";
        QTest::addRow("unknown mode") << QStringList{"asr", "3", "blok"}
                                      << "Unknown ASR mode 'blok' (modes: block, audit, warn, disabled)";
        QTest::addRow("exclusion kind") << QStringList{"exclusion", "add", "file", "C:\\x"} << "KIND is path";
        QTest::addRow("whole system drive") << QStringList{"exclusion", "add", "path", "C:\\"} << "cvn: ";
        QTest::addRow("cfa verb") << QStringList{"cfa", "block", "C:\\x.exe"} << "cfa: the first argument";
        QTest::addRow("preset and profile") << QStringList{"apply", "--preset", "a", "--profile", "b"}
                                            << "exactly one of --preset NAME and --profile FILE";
        QTest::addRow("max not a number") << QStringList{"events", "--max", "ten"} << "--max needs a whole number";
        QTest::addRow("family") << QStringList{"events", "--family", "usb"} << "--family must be one of";
        QTest::addRow("xml without files") << QStringList{"events", "--from-xml"} << "--from-xml needs at least one";
    }
    void bad_usage()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        cvn::test::SimCase sim;
        const json before = sim.machine();
        const CliRun r = run_cvn(args);
        QVERIFY2(r.code == 2, r.describe().c_str());
        QVERIFY(r.out.empty());
        QVERIFY2(contains(r.err, message.toStdString().c_str()), r.err.c_str());
        QVERIFY2(contains(r.err, "--help"), r.err.c_str());
        QCOMPARE(sim.machine()["journal"].size(), before["journal"].size());
    }
};

QTEST_GUILESS_MAIN(TestCliStatus)
#include "tst_cli_status.moc"
