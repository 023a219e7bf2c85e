// cvn-test-label: integration
// Servers judged as servers, through the real cvn and the stand-in's Server Core machines: Network Protection in
// Block counts only with the Windows Server opt-in (status, plan, report), the opt-in is named with the command
// that sets it and never planned as a change, and the server-only ASR rule is judged by the server baseline.
#include "cli_run.h"
#include "cvn_test.h"
#include "server_cases.h"
#include "sim_case.h"

#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <string>

using cvn::json;
using cvn::test::CliRun;
using cvn::test::run_cvn;
using cvn::test::run_cvn_all;

namespace
{
const std::string RULE19 = "a8f5898e-1dc8-49a9-9878-85004b8a61e6";

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Text output with every run of blanks and line breaks as one blank: what a wrapped paragraph says.
std::string flat(const std::string& text)
{
    std::string out;
    for (const char c : text)
    {
        const bool blank = c == ' ' || c == '\n';
        if (blank && (out.empty() || out.back() == ' '))
            continue;
        out += blank ? ' ' : c;
    }
    return out;
}

const json& row_with(const json& rows, const char* member, const std::string& value)
{
    static const json none;
    for (const json& row : rows)
    {
        if (row.value(member, json()) == json(value))
            return row;
    }
    return none;
}

json enforced_value(const std::string& expected)
{
    if (expected == "yes")
        return true;
    if (expected == "no")
        return false;
    return nullptr;
}

const json* skipped_optin(const json& plan)
{
    for (const json& item : plan["skipped"])
    {
        if (item.value("key", "") == "np:server_optin")
            return &item;
    }
    return nullptr;
}
} // namespace

class TestCliServer : public QObject
{
    Q_OBJECT

    QTemporaryDir m_out;

    QString file(const char* name) const { return m_out.filePath(QString::fromLatin1(name)); }

private Q_SLOTS:
    void network_protection_counts_only_with_the_opt_in_data()
    {
        QTest::addColumn<int>("index");
        for (std::size_t i = 0; i < cvn::test::server_cases().size(); ++i)
            QTest::addRow("%s", cvn::test::server_cases()[i].name) << static_cast<int>(i);
    }
    void network_protection_counts_only_with_the_opt_in()
    {
        QFETCH(int, index);
        const cvn::test::ServerCase& c = cvn::test::server_cases()[static_cast<std::size_t>(index)];
        const auto sim = cvn::test::server_case_machine(c);
        const QString report = file("report.json");
        const std::vector<CliRun> runs = run_cvn_all({{"status", "--json"},
                                                      {"status"},
                                                      {"plan", "--preset", "hardening-asr-block", "--json"},
                                                      {"report", report}});
        for (const CliRun& r : runs)
            QVERIFY2(r.code == 0, r.describe().c_str());
        const std::string expected_enforced = c.enforced;
        const std::string command = c.command;

        // The state record: the posture says it, "enforcement" says why and what sets it.
        const json state = runs[0].document();
        const json& np = row_with(state["settings"], "key", "network_protection");
        CVN_COMPARE_JSON(np["current"], json(1));
        QCOMPARE(QString::fromStdString(np.value("posture", "")), QString::fromLatin1(c.posture));
        if (expected_enforced.empty())
            QVERIFY2(!np.contains("enforcement"), np.dump().c_str());
        else
        {
            const json& enforcement = np["enforcement"];
            CVN_COMPARE_JSON(enforcement["enforced"], enforced_value(expected_enforced));
            CVN_COMPARE_JSON(enforcement["command"], command.empty() ? json(nullptr) : json(command));
            const std::string finding = enforcement.value("finding", "");
            QVERIFY2(finding.starts_with(expected_enforced == "yes"  ? "enforced: "
                                         : expected_enforced == "no" ? "not enforced: "
                                                                     : "enforcement unknown: "),
                     finding.c_str());
        }

        // For people: the posture column and a line that says why, with the command; nothing when enforced.
        const std::string text = flat(runs[1].out);
        if (expected_enforced == "no" || expected_enforced == "unknown")
        {
            const std::string verdict = expected_enforced == "no" ? "not enforced" : "enforcement unknown";
            QVERIFY2(contains(text, verdict), text.c_str());
            QVERIFY2(contains(text, "Network Protection - " + verdict + ": "), text.c_str());
            QVERIFY2(contains(text, "CVN never sets it on its own - set it with: " + command), text.c_str());
            QVERIFY2(!contains(text, "AllowDatagramProcessingOnWinServer"), text.c_str());
        }
        else
            QVERIFY2(!contains(text, "not enforced") && !contains(text, "enforcement unknown"), text.c_str());

        // The preset plan names a missing opt-in as skipped, with its command, and never plans it.
        const json plan = runs[2].document();
        for (const json& action : plan["actions"])
            QVERIFY2(action.value("setting_key", "") != "np:server_optin", action.dump().c_str());
        const json* item = skipped_optin(plan);
        if (command.empty())
            QVERIFY2(item == nullptr, plan["skipped"].dump().c_str());
        else
        {
            QVERIFY2(item != nullptr, plan["skipped"].dump().c_str());
            QCOMPARE(item->value("reason", ""), std::string("server_opt_in"));
            QCOMPARE(item->value("command", ""), command);
            QVERIFY2(contains(item->value("detail", ""), "set it with: " + command), item->dump().c_str());
        }

        // The report: a mode that is not in force is not compliant, an unknown one is not counted.
        const json doc = json::parse(cvn::test::read_file(report.toStdString()));
        const json& reported = row_with(doc["settings"], "key", "network_protection");
        CVN_COMPARE_JSON(reported["compliant"], expected_enforced == "no"        ? json(false)
                                                : expected_enforced == "unknown" ? json(nullptr)
                                                                                 : json(true));
        QCOMPARE(reported.contains("enforcement"), !expected_enforced.empty());
    }

    void every_report_format_names_the_missing_opt_in()
    {
        const auto sim = cvn::test::server_case_machine(cvn::test::server_cases()[1]);
        const QString csv = file("report.csv");
        const QString html = file("report.html");
        for (const CliRun& r : run_cvn_all({{"report", csv}, {"report", html}}))
            QVERIFY2(r.code == 0, r.describe().c_str());
        const std::string finding =
            "not enforced: Windows Server ignores the Network Protection mode while AllowNetworkProtectionOnWinServer "
            "is off";
        const std::string command = "Set-MpPreference -AllowNetworkProtectionOnWinServer $true";
        // A row kind of its own in the CSV: the setting rows keep their form for the parsers that read them.
        const std::string csv_text = cvn::test::read_file(csv.toStdString());
        bool found = false;
        for (const std::string& line : cvn::test::lines_of(csv_text))
        {
            if (!line.starts_with("setting-enforcement,"))
                continue;
            found = true;
            QVERIFY2(line.starts_with("setting-enforcement,Network Protection,not enforced,Block (1),,"), line.c_str());
            QVERIFY2(contains(line, finding) && contains(line, command) && line.ends_with(",no"), line.c_str());
        }
        QVERIFY2(found, csv_text.c_str());
        QVERIFY2(contains(csv_text, "\nsetting,Network Protection,available,Block (1),Block (1),cloud,no\n"),
                 csv_text.c_str());
        const std::string html_text = cvn::test::read_file(html.toStdString());
        QVERIFY2(contains(html_text, finding) &&
                     contains(html_text, "Set-MpPreference -AllowNetworkProtectionOnWinServer "
                                         "$true"),
                 html_text.c_str());
    }

    void the_server_only_rule_follows_the_role_data()
    {
        QTest::addColumn<QString>("release");
        QTest::addColumn<QString>("recommended");
        QTest::addColumn<bool>("compliant");
        QTest::addColumn<bool>("planned");
        // Rule 19 is off on both machines: right on a workstation, below the baseline on a server.
        QTest::addRow("workstation") << ""
                                     << "Disabled" << true << false;
        QTest::addRow("Server 2022") << "2022"
                                     << "Enabled" << false << true;
    }
    void the_server_only_rule_follows_the_role()
    {
        QFETCH(QString, release);
        QFETCH(QString, recommended);
        QFETCH(bool, compliant);
        QFETCH(bool, planned);
        cvn::test::SimCase sim(release.isEmpty() ? QStringList{} : QStringList{QStringLiteral("--server"), release});
        const QString report = file("rules.json");
        const std::vector<CliRun> runs = run_cvn_all({{"status", "--json"},
                                                      {"status"},
                                                      {"plan", "--preset", "hardening-asr-block", "--json"},
                                                      {"report", report}});
        for (const CliRun& r : runs)
            QVERIFY2(r.code == 0, r.describe().c_str());
        const json state = runs[0].document();
        const json& rule = row_with(state["asr_config"], "guid", RULE19);
        QCOMPARE(QString::fromStdString(rule.value("recommended", "")), recommended);
        QCOMPARE(QString::fromStdString(rule.value("action", "")), QStringLiteral("Disabled"));

        bool line_found = false;
        for (const std::string& line : cvn::test::lines_of(runs[1].out))
        {
            if (!line.starts_with("  19  "))
                continue;
            line_found = true;
            QVERIFY2(line.ends_with(compliant ? "  ok" : "  below"), line.c_str());
        }
        QVERIFY2(line_found, runs[1].out.c_str());

        bool in_plan = false;
        const json plan = runs[2].document();
        for (const json& action : plan["actions"])
            in_plan = in_plan || action.value("setting_key", "") == "asr:" + RULE19;
        QCOMPARE(in_plan, planned);

        const json doc = json::parse(cvn::test::read_file(report.toStdString()));
        const json& reported = row_with(doc["asr"], "guid", RULE19);
        CVN_COMPARE_JSON(reported["compliant"], json(compliant));
        QCOMPARE(QString::fromStdString(reported.value("recommended", "")), recommended);
    }

    void a_german_run_says_it_in_german()
    {
        const auto sim = cvn::test::server_case_machine(cvn::test::server_cases()[1]);
        const CliRun r = run_cvn({"status", "--lang", "de"});
        QVERIFY2(r.code == 0, r.describe().c_str());
        const std::string text = flat(r.out);
        QVERIFY2(contains(text, "Netzwerkschutz - nicht durchgesetzt: Windows Server ignoriert den Modus des "
                                "Netzwerkschutzes, solange AllowNetworkProtectionOnWinServer aus ist"),
                 text.c_str());
        QVERIFY2(contains(text, "CVN setzt sie nie von sich aus - setzen Sie sie mit: Set-MpPreference "
                                "-AllowNetworkProtectionOnWinServer $true"),
                 text.c_str());
        QVERIFY2(!contains(text, "enforce") && !contains(text, "never sets"), text.c_str());
    }

    void the_fleet_script_export_names_its_opt_in_switch()
    {
        cvn::test::SimCase sim;
        const QString script = file("deploy.ps1");
        const CliRun r = run_cvn({"deploy-script", script, "--preset", "hardening-asr-block"});
        QVERIFY2(r.code == 0, r.describe().c_str());
        QVERIFY2(contains(r.out, "-AllowNetworkProtectionOnServer"), r.out.c_str());
        const std::string text = cvn::test::read_file(script.toStdString());
        QVERIFY(contains(text, "[switch]$AllowNetworkProtectionOnServer"));
    }
};

QTEST_GUILESS_MAIN(TestCliServer)
#include "tst_cli_server.moc"
