// cvn-test-label: unit
// Capability detection over probe results: a failed probe, the workstation and server fixtures, every derived
// value, and the state of each setting.
#include "backend/capability.h"

#include "cvn_test.h"
#include "fixed_output_invoker.h"
#include "model/settings_schema.h"

#include <QTest>

using namespace cvn::backend;
using cvn::json;
using cvn::test::FixedOutputInvoker;
using cvn::test::InvokerScope;

namespace
{
json probe_fixture(const char* name)
{
    // Loads a JSON fixture from the test data folder's capability subfolder.
    return json::parse(cvn::test::read_file(cvn::test::data_file(std::string("capability/") + name)));
}

// A probe result with just these members over a working Defender.
json probe_with(const json& members)
{
    // DefenderAvailable starts as true because `detect` ignores the Defender status fields when it
    // is false, as `tamper_flag` checks. A member can still override it.
    json probe = {{"DefenderAvailable", true}};
    for (const auto& [key, value] : members.items())
        probe[key] = value;
    return probe;
}

QString joined(const std::vector<std::string>& texts)
{
    // An empty vector joins to an empty string. That is how rows state "no errors"; two errors
    // become "a|b".
    QStringList out;
    for (const auto& text : texts)
        out << QString::fromStdString(text);
    return out.join(QLatin1Char('|'));
}

PolicyInfo failed_policy()
{
    // A null policy result counts as a failed read. `setting_state` then reports every settable
    // setting as managed.
    return policy::detect(json(nullptr));
}

PolicyInfo policy_managing(const char* key)
{
    // Every other field keeps its default value, so only the one inserted key counts as managed.
    PolicyInfo info;
    info.managed_settings.insert(key);
    return info;
}
} // namespace

// Drives `capability::detect` with hand-built or fixture probe results, or through a stubbed
// invoker, and checks the parsed facts, `to_dict` and `setting_state`.
class TestCapability : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Without a probe nothing is known, and nothing settable may look writable.
    void missing_probe_data()
    {
        // Parsed with `json::parse`, so each row can give a value of any JSON type.
        QTest::addColumn<QString>("raw"); // JSON text
        QTest::addColumn<bool>("powershell");
        QTest::addColumn<QString>("errors");
        const QString failed = QString::fromUtf8(PROBE_FAILED_ERROR.data());
        // Any probe result that is not an object means PowerShell did not run, and only
        // PROBE_FAILED_ERROR is reported.
        QTest::addRow("section failed") << "null" << false << failed;
        QTest::addRow("list") << "[]" << false << failed;
        QTest::addRow("text") << "\"boom\"" << false << failed;
        QTest::addRow("number") << "5" << false << failed;
        // An empty object counts as a PowerShell run. Defender is then treated as missing because
        // DefenderAvailable is absent.
        QTest::addRow("empty map: PowerShell ran, Defender unknown")
            << "{}" << true << QString::fromUtf8(DEFENDER_MISSING_ERROR.data());
        // Every step reports failure. The errors come in order: the OS error first, then the
        // Defender error.
        QTest::addRow("every step failed")
            << "{\"OsError\":true,\"EditionID\":\"\",\"ProductType\":null,\"PSVersion\":\"\",\"LanguageMode\":\"\","
               "\"DefenderAvailable\":false,\"SetMpParams\":[],\"AddMpParams\":[],\"SecurityServicesRunning\":[]}"
            << true << QString::fromUtf8(OS_INFO_ERROR.data()) + "|" + QString::fromUtf8(DEFENDER_MISSING_ERROR.data());
    }
    void missing_probe()
    {
        QFETCH(QString, raw);
        QFETCH(bool, powershell);
        QFETCH(QString, errors);
        const CapabilityProfile profile = capability::detect(json::parse(raw.toStdString()));
        QCOMPARE(profile.powershell_available, powershell);
        QCOMPARE(joined(profile.errors), errors);
        QVERIFY(!profile.defender_available);
        QVERIFY(!profile.is_server);
        QVERIFY(!profile.is_tamper_protected.has_value());
        QVERIFY(!profile.supports_rule_specific_exclusions());
        QVERIFY(!profile.has_set_param("DisableRealtimeMonitoring"));
        // Elevation is taken from the running process, never from the probe, so it matches
        // `is_elevated` even without probe data.
        QCOMPARE(profile.is_elevated, capability::is_elevated());
        // A policy result with every section null means nothing is managed, and it gives the same
        // states as passing no policy.
        const PolicyInfo unmanaged = policy::detect(json::parse(
            "{\"root\":null,\"rtp\":null,\"scan\":null,\"spynet\":null,\"mpengine\":null,\"np\":null,\"cfa\":null,"
            "\"asr\":null,\"mdm\":null}"));
        const PolicyInfo failed = failed_policy();
        for (const auto& setting : cvn::model::SETTINGS)
        {
            // Without a probe, a settable setting is unsupported and any other setting is
            // read-only. A failed policy read turns settable settings into managed, while
            // read-only ones stay read-only.
            const std::string_view settable_state = setting.settable() ? STATE_UNSUPPORTED : STATE_READONLY;
            QCOMPARE(profile.setting_state(setting), settable_state);
            QCOMPARE(profile.setting_state(setting, unmanaged), settable_state);
            QCOMPARE(profile.setting_state(setting, failed), setting.settable() ? STATE_MANAGED : STATE_READONLY);
        }
    }

    void fetch_failure_is_a_failed_probe()
    {
        // `nullopt` stands for a PowerShell run that produced no output. The stub counts its calls
        // and keeps the last script it received.
        auto stub = std::make_shared<FixedOutputInvoker>(std::nullopt);
        InvokerScope scope(stub);
        // With no argument, `detect` runs the probe itself, exactly once.
        const CapabilityProfile profile = capability::detect();
        QCOMPARE(stub->calls.load(), 1);
        QVERIFY(!profile.powershell_available);
        QCOMPARE(joined(profile.errors), QString::fromUtf8(PROBE_FAILED_ERROR.data()));
    }

    void fetch_runs_the_probe()
    {
        auto stub = std::make_shared<FixedOutputInvoker>(
            cvn::test::read_file(cvn::test::data_file("capability/probe_workstation.json")));
        InvokerScope scope(stub);
        // Passing FETCH explicitly also runs the probe through the invoker.
        const CapabilityProfile profile = capability::detect(FETCH);
        QCOMPARE(stub->calls.load(), 1);
        // The script sent to the invoker must contain the probe text and the JSON conversion with
        // depth 4 and compressed output.
        QVERIFY(stub->last_script.find(capability::DETECT_SCRIPT) != std::string::npos);
        QVERIFY(stub->last_script.find("ConvertTo-Json -Depth 4 -Compress") != std::string::npos);
        QCOMPARE(QString::fromStdString(profile.os_caption), QStringLiteral("Windows 11 Pro (24H2)"));
    }

    void given_probe_launches_nothing()
    {
        auto stub = std::make_shared<FixedOutputInvoker>(std::nullopt);
        // The stub would return a failure if called. The call count of 0 proves that a given probe
        // result, even a null one, launches nothing.
        InvokerScope scope(stub);
        (void)capability::detect(json(nullptr));
        (void)capability::detect(json::object());
        QCOMPARE(stub->calls.load(), 0);
    }

    void fixtures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("version");
        QTest::addColumn<qlonglong>("build");
        QTest::addColumn<QString>("edition");
        QTest::addColumn<qlonglong>("product_type");
        QTest::addColumn<bool>("server");
        QTest::addColumn<QString>("ps_version");
        QTest::addColumn<QString>("am_version");
        QTest::addColumn<QString>("running_mode");
        QTest::addColumn<bool>("tamper");
        QTest::addColumn<bool>("passive");
        QTest::addColumn<bool>("credential_guard");
        QTest::addColumn<bool>("hvci");
        QTest::addColumn<bool>("rule_specific");
        QTest::addColumn<int>("set_count");
        // Workstation fixture: product type 1, so not a server; normal mode with tamper
        // protection; both Device Guard services running; 119 Set-MpPreference parameters.
        QTest::addRow("workstation") << "probe_workstation.json"
                                     << "Windows 11 Pro (24H2)"
                                     << "10.0.26100" << qlonglong{26100} << "Professional" << qlonglong{1} << false
                                     << "5.1.26100.2161"
                                     << "4.18.24090.11"
                                     << "Normal" << true << false << true << true << true << 119;
        // Server fixture: product type 3 makes it a server, "Passive Mode" makes it passive, and
        // it has no rule-specific exclusions and 99 parameters.
        QTest::addRow("server, older platform, passive")
            << "probe_server.json"
            << "Windows Server 2019 Datacenter"
            << "10.0.17763" << qlonglong{17763} << "ServerDatacenter" << qlonglong{3} << true << "5.1.17763.6414"
            << "4.18.2111.5"
            << "Passive Mode" << false << true << false << false << false << 99;
    }
    void fixtures()
    {
        QFETCH(QString, file);
        QFETCH(QString, caption);
        QFETCH(QString, version);
        QFETCH(qlonglong, build);
        QFETCH(QString, edition);
        QFETCH(qlonglong, product_type);
        QFETCH(bool, server);
        QFETCH(QString, ps_version);
        QFETCH(QString, am_version);
        QFETCH(QString, running_mode);
        QFETCH(bool, tamper);
        QFETCH(bool, passive);
        QFETCH(bool, credential_guard);
        QFETCH(bool, hvci);
        QFETCH(bool, rule_specific);
        QFETCH(int, set_count);
        const CapabilityProfile p = capability::detect(probe_fixture(file.toStdString().c_str()));
        QVERIFY(p.powershell_available);
        QCOMPARE(joined(p.errors), QString());
        QVERIFY(p.defender_available);
        // Both fixtures run in FullLanguage, so neither counts as constrained.
        QCOMPARE(QString::fromStdString(p.language_mode), QStringLiteral("FullLanguage"));
        QVERIFY(!p.is_constrained_language());
        QCOMPARE(QString::fromStdString(p.os_caption), caption);
        QCOMPARE(QString::fromStdString(p.os_version), version);
        QCOMPARE(p.os_build, std::optional<std::int64_t>(build));
        QCOMPARE(QString::fromStdString(p.edition_id), edition);
        QCOMPARE(p.product_type, std::optional<std::int64_t>(product_type));
        QCOMPARE(p.is_server, server);
        QCOMPARE(QString::fromStdString(p.ps_version), ps_version);
        QCOMPARE(QString::fromStdString(p.am_product_version), am_version);
        QCOMPARE(QString::fromStdString(p.am_running_mode), running_mode);
        QCOMPARE(p.is_tamper_protected, std::optional<bool>(tamper));
        QCOMPARE(p.is_passive(), passive);
        QCOMPARE(p.credential_guard_running(), std::optional<bool>(credential_guard));
        QCOMPARE(p.hvci_running(), std::optional<bool>(hvci));
        QCOMPARE(p.supports_rule_specific_exclusions(), rule_specific);
        QCOMPARE(p.set_mp_params.size(), std::size_t(set_count));
        QVERIFY(p.has_set_param("DisableRealtimeMonitoring"));
        // Parameter lookup is case-sensitive, unlike PowerShell itself.
        QVERIFY(!p.has_set_param("disablerealtimemonitoring")); // exact spelling, as PowerShell reports it
        // On both fixtures, every settable setting is available when no policy is given.
        for (const auto& setting : cvn::model::settable_settings())
            QCOMPARE(p.setting_state(setting), STATE_AVAILABLE);
    }

    void product_type_data()
    {
        QTest::addColumn<QString>("value");      // JSON text, empty = missing
        // -1 marks an expected absent value, since a qlonglong column cannot hold `nullopt`.
        QTest::addColumn<qlonglong>("expected"); // -1 = absent
        QTest::addColumn<bool>("server");
        QTest::addRow("workstation") << "1" << qlonglong{1} << false;
        // Product types 2 and 3 both count as a server. Type 1 and an absent value do not.
        QTest::addRow("domain controller") << "2" << qlonglong{2} << true;
        QTest::addRow("server") << "3" << qlonglong{3} << true;
        // Numeric text is accepted: "3" becomes 3. "abc", a boolean and 2.5 leave the type absent
        // and the machine not a server.
        QTest::addRow("server as text") << "\"3\"" << qlonglong{3} << true;
        QTest::addRow("missing") << "" << qlonglong{-1} << false;
        QTest::addRow("null") << "null" << qlonglong{-1} << false;
        QTest::addRow("not a number") << "\"abc\"" << qlonglong{-1} << false;
        QTest::addRow("a boolean is no product type") << "true" << qlonglong{-1} << false;
        QTest::addRow("fraction") << "2.5" << qlonglong{-1} << false;
    }
    void product_type()
    {
        QFETCH(QString, value);
        QFETCH(qlonglong, expected);
        QFETCH(bool, server);
        // An empty row leaves ProductType out of the probe entirely, which differs from an
        // explicit null.
        const json members = value.isEmpty() ? json::object() : json{{"ProductType", json::parse(value.toStdString())}};
        const CapabilityProfile p = capability::detect(probe_with(members));
        QCOMPARE(p.product_type, expected < 0 ? std::nullopt : std::optional<std::int64_t>(expected));
        QCOMPARE(p.is_server, server);
        // `to_dict` reports the same server flag.
        QCOMPARE(p.to_dict()["is_server"].get<bool>(), server);
    }

    void running_mode_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("passive");
        QTest::addRow("normal") << "Normal" << false;
        // Case does not matter, and the side-by-side passive and EDR block modes count as passive
        // too. An empty mode does not.
        QTest::addRow("passive") << "Passive Mode" << true;
        QTest::addRow("side by side passive") << "SxS Passive Mode" << true;
        QTest::addRow("EDR block") << "EDR Block Mode" << true;
        QTest::addRow("lower case") << "passive mode" << true;
        QTest::addRow("upper case EDR") << "EDR BLOCK MODE" << true;
        QTest::addRow("empty") << "" << false;
    }
    void running_mode()
    {
        QFETCH(QString, mode);
        QFETCH(bool, passive);
        const CapabilityProfile p = capability::detect(probe_with({{"AMRunningMode", mode.toStdString()}}));
        // The mode text is kept exactly as given, whatever its case.
        QCOMPARE(QString::fromStdString(p.am_running_mode), mode);
        QCOMPARE(p.is_passive(), passive);
    }

    void language_mode_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("constrained");
        QTest::addRow("constrained") << "ConstrainedLanguage" << true;
        // Blanks are trimmed and case is ignored. Only the constrained mode counts;
        // "RestrictedLanguage" does not.
        QTest::addRow("blanks around") << "  ConstrainedLanguage \r\n" << true;
        QTest::addRow("other case") << "CONSTRAINEDLANGUAGE" << true;
        QTest::addRow("full") << "FullLanguage" << false;
        QTest::addRow("restricted") << "RestrictedLanguage" << false;
        QTest::addRow("empty") << "" << false;
    }
    void language_mode()
    {
        QFETCH(QString, mode);
        QFETCH(bool, constrained);
        const CapabilityProfile p = capability::detect(probe_with({{"LanguageMode", mode.toStdString()}}));
        QCOMPARE(p.is_constrained_language(), constrained);
        QCOMPARE(p.to_dict()["is_constrained_language"].get<bool>(), constrained);
    }

    void security_services_data()
    {
        QTest::addColumn<QString>("value");    // JSON text, empty = missing
        QTest::addColumn<QString>("expected"); // the kept integers
        QTest::addColumn<bool>("credential_guard");
        QTest::addColumn<bool>("hvci");
        // A single number is treated as a one-element list. In these rows, 1 marks Credential
        // Guard and 2 marks memory integrity.
        QTest::addRow("single number") << "2"
                                       << "[2]" << false << true;
        QTest::addRow("none running") << "[0]"
                                      << "[0]" << false << false;
        // Numeric text is converted, while non-numeric text and booleans are dropped: ["1", "x"]
        // keeps [1].
        QTest::addRow("text and junk") << "[\"1\", \"x\"]"
                                       << "[1]" << true << false;
        QTest::addRow("both") << "[1, 2]"
                              << "[1,2]" << true << true;
        // An empty list is known data, with both services off, unlike a missing or null member.
        QTest::addRow("empty: no Device Guard class") << "[]"
                                                      << "[]" << false << false;
        QTest::addRow("booleans are dropped") << "[true, 2]"
                                              << "[2]" << false << true;
    }
    void security_services()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QFETCH(bool, credential_guard);
        QFETCH(bool, hvci);
        const json members =
            value.isEmpty() ? json::object() : json{{"SecurityServicesRunning", json::parse(value.toStdString())}};
        const CapabilityProfile p = capability::detect(probe_with(members));
        // Every row gives a value, so the list is present even when it ends up empty.
        QVERIFY(p.security_services_running.has_value());
        CVN_COMPARE_JSON(json(*p.security_services_running), json::parse(expected.toStdString()));
        QCOMPARE(p.credential_guard_running(), std::optional<bool>(credential_guard));
        QCOMPARE(p.hvci_running(), std::optional<bool>(hvci));
    }

    // A failed Device Guard query says nothing about Credential Guard or memory integrity: unknown, never off.
    void unknown_device_guard_state_is_unknown_data()
    {
        QTest::addColumn<QString>("value"); // JSON text, empty = missing
        QTest::addRow("missing") << "";
        QTest::addRow("null") << "null";
    }
    void unknown_device_guard_state_is_unknown()
    {
        QFETCH(QString, value);
        const json members =
            value.isEmpty() ? json::object() : json{{"SecurityServicesRunning", json::parse(value.toStdString())}};
        const CapabilityProfile p = capability::detect(probe_with(members));
        QVERIFY(!p.security_services_running);
        QVERIFY(!p.credential_guard_running());
        QVERIFY(!p.hvci_running());
        // The unknown state reaches `to_dict` as null, not false.
        CVN_COMPARE_JSON(p.to_dict()["credential_guard_running"], json(nullptr));
        CVN_COMPARE_JSON(p.to_dict()["hvci_running"], json(nullptr));
    }

    void tamper_flag_data()
    {
        QTest::addColumn<QString>("value");    // JSON text, empty = missing
        QTest::addColumn<QString>("expected"); // true, false or absent
        // Booleans are taken as is. Text "True" and " 0 " are parsed after trimming, and the
        // numbers 1 and 0 map to true and false.
        QTest::addRow("true") << "true"
                              << "true";
        QTest::addRow("false") << "false"
                               << "false";
        QTest::addRow("text True") << "\"True\""
                                   << "true";
        QTest::addRow("text 0 with blanks") << "\" 0 \""
                                            << "false";
        // Unrecognised text, null, a missing member and a list all leave the flag absent.
        QTest::addRow("text yes") << "\"yes\""
                                  << "absent";
        QTest::addRow("number 1") << "1"
                                  << "true";
        QTest::addRow("number 0") << "0"
                                  << "false";
        QTest::addRow("null") << "null"
                              << "absent";
        QTest::addRow("missing") << ""
                                 << "absent";
        QTest::addRow("list") << "[true]"
                              << "absent";
    }
    void tamper_flag()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        const json members =
            value.isEmpty() ? json::object() : json{{"IsTamperProtected", json::parse(value.toStdString())}};
        const CapabilityProfile p = capability::detect(probe_with(members));
        const QString got = p.is_tamper_protected ? (*p.is_tamper_protected ? "true" : "false") : "absent";
        QCOMPARE(got, expected);
        // Without Defender the status fields are not read at all.
        json without = members;
        // Without Defender, even a present IsTamperProtected and a passive running mode are
        // ignored.
        without["DefenderAvailable"] = false;
        without["AMRunningMode"] = "Passive Mode";
        const CapabilityProfile q = capability::detect(without);
        QVERIFY(!q.is_tamper_protected.has_value());
        QVERIFY(q.am_running_mode.empty());
    }

    // The order of checks: read-only, then managed, then unsupported, then available.
    void setting_state_data()
    {
        QTest::addColumn<QString>("probe");  // which fixture, or a named variant
        QTest::addColumn<QString>("policy"); // none, failed, or the one managed key
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        // "full" means the unchanged workstation fixture, and "none" for the policy column means
        // no policy argument.
        QTest::addRow("available") << "full"
                                   << "none"
                                   << "cloud_extended_timeout"
                                   << "available";
        QTest::addRow("parameter missing") << "no_timeout"
                                           << "none"
                                           << "cloud_extended_timeout"
                                           << "unsupported";
        QTest::addRow("others stay available") << "no_timeout"
                                               << "none"
                                               << "cloud_block_level"
                                               << "available";
        // The policy check comes before the parameter check, so a managed setting is reported
        // managed even when its parameter is missing.
        QTest::addRow("managed beats unsupported") << "no_timeout"
                                                   << "cloud_extended_timeout"
                                                   << "cloud_extended_timeout"
                                                   << "managed";
        QTest::addRow("policy manages another key") << "no_timeout"
                                                    << "email_scanning"
                                                    << "cloud_extended_timeout"
                                                    << "unsupported";
        QTest::addRow("managed while available") << "full"
                                                 << "email_scanning"
                                                 << "email_scanning"
                                                 << "managed";
        QTest::addRow("failed policy read") << "full"
                                            << "failed"
                                            << "realtime_monitoring"
                                            << "managed";
        // A read-only setting stays read-only even when the policy read failed.
        QTest::addRow("read-only beats a failed policy read") << "full"
                                                              << "failed"
                                                              << "tamper_protection"
                                                              << "readonly";
        QTest::addRow("read-only without a probe") << "none"
                                                   << "none"
                                                   << "hvci"
                                                   << "readonly";
        // An empty SetMpParams list with Defender present is treated as unknown, so the setting
        // stays available. Without Defender it is unsupported.
        QTest::addRow("unknown list, Defender present") << "no_list"
                                                        << "none"
                                                        << "realtime_monitoring"
                                                        << "available";
        QTest::addRow("unknown list, no Defender") << "no_defender"
                                                   << "none"
                                                   << "realtime_monitoring"
                                                   << "unsupported";
        QTest::addRow("no probe, failed policy") << "none"
                                                 << "failed"
                                                 << "realtime_monitoring"
                                                 << "managed";
    }
    void setting_state()
    {
        QFETCH(QString, probe);
        QFETCH(QString, policy);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        // Every variant starts from the workstation fixture and then changes it.
        json raw = probe_fixture("probe_workstation.json");
        if (probe == "no_timeout")
        {
            // Copies every parameter name except CloudExtendedTimeout, so only the setting bound
            // to that parameter loses support.
            json params = json::array();
            for (const auto& name : raw["SetMpParams"])
                if (name != "CloudExtendedTimeout")
                    params.push_back(name);
            raw["SetMpParams"] = params;
        }
        else if (probe == "no_list")
            raw["SetMpParams"] = json::array();
        else if (probe == "no_defender")
            raw = {{"DefenderAvailable", false}, {"SetMpParams", json::array()}};
        else if (probe == "none")
            raw = nullptr;
        const CapabilityProfile p = capability::detect(raw);
        const auto* setting = cvn::model::setting_by_key(key.toStdString());
        // The key must name a known setting, or the dereference below would be invalid.
        QVERIFY(setting != nullptr);
        std::string_view state;
        if (policy == "none")
            state = p.setting_state(*setting);
        else if (policy == "failed")
            state = p.setting_state(*setting, failed_policy());
        else
            state = p.setting_state(*setting, policy_managing(policy.toStdString().c_str()));
        QCOMPARE(QString::fromUtf8(state.data(), qsizetype(state.size())), expected);
    }

    void rule_specific_exclusions_data()
    {
        QTest::addColumn<QString>("params"); // JSON text, empty = missing
        QTest::addColumn<bool>("supported");
        // Either of the two parameter names is enough. A single text is accepted like a
        // one-element list, and matching is case-sensitive.
        QTest::addRow("only the Id parameter")
            << "[\"ExclusionPath\", \"AttackSurfaceReductionRules_RuleSpecificExclusions_Id\"]" << true;
        QTest::addRow("only the exclusions parameter")
            << "[\"AttackSurfaceReductionRules_RuleSpecificExclusions\"]" << true;
        QTest::addRow("a single text") << "\"AttackSurfaceReductionRules_RuleSpecificExclusions\"" << true;
        QTest::addRow("older platform") << "[\"ExclusionPath\", \"AttackSurfaceReductionOnlyExclusions\"]" << false;
        QTest::addRow("other spelling") << "[\"attacksurfacereductionrules_rulespecificexclusions\"]" << false;
        QTest::addRow("empty") << "[]" << false;
        QTest::addRow("missing") << "" << false;
    }
    void rule_specific_exclusions()
    {
        QFETCH(QString, params);
        QFETCH(bool, supported);
        const json members =
            params.isEmpty() ? json::object() : json{{"AddMpParams", json::parse(params.toStdString())}};
        const CapabilityProfile p = capability::detect(probe_with(members));
        QCOMPARE(p.supports_rule_specific_exclusions(), supported);
        QCOMPARE(p.to_dict()["supports_rule_specific_exclusions"].get<bool>(), supported);
    }

    void to_dict_form()
    {
        const CapabilityProfile p = capability::detect(probe_fixture("probe_workstation.json"));
        const json d = p.to_dict();
        QStringList keys;
        for (const auto& item : d.items())
            keys << QString::fromStdString(item.key());
        // The expected list is not alphabetical, so this pins the order in which `to_dict` emits
        // its keys, not just which keys it emits.
        QCOMPARE(
            keys.join(QLatin1Char(',')),
            QStringLiteral("powershell_available,language_mode,is_constrained_language,defender_available,"
                           "is_elevated,computer_name,domain,part_of_domain,workgroup,os_caption,os_version,os_build,"
                           "edition_id,product_type,is_server,"
                           "ps_version,am_product_version,am_running_mode,is_tamper_protected,is_passive,"
                           "credential_guard_running,hvci_running,supports_rule_specific_exclusions,"
                           "set_mp_param_count,errors"));
        // Exact values for the workstation fixture, including null for the machine and domain
        // facts, and the parameter count 119.
        CVN_COMPARE_JSON(d, json::parse("{\"powershell_available\":true,\"language_mode\":\"FullLanguage\","
                                        "\"is_constrained_language\":false,\"defender_available\":true,"
                                        "\"is_elevated\":false,\"computer_name\":null,\"domain\":null,"
                                        "\"part_of_domain\":null,\"workgroup\":null,"
                                        "\"os_caption\":\"Windows 11 Pro (24H2)\","
                                        "\"os_version\":\"10.0.26100\",\"os_build\":26100,\"edition_id\":"
                                        "\"Professional\",\"product_type\":1,\"is_server\":false,\"ps_version\":"
                                        "\"5.1.26100.2161\",\"am_product_version\":\"4.18.24090.11\","
                                        "\"am_running_mode\":\"Normal\",\"is_tamper_protected\":true,"
                                        "\"is_passive\":false,\"credential_guard_running\":true,\"hvci_running\":"
                                        "true,\"supports_rule_specific_exclusions\":true,\"set_mp_param_count\":119,"
                                        "\"errors\":[]}"));

        // Absent values are written as null, and the error list is carried over.
        const json failed = capability::detect(json(nullptr)).to_dict();
        QVERIFY(failed["os_build"].is_null());
        QVERIFY(failed["product_type"].is_null());
        QVERIFY(failed["is_tamper_protected"].is_null());
        // The parameter count is 0 rather than null, and the error list holds the single probe
        // failure.
        CVN_COMPARE_JSON(failed["set_mp_param_count"], json(0));
        CVN_COMPARE_JSON(failed["errors"], json::array({std::string(PROBE_FAILED_ERROR)}));
    }

    void os_facts_data()
    {
        QTest::addColumn<QString>("members"); // JSON object text
        QTest::addColumn<QString>("caption");
        QTest::addColumn<qlonglong>("build"); // -1 = absent
        QTest::addColumn<QString>("errors");
        QTest::addRow("build as text") << "{\"OsBuild\":\"22631\",\"OsCaption\":\"Windows 11 Enterprise (23H2)\"}"
                                       << "Windows 11 Enterprise (23H2)" << qlonglong{22631} << "";
        QTest::addRow("build not a number") << "{\"OsBuild\":\"22631.1\"}"
                                            << "" << qlonglong{-1} << "";
        // OsError true adds OS_INFO_ERROR. OsError false adds nothing.
        QTest::addRow("OS step failed") << "{\"OsError\":true,\"EditionID\":\"\"}"
                                        << "" << qlonglong{-1} << QString::fromUtf8(OS_INFO_ERROR.data());
        QTest::addRow("OsError false is no error") << "{\"OsError\":false}"
                                                   << "" << qlonglong{-1} << "";
    }
    void os_facts()
    {
        QFETCH(QString, members);
        QFETCH(QString, caption);
        QFETCH(qlonglong, build);
        QFETCH(QString, errors);
        const CapabilityProfile p = capability::detect(probe_with(json::parse(members.toStdString())));
        QCOMPARE(QString::fromStdString(p.os_caption), caption);
        QCOMPARE(p.os_build, build < 0 ? std::nullopt : std::optional<std::int64_t>(build));
        QCOMPARE(joined(p.errors), errors);
        // Defender stays available in every row, showing that a failed OS step does not affect
        // other facts.
        QVERIFY(p.defender_available); // one failed step spoils nothing else
    }

    void probe_script_text()
    {
        const std::string& script = capability::DETECT_SCRIPT;
        // The script must start with its marker line, ending in CRLF.
        QVERIFY(script.rfind("# CVN-CAPABILITY-PROBE\r\n", 0) == 0);
        for (std::size_t i = 0; i < script.size(); ++i)
            if (script[i] == '\n')
                QVERIFY2(i > 0 && script[i - 1] == '\r', "bare LF");
        // The Device Guard query must carry its namespace, a 10-second timeout and a stop on
        // error.
        QVERIFY(script.find("Get-CimInstance -Namespace 'root\\Microsoft\\Windows\\DeviceGuard' -ClassName "
                            "Win32_DeviceGuard -OperationTimeoutSec 10 -ErrorAction Stop") != std::string::npos);
        // The script must not query the Win32_OperatingSystem class.
        QVERIFY(script.find("Win32_OperatingSystem") == std::string::npos);
        // The output keys appear in the order the reader documents.
        std::size_t at = 0;
        for (const char* key : {"OsBuild", "OsVersion", "OsCaption", "EditionID", "OsError", "ProductType", "PSVersion",
                                "LanguageMode", "DefenderAvailable", "AMProductVersion", "AMRunningMode",
                                "IsTamperProtected", "SetMpParams", "AddMpParams", "SecurityServicesRunning"})
        {
            // Each key is matched as an assignment into `$r`, not as a mere mention.
            const auto found = script.find(std::string("$r['") + key + "'] =", at);
            QVERIFY2(found != std::string::npos, key);
            at = found;
        }
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestCapability)
#include "tst_capability.moc"
