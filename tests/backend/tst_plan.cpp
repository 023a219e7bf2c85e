// cvn-test-label: unit
#include "backend/plan.h"

#include "backend/asr.h"
#include "backend/capability.h"
#include "backend/policy.h"
#include "cvn_test.h"
#include "model/asr_rules.h"
#include "model/profiles.h"
#include "model/settings_schema.h"
#include "util/profile_file.h"

#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <string>
#include <vector>

using cvn::json;
using cvn::model::Profile;
using namespace cvn::backend;

namespace
{
const std::string RULE4 = "d4f940ab-401b-4efc-aadc-ad5f3c50688a";
const std::string RULE7 = "92e97fa1-2edf-4476-bdd6-9dd0b4dddc7b";

json fixture(const std::string& relative)
{
    return json::parse(cvn::test::read_file(cvn::test::data_file(relative)));
}

// A machine at the local baseline with no ASR rule configured and no ASR-only exclusion.
json baseline_prefs()
{
    json prefs = json::object();
    for (const char* flag : {"DisableRealtimeMonitoring", "DisableBehaviorMonitoring", "DisableIOAVProtection",
                             "DisableScriptScanning", "DisableEmailScanning", "DisableArchiveScanning",
                             "DisableRemovableDriveScanning", "DisableScanningNetworkFiles", "DisableBlockAtFirstSeen"})
        prefs[flag] = false;
    prefs["MAPSReporting"] = 2;
    prefs["SubmitSamplesConsent"] = 1;
    prefs["CloudBlockLevel"] = 2;
    prefs["CloudExtendedTimeout"] = 50;
    prefs["PUAProtection"] = 1;
    prefs["EnableNetworkProtection"] = 1;
    prefs["EnableControlledFolderAccess"] = 2;
    prefs["AttackSurfaceReductionRules_Ids"] = json::array();
    prefs["AttackSurfaceReductionRules_Actions"] = json::array();
    prefs["AttackSurfaceReductionOnlyExclusions"] = json::array();
    return prefs;
}

json status_fixture()
{
    return json{{"AMRunningMode", "Normal"}, {"RealTimeProtectionEnabled", true}, {"IsTamperProtected", false}};
}

json rows(const std::vector<AsrConfigRow>& config)
{
    json list = json::array();
    for (const auto& row : config)
        list.push_back(row);
    return list;
}

CapabilityProfile workstation()
{
    return capability::detect(fixture("capability/probe_workstation.json"));
}

struct Machine
{
    json prefs = baseline_prefs();
    json status = status_fixture();
    CapabilityProfile capability = workstation();
    PolicyInfo policy;

    PlanResult plan(const Profile& profile) const
    {
        return cvn::backend::plan(profile, prefs, status, rows(get_asr_config(prefs)), capability, policy);
    }
};

// Everything a plan decided, in order, so a table row can state it whole.
json describe(const PlanResult& result)
{
    json actions = json::array();
    for (const Action& action : result.actions)
    {
        json entry{{"key", action.setting_key}, {"description", action.description}, {"command", action.command}};
        if (action.old_value)
            entry["old"] = *action.old_value;
        if (action.new_value)
            entry["new"] = *action.new_value;
        if (!action.note.empty())
            entry["note"] = action.note;
        actions.push_back(entry);
    }
    json skipped = json::array();
    for (const SkippedItem& item : result.skipped)
        skipped.push_back(json{{"key", item.key}, {"reason", item.reason}, {"detail", item.detail}});
    json unchanged = json::array();
    for (const std::string& key : result.unchanged)
        unchanged.push_back(key);
    return json{{"actions", actions}, {"unchanged", unchanged}, {"skipped", skipped}};
}

json expected_outcome(const json& partial)
{
    json full{{"actions", json::array()}, {"unchanged", json::array()}, {"skipped", json::array()}};
    for (const auto& [key, value] : partial.items())
        full[key] = value;
    return full;
}

void add_fixture_rows(const std::string& relative)
{
    QTest::addColumn<QByteArray>("machine");
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<QByteArray>("expected");
    for (const json& entry : fixture(relative))
        QTest::addRow("%s", entry.at("case").get<std::string>().c_str())
            << QByteArray::fromStdString(entry.value("machine", json::object()).dump())
            << QByteArray::fromStdString(entry.at("profile").dump())
            << QByteArray::fromStdString(expected_outcome(entry.at("expect")).dump());
}

json parsed(const QByteArray& text)
{
    return json::parse(text.toStdString());
}

std::vector<std::string> setting_keys()
{
    std::vector<std::string> keys;
    for (const auto& row : cvn::model::settable_settings())
        keys.emplace_back(row.key);
    return keys;
}

// The preference fields a machine in the profile's state reports.
json prefs_in_state_of(const Profile& profile)
{
    json prefs = baseline_prefs();
    for (const auto& [param, value] : profile.mp_preference.items())
        prefs[param] = value;
    for (const auto& [guid, action] : profile.asr_rules.items())
    {
        prefs["AttackSurfaceReductionRules_Ids"].push_back(guid);
        prefs["AttackSurfaceReductionRules_Actions"].push_back(*cvn::model::action_to_int(action.get<std::string>()));
    }
    return prefs;
}
} // namespace

class TestPlan : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void summary_counts();
    void settings_data();
    void settings();
    void rules_data();
    void rules();
    void exclusions_data();
    void exclusions();
    void passive_defender_notes_setting_and_rule_actions();
    void policy_gates_data();
    void policy_gates();
    void unsupported_parameters_data();
    void unsupported_parameters();
    void hostile_file_never_aborts_the_plan();
    void profile_of_wrong_types_is_skipped();
    void preset_round_trip_changes_nothing_data();
    void preset_round_trip_changes_nothing();
    void frozen_state_from_read_data();
    void frozen_state_from_unusable_data_data();
    void frozen_state_from_unusable_data();
    void never_lower_keeps_stronger_values_data();
    void never_lower_keeps_stronger_values();
    void server_optin_is_named_never_planned_data();
    void server_optin_is_named_never_planned();
};

void TestPlan::summary_counts()
{
    PlanResult result;
    QCOMPARE(QString::fromStdString(result.summary()), QStringLiteral("0 change(s), 0 unchanged, 0 skipped"));
    result.actions.resize(3);
    result.unchanged.resize(17);
    result.skipped.resize(1);
    QCOMPARE(QString::fromStdString(result.summary()), QStringLiteral("3 change(s), 17 unchanged, 1 skipped"));
}

void TestPlan::settings_data()
{
    add_fixture_rows("plan/setting_cases.json");
}

void TestPlan::settings()
{
    QFETCH(QByteArray, machine);
    QFETCH(QByteArray, profile);
    QFETCH(QByteArray, expected);

    Machine state;
    state.prefs.merge_patch(parsed(machine));
    Profile desired;
    desired.mp_preference = parsed(profile);
    CVN_COMPARE_JSON(describe(state.plan(desired)), parsed(expected));
}

void TestPlan::rules_data()
{
    add_fixture_rows("plan/rule_cases.json");
}

void TestPlan::rules()
{
    QFETCH(QByteArray, machine);
    QFETCH(QByteArray, profile);
    QFETCH(QByteArray, expected);

    Machine state;
    const json setup = parsed(machine);
    if (setup.is_string())
        state.prefs = json::object(); // a failed preference read: every rule's mode is unknown
    else
    {
        state.prefs["AttackSurfaceReductionRules_Ids"] = setup.value("ids", json::array());
        state.prefs["AttackSurfaceReductionRules_Actions"] = setup.value("actions", json::array());
    }
    // Read the way a file is read, so the GUID and action conversions of loading take part.
    const Profile desired = Profile::from_json_dict(json{{"asrRules", parsed(profile)}});
    CVN_COMPARE_JSON(describe(state.plan(desired)), parsed(expected));
}

void TestPlan::exclusions_data()
{
    add_fixture_rows("plan/exclusion_cases.json");
}

void TestPlan::exclusions()
{
    QFETCH(QByteArray, machine);
    QFETCH(QByteArray, profile);
    QFETCH(QByteArray, expected);

    Machine state;
    state.prefs["AttackSurfaceReductionOnlyExclusions"] = parsed(machine);
    const Profile desired = Profile::from_json_dict(json{{"asrOnlyExclusions", parsed(profile)}});
    CVN_COMPARE_JSON(describe(state.plan(desired)), parsed(expected));
}

void TestPlan::passive_defender_notes_setting_and_rule_actions()
{
    Machine state;
    state.prefs["DisableEmailScanning"] = true;
    state.prefs["AttackSurfaceReductionRules_Ids"] = json::array({RULE7});
    state.prefs["AttackSurfaceReductionRules_Actions"] = json::array({1});
    state.capability.am_running_mode = "EDR Block Mode";
    QVERIFY(state.capability.is_passive());

    Profile desired;
    desired.mp_preference = json{{"PUAProtection", 2}, {"DisableEmailScanning", false}};
    desired.asr_rules = json{{RULE4, "Enabled"}, {RULE7, "AuditMode"}};
    desired.asr_only_exclusions = {"D:\\Build"};

    const PlanResult result = state.plan(desired);
    const std::string passive(PASSIVE_NOTE);
    QCOMPARE(result.actions.size(), std::size_t{5});
    const std::vector<std::pair<std::string, std::string>> expected{
        {"pua_protection", passive + "; lowers protection: Block -> Audit"},
        {"email_scanning", passive},
        {"asr:" + RULE4, passive},
        {"asr:" + RULE7, passive + "; lowers protection: Enabled -> AuditMode"},
        {"asr:exclusion:global", ""},
    };
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        QCOMPARE(QString::fromStdString(result.actions[i].setting_key), QString::fromStdString(expected[i].first));
        QCOMPARE(QString::fromStdString(result.actions[i].note), QString::fromStdString(expected[i].second));
    }
}

void TestPlan::policy_gates_data()
{
    QTest::addColumn<bool>("available");
    QTest::addColumn<bool>("setting_managed");
    QTest::addColumn<bool>("rule_managed");
    QTest::addColumn<bool>("all_asr_managed");
    // Detail of the skipped setting and rule; empty when it is planned.
    QTest::addColumn<QString>("setting_detail");
    QTest::addColumn<QString>("rule_detail");

    QTest::addRow("nothing managed") << true << false << false << false << ""
                                     << "";
    QTest::addRow("setting set by policy") << true << true << false << false << "GPO/Intune"
                                           << "";
    QTest::addRow("rule set by policy") << true << false << true << false << ""
                                        << "GPO/Intune";
    // An unknown policy is never called "managed": no policy may exist. The words name why it is unknown.
    const QString failed = "policy state unknown (the policy read failed: Access is denied.) - not written";
    QTest::addRow("failed policy read") << false << false << false << false << failed << failed;
    QTest::addRow("unreadable Intune rule list")
        << true << false << false << true << ""
        << "policy state unknown (the policy read failed: Intune's ASR rule list (AttackSurfaceReductionRules) could "
           "not be read) - not written";
}

void TestPlan::policy_gates()
{
    QFETCH(bool, available);
    QFETCH(bool, setting_managed);
    QFETCH(bool, rule_managed);
    QFETCH(bool, all_asr_managed);
    QFETCH(QString, setting_detail);
    QFETCH(QString, rule_detail);

    Machine state;
    state.policy.available = available;
    state.policy.all_asr_managed = all_asr_managed;
    if (!available)
        state.policy.error = "Access is denied.";
    if (setting_managed)
        state.policy.managed_settings.insert("cloud_block_level");
    if (rule_managed)
        state.policy.managed_asr[RULE4] = "1";

    Profile desired;
    desired.mp_preference = json{{"CloudBlockLevel", 4}};
    // Spelled as a file may spell it: the policy check must still recognise the rule.
    desired.asr_rules = json{{"{D4F940AB-401B-4EFC-AADC-AD5F3C50688A}", "Enabled"}};
    desired.asr_only_exclusions = {"D:\\Build"};
    const PlanResult result = state.plan(desired);

    std::vector<std::string> planned;
    for (const Action& action : result.actions)
        planned.push_back(action.setting_key);
    std::vector<std::string> expected_planned;
    if (setting_detail.isEmpty())
        expected_planned.push_back("cloud_block_level");
    if (rule_detail.isEmpty())
        expected_planned.push_back("asr:" + RULE4);
    // Exclusion additions are never policy-gated.
    expected_planned.push_back("asr:exclusion:global");
    QCOMPARE(planned, expected_planned);

    json skipped = json::array();
    for (const SkippedItem& item : result.skipped)
        skipped.push_back(json{{"key", item.key}, {"reason", item.reason}, {"detail", item.detail}});
    json expected_skipped = json::array();
    const auto reason = [](const QString& detail) { return detail == "GPO/Intune" ? "managed" : "policy_unknown"; };
    if (!setting_detail.isEmpty())
        expected_skipped.push_back(json{{"key", "cloud_block_level"},
                                        {"reason", reason(setting_detail)},
                                        {"detail", setting_detail.toStdString()}});
    if (!rule_detail.isEmpty())
        expected_skipped.push_back(json{{"key", "asr:{D4F940AB-401B-4EFC-AADC-AD5F3C50688A}"},
                                        {"reason", reason(rule_detail)},
                                        {"detail", rule_detail.toStdString()}});
    CVN_COMPARE_JSON(skipped, expected_skipped);
}

void TestPlan::unsupported_parameters_data()
{
    QTest::addColumn<bool>("defender_available");
    QTest::addColumn<QStringList>("set_params");
    QTest::addColumn<QStringList>("unsupported");

    QTest::addRow("parameter missing from the list")
        << true << QStringList{"DisableRealtimeMonitoring", "DisableEmailScanning"} << QStringList{"cloud_block_level"};
    QTest::addRow("Defender missing, list unknown")
        << false << QStringList{} << QStringList{"realtime_monitoring", "cloud_block_level", "email_scanning"};
    QTest::addRow("list unknown, Defender present") << true << QStringList{} << QStringList{};
}

void TestPlan::unsupported_parameters()
{
    QFETCH(bool, defender_available);
    QFETCH(QStringList, set_params);
    QFETCH(QStringList, unsupported);

    Machine state;
    state.prefs["DisableEmailScanning"] = true;
    state.capability.defender_available = defender_available;
    state.capability.set_mp_params.clear();
    for (const QString& param : set_params)
        state.capability.set_mp_params.insert(param.toStdString());

    Profile desired;
    desired.mp_preference =
        json{{"DisableRealtimeMonitoring", false}, {"CloudBlockLevel", 4}, {"DisableEmailScanning", false}};
    const PlanResult result = state.plan(desired);

    QStringList skipped;
    for (const SkippedItem& item : result.skipped)
    {
        QCOMPARE(QString::fromStdString(item.reason), QStringLiteral("unsupported"));
        QCOMPARE(QString::fromStdString(item.detail), QStringLiteral("parameter absent"));
        skipped << QString::fromStdString(item.key);
    }
    QCOMPARE(skipped, unsupported);
    QCOMPARE(result.actions.size() + result.unchanged.size() + result.skipped.size(), std::size_t{3});
}

void TestPlan::hostile_file_never_aborts_the_plan()
{
    Machine state;
    state.prefs["DisableEmailScanning"] = true;
    const Profile desired = cvn::util::load_profile(cvn::test::data_file("plan/hostile_profile.json"));
    QCOMPARE(QString::fromStdString(desired.name), QStringLiteral("['not', 'a', 'name']"));
    CVN_COMPARE_JSON(describe(state.plan(desired)), fixture("plan/hostile_expected.json"));
}

void TestPlan::profile_of_wrong_types_is_skipped()
{
    // A profile built in code can hold any JSON where a file reader would have cleaned it up.
    Machine state;
    Profile desired;
    desired.mp_preference = json::array({"CloudBlockLevel", 4});
    desired.asr_rules = json("Enabled");
    desired.asr_only_exclusions = {"D:\\Build"};
    json expected = expected_outcome(
        json{{"actions",
              {{{"key", "asr:exclusion:global"},
                {"description", "Add global ASR exclusion (all rules): D:\\Build"},
                {"command", "Add-MpPreference -AttackSurfaceReductionOnlyExclusions 'D:\\Build'"},
                {"new", "D:\\Build"}}}},
             {"skipped",
              {{{"key", "mpPreference"}, {"reason", "invalid"}, {"detail", "expected a JSON object, got array"}},
               {{"key", "asrRules"}, {"reason", "invalid"}, {"detail", "expected a JSON object, got string"}}}}});
    CVN_COMPARE_JSON(describe(state.plan(desired)), expected);

    desired.asr_only_exclusions.clear();
    desired.asr_rules = json{{RULE4, true}, {RULE7, 1}};
    desired.mp_preference = json::object();
    expected = expected_outcome(
        json{{"skipped",
              {{{"key", "asr:" + RULE4}, {"reason", "invalid"}, {"detail", "ASR action must be text, got True"}},
               {{"key", "asr:" + RULE7}, {"reason", "invalid"}, {"detail", "ASR action must be text, got 1"}}}}});
    CVN_COMPARE_JSON(describe(state.plan(desired)), expected);
}

void TestPlan::preset_round_trip_changes_nothing_data()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<bool>("is_server");
    for (const std::string& name : cvn::model::preset_names())
    {
        QTest::addRow("%s desktop", name.c_str()) << QString::fromStdString(name) << false;
        QTest::addRow("%s server", name.c_str()) << QString::fromStdString(name) << true;
    }
}

void TestPlan::preset_round_trip_changes_nothing()
{
    QFETCH(QString, preset);
    QFETCH(bool, is_server);

    const Profile original = cvn::model::get_preset(preset.toStdString(), is_server);
    QTemporaryDir dir;
    const auto path = std::filesystem::path(dir.filePath(QStringLiteral("preset.json")).toStdU16String());
    const Profile loaded = cvn::util::load_profile(cvn::util::save_profile(original, path));
    QVERIFY(!loaded.created.empty());
    CVN_COMPARE_JSON(loaded.mp_preference, original.mp_preference);
    CVN_COMPARE_JSON(loaded.asr_rules, original.asr_rules);

    Machine state;
    state.prefs = prefs_in_state_of(loaded);
    // A server at the preset has Network Protection's Windows Server opt-in on as well.
    if (is_server)
        state.prefs["AllowNetworkProtectionOnWinServer"] = true;
    state.capability =
        capability::detect(fixture(is_server ? "capability/probe_server.json" : "capability/probe_workstation.json"));
    QCOMPARE(state.capability.is_server, is_server);

    std::vector<std::string> every_key = setting_keys();
    for (const auto& rule : cvn::model::asr_rules())
        every_key.push_back("asr:" + rule.guid);

    const PlanResult result = state.plan(loaded);
    QCOMPARE(QString::fromStdString(result.summary()), QStringLiteral("0 change(s), 35 unchanged, 0 skipped"));
    QCOMPARE(result.unchanged, every_key);

    // Rollback freezes the read state and plans it back: the same machine needs nothing either.
    const json config = rows(get_asr_config(state.prefs));
    const Profile frozen = profile_from_state(state.prefs, config, "Rollback::cvn-snapshot.json");
    const PlanResult again = plan(frozen, state.prefs, state.status, config, state.capability, state.policy);
    QVERIFY(again.actions.empty());
    QVERIFY(again.skipped.empty());
    QCOMPARE(again.unchanged, every_key);
}

void TestPlan::frozen_state_from_read_data()
{
    json prefs = fixture("asr/prefs_workstation.json");
    prefs["SubmitSamplesConsent"] = nullptr; // a value that could not be read is never frozen
    const Profile frozen = profile_from_state(prefs, fixture("plan/state_asr_config.json"));

    QCOMPARE(QString::fromStdString(frozen.name), QStringLiteral("Custom"));
    QCOMPARE(QString::fromStdString(frozen.note), QStringLiteral("Snapshot of current state."));
    QCOMPARE(frozen.version, 1);
    QVERIFY(frozen.created.empty());
    CVN_COMPARE_JSON(frozen.mp_preference, (json{{"DisableRealtimeMonitoring", false},
                                                 {"DisableBehaviorMonitoring", false},
                                                 {"DisableIOAVProtection", false},
                                                 {"DisableScriptScanning", false},
                                                 {"DisableEmailScanning", true},
                                                 {"DisableArchiveScanning", false},
                                                 {"DisableRemovableDriveScanning", true},
                                                 {"DisableScanningNetworkFiles", true},
                                                 {"DisableBlockAtFirstSeen", false},
                                                 {"MAPSReporting", 2},
                                                 {"CloudBlockLevel", 2},
                                                 {"CloudExtendedTimeout", 50},
                                                 {"PUAProtection", 1},
                                                 {"EnableNetworkProtection", 1},
                                                 {"EnableControlledFolderAccess", 2}}));
    // Only catalog rules marked known whose mode is one of the four names.
    CVN_COMPARE_JSON(frozen.asr_rules, (json{{"56a863a9-875e-4185-98a7-b882c64b5ce5", "Enabled"},
                                             {RULE4, "AuditMode"},
                                             {"01443614-cd74-433a-b99e-2ecdc07bfc25", "Disabled"}}));
    QCOMPARE(frozen.asr_only_exclusions, std::vector<std::string>{"C:\\Tools\\build\\"});

    QCOMPARE(QString::fromStdString(profile_from_state(prefs, json::array(), "Rollback::cvn-snapshot-1.json").name),
             QStringLiteral("Rollback::cvn-snapshot-1.json"));
}

void TestPlan::frozen_state_from_unusable_data_data()
{
    QTest::addColumn<QByteArray>("prefs");
    QTest::addColumn<QByteArray>("asr_config");
    QTest::addRow("list and map") << QByteArray("[{\"CloudBlockLevel\": 4}]")
                                  << QByteArray("{\"guid\": \"d4f940ab-401b-4efc-aadc-ad5f3c50688a\"}");
    QTest::addRow("nulls") << QByteArray("null") << QByteArray("null");
    QTest::addRow("text and number") << QByteArray("\"CloudBlockLevel=4\"") << QByteArray("5");
    QTest::addRow("failed reads") << QByteArray("{}") << QByteArray("[]");
}

void TestPlan::frozen_state_from_unusable_data()
{
    QFETCH(QByteArray, prefs);
    QFETCH(QByteArray, asr_config);
    const Profile frozen = profile_from_state(parsed(prefs), parsed(asr_config));
    QCOMPARE(QString::fromStdString(frozen.name), QStringLiteral("Custom"));
    QCOMPARE(QString::fromStdString(frozen.note), QStringLiteral("Snapshot of current state."));
    CVN_COMPARE_JSON(frozen.mp_preference, json::object());
    CVN_COMPARE_JSON(frozen.asr_rules, json::object());
    QVERIFY(frozen.asr_only_exclusions.empty());
}

QTEST_GUILESS_MAIN(TestPlan)
#include "tst_plan.moc"

void TestPlan::never_lower_keeps_stronger_values_data()
{
    QTest::addColumn<QByteArray>("machine");
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<QByteArray>("kept");    // the keys kept, with their detail
    QTest::addColumn<QByteArray>("planned"); // the keys still planned
    // Rule 2 (LSASS) is 9e6c4e1f-7d60-472f-ba1a-a39ef669e4b2.
    QTest::addRow("block kept against audit")
        << QByteArray(R"({"AttackSurfaceReductionRules_Ids": ["9e6c4e1f-7d60-472f-ba1a-a39ef669e4b2"],
                         "AttackSurfaceReductionRules_Actions": [1]})")
        << QByteArray(R"({"asrRules": {"9e6c4e1f-7d60-472f-ba1a-a39ef669e4b2": "AuditMode"}})")
        << QByteArray(R"([["asr:9e6c4e1f-7d60-472f-ba1a-a39ef669e4b2", "Enabled is stronger than AuditMode"]])")
        << QByteArray("[]");
    QTest::addRow("warn kept against audit, raised to block")
        << QByteArray(R"({"AttackSurfaceReductionRules_Ids": ["9e6c4e1f-7d60-472f-ba1a-a39ef669e4b2"],
                         "AttackSurfaceReductionRules_Actions": [6]})")
        << QByteArray(R"({"asrRules": {"9e6c4e1f-7d60-472f-ba1a-a39ef669e4b2": "Enabled"}})") << QByteArray("[]")
        << QByteArray(R"(["asr:9e6c4e1f-7d60-472f-ba1a-a39ef669e4b2"])");
    QTest::addRow("higher cloud level kept")
        << QByteArray(R"({"CloudBlockLevel": 4})") << QByteArray(R"({"mpPreference": {"CloudBlockLevel": 2}})")
        << QByteArray(R"([["cloud_block_level", "High+ is stronger than High"]])") << QByteArray("[]");
    QTest::addRow("longer timeout kept") << QByteArray(R"({"CloudExtendedTimeout": 50})")
                                         << QByteArray(R"({"mpPreference": {"CloudExtendedTimeout": 10}})")
                                         << QByteArray(R"([["cloud_extended_timeout", "50 is stronger than 10"]])")
                                         << QByteArray("[]");
    QTest::addRow("protection left on") << QByteArray(R"({"DisableEmailScanning": false})")
                                        << QByteArray(R"({"mpPreference": {"DisableEmailScanning": true}})")
                                        << QByteArray(R"([["email_scanning", "on is stronger than off"]])")
                                        << QByteArray("[]");
    QTest::addRow("weaker live value still raised")
        << QByteArray(R"({"DisableEmailScanning": true})")
        << QByteArray(R"({"mpPreference": {"DisableEmailScanning": false}})") << QByteArray("[]")
        << QByteArray(R"(["email_scanning"])");
    QTest::addRow("unknown mode is never called stronger")
        << QByteArray(R"({"AttackSurfaceReductionRules_Ids": ["9e6c4e1f-7d60-472f-ba1a-a39ef669e4b2"],
                         "AttackSurfaceReductionRules_Actions": ["garbage-mode"]})")
        << QByteArray(R"({"asrRules": {"9e6c4e1f-7d60-472f-ba1a-a39ef669e4b2": "AuditMode"}})") << QByteArray("[]")
        << QByteArray(R"(["asr:9e6c4e1f-7d60-472f-ba1a-a39ef669e4b2"])");
}

void TestPlan::never_lower_keeps_stronger_values()
{
    QFETCH(QByteArray, machine);
    QFETCH(QByteArray, profile);
    QFETCH(QByteArray, kept);
    QFETCH(QByteArray, planned);

    Machine state;
    state.prefs.merge_patch(parsed(machine));
    const json p = parsed(profile);
    Profile desired;
    desired.mp_preference = p.value("mpPreference", json::object());
    desired.asr_rules = p.value("asrRules", json::object());
    const PlanResult result = cvn::backend::plan(desired, state.prefs, state.status, rows(get_asr_config(state.prefs)),
                                                 state.capability, state.policy, {.never_lower = true});
    json got_kept = json::array();
    for (const SkippedItem& item : result.kept)
    {
        QCOMPARE(item.reason, std::string(cvn::backend::KEPT_STRONGER));
        got_kept.push_back(json::array({item.key, item.detail}));
    }
    json got_planned = json::array();
    for (const Action& action : result.actions)
        got_planned.push_back(action.setting_key);
    CVN_COMPARE_JSON(got_kept, parsed(kept));
    CVN_COMPARE_JSON(got_planned, parsed(planned));
    // The exact plan of the same profile plans every kept value.
    const PlanResult exact = state.plan(desired);
    QVERIFY(exact.kept.empty());
    QCOMPARE(exact.actions.size(), result.actions.size() + result.kept.size());
}

// On Windows Server a plan that leaves Network Protection in Block or Audit names the missing opt-in as a skipped
// item with the command that sets it; the opt-in itself is never an action.
void TestPlan::server_optin_is_named_never_planned_data()
{
    QTest::addColumn<bool>("server");
    QTest::addColumn<int>("build");
    QTest::addColumn<QByteArray>("machine"); // merged over the baseline machine
    QTest::addColumn<QByteArray>("profile"); // mpPreference
    QTest::addColumn<bool>("never_lower");
    QTest::addColumn<bool>("managed");    // policy manages Network Protection
    QTest::addColumn<QString>("command"); // of the opt-in item; empty: no item
    const QString set_on = QStringLiteral("Set-MpPreference -AllowNetworkProtectionOnWinServer $true");
    const QByteArray off(R"({"AllowNetworkProtectionOnWinServer": false, "AllowNetworkProtectionDownLevel": false})");
    const QByteArray on(R"({"AllowNetworkProtectionOnWinServer": true, "AllowNetworkProtectionDownLevel": false})");
    const QByteArray block(R"({"EnableNetworkProtection": 1})");
    QTest::addRow("2019, block, opt-in off") << true << 17763 << off << block << true << false << set_on;
    QTest::addRow("2019, audit target, opt-in off")
        << true << 17763 << off << QByteArray(R"({"EnableNetworkProtection": 2})") << false << false << set_on;
    QTest::addRow("2019, opt-in on") << true << 17763 << on << block << true << false << "";
    QTest::addRow("2016 needs both") << true << 14393 << off << block << true << false
                                     << "Set-MpPreference -AllowNetworkProtectionDownLevel $true "
                                        "-AllowNetworkProtectionOnWinServer $true";
    QTest::addRow("2016, down-level missing")
        << true << 14393 << on << block << true << false << "Set-MpPreference -AllowNetworkProtectionDownLevel $true";
    QTest::addRow("workstation") << false << 26100 << off << block << true << false << "";
    QTest::addRow("target off, applied exactly")
        << true << 17763 << off << QByteArray(R"({"EnableNetworkProtection": 0})") << false << false << "";
    // The live Block stays: by a never-lowering plan, or because policy sets it.
    QTest::addRow("target off, live block kept")
        << true << 17763 << off << QByteArray(R"({"EnableNetworkProtection": 0})") << true << false << set_on;
    QTest::addRow("managed by policy") << true << 17763 << off << QByteArray(R"({"EnableNetworkProtection": 0})")
                                       << false << true << set_on;
    QTest::addRow("no Network Protection in the profile")
        << true << 17763 << off << QByteArray(R"({"CloudBlockLevel": 2})") << true << false << "";
    QTest::addRow("invalid target") << true << 17763 << off << QByteArray(R"({"EnableNetworkProtection": 7})") << false
                                    << false << "";
}

void TestPlan::server_optin_is_named_never_planned()
{
    QFETCH(bool, server);
    QFETCH(int, build);
    QFETCH(QByteArray, machine);
    QFETCH(QByteArray, profile);
    QFETCH(bool, never_lower);
    QFETCH(bool, managed);
    QFETCH(QString, command);

    Machine state;
    state.capability = server ? capability::detect(fixture("capability/probe_server.json")) : workstation();
    state.capability.os_build = build;
    state.prefs.merge_patch(parsed(machine));
    if (managed)
        state.policy.managed_settings.insert("network_protection");
    Profile desired;
    desired.mp_preference = parsed(profile);
    const PlanResult result = cvn::backend::plan(desired, state.prefs, state.status, rows(get_asr_config(state.prefs)),
                                                 state.capability, state.policy, {.never_lower = never_lower});
    for (const Action& action : result.actions)
        QVERIFY2(action.setting_key != KEY_NP_SERVER_OPTIN &&
                     action.command.find("AllowNetworkProtection") == std::string::npos,
                 action.command.c_str());
    const SkippedItem* item = nullptr;
    for (const SkippedItem& s : result.skipped)
    {
        if (s.key == KEY_NP_SERVER_OPTIN)
            item = &s;
    }
    if (command.isEmpty())
    {
        QVERIFY2(item == nullptr, item ? item->detail.c_str() : "");
        return;
    }
    QVERIFY(item != nullptr);
    QCOMPARE(item->reason, std::string(SKIP_SERVER_OPTIN));
    QCOMPARE(QString::fromStdString(item->command), command);
    QVERIFY2(item->detail.starts_with("not enforced: Windows Server ignores the Network Protection mode while "),
             item->detail.c_str());
    QVERIFY2(QString::fromStdString(item->detail)
                 .endsWith(QStringLiteral("; CVN never sets it on its own - set it "
                                          "with: ") +
                           command),
             item->detail.c_str());
}
