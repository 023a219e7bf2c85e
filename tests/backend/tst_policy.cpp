// cvn-test-label: unit
// Policy detection over registry payloads: what counts as a read, which values manage which settings and
// rules, and the Intune rule list.
#include "backend/policy.h"

#include "cvn_test.h"
#include "fixed_output_invoker.h"
#include "model/asr_rules.h"
#include "model/settings_schema.h"

#include <QTest>

using namespace cvn::backend;
using cvn::json;

namespace
{
using cvn::test::InvokerScope;
using StubInvoker = cvn::test::FixedOutputInvoker;

json all_null_payload()
{
    json payload = json::object();
    for (const auto& section : policy::POLICY_SECTIONS)
        payload[std::string(section.name)] = nullptr;
    return payload;
}

json fixture()
{
    return json::parse(cvn::test::read_file(cvn::test::data_file("policy/registry_payload.json")));
}

QString q(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString joined(const std::set<std::string>& keys)
{
    QStringList out;
    for (const auto& key : keys)
        out << QString::fromStdString(key);
    return out.join(QLatin1Char(','));
}

QString joined(const std::map<std::string, std::string>& rules)
{
    QStringList out;
    for (const auto& [guid, code] : rules)
        out << QString::fromStdString(guid + "=" + code);
    return out.join(QLatin1Char(','));
}

constexpr const char* BASELINE_RULES =
    "\"75668c1f-73b5-4cf0-bb93-3ecf5cb7cc84=2|92E97FA1-2EDF-4476-BDD6-9DD0B4DDDC7B=2|\"";
} // namespace

class TestPolicy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Anything short of a complete payload leaves the program unable to know what is managed.
    // The reason travels with the failure: the front ends name it instead of claiming a policy that may not exist.
    void failed_read_manages_everything_data()
    {
        QTest::addColumn<QString>("payload"); // JSON text
        QTest::addColumn<QString>("read_error");
        QTest::addColumn<QString>("error");
        QTest::addRow("section failed (null)") << "null"
                                               << "Requested registry access is not allowed."
                                               << "Requested registry access is not allowed.";
        QTest::addRow("no answer, no message") << "null"
                                               << ""
                                               << "no answer";
        QTest::addRow("empty map") << "{}"
                                   << ""
                                   << "the answer held nothing readable for " + q(POLICY_BASE_PATH);
        QTest::addRow("list") << "[]"
                              << ""
                              << "the answer held no registry keys";
        QTest::addRow("text") << "\"error\""
                              << ""
                              << "the answer held no registry keys";
        json partial = all_null_payload();
        partial.erase("mdm");
        QTest::addRow("eight of nine sections") << QString::fromStdString(partial.dump()) << ""
                                                << "the answer held nothing readable for " + q(MDM_POLICY_PATH);
        json listed = all_null_payload();
        listed["rtp"] = json::array({1});
        QTest::addRow("a section that is a list")
            << QString::fromStdString(listed.dump()) << ""
            << "the answer held nothing readable for " + q(policy::POLICY_SECTIONS[1].path);
        json texted = all_null_payload();
        texted["asr"] = "Access denied";
        QTest::addRow("a section that is text") << QString::fromStdString(texted.dump()) << ""
                                                << "the answer held nothing readable for " + q(ASR_RULES_POLICY_PATH);
    }
    void failed_read_manages_everything()
    {
        QFETCH(QString, payload);
        QFETCH(QString, read_error);
        QFETCH(QString, error);
        const PolicyInfo info = policy::detect(json::parse(payload.toStdString()), read_error.toStdString());
        QVERIFY(!info.available);
        QCOMPARE(QString::fromStdString(info.error), error);
        QCOMPARE(QString::fromStdString(info.unknown_reason().value_or("-")), error);
        QCOMPARE(QString::fromStdString(info.asr_unknown_reason().value_or("-")), error);
        CVN_COMPARE_JSON(info.raw, json::object());
        QVERIFY(info.managed_settings.empty());
        for (const auto& setting : cvn::model::SETTINGS)
            QVERIFY2(info.is_managed(setting.key), setting.key.data());
        QVERIFY(info.is_managed("no_such_key"));
        for (const auto& rule : cvn::model::asr_rules())
            QVERIFY2(info.is_asr_managed(rule.guid), rule.guid.c_str());
        QVERIFY(info.is_asr_managed("00000000-0000-0000-0000-000000000000"));
    }

    void fetch_failure_is_a_failed_read()
    {
        auto stub = std::make_shared<StubInvoker>(std::nullopt);
        InvokerScope scope(stub);
        const PolicyInfo info = policy::detect();
        QCOMPARE(stub->calls.load(), 1);
        QVERIFY(!info.available);
        QCOMPARE(info.error, std::string("PowerShell executable not found: stub"));
        QVERIFY(info.is_managed("email_scanning"));
        QVERIFY(info.is_asr_managed("d4f940ab-401b-4efc-aadc-ad5f3c50688a"));
    }

    void fetch_runs_the_registry_script()
    {
        auto stub =
            std::make_shared<StubInvoker>(cvn::test::read_file(cvn::test::data_file("policy/registry_payload.json")));
        InvokerScope scope(stub);
        const PolicyInfo info = policy::detect(FETCH);
        QCOMPARE(stub->calls.load(), 1);
        QVERIFY(stub->last_script.find(policy::REGISTRY_SCRIPT) != std::string::npos);
        QVERIFY(stub->last_script.find("ConvertTo-Json -Depth 4 -Compress") != std::string::npos);
        QVERIFY(info.available);
        CVN_COMPARE_JSON(info.raw, fixture());
    }

    void given_payload_launches_nothing()
    {
        auto stub = std::make_shared<StubInvoker>(std::nullopt);
        InvokerScope scope(stub);
        (void)policy::detect(json(nullptr));
        (void)policy::detect(all_null_payload());
        QCOMPARE(stub->calls.load(), 0);
    }

    void all_sections_null_manages_nothing()
    {
        // A message beside a complete answer does not make it a failure.
        const PolicyInfo info = policy::detect(all_null_payload(), "stray message");
        QVERIFY(info.available);
        QVERIFY(info.error.empty() && !info.unknown_reason() && !info.asr_unknown_reason());
        CVN_COMPARE_JSON(info.raw, all_null_payload());
        QVERIFY(info.managed_settings.empty());
        QVERIFY(info.managed_asr.empty());
        for (const auto& setting : cvn::model::settable_settings())
            QVERIFY2(!info.is_managed(setting.key), setting.key.data());
        for (const auto& rule : cvn::model::asr_rules())
            QVERIFY2(!info.is_asr_managed(rule.guid), rule.guid.c_str());
    }

    // The fixture holds what a managed machine's registry really looks like: names in whatever case the
    // policy tool wrote, Intune's bookkeeping values beside the real ones, and both GPO and Intune rules.
    void registry_fixture()
    {
        const PolicyInfo info = policy::detect(fixture());
        QVERIFY(info.available);
        QVERIFY(!info.all_asr_managed);
        CVN_COMPARE_JSON(info.raw, fixture());
        QCOMPARE(joined(info.managed_settings),
                 QStringLiteral("cloud_block_level,ioav_protection,maps_reporting,pua_protection,realtime_monitoring,"
                                "submit_samples_consent"));
        QCOMPARE(joined(info.managed_asr), QStringLiteral("75668c1f-73b5-4cf0-bb93-3ecf5cb7cc84=2,"
                                                          "92e97fa1-2edf-4476-bdd6-9dd0b4dddc7b=2,"
                                                          "be9ba2d9-53ea-4cdc-84e5-9b1eeee46550=2,"
                                                          "d4f940ab-401b-4efc-aadc-ad5f3c50688a=1"));
        QVERIFY(!info.is_managed("email_scanning"));
        QVERIFY(!info.is_managed("block_at_first_seen"));
        QVERIFY(!info.is_asr_managed("9e6c4e1f-7d60-472f-ba1a-a39ef669e4b2"));
    }

    void managed_settings_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("data"); // JSON text
        QTest::addColumn<QString>("managed");
        QTest::addRow("lower-case name, data 0") << "rtp"
                                                 << "disablerealtimemonitoring"
                                                 << "0"
                                                 << "realtime_monitoring";
        QTest::addRow("null data") << "rtp"
                                   << "DisableRealtimeMonitoring"
                                   << "null"
                                   << "";
        QTest::addRow("unexpected data still manages") << "scan"
                                                       << "DisableEmailScanning"
                                                       << "\"garbage\""
                                                       << "email_scanning";
        QTest::addRow("value in the wrong key") << "rtp"
                                                << "DisableEmailScanning"
                                                << "1"
                                                << "";
        QTest::addRow("MAPS via GPO") << "spynet"
                                      << "SpynetReporting"
                                      << "2"
                                      << "maps_reporting";
        QTest::addRow("block at first seen via GPO") << "spynet"
                                                     << "DisableBlockAtFirstSeen"
                                                     << "0"
                                                     << "block_at_first_seen";
        QTest::addRow("extended timeout") << "mpengine"
                                          << "MPBAFSEXTENDEDTIMEOUT"
                                          << "50"
                                          << "cloud_extended_timeout";
        QTest::addRow("PUA in the root key") << "root"
                                             << "PUAProtection"
                                             << "1"
                                             << "pua_protection";
        QTest::addRow("network protection") << "np"
                                            << "EnableNetworkProtection"
                                            << "1"
                                            << "network_protection";
        QTest::addRow("controlled folder access") << "cfa"
                                                  << "EnableControlledFolderAccess"
                                                  << "1"
                                                  << "controlled_folder_access";
        QTest::addRow("MDM e-mail scanning") << "mdm"
                                             << "AllowEmailScanning"
                                             << "1"
                                             << "email_scanning";
        QTest::addRow("MDM MAPSReporting is no CSP value") << "mdm"
                                                           << "MAPSReporting"
                                                           << "2"
                                                           << "";
        QTest::addRow("MDM cloud protection manages MAPS") << "mdm"
                                                           << "allowCloudProtection"
                                                           << "1"
                                                           << "maps_reporting";
        QTest::addRow("MDM bookkeeping value alone") << "mdm"
                                                     << "AllowCloudProtection_ProviderSet"
                                                     << "1"
                                                     << "";
        QTest::addRow("MDM removable drives") << "mdm"
                                              << "AllowFullScanRemovableDriveScanning"
                                              << "0"
                                              << "removable_drive_scanning";
        QTest::addRow("MDM null data") << "mdm"
                                       << "CloudBlockLevel"
                                       << "null"
                                       << "";
        QTest::addRow("GPO name under MDM") << "mdm"
                                            << "DisableRealtimeMonitoring"
                                            << "1"
                                            << "";
    }
    void managed_settings()
    {
        QFETCH(QString, section);
        QFETCH(QString, name);
        QFETCH(QString, data);
        QFETCH(QString, managed);
        json payload = all_null_payload();
        payload[section.toStdString()] = json::object({{name.toStdString(), json::parse(data.toStdString())}});
        const PolicyInfo info = policy::detect(payload);
        QVERIFY(info.available);
        QCOMPARE(joined(info.managed_settings), managed);
        for (const auto& setting : cvn::model::SETTINGS)
            QCOMPARE(info.is_managed(setting.key), setting.key == managed.toStdString());
    }

    void gpo_asr_rules_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("data");     // JSON text
        QTest::addColumn<QString>("expected"); // guid=text, empty when ignored
        QTest::addRow("upper case in braces") << "{D4F940AB-401B-4EFC-AADC-AD5F3C50688A}"
                                              << "\"1\""
                                              << "d4f940ab-401b-4efc-aadc-ad5f3c50688a=1";
        QTest::addRow("integer data as text") << "be9ba2d9-53ea-4cdc-84e5-9b1eeee46550"
                                              << "6"
                                              << "be9ba2d9-53ea-4cdc-84e5-9b1eeee46550=6";
        QTest::addRow("trailing brace only") << "D4F940AB-401B-4EFC-AADC-AD5F3C50688A}"
                                             << "\"2\""
                                             << "d4f940ab-401b-4efc-aadc-ad5f3c50688a=2";
        QTest::addRow("not a GUID") << "(default)"
                                    << "\"\""
                                    << "";
        QTest::addRow("one digit short") << "D4F940AB-401B-4EFC-AADC-AD5F3C50688"
                                         << "\"1\""
                                         << "";
        QTest::addRow("GUID-shaped but not hex") << "g4f940ab-401b-4efc-aadc-ad5f3c50688a"
                                                 << "\"1\""
                                                 << "";
    }
    void gpo_asr_rules()
    {
        QFETCH(QString, name);
        QFETCH(QString, data);
        QFETCH(QString, expected);
        json payload = all_null_payload();
        payload["asr"] = json::object({{name.toStdString(), json::parse(data.toStdString())}});
        const PolicyInfo info = policy::detect(payload);
        QCOMPARE(joined(info.managed_asr), expected);
        QVERIFY(!info.all_asr_managed);
        QVERIFY(!info.is_asr_managed("9e6c4e1f-7d60-472f-ba1a-a39ef669e4b2"));
        if (!expected.isEmpty())
        {
            // Every spelling of the rule finds it, since lookups go through the GUID normaliser.
            const QString guid = expected.section(QLatin1Char('='), 0, 0);
            QVERIFY(info.is_asr_managed(guid.toStdString()));
            QVERIFY(info.is_asr_managed(("  {" + guid.toUpper() + "} ").toStdString()));
        }
    }

    // Intune's one value for every rule mode; what cannot be read must not leave the rules writable.
    void intune_rule_list_data()
    {
        QTest::addColumn<QString>("value_name");
        QTest::addColumn<QString>("data"); // JSON text
        QTest::addColumn<bool>("all_managed");
        QTest::addColumn<QString>("expected");
        const QString both = "75668c1f-73b5-4cf0-bb93-3ecf5cb7cc84=2,92e97fa1-2edf-4476-bdd6-9dd0b4dddc7b=2";
        QTest::addRow("baseline, trailing bar") << "AttackSurfaceReductionRules" << BASELINE_RULES << false << both;
        QTest::addRow("no trailing bar, odd name case")
            << "attacksurfacereductionrules"
            << "\"75668C1F-73B5-4CF0-BB93-3ECF5CB7CC84=2|92e97fa1-2edf-4476-bdd6-9dd0b4dddc7b=2\"" << false << both;
        QTest::addRow("blanks and braces")
            << "AttackSurfaceReductionRules"
            << "\" {75668c1f-73b5-4cf0-bb93-3ecf5cb7cc84} = 1 || d4f940ab-401b-4efc-aadc-ad5f3c50688a=6 \"" << false
            << "75668c1f-73b5-4cf0-bb93-3ecf5cb7cc84=1,d4f940ab-401b-4efc-aadc-ad5f3c50688a=6";
        QTest::addRow("empty list") << "AttackSurfaceReductionRules"
                                    << "\"\"" << false << "";
        QTest::addRow("null data") << "AttackSurfaceReductionRules"
                                   << "null" << false << "";
        QTest::addRow("garbage") << "AttackSurfaceReductionRules"
                                 << "\"garbage\"" << true << "";
        QTest::addRow("one bad pair among good ones")
            << "AttackSurfaceReductionRules"
            << "\"75668c1f-73b5-4cf0-bb93-3ecf5cb7cc84=2|oops\"" << true << "";
        QTest::addRow("missing code") << "AttackSurfaceReductionRules"
                                      << "\"75668c1f-73b5-4cf0-bb93-3ecf5cb7cc84=\"" << true << "";
        QTest::addRow("code not a number") << "AttackSurfaceReductionRules"
                                           << "\"75668c1f-73b5-4cf0-bb93-3ecf5cb7cc84=Block\"" << true << "";
        QTest::addRow("name not a GUID") << "AttackSurfaceReductionRules"
                                         << "\"rule1=2\"" << true << "";
        QTest::addRow("not text") << "AttackSurfaceReductionRules"
                                  << "[1, 2]" << true << "";
        QTest::addRow("bookkeeping value is not the list") << "AttackSurfaceReductionRules_ProviderSet"
                                                           << "1" << false << "";
    }
    void intune_rule_list()
    {
        QFETCH(QString, value_name);
        QFETCH(QString, data);
        QFETCH(bool, all_managed);
        QFETCH(QString, expected);
        json payload = all_null_payload();
        payload["mdm"] = json::object({{value_name.toStdString(), json::parse(data.toStdString())}});
        const PolicyInfo info = policy::detect(payload);
        QVERIFY(info.available);
        QCOMPARE(info.all_asr_managed, all_managed);
        QCOMPARE(joined(info.managed_asr), expected);
        QVERIFY(info.managed_settings.empty());
        // The settings are known; only the rules are not, and the reason says which value could not be read.
        QVERIFY(!info.unknown_reason());
        QCOMPARE(info.asr_unknown_reason().has_value(), all_managed);
        if (all_managed)
            QCOMPARE(*info.asr_unknown_reason(),
                     std::string("Intune's ASR rule list (AttackSurfaceReductionRules) could not be read"));
        for (const auto& rule : cvn::model::asr_rules())
        {
            const bool listed = expected.contains(QString::fromStdString(rule.guid));
            QCOMPARE(info.is_asr_managed(cvn::model::normalize_guid(rule.guid)), all_managed || listed);
        }
    }

    void gpo_and_intune_rules_together()
    {
        json payload = all_null_payload();
        payload["asr"] = json::object({{"{D4F940AB-401B-4EFC-AADC-AD5F3C50688A}", "1"}});
        payload["mdm"] = json::object({{"AttackSurfaceReductionRules", json::parse(BASELINE_RULES)}});
        const PolicyInfo info = policy::detect(payload);
        QCOMPARE(info.managed_asr.size(), std::size_t{3});
        QVERIFY(info.is_asr_managed("D4F940AB-401B-4EFC-AADC-AD5F3C50688A"));
        QVERIFY(info.is_asr_managed("{92e97fa1-2edf-4476-bdd6-9dd0b4dddc7b}"));
    }

    void sources_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("gpo_path"); // empty when absent
        QTest::addColumn<QString>("gpo_value");
        QTest::addColumn<QString>("mdm_name"); // empty when absent
        QTest::addRow("cloud block level") << "cloud_block_level"
                                           << "HKLM:\\SOFTWARE\\Policies\\Microsoft\\Windows Defender\\MpEngine"
                                           << "MpCloudBlockLevel"
                                           << "CloudBlockLevel";
        QTest::addRow("MAPS") << "maps_reporting"
                              << "HKLM:\\SOFTWARE\\Policies\\Microsoft\\Windows Defender\\Spynet"
                              << "SpynetReporting"
                              << "AllowCloudProtection";
        QTest::addRow("block at first seen has no CSP value")
            << "block_at_first_seen"
            << "HKLM:\\SOFTWARE\\Policies\\Microsoft\\Windows Defender\\Spynet"
            << "DisableBlockAtFirstSeen"
            << "";
        QTest::addRow("PUA in the root key") << "pua_protection"
                                             << "HKLM:\\SOFTWARE\\Policies\\Microsoft\\Windows Defender"
                                             << "PUAProtection"
                                             << "PUAProtection";
        QTest::addRow("controlled folder access")
            << "controlled_folder_access"
            << "HKLM:\\SOFTWARE\\Policies\\Microsoft\\Windows Defender\\Windows Defender Exploit Guard\\Controlled "
               "Folder Access"
            << "EnableControlledFolderAccess"
            << "EnableControlledFolderAccess";
        QTest::addRow("read-only row") << "tamper_protection"
                                       << ""
                                       << ""
                                       << "";
        QTest::addRow("unknown key") << "nonsense"
                                     << ""
                                     << ""
                                     << "";
    }
    void sources()
    {
        QFETCH(QString, key);
        QFETCH(QString, gpo_path);
        QFETCH(QString, gpo_value);
        QFETCH(QString, mdm_name);
        const auto gpo = policy::gpo_source_for(key.toStdString());
        QCOMPARE(gpo.has_value(), !gpo_path.isEmpty());
        if (gpo)
        {
            QCOMPARE(QString::fromStdString(gpo->first), gpo_path);
            QCOMPARE(QString::fromStdString(gpo->second), gpo_value);
        }
        QCOMPARE(QString::fromStdString(policy::mdm_name_for(key.toStdString()).value_or("")), mdm_name);
    }

    // The maps must speak the catalog's keys: a typo would leave a managed setting writable.
    void maps_cover_the_catalog()
    {
        for (const auto& setting : cvn::model::settable_settings())
            QVERIFY2(policy::gpo_source_for(setting.key).has_value(), setting.key.data());
        for (const auto& row : policy::POLICY_MAP)
        {
            const auto* setting = cvn::model::setting_by_key(row.setting_key);
            QVERIFY2(setting != nullptr && setting->settable(), row.setting_key.data());
        }
        for (const auto& row : policy::MDM_MAP)
        {
            const auto* setting = cvn::model::setting_by_key(row.setting_key);
            QVERIFY2(setting != nullptr && setting->settable(), row.setting_key.data());
        }
    }

    void registry_script_text()
    {
        const std::string& script = policy::REGISTRY_SCRIPT;
        QVERIFY(script.rfind("$out = @{}\r\n", 0) == 0);
        QVERIFY(script.size() >= 6 && script.compare(script.size() - 6, 6, "\r\n$out") == 0);
        std::size_t lines = 1;
        for (std::size_t i = 0; i < script.size(); ++i)
        {
            if (script[i] == '\n')
            {
                QVERIFY2(i > 0 && script[i - 1] == '\r', "bare LF");
                ++lines;
            }
        }
        QCOMPARE(lines, std::size_t{11});
        const std::string asr_line =
            "if (Test-Path -LiteralPath 'HKLM:\\SOFTWARE\\Policies\\Microsoft\\Windows Defender\\Windows Defender "
            "Exploit Guard\\ASR\\Rules') { $out['asr'] = Get-ItemProperty -LiteralPath "
            "'HKLM:\\SOFTWARE\\Policies\\Microsoft\\Windows Defender\\Windows Defender Exploit Guard\\ASR\\Rules' | "
            "Select-Object -Property * -ExcludeProperty PSPath,PSParentPath,PSChildName,PSDrive,PSProvider } else { "
            "$out['asr'] = $null }\r\n";
        QVERIFY(script.find(asr_line) != std::string::npos);
        const std::string mdm_line =
            "if (Test-Path -LiteralPath 'HKLM:\\SOFTWARE\\Microsoft\\PolicyManager\\current\\device\\Defender') { "
            "$out['mdm'] = Get-ItemProperty -LiteralPath "
            "'HKLM:\\SOFTWARE\\Microsoft\\PolicyManager\\current\\device\\Defender' | Select-Object -Property * "
            "-ExcludeProperty PSPath,PSParentPath,PSChildName,PSDrive,PSProvider } else { $out['mdm'] = $null }\r\n";
        QVERIFY(script.find(mdm_line) != std::string::npos);
        // Sections in read order.
        std::size_t at = 0;
        for (const auto& section : policy::POLICY_SECTIONS)
        {
            const auto found = script.find("$out['" + std::string(section.name) + "'] = Get-ItemProperty", at);
            QVERIFY2(found != std::string::npos, section.name.data());
            at = found;
        }
    }
};

QTEST_GUILESS_MAIN(TestPolicy)
#include "tst_policy.moc"
