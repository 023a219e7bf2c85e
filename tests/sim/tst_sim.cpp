// cvn-test-label: integration
// The stand-in as the program meets it: the real cvn-sim started by the
// program's own runner and launcher (or by QProcess where the command line
// itself is under test), each test on its own machine file.
#include "backend/capability.h"
#include "backend/defender_backend.h"
#include "backend/elevation.h"
#include "backend/policy.h"
#include "backend/powershell.h"
#include "cvn_test.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <thread>

using namespace cvn::backend;
using cvn::json;

namespace
{
const char* const PIN = "$env:PSModulePath = \"$PSHOME\\Modules\"\r\n";
const char* const PLACEHOLDER = "N/A: Must be an administrator to view exclusions";
const char* const CALLER_SID = "S-1-5-21-1004336348-1177238915-682003330-1001";
std::string events_script(const std::string& ids, int max_events)
{
    return "$events = Get-WinEvent -FilterHashtable @{LogName='Microsoft-Windows-Windows Defender/Operational'; Id=" +
           ids + "} -MaxEvents " + std::to_string(max_events) +
           " -ErrorAction SilentlyContinue\r\n"
           "foreach ($e in $events) {\r\n"
           "    $xml = [xml]$e.ToXml()\r\n"
           "    $data = [ordered]@{}\r\n"
           "    foreach ($n in $xml.Event.EventData.Data) { if ($n.Name) { $data[$n.Name] = $n.'#text' } }\r\n"
           "    [ordered]@{ EventId = $e.Id; TimeCreated = $e.TimeCreated.ToString('o'); Data = $data }\r\n"
           "}";
}

// The test's own encoder, so the pin refusal is judged on bytes the program's encoder never saw.
QString encode(const QString& script)
{
    QByteArray bytes;
    for (const QChar c : script)
    {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>((c.unicode() >> 8) & 0xFF));
    }
    return QString::fromLatin1(bytes.toBase64());
}

QString sim_exe()
{
    return QString::fromStdString((cvn::test::bin_dir() / "cvn-sim").string());
}

struct SimRun
{
    int code = -1;
    QString out;
    QString err;
    // Standard output as bytes: a UTF-8 decoder would hide the byte-order mark.
    QByteArray raw_out;
};

SimRun run_sim(const QStringList& args)
{
    QProcess p;
    p.start(sim_exe(), args);
    p.waitForFinished(60000);
    const QByteArray out = p.readAllStandardOutput();
    return {p.exitCode(), QString::fromUtf8(out), QString::fromUtf8(p.readAllStandardError()), out};
}

std::string launcher_script()
{
    return "try {\r\n"
           "  $enc = $env:CVN_BROKER_ENCODED\r\n"
           "  $eargs = @('-NoProfile','-NonInteractive','-WindowStyle','Hidden','-ExecutionPolicy','Bypass',"
           "'-EncodedCommand',$enc)\r\n"
           "  $p = Start-Process -FilePath " +
           ps_quote(powershell_exe()) +
           " -ArgumentList $eargs -Verb RunAs -WindowStyle Hidden -PassThru -Wait -ErrorAction Stop\r\n"
           "  exit $p.ExitCode\r\n"
           "} catch {\r\n"
           "  [Console]::Error.WriteLine('CVN-ELEVATION-CANCELLED:' + $_.Exception.Message)\r\n"
           "  exit 1223\r\n"
           "}\r\n";
}

// The elevation launcher as the program runs it, for scripts the test renders itself.
PSResult run_elevated(const std::string& elevated_script)
{
    return raw_invoke(build_argv(launcher_script()), 60, {{"CVN_BROKER_ENCODED", encode_command(elevated_script)}});
}

json read_json_file(const std::string& path)
{
    std::string text = cvn::test::read_file(path);
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    return json::parse(text, nullptr, false);
}

Action command_action(const std::string& command, int n = 0)
{
    Action a;
    a.description = "Step \u2019" + std::to_string(n) + "' of a test";
    a.command = command;
    a.setting_key = "test:" + std::to_string(n);
    return a;
}

std::vector<Action> command_actions(const std::vector<std::string>& commands)
{
    std::vector<Action> actions;
    for (std::size_t i = 0; i < commands.size(); ++i)
        actions.push_back(command_action(commands[i], static_cast<int>(i)));
    return actions;
}

std::string error_of(const TransactionResult& r)
{
    return r.error.value_or("");
}
} // namespace

class TestSim : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::string m_machine;
    int m_runs = 0;

    json machine() const { return read_json_file(m_machine); }

    void edit_machine(const std::function<void(json&)>& change)
    {
        json m = machine();
        change(m);
        std::ofstream(m_machine, std::ios::binary) << m.dump(2);
    }

    json prefs() const { return machine()["defender"]["preferences"]; }

    std::string fresh_result_path(const char* prefix)
    {
        return m_dir->path().toStdString() + "/cvn-run" + std::to_string(++m_runs) + "/" + prefix + ".result.json";
    }

    TransactionResult transact(const std::vector<std::string>& commands)
    {
        return run_transaction(command_actions(commands));
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_machine = m_dir->path().toStdString() + "/machine.json";
        const SimRun demo = run_sim({"--init-demo", QString::fromStdString(m_machine)});
        QCOMPARE(demo.code, 0);
        qputenv("CVN_SIM_MACHINE", QByteArray::fromStdString(m_machine));
        // The broker's per-run folders go under the temporary folder.
        qputenv("TMPDIR", m_dir->path().toLocal8Bit());
        qunsetenv("CVN_SIM_ELEVATED");
    }

    void cleanup()
    {
        qunsetenv("CVN_SIM_MACHINE");
        qunsetenv("TMPDIR");
        m_dir.reset();
    }

    void refuses_script_without_pin_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addRow("no pin") << "Get-MpPreference | Select-Object MAPSReporting";
        QTest::addRow("pin ended by LF only") << "$env:PSModulePath = \"$PSHOME\\Modules\"\nGet-MpComputerStatus";
        QTest::addRow("pin not on the first line") << "\r\n$env:PSModulePath = \"$PSHOME\\Modules\"\r\nGet-Date";
        QTest::addRow("pin with another folder") << "$env:PSModulePath = \"C:\\Evil\\Modules\"\r\nGet-Date";
    }

    void refuses_script_without_pin()
    {
        QFETCH(QString, script);
        const SimRun r =
            run_sim({"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-EncodedCommand", encode(script)});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("module-path pin"), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
    }

    void fails_like_powershell_on_unknown_scripts_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addRow("unknown cmdlet") << "Get-Date";
        QTest::addRow("known cmdlet in an unknown form") << "Get-MpPreference | Format-List";
        QTest::addRow("read with a trailing statement")
            << "Get-MpPreference | Select-Object MAPSReporting; Remove-Item x";
        QTest::addRow("empty probe") << "# CVN-CAPABILITY-PROBE\r\n$r = [ordered]@{}\r\n$r['Secret'] = 1\r\n$r";
    }

    void fails_like_powershell_on_unknown_scripts()
    {
        QFETCH(QString, script);
        try
        {
            run_json(script.toStdString());
            QFAIL("an unknown script must fail");
        }
        catch (const PowerShellError& e)
        {
            QCOMPARE(e.returncode().value_or(0), 1);
            QVERIFY(!e.stderr_text().value_or("").empty());
        }
    }

    void refuses_unknown_command_lines_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");
        QTest::addRow("unknown -Command")
            << QStringList{"-NoProfile", "-NonInteractive", "-Command", "Get-Date"} << "does not recognise";
        QTest::addRow("bad Base64") << QStringList{"-NoProfile", "-EncodedCommand", "@@@"} << "Base64";
        QTest::addRow("-File") << QStringList{"-NoProfile", "-File", "C:\\x.ps1"} << "-File";
        QTest::addRow("nothing to run") << QStringList{"-NoProfile"} << "Nothing to run";
    }

    void refuses_unknown_command_lines()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        const SimRun r = run_sim(args);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(error), qPrintable(r.err));
    }

    void refuses_an_over_long_command_line()
    {
        // Windows cannot start a process with a command line of 32,767 characters or more.
        const SimRun r = run_sim({"-NoProfile", "-EncodedCommand", QString(32767, QLatin1Char('A'))});
        QCOMPARE(r.code, 206);
        QVERIFY(r.err.contains("too long"));
    }

    void answers_reads_in_windows_powershell_shapes()
    {
        JsonOptions opts;
        opts.depth = 6;
        const json p = run_json(PREFS_SCRIPT, opts);
        QVERIFY(p.is_object());
        QCOMPARE(p.size(), std::size_t(29));
        CVN_COMPARE_JSON(p["ExclusionPath"], json::array({PLACEHOLDER}));
        CVN_COMPARE_JSON(p["ControlledFolderAccessProtectedFolders"], json::array({PLACEHOLDER}));
        QVERIFY(p["MAPSReporting"].is_number_integer());
        QCOMPARE(p["MAPSReporting"].get<int>(), 2);
        QVERIFY(p["DisableRealtimeMonitoring"].is_boolean());
        QCOMPARE(p["AttackSurfaceReductionRules_Ids"].size(), p["AttackSurfaceReductionRules_Actions"].size());
        QVERIFY(p["AttackSurfaceReductionRules_Actions"][0].is_number_integer());

        const json s = run_json(STATUS_SCRIPT);
        QVERIFY(s.is_object());
        QCOMPARE(s["AMRunningMode"].get<std::string>(), std::string("Normal"));
        QVERIFY(QRegularExpression("^/Date\\(\\d+\\)/$")
                    .match(QString::fromStdString(s["QuickScanEndTime"].get<std::string>()))
                    .hasMatch());
        QVERIFY(s["FullScanEndTime"].is_null());
        QCOMPARE(s["IsTamperProtected"].get<bool>(), true);

        // One object stays one object; a caller that wants rows asks for a list.
        JsonOptions list;
        list.as_list = true;
        QCOMPARE(run_json(STATUS_SCRIPT, list).size(), std::size_t(1));

        // The bytes as Windows PowerShell 5.1 writes them: a byte-order mark, a
        // date in its escaped form, an apostrophe as \u0027.
        edit_machine([](json& m) { m["defender"]["status"]["AMRunningMode"] = "it's"; });
        const std::string wrapped = std::string(PIN) + std::string(PS_UTF8_PROLOG) +
                                    "$ErrorActionPreference='Stop'\r\n$__cvn = & {\r\n" + std::string(STATUS_SCRIPT) +
                                    "\r\n}\r\nif ($null -ne $__cvn) { $__cvn | ConvertTo-Json -Depth 5 -Compress }\r\n";
        const SimRun raw = run_sim({"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-EncodedCommand",
                                    encode(QString::fromStdString(wrapped))});
        QCOMPARE(raw.code, 0);
        QVERIFY(raw.raw_out.startsWith("\xEF\xBB\xBF{"));
        QVERIFY(raw.raw_out.endsWith("}\r\n"));
        QVERIFY(raw.raw_out.contains("\"\\/Date("));
        QVERIFY(raw.raw_out.contains("it\\u0027s"));
    }

    void bulk_read_isolates_failing_sections()
    {
        edit_machine([](json& m) {
            m["faults"]["failing_sections"] = json{{"prefs", "Operation failed with the following error: 0x800106ba"}};
            // The key exists but has lost its value: the read throws as Get-ItemProperty does.
            m["registry"]["HKLM:\\SYSTEM\\CurrentControlSet\\Control\\CI\\Policy"] = json{{"Other", 1}};
        });
        const Sections sections = {
            {"status", std::string(STATUS_SCRIPT)},
            {"prefs", std::string(PREFS_SCRIPT)},
            {"sac", "(Get-ItemProperty -Path 'HKLM:\\SYSTEM\\CurrentControlSet\\Control\\CI\\Policy' -Name "
                    "VerifiedAndReputablePolicyState -ErrorAction Stop).VerifiedAndReputablePolicyState"},
            {"exploit", "$m = Get-ProcessMitigation -System -ErrorAction Stop\r\n[ordered]@{\r\n"
                        "    'Data Execution Prevention (DEP)' = \"$($m.Dep.Enable)\"\r\n"
                        "    'Validate heap integrity' = \"$($m.Heap.TerminateOnError)\"\r\n}\r\n"},
            {"events_np", events_script("1125,1126", 200)},
            {"events_none", events_script("4242", 200)}};
        const json b = try_run_batch(sections);
        QVERIFY(b.is_object());
        QVERIFY(b["status"].is_object());
        QVERIFY(b["prefs"].is_null());
        QCOMPARE(b["prefs__error"].get<std::string>(),
                 std::string("Operation failed with the following error: 0x800106ba"));
        QVERIFY(b["sac"].is_null());
        QVERIFY(b["sac__error"].get<std::string>().find("does not exist") != std::string::npos);
        CVN_COMPARE_JSON(b["exploit"],
                         (json{{"Data Execution Prevention (DEP)", "ON"}, {"Validate heap integrity", "ON"}}));
        // A section without output arrives as an empty object, as Windows PowerShell 5.1 writes it.
        CVN_COMPARE_JSON(b["events_none"], json::object());
        const json& np = b["events_np"];
        QCOMPARE(np.size(), std::size_t(7));
        QCOMPARE(np[0]["EventId"].get<int>(), 1126);
        QVERIFY(np[0]["TimeCreated"].get<std::string>() > np[1]["TimeCreated"].get<std::string>());
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{7}[+-]\\d\\d:\\d\\d$")
                    .match(QString::fromStdString(np[0]["TimeCreated"].get<std::string>()))
                    .hasMatch());
        QVERIFY(np[0]["Data"].contains("Destination"));
        QVERIFY(!b.contains("status__error"));
    }

    void program_reads_the_demo_machine()
    {
        // The program's own readers, each running its own script through the stand-in.
        const CapabilityProfile cap = capability::detect();
        QVERIFY(cap.powershell_available);
        QCOMPARE(cap.os_caption, std::string("Windows 11 Pro (23H2)"));
        QCOMPARE(cap.product_type.value_or(0), std::int64_t(1));
        QVERIFY(cap.defender_available);
        QCOMPARE(cap.is_tamper_protected.value_or(false), true);
        QVERIFY(cap.set_mp_params.count("CloudExtendedTimeout"));
        QVERIFY(cap.errors.empty());
        const PolicyInfo policy = policy::detect();
        QVERIFY(policy.available);
        QVERIFY(policy.is_managed("pua_protection"));
        QVERIFY(!policy.is_managed("realtime_monitoring"));
        const json status = get_computer_status();
        QCOMPARE(status["AMRunningMode"].get<std::string>(), std::string("Normal"));
        QVERIFY(status["FullScanEndTime"].is_null());
        // Not elevated, the placeholder: the list could not be read, which is never an empty one.
        const json p = get_preferences();
        CVN_COMPARE_JSON(p["ExclusionPath"], json(nullptr));
        QCOMPARE(read_smart_app_control().value_or(-1), std::int64_t(0));
    }

    // The Server Core machines, read by the program's own probe: role, release, and Network Protection in Block
    // with both Windows Server opt-ins off.
    void server_machines_data()
    {
        QTest::addColumn<QString>("release");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("build");
        QTest::addRow("2016") << "2016"
                              << "Windows Server 2016 Datacenter" << 14393;
        QTest::addRow("2019") << "2019"
                              << "Windows Server 2019 Datacenter" << 17763;
        QTest::addRow("2022") << "2022"
                              << "Windows Server 2022 Datacenter (21H2)" << 20348;
    }
    void server_machines()
    {
        QFETCH(QString, release);
        QFETCH(QString, caption);
        QFETCH(int, build);
        QCOMPARE(run_sim({"--init-demo", QString::fromStdString(m_machine), "--server", release}).code, 0);
        const CapabilityProfile cap = capability::detect();
        QCOMPARE(QString::fromStdString(cap.os_caption), caption);
        QCOMPARE(cap.os_build.value_or(0), std::int64_t(build));
        QCOMPARE(cap.product_type.value_or(0), std::int64_t(3));
        QVERIFY(cap.is_server);
        QCOMPARE(cap.edition_id, std::string("ServerDatacenter"));
        const json p = get_preferences();
        CVN_COMPARE_JSON(p["EnableNetworkProtection"], json(1));
        CVN_COMPARE_JSON(p["AllowNetworkProtectionOnWinServer"], json(false));
        CVN_COMPARE_JSON(p["AllowNetworkProtectionDownLevel"], json(false));
        // Only a release it knows, and only as the documented option.
        QCOMPARE(run_sim({"--init-demo", QString::fromStdString(m_machine), "--server", "2012"}).code, 1);
        QCOMPARE(run_sim({"--init-demo", QString::fromStdString(m_machine), "--role", release}).code, 2);
    }

    void transaction_applies_writes_as_defender_does()
    {
        const json before = prefs();
        const TransactionResult r = transact({
            "Set-MpPreference -CloudBlockLevel " + ps_quote(4),
            "Add-MpPreference -AttackSurfaceReductionRules_Ids " + ps_quote("D4F940AB-401B-4EFC-AADC-AD5F3C50688A") +
                " -AttackSurfaceReductionRules_Actions " + ps_quote("AuditMode"),
            remove_exclusion_action("extension", ".iso").command,
            update_signatures_action().command,
        });
        QVERIFY2(r.ok(), error_of(r).c_str());
        QVERIFY(r.launched);
        QCOMPARE(r.results.size(), std::size_t(4));
        QCOMPARE(r.results[1].description, std::string("Step \u20191' of a test"));
        const json after = prefs();
        QCOMPARE(after["CloudBlockLevel"].get<int>(), 4);
        // One rule changed, in place; every other rule kept its mode.
        QCOMPARE(after["AttackSurfaceReductionRules_Ids"].size(), before["AttackSurfaceReductionRules_Ids"].size());
        for (std::size_t i = 0; i < after["AttackSurfaceReductionRules_Ids"].size(); ++i)
        {
            const bool changed = after["AttackSurfaceReductionRules_Ids"][i] == "d4f940ab-401b-4efc-aadc-ad5f3c50688a";
            QCOMPARE(after["AttackSurfaceReductionRules_Actions"][i].get<int>(),
                     changed ? 2 : before["AttackSurfaceReductionRules_Actions"][i].get<int>());
        }
        CVN_COMPARE_JSON(after["ExclusionExtension"], json::array({".vhdx"}));
        QVERIFY(machine()["defender"]["status"]["AntivirusSignatureVersion"] == "1.421.1433.0");
        QCOMPARE(machine()["journal"].size(), std::size_t(4));
    }

    void refuses_values_outside_the_documented_set_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("error");
        QTest::addRow("undefined enum value")
            << "Set-MpPreference -CloudBlockLevel 3"
            << "Cannot process argument transformation on parameter 'CloudBlockLevel'";
        QTest::addRow("unknown enum name") << "Add-MpPreference -AttackSurfaceReductionRules_Ids "
                                              "'d4f940ab-401b-4efc-aadc-ad5f3c50688a' "
                                              "-AttackSurfaceReductionRules_Actions 'Block'"
                                           << "Disabled, Enabled, AuditMode, NotConfigured, Warn";
        QTest::addRow("unknown parameter") << "Set-MpPreference -Frobnicate 1"
                                           << "A parameter cannot be found that matches parameter name 'Frobnicate'.";
        QTest::addRow("text for a flag") << "Set-MpPreference -DisableScriptScanning 'no'"
                                         << "Boolean parameters accept only Boolean values and numbers";
        QTest::addRow("out of range") << "Set-MpPreference -CloudExtendedTimeout 60"
                                      << "greater than the maximum allowed range of 50";
        QTest::addRow("not an address") << "Add-MpPreference -ExclusionIpAddress '999.1.1.1'"
                                        << "Operation failed with the following error: 0x80070057";
        QTest::addRow("empty entry") << "Add-MpPreference -ExclusionPath ''"
                                     << "The argument is null or empty";
        QTest::addRow("missing value") << "Add-MpPreference -ExclusionPath"
                                       << "Missing an argument for parameter 'ExclusionPath'";
        QTest::addRow("positional value") << "Set-MpPreference 1"
                                          << "A positional parameter cannot be found";
        // A value that broke out of its quotes must not run as a second command.
        QTest::addRow("broken quoting") << "Add-MpPreference -ExclusionPath 'C:\\a'; Remove-MpPreference "
                                           "-ExclusionPath 'D:\\VMs'"
                                        << "one command at a time";
        QTest::addRow("unknown cmdlet") << "Set-MpPrefrence -CloudBlockLevel 2"
                                        << "is not recognized";
    }

    void refuses_values_outside_the_documented_set()
    {
        QFETCH(QString, command);
        QFETCH(QString, error);
        const json before = prefs();
        const TransactionResult r = transact({command.toStdString()});
        QVERIFY2(!r.error, error_of(r).c_str());
        QCOMPARE(r.results.size(), std::size_t(1));
        QVERIFY(!r.results[0].ok);
        const QString message = QString::fromStdString(r.results[0].error.value_or(""));
        QVERIFY2(message.contains(error), qPrintable(message));
        CVN_COMPARE_JSON(prefs(), before);
    }

    void hostile_values_round_trip_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addRow("apostrophe") << "C:\\Users\\o'brien\\it's";
        QTest::addRow("typographic quotes") << "C:\\a\u2018b\u2019c\u201Ad\u201Be";
        QTest::addRow("doubled already") << "C:\\x''y\u2019\u2019z";
        QTest::addRow("dollar and backtick") << "C:\\$env:TEMP\\`n$(whoami)";
        QTest::addRow("injection") << "C:\\x'; Remove-MpPreference -ExclusionPath 'D:\\VMs";
        QTest::addRow("double quotes and blanks") << "C:\\Program Files\\\"quoted\" name\\  two  spaces ";
        QTest::addRow("non-ASCII") << "C:\\Benutzer\\J\u00fcrgen\\\u65e5\u672c\u8a9e\\\U0001F600";
        QTest::addRow("markup") << "C:\\<b>&amp;</b>";
    }

    void hostile_values_round_trip()
    {
        QFETCH(QString, value);
        const std::string v = value.toStdString();
        const TransactionResult added = transact({"Add-MpPreference -ExclusionPath " + ps_quote(v)});
        QVERIFY2(added.ok(), error_of(added).c_str());

        // Not elevated, Defender shows the placeholder and nothing else.
        JsonOptions opts;
        opts.depth = 6;
        CVN_COMPARE_JSON(run_json(PREFS_SCRIPT, opts)["ExclusionPath"], json::array({PLACEHOLDER}));

        // Elevated, the exact value is there and the other entries are kept.
        const json elevated = read_exclusions_elevated();
        CVN_COMPARE_JSON(elevated["ExclusionPath"],
                         json::array({"C:\\Users\\jmeyer\\source\\repos\\build-cache", "D:\\VMs", v}));
        CVN_COMPARE_JSON(elevated["ExclusionExtension"], json::array({".vhdx", ".iso"}));

        // Removal with the stored value takes exactly that entry away.
        const TransactionResult removed = run_transaction({remove_exclusion_action("path", v)});
        QVERIFY2(removed.ok(), error_of(removed).c_str());
        CVN_COMPARE_JSON(prefs()["ExclusionPath"],
                         json::array({"C:\\Users\\jmeyer\\source\\repos\\build-cache", "D:\\VMs"}));
    }

    void result_file_faults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("applied");
        QTest::addRow("declined prompt") << "uac=decline"
                                         << "Elevation was declined (UAC prompt cancelled) - no changes were made."
                                         << false;
        QTest::addRow("missing result") << "result_file=missing"
                                        << "Could not read broker result: result file not written: " << true;
        QTest::addRow("wrong nonce") << "result_file=wrong_nonce"
                                     << "Could not read broker result: broker result nonce mismatch (possible "
                                        "tampering)"
                                     << true;
        QTest::addRow("writable by others") << "result_file=world_writable"
                                            << "Could not read broker result: " << true;
        QTest::addRow("foreign owner") << "result_file=foreign_owner"
                                       << "Could not read broker result: " << true;
        // Constrained Language Mode stops the broker before its first change.
        QTest::addRow("constrained language") << "language=ConstrainedLanguage"
                                              << "could not create its result folder - no changes were made" << false;
    }

    void result_file_faults()
    {
        QFETCH(QString, fault);
        QFETCH(QString, error);
        QFETCH(bool, applied);
        const QStringList kv = fault.split('=');
        edit_machine([&](json& m) {
            if (kv[0] == "uac")
                m["faults"]["uac"] = kv[1].toStdString();
            else if (kv[0] == "language")
                m["powershell"]["language_mode"] = kv[1].toStdString();
            else
                m["faults"]["result_file"] = kv[1].toStdString();
        });
        const TransactionResult r = transact({"Set-MpPreference -CloudBlockLevel 2"});
        QVERIFY(!r.ok());
        QVERIFY2(QString::fromStdString(error_of(r)).contains(error), error_of(r).c_str());
        QCOMPARE(prefs()["CloudBlockLevel"].get<int>(), applied ? 2 : 0);
        if (applied)
        {
            QCOMPARE(r.results.size(), std::size_t(1));
            QVERIFY(r.results[0].error.value_or("").rfind("no result reported by broker", 0) == 0);
        }
    }

    void elevated_script_refusals()
    {
        // The elevated side refuses a result folder that already exists, before any change.
        const std::string rp = fresh_result_path("txn");
        QVERIFY(QDir().mkpath(QString::fromStdString(rp.substr(0, rp.rfind('/')))));
        const std::string script = render_script(command_actions({"Set-MpPreference -CloudBlockLevel 2"}), rp,
                                                 {.nonce = "n", .caller_sid = CALLER_SID});
        PSResult r = run_elevated(script);
        QCOMPARE(r.returncode, BROKER_EXIT_PREPARE_FAILED);
        QCOMPARE(prefs()["CloudBlockLevel"].get<int>(), 0);
        // A run that starts after its deadline changes nothing either.
        const std::string late =
            render_script(command_actions({"Set-MpPreference -CloudBlockLevel 2"}), fresh_result_path("txn"),
                          {.nonce = "n", .caller_sid = CALLER_SID, .deadline_ticks = 1});
        QCOMPARE(run_elevated(late).returncode, BROKER_EXIT_EXPIRED);
        QCOMPARE(prefs()["CloudBlockLevel"].get<int>(), 0);
        // A hanging prompt is ended by the caller's time-out.
        edit_machine([](json& m) { m["faults"]["uac"] = "hang"; });
        QVERIFY_THROWS_EXCEPTION(PowerShellError, raw_invoke(build_argv(launcher_script()), 2,
                                                             {{"CVN_BROKER_ENCODED", encode_command(late)}}));
        edit_machine([](json& m) { m["faults"]["uac"] = "accept"; });
        // Without the variable the launcher's Start-Process fails like a declined prompt.
        r = raw_invoke(build_argv(launcher_script()), 60);
        QVERIFY(r.stderr_text.find("CVN-ELEVATION-CANCELLED:") != std::string::npos);
        // So does an elevated command line Windows could not start.
        r = raw_invoke(build_argv(launcher_script()), 60, {{"CVN_BROKER_ENCODED", std::string(32700, 'A')}});
        QVERIFY(r.stderr_text.find("CVN-ELEVATION-CANCELLED:") != std::string::npos);
        QVERIFY(r.stderr_text.find("too long") != std::string::npos);
        // A variable Windows could not even hold means no process at all.
        r = raw_invoke(build_argv(launcher_script()), 60, {{"CVN_BROKER_ENCODED", std::string(32767, 'A')}});
        QCOMPARE(r.returncode, 206);
        // A script whose quoting broke never runs at all.
        std::string broken = render_script(command_actions({"Set-MpPreference -CloudBlockLevel 2"}),
                                           fresh_result_path("txn"), {.nonce = "n", .caller_sid = CALLER_SID});
        broken.replace(broken.find("'Set-MpPreference -CloudBlockLevel 2'"), 1, "'x'y");
        QCOMPARE(run_elevated(broken).returncode, 1);
        QCOMPARE(prefs()["CloudBlockLevel"].get<int>(), 0);
    }

    void machine_faults()
    {
        // Tamper Protection swallows a guarded write and reports success.
        const TransactionResult r =
            transact({"Set-MpPreference -DisableRealtimeMonitoring $true", "Set-MpPreference -PUAProtection 2"});
        QVERIFY2(r.ok(), error_of(r).c_str());
        QCOMPARE(prefs()["DisableRealtimeMonitoring"].get<bool>(), false);
        QCOMPARE(prefs()["PUAProtection"].get<int>(), 2);

        // Constrained Language Mode: reads work, in the console's OEM code page (850): a character it holds
        // arrives as its byte there (not UTF-8, so the program sees U+FFFD), any other one as '?'.
        edit_machine([](json& m) {
            m["powershell"]["language_mode"] = "ConstrainedLanguage";
            m["defender"]["status"]["AMRunningMode"] = "Norm\u00e4l \u0141";
        });
        QCOMPARE(run_json(STATUS_SCRIPT)["AMRunningMode"].get<std::string>(), std::string("Norm\uFFFDl ?"));

        QCOMPARE(capability::detect().language_mode, std::string("ConstrainedLanguage"));

        // Passive mode shows in the running mode; a missing module fails every Defender cmdlet.
        edit_machine([](json& m) {
            m["powershell"]["language_mode"] = "FullLanguage";
            m["faults"]["passive_mode"] = true;
        });
        QVERIFY(capability::detect().is_passive());
        edit_machine([](json& m) { m["defender"]["module_available"] = false; });
        try
        {
            run_json(STATUS_SCRIPT);
            QFAIL("Get-MpComputerStatus must fail without the module");
        }
        catch (const PowerShellError& e)
        {
            QVERIFY(e.stderr_text().value_or("").find("is not recognized") != std::string::npos);
        }
        const CapabilityProfile cap = capability::detect();
        QVERIFY(cap.powershell_available && !cap.defender_available);
        QVERIFY(get_preferences().empty());
    }

    void test_seams_hold_the_prompt_and_record_bulk_reads()
    {
        // Neither switch does anything without a test run's CVN_TEST.
        edit_machine([](json& m) {
            m["faults"]["record_bulk_reads"] = true;
            m["faults"]["elevated_delay"] = 0.4;
        });
        const Sections sections = {{"status", std::string(STATUS_SCRIPT)}, {"prefs", std::string(PREFS_SCRIPT)}};
        QVERIFY(try_run_batch(sections).is_object());
        QVERIFY(try_run_batch({{"prefs", std::string(PREFS_SCRIPT)}}).is_object());
        CVN_COMPARE_JSON(machine()["bulk_reads"],
                         json::array({json::array({"status", "prefs"}), json::array({"prefs"})}));

        QElapsedTimer timer;
        timer.start();
        const TransactionResult r = transact({"Set-MpPreference -CloudBlockLevel " + ps_quote(4)});
        QVERIFY2(r.ok(), error_of(r).c_str());
        QVERIFY(timer.elapsed() >= 400);

        qunsetenv("CVN_TEST");
        QVERIFY(try_run_batch(sections).is_object());
        qputenv("CVN_TEST", "1");
        QCOMPARE(machine()["bulk_reads"].size(), std::size_t(2));
    }

    void two_processes_at_once()
    {
        const auto actions = [](const char* tag) {
            std::vector<Action> out;
            for (int i = 0; i < 3; ++i)
                out.push_back(add_exclusion_action("path", std::string("C:\\") + tag + std::to_string(i)));
            return out;
        };
        TransactionResult ra, rb;
        std::thread ta([&] { ra = run_transaction(actions("left")); });
        std::thread tb([&] { rb = run_transaction(actions("right")); });
        ta.join();
        tb.join();
        QVERIFY2(ra.ok(), error_of(ra).c_str());
        QVERIFY2(rb.ok(), error_of(rb).c_str());
        const json paths = prefs()["ExclusionPath"];
        QCOMPARE(paths.size(), std::size_t(2 + 6));
        for (const char* tag : {"left", "right"})
            for (int i = 0; i < 3; ++i)
                QVERIFY(std::find(paths.begin(), paths.end(), json("C:\\" + std::string(tag) + std::to_string(i))) !=
                        paths.end());
    }

    void demo_machine_in_the_data_folder()
    {
        qunsetenv("CVN_SIM_MACHINE");
        cvn::test::DataFolder data;
        QCOMPARE(run_json(STATUS_SCRIPT)["AMRunningMode"].get<std::string>(), std::string("Normal"));
        const json m = read_json_file((data.path() / "Corvane" / "sim-machine.json").string());
        QCOMPARE(m["format"].get<std::string>(), std::string("cvn-sim-machine"));
        QVERIFY(m["events"].size() >= 30);
    }

    void signature_batch_and_shortcut()
    {
        const std::string script =
            std::string(PIN) + std::string(PS_UTF8_PROLOG) + "$paths = @(" +
            ps_quote("C:\\Program Files\\Notepad++\\notepad++.exe") + "," +
            ps_quote("C:\\Users\\jmeyer\\Downloads\\update.js") + "," + ps_quote("C:\\gone\\it's.exe") +
            ")\r\n"
            "$out = @()\r\n"
            "foreach ($p in $paths) {\r\n"
            "  if (-not (Test-Path -LiteralPath $p -PathType Leaf)) { $out += [ordered]@{ Path = $p; Status = "
            "'missing'; Signer = $null }; continue }\r\n"
            "  try {\r\n"
            "    $s = Get-AuthenticodeSignature -LiteralPath $p -ErrorAction Stop\r\n"
            "    $signer = $null; if ($s.SignerCertificate) { $signer = $s.SignerCertificate.Subject }\r\n"
            "    $out += [ordered]@{ Path = $p; Status = $s.Status.ToString(); Signer = $signer }\r\n"
            "  } catch { $out += [ordered]@{ Path = $p; Status = 'error'; Signer = $null } }\r\n"
            "}\r\n"
            "ConvertTo-Json @($out) -Depth 3\r\n";
        std::string text = run_text(script);
        if (text.rfind("\xEF\xBB\xBF", 0) == 0)
            text.erase(0, 3);
        const json rows = json::parse(text);
        QCOMPARE(rows.size(), std::size_t(3));
        QCOMPARE(rows[0]["Status"].get<std::string>(), std::string("Valid"));
        QVERIFY(rows[0]["Signer"].get<std::string>().find("Notepad++") != std::string::npos);
        QCOMPARE(rows[1]["Status"].get<std::string>(), std::string("NotSigned"));
        QCOMPARE(rows[2]["Path"].get<std::string>(), std::string("C:\\gone\\it's.exe"));
        QCOMPARE(rows[2]["Status"].get<std::string>(), std::string("missing"));

        // The sign-in shortcut arrives as one -Command line of quoted literals.
        const std::string lnk = m_dir->path().toStdString() + "/Start'up/Corvane.lnk";
        QVERIFY(QDir().mkpath(QString::fromStdString(lnk.substr(0, lnk.rfind('/')))));
        const std::string line =
            "$ErrorActionPreference='Stop'; $s = (New-Object -ComObject WScript.Shell).CreateShortcut(" +
            ps_quote(lnk) + "); $s.TargetPath = " + ps_quote("C:\\Program Files\\O'Corvane\\corvane.exe") +
            "; $s.Arguments = '--minimized'; $s.WorkingDirectory = " + ps_quote("C:\\Program Files\\O'Corvane") +
            "; $s.Description = " + ps_quote("Corvane") + "; $s.Save()";
        const SimRun r = run_sim({"-NoProfile", "-NonInteractive", "-Command", QString::fromStdString(line)});
        QCOMPARE(r.code, 0);
        const json shortcut = read_json_file(lnk);
        QCOMPARE(shortcut["target"].get<std::string>(), std::string("C:\\Program Files\\O'Corvane\\corvane.exe"));
        QCOMPARE(shortcut["arguments"].get<std::string>(), std::string("--minimized"));
    }
};

QTEST_GUILESS_MAIN(TestSim)
#include "tst_sim.moc"
