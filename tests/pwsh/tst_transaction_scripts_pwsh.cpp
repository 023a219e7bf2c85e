// cvn-test-label: pwsh
// The bulk state read and the broker's transaction script run under PowerShell 7 (standing in for Windows
// PowerShell 5.1) with stand-in Defender cmdlets: one failing part must never take the others with it.
// The scripts are the program's own, taken as they would be launched.
#include "backend/asr.h"
#include "backend/defender_backend.h"
#include "backend/elevation.h"
#include "backend/powershell.h"
#include "controller.h"
#include "cvn_test.h"
#include "model/settings_schema.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

using namespace cvn;
using namespace cvn::backend;

namespace
{
// Keeps the launched scripts and answers like a process that printed nothing.
class RecordingInvoker : public RawInvoker
{
public:
    std::vector<std::string> scripts;
    PSResult invoke(const std::vector<std::string>& argv, int, const Environment&) override
    {
        scripts.push_back(decode_command(argv.back()));
        return {0, "", ""};
    }
};

// Stand-ins for the Defender cmdlets: functions win over cmdlets of the same name. Each call is reported on
// the console, outside any pipeline the scripts capture.
const std::string DEFENDER_STUBS =
    "function Get-MpComputerStatus { throw 'The Defender service is not running (stub)' }\r\n"
    "function Get-MpPreference { [pscustomobject]@{ MAPSReporting = [byte]2; CloudBlockLevel = [byte]4; "
    "DisableRealtimeMonitoring = $false; ExclusionPath = [string[]]@('D:\\Build') } }\r\n"
    "function Get-ProcessMitigation { param([switch]$System) [pscustomobject]@{ Dep = [pscustomobject]@{ Enable = "
    "'ON' }; Aslr = $null; CFG = $null; SEHOP = $null; Heap = $null } }\r\n"
    "function Set-MpPreference { [Console]::Out.WriteLine('CALL Set-MpPreference ' + ($args -join ' ')) }\r\n"
    "function Add-MpPreference {\r\n"
    "    $text = $args -join ' '\r\n"
    "    [Console]::Out.WriteLine('CALL Add-MpPreference ' + $text)\r\n"
    "    if ($text -like '*denied*') { throw 'Access is denied (stub)' }\r\n"
    "}\r\n"
    "function Update-MpSignature { [Console]::Out.WriteLine('CALL Update-MpSignature') }\r\n";

std::vector<Action> actions()
{
    return {
        set_setting_action(*model::setting_by_key("cloud_block_level"), 4, 2),
        add_exclusion_action("path", "C:\\denied\\o'brien"),
        add_exclusion_action("path", "C:\\Build\\\u2018ok\u2019"),
        update_signatures_action(),
    };
}

QStringList calls(const std::string& stdout_text)
{
    QStringList out;
    for (const QString& line : QString::fromStdString(stdout_text).split(QLatin1Char('\n')))
        if (line.trimmed().startsWith(QLatin1String("CALL ")))
            out << line.trimmed();
    return out;
}
} // namespace

class TestTransactionScriptsPwsh : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { CVN_USE_PWSH_AS_POWERSHELL(); }

    void a_failing_bulk_section_leaves_the_others_intact()
    {
        test::DataFolder data;
        auto recorder = std::make_shared<RecordingInvoker>();
        set_raw_invoker(recorder);
        controller::read_state();
        set_raw_invoker(nullptr);
        QCOMPARE(recorder->scripts.size(), std::size_t{1});
        const std::string& bulk = recorder->scripts[0];
        QVERIFY(bulk.find("# CVN-BULK-READ") != std::string::npos);

        // One line per section, each written as its section ends.
        json got = json::object();
        const QStringList lines =
            QString::fromStdString(run_text(DEFENDER_STUBS + bulk, 180)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& line : lines)
        {
            if (line.trimmed().isEmpty())
                continue;
            const json section = json::parse(line.trimmed().toStdString());
            QVERIFY2(section.is_object(), qPrintable(line));
            got.update(section);
        }
        QCOMPARE(lines.size(), 6); // capability, policy, status, prefs, sac, exploit
        QVERIFY(got.contains("status"));
        QVERIFY(got["status"].is_null());
        CVN_COMPARE_JSON(got["status__error"], "The Defender service is not running (stub)");
        // The registry does not exist here, so each policy key reads as missing: a successful read.
        QVERIFY(got["policy"].is_object());
        QVERIFY(!got.contains("policy__error"));
        QVERIFY(!got.contains("prefs__error"));
        QVERIFY(!got.contains("capability__error"));
        QVERIFY(!got.contains("exploit__error"));
        // The preference section is intact and reads like a live one; the mitigation section too.
        const json prefs = get_preferences(got["prefs"]);
        CVN_COMPARE_JSON(prefs["MAPSReporting"], 2);
        CVN_COMPARE_JSON(prefs["CloudBlockLevel"], 4);
        CVN_COMPARE_JSON(prefs["ExclusionPath"], json::array({"D:\\Build"}));
        CVN_COMPARE_JSON(got["exploit"]["Data Execution Prevention (DEP)"], "ON");
        // Smart App Control reads a registry value, which PowerShell 7 on Linux has no drive for: that section
        // fails on its own, as a missing value does on Windows.
        QVERIFY(got["sac"].is_null());
        QVERIFY(got.contains("sac__error"));
        QVERIFY(get_computer_status(got["status"]).empty());
    }

    void a_failing_action_is_recorded_and_the_next_still_runs()
    {
        QTemporaryDir dir;
        const std::string result_path = (std::filesystem::path(dir.path().toStdString()) / "txn.result.json").string();
        const std::vector<Action> batch = actions();
        const std::string out = run_text(DEFENDER_STUBS + render_script(batch, result_path), 120);
        QCOMPARE(calls(out),
                 (QStringList{QStringLiteral("CALL Set-MpPreference -CloudBlockLevel 4"),
                              QStringLiteral("CALL Add-MpPreference -ExclusionPath C:\\denied\\o'brien"),
                              QString::fromUtf8("CALL Add-MpPreference -ExclusionPath C:\\Build\\\u2018ok\u2019"),
                              QStringLiteral("CALL Update-MpSignature")}));

        std::string text = test::read_file(result_path);
        if (text.starts_with("\xEF\xBB\xBF"))
            text.erase(0, 3);
        const json results = json::parse(text)["results"];
        QVERIFY(results.is_array());
        QCOMPARE(results.size(), batch.size());
        for (std::size_t i = 0; i < batch.size(); ++i)
        {
            CVN_COMPARE_JSON(results[i]["index"], i);
            // The program knows key and description from the index; the row never names them.
            QVERIFY(!results[i].contains("setting") && !results[i].contains("description"));
            CVN_COMPARE_JSON(results[i]["ok"], i != 1);
            CVN_COMPARE_JSON(results[i]["error"], i == 1 ? json("Access is denied (stub)") : json(nullptr));
        }
    }

    // Under real PowerShell, against a stand-in Defender that keeps its lists: the lists read before the first
    // action, each list action's observed effect, an undo whose value moved on, and a restore worked out there.
    void list_actions_are_observed_and_undos_checked_first()
    {
        const std::string rule = "e6db77e5-3df2-4cf1-b95a-636979351e5b";
        const std::string stubs =
            "$global:CvnPrefs = [ordered]@{ ExclusionPath = [string[]]@('D:\\Build'); CloudBlockLevel = [byte]6; "
            "ExclusionProcess = [string[]]@('N/A: Must be an administrator to view exclusions'); "
            "AttackSurfaceReductionRules_Ids = [string[]]@('{E6DB77E5-3DF2-4CF1-B95A-636979351E5B}'); "
            "AttackSurfaceReductionRules_Actions = [byte[]]@(1); "
            "AttackSurfaceReductionRules_RuleSpecificExclusions_Id = [string[]]@('{" +
            rule +
            "}'); "
            "AttackSurfaceReductionRules_RuleSpecificExclusions = [string[]]@('C:\\Old\\x.exe') }\r\n"
            "function Get-MpPreference { [pscustomobject]$global:CvnPrefs }\r\n"
            "function Set-CvnStubList($name, $values) { $global:CvnPrefs[$name] = [string[]]@($values) }\r\n"
            "function Add-MpPreference { [CmdletBinding()] param([string[]]$ExclusionPath, "
            "[string]$AttackSurfaceReductionRules_RuleSpecificExclusions_Id, "
            "[string]$AttackSurfaceReductionRules_RuleSpecificExclusions)\r\n"
            "  [Console]::Out.WriteLine('CALL Add ' + ((@($ExclusionPath) + "
            "$AttackSurfaceReductionRules_RuleSpecificExclusions_Id + "
            "$AttackSurfaceReductionRules_RuleSpecificExclusions "
            "| Where-Object { $_ }) -join ' '))\r\n"
            "  foreach ($p in @($ExclusionPath)) { if ($p -and @($global:CvnPrefs.ExclusionPath) -notcontains $p) { "
            "Set-CvnStubList 'ExclusionPath' (@($global:CvnPrefs.ExclusionPath) + $p) } }\r\n"
            "  if ($AttackSurfaceReductionRules_RuleSpecificExclusions_Id) { "
            "Set-CvnStubList 'AttackSurfaceReductionRules_RuleSpecificExclusions_Id' "
            "(@($global:CvnPrefs.AttackSurfaceReductionRules_RuleSpecificExclusions_Id) + "
            "$AttackSurfaceReductionRules_RuleSpecificExclusions_Id); "
            "Set-CvnStubList 'AttackSurfaceReductionRules_RuleSpecificExclusions' "
            "(@($global:CvnPrefs.AttackSurfaceReductionRules_RuleSpecificExclusions) + "
            "$AttackSurfaceReductionRules_RuleSpecificExclusions) }\r\n"
            "}\r\n"
            "function Remove-MpPreference { [CmdletBinding()] param([string[]]$ExclusionPath, "
            "[string]$AttackSurfaceReductionRules_RuleSpecificExclusions_Id, "
            "[string]$AttackSurfaceReductionRules_RuleSpecificExclusions)\r\n"
            "  [Console]::Out.WriteLine('CALL Remove ' + ((@($ExclusionPath) + "
            "$AttackSurfaceReductionRules_RuleSpecificExclusions_Id + "
            "$AttackSurfaceReductionRules_RuleSpecificExclusions "
            "| Where-Object { $_ }) -join ' '))\r\n"
            "  if ($ExclusionPath) { Set-CvnStubList 'ExclusionPath' @($global:CvnPrefs.ExclusionPath | Where-Object { "
            "$ExclusionPath -notcontains $_ }) }\r\n"
            "  if ($AttackSurfaceReductionRules_RuleSpecificExclusions_Id) { "
            "Set-CvnStubList 'AttackSurfaceReductionRules_RuleSpecificExclusions_Id' @(); "
            "Set-CvnStubList 'AttackSurfaceReductionRules_RuleSpecificExclusions' @() }\r\n"
            "}\r\n"
            "function Set-MpPreference { param($CloudBlockLevel) [Console]::Out.WriteLine('CALL Set ' + "
            "$CloudBlockLevel); "
            "$global:CvnPrefs.CloudBlockLevel = [byte]$CloudBlockLevel }\r\n";
        const model::Setting& cloud = *model::setting_by_key("cloud_block_level");
        auto undo = [](Action a) {
            a.expects_old_value = true;
            return a;
        };
        const std::vector<Action> batch = {
            add_exclusion_action("path", "D:\\Build"),
            add_exclusion_action("path", "D:\\New"),
            remove_exclusion_action("path", "C:\\nothere"),
            undo(set_setting_action(cloud, 0, 2)),
            undo(set_rule_action(rule, json("Disabled"), json("AuditMode"))),
            undo(set_setting_action(cloud, 0, 6)),
            add_exclusion_action("process", "C:\\Tools\\a.exe"),
            restore_list_action("exclusion:path", {"D:\\Build", "E:\\Back"}),
            restore_rule_exclusions_action({{rule, "C:\\New\\y.exe"}}),
            restore_list_action("exclusion:process", {}),
        };
        QTemporaryDir dir;
        const std::string result_path = (std::filesystem::path(dir.path().toStdString()) / "txn.result.json").string();
        const std::string out = run_text(stubs + render_script(batch, result_path), 120);
        std::string text = test::read_file(result_path);
        if (text.starts_with("\xEF\xBB\xBF"))
            text.erase(0, 3);
        const json got = json::parse(text);
        CVN_COMPARE_JSON(got["lists"]["ExclusionPath"], json::array({"D:\\Build"}));
        QCOMPARE(got["lists_at"].get<std::string>().size(), std::size_t(19));
        const json& rows = got["results"];
        QCOMPARE(rows.size(), batch.size());
        CVN_COMPARE_JSON(rows[0]["changed"], false);
        CVN_COMPARE_JSON(rows[1]["changed"], true);
        CVN_COMPARE_JSON(rows[2]["changed"], false);
        // The cloud level moved on to 6 and rule 3 to Block: nothing was written for either.
        CVN_COMPARE_JSON(rows[3]["moved"], true);
        CVN_COMPARE_JSON(rows[3]["live"], 6);
        CVN_COMPARE_JSON(rows[4]["moved"], true);
        CVN_COMPARE_JSON(rows[4]["live"], 1);
        // The value this undo expects is the live one: it runs.
        CVN_COMPARE_JSON(rows[5]["moved"], false);
        CVN_COMPARE_JSON(rows[5]["ok"], true);
        // The stand-in does not even have process exclusions to add to: the action fails, nothing is observed.
        CVN_COMPARE_JSON(rows[6]["ok"], false);
        CVN_COMPARE_JSON(rows[6]["changed"], nullptr);
        CVN_COMPARE_JSON(rows[7]["removed"], json::array({"D:\\New"}));
        CVN_COMPARE_JSON(rows[7]["added"], json::array({"E:\\Back"}));
        CVN_COMPARE_JSON(rows[8]["removed"], json::array({rule + "|C:\\Old\\x.exe"}));
        CVN_COMPARE_JSON(rows[8]["added"], json::array({rule + "|C:\\New\\y.exe"}));
        // A list Defender hides from administrators is never restored.
        CVN_COMPARE_JSON(rows[9]["ok"], false);
        QVERIFY(rows[9]["error"].get<std::string>().find("hides this list") != std::string::npos);
        QCOMPARE(calls(out), (QStringList{QStringLiteral("CALL Add D:\\Build"), QStringLiteral("CALL Add D:\\New"),
                                          QStringLiteral("CALL Remove C:\\nothere"), QStringLiteral("CALL Set 0"),
                                          QStringLiteral("CALL Remove D:\\New"), QStringLiteral("CALL Add E:\\Back"),
                                          QString::fromStdString("CALL Remove " + rule + " C:\\Old\\x.exe"),
                                          QString::fromStdString("CALL Add " + rule + " C:\\New\\y.exe")}));
    }

    void the_executed_form_runs_nothing_when_it_cannot_lock_its_result_folder()
    {
        // On Windows the executed form first creates its result folder and file owned by Administrators with
        // inheritance cut. PowerShell 7 on Linux has no access-control API, so that step fails here, as it
        // does on Windows when the folder cannot be created or locked: the script must stop with its prepare
        // exit code before the first action.
        QTemporaryDir dir;
        const std::string result_path =
            (std::filesystem::path(dir.path().toStdString()) / "run" / "txn.result.json").string();
        const std::string script =
            DEFENDER_STUBS + render_script(actions(), result_path,
                                           {.nonce = std::string(32, 'a'), .caller_sid = std::string("S-1-5-32-545")});
        const PSResult r = raw_invoke(build_argv(script), 120);
        QCOMPARE(r.returncode, BROKER_EXIT_PREPARE_FAILED);
        QVERIFY2(r.stderr_text.find("CVN-BROKER-PREPARE-FAILED:") != std::string::npos, r.stderr_text.c_str());
        QVERIFY(calls(r.stdout_text).isEmpty());
        QVERIFY(!std::filesystem::exists(result_path));
    }

    // The launch of a transaction too large for one command line: the command reads the payload file once,
    // checks its SHA-256 and runs exactly the bytes it read, as strict UTF-8, with the nonce from the command
    // line. A changed, foreign or broken file runs nothing.
    void the_payload_launch_runs_only_the_file_it_was_given_data()
    {
        QTest::addColumn<QByteArray>("written");  // the file the program wrote (and hashed)
        QTest::addColumn<QByteArray>("replaced"); // what the file holds at the launch, empty: unchanged
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("out");
        const QByteArray body =
            QByteArray("[Console]::Out.WriteLine('RAN ' + $cvnNonce + ' J\xC3\xBCrgen')\r\nexit 7\r\n");
        QTest::addRow("the file as written runs, its exit code ends the command")
            << body << QByteArray() << 7 << QString::fromUtf8("RAN n0nce J\u00fcrgen");
        QTest::addRow("a file changed after it was written runs nothing")
            << body << QByteArray(body + "[Console]::Out.WriteLine('INJECTED')\r\n") << BROKER_EXIT_PAYLOAD_MISMATCH
            << QString();
        QTest::addRow("invalid UTF-8 runs nothing")
            << QByteArray("[Console]::Out.WriteLine('x\xFF')\r\n") << QByteArray() << 1 << QString();
    }
    void the_payload_launch_runs_only_the_file_it_was_given()
    {
        QFETCH(QByteArray, written);
        QFETCH(QByteArray, replaced);
        QFETCH(int, code);
        QFETCH(QString, out);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cvn-payload-test.ps1"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(replaced.isEmpty() ? written : replaced);
        file.close();
        const std::string hash = QCryptographicHash::hash(written, QCryptographicHash::Sha256).toHex().toStdString();
        const std::string launch =
            render_payload_launch(path.toStdString(), hash, "n0nce", 4102444800LL * 10000000LL + 621355968000000000LL);
        // The launch script carries its own pin, as the broker launches it.
        const PSResult r = raw_invoke(
            {powershell_exe(), "-NoProfile", "-NonInteractive", "-EncodedCommand", encode_command(launch)}, 120);
        QCOMPARE(r.returncode, code);
        QCOMPARE(QString::fromStdString(r.stdout_text).trimmed(), out);
        if (code == BROKER_EXIT_PAYLOAD_MISMATCH)
            QVERIFY2(r.stderr_text.find("CVN-BROKER-PAYLOAD-MISMATCH") != std::string::npos, r.stderr_text.c_str());
    }
};

QTEST_GUILESS_MAIN(TestTransactionScriptsPwsh)
#include "tst_transaction_scripts_pwsh.moc"
