// cvn-test-label: pwsh
// The fleet script runs for real under PowerShell 7, standing in for Windows PowerShell 5.1, against stand-in
// Defender, registry, WMI and ACL commands (tests/data/pwsh/fleet_harness.ps1). Every machine below is one case
// of a single PowerShell process; each test checks what the script did on one of them.
//
// Differences from Windows that matter here, and what stands in for them:
// - The identity check ([Security.Principal.WindowsIdentity]::GetCurrent()) throws PlatformNotSupportedException
//   on Linux, so the test copy of the script calls a stand-in principal instead; the script's own IsInRole call
//   and its decision stay as generated.
// - There are no ACLs on Linux: Get-Acl and Set-Acl are stand-ins that report an owner per path and record the
//   security descriptor the script sets. Reparse points are real: a symbolic link reports ReparsePoint on Linux
//   as a junction does on Windows.
// - The default log path is built with backslashes under %ProgramData%, which means nothing on Linux, so every
//   case passes -LogPath; the default itself is checked as text by the unit tests.
#include "backend/deploy_script.h"
#include "backend/policy.h"
#include "backend/powershell.h"
#include "cvn_test.h"
#include "model/asr_rules.h"
#include "model/profiles.h"
#include "model/settings_schema.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <map>

using namespace cvn;
using backend::ps_quote;

namespace
{
const std::string RULE1 = "56a863a9-875e-4185-98a7-b882c64b5ce5";
const std::string RULE2 = "9e6c4e1f-7d60-472f-ba1a-a39ef669e4b2";
const std::string RULE3 = "e6db77e5-3df2-4cf1-b95a-636979351e5b";
const std::string RULE11 = "5beb7efe-fd9a-4556-801d-275e5ffc04cc";
const std::string RULE15 = "01443614-cd74-433a-b99e-2ecdc07bfc25";
const std::string RULE16 = "d1e49aac-8f56-4280-b9ba-993a6d77406c";
const std::string RULE17 = "33ddedf1-c6e0-47cb-833e-de6133960387";
const std::string RULE19 = "a8f5898e-1dc8-49a9-9878-85004b8a61e6";

const std::string PATH_APOSTROPHE = "C:\\Build\\o'brien";
const std::string PATH_TYPOGRAPHIC = "D:\\\u2018quoted\u2019 \u201alow\u201b \u00e9";
const std::string APP = "C:\\Tools\\app.exe";
const std::string RULE_PATH = "C:\\Tools\\x.exe";

const std::string IDENTITY_CHECK =
    "[Security.Principal.WindowsPrincipal][Security.Principal.WindowsIdentity]::GetCurrent()";

std::string upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string registry_path(const char* section)
{
    for (const auto& s : backend::policy::POLICY_SECTIONS)
        if (s.name == section)
            return std::string(s.path);
    return "<none>";
}

// The ASR Block preset with one rule raised to Warn, so that a Warn target is part of the run.
model::Profile fleet_profile(bool is_server)
{
    model::Profile p = model::get_preset("hardening-asr-block", is_server);
    p.name = "Fleet 'test' baseline";
    p.asr_rules[RULE11] = model::ACTION_WARN;
    return p;
}

model::Additions fleet_additions()
{
    model::Additions a;
    a.cfa_allowed = {APP};
    a.exclusion_paths = {PATH_APOSTROPHE, PATH_TYPOGRAPHIC, "C:\\Data\\"};
    a.asr_rule_exclusions = {{RULE15, "C:\\Dev\\out\\"}, {RULE1, RULE_PATH}};
    return a;
}

// A machine that already meets every target of the fleet profile on a workstation.
json converged()
{
    const model::Profile profile = fleet_profile(false);
    json p = profile.mp_preference;
    json ids = json::array();
    json codes = json::array();
    for (const auto& [guid, action] : profile.asr_rules.items())
    {
        if (action == model::ACTION_DISABLED)
            continue;
        ids.push_back(guid);
        codes.push_back(*model::action_to_int(action.get<std::string>()));
    }
    p["AttackSurfaceReductionRules_Ids"] = ids;
    p["AttackSurfaceReductionRules_Actions"] = codes;
    p["ExclusionPath"] = json::array({PATH_APOSTROPHE, PATH_TYPOGRAPHIC, "C:\\Data"});
    p["ControlledFolderAccessAllowedApplications"] = json::array({APP});
    p["AttackSurfaceReductionRules_RuleSpecificExclusions_Id"] = json::array({RULE15, RULE1});
    p["AttackSurfaceReductionRules_RuleSpecificExclusions"] = json::array({"C:\\Dev\\out", RULE_PATH});
    return p;
}

void set_rule(json& prefs, const std::string& guid, std::optional<int> code)
{
    json& ids = prefs["AttackSurfaceReductionRules_Ids"];
    json& codes = prefs["AttackSurfaceReductionRules_Actions"];
    for (std::size_t i = 0; i < ids.size(); ++i)
    {
        if (ids[i] != json(guid))
            continue;
        if (code)
            codes[i] = *code;
        else
        {
            ids.erase(i);
            codes.erase(i);
        }
        return;
    }
    if (code)
    {
        ids.push_back(guid);
        codes.push_back(*code);
    }
}

// Below target in every way the engine distinguishes, and above it where it must be kept.
json below_target()
{
    json p = converged();
    p["DisableEmailScanning"] = true;
    p["MAPSReporting"] = 1;
    p["SubmitSamplesConsent"] = 3;
    p["CloudBlockLevel"] = 0;
    p["CloudExtendedTimeout"] = 10;
    p["EnableNetworkProtection"] = 2;
    p["EnableControlledFolderAccess"] = 0;
    set_rule(p, RULE1, 2);            // Audit, target Block
    set_rule(p, RULE2, std::nullopt); // not listed: Disabled
    set_rule(p, RULE11, 2);           // Audit, target Warn
    set_rule(p, RULE15, 6);           // Warn, target Audit: kept
    set_rule(p, RULE16, 1);           // Block, target Audit: kept (arrives as [byte] 1)
    set_rule(p, RULE17, std::nullopt);
    p["ExclusionPath"] = json::array({"c:\\data"});
    p["ControlledFolderAccessAllowedApplications"] = nullptr;
    p["AttackSurfaceReductionRules_RuleSpecificExclusions_Id"] = json::array({"{" + upper(RULE15) + "}"});
    p["AttackSurfaceReductionRules_RuleSpecificExclusions"] = json::array({"c:\\dev\\OUT"});
    return p;
}

const std::vector<std::string> BELOW_WRITES = {
    "Set-MpPreference -DisableEmailScanning False",
    "Set-MpPreference -MAPSReporting 2",
    "Set-MpPreference -SubmitSamplesConsent 1",
    "Set-MpPreference -CloudBlockLevel 2",
    "Set-MpPreference -CloudExtendedTimeout 50",
    "Set-MpPreference -EnableNetworkProtection 1",
    "Set-MpPreference -EnableControlledFolderAccess 2",
    "Add-MpPreference -AttackSurfaceReductionRules_Ids " + RULE1 + " -AttackSurfaceReductionRules_Actions Enabled",
    "Add-MpPreference -AttackSurfaceReductionRules_Ids " + RULE2 + " -AttackSurfaceReductionRules_Actions Enabled",
    "Add-MpPreference -AttackSurfaceReductionRules_Ids " + RULE11 + " -AttackSurfaceReductionRules_Actions Warn",
    "Add-MpPreference -AttackSurfaceReductionRules_Ids " + RULE17 + " -AttackSurfaceReductionRules_Actions AuditMode",
    "Add-MpPreference -ControlledFolderAccessAllowedApplications " + APP,
    "Add-MpPreference -ExclusionPath " + PATH_APOSTROPHE,
    "Add-MpPreference -ExclusionPath " + PATH_TYPOGRAPHIC,
    "Add-MpPreference -AttackSurfaceReductionRules_RuleSpecificExclusions_Id " + RULE1 +
        " -AttackSurfaceReductionRules_RuleSpecificExclusions " + RULE_PATH,
};

const std::vector<std::string> BELOW_PENDING = {
    "E-mail scanning",
    "MAPS (cloud-delivered protection)",
    "Automatic sample submission",
    "Cloud protection block level",
    "Cloud extended timeout (seconds)",
    "Network Protection",
    "Controlled Folder Access (CFA)",
    "ASR #1 Block abuse of exploited vulnerable signed drivers",
    "ASR #2 Block credential stealing from LSASS (lsass.exe)",
    "ASR #11 Block execution of potentially obfuscated scripts",
    "ASR #17 Block rebooting machine in Safe Mode",
    "CFA allowed app: " + APP,
    "Exclusion path: " + PATH_APOSTROPHE,
    "Exclusion path: " + PATH_TYPOGRAPHIC,
    "ASR per-rule exclusion " + RULE1 + ": " + RULE_PATH,
};

QStringList texts(const json& list)
{
    QStringList out;
    if (!list.is_array())
        return {QStringLiteral("<not a list: ") + QString::fromStdString(list.dump()) + QLatin1Char('>')};
    for (const json& item : list)
        out << (item.is_string() ? QString::fromStdString(item.get<std::string>())
                                 : QString::fromStdString(item.dump()));
    return out;
}

QStringList texts(const std::vector<std::string>& list)
{
    QStringList out;
    for (const std::string& item : list)
        out << QString::fromStdString(item);
    return out;
}

QStringList prefixed(const QString& prefix, const std::vector<std::string>& list)
{
    QStringList out;
    for (const std::string& item : list)
        out << prefix + QString::fromStdString(item);
    return out;
}

// "LEVEL message" for every console line; a line outside the log format shows as itself after "BAD ".
QStringList log_messages(const json& lines)
{
    static const QRegularExpression format(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\[PC01\\] \\[(INFO|WARN|ERROR)\\] (.*)$"));
    QStringList out;
    for (const QString& line : texts(lines))
    {
        const QRegularExpressionMatch m = format.match(line);
        out << (m.hasMatch() ? m.captured(1) + QLatin1Char(' ') + m.captured(2) : QStringLiteral("BAD ") + line);
    }
    return out;
}

// What an ASCII log file holds for a line: every character outside ASCII as one "?".
QString ascii_form(const QString& line)
{
    QString out;
    for (const char32_t cp : line.toUcs4())
        out += cp < 0x80 ? QChar(static_cast<char16_t>(cp)) : QLatin1Char('?');
    return out;
}
} // namespace

class TestFleetScriptPwsh : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::filesystem::path m_root;
    std::map<std::string, json> m_results;
    std::string m_other_samples_script;

    std::string log_path(const std::string& folder) const { return (m_root / folder / "deploy.log").string(); }

    const json& result(const char* name)
    {
        static const json none = json::object();
        const auto it = m_results.find(name);
        if (it == m_results.end())
        {
            qWarning("no result for case %s", name);
            return none;
        }
        return it->second;
    }

    // The machine after the case, as Get-MpPreference's stand-in would report it.
    static json final_pref(const json& r, const char* name)
    {
        return r.contains("Prefs") ? r["Prefs"].value(name, json()) : json();
    }

private Q_SLOTS:
    void initTestCase()
    {
        CVN_USE_PWSH_AS_POWERSHELL();
        QVERIFY(m_dir.isValid());
        m_root = std::filesystem::path(m_dir.path().toStdString());

        // The file exactly as the program writes it, then the test copy with the stand-in identity check.
        const auto test_copy = [this](const std::string& text, const std::string& name) {
            const std::filesystem::path written = m_root / (name + ".ps1");
            backend::write_deploy_script(written, text);
            std::string bytes = test::read_file(written);
            if (!bytes.starts_with("\xEF\xBB\xBF") || bytes.substr(3).size() != text.size())
                return std::filesystem::path();
            const std::size_t at = bytes.find(IDENTITY_CHECK);
            if (at == std::string::npos || bytes.find(IDENTITY_CHECK, at + 1) != std::string::npos)
                return std::filesystem::path();
            bytes.replace(at, IDENTITY_CHECK.size(), "(Get-CvnTestPrincipal)");
            const std::filesystem::path copy = m_root / (name + "-test.ps1");
            std::ofstream(copy, std::ios::binary) << bytes;
            return copy;
        };
        const std::filesystem::path copy =
            test_copy(backend::render_deploy_script(fleet_profile(false), fleet_profile(true), "2.4.1", "2025-03-04",
                                                    fleet_additions()),
                      "deploy");
        QVERIFY(!copy.empty());
        // A baseline whose sample submission (a setting without a strength order) is not the recommended one.
        model::Profile other_samples = fleet_profile(false);
        other_samples.mp_preference["SubmitSamplesConsent"] = 2;
        const std::filesystem::path other_copy = test_copy(
            backend::render_deploy_script(other_samples, std::nullopt, "2.4.1", "2025-03-04", fleet_additions()),
            "other-samples");
        QVERIFY(!other_copy.empty());
        m_other_samples_script = test::read_file(other_copy);

        // Log folders for the ownership cases.
        std::filesystem::create_directories(m_root / "user-owned");
        std::filesystem::create_directories(m_root / "user-writable");
        std::filesystem::create_directories(m_root / "target");
        std::filesystem::create_directory_symlink(m_root / "target", m_root / "linked");
        std::filesystem::create_directories(m_root / "user-file");
        std::ofstream(m_root / "user-file" / "deploy.log") << "planted\n";

        const auto run_args = [](const std::string& log) { return json{{"LogPath", log}}; };
        json cases = json::array();
        cases.push_back({{"Name", "below"}, {"Prefs", below_target()}, {"Args", run_args(log_path("logs/Corvane"))}});
        cases.push_back({{"Name", "converged"}, {"Prefs", "previous"}, {"Args", run_args(log_path("logs/Corvane"))}});
        cases.push_back({{"Name", "dry run"},
                         {"Prefs", below_target()},
                         {"Args", {{"DryRun", true}, {"LogPath", log_path("dry")}}}});
        {
            json registry = json::object();
            registry[registry_path("mpengine")] = {{"MpCloudBlockLevel", 0}};
            registry[registry_path("spynet")] = "DENIED";
            registry[registry_path("mdm")] = {{"allowemailscanning", 1},
                                              {"AttackSurfaceReductionRules", upper(RULE17) + "=2|"}};
            registry[registry_path("asr")] = {{"{" + upper(RULE1) + "}", "1"}, {"NotAGuid", "1"}};
            cases.push_back({{"Name", "managed"}, {"Prefs", below_target()}, {"Registry", registry}});
        }
        {
            json registry = json::object();
            registry[registry_path("mdm")] = {{"AttackSurfaceReductionRules", "garbage"}};
            cases.push_back({{"Name", "intune list unreadable"}, {"Prefs", below_target()}, {"Registry", registry}});
        }
        cases.push_back({{"Name", "not effective"},
                         {"Prefs", below_target()},
                         {"Ignore", {"CloudBlockLevel", "ASR:" + RULE2}},
                         {"Fail", {"EnableNetworkProtection"}}});
        cases.push_back({{"Name", "no defender"},
                         {"Prefs", converged()},
                         {"Defender", "missing"},
                         {"Args", {{"ReadyAttempts", 2}, {"ReadyDelaySeconds", 7}}}});
        cases.push_back({{"Name", "defender starting"}, {"Prefs", converged()}, {"StartingFor", 2}});
        cases.push_back({{"Name", "defender never answers"}, {"Prefs", converged()}, {"StartingFor", 99}});
        cases.push_back({{"Name", "not admin"}, {"Prefs", below_target()}, {"Admin", false}});
        cases.push_back({{"Name", "server"}, {"Prefs", converged()}, {"ProductType", 3}});
        {
            json p = converged();
            p["CloudBlockLevel"] = 6;              // above High
            p["EnableControlledFolderAccess"] = 1; // Block, above Audit
            cases.push_back({{"Name", "role unknown"}, {"Prefs", p}, {"ProductType", nullptr}});
        }
        {
            json p = converged();
            p["EnableControlledFolderAccess"] = 3; // a newer mode the target's order does not know
            p["SubmitSamplesConsent"] = 4;
            set_rule(p, RULE3, 5);
            p["DisableArchiveScanning"] = nullptr;
            p.erase("CloudExtendedTimeout");
            cases.push_back({{"Name", "not understood"}, {"Prefs", p}});
        }
        cases.push_back({{"Name", "no strength order"}, {"Prefs", converged()}, {"Script", other_copy.string()}});
        {
            json owners = json::object();
            owners[(m_root / "user-owned").string()] = "S-1-5-21-1004336348-1177238915-682003330-1001";
            owners[log_path("user-file")] = "S-1-5-21-1004336348-1177238915-682003330-1001";
            cases.push_back({{"Name", "user-owned log folder"},
                             {"Prefs", converged()},
                             {"Owners", owners},
                             {"Args", run_args(log_path("user-owned"))}});
            cases.push_back(
                {{"Name", "linked log folder"}, {"Prefs", converged()}, {"Args", run_args(log_path("linked"))}});
            cases.push_back({{"Name", "user-owned log file"},
                             {"Prefs", converged()},
                             {"Owners", owners},
                             {"Args", run_args(log_path("user-file"))}});
            // Owned by Administrators, but Users may write to it: the access list counts, not only the owner.
            json writers = json::object();
            writers[(m_root / "user-writable").string()] = json::array({"S-1-5-32-545"});
            cases.push_back({{"Name", "user-writable log folder"},
                             {"Prefs", converged()},
                             {"Writers", writers},
                             {"Args", run_args(log_path("user-writable"))}});
        }
        {
            json p = converged();
            p["AttackSurfaceReductionRules_RuleSpecificExclusions_Id"] = nullptr;
            p["AttackSurfaceReductionRules_RuleSpecificExclusions"] = nullptr;
            cases.push_back({{"Name", "old platform"}, {"Prefs", p}, {"Defender", "old"}});
        }
        {
            // Servers whose baseline runs Network Protection in Block: the opt-in, with and without the switch.
            json p = converged();
            set_rule(p, RULE19, 1);
            p["AllowNetworkProtectionOnWinServer"] = false;
            p["AllowNetworkProtectionDownLevel"] = false;
            p["AllowDatagramProcessingOnWinServer"] = false;
            const json optin = {{"AllowNetworkProtectionOnServer", true}};
            const auto server_case = [&](const char* name, const json& prefs, const json& build, const json& args) {
                json c = {{"Name", name}, {"Prefs", prefs}, {"ProductType", 3}, {"Args", args}};
                if (!build.is_null())
                    c["Build"] = build;
                return c;
            };
            cases.push_back(server_case("server, opt-in off", p, "20348", json::object()));
            cases.push_back(server_case("server, opt-in set", p, "20348", optin));
            cases.push_back(server_case("server 2016, opt-ins set", p, "14393", optin));
            cases.push_back(server_case("server, build unknown", p, nullptr, optin));
            cases.push_back(server_case("server, opt-in dry run", p, "20348",
                                        {{"AllowNetworkProtectionOnServer", true}, {"DryRun", true}}));
            json on = p;
            on["AllowNetworkProtectionOnWinServer"] = true;
            cases.push_back(server_case("server, opt-in on", on, "20348", json::object()));
            json ignored = server_case("server, opt-in does not stick", p, "20348", optin);
            ignored["Ignore"] = json::array({"AllowNetworkProtectionOnWinServer"});
            cases.push_back(ignored);
            json workstation = server_case("workstation, opt-in switch", p, "26100", optin);
            workstation["ProductType"] = 1;
            cases.push_back(workstation);
        }
        const std::filesystem::path cases_path = m_root / "cases.json";
        std::ofstream(cases_path, std::ios::binary) << cases.dump();

        const std::string harness = test::read_file(test::data_file("pwsh/fleet_harness.ps1"));
        QVERIFY(!harness.empty());
        const std::string script = "$CvnScriptPath = " + ps_quote(copy.string()) +
                                   "\r\n$CvnCasesPath = " + ps_quote(cases_path.string()) + "\r\n" + harness;
        const json results =
            backend::run_json(script, backend::JsonOptions{.depth = 8, .timeout = 300, .as_list = true});
        for (const json& r : results)
            m_results[r.value("Name", std::string())] = r;
        QCOMPARE(m_results.size(), cases.size());
        for (const auto& [name, r] : m_results)
        {
            QVERIFY2(r["Error"].is_null(), (name + ": " + r["Error"].dump()).c_str());
            // Nothing the script does may reach the pipeline: its output is the log, on the console only.
            QVERIFY2(r["Pipeline"] == json(0), name.c_str());
            for (const QString& m : log_messages(r["Lines"]))
                QVERIFY2(!m.startsWith(QLatin1String("BAD ")), qPrintable(QString::fromStdString(name) + ": " + m));
        }
    }

    void below_target_gets_exactly_the_missing_steps()
    {
        const json& r = result("below");
        QCOMPARE(texts(r["Writes"]), texts(BELOW_WRITES));
        CVN_COMPARE_JSON(r["Exit"], 0);
        const QStringList log = log_messages(r["Lines"]);
        QCOMPARE(log.first(), QStringLiteral("INFO Start Fleet 'test' baseline (CVN V2.4.1 export) on PC01, role: "
                                             "workstation"));
        QVERIFY(log.contains(QStringLiteral("INFO SET Cloud protection block level -> 2")));
        QVERIFY(log.contains(QStringLiteral("INFO SET E-mail scanning -> False")));
        QVERIFY(log.contains(QStringLiteral("INFO SET ASR #17 Block rebooting machine in Safe Mode -> AuditMode")));
        QVERIFY(log.contains(QString::fromStdString("INFO ADD Exclusion path: " + PATH_TYPOGRAPHIC)));
        QVERIFY(log.contains(QString::fromStdString("INFO ADD ASR per-rule exclusion (" + RULE1 + "): " + RULE_PATH)));
        // Warn above a target of Audit, and Block above Audit, stay where they are.
        QVERIFY(log.contains(QStringLiteral("INFO KEEP (already stronger than target): ASR #15 Block executable files "
                                            "unless prevalence/age/trusted-list")));
        QVERIFY(log.contains(QStringLiteral(
            "INFO KEEP (already stronger than target): ASR #16 Block process creations from PSExec and WMI commands")));
        QCOMPARE(log.last(), QStringLiteral("INFO Done: 15 changed, 23 ok, 2 kept stronger, 0 managed, 1 skipped, 0 "
                                            "failed, 0 not understood. Exit 0"));
        QVERIFY(!log.join(QLatin1Char('\n')).contains(QLatin1String("NOT EFFECTIVE")));
        // One pause, before the verification pass.
        CVN_COMPARE_JSON(r["Sleeps"], json::array({2}));
        CVN_COMPARE_JSON(final_pref(r, "AttackSurfaceReductionRules_Actions")[0], 1);
    }

    void the_log_file_is_created_admin_only_and_gets_every_line()
    {
        const json& r = result("below");
        // One new folder, its inheritance cut, full control for Administrators and SYSTEM only.
        CVN_COMPARE_JSON(r["Acl"], json::array({"D:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)|Access"}));
        QStringList expected;
        for (const QString& line : texts(r["Lines"]))
            expected << ascii_form(line);
        const QStringList file = texts(r["LogFile"]);
        QCOMPARE(file.mid(0, expected.size()), expected);
        // The next run appends to the same file without touching the folder's security again.
        const json& again = result("converged");
        CVN_COMPARE_JSON(again["Acl"], json::array());
        QCOMPARE(texts(again["LogFile"]).size(), expected.size() + texts(again["Lines"]).size());
    }

    void a_second_run_on_a_converged_machine_changes_nothing()
    {
        const json& r = result("converged");
        CVN_COMPARE_JSON(r["Writes"], json::array());
        CVN_COMPARE_JSON(r["Exit"], 0);
        CVN_COMPARE_JSON(r["Sleeps"], json::array());
        QCOMPARE(log_messages(r["Lines"]).last(),
                 QStringLiteral("INFO Done: 0 changed, 38 ok, 2 kept stronger, 0 managed, 1 skipped, 0 failed, 0 not "
                                "understood. Exit 0"));
        // One Get-MpPreference for readiness, one for the pass, every policy key read once, and the five keys
        // that make up LocalSystem's environment once for the embedded entries.
        QStringList registry_reads;
        int preference_reads = 0;
        for (const QString& call : texts(r["Calls"]))
        {
            if (call == QLatin1String("Get-MpPreference"))
                ++preference_reads;
            else
                registry_reads << call;
        }
        QCOMPARE(preference_reads, 2);
        QCOMPARE(registry_reads.size(), 14);
        registry_reads.removeDuplicates();
        QCOMPARE(registry_reads.size(), 14);
    }

    void dry_run_writes_nothing_and_lists_what_it_would_set()
    {
        const json& r = result("dry run");
        CVN_COMPARE_JSON(r["Writes"], json::array());
        CVN_COMPARE_JSON(r["Exit"], 0);
        const QStringList log = log_messages(r["Lines"]);
        QCOMPARE(log.first(), QStringLiteral("INFO Start Fleet 'test' baseline (CVN V2.4.1 export) on PC01, role: "
                                             "workstation, DRY RUN"));
        QStringList would;
        for (const QString& m : log)
            if (m.startsWith(QLatin1String("INFO WOULD SET: ")))
                would << m;
        QCOMPARE(would, prefixed(QStringLiteral("INFO WOULD SET: "), BELOW_PENDING));
        QCOMPARE(log.last(),
                 QStringLiteral("INFO Dry run: 15 change(s) pending, 23 ok, 2 kept stronger, 0 managed, 1 skipped, 0 "
                                "not understood."));
        CVN_COMPARE_JSON(final_pref(r, "CloudBlockLevel"), 0);
    }

    void policy_managed_values_are_never_written()
    {
        const json& r = result("managed");
        const QStringList writes = texts(r["Writes"]);
        // Group Policy sets the cloud level (to the weakest value, even); the Spynet key cannot be read, so
        // everything under it counts as managed; Intune manages e-mail scanning and rule 17; Group Policy rule 1.
        for (const char* managed :
             {"-CloudBlockLevel", "-MAPSReporting", "-SubmitSamplesConsent", "-DisableEmailScanning"})
            QVERIFY2(!writes.join(QLatin1Char('\n')).contains(QLatin1String(managed)), managed);
        QVERIFY(!writes.join(QLatin1Char('\n'))
                     .contains(QString::fromStdString(RULE1 + " -AttackSurfaceReductionRules_Actions")));
        QVERIFY(!writes.join(QLatin1Char('\n')).contains(QString::fromStdString(RULE17)));
        QVERIFY(writes.contains(QStringLiteral("Set-MpPreference -EnableControlledFolderAccess 2")));
        QVERIFY(writes.contains(QString::fromStdString("Add-MpPreference -AttackSurfaceReductionRules_Ids " + RULE2 +
                                                       " -AttackSurfaceReductionRules_Actions Enabled")));
        const QStringList log = log_messages(r["Lines"]);
        for (const char* label : {"E-mail scanning", "MAPS (cloud-delivered protection)", "Automatic sample submission",
                                  "Block At First Seen", "Cloud protection block level"})
            QVERIFY2(log.contains(QStringLiteral("INFO SKIP (managed by GPO/Intune): ") + QLatin1String(label)), label);
        QVERIFY(log.contains(QStringLiteral(
            "INFO SKIP (ASR rule managed by policy): #1 Block abuse of exploited vulnerable signed drivers")));
        QVERIFY(log.contains(
            QStringLiteral("INFO SKIP (ASR rule managed by policy): #17 Block rebooting machine in Safe Mode")));
        QCOMPARE(log.last(), QStringLiteral("INFO Done: 9 changed, 22 ok, 2 kept stronger, 7 managed, 1 skipped, 0 "
                                            "failed, 0 not understood. Exit 0"));
        CVN_COMPARE_JSON(r["Exit"], 0);
    }

    void an_unreadable_intune_rule_list_manages_every_rule()
    {
        const json& r = result("intune list unreadable");
        for (const QString& write : texts(r["Writes"]))
            QVERIFY2(!write.contains(QLatin1String("AttackSurfaceReductionRules_Actions")), qPrintable(write));
        QVERIFY(texts(r["Writes"]).contains(QStringLiteral("Set-MpPreference -CloudBlockLevel 2")));
        QVERIFY(log_messages(r["Lines"]).last().contains(QLatin1String(" 18 managed, 1 skipped")));
    }

    void a_write_that_does_not_stick_is_reported_and_exits_1()
    {
        const json& r = result("not effective");
        const QStringList log = log_messages(r["Lines"]);
        QVERIFY(log.contains(QStringLiteral("ERROR FAILED Network Protection: Operation failed by stub: "
                                            "EnableNetworkProtection")));
        // The pass goes on after a failed write.
        QVERIFY(texts(r["Writes"]).contains(QStringLiteral("Set-MpPreference -EnableControlledFolderAccess 2")));
        QStringList not_effective;
        for (const QString& m : log)
            if (m.contains(QLatin1String("NOT EFFECTIVE")))
                not_effective << m;
        QCOMPARE(not_effective,
                 (QStringList{
                     QStringLiteral("ERROR NOT EFFECTIVE (Tamper Protection or policy?): Cloud protection block level"),
                     QStringLiteral("ERROR NOT EFFECTIVE (Tamper Protection or policy?): Network Protection"),
                     QStringLiteral("ERROR NOT EFFECTIVE (Tamper Protection or policy?): ASR #2 Block "
                                    "credential stealing from LSASS (lsass.exe)")}));
        QCOMPARE(log.last(), QStringLiteral("INFO Done: 14 changed, 23 ok, 2 kept stronger, 0 managed, 1 skipped, 1 "
                                            "failed, 0 not understood. Exit 1"));
        CVN_COMPARE_JSON(r["Exit"], 1);
    }

    void readiness_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QString>("sleeps"); // JSON
        QTest::addColumn<int>("preference_reads");
        QTest::addRow("module missing, two attempts 7 s apart") << "no defender" << 2 << "[7]" << 0;
        QTest::addRow("service answers on the third attempt") << "defender starting" << 0 << "[10,10]" << 4;
        QTest::addRow("module present, service never answers") << "defender never answers" << 2 << "[10,10]" << 3;
    }
    void readiness()
    {
        QFETCH(QString, name);
        QFETCH(int, exit_code);
        QFETCH(QString, sleeps);
        QFETCH(int, preference_reads);
        const json& r = result(name.toUtf8().constData());
        CVN_COMPARE_JSON(r["Exit"], exit_code);
        CVN_COMPARE_JSON(r["Sleeps"], json::parse(sleeps.toStdString()));
        QCOMPARE(texts(r["Calls"]).count(QStringLiteral("Get-MpPreference")), preference_reads);
        CVN_COMPARE_JSON(r["Writes"], json::array());
        const QStringList log = log_messages(r["Lines"]);
        if (exit_code == 2)
            QCOMPARE(log,
                     QStringList{QStringLiteral("ERROR Defender PowerShell module not available - nothing done.")});
    }

    void without_administrator_rights_nothing_is_read_or_written()
    {
        const json& r = result("not admin");
        CVN_COMPARE_JSON(r["Exit"], 3);
        CVN_COMPARE_JSON(r["Calls"], json::array());
        CVN_COMPARE_JSON(r["Writes"], json::array());
        QCOMPARE(log_messages(r["Lines"]),
                 QStringList{QStringLiteral("ERROR Administrator rights required (GPO startup scripts run as SYSTEM "
                                            "and are fine).")});
    }

    void the_server_role_gets_its_own_rule_targets_and_stronger_values_are_kept()
    {
        const json& server = result("server");
        QCOMPARE(texts(server["Writes"]),
                 QStringList{QString::fromStdString("Add-MpPreference -AttackSurfaceReductionRules_Ids " + RULE19 +
                                                    " -AttackSurfaceReductionRules_Actions Enabled")});
        QVERIFY(log_messages(server["Lines"]).first().endsWith(QLatin1String("role: server")));
        const json& unknown = result("role unknown");
        CVN_COMPARE_JSON(unknown["Writes"], json::array());
        const QStringList log = log_messages(unknown["Lines"]);
        QCOMPARE(log[0], QStringLiteral("WARN Machine role unknown - treating as workstation."));
        QVERIFY(log[1].endsWith(QLatin1String("role: workstation")));
        // Stronger than the targets: kept, not pulled down.
        QVERIFY(log.contains(QStringLiteral("INFO KEEP (already stronger than target): Cloud protection block level")));
        QVERIFY(
            log.contains(QStringLiteral("INFO KEEP (already stronger than target): Controlled Folder Access (CFA)")));
        CVN_COMPARE_JSON(unknown["Exit"], 0);
    }

    // Left alone, said as a warning, and the machine does not count as converged.
    void what_the_script_does_not_understand_is_left_alone()
    {
        const json& r = result("not understood");
        CVN_COMPARE_JSON(r["Writes"], json::array());
        CVN_COMPARE_JSON(r["Exit"], 1);
        const QStringList log = log_messages(r["Lines"]);
        for (const char* line : {"WARN KEEP (value not understood - left alone): Controlled Folder Access (CFA) = 3",
                                 "WARN KEEP (value not understood - left alone): Automatic sample submission = 4",
                                 "WARN KEEP (ASR mode not understood - left alone): #3 Block persistence through WMI "
                                 "event subscription = 5",
                                 "INFO SKIP (not supported on this platform): Archive scanning",
                                 "INFO SKIP (not supported on this platform): Cloud extended timeout (seconds)"})
            QVERIFY2(log.contains(QLatin1String(line)), line);
        QVERIFY2(log.last().endsWith(QLatin1String(", 0 failed, 3 not understood. Exit 1")), qPrintable(log.last()));
    }

    // A setting without a strength order is written exactly only at the catalog's recommendation: a baseline
    // with any other value leaves it out (and says so) instead of pulling machines to it.
    void a_setting_without_strength_order_is_never_pulled_away_from_the_recommendation()
    {
        QVERIFY(m_other_samples_script.find("      - SubmitSamplesConsent (no strength order - only the recommended "
                                            "value 1 is exported)") != std::string::npos);
        QVERIFY(m_other_samples_script.find("Param='SubmitSamplesConsent'") == std::string::npos);
        const json& r = result("no strength order");
        CVN_COMPARE_JSON(r["Exit"], 0);
        CVN_COMPARE_JSON(final_pref(r, "SubmitSamplesConsent"), 1);
        for (const QString& write : texts(r["Writes"]))
            QVERIFY2(!write.contains(QLatin1String("SubmitSamplesConsent")), qPrintable(write));
    }

    void logging_is_skipped_where_a_user_could_redirect_it_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("content"); // the file afterwards; empty: no file
        QTest::addRow("folder owned by a user") << "user-owned log folder"
                                                << "user-owned"
                                                << "";
        QTest::addRow("folder is a link") << "linked log folder"
                                          << "linked"
                                          << "";
        QTest::addRow("file owned by a user") << "user-owned log file"
                                              << "user-file"
                                              << "planted\n";
        QTest::addRow("folder users may write to") << "user-writable log folder"
                                                   << "user-writable"
                                                   << "";
    }
    void logging_is_skipped_where_a_user_could_redirect_it()
    {
        QFETCH(QString, name);
        QFETCH(QString, folder);
        QFETCH(QString, content);
        const json& r = result(name.toUtf8().constData());
        CVN_COMPARE_JSON(r["Exit"], 0);
        QVERIFY(log_messages(r["Lines"]).last().startsWith(QLatin1String("INFO Done: 0 changed")));
        CVN_COMPARE_JSON(r["Acl"], json::array());
        const std::filesystem::path file = m_root / folder.toStdString() / "deploy.log";
        QCOMPARE(QString::fromStdString(test::read_file(file)), content);
        QCOMPARE(std::filesystem::exists(m_root / "target" / "deploy.log"), false);
    }

    // Windows Server ignores Network Protection without its opt-in: the switch sets what the build needs, its
    // absence names the command, and datagram processing is never touched.
    void server_opt_in_only_with_the_switch_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<QStringList>("lines"); // log lines that must be there
        QTest::addColumn<int>("exit_code");
        const QString set_on = QStringLiteral("Set-MpPreference -AllowNetworkProtectionOnWinServer True");
        const QString set_down = QStringLiteral("Set-MpPreference -AllowNetworkProtectionDownLevel True");
        QTest::addRow("switch off: named, not set")
            << "server, opt-in off" << QStringList{}
            << QStringList{QStringLiteral("WARN SKIP (Network Protection is not enforced on this server while "
                                          "AllowNetworkProtectionOnWinServer is off; run with "
                                          "-AllowNetworkProtectionOnServer or: Set-MpPreference "
                                          "-AllowNetworkProtectionOnWinServer $true)")}
            << 0;
        QTest::addRow("switch on: set") << "server, opt-in set" << QStringList{set_on}
                                        << QStringList{QStringLiteral("INFO SET Network Protection server opt-in "
                                                                      "AllowNetworkProtectionOnWinServer -> True")}
                                        << 0;
        QTest::addRow("2016: both opt-ins")
            << "server 2016, opt-ins set" << QStringList{set_down, set_on} << QStringList{} << 0;
        QTest::addRow("build unknown: the one every server needs")
            << "server, build unknown" << QStringList{set_on}
            << QStringList{QStringLiteral(
                   "WARN Windows build unknown - AllowNetworkProtectionDownLevel (Windows Server "
                   "2016 and 2012 R2) not judged.")}
            << 0;
        QTest::addRow("dry run") << "server, opt-in dry run" << QStringList{}
                                 << QStringList{QStringLiteral("INFO WOULD SET: Network Protection server opt-in "
                                                               "AllowNetworkProtectionOnWinServer")}
                                 << 0;
        QTest::addRow("already on") << "server, opt-in on" << QStringList{} << QStringList{} << 0;
        QTest::addRow("does not stick") << "server, opt-in does not stick" << QStringList{set_on}
                                        << QStringList{QStringLiteral(
                                               "ERROR NOT EFFECTIVE (Tamper Protection or policy?): Network Protection "
                                               "server opt-in AllowNetworkProtectionOnWinServer")}
                                        << 1;
        QTest::addRow("workstation: nothing to opt in")
            << "workstation, opt-in switch" << QStringList{} << QStringList{} << 0;
    }
    void server_opt_in_only_with_the_switch()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, writes);
        QFETCH(QStringList, lines);
        QFETCH(int, exit_code);
        const json& r = result(name.toUtf8().constData());
        QCOMPARE(texts(r["Writes"]), writes);
        CVN_COMPARE_JSON(r["Exit"], exit_code);
        const QStringList log = log_messages(r["Lines"]);
        for (const QString& line : lines)
            QVERIFY2(log.contains(line), qPrintable(line + QStringLiteral("\n---\n") + log.join(QLatin1Char('\n'))));
        CVN_COMPARE_JSON(final_pref(r, "AllowDatagramProcessingOnWinServer"), false);
        if (!writes.contains(QStringLiteral("Set-MpPreference -AllowNetworkProtectionOnWinServer True")))
            QVERIFY2(!log.join(QLatin1Char('\n')).contains(QLatin1String("SET Network Protection server opt-in")),
                     qPrintable(log.join(QLatin1Char('\n'))));
    }

    void datagram_processing_is_never_part_of_the_script()
    {
        // Named once in the header, as what the script leaves alone; nowhere in the code.
        const std::string text = backend::render_deploy_script(fleet_profile(false), fleet_profile(true), "2.4.1",
                                                               "2025-03-04", fleet_additions());
        const std::size_t end_of_header = text.find("\r\n#>\r\n");
        QVERIFY(end_of_header != std::string::npos);
        QVERIFY(text.find("AllowDatagramProcessingOnWinServer", end_of_header) == std::string::npos);
        for (const auto& [name, r] : m_results)
            for (const QString& write : texts(r["Writes"]))
                QVERIFY2(!write.contains(QLatin1String("Datagram")), qPrintable(write));
    }

    void per_rule_exclusions_are_skipped_where_the_platform_lacks_them()
    {
        const json& r = result("old platform");
        CVN_COMPARE_JSON(r["Writes"], json::array());
        const QStringList log = log_messages(r["Lines"]);
        QVERIFY(log.contains(QStringLiteral("INFO SKIP (ASR per-rule exclusions not supported on this platform)")));
        QVERIFY(log.last().contains(QLatin1String(" 3 skipped, 0 failed, 0 not understood. Exit 0")));
    }
};

QTEST_GUILESS_MAIN(TestFleetScriptPwsh)
#include "tst_fleet_script_pwsh.moc"
