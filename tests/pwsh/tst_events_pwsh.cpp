// cvn-test-label: pwsh
// The event-read script and the ASR builders' commands under a real PowerShell (7, standing in for Windows
// PowerShell 5.1). The log's export (wevtutil) is a stand-in script that prints the fixture events, and the
// Defender cmdlets are functions: the rows must arrive exactly as the program's XML reader makes them from the
// fixtures, and every hostile value must reach its parameter unchanged.
#include "backend/asr.h"
#include "backend/events.h"
#include "backend/powershell.h"
#include "cvn_test.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace cvn::backend;
using cvn::json;

namespace
{
const std::vector<std::string> FIXTURES = {
    "np_1126_block.xml",
    "np_1125_audit.xml",
    "cfa_1124_audit.xml",
    "cfa_1123_block.xml",
    "threat_1117_action.xml",
    "threat_1116_detected.xml",
    "asr_1122_psexec_wmi_audit.xml",
    "asr_1121_office_macro.xml",
    "asr_1121_old_field_names.xml",
};

std::string fixture(const std::string& name)
{
    return cvn::test::read_file(cvn::test::data_file("events/" + name));
}

// A stand-in for the log's tool under a fake Windows folder: System32\wevtutil.exe, a shell script that prints the
// log's configuration (gl), or the fixtures, newest first, filtered on the query's event ids and capped at /c:
// like the real one (qe), and fails for an unknown log.
class StandInLog
{
public:
    explicit StandInLog(bool enabled = true)
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("System32"));
        std::string script = "#!/bin/sh\n"
                             "[ \"$2\" = 'Microsoft-Windows-Windows Defender/Operational' ] || { echo 'Failed to "
                             "read events. The specified channel could not be found.' >&2; exit 15007; }\n"
                             "[ \"$1\" = gl ] && { echo '<?xml version=\"1.0\" encoding=\"UTF-8\"?>'; echo '<channel "
                             "name=\"Microsoft-Windows-Windows Defender/Operational\" enabled=\"" +
                             std::string(enabled ? "true" : "false") +
                             "\" type=\"Operational\">'; echo '</channel>'; exit 0; }\n"
                             "q=\"$3\"; c=\"${4#/c:}\"; n=0\n"
                             "emit() { case \"$q\" in *\"EventID=$1\"[!0-9]*) if [ $n -lt $c ]; then cat \"$2\"; "
                             "echo; n=$((n+1)); fi;; esac; }\n";
        for (const std::string& name : FIXTURES)
        {
            const RawEventRow row = parse_event_xml(fixture(name));
            script += "emit " + std::to_string(row["EventId"].get<int>()) + " '" +
                      cvn::test::data_file("events/" + name).string() + "'\n";
        }
        const QString exe = m_dir.filePath(QStringLiteral("System32/wevtutil.exe"));
        QFile file(exe);
        if (file.open(QIODevice::WriteOnly))
            file.write(script.c_str());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The read as the program launches it, with the fake Windows folder. With `exit_code`, the tool is a function
    // that only ends with that code, as Windows' wevtutil does for a log that does not exist (a shell script can
    // end with no code above 255).
    json run(std::span<const int> ids, int max_events, std::string_view log = DEFENDER_LOG,
             std::optional<int> exit_code = std::nullopt) const
    {
        JsonOptions options;
        options.depth = 4;
        options.as_list = true;
        options.timeout = 120;
        std::string script = operational_events_script(ids, max_events);
        if (log != DEFENDER_LOG)
        {
            for (std::size_t at; (at = script.find(std::string(DEFENDER_LOG))) != std::string::npos;)
                script.replace(at, DEFENDER_LOG.size(), log);
        }
        std::string prolog = "$env:SystemRoot = " + ps_quote(m_dir.path().toStdString()) + "\r\n";
        if (exit_code)
        {
            const std::string tool = "$w = Join-Path $env:SystemRoot 'System32\\wevtutil.exe'";
            script.replace(script.find(tool), tool.size(),
                           "function wevtutil-stand-in { $global:LASTEXITCODE = " + std::to_string(*exit_code) +
                               " }\r\n$w = 'wevtutil-stand-in'");
        }
        return run_json(prolog + script, options);
    }

private:
    QTemporaryDir m_dir;
};

const std::string CMDLET_STUBS = "function Add-MpPreference { $args }\r\n"
                                 "function Remove-MpPreference { $args }\r\n";

const std::vector<std::string> HOSTILE = {
    "C:\\Users\\o'brien\\x.exe",
    "D:\\\u2018a\u2019 \u201ab\u201b ''\u2019\u2019.exe",
    "C:\\$(Remove-Item C:\\ -Recurse)\\$env:PATH.exe",
    "C:\\tick`n``\\\"quoted\".exe",
    "C:\\x'; Set-MpPreference -DisableRealtimeMonitoring $true; '.exe",
};
} // namespace

class TestEventsPwsh : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { CVN_USE_PWSH_AS_POWERSHELL(); }

    void script_rows_match_the_xml_reader()
    {
        static constexpr std::array<int, 8> ALL{1116, 1117, 1121, 1122, 1123, 1124, 1125, 1126};
        const StandInLog log;
        const EventRead read = read_operational_events(ALL, 200, log.run(ALL, 200).at(0));
        QCOMPARE(read.status, EventLogStatus::ok);
        QCOMPARE(read.skipped, std::size_t(0));
        const std::vector<RawEventRow>& rows = read.events;
        QCOMPARE(rows.size(), FIXTURES.size());
        for (std::size_t i = 0; i < FIXTURES.size(); ++i)
        {
            // Field order, empty fields as null, decoded entities: the two transports agree to the byte.
            const RawEventRow expected = parse_event_xml(fixture(FIXTURES[i]));
            QVERIFY2(rows[i] == expected, (FIXTURES[i] + ": " + rows[i].dump()).c_str());
        }
    }

    void script_filters_and_caps()
    {
        const StandInLog log;
        QList<int> ids;
        for (const auto& r : get_asr_events(2, ASR_EVENT_IDS, log.run(ASR_EVENT_IDS, 2).at(0)).events)
            ids << r["event_id"].get<int>();
        QCOMPARE(ids, (QList<int>{1122, 1121}));
        const auto cfa = get_cfa_events(200, log.run(CFA_EVENT_IDS, 200).at(0)).events;
        QCOMPARE(cfa.size(), std::size_t(2));
        CVN_COMPARE_JSON(cfa[0]["mode"], "audit");
        CVN_COMPARE_JSON(cfa[0]["app"], "C:\\Program Files\\PhotoTool\\phototool.exe");
        CVN_COMPARE_JSON(cfa[0]["record_id"], 48392);
        // No matching event prints nothing, which reads as no rows.
        static constexpr std::array<int, 1> NONE{5007};
        const json none = log.run(NONE, 10);
        CVN_COMPARE_JSON(none.at(0)["Xml"], json(""));
        const EventRead empty = read_operational_events(NONE, 10, none.at(0));
        QVERIFY(empty.events.empty() && empty.status == EventLogStatus::ok);
        // A failed export is an error of the read, never "no events".
        QVERIFY_THROWS_EXCEPTION(PowerShellError, log.run(NONE, 10, "Microsoft-Windows-Nothing/Operational"));
    }

    // The log's configuration and its exit codes as the script reads them: a disabled log still gives what it
    // holds, a missing one (15007) is named and its export never runs, and any other failure of the configuration
    // read leaves the log's state unknown but the export standing.
    void script_tells_the_log_states_apart()
    {
        const StandInLog disabled(false);
        const EventRead read = get_np_events(200, disabled.run(NP_EVENT_IDS, 200).at(0));
        QCOMPARE(read.status, EventLogStatus::log_disabled);
        QCOMPARE(read.events.size(), std::size_t(2));

        const StandInLog log;
        const json missing = log.run(NP_EVENT_IDS, 200, DEFENDER_LOG, 15007);
        CVN_COMPARE_JSON(missing, json::array({json{{"Missing", true}}}));
        QCOMPARE(get_np_events(200, missing.at(0)).status, EventLogStatus::log_missing);
        // Access denied (5) to everything: the configuration is unknown, and the export then fails as a whole.
        QVERIFY_THROWS_EXCEPTION(PowerShellError, log.run(NP_EVENT_IDS, 200, DEFENDER_LOG, 5));
    }

    void asr_values_reach_their_parameters()
    {
        struct Case
        {
            Action action;
            json args;
        };
        const std::string rule = "d4f940ab-401b-4efc-aadc-ad5f3c50688a";
        std::vector<Case> cases;
        cases.push_back(
            {set_rule_action("{D4F940AB-401B-4EFC-AADC-AD5F3C50688A}", "warn"),
             json::array({"-AttackSurfaceReductionRules_Ids", rule, "-AttackSurfaceReductionRules_Actions", "Warn"})});
        for (const std::string& path : HOSTILE)
        {
            cases.push_back(
                {add_global_exclusion_action(path), json::array({"-AttackSurfaceReductionOnlyExclusions", path})});
            cases.push_back(
                {remove_global_exclusion_action(path), json::array({"-AttackSurfaceReductionOnlyExclusions", path})});
            const json per_rule = json::array({"-AttackSurfaceReductionRules_RuleSpecificExclusions_Id", rule,
                                               "-AttackSurfaceReductionRules_RuleSpecificExclusions", path});
            cases.push_back({add_rule_specific_exclusion_action(rule, path), per_rule});
            cases.push_back({remove_rule_specific_exclusion_action(rule, path), per_rule});
        }
        Sections sections;
        for (std::size_t i = 0; i < cases.size(); ++i)
            sections.emplace_back("c" + std::to_string(i), CMDLET_STUBS + cases[i].action.command);
        const json got = try_run_batch(sections);
        QVERIFY2(got.is_object() && !got.empty(), "the batch did not run");
        for (std::size_t i = 0; i < cases.size(); ++i)
        {
            const json& args = got["c" + std::to_string(i)];
            QVERIFY2(args == cases[i].args, (cases[i].action.command + " gave " + args.dump()).c_str());
        }
    }
};

QTEST_GUILESS_MAIN(TestEventsPwsh)
#include "tst_events_pwsh.moc"
