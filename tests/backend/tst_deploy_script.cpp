// The fleet deployment script as text: its exact layout, what it embeds and how, and every refusal. Whether
// the text parses and behaves is judged by PowerShell itself in tests/pwsh/tst_fleet_script_pwsh.cpp.
#include "backend/deploy_script.h"

#include "backend/policy.h"
#include "backend/powershell.h"
#include "cvn_test.h"
#include "model/asr_rules.h"
#include "model/settings_schema.h"
#include "util/exclusion_check.h"

#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

using namespace cvn;
using backend::render_deploy_script;
using model::Additions;
using model::Profile;

namespace
{
const std::string RULE1 = "56a863a9-875e-4185-98a7-b882c64b5ce5";
const std::string RULE15 = "01443614-cd74-433a-b99e-2ecdc07bfc25";
const std::string RULE19 = "a8f5898e-1dc8-49a9-9878-85004b8a61e6";

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size())
    {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos)
        {
            out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return out;
}

// The element lines of one generated array, or a single "<missing>" when the array is not there.
std::vector<std::string> array_lines(const std::string& script, const std::string& name)
{
    const std::vector<std::string> lines = split_lines(script);
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        if (lines[i] != "$" + name + " = @(")
            continue;
        std::vector<std::string> out;
        for (std::size_t k = i + 1; k < lines.size() && lines[k] != ")"; ++k)
            out.push_back(lines[k]);
        return out;
    }
    return {"<missing>"};
}

// The lines of the header comment, without the opening and closing lines.
std::vector<std::string> header_lines(const std::string& script)
{
    const std::vector<std::string> lines = split_lines(script);
    std::vector<std::string> out;
    for (std::size_t i = 2; i < lines.size() && lines[i] != "#>"; ++i)
        out.push_back(lines[i]);
    return out;
}

bool has_line(const std::vector<std::string>& lines, const std::string& wanted)
{
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

QString joined(const std::vector<std::string>& lines)
{
    QStringList out;
    for (const std::string& l : lines)
        out << q(l);
    return out.join(QLatin1Char('\n'));
}

// A profile like the shipped baseline, filled by hand.
Profile baseline()
{
    Profile p;
    p.name = "Baseline";
    for (const char* flag : {"DisableRealtimeMonitoring", "DisableBehaviorMonitoring", "DisableIOAVProtection",
                             "DisableScriptScanning", "DisableEmailScanning", "DisableArchiveScanning",
                             "DisableRemovableDriveScanning", "DisableScanningNetworkFiles", "DisableBlockAtFirstSeen"})
        p.mp_preference[flag] = false;
    p.mp_preference["MAPSReporting"] = 2;
    p.mp_preference["SubmitSamplesConsent"] = 1;
    p.mp_preference["CloudBlockLevel"] = 2;
    p.mp_preference["CloudExtendedTimeout"] = 50;
    p.mp_preference["PUAProtection"] = 1;
    p.mp_preference["EnableNetworkProtection"] = 1;
    p.mp_preference["EnableControlledFolderAccess"] = 2;
    for (const auto& [guid, action] : model::hardened_actions(false))
        p.asr_rules[guid] = action;
    return p;
}

Profile only_prefs(const json& prefs)
{
    Profile p;
    p.name = "P";
    p.mp_preference = prefs;
    return p;
}

std::string render(const Profile& p, const std::optional<Additions>& additions = std::nullopt)
{
    return render_deploy_script(p, std::nullopt, "1.0", "2025-01-02", additions);
}

std::string policy_path(const char* section)
{
    for (const auto& s : backend::policy::POLICY_SECTIONS)
        if (s.name == section)
            return std::string(s.path);
    return "<none>";
}

// Renders and returns the refusal message of ScriptExportError, or "<no error>" / "<other error>".
QString refusal(const Profile& p, const std::optional<Profile>& server, const std::optional<Additions>& additions)
{
    try
    {
        render_deploy_script(p, server, "1.0", "2025-01-02", additions);
        return QStringLiteral("<no error>");
    }
    catch (const model::ScriptExportError& e)
    {
        return QString::fromStdString(e.what());
    }
    catch (const std::exception& e)
    {
        return QStringLiteral("<other error> ") + QString::fromStdString(e.what());
    }
}
} // namespace

class TestDeployScript : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The shared table of exclusion targets as embedded entries: a refused one stops the script, a warned one is
    // named for the front end's confirmation, a fine one is embedded plainly, each with the table's reasons.
    void embedded_entries_get_the_tables_verdict_data()
    {
        QTest::addColumn<int>("index");
        const json table = json::parse(test::read_file(test::data_file("exclusions/targets.json"))).at("cases");
        for (std::size_t i = 0; i < table.size(); ++i)
            QTest::addRow("%s %s", table[i].at("list").get<std::string>().c_str(),
                          table[i].at("entry").get<std::string>().c_str())
                << static_cast<int>(i);
    }
    void embedded_entries_get_the_tables_verdict()
    {
        QFETCH(int, index);
        const json row = json::parse(test::read_file(test::data_file("exclusions/targets.json"))).at("cases").at(index);
        const std::string list = row.at("list").get<std::string>();
        const std::string entry = row.at("entry").get<std::string>();
        static const std::map<std::string, std::vector<std::string> Additions::*> members{
            {"path", &Additions::exclusion_paths},
            {"process", &Additions::exclusion_processes},
            {"extension", &Additions::exclusion_extensions},
            {"ip", &Additions::exclusion_ips},
            {"asr", &Additions::asr_only_exclusions},
            {"cfa_allowed_app", &Additions::cfa_allowed},
            {"cfa_protected_folder", &Additions::cfa_protected}};
        Additions additions;
        (additions.*members.at(list)).push_back(entry);
        std::string message;
        std::vector<std::string> warnings;
        try
        {
            warnings = backend::embedded_entry_warnings(additions);
            (void)render_deploy_script(Profile{}, std::nullopt, "1.0", "2025-01-01", additions);
        }
        catch (const model::ScriptExportError& e)
        {
            message = e.what();
        }
        const std::string verdict = row.at("verdict").get<std::string>();
        QCOMPARE(!message.empty(), verdict == "refuse");
        QCOMPARE(warnings.size(), std::size_t(verdict == "warn" ? 1 : 0));
        const std::string said = verdict == "refuse" ? message : warnings.empty() ? std::string() : warnings[0];
        for (const json& code : row.at("codes"))
        {
            const std::string c = code.get<std::string>();
            // Emptiness and control characters are refused before the check, in the renderer's own words.
            if (c == util::CODE_EMPTY || c == util::CODE_CONTROL_CHARACTER)
                continue;
            QVERIFY2(said.find(util::exclusion_reason_text(c)) != std::string::npos, (c + ": " + said).c_str());
        }
    }

    // The table's address lists that the reference machine could embed as they stand (nothing listed, every
    // entry passing alone): a list that together covers an address family stops the script, naming its entries.
    void embedded_address_lists_are_judged_as_a_whole_data()
    {
        QTest::addColumn<int>("index");
        const json lists = json::parse(test::read_file(test::data_file("exclusions/targets.json"))).at("lists");
        for (std::size_t i = 0; i < lists.size(); ++i)
        {
            const json& row = lists[i];
            bool alone = row.at("listed").empty();
            for (const json& entry : row.at("added"))
                alone = alone && util::check_exclusion(util::ExclusionList::ip, entry.get<std::string>(),
                                                       util::standard_exclusion_context())
                                         .verdict != util::Verdict::refuse;
            if (alone)
                QTest::addRow("%d: %d added", int(i), int(row.at("added").size())) << static_cast<int>(i);
        }
    }
    void embedded_address_lists_are_judged_as_a_whole()
    {
        QFETCH(int, index);
        const json row = json::parse(test::read_file(test::data_file("exclusions/targets.json"))).at("lists").at(index);
        Additions additions;
        for (const json& entry : row.at("added"))
            additions.exclusion_ips.push_back(entry.get<std::string>());
        std::string message;
        try
        {
            const std::string text = render_deploy_script(Profile{}, std::nullopt, "1.0", "2025-01-01", additions);
            QCOMPARE(array_lines(text, "AddLists").size(), std::size_t(1));
        }
        catch (const model::ScriptExportError& e)
        {
            message = e.what();
        }
        QCOMPARE(!message.empty(), row.at("verdict") == "refuse");
        if (message.empty())
            return;
        QVERIFY2(message.starts_with("Exclusion IP address: "), message.c_str());
        QVERIFY2(message.find(util::exclusion_reason_text(util::CODE_WHOLE_FAMILY, "IPv4")) != std::string::npos,
                 message.c_str());
        // The first entries by name, then how many more: the same message as the program's own list check.
        std::vector<std::string> added;
        for (const json& entry : row.at("added"))
            added.push_back(entry.get<std::string>());
        QVERIFY2(message.find(util::check_address_list({}, added).message) != std::string::npos, message.c_str());
        QVERIFY2(message.find("'" + row.at("entries").at(0).get<std::string>() + "'") != std::string::npos,
                 message.c_str());
    }

    void every_line_ends_in_crlf_and_the_skeleton_is_ascii()
    {
        Additions a;
        a.exclusion_paths = {"C:\\J\u00f6rg\\\u6587\u6863"};
        const std::string text = render(baseline(), a);
        QVERIFY(text.ends_with("\r\nexit $exitCode\r\n"));
        for (std::size_t i = 0; i < text.size(); ++i)
        {
            if (text[i] == '\n')
                QVERIFY2(i > 0 && text[i - 1] == '\r', qPrintable(QString::number(i)));
            if (text[i] == '\r')
                QVERIFY2(i + 1 < text.size() && text[i + 1] == '\n', qPrintable(QString::number(i)));
        }
        // Without embedded non-ASCII values every byte is ASCII.
        for (unsigned char c : render(baseline()))
            QVERIFY(c < 0x80);
        QVERIFY(text.find("'C:\\J\u00f6rg\\\u6587\u6863'") != std::string::npos);
    }

    void rendering_is_deterministic_apart_from_the_date()
    {
        const std::string first = render_deploy_script(baseline(), std::nullopt, "1.0", "2025-01-02");
        const std::string second = render_deploy_script(baseline(), std::nullopt, "1.0", "2026-12-31");
        std::vector<std::string> a = split_lines(first);
        std::vector<std::string> b = split_lines(second);
        QCOMPARE(a.size(), b.size());
        int differing = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
        {
            if (a[i] == b[i])
                continue;
            ++differing;
            QCOMPARE(q(a[i]), QStringLiteral("    Generated by Corvane V1.0 on 2025-01-02."));
            QCOMPARE(q(b[i]), QStringLiteral("    Generated by Corvane V1.0 on 2026-12-31."));
        }
        QCOMPARE(differing, 1);
    }

    void presets_render_deterministically_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("server_rule19");
        for (const std::string& name : model::preset_names())
            QTest::addRow("%s", name.c_str()) << q(name) << (name == "hardening-asr-audit" ? "AuditMode" : "Enabled");
    }
    void presets_render_deterministically()
    {
        QFETCH(QString, preset);
        QFETCH(QString, server_rule19);
        const Profile desktop = model::get_preset(preset.toStdString(), false);
        const Profile server = model::get_preset(preset.toStdString(), true);
        const std::string first = render_deploy_script(desktop, server, "1.0", "2025-01-02");
        const std::string second =
            render_deploy_script(model::get_preset(preset.toStdString(), false),
                                 model::get_preset(preset.toStdString(), true), "1.0", "2026-12-31");
        const std::vector<std::string> a = split_lines(first);
        const std::vector<std::string> b = split_lines(second);
        QCOMPARE(a.size(), b.size());
        QStringList differing;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i])
                differing << q(a[i]) << q(b[i]);
        QCOMPARE(differing, (QStringList{QStringLiteral("    Generated by Corvane V1.0 on 2025-01-02."),
                                         QStringLiteral("    Generated by Corvane V1.0 on 2026-12-31.")}));
        QVERIFY(first.ends_with("\r\n"));
        QCOMPARE(q(header_lines(first)[0]), q("    CVN fleet deployment script - " + desktop.name));
        // Every preset keeps every protection on: nothing is omitted, all sixteen settings are targets.
        QVERIFY(first.find("OMITTED") == std::string::npos);
        QCOMPARE(array_lines(first, "Settings").size(), std::size_t{16});
        // The server-only rule is off on desktops and on for servers; nothing else differs between the roles.
        const std::vector<std::string> rules = array_lines(first, "AsrRules");
        QCOMPARE(rules.size(), std::size_t{19});
        QCOMPARE(q(rules.back()), QStringLiteral("    @{ Guid='a8f5898e-1dc8-49a9-9878-85004b8a61e6'; Name='#19 Block "
                                                 "Webshell creation for Servers'; Desktop='Disabled'; Server='") +
                                      server_rule19 + QStringLiteral("' }"));
        for (std::size_t i = 0; i + 1 < rules.size(); ++i)
        {
            const std::size_t desktop_at = rules[i].find("Desktop='");
            const std::string desktop_action =
                rules[i].substr(desktop_at + 9, rules[i].find('\'', desktop_at + 9) - desktop_at - 9);
            QVERIFY2(rules[i].ends_with("Server='" + desktop_action + "' }"), rules[i].c_str());
        }
    }

    void header_layout()
    {
        const std::string text = render(baseline());
        const std::vector<std::string> lines = split_lines(text);
        QCOMPARE(q(lines[0]), QStringLiteral("#Requires -Version 5.1"));
        QCOMPARE(q(lines[1]), QStringLiteral("<#"));
        const std::vector<std::string> header = header_lines(text);
        QCOMPARE(q(header[0]), QStringLiteral("    CVN fleet deployment script - Baseline"));
        QCOMPARE(q(header[1]), QStringLiteral("    Generated by Corvane V1.0 on 2025-01-02."));
        QVERIFY(header[2].starts_with("    Publisher: Corvane - https://"));
        for (const std::string& line : header)
            QVERIFY2(line.empty() || line.starts_with("    "), line.c_str());
        for (const char* wanted :
             {"    USAGE:  .\\deploy.ps1 [-DryRun] [-LogPath <file>]",
              "    -DryRun   only report what WOULD change; write nothing.",
              "    LOG: appended to %ProgramData%\\Corvane\\deploy.log", "      0 = converged (or nothing to do)",
              "      1 = a write failed or did not take effect (Tamper Protection/policy), or a",
              "          live value was not understood and left alone (not converged)",
              "      2 = Defender PowerShell module unavailable", "      3 = not running with admin rights"})
            QVERIFY2(has_line(header, wanted), wanted);
        // Without additions or omitted items neither paragraph appears.
        QVERIFY(text.find("EMBEDDED ALLOW-LIST") == std::string::npos);
        QVERIFY(text.find("OMITTED") == std::string::npos);
        // The body starts with the parameter block right after the comment.
        const std::size_t close = std::find(lines.begin(), lines.end(), "#>") - lines.begin();
        QCOMPARE(q(lines[close + 1]), QStringLiteral("[CmdletBinding()]"));
        QVERIFY(has_line(lines, "    [switch]$DryRun,"));
        QVERIFY(has_line(lines, "    [string]$LogPath = \"$env:ProgramData\\Corvane\\deploy.log\","));
        QVERIFY(has_line(lines, "$ErrorActionPreference = 'Stop'"));
        QVERIFY(has_line(lines, "$script:LogFileOk = $true"));
        QVERIFY(has_line(lines, "# --- Preconditions ---"));
        QVERIFY(has_line(lines, "# --- Targets (generated from the CVN catalog - do not edit by hand) --------"));
        QVERIFY(
            has_line(lines, "$MdmPolicyPath = 'HKLM:\\SOFTWARE\\Microsoft\\PolicyManager\\current\\device\\Defender'"));
        QVERIFY(has_line(lines, "$AsrPolicyPath = 'HKLM:\\SOFTWARE\\Policies\\Microsoft\\Windows Defender\\Windows "
                                "Defender Exploit Guard\\ASR\\Rules'"));
        QVERIFY(has_line(lines, "$AsrRank = @{ 0 = 0; 2 = 1; 6 = 2; 1 = 3 }"));
        QVERIFY(has_line(lines, "$AsrCode = @{ 'Disabled' = 0; 'Enabled' = 1; 'AuditMode' = 2; 'Warn' = 6 }"));
        // The administrator check comes before the readiness check, which comes before the targets.
        const std::size_t admin = text.find("exit 3");
        const std::size_t ready = text.find("exit 2");
        QVERIFY(admin < ready && ready < text.find("$Settings = @("));
    }

    void header_texts_are_comment_safe_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::addRow("comment close and line break") << "Evil #>\r\nWrite-Host pwned"
                                                      << "Evil # > Write-Host pwned";
        QTest::addRow("runs of white space") << "  a\t\tb \u2028 c  "
                                             << "a b c";
        QTest::addRow("doubled hash") << "x ##> y"
                                      << "x ## > y";
        QTest::addRow("comment open is harmless") << "<# x"
                                                  << "<# x";
    }
    void header_texts_are_comment_safe()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        Profile p = baseline();
        p.name = name.toStdString();
        const std::string text = render_deploy_script(p, std::nullopt, "1.0 #>\n2", "2025-01-02 #>");
        const std::vector<std::string> header = header_lines(text);
        QCOMPARE(q(header[0]), QStringLiteral("    CVN fleet deployment script - ") + shown);
        QCOMPARE(q(header[1]), QStringLiteral("    Generated by Corvane V1.0 # > 2 on 2025-01-02 # >."));
        // Only the closing line ends the comment.
        for (const std::string& line : header)
            QVERIFY2(line.find("#>") == std::string::npos, line.c_str());
        // The start message carries the name on one line too.
        QVERIFY(has_line(split_lines(text), "$ProfileName = " + backend::ps_quote(model::single_line(p.name))));
    }

    void settings_rows_data()
    {
        QTest::addColumn<QString>("param");
        QTest::addColumn<QString>("value"); // JSON
        QTest::addColumn<QString>("expected");
        const std::string rtp = policy_path("rtp");
        const std::string spynet = policy_path("spynet");
        const std::string mpengine = policy_path("mpengine");
        QTest::addRow("flag")
            << "DisableRealtimeMonitoring"
            << "false"
            << q("    @{ Param='DisableRealtimeMonitoring'; Label='Real-time protection'; Kind='flag'; "
                 "Target=$false; PolicyPath='" +
                 rtp + "'; PolicyName='DisableRealtimeMonitoring'; MdmName='AllowRealtimeMonitoring' }");
        QTest::addRow("flag without an MDM value")
            << "DisableBlockAtFirstSeen"
            << "false"
            << q("    @{ Param='DisableBlockAtFirstSeen'; Label='Block At First Seen'; Kind='flag'; Target=$false; "
                 "PolicyPath='" +
                 spynet + "'; PolicyName='DisableBlockAtFirstSeen'; MdmName='' }");
        QTest::addRow("cloud level in its strength order")
            << "CloudBlockLevel"
            << "2"
            << q("    @{ Param='CloudBlockLevel'; Label='Cloud protection block level'; Kind='order'; Target=2; "
                 "Order=@(0, 1, 2, 4, 6); PolicyPath='" +
                 mpengine + "'; PolicyName='MpCloudBlockLevel'; MdmName='CloudBlockLevel' }");
        QTest::addRow("audit between off and block")
            << "EnableControlledFolderAccess"
            << "2"
            << q("    @{ Param='EnableControlledFolderAccess'; Label='Controlled Folder Access (CFA)'; Kind='order'; "
                 "Target=2; Order=@(0, 2, 1); PolicyPath='" +
                 policy_path("cfa") +
                 "'; PolicyName='EnableControlledFolderAccess'; MdmName='EnableControlledFolderAccess' }");
        QTest::addRow("enum given as text")
            << "PUAProtection"
            << "\"1\""
            << q("    @{ Param='PUAProtection'; Label='Potentially Unwanted Application "
                 "(PUA) protection'; Kind='order'; Target=1; Order=@(0, 2, 1); "
                 "PolicyPath='" +
                 policy_path("root") + "'; PolicyName='PUAProtection'; MdmName='PUAProtection' }");
        QTest::addRow("no strength order: exact, with the values it understands")
            << "SubmitSamplesConsent"
            << "1"
            << q("    @{ Param='SubmitSamplesConsent'; Label='Automatic sample submission'; Kind='exact'; Target=1; "
                 "Known=@(0, 1, 2, 3); PolicyPath='" +
                 spynet + "'; PolicyName='SubmitSamplesConsent'; MdmName='SubmitSamplesConsent' }");
        QTest::addRow("range") << "CloudExtendedTimeout"
                               << "50"
                               << q("    @{ Param='CloudExtendedTimeout'; Label='Cloud extended timeout (seconds)'; "
                                    "Kind='atleast'; Target=50; PolicyPath='" +
                                    mpengine +
                                    "'; PolicyName='MpBafsExtendedTimeout'; MdmName='CloudExtendedTimeout' }");
    }
    void settings_rows()
    {
        QFETCH(QString, param);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        json prefs = json::object();
        prefs[param.toStdString()] = json::parse(value.toStdString());
        const std::vector<std::string> rows = array_lines(render(only_prefs(prefs)), "Settings");
        QCOMPARE(joined(rows), expected);
    }

    void settings_follow_the_profile_order()
    {
        const std::vector<std::string> rows = array_lines(render(baseline()), "Settings");
        QCOMPARE(rows.size(), std::size_t{16});
        std::size_t i = 0;
        const Profile p = baseline();
        for (const auto& item : p.mp_preference.items())
            QVERIFY2(rows[i++].starts_with("    @{ Param='" + item.key() + "';"), item.key().c_str());
    }

    void weakening_and_unknown_parameters_are_omitted()
    {
        json prefs = json::object();
        prefs["DisableRealtimeMonitoring"] = true;
        prefs["Firewall #>\nOn"] = 1;
        prefs["disableemailscanning"] = false;
        prefs["IsTamperProtected"] = true;
        prefs["CloudBlockLevel"] = 4;
        // Without a strength order only the recommendation (1) can be written without lowering anyone.
        prefs["SubmitSamplesConsent"] = 2;
        const std::string text = render(only_prefs(prefs));
        QCOMPARE(joined(array_lines(text, "Settings")).count(QStringLiteral("@{")), 1);
        QVERIFY(text.find("Param='SubmitSamplesConsent'") == std::string::npos);
        QVERIFY(text.find("Param='DisableRealtimeMonitoring'") == std::string::npos);
        const std::vector<std::string> header = header_lines(text);
        const auto at =
            std::find(header.begin(), header.end(), "    OMITTED from this profile (would weaken - never exported):");
        QVERIFY(at != header.end());
        QVERIFY(at > header.begin() && (at - 1)->empty());
        const std::vector<std::string> items(at + 1, header.end());
        QCOMPARE(joined(items), QStringLiteral("      - DisableRealtimeMonitoring (would turn a protection OFF)\n"
                                               "      - Firewall # > On (not in the CVN catalog)\n"
                                               "      - disableemailscanning (not in the CVN catalog)\n"
                                               "      - IsTamperProtected (not in the CVN catalog)\n"
                                               "      - SubmitSamplesConsent (no strength order - only the "
                                               "recommended value 1 is exported)"));
    }

    void catalog_refusals_data()
    {
        QTest::addColumn<QString>("param");
        QTest::addColumn<QString>("value"); // JSON
        QTest::addColumn<QString>("message");
        QTest::addRow("boolean for an enum") << "MAPSReporting"
                                             << "true"
                                             << "maps_reporting: expected an integer value, got bool True";
        QTest::addRow("undocumented enum value") << "SubmitSamplesConsent"
                                                 << "7"
                                                 << "submit_samples_consent: 7 is not an allowed value";
        QTest::addRow("range exceeded") << "CloudExtendedTimeout"
                                        << "60"
                                        << "cloud_extended_timeout: 60 > max 50";
        QTest::addRow("unreadable flag")
            << "DisableEmailScanning"
            << "\"maybe\""
            << "DisableEmailScanning: expected a JSON boolean (true or false), got 'maybe'";
        // A flag is written as it stands: a text or a number that reads as one is refused all the same.
        QTest::addRow("flag as text") << "DisableEmailScanning"
                                      << "\"false\""
                                      << "DisableEmailScanning: expected a JSON boolean (true or false), got 'false'";
        QTest::addRow("flag as number") << "DisableEmailScanning"
                                        << "0"
                                        << "DisableEmailScanning: expected a JSON boolean (true or false), got 0";
    }
    void catalog_refusals()
    {
        QFETCH(QString, param);
        QFETCH(QString, value);
        QFETCH(QString, message);
        json prefs = json::object();
        prefs[param.toStdString()] = json::parse(value.toStdString());
        try
        {
            render(only_prefs(prefs));
            QFAIL("no error");
        }
        catch (const model::ScriptExportError& e)
        {
            QFAIL(e.what());
        }
        catch (const std::invalid_argument& e)
        {
            QCOMPARE(QString::fromStdString(e.what()), message);
        }
    }

    void asr_rows_per_role()
    {
        Profile desktop = only_prefs(json::object());
        desktop.asr_rules["{" + std::string("56A863A9-875E-4185-98A7-B882C64B5CE5") + "}"] = "block";
        desktop.asr_rules[RULE15] = "AuditMode";
        desktop.asr_rules[RULE19] = "Disabled";
        desktop.asr_rules["33ddedf1-c6e0-47cb-833e-de6133960387"] = "Disabled";
        desktop.asr_rules["00000000-0000-0000-0000-000000000000"] = "Enabled";
        Profile server = desktop;
        server.asr_rules = json::object();
        server.asr_rules["{A8F5898E-1DC8-49A9-9878-85004B8A61E6}"] = "Enabled";
        server.asr_rules[RULE15] = "warn";
        const std::string text = render_deploy_script(desktop, server, "1.0", "2025-01-02");
        QCOMPARE(
            joined(array_lines(text, "AsrRules")),
            q("    @{ Guid='" + RULE1 +
              "'; Name='#1 Block abuse of exploited vulnerable signed drivers'; Desktop='Enabled'; Server='Enabled' "
              "}\n"
              "    @{ Guid='" +
              RULE15 +
              "'; Name='#15 Block executable files unless prevalence/age/trusted-list'; Desktop='AuditMode'; "
              "Server='Warn' }\n"
              "    @{ Guid='" +
              RULE19 + "'; Name='#19 Block Webshell creation for Servers'; Desktop='Disabled'; Server='Enabled' }"));
        // Without a server profile both roles get the desktop action, and a rule off in both roles is left out.
        const std::string same = render(desktop);
        QVERIFY(same.find(RULE19) == std::string::npos);
        QVERIFY(same.find("Desktop='AuditMode'; Server='AuditMode'") != std::string::npos);
    }

    void an_invalid_rule_action_is_the_catalogs_error()
    {
        Profile p = only_prefs(json::object());
        p.asr_rules[RULE1] = "blocked";
        QCOMPARE(refusal(p, std::nullopt, std::nullopt), QStringLiteral("<other error> Unknown ASR action: 'blocked'"));
    }

    void empty_arrays()
    {
        const std::string text = render(only_prefs(json::object()));
        for (const char* name : {"Settings", "AsrRules", "AddLists", "AsrRuleExcl"})
            QVERIFY2(text.find("$" + std::string(name) + " = @(\r\n)\r\n") != std::string::npos, name);
    }

    void additions_are_cleaned_and_embedded()
    {
        Additions a;
        a.asr_only_exclusions = {"D:\\Tools\\"};
        a.exclusion_paths = {" C:\\Data\\ ", "c:\\data", "D:", "C:\\o'brien\u2018\u2019\u201a\u201b", "d:\\"};
        a.cfa_protected = {"E:\\Docs"};
        a.asr_rule_exclusions = {{"{56A863A9-875E-4185-98A7-B882C64B5CE5}", "C:\\x\\"},
                                 {RULE1, "c:\\X"},
                                 {RULE1, "C:\\y"},
                                 {" " + RULE15 + " ", "C:\\x"}};
        const std::string text = render(baseline(), a);
        QCOMPARE(joined(array_lines(text, "AddLists")),
                 QString::fromUtf8("    @{ Kind='CFA protected folder'; "
                                   "Param='ControlledFolderAccessProtectedFolders'; Values=@('E:\\Docs') }\n"
                                   "    @{ Kind='Exclusion path'; Param='ExclusionPath'; Values=@('C:\\Data\\', 'D:', "
                                   "'C:\\o''brien\u2018\u2018\u2019\u2019\u201a\u201a\u201b\u201b') }\n"
                                   "    @{ Kind='ASR-only exclusion'; Param='AttackSurfaceReductionOnlyExclusions'; "
                                   "Values=@('D:\\Tools\\') }"));
        QCOMPARE(joined(array_lines(text, "AsrRuleExcl")), q("    @{ Guid='" + RULE1 +
                                                             "'; Path='C:\\x\\' }\n"
                                                             "    @{ Guid='" +
                                                             RULE1 +
                                                             "'; Path='C:\\y' }\n"
                                                             "    @{ Guid='" +
                                                             RULE15 + "'; Path='C:\\x' }"));
        const std::vector<std::string> header = header_lines(text);
        const auto at =
            std::find(header.begin(), header.end(),
                      "    EMBEDDED ALLOW-LIST / EXCLUSION ENTRIES: reviewed and exported by the administrator.");
        QVERIFY(at != header.end());
        QVERIFY((at - 1)->empty());
        std::vector<std::string> counts;
        for (auto it = at; it != header.end() && !it->empty(); ++it)
            if (it->starts_with("      - "))
                counts.push_back(*it);
        QCOMPARE(joined(counts), QStringLiteral("      - CFA protected folder: 1 entry\n"
                                                "      - Exclusion path: 3 entries\n"
                                                "      - ASR-only exclusion: 1 entry\n"
                                                "      - ASR per-rule exclusion: 3 entries"));
    }

    void whole_data_drives_pass()
    {
        Additions a;
        a.exclusion_paths = {"D:", "S:\\", "\\\\server\\share", "C:\\Windows\\Temp\\x"};
        a.exclusion_processes = {"C:\\Tools\\a.exe"};
        a.exclusion_extensions = {".log"};
        a.exclusion_ips = {"10.0.0.1"};
        QCOMPARE(refusal(baseline(), std::nullopt, a), QStringLiteral("<no error>"));
    }

    void entry_refusals_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        // The exclusion check's own reasons, after the entry in its printed form.
        const QString tail = QStringLiteral(" - remove it from the reference machine first");
        const QString drive = QStringLiteral(" covers the whole system drive") + tail;
        const QString everything = QStringLiteral(" would match everything") + tail;
        QTest::addRow("empty") << "exclusion_paths"
                               << " \t "
                               << "Exclusion path: empty entry";
        QTest::addRow("tab inside") << "exclusion_paths"
                                    << "C:\\Data\tX"
                                    << "Exclusion path: control character or line break in 'C:\\Data\tX'";
        QTest::addRow("line break") << "cfa_allowed"
                                    << "C:\\a.exe\nC:\\b.exe"
                                    << "CFA allowed app: control character or line break in 'C:\\a.exe\nC:\\b.exe'";
        QTest::addRow("line separator") << "cfa_protected"
                                        << "C:\\a\u2028b"
                                        << "CFA protected folder: control character or line break in 'C:\\a\u2028b'";
        QTest::addRow("system drive") << "exclusion_paths"
                                      << "C:\\"
                                      << "Exclusion path: 'C:\\'" + drive;
        QTest::addRow("system drive, lower case, no separator") << "exclusion_processes"
                                                                << "c:"
                                                                << "Exclusion process: 'c:'" + drive;
        QTest::addRow("system drive with slash") << "asr_only_exclusions"
                                                 << " C:/ "
                                                 << "ASR-only exclusion: 'C:/'" + drive;
        QTest::addRow("system drive wildcard") << "exclusion_paths"
                                               << "C:\\*"
                                               << "Exclusion path: 'C:\\*'" + drive;
        QTest::addRow("star") << "exclusion_extensions"
                              << "*"
                              << "Exclusion extension: '*'" + everything;
        QTest::addRow("star dot star") << "exclusion_paths"
                                       << "*.*"
                                       << "Exclusion path: '*.*'" + everything;
        QTest::addRow("backslash") << "exclusion_ips"
                                   << "\\"
                                   << "Exclusion IP address: '\\' is not an IP address or address range (a.b.c.d, "
                                      "a.b.c.d/n or an IPv6 address)" +
                                          tail;
        QTest::addRow("slash") << "cfa_protected"
                               << "/"
                               << "CFA protected folder: '/'" + everything;
        QTest::addRow("per-rule GUID") << "rule_guid"
                                       << "56a863a9; Remove-Item C:\\"
                                       << "ASR per-rule exclusion: invalid rule GUID '56a863a9; Remove-Item C:\\'";
        QTest::addRow("per-rule path") << "rule_path"
                                       << "*"
                                       << "ASR per-rule exclusion: '*'" + everything;
        QTest::addRow("per-rule empty path") << "rule_path"
                                             << ""
                                             << "ASR per-rule exclusion: empty entry";
        QTest::addRow("control character in the profile name") << "name"
                                                               << "Base\x01line"
                                                               << "control character in generated script";
    }
    void entry_refusals()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, message);
        const std::string v = value.toStdString();
        Profile p = baseline();
        Additions a;
        if (field == "name")
            p.name = v;
        else if (field == "rule_guid")
            a.asr_rule_exclusions = {{v, "C:\\x"}};
        else if (field == "rule_path")
            a.asr_rule_exclusions = {{RULE1, v}};
        else
        {
            static const std::map<std::string, std::vector<std::string> Additions::*> members = {
                {"cfa_protected", &Additions::cfa_protected},
                {"cfa_allowed", &Additions::cfa_allowed},
                {"exclusion_paths", &Additions::exclusion_paths},
                {"exclusion_extensions", &Additions::exclusion_extensions},
                {"exclusion_processes", &Additions::exclusion_processes},
                {"exclusion_ips", &Additions::exclusion_ips},
                {"asr_only_exclusions", &Additions::asr_only_exclusions}};
            // A clean entry first: the refusal must not depend on the position.
            const std::string clean = field == "exclusion_extensions" ? ".vhdx"
                                      : field == "exclusion_ips"      ? "10.0.0.1"
                                                                      : "E:\\fine";
            a.*members.at(field.toStdString()) = {clean, v};
        }
        QCOMPARE(refusal(p, std::nullopt, a), message);
    }

    void the_fleet_system_drive_is_refused_whatever_this_machine_boots_from()
    {
        const QByteArray saved = qgetenv("SystemDrive");
        qputenv("SystemDrive", "E:");
        Additions a;
        a.exclusion_paths = {"C:\\"};
        const QString c_drive = refusal(baseline(), std::nullopt, a);
        a.exclusion_paths = {"e:\\"};
        const QString local_drive = refusal(baseline(), std::nullopt, a);
        qputenv("SystemDrive", saved);
        QCOMPARE(c_drive, QStringLiteral("Exclusion path: 'C:\\' covers the whole system drive - remove it "
                                         "from the reference machine first"));
        // This machine's own system drive is another drive for a standard target: embedded with its risk named,
        // and refused by the script itself on a target that boots from it.
        QCOMPARE(local_drive, QStringLiteral("<no error>"));
        const std::vector<std::string> warnings = backend::embedded_entry_warnings(a);
        QCOMPARE(warnings.size(), std::size_t(1));
        QVERIFY2(warnings[0].find("is a whole drive") != std::string::npos, warnings[0].c_str());
    }

    void invalid_utf8_is_refused()
    {
        Additions a;
        a.exclusion_paths = {std::string("C:\\\xff\xfe")};
        QCOMPARE(refusal(baseline(), std::nullopt, a), QStringLiteral("Exclusion path: entry is not valid UTF-8"));
    }

    void profile_refusals()
    {
        Profile desktop = baseline();
        Profile server = baseline();
        server.mp_preference["CloudBlockLevel"] = 4;
        QCOMPARE(refusal(desktop, server, std::nullopt), q(std::string(backend::PROFILES_DIFFER_ERROR)));
        server = baseline();
        server.mp_preference.erase("PUAProtection");
        QCOMPARE(refusal(desktop, server, std::nullopt), q(std::string(backend::PROFILES_DIFFER_ERROR)));

        // The same values in another order are the same preferences.
        server = baseline();
        server.mp_preference = json::object();
        std::vector<std::pair<std::string, json>> items;
        for (const auto& item : desktop.mp_preference.items())
            items.emplace_back(item.key(), item.value());
        for (auto it = items.rbegin(); it != items.rend(); ++it)
            server.mp_preference[it->first] = it->second;
        QCOMPARE(refusal(desktop, server, std::nullopt), QStringLiteral("<no error>"));

        Profile with_exclusions = baseline();
        with_exclusions.asr_only_exclusions = {"D:\\Build"};
        QCOMPARE(refusal(with_exclusions, std::nullopt, std::nullopt),
                 q(std::string(backend::PROFILE_EXCLUSIONS_ERROR)));
        QCOMPARE(refusal(desktop, with_exclusions, std::nullopt), q(std::string(backend::PROFILE_EXCLUSIONS_ERROR)));
    }

    void single_line_and_comment_safe_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("comment");
        QTest::addRow("plain") << "abc"
                               << "abc"
                               << "abc";
        QTest::addRow("ends trimmed") << " \t x \r\n"
                                      << "x"
                                      << "x";
        QTest::addRow("unicode spaces") << "a\u00a0\u3000b\u0085c\u2029d"
                                        << "a b c d"
                                        << "a b c d";
        QTest::addRow("comment close") << "a#>b #> #"
                                       << "a#>b #> #"
                                       << "a# >b # > #";
        QTest::addRow("empty") << ""
                               << ""
                               << "";
    }
    void single_line_and_comment_safe()
    {
        QFETCH(QString, text);
        QFETCH(QString, line);
        QFETCH(QString, comment);
        QCOMPARE(q(model::single_line(text.toStdString())), line);
        QCOMPARE(q(model::comment_safe(text.toStdString())), comment);
    }

    void single_line_replaces_invalid_utf8()
    {
        QCOMPARE(q(model::single_line(std::string("a\xff") + "b")), QString::fromUtf8("a\uFFFDb"));
    }

    void additions_from_state()
    {
        const json state = json::parse(
            "{\"exclusions\": {\"path\": [\"C:\\\\Data\", 5], \"extension\": [\".log\"], \"process\": \"x.exe\", "
            "\"ip\": [\"10.0.0.1\"]},"
            " \"cfa\": {\"protected_folders\": [\"E:\\\\Docs\"], \"allowed_apps\": [\"C:\\\\a.exe\", null]},"
            " \"asr_global_exclusions\": [\"D:\\\\Tools\"],"
            " \"asr_rule_exclusions\": [{\"guid\": \"" +
            RULE1 +
            "\", \"path\": \"C:\\\\x\", \"rule_number\": 1}, {\"guid\": \"\", \"path\": \"C:\\\\y\"},"
            " {\"guid\": \"" +
            RULE1 + "\", \"path\": null}, {\"guid\": \"" + RULE1 + "\"}, \"not a row\", {\"guid\": \"" + RULE15 +
            "\", \"path\": \"C:\\\\z\"}]}");
        const Additions none = model::additions_from_state(state);
        QCOMPARE(none.total(), std::size_t{0});

        const Additions all = model::additions_from_state(state, {.cfa_protected = true,
                                                                  .cfa_allowed = true,
                                                                  .exclusion_paths = true,
                                                                  .exclusion_extensions = true,
                                                                  .exclusion_processes = true,
                                                                  .exclusion_ips = true,
                                                                  .asr_only_exclusions = true,
                                                                  .asr_rule_exclusions = true});
        QCOMPARE(all.exclusion_paths, (std::vector<std::string>{"C:\\Data", "5"}));
        QCOMPARE(all.exclusion_extensions, (std::vector<std::string>{".log"}));
        QVERIFY(all.exclusion_processes.empty()); // not a list
        QCOMPARE(all.exclusion_ips, (std::vector<std::string>{"10.0.0.1"}));
        QCOMPARE(all.cfa_protected, (std::vector<std::string>{"E:\\Docs"}));
        QCOMPARE(all.cfa_allowed, (std::vector<std::string>{"C:\\a.exe", "None"}));
        QCOMPARE(all.asr_only_exclusions, (std::vector<std::string>{"D:\\Tools"}));
        QCOMPARE(all.asr_rule_exclusions.size(), std::size_t{2});
        QCOMPARE(q(all.asr_rule_exclusions[0].second), QStringLiteral("C:\\x"));
        QCOMPARE(q(all.asr_rule_exclusions[1].first), q(RULE15));
        QCOMPARE(all.total(), std::size_t{10});

        const Additions paths_only = model::additions_from_state(state, {.exclusion_paths = true});
        QCOMPARE(paths_only.total(), std::size_t{2});
        QCOMPARE(model::additions_from_state(json::array({1}), {.exclusion_paths = true}).total(), std::size_t{0});
        QCOMPARE(model::additions_from_state(json::parse("{\"exclusions\": [1]}"), {.exclusion_paths = true}).total(),
                 std::size_t{0});
    }

    void write_deploy_script_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::addRow("new file") << false;
        QTest::addRow("replaces an existing file") << true;
    }
    void write_deploy_script()
    {
        QFETCH(bool, existing);
        QTemporaryDir dir;
        const std::filesystem::path path = std::filesystem::path(dir.path().toStdString()) / "deploy.ps1";
        if (existing)
            std::ofstream(path, std::ios::binary) << "old content that is longer than the new one";
        const std::string text = "#Requires -Version 5.1\r\n'J\u00f6rg'\r\n";
        backend::write_deploy_script(path, text);
        QCOMPARE(q(test::read_file(path)), q("\xEF\xBB\xBF" + text));
        QCOMPARE(std::distance(std::filesystem::directory_iterator(path.parent_path()),
                               std::filesystem::directory_iterator()),
                 1);
    }

    void write_deploy_script_reports_failure()
    {
        QTemporaryDir dir;
        const std::filesystem::path folder = std::filesystem::path(dir.path().toStdString());
        QVERIFY_THROWS_EXCEPTION(std::system_error,
                                 backend::write_deploy_script(folder / "missing" / "deploy.ps1", "x"));
        // A folder in place of the file: the temporary file is written, the rename fails and is cleaned up.
        std::filesystem::create_directory(folder / "taken.ps1");
        std::filesystem::create_directory(folder / "taken.ps1" / "inside");
        QVERIFY_THROWS_EXCEPTION(std::system_error, backend::write_deploy_script(folder / "taken.ps1", "x"));
        QCOMPARE(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
    }
};

QTEST_GUILESS_MAIN(TestDeployScript)
#include "tst_deploy_script.moc"
