// cvn-test-label: unit
#include "backend/asr.h"

#include "backend/capability.h"
#include "backend/powershell.h"
#include "cvn_test.h"
#include "model/asr_rules.h"
#include "util/paths.h"

#include <QTest>

#include <memory>
#include <stdexcept>

using cvn::json;
using namespace cvn::backend;

namespace
{
const cvn::util::DeviceMap DEVICES{{"\\Device\\HarddiskVolume3", "C:"}};
const std::string RULE4 = "d4f940ab-401b-4efc-aadc-ad5f3c50688a";
const std::string RULE7 = "92e97fa1-2edf-4476-bdd6-9dd0b4dddc7b";
const std::string RULE16 = "d1e49aac-8f56-4280-b9ba-993a6d77406c";
const std::string FOREIGN = "0e4a1f2b-3c5d-4e6f-8a9b-0c1d2e3f4a5b";

json prefs_fixture()
{
    return json::parse(cvn::test::read_file(cvn::test::data_file("asr/prefs_workstation.json")));
}

std::string event_fixture(const char* name)
{
    return cvn::test::read_file(cvn::test::data_file(std::string("events/") + name));
}

class CountingInvoker : public RawInvoker
{
public:
    explicit CountingInvoker(PSResult result) : m_result(std::move(result)) {}
    PSResult invoke(const std::vector<std::string>& argv, int, const Environment&) override
    {
        scripts.push_back(decode_command(argv.back()));
        return m_result;
    }
    std::vector<std::string> scripts;

private:
    PSResult m_result;
};

struct InvokerScope
{
    explicit InvokerScope(std::shared_ptr<RawInvoker> invoker) : previous(set_raw_invoker(std::move(invoker))) {}
    ~InvokerScope() { set_raw_invoker(previous); }
    std::shared_ptr<RawInvoker> previous;
};

CapabilityProfile with_add_params(std::set<std::string> params)
{
    CapabilityProfile profile;
    profile.powershell_available = true;
    profile.defender_available = true;
    profile.add_mp_params = std::move(params);
    return profile;
}

template <typename F> QString error_of(F&& build)
{
    try
    {
        build();
    }
    catch (const std::invalid_argument& e)
    {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no error>");
}
} // namespace

class TestAsr : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void config_from_a_real_preference_map()
    {
        const std::vector<AsrConfigRow> rows = get_asr_config(prefs_fixture());
        QCOMPARE(rows.size(), std::size_t(20));
        for (std::size_t i = 0; i < 19; ++i)
            CVN_COMPARE_JSON(rows[i]["number"], i + 1);

        // A catalog rule, every key in order: upper case in the preferences, catalog spelling in the row.
        CVN_COMPARE_JSON(rows[0], json({{"number", 1},
                                        {"guid", "56a863a9-875e-4185-98a7-b882c64b5ce5"},
                                        {"name", "Block abuse of exploited vulnerable signed drivers"},
                                        {"category", "Standard"},
                                        {"recommended", "Enabled"},
                                        {"action_code", 1},
                                        {"action", "Enabled"},
                                        {"configured", true},
                                        {"state_known", true},
                                        {"preview", false},
                                        {"server_only", false},
                                        {"noisy", false},
                                        {"note", ""},
                                        {"docs_url", cvn::model::ASR_DOCS_URL},
                                        {"known", true}}));
        // A GUID outside the catalog follows the catalog rows.
        CVN_COMPARE_JSON(rows[19], json({{"number", nullptr},
                                         {"guid", FOREIGN},
                                         {"name", "Unknown rule (" + FOREIGN + ")"},
                                         {"category", "Unknown"},
                                         {"recommended", nullptr},
                                         {"action_code", 2},
                                         {"action", "AuditMode"},
                                         {"configured", true},
                                         {"state_known", true},
                                         {"preview", false},
                                         {"server_only", false},
                                         {"noisy", false},
                                         {"note", "GUID not in the CVN catalog - shown but not managed."},
                                         {"docs_url", cvn::model::ASR_DOCS_URL},
                                         {"known", false}}));
    }

    void config_modes_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("configured");
        QTest::addRow("listed twice keeps the later code") << 4 << 6 << "Warn" << true;
        QTest::addRow("audit") << 7 << 2 << "AuditMode" << true;
        QTest::addRow("warn") << 16 << 6 << "Warn" << true;
        QTest::addRow("undocumented code shown as its number") << 2 << 5 << "5" << true;
        QTest::addRow("action given as a name") << 15 << 2 << "AuditMode" << true;
        QTest::addRow("not listed is Defender's default") << 3 << 0 << "Disabled" << false;
        QTest::addRow("server rule not listed") << 19 << 0 << "Disabled" << false;
    }
    void config_modes()
    {
        QFETCH(int, number);
        QFETCH(int, code);
        QFETCH(QString, action);
        QFETCH(bool, configured);
        const json row = get_asr_config(prefs_fixture())[static_cast<std::size_t>(number - 1)];
        CVN_COMPARE_JSON(row["number"], number);
        CVN_COMPARE_JSON(row["action_code"], code);
        CVN_COMPARE_JSON(row["action"], action.toStdString());
        CVN_COMPARE_JSON(row["configured"], configured);
        CVN_COMPARE_JSON(row["state_known"], true);
    }

    void failed_read_is_unknown_never_disabled_data()
    {
        QTest::addColumn<QString>("prefs");
        QTest::addRow("empty map") << "{}";
        QTest::addRow("failed section") << "null";
        QTest::addRow("list") << "[{\"AttackSurfaceReductionRules_Ids\":\"" + QString::fromStdString(RULE4) + "\"}]";
        QTest::addRow("text") << "\"Get-MpPreference : Access denied\"";
    }
    void failed_read_is_unknown_never_disabled()
    {
        QFETCH(QString, prefs);
        auto invoker = std::make_shared<CountingInvoker>(PSResult{0, "{}", ""});
        InvokerScope scope(invoker);
        const std::vector<AsrConfigRow> rows = get_asr_config(json::parse(prefs.toStdString()));
        QCOMPARE(rows.size(), std::size_t(19));
        for (const auto& row : rows)
        {
            CVN_COMPARE_JSON(row["action_code"], -1);
            CVN_COMPARE_JSON(row["action"], "Unknown");
            CVN_COMPARE_JSON(row["configured"], false);
            CVN_COMPARE_JSON(row["state_known"], false);
            CVN_COMPARE_JSON(row["known"], true);
        }
        // The caller's data is the whole truth: nothing is read behind its back.
        QVERIFY(get_global_asr_exclusions(json::parse(prefs.toStdString())).empty());
        QVERIFY(get_rule_specific_exclusions(json::parse(prefs.toStdString())).empty());
        QVERIFY(invoker->scripts.empty());
    }

    void absent_prefs_read_afresh()
    {
        json prefs = prefs_fixture();
        auto invoker = std::make_shared<CountingInvoker>(PSResult{0, prefs.dump(), ""});
        InvokerScope scope(invoker);
        const std::vector<AsrConfigRow> rows = get_asr_config();
        QCOMPARE(invoker->scripts.size(), std::size_t(1));
        QVERIFY(invoker->scripts[0].find("Get-MpPreference | Select-Object ") != std::string::npos);
        CVN_COMPARE_JSON(json(rows), json(get_asr_config(prefs)));
        QCOMPARE(get_global_asr_exclusions(), std::vector<std::string>{"C:\\Tools\\build\\"});
        QCOMPARE(get_rule_specific_exclusions().size(), std::size_t(2));
        QCOMPARE(invoker->scripts.size(), std::size_t(3));
    }

    void absent_prefs_and_no_powershell_is_unknown()
    {
        InvokerScope scope(std::make_shared<CountingInvoker>(PSResult{1, "", "Get-MpPreference : not recognized"}));
        const std::vector<AsrConfigRow> rows = get_asr_config();
        QCOMPARE(rows.size(), std::size_t(19));
        CVN_COMPARE_JSON(rows[0]["action"], "Unknown");
        QVERIFY(get_global_asr_exclusions().empty());
        QVERIFY(get_rule_specific_exclusions().empty());
    }

    void action_values_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("action");
        QTest::addRow("code") << "1" << 1 << "Enabled";
        QTest::addRow("boolean true") << "true" << 1 << "Enabled";
        QTest::addRow("boolean false") << "false" << 0 << "Disabled";
        QTest::addRow("canonical name") << "\"AuditMode\"" << 2 << "AuditMode";
        QTest::addRow("name in any case") << "\"block\"" << 1 << "Enabled";
        QTest::addRow("code as text") << "\"6\"" << 6 << "Warn";
        QTest::addRow("undocumented code") << "5" << 5 << "5";
        QTest::addRow("undocumented code as text") << "\"5\"" << 5 << "5";
        QTest::addRow("integral float") << "2.0" << 2 << "AuditMode";
        QTest::addRow("garbage is unknown") << "\"garbage\"" << -1 << "Unknown";
        QTest::addRow("null is unknown") << "null" << -1 << "Unknown";
        QTest::addRow("fraction is unknown") << "2.5" << -1 << "Unknown";
        QTest::addRow("list is unknown") << "[1]" << -1 << "Unknown";
        QTest::addRow("out of range is unknown") << "18446744073709551615" << -1 << "Unknown";
    }
    void action_values()
    {
        QFETCH(QString, value);
        QFETCH(int, code);
        QFETCH(QString, action);
        const json prefs{{"AttackSurfaceReductionRules_Ids", json::array({RULE7})},
                         {"AttackSurfaceReductionRules_Actions", json::array({json::parse(value.toStdString())})}};
        const json row = get_asr_config(prefs)[6];
        CVN_COMPARE_JSON(row["action_code"], code);
        CVN_COMPARE_JSON(row["action"], action.toStdString());
        CVN_COMPARE_JSON(row["configured"], true);
    }

    void parallel_arrays_data()
    {
        QTest::addColumn<QString>("ids");
        QTest::addColumn<QString>("actions");
        QTest::addColumn<QList<int>>("codes"); // rules 4, 7, 16; -2 for not configured
        const QString r4 = QString::fromStdString("\"" + RULE4 + "\"");
        const QString r7 = QString::fromStdString("\"" + RULE7 + "\"");
        const QString r16 = QString::fromStdString("\"" + RULE16 + "\"");
        QTest::addRow("more ids than actions") << "[" + r4 + "," + r7 + "]"
                                               << "[1]" << QList<int>{1, -1, -2};
        QTest::addRow("more actions than ids") << "[" + r4 + "]"
                                               << "[1,2]" << QList<int>{1, -2, -2};
        QTest::addRow("single values") << r16 << "6" << QList<int>{-2, -2, 6};
        QTest::addRow("positions without a GUID are skipped") << "[null,\"  \"," + r7 + "]"
                                                              << "[1,1,2]" << QList<int>{-2, 2, -2};
        QTest::addRow("actions without ids") << "null"
                                             << "[1,2]" << QList<int>{-2, -2, -2};
    }
    void parallel_arrays()
    {
        QFETCH(QString, ids);
        QFETCH(QString, actions);
        QFETCH(QList<int>, codes);
        // Another field keeps the map a successful read even when the ASR fields are empty.
        const json prefs{{"DisableRealtimeMonitoring", false},
                         {"AttackSurfaceReductionRules_Ids", json::parse(ids.toStdString())},
                         {"AttackSurfaceReductionRules_Actions", json::parse(actions.toStdString())}};
        const std::vector<AsrConfigRow> rows = get_asr_config(prefs);
        QCOMPARE(rows.size(), std::size_t(19));
        const std::size_t at[] = {3, 6, 15};
        for (int i = 0; i < 3; ++i)
        {
            const json& row = rows[at[i]];
            const bool configured = codes[i] != -2;
            CVN_COMPARE_JSON(row["configured"], configured);
            CVN_COMPARE_JSON(row["action_code"], configured ? codes[i] : 0);
        }
    }

    void global_exclusions_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("expected");
        QTest::addRow("single text") << "\"C:\\\\Tools\\\\a.exe\"" << QStringList{"C:\\Tools\\a.exe"};
        QTest::addRow("list") << "[\"C:\\\\a\",\"D:\\\\b\"]" << QStringList{"C:\\a", "D:\\b"};
        QTest::addRow("absent") << "null" << QStringList{};
        QTest::addRow("placeholder") << "[\"N/A: Must be and administrator to view exclusions\"]" << QStringList{};
    }
    void global_exclusions()
    {
        QFETCH(QString, value);
        QFETCH(QStringList, expected);
        const json prefs{{"AttackSurfaceReductionOnlyExclusions", json::parse(value.toStdString())}};
        QStringList actual;
        for (const auto& entry : get_global_asr_exclusions(prefs))
            actual << QString::fromStdString(entry);
        QCOMPARE(actual, expected);
        QVERIFY(get_global_asr_exclusions(json{{"DisableRealtimeMonitoring", false}}).empty());
    }

    void rule_specific_exclusions_from_the_fixture()
    {
        const std::vector<AsrRuleExclusionRow> rows = get_rule_specific_exclusions(prefs_fixture());
        CVN_COMPARE_JSON(json(rows),
                         json::array({json({{"guid", RULE16},
                                            {"rule_number", 16},
                                            {"rule_name", "Block process creations from PSExec and WMI commands"},
                                            {"path", "C:\\Program Files\\Contoso\\agent.exe"}}),
                                      json({{"guid", FOREIGN},
                                            {"rule_number", nullptr},
                                            {"rule_name", "Unknown rule " + FOREIGN},
                                            {"path", "D:\\Builds\\out\\setup.exe"}})}));
    }

    void rule_specific_pairing_data()
    {
        QTest::addColumn<QString>("guids");
        QTest::addColumn<QString>("paths");
        QTest::addColumn<QStringList>("expected"); // "guid|path"
        const QString r4 = QString::fromStdString(RULE4);
        const QString r7 = QString::fromStdString(RULE7);
        const QString r16 = QString::fromStdString(RULE16);
        QTest::addRow("blank second path") << "[\"" + r4 + "\",\"" + r7 + "\"]"
                                           << "[\"C:\\\\a.exe\",\"  \"]" << QStringList{r4 + "|C:\\a.exe"};
        QTest::addRow("three guids two paths")
            << "[\"" + r4 + "\",\"" + r7 + "\",\"" + r16 + "\"]"
            << "[\"C:\\\\a.exe\",\"C:\\\\b.exe\"]" << QStringList{r4 + "|C:\\a.exe", r7 + "|C:\\b.exe"};
        QTest::addRow("null sides skipped") << "[null,\"" + r7 + "\"]"
                                            << "[\"C:\\\\a.exe\",null]" << QStringList{};
        QTest::addRow("placeholder is no exclusion")
            << "\"N/A: Must be an administrator to view exclusions\""
            << "\"N/A: Must be an administrator to view exclusions\"" << QStringList{};
        QTest::addRow("single values") << "\"{" + r16.toUpper() + "}\""
                                       << "\" C:\\\\w.exe \"" << QStringList{r16 + "|C:\\w.exe"};
    }
    void rule_specific_pairing()
    {
        QFETCH(QString, guids);
        QFETCH(QString, paths);
        QFETCH(QStringList, expected);
        const json prefs{{"AttackSurfaceReductionRules_RuleSpecificExclusions_Id", json::parse(guids.toStdString())},
                         {"AttackSurfaceReductionRules_RuleSpecificExclusions", json::parse(paths.toStdString())}};
        QStringList actual;
        for (const auto& row : get_rule_specific_exclusions(prefs))
            actual << QString::fromStdString(row["guid"].get<std::string>() + "|" + row["path"].get<std::string>());
        QCOMPARE(actual, expected);
    }

    void asr_records_from_fixtures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addRow("1121 office macro") << "asr_1121_office_macro.xml";
        QTest::addRow("1122 audit, device paths") << "asr_1122_psexec_wmi_audit.xml";
        QTest::addRow("1121 older field names") << "asr_1121_old_field_names.xml";
    }
    void asr_records_from_fixtures()
    {
        QFETCH(QString, file);
        const json expected = json::parse(cvn::test::read_file(cvn::test::data_file("events/expected_records.json")))
                                  .at(file.toStdString());
        const RawEventRow row = parse_event_xml(event_fixture(file.toStdString().c_str()));
        EventRecord record = asr_event_record(row, DEVICES);
        CVN_COMPARE_JSON(record["raw"], row["Data"]);
        QCOMPARE(QString::fromStdString(std::prev(record.end()).key()), QStringLiteral("raw"));
        record.erase("raw");
        CVN_COMPARE_JSON(record, expected);
    }

    void rule_guid_candidates_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("guid");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("known");
        const QString r4 = QString::fromStdString(RULE4);
        QTest::addRow("empty ID, Rule Id set") << "{\"ID\":\"\",\"Rule Id\":\"" + r4 + "\"}" << r4
                                               << "Block all Office apps from creating child processes" << true;
        QTest::addRow("ID wins over later fields")
            << "{\"ASR Rule ID\":\"" + r4 + "\",\"ID\":\"" + QString::fromStdString(RULE7) + "\"}"
            << QString::fromStdString(RULE7) << "Block Win32 API calls from Office macros" << true;
        QTest::addRow("catalog GUID in another field, first in field order")
            << "{\"User\":\"x\",\"Note\":\"" + r4.toUpper() + "\",\"Other\":\"" + QString::fromStdString(RULE7) + "\"}"
            << r4.toUpper() << "Block all Office apps from creating child processes" << true;
        QTest::addRow("foreign GUID named")
            << "{\"ID\":\"" + QString::fromStdString(FOREIGN) + "\"}" << QString::fromStdString(FOREIGN)
            << "Unknown rule (" + QString::fromStdString(FOREIGN) + ")" << false;
        QTest::addRow("foreign GUID elsewhere is no rule")
            << "{\"Other\":\"" + QString::fromStdString(FOREIGN) + "\"}" << QString() << "Unknown" << false;
        QTest::addRow("no GUID") << "{\"Path\":\"C:\\\\x\"}" << QString() << "Unknown" << false;
    }
    void rule_guid_candidates()
    {
        QFETCH(QString, data);
        QFETCH(QString, guid);
        QFETCH(QString, name);
        QFETCH(bool, known);
        const EventRecord r = asr_event_record(json{{"EventId", 1122}, {"Data", json::parse(data.toStdString())}});
        CVN_COMPARE_JSON(r["rule_guid"], guid.isNull() ? json(nullptr) : json(guid.toStdString()));
        CVN_COMPARE_JSON(r["rule_name"], name.toStdString());
        CVN_COMPARE_JSON(r["rule_known"], known);
    }

    void asr_record_shape()
    {
        const EventRecord bare =
            asr_event_record(json{{"EventId", 1121}, {"TimeCreated", "2024-10-14T09:41:09+02:00"}});
        CVN_COMPARE_JSON(bare, json({{"event_id", 1121},
                                     {"mode", "block"},
                                     {"time_created", "2024-10-14T09:41:09+02:00"},
                                     {"detection_time", nullptr},
                                     {"rule_guid", nullptr},
                                     {"rule_name", "Unknown"},
                                     {"rule_known", false},
                                     {"process_name", nullptr},
                                     {"path", nullptr},
                                     {"target_commandline", nullptr},
                                     {"engine_version", nullptr},
                                     {"record_id", nullptr},
                                     {"computer", nullptr},
                                     {"raw", json::object()}}));
        CVN_COMPARE_JSON(asr_event_record(json{{"EventId", 1122}})["mode"], "audit");
    }

    void asr_events_from_sections_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<bool>("failed");
        QTest::addRow("empty section") << "[{}]" << QList<int>{} << false;
        QTest::addRow("bare empty section") << "{}" << QList<int>{} << false;
        QTest::addRow("single event") << "{\"EventId\":1121,\"TimeCreated\":\"t\",\"Data\":{}}" << QList<int>{1121}
                                      << false;
        QTest::addRow("failed section") << "null" << QList<int>{} << true;
    }
    void asr_events_from_sections()
    {
        QFETCH(QString, payload);
        QFETCH(QList<int>, ids);
        QFETCH(bool, failed);
        QList<int> actual;
        const EventRead read = get_asr_events(200, ASR_EVENT_IDS, json::parse(payload.toStdString()));
        for (const auto& r : read.events)
            actual << r["event_id"].get<int>();
        QCOMPARE(actual, ids);
        QCOMPARE(read.failed(), failed);
    }

    void asr_events_from_the_bulk_read()
    {
        const json bulk = json::parse(cvn::test::read_file(cvn::test::data_file("events/bulk_sections.json")));
        const std::vector<EventRecord> records = get_asr_events(200, ASR_EVENT_IDS, bulk["asr_events"]).events;
        QCOMPARE(records.size(), std::size_t(2));
        // Newest first, as Get-WinEvent delivered them.
        CVN_COMPARE_JSON(records[0]["event_id"], 1122);
        CVN_COMPARE_JSON(records[0]["mode"], "audit");
        CVN_COMPARE_JSON(records[0]["time_created"], "2024-10-14T11:02:55.0912003+02:00");
        CVN_COMPARE_JSON(records[0]["rule_name"], "Block process creations from PSExec and WMI commands");
        CVN_COMPARE_JSON(records[1]["event_id"], 1121);
        CVN_COMPARE_JSON(records[1]["rule_guid"], "92E97FA1-2EDF-4476-BDD6-9DD0B4DDDC7B");
        CVN_COMPARE_JSON(records[1]["raw"], bulk["asr_events"][1]["Data"]);
    }

    void asr_events_fetch()
    {
        const json bulk = json::parse(cvn::test::read_file(cvn::test::data_file("events/bulk_sections.json")));
        auto invoker = std::make_shared<CountingInvoker>(PSResult{0, bulk["asr_events"].dump(), ""});
        {
            InvokerScope scope(invoker);
            QCOMPARE(get_asr_events(10).events.size(), std::size_t(2));
        }
        QCOMPARE(invoker->scripts.size(), std::size_t(1));
        QVERIFY(invoker->scripts[0].find(operational_events_script(ASR_EVENT_IDS, 10)) != std::string::npos);
        InvokerScope failing(std::make_shared<CountingInvoker>(PSResult{1, "", "no such log"}));
        const EventRead read = get_asr_events();
        QVERIFY(read.events.empty() && read.failed());
    }

    void events_from_xml()
    {
        const std::vector<EventRecord> records = parse_events_from_xml(
            {event_fixture("asr_1122_psexec_wmi_audit.xml"), event_fixture("asr_1121_office_macro.xml")});
        QCOMPARE(records.size(), std::size_t(2));
        CVN_COMPARE_JSON(records[0], asr_event_record(parse_event_xml(event_fixture("asr_1122_psexec_wmi_audit.xml"))));
        CVN_COMPARE_JSON(records[1]["mode"], "block");
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, parse_events_from_xml({event_fixture("asr_doctype.xml")}));
    }

    void set_rule_action_builds_data()
    {
        QTest::addColumn<QString>("guid");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("new_value");
        QTest::addColumn<QStringList>("tags");
        QTest::addRow("braced upper-case GUID, Block")
            << "{D4F940AB-401B-4EFC-AADC-AD5F3C50688A}"
            << "\"Block\""
            << "Set ASR 'Block all Office apps from creating child processes' -> Block"
            << "Add-MpPreference -AttackSurfaceReductionRules_Ids 'd4f940ab-401b-4efc-aadc-ad5f3c50688a' "
               "-AttackSurfaceReductionRules_Actions 'Enabled'"
            << "asr:d4f940ab-401b-4efc-aadc-ad5f3c50688a"
            << "Enabled" << QStringList{"asr", "Office"};
        QTest::addRow("code 2") << " 92e97fa1-2edf-4476-bdd6-9dd0b4dddc7b "
                                << "2"
                                << "Set ASR 'Block Win32 API calls from Office macros' -> Audit"
                                << "Add-MpPreference -AttackSurfaceReductionRules_Ids "
                                   "'92e97fa1-2edf-4476-bdd6-9dd0b4dddc7b' -AttackSurfaceReductionRules_Actions "
                                   "'AuditMode'"
                                << "asr:92e97fa1-2edf-4476-bdd6-9dd0b4dddc7b"
                                << "AuditMode" << QStringList{"asr", "Office"};
        QTest::addRow("disable") << "56a863a9-875e-4185-98a7-b882c64b5ce5"
                                 << "\"disabled\""
                                 << "Set ASR 'Block abuse of exploited vulnerable signed drivers' -> Disabled (off)"
                                 << "Add-MpPreference -AttackSurfaceReductionRules_Ids "
                                    "'56a863a9-875e-4185-98a7-b882c64b5ce5' -AttackSurfaceReductionRules_Actions "
                                    "'Disabled'"
                                 << "asr:56a863a9-875e-4185-98a7-b882c64b5ce5"
                                 << "Disabled" << QStringList{"asr", "Standard"};
        QTest::addRow("foreign GUID") << "0E4A1F2B-3C5D-4E6F-8A9B-0C1D2E3F4A5B"
                                      << "\"Warn\""
                                      << "Set ASR 'rule 0e4a1f2b-3c5d-4e6f-8a9b-0c1d2e3f4a5b' -> Warn"
                                      << "Add-MpPreference -AttackSurfaceReductionRules_Ids "
                                         "'0e4a1f2b-3c5d-4e6f-8a9b-0c1d2e3f4a5b' -AttackSurfaceReductionRules_Actions "
                                         "'Warn'"
                                      << "asr:0e4a1f2b-3c5d-4e6f-8a9b-0c1d2e3f4a5b"
                                      << "Warn" << QStringList{"asr", "unknown"};
    }
    void set_rule_action_builds()
    {
        QFETCH(QString, guid);
        QFETCH(QString, action);
        QFETCH(QString, description);
        QFETCH(QString, command);
        QFETCH(QString, key);
        QFETCH(QString, new_value);
        QFETCH(QStringList, tags);
        const Action a =
            set_rule_action(guid.toStdString(), json::parse(action.toStdString()), json("AuditMode"), true);
        cvn::test::compare_action(a, description, command, key, "asr", json("AuditMode"), json(new_value.toStdString()),
                                  tags);
        QVERIFY(a.managed);
        const Action plain = set_rule_action(guid.toStdString(), json::parse(action.toStdString()));
        QVERIFY(!plain.old_value && !plain.managed);
    }

    void set_rule_action_refuses_data()
    {
        QTest::addColumn<QString>("guid");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("message");
        QTest::addRow("command fragment in place of the GUID")
            << "d4f940ab'; Set-MpPreference -DisableRealtimeMonitoring $true; '"
            << "\"Enabled\""
            << "invalid ASR rule GUID: \"d4f940ab'; Set-MpPreference -DisableRealtimeMonitoring $true; '\"";
        QTest::addRow("short GUID") << "d4f940ab-401b-4efc-aadc"
                                    << "1"
                                    << "invalid ASR rule GUID: 'd4f940ab-401b-4efc-aadc'";
        QTest::addRow("invalid action is checked first") << "not-a-guid"
                                                         << "\"sometimes\""
                                                         << "Unknown ASR action: 'sometimes'";
        QTest::addRow("unknown code") << QString::fromStdString(RULE4) << "3"
                                      << "Unknown ASR action code: 3";
        QTest::addRow("boolean") << QString::fromStdString(RULE4) << "true"
                                 << "action must be a name or int code, not bool";
    }
    void set_rule_action_refuses()
    {
        QFETCH(QString, guid);
        QFETCH(QString, action);
        QFETCH(QString, message);
        QCOMPARE(error_of([&] { set_rule_action(guid.toStdString(), json::parse(action.toStdString())); }), message);
    }

    void exclusion_builders_data()
    {
        QTest::addColumn<QString>("builder");
        QTest::addColumn<QString>("guid");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("tags");
        // A shared template folder: the risk of a document in a user's AppData is the event test's subject.
        const QString macro = "D:\\Shared\\Templates\\Normal.dotm";
        QTest::addRow("add global, container member reduced to the document")
            << "add_global"
            << "" << macro + "->word/vbaProject.bin"
            << "Add global ASR exclusion (all rules): " + macro
            << "Add-MpPreference -AttackSurfaceReductionOnlyExclusions '" + macro + "'"
            << "asr:exclusion:global" << macro << QStringList{"asr", "exclusion"};
        QTest::addRow("add global, hostile quotes")
            << "add_global"
            << "" << QString::fromUtf8("C:\\x\\it's\xE2\x80\x98$(Remove-Item C:\\)`.exe")
            << QString::fromUtf8(
                   "Add global ASR exclusion (all rules): C:\\x\\it's\xE2\x80\x98$(Remove-Item C:\\)`.exe")
            << QString::fromUtf8("Add-MpPreference -AttackSurfaceReductionOnlyExclusions "
                                 "'C:\\x\\it''s\xE2\x80\x98\xE2\x80\x98$(Remove-Item C:\\)`.exe'")
            << "asr:exclusion:global" << QString::fromUtf8("C:\\x\\it's\xE2\x80\x98$(Remove-Item C:\\)`.exe")
            << QStringList{"asr", "exclusion"};
        QTest::addRow("remove global keeps report notation")
            << "remove_global"
            << "" << macro + "->word/vbaProject.bin"
            << "Remove global ASR exclusion: " + macro + "->word/vbaProject.bin"
            << "Remove-MpPreference -AttackSurfaceReductionOnlyExclusions '" + macro + "->word/vbaProject.bin'"
            << "asr:exclusion:global" << macro + "->word/vbaProject.bin" << QStringList{"asr", "exclusion"};
        QTest::addRow("add per-rule")
            << "add_rule"
            << "{D1E49AAC-8F56-4280-B9BA-993A6D77406C}"
            << "  C:\\ProgramData\\Tools\\inventory.cmd "
            << "Add per-rule ASR exclusion for 'Block process creations from PSExec and WMI commands': "
               "C:\\ProgramData\\Tools\\inventory.cmd"
            << "Add-MpPreference -AttackSurfaceReductionRules_RuleSpecificExclusions_Id "
               "'d1e49aac-8f56-4280-b9ba-993a6d77406c' -AttackSurfaceReductionRules_RuleSpecificExclusions "
               "'C:\\ProgramData\\Tools\\inventory.cmd'"
            << "asr:exclusion:d1e49aac-8f56-4280-b9ba-993a6d77406c"
            << "C:\\ProgramData\\Tools\\inventory.cmd" << QStringList{"asr", "exclusion", "per-rule"};
        QTest::addRow("remove per-rule keeps device notation")
            << "remove_rule"
            << "0e4a1f2b-3c5d-4e6f-8a9b-0c1d2e3f4a5b"
            << "\\Device\\HarddiskVolume3\\a b\\x.exe "
            << "Remove per-rule ASR exclusion for 'rule 0e4a1f2b-3c5d-4e6f-8a9b-0c1d2e3f4a5b': "
               "\\Device\\HarddiskVolume3\\a b\\x.exe "
            << "Remove-MpPreference -AttackSurfaceReductionRules_RuleSpecificExclusions_Id "
               "'0e4a1f2b-3c5d-4e6f-8a9b-0c1d2e3f4a5b' -AttackSurfaceReductionRules_RuleSpecificExclusions "
               "'\\Device\\HarddiskVolume3\\a b\\x.exe '"
            << "asr:exclusion:0e4a1f2b-3c5d-4e6f-8a9b-0c1d2e3f4a5b"
            << "\\Device\\HarddiskVolume3\\a b\\x.exe " << QStringList{"asr", "exclusion", "per-rule"};
    }
    void exclusion_builders()
    {
        QFETCH(QString, builder);
        QFETCH(QString, guid);
        QFETCH(QString, path);
        QFETCH(QString, description);
        QFETCH(QString, command);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QStringList, tags);
        const std::string g = guid.toStdString();
        const std::string p = path.toStdString();
        Action a;
        bool add = builder.startsWith(QLatin1String("add"));
        if (builder == QLatin1String("add_global"))
            a = add_global_exclusion_action(p);
        else if (builder == QLatin1String("remove_global"))
            a = remove_global_exclusion_action(p);
        else if (builder == QLatin1String("add_rule"))
            a = add_rule_specific_exclusion_action(g, p);
        else
            a = remove_rule_specific_exclusion_action(g, p);
        const json v(value.toStdString());
        cvn::test::compare_action(a, description, command, key, add ? "add" : "remove",
                                  add ? std::nullopt : std::optional(v), add ? std::optional(v) : std::nullopt, tags);
        QVERIFY(a.note.empty() && !a.managed);
    }

    void exclusion_builders_refuse_data()
    {
        QTest::addColumn<QString>("builder");
        QTest::addColumn<QString>("guid");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        QTest::addRow("add global, only report notation")
            << "add_global"
            << ""
            << "->word/vbaProject.bin"
            << "exclusion target is empty after stripping report notation: '->word/vbaProject.bin'";
        QTest::addRow("add global, whole system drive") << "add_global"
                                                        << ""
                                                        << "C:\\*"
                                                        << "exclusion target 'C:\\*' covers the whole system drive";
        QTest::addRow("add per-rule checks the GUID before the path") << "add_rule"
                                                                      << "rule-7"
                                                                      << "->x"
                                                                      << "invalid ASR rule GUID: 'rule-7'";
        QTest::addRow("add per-rule, empty path") << "add_rule" << QString::fromStdString(RULE7) << "  "
                                                  << "exclusion target is empty after stripping report notation: '  '";
        QTest::addRow("remove per-rule, bad GUID") << "remove_rule"
                                                   << "x' -Force; '"
                                                   << "C:\\a.exe"
                                                   << "invalid ASR rule GUID: \"x' -Force; '\"";
    }
    void exclusion_builders_refuse()
    {
        QFETCH(QString, builder);
        QFETCH(QString, guid);
        QFETCH(QString, path);
        QFETCH(QString, message);
        const std::string g = guid.toStdString();
        const std::string p = path.toStdString();
        const QString error = error_of([&] {
            if (builder == QLatin1String("add_global"))
                add_global_exclusion_action(p);
            else if (builder == QLatin1String("add_rule"))
                add_rule_specific_exclusion_action(g, p);
            else
                remove_rule_specific_exclusion_action(g, p);
        });
        QCOMPARE(error, message);
        QVERIFY_THROWS_EXCEPTION(cvn::util::EmptyExclusionTarget, add_global_exclusion_action(std::nullopt));
    }

    void exclusion_from_event_data()
    {
        QTest::addColumn<QStringList>("add_params");
        QTest::addColumn<bool>("per_rule");
        QTest::addRow("per-rule parameters present")
            << QStringList{"ExclusionPath", "AttackSurfaceReductionRules_RuleSpecificExclusions",
                           "AttackSurfaceReductionRules_RuleSpecificExclusions_Id"}
            << true;
        QTest::addRow("only the id parameter")
            << QStringList{"AttackSurfaceReductionRules_RuleSpecificExclusions_Id"} << true;
        QTest::addRow("older platform") << QStringList{"ExclusionPath", "AttackSurfaceReductionOnlyExclusions"}
                                        << false;
        QTest::addRow("parameter list unknown") << QStringList{} << false;
    }
    void exclusion_from_event()
    {
        QFETCH(QStringList, add_params);
        QFETCH(bool, per_rule);
        std::set<std::string> params;
        for (const auto& p : add_params)
            params.insert(p.toStdString());
        const CapabilityProfile capability = with_add_params(params);
        // The event names the macro inside the document; the exclusion names the document and nothing broader.
        const EventRecord event = asr_event_record(parse_event_xml(event_fixture("asr_1121_office_macro.xml")));
        const std::string document = "C:\\Users\\anna.berg\\AppData\\Roaming\\Microsoft\\Templates\\Normal.dotm";
        const Action a = build_exclusion_from_event(event["rule_guid"].get<std::string>(),
                                                    event["path"].get<std::string>(), capability);
        CVN_COMPARE_JSON(*a.new_value, document);
        // A document in the user's AppData lies where any user can write: the remedy names that risk and needs a
        // conscious confirmation.
        const QString risk = QStringLiteral(
            "Risky exclusion: "
            "'C:\\Users\\anna.berg\\AppData\\Roaming\\Microsoft\\Templates\\Normal.dotm' lies "
            "where any user can write (Temp, Downloads, AppData, Public or a writable folder under Windows), where "
            "malware is dropped");
        QVERIFY(cvn::backend::is_risky_exclusion(a));
        if (per_rule)
        {
            CVN_COMPARE_JSON(json(a.setting_key), "asr:exclusion:" + RULE7);
            QCOMPARE(QString::fromStdString(a.note), risk);
        }
        else
        {
            CVN_COMPARE_JSON(json(a.setting_key), "asr:exclusion:global");
            QCOMPARE(QString::fromStdString(a.note),
                     risk + QStringLiteral("; WARNING: per-rule exclusions are not available on this platform - this "
                                           "is a GLOBAL ASR exclusion that weakens protection for ALL ASR rules, not "
                                           "just the one that fired. Review carefully before applying."));
            QCOMPARE(
                QString::fromStdString(a.command),
                QString::fromStdString("Add-MpPreference -AttackSurfaceReductionOnlyExclusions '" + document + "'"));
        }
        QCOMPARE(error_of([&] { build_exclusion_from_event("{not a guid}", document, capability); }),
                 QStringLiteral("invalid ASR rule GUID: '{not a guid}'"));
        QVERIFY_THROWS_EXCEPTION(cvn::util::EmptyExclusionTarget,
                                 build_exclusion_from_event(RULE7, std::nullopt, capability));
    }
};

QTEST_GUILESS_MAIN(TestAsr)
#include "tst_asr.moc"
