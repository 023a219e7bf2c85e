// cvn-test-label: unit
#include "backend/defender_backend.h"

#include "cvn_test.h"
#include "model/settings_schema.h"
#include "util/paths.h"

#include <QTest>

#include <memory>
#include <stdexcept>

using namespace cvn::backend;
using cvn::json;

namespace
{
json j(const QString& text)
{
    return json::parse(text.toStdString());
}

json fixture(const char* name)
{
    return json::parse(cvn::test::read_file(cvn::test::data_file(std::string("defender/") + name)));
}

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

std::optional<json> opt_json(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    return j(text);
}

const cvn::model::Setting& row(const QString& key)
{
    const cvn::model::Setting* found = cvn::model::setting_by_key(key.toStdString());
    if (found == nullptr)
        throw std::logic_error("no catalog row " + key.toStdString());
    return *found;
}

// Stands in for the child process: counts launches, keeps the last script and answers with a fixed result.
class FakeInvoker : public RawInvoker
{
public:
    explicit FakeInvoker(PSResult result = {}) : m_result(std::move(result)) {}
    PSResult invoke(const std::vector<std::string>& argv, int, const Environment&) override
    {
        ++m_calls;
        m_script = decode_command(argv.back());
        return m_result;
    }
    int calls() const { return m_calls; }
    const std::string& script() const { return m_script; }

private:
    PSResult m_result;
    int m_calls = 0;
    std::string m_script;
};

class InvokerScope
{
public:
    explicit InvokerScope(std::shared_ptr<RawInvoker> invoker) : m_previous(set_raw_invoker(std::move(invoker))) {}
    ~InvokerScope() { set_raw_invoker(m_previous); }
    InvokerScope(const InvokerScope&) = delete;
    InvokerScope& operator=(const InvokerScope&) = delete;

private:
    std::shared_ptr<RawInvoker> m_previous;
};

std::string joined(const QStringList& fields)
{
    return fields.join(QLatin1Char(',')).toStdString();
}

void compare_action(const Action& action, const QString& description, const QString& command, const QString& key,
                    const QString& kind, const QString& old_value, const QString& new_value, const QStringList& tags)
{
    QCOMPARE(q(action.description), description);
    QCOMPARE(q(action.command), command);
    QCOMPARE(q(action.setting_key), key);
    QCOMPARE(q(action.kind), kind);
    QCOMPARE(action.old_value.has_value(), !old_value.isEmpty());
    if (action.old_value)
        CVN_COMPARE_JSON(*action.old_value, j(old_value));
    QCOMPARE(action.new_value.has_value(), !new_value.isEmpty());
    if (action.new_value)
        CVN_COMPARE_JSON(*action.new_value, j(new_value));
    QStringList got;
    for (const std::string& tag : action.tags)
        got << q(tag);
    QCOMPARE(got, tags);
    QVERIFY(!action.managed || kind == "set");
    QVERIFY(action.note.empty());
}

// Who a builder is, so tables can name it.
Action build(const QString& builder, const QString& kind, const std::string& value)
{
    if (builder == "add_exclusion")
        return add_exclusion_action(kind.toStdString(), value);
    if (builder == "remove_exclusion")
        return remove_exclusion_action(kind.toStdString(), value);
    if (builder == "add_cfa_allowed_app")
        return add_cfa_allowed_app_action(value);
    if (builder == "add_cfa_protected_folder")
        return add_cfa_protected_folder_action(value);
    if (builder == "remove_cfa_allowed_app")
        return remove_cfa_allowed_app_action(value);
    if (builder == "remove_cfa_protected_folder")
        return remove_cfa_protected_folder_action(value);
    throw std::logic_error("unknown builder " + builder.toStdString());
}

const QStringList STATUS_FIELDS = {
    "AMRunningMode",
    "AMProductVersion",
    "AMEngineVersion",
    "AMServiceEnabled",
    "AntivirusEnabled",
    "AntivirusSignatureVersion",
    "AntivirusSignatureLastUpdated",
    "RealTimeProtectionEnabled",
    "BehaviorMonitorEnabled",
    "IoavProtectionEnabled",
    "OnAccessProtectionEnabled",
    "NISEnabled",
    "IsTamperProtected",
    "TamperProtectionSource",
    "QuickScanAge",
    "FullScanAge",
    "QuickScanEndTime",
    "FullScanEndTime",
    "DefenderSignaturesOutOfDate",
};

const QStringList PREF_FIELDS = {
    "DisableRealtimeMonitoring",
    "DisableBehaviorMonitoring",
    "DisableIOAVProtection",
    "DisableScriptScanning",
    "DisableEmailScanning",
    "DisableArchiveScanning",
    "DisableRemovableDriveScanning",
    "DisableScanningNetworkFiles",
    "DisableBlockAtFirstSeen",
    "MAPSReporting",
    "SubmitSamplesConsent",
    "CloudBlockLevel",
    "CloudExtendedTimeout",
    "PUAProtection",
    "EnableNetworkProtection",
    "EnableControlledFolderAccess",
    "AllowNetworkProtectionOnWinServer",
    "AllowNetworkProtectionDownLevel",
    "AttackSurfaceReductionRules_Ids",
    "AttackSurfaceReductionRules_Actions",
    "AttackSurfaceReductionOnlyExclusions",
    "AttackSurfaceReductionRules_RuleSpecificExclusions",
    "AttackSurfaceReductionRules_RuleSpecificExclusions_Id",
    "ControlledFolderAccessAllowedApplications",
    "ControlledFolderAccessProtectedFolders",
    "ExclusionPath",
    "ExclusionProcess",
    "ExclusionExtension",
    "ExclusionIpAddress",
};

const QStringList GATED_FIELDS = {
    "ExclusionPath",
    "ExclusionProcess",
    "ExclusionExtension",
    "ExclusionIpAddress",
    "AttackSurfaceReductionOnlyExclusions",
    "AttackSurfaceReductionRules_RuleSpecificExclusions",
    "AttackSurfaceReductionRules_RuleSpecificExclusions_Id",
    "ControlledFolderAccessAllowedApplications",
    "ControlledFolderAccessProtectedFolders",
};

const QString SCAN_PREFIX =
    "Start-Process (Join-Path ([Environment]::GetFolderPath('ProgramFiles')) 'Windows Defender\\MpCmdRun.exe') "
    "-ArgumentList ";
} // namespace

class TestDefenderBackend : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { cvn::test::set_time_zone("CET-1CEST,M3.5.0,M10.5.0/3"); }

    void read_scripts_select_the_documented_fields()
    {
        QCOMPARE(q(std::string(STATUS_SCRIPT)), q("Get-MpComputerStatus | Select-Object " + joined(STATUS_FIELDS)));
        QCOMPARE(q(std::string(PREFS_SCRIPT)), q("Get-MpPreference | Select-Object " + joined(PREF_FIELDS)));
        QCOMPARE(q(std::string(EXCLUSIONS_READ_SCRIPT)), q("Get-MpPreference | Select-Object " + joined(GATED_FIELDS)));
        QCOMPARE(q(std::string(SAC_SCRIPT)),
                 QString("(Get-ItemProperty -Path 'HKLM:\\SYSTEM\\CurrentControlSet\\Control\\CI\\Policy' -Name "
                         "VerifiedAndReputablePolicyState -ErrorAction Stop).VerifiedAndReputablePolicyState"));
        QStringList gated;
        for (std::string_view name : ADMIN_GATED_FIELDS)
            gated << q(std::string(name));
        QCOMPARE(gated, GATED_FIELDS);
    }

    void ps_dates_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::addRow("instant in winter") << "\"/Date(1700000000000)/\""
                                           << "\"2023-11-14T23:13:20\"";
        QTest::addRow("instant in summer") << "\"/Date(1717488387000)/\""
                                           << "\"2024-06-04T10:06:27\"";
        QTest::addRow("milliseconds are cut, not rounded") << "\"/Date(1704067199999)/\""
                                                           << "\"2024-01-01T00:59:59\"";
        QTest::addRow("first millisecond after the epoch") << "\"/Date(1)/\""
                                                           << "\"1970-01-01T01:00:00\"";
        QTest::addRow("zero is never") << "\"/Date(0)/\""
                                       << "null";
        QTest::addRow("year one is never") << "\"/Date(-62135596800000)/\""
                                           << "null";
        QTest::addRow("FILETIME zero is never") << "\"/Date(-11644473600000)/\""
                                                << "null";
        QTest::addRow("beyond year 9999") << "\"/Date(253402300800000)/\""
                                          << "null";
        QTest::addRow("overflowing digits") << "\"/Date(99999999999999999999)/\""
                                            << "null";
        QTest::addRow("not a number") << "\"/Date(abc)/\""
                                      << "\"/Date(abc)/\"";
        QTest::addRow("empty number") << "\"/Date()/\""
                                      << "\"/Date()/\"";
        QTest::addRow("bare sign") << "\"/Date(-)/\""
                                   << "\"/Date(-)/\"";
        QTest::addRow("plus sign") << "\"/Date(+5)/\""
                                   << "\"/Date(+5)/\"";
        QTest::addRow("zone suffix") << "\"/Date(5+0100)/\""
                                     << "\"/Date(5+0100)/\"";
        QTest::addRow("text before") << "\"x/Date(5)/\""
                                     << "\"x/Date(5)/\"";
        QTest::addRow("text after") << "\"/Date(5)/x\""
                                    << "\"/Date(5)/x\"";
        QTest::addRow("padded") << "\" /Date(5)/\""
                                << "\" /Date(5)/\"";
        QTest::addRow("other scalars") << "[1, 2.5, true, null, \"C:\\\\x\"]"
                                       << "[1, 2.5, true, null, \"C:\\\\x\"]";
        QTest::addRow("into lists and nested maps, keys untouched")
            << "{\"a\": [\"/Date(1)/\", {\"b\": \"/Date(0)/\", \"/Date(1)/\": [[\"/Date(1700000000000)/\"]]}]}"
            << "{\"a\": [\"1970-01-01T01:00:00\", {\"b\": null, \"/Date(1)/\": [[\"2023-11-14T23:13:20\"]]}]}";
    }
    void ps_dates()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        CVN_COMPARE_JSON(normalize_ps_json(j(input)), j(expected));
        CVN_COMPARE_JSON(get_computer_status(json{{"X", j(input)}}), (json{{"X", j(expected)}}));
        CVN_COMPARE_JSON(get_preferences(json{{"X", j(input)}}), (json{{"X", j(expected)}}));
    }

    // A field that shows the placeholder could not be read: it is null, never an empty list. Any other value of
    // a gated field is a list, so a reader can tell "none" from "not known".
    void placeholders_data()
    {
        QTest::addColumn<QString>("prefs");
        QTest::addColumn<QString>("expected");
        QTest::addRow("list of the placeholder")
            << "{\"ExclusionPath\": [\"N/A: Must be an administrator to view exclusions\"]}"
            << "{\"ExclusionPath\": null}";
        QTest::addRow("older platforms' spelling")
            << "{\"ExclusionProcess\": [\"N/A: Must be and administrator to view exclusions\"]}"
            << "{\"ExclusionProcess\": null}";
        QTest::addRow("single text") << "{\"ControlledFolderAccessProtectedFolders\": \"N/A: Must be an "
                                        "administrator to view exclusions\"}"
                                     << "{\"ControlledFolderAccessProtectedFolders\": null}";
        QTest::addRow("letter case")
            << "{\"ExclusionIpAddress\": \"n/a: MUST BE AND ADMINISTRATOR to view exclusions\"}"
            << "{\"ExclusionIpAddress\": null}";
        QTest::addRow("mixed with real entries: not read as a whole")
            << "{\"ExclusionPath\": [\"C:\\\\a\", \"N/A: Must be an administrator to view exclusions\", \"D:\\\\b\"]}"
            << "{\"ExclusionPath\": null}";
        QTest::addRow("every gated field")
            << "{\"AttackSurfaceReductionOnlyExclusions\": \"Must be an administrator\", "
               "\"AttackSurfaceReductionRules_RuleSpecificExclusions\": [\"Must be an administrator\"], "
               "\"AttackSurfaceReductionRules_RuleSpecificExclusions_Id\": [\"Must be and administrator\"], "
               "\"ControlledFolderAccessAllowedApplications\": \"Must be and administrator\", "
               "\"ExclusionExtension\": [\"Must be an administrator\"]}"
            << "{\"AttackSurfaceReductionOnlyExclusions\": null, "
               "\"AttackSurfaceReductionRules_RuleSpecificExclusions\": null, "
               "\"AttackSurfaceReductionRules_RuleSpecificExclusions_Id\": null, "
               "\"ControlledFolderAccessAllowedApplications\": null, \"ExclusionExtension\": null}";
        QTest::addRow("what was read becomes a list")
            << "{\"ExclusionPath\": null, \"ExclusionProcess\": \"C:\\\\x.exe\", \"ExclusionExtension\": 5, "
               "\"ExclusionIpAddress\": [\"10.0.0.1\"]}"
            << "{\"ExclusionPath\": [], \"ExclusionProcess\": [\"C:\\\\x.exe\"], \"ExclusionExtension\": [5], "
               "\"ExclusionIpAddress\": [\"10.0.0.1\"]}";
        QTest::addRow("fields that are not gated stay")
            << "{\"AttackSurfaceReductionRules_Ids\": [\"Must be an administrator\"], \"MAPSReporting\": 2}"
            << "{\"AttackSurfaceReductionRules_Ids\": [\"Must be an administrator\"], \"MAPSReporting\": 2}";
    }
    void placeholders()
    {
        QFETCH(QString, prefs);
        QFETCH(QString, expected);
        CVN_COMPARE_JSON(get_preferences(j(prefs)), j(expected));
    }

    void computer_status_fixture_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        QTest::addRow("running mode") << "AMRunningMode"
                                      << "\"Normal\"";
        QTest::addRow("product version") << "AMProductVersion"
                                         << "\"4.18.24050.7\"";
        QTest::addRow("engine version") << "AMEngineVersion"
                                        << "\"1.1.24050.5\"";
        QTest::addRow("service") << "AMServiceEnabled"
                                 << "true";
        QTest::addRow("antivirus") << "AntivirusEnabled"
                                   << "true";
        QTest::addRow("signature version") << "AntivirusSignatureVersion"
                                           << "\"1.413.102.0\"";
        QTest::addRow("signature date") << "AntivirusSignatureLastUpdated"
                                        << "\"2024-06-04T10:06:27\"";
        QTest::addRow("real-time") << "RealTimeProtectionEnabled"
                                   << "true";
        QTest::addRow("behavior") << "BehaviorMonitorEnabled"
                                  << "true";
        QTest::addRow("ioav") << "IoavProtectionEnabled"
                              << "true";
        QTest::addRow("on access") << "OnAccessProtectionEnabled"
                                   << "true";
        QTest::addRow("nis") << "NISEnabled"
                             << "true";
        QTest::addRow("tamper") << "IsTamperProtected"
                                << "true";
        QTest::addRow("tamper source") << "TamperProtectionSource"
                                       << "\"Signatures\"";
        QTest::addRow("quick scan age") << "QuickScanAge"
                                        << "12";
        QTest::addRow("full scan never") << "FullScanAge"
                                         << "4294967295";
        QTest::addRow("quick scan end") << "QuickScanEndTime"
                                        << "\"2024-05-23T04:09:59\"";
        QTest::addRow("full scan end") << "FullScanEndTime"
                                       << "null";
        QTest::addRow("out of date") << "DefenderSignaturesOutOfDate"
                                     << "false";
    }
    void computer_status_fixture()
    {
        QFETCH(QString, field);
        QFETCH(QString, expected);
        const json status = get_computer_status(fixture("computer_status.json"));
        QCOMPARE(status.size(), std::size_t(19));
        QVERIFY(status.contains(field.toStdString()));
        CVN_COMPARE_JSON(status[field.toStdString()], j(expected));
    }

    void failed_reads_give_their_defaults_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addRow("null") << "null";
        QTest::addRow("list") << "[{\"AMRunningMode\": \"Normal\"}]";
        QTest::addRow("text") << "\"Normal\"";
        QTest::addRow("number") << "1";
        QTest::addRow("empty map") << "{}";
    }
    void failed_reads_give_their_defaults()
    {
        QFETCH(QString, payload);
        CVN_COMPARE_JSON(get_computer_status(j(payload)), json::object());
        CVN_COMPARE_JSON(get_preferences(j(payload)), json::object());
    }

    void preferences_fixtures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        QTest::addRow("flag") << "preferences_nonadmin.json"
                              << "DisableRealtimeMonitoring"
                              << "false";
        QTest::addRow("e-mail flag") << "preferences_nonadmin.json"
                                     << "DisableEmailScanning"
                                     << "true";
        QTest::addRow("enum") << "preferences_nonadmin.json"
                              << "CloudBlockLevel"
                              << "2";
        QTest::addRow("controlled folders") << "preferences_nonadmin.json"
                                            << "EnableControlledFolderAccess"
                                            << "2";
        QTest::addRow("server switch") << "preferences_nonadmin.json"
                                       << "AllowNetworkProtectionOnWinServer"
                                       << "false";
        QTest::addRow("asr ids, parallel") << "preferences_nonadmin.json"
                                           << "AttackSurfaceReductionRules_Ids"
                                           << "[\"56a863a9-875e-4185-98a7-b882c64b5ce5\", "
                                              "\"D4F940AB-401B-4EFC-AADC-AD5F3C50688A\", "
                                              "\"9e6c4e1f-7d60-472f-ba1a-a39ef669e4b2\"]";
        QTest::addRow("asr actions, parallel") << "preferences_nonadmin.json"
                                               << "AttackSurfaceReductionRules_Actions"
                                               << "[1, 2, 6]";
        QTest::addRow("placeholder path") << "preferences_nonadmin.json"
                                          << "ExclusionPath"
                                          << "null";
        QTest::addRow("placeholder ip") << "preferences_nonadmin.json"
                                        << "ExclusionIpAddress"
                                        << "null";
        QTest::addRow("placeholder per-rule ids") << "preferences_nonadmin.json"
                                                  << "AttackSurfaceReductionRules_RuleSpecificExclusions_Id"
                                                  << "null";
        QTest::addRow("placeholder cfa") << "preferences_nonadmin.json"
                                         << "ControlledFolderAccessProtectedFolders"
                                         << "null";
        QTest::addRow("legacy: asr id single") << "preferences_nonadmin_legacy.json"
                                               << "AttackSurfaceReductionRules_Ids"
                                               << "\"be9ba2d9-53ea-4cdc-84e5-9b1eeee46550\"";
        QTest::addRow("legacy: asr action single") << "preferences_nonadmin_legacy.json"
                                                   << "AttackSurfaceReductionRules_Actions"
                                                   << "2";
        QTest::addRow("legacy: placeholder text") << "preferences_nonadmin_legacy.json"
                                                  << "AttackSurfaceReductionOnlyExclusions"
                                                  << "null";
        QTest::addRow("legacy: placeholder process text") << "preferences_nonadmin_legacy.json"
                                                          << "ExclusionProcess"
                                                          << "null";
        QTest::addRow("legacy: placeholder list") << "preferences_nonadmin_legacy.json"
                                                  << "ExclusionPath"
                                                  << "null";
        // A platform without the field has no such exclusions: nothing there is hidden.
        QTest::addRow("legacy: missing per-rule field") << "preferences_nonadmin_legacy.json"
                                                        << "AttackSurfaceReductionRules_RuleSpecificExclusions"
                                                        << "[]";
        QTest::addRow("legacy: missing server switch") << "preferences_nonadmin_legacy.json"
                                                       << "AllowNetworkProtectionOnWinServer"
                                                       << "null";
        QTest::addRow("admin: paths, escapes decoded")
            << "preferences_admin.json"
            << "ExclusionPath"
            << "[\"C:\\\\Builds\", \"D:\\\\VMs\\\\disk.vhdx\", \"C:\\\\Users\\\\o'brien\\\\Tools\"]";
        QTest::addRow("admin: protected folders") << "preferences_admin.json"
                                                  << "ControlledFolderAccessProtectedFolders"
                                                  << "[\"D:\\\\Shares\\\\Finance\", \"C:\\\\R&D\\\\Designs\"]";
        QTest::addRow("admin: per-rule ids") << "preferences_admin.json"
                                             << "AttackSurfaceReductionRules_RuleSpecificExclusions_Id"
                                             << "[\"5beb7efe-fd9a-4556-801d-275e5ffc04cc\"]";
    }
    void preferences_fixtures()
    {
        QFETCH(QString, file);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        const json prefs = get_preferences(fixture(file.toStdString().c_str()));
        QCOMPARE(prefs.size(), std::size_t(29));
        QVERIFY(prefs.contains(field.toStdString()));
        CVN_COMPARE_JSON(prefs[field.toStdString()], j(expected));
        QStringList keys;
        for (auto it = prefs.begin(); it != prefs.end(); ++it)
            keys << q(it.key());
        QCOMPARE(keys, PREF_FIELDS);
    }

    void bulk_sections_parse_like_their_own_reads()
    {
        const json bulk = fixture("bulk_read.json");
        const json status = get_computer_status(bulk["status"]);
        CVN_COMPARE_JSON(status["AntivirusSignatureLastUpdated"], json("2022-07-07T07:37:10"));
        CVN_COMPARE_JSON(status["QuickScanEndTime"], json(nullptr));
        CVN_COMPARE_JSON(status["IsTamperProtected"], json(false));
        CVN_COMPARE_JSON(get_preferences(bulk["prefs"]), json::object());
        QVERIFY(!read_smart_app_control(bulk["sac"]).has_value());
    }

    void exclusion_prefs_keep_only_the_gated_fields_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("expected");
        QTest::addRow("elevated read of every field")
            << "preferences_admin.json"
            << "{\"ExclusionPath\": [\"C:\\\\Builds\", \"D:\\\\VMs\\\\disk.vhdx\", "
               "\"C:\\\\Users\\\\o'brien\\\\Tools\"], "
               "\"ExclusionProcess\": [\"C:\\\\Program Files\\\\Backup\\\\agent.exe\"], "
               "\"ExclusionExtension\": [\".log\", \".tmp\"], \"ExclusionIpAddress\": [\"10.0.0.5\"], "
               "\"AttackSurfaceReductionOnlyExclusions\": [\"C:\\\\Tools\\\\macros\\\\report.xlsm\"], "
               "\"AttackSurfaceReductionRules_RuleSpecificExclusions\": [\"C:\\\\Scripts\\\\deploy.ps1\"], "
               "\"AttackSurfaceReductionRules_RuleSpecificExclusions_Id\": "
               "[\"5beb7efe-fd9a-4556-801d-275e5ffc04cc\"], "
               "\"ControlledFolderAccessAllowedApplications\": [\"C:\\\\Program Files\\\\Backup\\\\agent.exe\"], "
               "\"ControlledFolderAccessProtectedFolders\": [\"D:\\\\Shares\\\\Finance\", \"C:\\\\R&D\\\\Designs\"]}";
        QTest::addRow("a placeholder that slipped through")
            << "preferences_nonadmin_legacy.json"
            << "{\"ExclusionPath\": null, \"ExclusionProcess\": null, \"ExclusionExtension\": null, "
               "\"ExclusionIpAddress\": null, \"AttackSurfaceReductionOnlyExclusions\": null, "
               "\"AttackSurfaceReductionRules_RuleSpecificExclusions\": [], "
               "\"AttackSurfaceReductionRules_RuleSpecificExclusions_Id\": [], "
               "\"ControlledFolderAccessAllowedApplications\": null, \"ControlledFolderAccessProtectedFolders\": "
               "null}";
    }
    void exclusion_prefs_keep_only_the_gated_fields()
    {
        QFETCH(QString, file);
        QFETCH(QString, expected);
        CVN_COMPARE_JSON(parse_exclusion_prefs(fixture(file.toStdString().c_str())), j(expected));
    }

    void exclusion_prefs_edge_cases_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("expected");
        // What the elevated read selected and Defender left null is an empty list there.
        const QString all_empty = "{\"ExclusionPath\": [], \"ExclusionProcess\": [], \"ExclusionExtension\": [], "
                                  "\"ExclusionIpAddress\": [], \"AttackSurfaceReductionOnlyExclusions\": [], "
                                  "\"AttackSurfaceReductionRules_RuleSpecificExclusions\": [], "
                                  "\"AttackSurfaceReductionRules_RuleSpecificExclusions_Id\": [], "
                                  "\"ControlledFolderAccessAllowedApplications\": [], "
                                  "\"ControlledFolderAccessProtectedFolders\": []}";
        QTest::addRow("other fields dropped")
            << "{\"DisableRealtimeMonitoring\": true, \"MAPSReporting\": 2}" << all_empty;
        QTest::addRow("empty map keeps the nine") << "{}" << all_empty;
        QTest::addRow("list") << "[{\"ExclusionPath\": [\"C:\\\\a\"]}]"
                              << "{}";
        QTest::addRow("text") << "\"ExclusionPath\""
                              << "{}";
        QTest::addRow("null") << "null"
                              << "{}";
    }
    void exclusion_prefs_edge_cases()
    {
        QFETCH(QString, payload);
        QFETCH(QString, expected);
        CVN_COMPARE_JSON(parse_exclusion_prefs(j(payload)), j(expected));
    }

    void list_groups_data()
    {
        QTest::addColumn<QString>("prefs");
        QTest::addColumn<QString>("exclusions");
        QTest::addColumn<QString>("cfa");
        // The groups read a cleaned map (get_preferences): a gated field it does not hold as a list was not read.
        QTest::addRow("cleaned single text")
            << "{\"ExclusionPath\": [], \"ExclusionProcess\": [], \"ExclusionExtension\": [\".log\"], "
               "\"ExclusionIpAddress\": [], \"ControlledFolderAccessAllowedApplications\": [\"C:\\\\a.exe\"], "
               "\"ControlledFolderAccessProtectedFolders\": []}"
            << "{\"path\": [], \"process\": [], \"extension\": [\".log\"], \"ip\": []}"
            << "{\"allowed_apps\": [\"C:\\\\a.exe\"], \"protected_folders\": []}";
        QTest::addRow("a single text that slipped through is not read")
            << "{\"ExclusionExtension\": \".log\"}"
            << "{\"path\": null, \"process\": null, \"extension\": null, \"ip\": null}"
            << "{\"allowed_apps\": null, \"protected_folders\": null}";
        QTest::addRow("lists, other values as text")
            << "{\"ExclusionPath\": [\"C:\\\\a\", \"D:\\\\b\"], \"ExclusionProcess\": [\"x.exe\"], "
               "\"ExclusionExtension\": [], \"ExclusionIpAddress\": [10, null, \"10.0.0.5\"], "
               "\"ControlledFolderAccessAllowedApplications\": [], "
               "\"ControlledFolderAccessProtectedFolders\": [\"D:\\\\Data\"]}"
            << "{\"path\": [\"C:\\\\a\", \"D:\\\\b\"], \"process\": [\"x.exe\"], \"extension\": [], "
               "\"ip\": [\"10\", \"10.0.0.5\"]}"
            << "{\"allowed_apps\": [], \"protected_folders\": [\"D:\\\\Data\"]}";
        QTest::addRow("unreadable fields stay unreadable")
            << "{\"ExclusionPath\": null, \"ExclusionProcess\": [], "
               "\"ControlledFolderAccessAllowedApplications\": null, \"ControlledFolderAccessProtectedFolders\": []}"
            << "{\"path\": null, \"process\": [], \"extension\": null, \"ip\": null}"
            << "{\"allowed_apps\": null, \"protected_folders\": []}";
        QTest::addRow("empty map: a failed read") << "{}"
                                                  << "{\"path\": null, \"process\": null, \"extension\": null, "
                                                     "\"ip\": null}"
                                                  << "{\"allowed_apps\": null, \"protected_folders\": null}";
        QTest::addRow("not a map") << "[\"C:\\\\a\"]"
                                   << "{\"path\": null, \"process\": null, \"extension\": null, \"ip\": null}"
                                   << "{\"allowed_apps\": null, \"protected_folders\": null}";
    }
    void list_groups()
    {
        QFETCH(QString, prefs);
        QFETCH(QString, exclusions);
        QFETCH(QString, cfa);
        CVN_COMPARE_JSON(get_exclusions(j(prefs)), j(exclusions));
        CVN_COMPARE_JSON(get_cfa_lists(j(prefs)), j(cfa));
    }

    void list_groups_of_the_admin_fixture()
    {
        const json prefs = get_preferences(fixture("preferences_admin.json"));
        CVN_COMPARE_JSON(get_exclusions(prefs), j("{\"path\": [\"C:\\\\Builds\", \"D:\\\\VMs\\\\disk.vhdx\", "
                                                  "\"C:\\\\Users\\\\o'brien\\\\Tools\"], "
                                                  "\"process\": [\"C:\\\\Program Files\\\\Backup\\\\agent.exe\"], "
                                                  "\"extension\": [\".log\", \".tmp\"], \"ip\": [\"10.0.0.5\"]}"));
        CVN_COMPARE_JSON(get_cfa_lists(prefs), j("{\"allowed_apps\": [\"C:\\\\Program Files\\\\Backup\\\\agent.exe\"], "
                                                 "\"protected_folders\": [\"D:\\\\Shares\\\\Finance\", "
                                                 "\"C:\\\\R&D\\\\Designs\"]}"));
    }

    // One state is assembled from one read: a reader given data must never start PowerShell on its own.
    void readers_given_data_start_nothing()
    {
        auto fake = std::make_shared<FakeInvoker>(PSResult{0, "{\"ExclusionPath\": [\"C:\\\\fresh\"]}", ""});
        const InvokerScope scope(fake);
        const json empty = json::object();
        CVN_COMPARE_JSON(get_exclusions(empty)["path"], json(nullptr));
        CVN_COMPARE_JSON(get_cfa_lists(empty)["allowed_apps"], json(nullptr));
        CVN_COMPARE_JSON(get_exclusions(json(nullptr))["path"], json(nullptr));
        CVN_COMPARE_JSON(get_computer_status(json(nullptr)), json::object());
        CVN_COMPARE_JSON(get_preferences(json(nullptr)), json::object());
        QVERIFY(!read_smart_app_control(json(nullptr)).has_value());
        CVN_COMPARE_JSON(current_feature_state(row("smart_app_control"), empty, empty, json(nullptr)), json(nullptr));
        CVN_COMPARE_JSON(current_feature_state(row("smart_app_control"), empty, empty, json(1)), json(1));
        CVN_COMPARE_JSON(current_feature_state(row("credential_guard"), empty, empty), json(nullptr));
        CVN_COMPARE_JSON(current_feature_state(row("hvci"), empty, empty), json(nullptr));
        CVN_COMPARE_JSON(current_feature_state(row("realtime_monitoring"), empty, empty), json(nullptr));
        QCOMPARE(fake->calls(), 0);

        CVN_COMPARE_JSON(get_exclusions()["path"], json::array({"C:\\fresh"}));
        QCOMPARE(fake->calls(), 1);
    }

    void fetch_runs_the_readers_own_script_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("depth");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("expected");
        QTest::addRow("status") << "status" << q(std::string(STATUS_SCRIPT)) << 5
                                << "{\"QuickScanEndTime\":\"\\/Date(1)\\/\"}"
                                << "{\"QuickScanEndTime\": \"1970-01-01T01:00:00\"}";
        QTest::addRow("preferences") << "prefs" << q(std::string(PREFS_SCRIPT)) << 6
                                     << "{\"ExclusionPath\":[\"N/A: Must be an administrator to view exclusions\"]}"
                                     << "{\"ExclusionPath\": null}";
        QTest::addRow("smart app control") << "sac" << q(std::string(SAC_SCRIPT)) << 5 << "2"
                                           << "2";
        QTest::addRow("cfa lists read the preferences")
            << "cfa" << q(std::string(PREFS_SCRIPT)) << 6
            << "{\"ControlledFolderAccessProtectedFolders\":\"D:\\\\Data\"}"
            << "{\"allowed_apps\": null, \"protected_folders\": [\"D:\\\\Data\"]}";
        QTest::addRow("smart app control from the feature state")
            << "sac_state" << q(std::string(SAC_SCRIPT)) << 5 << "1"
            << "1";
    }
    void fetch_runs_the_readers_own_script()
    {
        QFETCH(QString, reader);
        QFETCH(QString, script);
        QFETCH(int, depth);
        QFETCH(QString, output);
        QFETCH(QString, expected);
        auto fake = std::make_shared<FakeInvoker>(PSResult{0, output.toStdString(), ""});
        const InvokerScope scope(fake);
        json got;
        if (reader == "status")
            got = get_computer_status();
        else if (reader == "prefs")
            got = get_preferences();
        else if (reader == "sac")
            got = *read_smart_app_control();
        else if (reader == "cfa")
            got = get_cfa_lists();
        else
            got = current_feature_state(row("smart_app_control"), json::object(), json::object());
        CVN_COMPARE_JSON(got, j(expected));
        QCOMPARE(fake->calls(), 1);
        const QString sent = q(fake->script());
        QVERIFY2(sent.contains("\r\n$__cvn = & {\r\n" + script + "\r\n}\r\n"), qPrintable(sent));
        QVERIFY(sent.contains(QString("ConvertTo-Json -Depth %1 -Compress").arg(depth)));
    }

    void powershell_trouble_gives_the_defaults_data()
    {
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QString>("output");
        QTest::addRow("non-zero exit") << 1 << "{\"AMRunningMode\":\"Normal\"}";
        QTest::addRow("not JSON") << 0 << "Get-MpComputerStatus : The term is not recognized";
        QTest::addRow("nothing") << 0 << "";
        QTest::addRow("a list") << 0 << "[1,2]";
    }
    void powershell_trouble_gives_the_defaults()
    {
        QFETCH(int, exit_code);
        QFETCH(QString, output);
        auto fake = std::make_shared<FakeInvoker>(PSResult{exit_code, output.toStdString(), "boom"});
        const InvokerScope scope(fake);
        CVN_COMPARE_JSON(get_computer_status(), json::object());
        CVN_COMPARE_JSON(get_preferences(), json::object());
        QVERIFY(!read_smart_app_control().has_value());
        CVN_COMPARE_JSON(get_exclusions(), j("{\"path\": null, \"process\": null, \"extension\": null, \"ip\": null}"));
    }

    void smart_app_control_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<int>("expected"); // -1 = absent
        QTest::addRow("off") << "0" << 0;
        QTest::addRow("enforce") << "1" << 1;
        QTest::addRow("evaluation") << "2" << 2;
        QTest::addRow("null") << "null" << -1;
        QTest::addRow("text digit") << "\"1\"" << -1;
        QTest::addRow("fraction") << "1.0" << -1;
        QTest::addRow("boolean") << "true" << -1;
        QTest::addRow("list") << "[1]" << -1;
        QTest::addRow("map") << "{\"VerifiedAndReputablePolicyState\": 1}" << -1;
    }
    void smart_app_control()
    {
        QFETCH(QString, payload);
        QFETCH(int, expected);
        const auto got = read_smart_app_control(j(payload));
        QCOMPARE(got.has_value(), expected >= 0);
        if (got)
            QCOMPARE(*got, std::int64_t(expected));
    }

    void current_feature_state_by_source_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("prefs");
        QTest::addColumn<QString>("expected");
        QTest::addRow("flag from prefs") << "realtime_monitoring"
                                         << "{\"DisableRealtimeMonitoring\": true}"
                                         << "{\"DisableRealtimeMonitoring\": false}"
                                         << "true";
        QTest::addRow("flag set") << "email_scanning"
                                  << "{}"
                                  << "{\"DisableEmailScanning\": true}"
                                  << "false";
        QTest::addRow("failed prefs read is unknown") << "realtime_monitoring"
                                                      << "{}"
                                                      << "{}"
                                                      << "null";
        QTest::addRow("enum") << "cloud_block_level"
                              << "{}"
                              << "{\"CloudBlockLevel\": 4}"
                              << "4";
        QTest::addRow("status row") << "tamper_protection"
                                    << "{\"IsTamperProtected\": true}"
                                    << "{\"IsTamperProtected\": false}"
                                    << "true";
        QTest::addRow("running mode") << "am_running_mode"
                                      << "{\"AMRunningMode\": \"Passive Mode\"}"
                                      << "{}"
                                      << "\"Passive Mode\"";
        QTest::addRow("status is not a map") << "real_time_protection_status"
                                             << "[true]"
                                             << "{}"
                                             << "null";
        QTest::addRow("device guard is not read here") << "credential_guard"
                                                       << "{\"credential_guard_running\": true}"
                                                       << "{\"credential_guard_running\": true}"
                                                       << "null";
    }
    void current_feature_state_by_source()
    {
        QFETCH(QString, key);
        QFETCH(QString, status);
        QFETCH(QString, prefs);
        QFETCH(QString, expected);
        CVN_COMPARE_JSON(current_feature_state(row(key), j(status), j(prefs), json(nullptr)), j(expected));
    }

    void set_setting_action_builds_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("desired");
        QTest::addColumn<QString>("current"); // empty = absent
        QTest::addColumn<bool>("managed");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("new_value");
        QTest::addColumn<QString>("tag");
        QTest::addRow("flag on") << "realtime_monitoring"
                                 << "true"
                                 << "false" << false << "Set Real-time protection: on"
                                 << "Set-MpPreference -DisableRealtimeMonitoring $false"
                                 << "true"
                                 << "realtime";
        QTest::addRow("flag off from a flag word") << "email_scanning"
                                                   << "\"off\""
                                                   << "" << false << "Set E-mail scanning: off"
                                                   << "Set-MpPreference -DisableEmailScanning $true"
                                                   << "false"
                                                   << "realtime";
        QTest::addRow("flag on from a number") << "block_at_first_seen"
                                               << "1"
                                               << "false" << true << "Set Block At First Seen: on"
                                               << "Set-MpPreference -DisableBlockAtFirstSeen $false"
                                               << "true"
                                               << "realtime";
        QTest::addRow("enum label") << "cloud_block_level"
                                    << "4"
                                    << "2" << false << "Set Cloud protection block level: High+"
                                    << "Set-MpPreference -CloudBlockLevel 4"
                                    << "4"
                                    << "cloud";
        QTest::addRow("enum from digit text")
            << "pua_protection"
            << "\"2\""
            << "1" << false << "Set Potentially Unwanted Application (PUA) protection: Audit"
            << "Set-MpPreference -PUAProtection 2"
            << "2"
            << "cloud";
        QTest::addRow("range") << "cloud_extended_timeout"
                               << "50"
                               << "0" << false << "Set Cloud extended timeout (seconds): 50"
                               << "Set-MpPreference -CloudExtendedTimeout 50"
                               << "50"
                               << "cloud";
        QTest::addRow("cfa") << "controlled_folder_access"
                             << "1"
                             << "2" << true << "Set Controlled Folder Access (CFA): Block"
                             << "Set-MpPreference -EnableControlledFolderAccess 1"
                             << "1"
                             << "cfa";
    }
    void set_setting_action_builds()
    {
        QFETCH(QString, key);
        QFETCH(QString, desired);
        QFETCH(QString, current);
        QFETCH(bool, managed);
        QFETCH(QString, description);
        QFETCH(QString, command);
        QFETCH(QString, new_value);
        QFETCH(QString, tag);
        const Action action = set_setting_action(row(key), j(desired), opt_json(current), managed);
        compare_action(action, description, command, key, "set", current, new_value, {tag});
        QCOMPARE(action.managed, managed);
    }

    void set_setting_action_refuses_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("desired");
        QTest::addColumn<QString>("message"); // empty = any message
        QTest::addRow("read-only") << "tamper_protection"
                                   << "true"
                                   << "tamper_protection is read-only and cannot be set";
        QTest::addRow("read-only sac") << "smart_app_control"
                                       << "1"
                                       << "smart_app_control is read-only and cannot be set";
        QTest::addRow("absent flag") << "realtime_monitoring"
                                     << "null"
                                     << "";
        QTest::addRow("flag word") << "realtime_monitoring"
                                   << "\"maybe\""
                                   << "";
        QTest::addRow("undocumented enum value") << "cloud_block_level"
                                                 << "3"
                                                 << "";
        QTest::addRow("boolean for an enum") << "cloud_block_level"
                                             << "true"
                                             << "";
        QTest::addRow("out of range") << "cloud_extended_timeout"
                                      << "51"
                                      << "";
        QTest::addRow("fraction") << "cloud_extended_timeout"
                                  << "2.9"
                                  << "";
        QTest::addRow("display-only cfa mode") << "controlled_folder_access"
                                               << "3"
                                               << "";
    }
    void set_setting_action_refuses()
    {
        QFETCH(QString, key);
        QFETCH(QString, desired);
        QFETCH(QString, message);
        try
        {
            set_setting_action(row(key), j(desired));
            QFAIL("no error");
        }
        catch (const std::invalid_argument& e)
        {
            if (!message.isEmpty())
                QCOMPARE(QString::fromUtf8(e.what()), message);
        }
    }

    void list_builders_data()
    {
        QTest::addColumn<QString>("builder");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("old_value");
        QTest::addColumn<QString>("new_value");
        QTest::addColumn<QStringList>("tags");
        const QStringList path_tags = {"exclusion", "path"};
        QTest::addRow("add path") << "add_exclusion"
                                  << "path"
                                  << "C:\\Builds"
                                  << "Add path exclusion: C:\\Builds"
                                  << "Add-MpPreference -ExclusionPath 'C:\\Builds'"
                                  << "exclusion:path"
                                  << ""
                                  << "\"C:\\\\Builds\"" << path_tags;
        QTest::addRow("add path with an apostrophe") << "add_exclusion"
                                                     << "path"
                                                     << "C:\\Users\\o'brien\\x"
                                                     << "Add path exclusion: C:\\Users\\o'brien\\x"
                                                     << "Add-MpPreference -ExclusionPath 'C:\\Users\\o''brien\\x'"
                                                     << "exclusion:path"
                                                     << ""
                                                     << "\"C:\\\\Users\\\\o'brien\\\\x\"" << path_tags;
        QTest::addRow("add path with typographic quotes and dollars")
            << "add_exclusion"
            << "path"
            << "D:\\\u2018a\u2019\\\u201ab\u201b\\$env:x`t"
            << "Add path exclusion: D:\\\u2018a\u2019\\\u201ab\u201b\\$env:x`t"
            << "Add-MpPreference -ExclusionPath 'D:\\\u2018\u2018a\u2019\u2019\\\u201a\u201ab\u201b\u201b\\$env:x`t'"
            << "exclusion:path"
            << ""
            << "\"D:\\\\\u2018a\u2019\\\\\u201ab\u201b\\\\$env:x`t\"" << path_tags;
        QTest::addRow("add path from a container member")
            << "add_exclusion"
            << "path"
            << "C:\\Users\\a\\Normal.dotm->word/vbaProject.bin"
            << "Add path exclusion: C:\\Users\\a\\Normal.dotm"
            << "Add-MpPreference -ExclusionPath 'C:\\Users\\a\\Normal.dotm'"
            << "exclusion:path"
            << ""
            << "\"C:\\\\Users\\\\a\\\\Normal.dotm\"" << path_tags;
        QTest::addRow("add process from report notation")
            << "add_exclusion"
            << "process"
            << "  file:_C:\\x\\y.exe "
            << "Add process exclusion: C:\\x\\y.exe"
            << "Add-MpPreference -ExclusionProcess 'C:\\x\\y.exe'"
            << "exclusion:process"
            << ""
            << "\"C:\\\\x\\\\y.exe\"" << QStringList{"exclusion", "process"};
        QTest::addRow("add extension as given") << "add_exclusion"
                                                << "extension"
                                                << ".log"
                                                << "Add extension exclusion: .log"
                                                << "Add-MpPreference -ExclusionExtension '.log'"
                                                << "exclusion:extension"
                                                << ""
                                                << "\".log\"" << QStringList{"exclusion", "extension"};
        // A /16: a wider range is a warned exclusion of its own (the exclusion check's table has those).
        QTest::addRow("add address range") << "add_exclusion"
                                           << "ip"
                                           << " 10.20.0.0/16 "
                                           << "Add ip exclusion: 10.20.0.0/16"
                                           << "Add-MpPreference -ExclusionIpAddress '10.20.0.0/16'"
                                           << "exclusion:ip"
                                           << ""
                                           << "\"10.20.0.0/16\"" << QStringList{"exclusion", "ip"};
        QTest::addRow("remove keeps report notation verbatim")
            << "remove_exclusion"
            << "path"
            << "C:\\Users\\a\\Normal.dotm->word/vbaProject.bin"
            << "Remove path exclusion: C:\\Users\\a\\Normal.dotm->word/vbaProject.bin"
            << "Remove-MpPreference -ExclusionPath 'C:\\Users\\a\\Normal.dotm->word/vbaProject.bin'"
            << "exclusion:path"
            << "\"C:\\\\Users\\\\a\\\\Normal.dotm->word/vbaProject.bin\""
            << "" << path_tags;
        QTest::addRow("remove keeps device notation and blanks verbatim")
            << "remove_exclusion"
            << "process"
            << " \\Device\\HarddiskVolume3\\o'x.exe "
            << "Remove process exclusion:  \\Device\\HarddiskVolume3\\o'x.exe "
            << "Remove-MpPreference -ExclusionProcess ' \\Device\\HarddiskVolume3\\o''x.exe '"
            << "exclusion:process"
            << "\" \\\\Device\\\\HarddiskVolume3\\\\o'x.exe \""
            << "" << QStringList{"exclusion", "process"};
        QTest::addRow("remove extension") << "remove_exclusion"
                                          << "extension"
                                          << ".tmp"
                                          << "Remove extension exclusion: .tmp"
                                          << "Remove-MpPreference -ExclusionExtension '.tmp'"
                                          << "exclusion:extension"
                                          << "\".tmp\""
                                          << "" << QStringList{"exclusion", "extension"};
        QTest::addRow("remove ip") << "remove_exclusion"
                                   << "ip"
                                   << "10.0.0.5"
                                   << "Remove ip exclusion: 10.0.0.5"
                                   << "Remove-MpPreference -ExclusionIpAddress '10.0.0.5'"
                                   << "exclusion:ip"
                                   << "\"10.0.0.5\""
                                   << "" << QStringList{"exclusion", "ip"};
        QTest::addRow("allow app") << "add_cfa_allowed_app"
                                   << ""
                                   << "file:_C:\\Apps\\o'k.exe"
                                   << "Allow app through Controlled Folder Access: C:\\Apps\\o'k.exe"
                                   << "Add-MpPreference -ControlledFolderAccessAllowedApplications 'C:\\Apps\\o''k.exe'"
                                   << "cfa:allowed_app"
                                   << ""
                                   << "\"C:\\\\Apps\\\\o'k.exe\"" << QStringList{"cfa"};
        QTest::addRow("protect folder")
            << "add_cfa_protected_folder"
            << ""
            << " D:\\Shares\\Finance "
            << "Protect folder with Controlled Folder Access: D:\\Shares\\Finance"
            << "Add-MpPreference -ControlledFolderAccessProtectedFolders 'D:\\Shares\\Finance'"
            << "cfa:protected_folder"
            << ""
            << "\"D:\\\\Shares\\\\Finance\"" << QStringList{"cfa"};
        QTest::addRow("remove allowed app verbatim")
            << "remove_cfa_allowed_app"
            << ""
            << "\\Device\\HarddiskVolume3\\App\u2019s.exe"
            << "Remove Controlled Folder Access allowed app: \\Device\\HarddiskVolume3\\App\u2019s.exe"
            << "Remove-MpPreference -ControlledFolderAccessAllowedApplications "
               "'\\Device\\HarddiskVolume3\\App\u2019\u2019s.exe'"
            << "cfa:allowed_app"
            << "\"\\\\Device\\\\HarddiskVolume3\\\\App\u2019s.exe\""
            << "" << QStringList{"cfa"};
        QTest::addRow("remove protected folder verbatim")
            << "remove_cfa_protected_folder"
            << ""
            << "D:\\Data\\"
            << "Remove Controlled Folder Access protected folder: D:\\Data\\"
            << "Remove-MpPreference -ControlledFolderAccessProtectedFolders 'D:\\Data\\'"
            << "cfa:protected_folder"
            << "\"D:\\\\Data\\\\\""
            << "" << QStringList{"cfa"};
    }
    void list_builders()
    {
        QFETCH(QString, builder);
        QFETCH(QString, kind);
        QFETCH(QString, value);
        QFETCH(QString, description);
        QFETCH(QString, command);
        QFETCH(QString, key);
        QFETCH(QString, old_value);
        QFETCH(QString, new_value);
        QFETCH(QStringList, tags);
        const Action action = build(builder, kind, value.toStdString());
        compare_action(action, description, command, key, builder.startsWith("add") ? "add" : "remove", old_value,
                       new_value, tags);
    }

    void list_builders_refuse_data()
    {
        QTest::addColumn<QString>("builder");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("empty_target"); // EmptyExclusionTarget rather than another value error
        QTest::addColumn<QString>("message");   // empty = any message
        const QString unknown = "Unknown exclusion kind: '%1' (expected one of ['path', 'process', 'extension', 'ip'])";
        QTest::addRow("unknown kind") << "add_exclusion"
                                      << "folder"
                                      << "C:\\x" << false << unknown.arg("folder");
        QTest::addRow("kind in other case") << "add_exclusion"
                                            << "Path"
                                            << "C:\\x" << false << unknown.arg("Path");
        QTest::addRow("remove with unknown kind") << "remove_exclusion"
                                                  << "file"
                                                  << "C:\\x" << false << unknown.arg("file");
        QTest::addRow("empty kind") << "remove_exclusion"
                                    << ""
                                    << "C:\\x" << false << unknown.arg("");
        QTest::addRow("empty path") << "add_exclusion"
                                    << "path"
                                    << "" << true << "exclusion target is empty after stripping report notation: ''";
        QTest::addRow("only report notation") << "add_exclusion"
                                              << "path"
                                              << "->word/vbaProject.bin" << true
                                              << "exclusion target is empty after stripping report notation: "
                                                 "'->word/vbaProject.bin'";
        QTest::addRow("blank process") << "add_exclusion"
                                       << "process"
                                       << "   " << true << "";
        QTest::addRow("bare prefix") << "add_exclusion"
                                     << "process"
                                     << "file:_" << true << "";
        QTest::addRow("empty extension") << "add_exclusion"
                                         << "extension"
                                         << "" << true << "exclusion target is empty: ''";
        // A quote cannot reach the command: an address is checked for what it is before it is quoted.
        QTest::addRow("address with a quote")
            << "add_exclusion"
            << "ip"
            << "10.0.0.5'; Remove-Item x" << false
            << "exclusion target \"10.0.0.5'; Remove-Item x\" is not an IP address or address range (a.b.c.d, "
               "a.b.c.d/n or an IPv6 address)";
        QTest::addRow("blank address") << "add_exclusion"
                                       << "ip"
                                       << " \t" << true << "";
        QTest::addRow("empty allowed app") << "add_cfa_allowed_app"
                                           << ""
                                           << "" << true << "";
        QTest::addRow("allowed app in notation only") << "add_cfa_allowed_app"
                                                      << ""
                                                      << "<foo" << true << "";
        QTest::addRow("empty protected folder") << "add_cfa_protected_folder"
                                                << ""
                                                << " " << true << "";
        QTest::addRow("system drive as a whole") << "add_exclusion"
                                                 << "path"
                                                 << "C:\\" << false << "";
    }
    void list_builders_refuse()
    {
        QFETCH(QString, builder);
        QFETCH(QString, kind);
        QFETCH(QString, value);
        QFETCH(bool, empty_target);
        QFETCH(QString, message);
        try
        {
            build(builder, kind, value.toStdString());
            QFAIL("no error");
        }
        catch (const cvn::util::EmptyExclusionTarget& e)
        {
            QVERIFY2(empty_target, e.what());
            if (!message.isEmpty())
                QCOMPARE(QString::fromUtf8(e.what()), message);
        }
        catch (const std::invalid_argument& e)
        {
            QVERIFY2(!empty_target, e.what());
            if (!message.isEmpty())
                QCOMPARE(QString::fromUtf8(e.what()), message);
        }
    }

    void update_signatures()
    {
        compare_action(update_signatures_action(), "Update Defender signatures", "Update-MpSignature",
                       "signatures:update", "signature", "", "", {"scan"});
    }

    void start_scan_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("path"); // "<none>" = absent
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("key");
        QTest::addRow("quick") << "quick"
                               << "<none>"
                               << "Start quick scan (non-blocking)"
                               << "'-Scan -ScanType 1'"
                               << "scan:quick";
        QTest::addRow("full as spelled") << "Full"
                                         << "<none>"
                                         << "Start Full scan (non-blocking)"
                                         << "'-Scan -ScanType 2'"
                                         << "scan:Full";
        QTest::addRow("quick ignores a path") << "QUICK"
                                              << "D:\\x"
                                              << "Start QUICK scan (non-blocking)"
                                              << "'-Scan -ScanType 1'"
                                              << "scan:QUICK";
        QTest::addRow("custom loses the trailing backslash") << "custom"
                                                             << "D:\\Data\\"
                                                             << "Start custom scan of D:\\Data\\ (non-blocking)"
                                                             << "'-Scan -ScanType 3 -File \"D:\\Data\"'"
                                                             << "scan:custom";
        QTest::addRow("custom drive root stays a root") << "custom"
                                                        << "C:\\"
                                                        << "Start custom scan of C:\\ (non-blocking)"
                                                        << "'-Scan -ScanType 3 -File \"C:\\\\\"'"
                                                        << "scan:custom";
        QTest::addRow("custom drive root with many backslashes") << "Custom"
                                                                 << "E:\\\\\\"
                                                                 << "Start Custom scan of E:\\\\\\ (non-blocking)"
                                                                 << "'-Scan -ScanType 3 -File \"E:\\\\\"'"
                                                                 << "scan:Custom";
        QTest::addRow("custom drops double quotes, doubles apostrophes")
            << "custom"
            << "\"D:\\Bob's \u201cfiles\u201d\u2019\""
            << "Start custom scan of \"D:\\Bob's \u201cfiles\u201d\u2019\" (non-blocking)"
            << "'-Scan -ScanType 3 -File \"D:\\Bob''s \u201cfiles\u201d\u2019\u2019\"'"
            << "scan:custom";
        QTest::addRow("custom network share") << "custom"
                                              << "\\\\srv\\share\\"
                                              << "Start custom scan of \\\\srv\\share\\ (non-blocking)"
                                              << "'-Scan -ScanType 3 -File \"\\\\srv\\share\"'"
                                              << "scan:custom";
        QTest::addRow("custom with forward slashes") << "custom"
                                                     << "D:/Data/"
                                                     << "Start custom scan of D:/Data/ (non-blocking)"
                                                     << "'-Scan -ScanType 3 -File \"D:/Data/\"'"
                                                     << "scan:custom";
    }
    void start_scan()
    {
        QFETCH(QString, type);
        QFETCH(QString, path);
        QFETCH(QString, description);
        QFETCH(QString, arguments);
        QFETCH(QString, key);
        const std::optional<std::string> p =
            path == "<none>" ? std::nullopt : std::optional<std::string>(path.toStdString());
        compare_action(start_scan_action(type.toStdString(), p), description,
                       SCAN_PREFIX + arguments + " -WindowStyle Hidden", key, "scan", "", "", {"scan"});
    }

    void start_scan_default_is_quick()
    {
        QCOMPARE(q(start_scan_action().command), SCAN_PREFIX + "'-Scan -ScanType 1' -WindowStyle Hidden");
    }

    void start_scan_refuses_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("path"); // "<none>" = absent
        QTest::addColumn<QString>("message");
        QTest::addRow("unknown type") << "weekly"
                                      << "<none>"
                                      << "scan_type must be 'quick', 'full' or 'custom'";
        QTest::addRow("padded type") << " quick"
                                     << "<none>"
                                     << "scan_type must be 'quick', 'full' or 'custom'";
        QTest::addRow("custom without path") << "custom"
                                             << "<none>"
                                             << "custom scan requires a path";
        QTest::addRow("custom empty path") << "custom"
                                           << ""
                                           << "custom scan requires a path";
        QTest::addRow("custom of quotes only") << "custom"
                                               << "\" \""
                                               << "custom scan requires a path";
        QTest::addRow("relative") << "custom"
                                  << "Data\\x"
                                  << "custom scan requires an absolute path, got 'Data\\\\x'";
        QTest::addRow("drive-relative") << "custom"
                                        << "C:Data"
                                        << "custom scan requires an absolute path, got 'C:Data'";
        QTest::addRow("bare drive") << "custom"
                                    << "C:"
                                    << "custom scan requires an absolute path, got 'C:'";
        QTest::addRow("rooted on the current drive") << "custom"
                                                     << "\\Windows"
                                                     << "custom scan requires an absolute path, got '\\\\Windows'";
        QTest::addRow("parent folder") << "custom"
                                       << "..\\x"
                                       << "custom scan requires an absolute path, got '..\\\\x'";
    }
    void start_scan_refuses()
    {
        QFETCH(QString, type);
        QFETCH(QString, path);
        QFETCH(QString, message);
        const std::optional<std::string> p =
            path == "<none>" ? std::nullopt : std::optional<std::string>(path.toStdString());
        try
        {
            start_scan_action(type.toStdString(), p);
            QFAIL("no error");
        }
        catch (const std::invalid_argument& e)
        {
            QCOMPARE(QString::fromUtf8(e.what()), message);
        }
    }
};

QTEST_GUILESS_MAIN(TestDefenderBackend)
#include "tst_defender_backend.moc"
