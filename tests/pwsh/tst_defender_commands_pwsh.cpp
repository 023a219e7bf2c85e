// cvn-test-label: pwsh
// The builders' commands judged by a real PowerShell (7, standing in for Windows PowerShell 5.1): the Defender
// cmdlets are replaced by functions that hand back their arguments, so each command must parse and every
// hostile value must reach its parameter unchanged and in one piece.
#include "backend/defender_backend.h"
#include "cvn_test.h"
#include "model/settings_schema.h"

#include <QDir>
#include <QStandardPaths>
#include <QTest>

using namespace cvn::backend;
using cvn::json;

namespace
{
// Functions win over cmdlets of the same name, so nothing real is ever called.
const std::string STUBS = "function Add-MpPreference { $args }\r\n"
                          "function Remove-MpPreference { $args }\r\n"
                          "function Set-MpPreference { $args }\r\n"
                          "function Update-MpSignature { 'updated' }\r\n"
                          "function Join-Path { \"$($args[0])|$($args[1])\" }\r\n"
                          "function Start-Process { $args }\r\n";

const std::vector<std::string> HOSTILE = {
    "C:\\Users\\o'brien\\x",
    "D:\\\u2018a\u2019 \u201ab\u201b ''\u2019\u2019",
    "C:\\$(Remove-Item C:\\ -Recurse)\\$env:PATH",
    "C:\\tick`n``\\\"quoted\"",
    "C:\\x'; Remove-Item C:\\; '",
    "C:\\Users\\J\u00f6rg\\\u6587\u6863",
};
} // namespace

class TestDefenderCommandsPwsh : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { CVN_USE_PWSH_AS_POWERSHELL(); }

    void every_value_reaches_its_parameter()
    {
        // (action, parameter the value must bind to, value it must arrive as); one process for all of them.
        struct Case
        {
            Action action;
            std::string parameter;
            json value;
        };
        std::vector<Case> cases;
        for (const std::string& value : HOSTILE)
        {
            cases.push_back({add_exclusion_action("path", value), "-ExclusionPath", value});
            cases.push_back({remove_exclusion_action("process", value), "-ExclusionProcess", value});
            // An added extension must be one; a removal takes the stored entry verbatim, whatever it holds.
            cases.push_back({remove_exclusion_action("extension", value), "-ExclusionExtension", value});
            cases.push_back({add_cfa_allowed_app_action(value), "-ControlledFolderAccessAllowedApplications", value});
            cases.push_back(
                {remove_cfa_protected_folder_action(value), "-ControlledFolderAccessProtectedFolders", value});
        }
        const auto& realtime = *cvn::model::setting_by_key("realtime_monitoring");
        const auto& block_level = *cvn::model::setting_by_key("cloud_block_level");
        cases.push_back({set_setting_action(realtime, true), "-DisableRealtimeMonitoring", false});
        cases.push_back({set_setting_action(realtime, false), "-DisableRealtimeMonitoring", true});
        cases.push_back({set_setting_action(block_level, 6), "-CloudBlockLevel", 6});

        Sections sections;
        for (size_t i = 0; i < cases.size(); ++i)
            sections.emplace_back("c" + std::to_string(i), STUBS + cases[i].action.command);
        const json got = try_run_batch(sections);
        QVERIFY2(got.is_object() && !got.empty(), "the batch did not run");
        for (size_t i = 0; i < cases.size(); ++i)
        {
            const json& args = got["c" + std::to_string(i)];
            const json expected = json::array({cases[i].parameter, cases[i].value});
            QVERIFY2(args == expected, (cases[i].action.command + " gave " + args.dump()).c_str());
        }
    }

    void scan_arguments_arrive_as_one_text()
    {
        const std::vector<std::pair<std::optional<std::string>, std::string>> scans = {
            {std::nullopt, "-Scan -ScanType 1"},
            {"D:\\Data\\", "-Scan -ScanType 3 -File \"D:\\Data\""},
            {"C:\\", "-Scan -ScanType 3 -File \"C:\\\\\""},
            {"\"D:\\Bob's \u2018files\u2019\"", "-Scan -ScanType 3 -File \"D:\\Bob's \u2018files\u2019\""},
            {"D:\\$(whoami)`t", "-Scan -ScanType 3 -File \"D:\\$(whoami)`t\""},
        };
        Sections sections;
        for (size_t i = 0; i < scans.size(); ++i)
        {
            const Action action = start_scan_action(scans[i].first ? "custom" : "quick", scans[i].first);
            sections.emplace_back("s" + std::to_string(i), STUBS + action.command);
        }
        sections.emplace_back("update", STUBS + update_signatures_action().command);
        const json got = try_run_batch(sections);
        QVERIFY2(got.is_object() && !got.empty(), "the batch did not run");
        for (size_t i = 0; i < scans.size(); ++i)
        {
            const json& args = got["s" + std::to_string(i)];
            QVERIFY2(args.is_array() && args.size() == 5, args.dump().c_str());
            QVERIFY2(args[0].get<std::string>().ends_with("|Windows Defender\\MpCmdRun.exe"), args.dump().c_str());
            CVN_COMPARE_JSON(args[1], json("-ArgumentList"));
            CVN_COMPARE_JSON(args[2], json(scans[i].second));
            CVN_COMPARE_JSON(args[3], json("-WindowStyle"));
            CVN_COMPARE_JSON(args[4], json("Hidden"));
        }
        CVN_COMPARE_JSON(got["update"], json("updated"));
    }
};

QTEST_GUILESS_MAIN(TestDefenderCommandsPwsh)
#include "tst_defender_commands_pwsh.moc"
