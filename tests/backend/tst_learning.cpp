// cvn-test-label: unit
#include "backend/learning.h"

#include "backend/asr.h"
#include "backend/capability.h"
#include "backend/elevation.h"
#include "backend/risk.h"
#include "cvn_test.h"
#include "fixed_output_invoker.h"
#include "model/asr_rules.h"

#include <QDateTime>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using cvn::json;
using namespace cvn::backend;

namespace
{
const std::string STARTED = "2025-03-01T10:00:00+00:00";
const std::string ENDS = "2025-03-04T10:00:00+00:00";
const char* const FOREIGN_GUID = "0f0e0d0c-0b0a-0908-0706-050403020100";
const std::string_view POLICY_ERROR = "Access is denied.";

TimePoint at(const QString& iso)
{
    const QDateTime t = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!t.isValid())
        qFatal("bad test time %s", qPrintable(iso));
    return TimePoint(std::chrono::milliseconds(t.toMSecsSinceEpoch()));
}

// The early evaluation moment: one day into the three-day window.
const QString NOW = QStringLiteral("2025-03-02T10:00:00Z");

std::string guid_of(int number)
{
    return cvn::model::rule_by_number(number)->guid;
}

std::string name_of(int number)
{
    return cvn::model::rule_by_number(number)->name;
}

// "4:0" is catalog rule 4 at code 0; "x:0" a configured GUID outside the catalog.
json config_of(const QStringList& rows_text)
{
    json rows = json::array();
    for (const QString& item : rows_text)
    {
        const QStringList parts = item.split(QLatin1Char(':'));
        const int code = parts[1].toInt();
        const std::string action = cvn::model::int_to_action(code).value_or(std::to_string(code));
        if (parts[0] == QLatin1String("x"))
        {
            rows.push_back(json{{"guid", FOREIGN_GUID},
                                {"name", "Unknown rule"},
                                {"action_code", code},
                                {"action", action},
                                {"server_only", false},
                                {"known", false}});
            continue;
        }
        const auto rule = cvn::model::rule_by_number(parts[0].toInt());
        rows.push_back(json{{"guid", rule->guid},
                            {"name", rule->name},
                            {"action_code", code},
                            {"action", action},
                            {"server_only", rule->server_only},
                            {"known", true}});
    }
    return rows;
}

// Action keys in short form: "asr:4" for a rule, "cfa" for Controlled Folder Access.
QStringList short_keys(const std::vector<Action>& actions)
{
    QStringList out;
    for (const Action& a : actions)
    {
        if (a.setting_key == CFA_SETTING_KEY)
        {
            out << QStringLiteral("cfa");
            continue;
        }
        const auto rule = cvn::model::rule_by_guid(a.setting_key.substr(4));
        out << (rule ? QStringLiteral("asr:%1").arg(rule->number) : QString::fromStdString(a.setting_key));
    }
    return out;
}

QStringList qlist(const std::vector<std::string>& items)
{
    QStringList out;
    for (const std::string& s : items)
        out << QString::fromStdString(s);
    return out;
}

std::vector<std::string> slist(const QStringList& items)
{
    std::vector<std::string> out;
    for (const QString& s : items)
        out.push_back(s.toStdString());
    return out;
}

LearningSession session_of(std::vector<std::string> scope = {"asr", "cfa"})
{
    LearningSession s;
    s.scope = std::move(scope);
    s.started_at = STARTED;
    s.ends_at = ENDS;
    return s;
}

EventRecord asr_event(const std::string& time, int rule, const std::string& path, const std::string& process,
                      const std::string& mode = "audit")
{
    return json{{"event_id", mode == "block" ? 1121 : 1122},
                {"mode", mode},
                {"time_created", time},
                {"rule_guid", guid_of(rule)},
                {"rule_name", name_of(rule)},
                {"rule_known", true},
                {"process_name", process},
                {"path", path}};
}

EventRecord cfa_event(const std::string& time, const std::string& app, const std::string& mode = "audit")
{
    return json{{"event_id", mode == "block" ? 1123 : 1124}, {"mode", mode}, {"time_created", time}, {"app", app}};
}

CapabilityProfile profile(bool per_rule)
{
    CapabilityProfile c;
    c.powershell_available = true;
    c.defender_available = true;
    if (per_rule)
        c.add_mp_params = {std::string(RULE_SPECIFIC_EXCLUSION_PARAMS[0]),
                           std::string(RULE_SPECIFIC_EXCLUSION_PARAMS[1])};
    return c;
}

const TrustRoots ROOTS{{"C:\\Users\\u\\Downloads"}, {"C:\\Program Files", "C:\\Windows"}};

// Signature rows for the paths: the status per path, everything else absent from the output.
json signatures(const std::vector<std::pair<std::string, std::string>>& rows)
{
    json out = json::array();
    for (const auto& [path, status] : rows)
        out.push_back(json{{"Path", path}, {"Status", status}, {"Signer", status == "Valid" ? "CN=V" : ""}});
    return out;
}

const Suggestion* find(const std::vector<Suggestion>& list, const std::string& path, const std::string& kind = "asr")
{
    for (const Suggestion& s : list)
    {
        if (s.path == path && s.kind == kind)
            return &s;
    }
    return nullptr;
}

TransactionResult transaction_of(const std::vector<Action>& applied, const std::vector<bool>& ok)
{
    TransactionResult t;
    t.launched = true;
    t.applied = applied;
    for (std::size_t i = 0; i < ok.size(); ++i)
        t.results.push_back(ActionResult{.index = static_cast<int>(i),
                                         .setting_key = applied[i].setting_key,
                                         .ok = ok[i],
                                         .error = ok[i] ? std::nullopt : std::optional<std::string>("failed")});
    return t;
}

void write_session_file(const std::string& bytes)
{
    std::ofstream(session_path(), std::ios::binary) << bytes;
}
} // namespace

class TestLearning : public QObject
{
    Q_OBJECT

    std::unique_ptr<cvn::test::DataFolder> m_data;

private Q_SLOTS:
    void init() { m_data = std::make_unique<cvn::test::DataFolder>(); }
    void cleanup() { m_data.reset(); }

    // ---- Start plan ----

    void start_plan_data()
    {
        QTest::addColumn<QStringList>("scope");
        QTest::addColumn<QStringList>("rules");
        QTest::addColumn<QString>("cfa"); // JSON
        QTest::addColumn<QStringList>("managed");
        QTest::addColumn<bool>("cfa_managed");
        QTest::addColumn<bool>("is_server");
        QTest::addColumn<bool>("read_ok");
        QTest::addColumn<bool>("policy_available");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QStringList>("notes");
        QTest::addColumn<bool>("observable");

        const QStringList both{"asr", "cfa"};
        const QStringList asr{"asr"};
        const QStringList cfa{"cfa"};
        const QString n4 = QString::fromStdString(name_of(4));
        const QString n19 = QString::fromStdString(name_of(19));

        QTest::addRow("active modes are observed, not touched")
            << asr << QStringList{"2:1", "4:2", "9:6"} << "null" << QStringList{} << false << false << true << true
            << QStringList{} << QStringList{} << true;
        QTest::addRow("off rules and CFA switch to Audit")
            << both << QStringList{"2:1", "4:0", "5:0"} << "0" << QStringList{} << false << false << true << true
            << QStringList{"asr:4", "asr:5", "cfa"} << QStringList{} << true;
        QTest::addRow("everything off and managed: nothing to learn")
            << both << QStringList{"4:0"} << "0" << QStringList{QString::fromStdString(guid_of(4))} << true << false
            << true << true << QStringList{} << QStringList{n4 + ": managed by policy", "CFA: managed by policy"}
            << false;
        QTest::addRow("managed GUID in another spelling")
            << asr << QStringList{"4:0"} << "null"
            << QStringList{"{" + QString::fromStdString(guid_of(4)).toUpper() + "}"} << false << false << true << true
            << QStringList{} << QStringList{n4 + ": managed by policy"} << false;
        QTest::addRow("server-only rule on a workstation")
            << asr << QStringList{"19:0"} << "null" << QStringList{} << false << false << true << true << QStringList{}
            << QStringList{n19 + ": server-only, not applicable here"} << false;
        QTest::addRow("server-only rule on a server")
            << asr << QStringList{"19:0"} << "null" << QStringList{} << false << true << true << true
            << QStringList{"asr:19"} << QStringList{} << true;
        QTest::addRow("rule outside the catalog neither switched nor noted")
            << asr << QStringList{"x:0"} << "null" << QStringList{} << false << false << true << true << QStringList{}
            << QStringList{} << false;
        QTest::addRow("unknown mode of a catalog rule left alone")
            << asr << QStringList{"4:-1", "5:5"} << "null" << QStringList{} << false << false << true << true
            << QStringList{} << QStringList{} << false;
        QTest::addRow("failed read touches nothing, even with CFA at 0")
            << both << QStringList{"4:0"} << "0" << QStringList{} << false << false << false << true << QStringList{}
            << QStringList{"ASR: Defender state unknown - rules not touched", "CFA: state unknown - not touched"}
            << false;
        QTest::addRow("unknown policy touches nothing")
            << both << QStringList{"4:0"} << "0" << QStringList{} << false << false << true << false << QStringList{}
            << QStringList{"ASR: policy state unknown (the policy read failed: Access is denied.) - not written",
                           "CFA: policy state unknown (the policy read failed: Access is denied.) - not written"}
            << false;
        QTest::addRow("CFA as empty text is unknown")
            << cfa << QStringList{} << "\"\"" << QStringList{} << false << false << true << true << QStringList{}
            << QStringList{"CFA: state unknown - not touched"} << false;
        QTest::addRow("CFA absent is unknown")
            << cfa << QStringList{} << "null" << QStringList{} << false << false << true << true << QStringList{}
            << QStringList{"CFA: state unknown - not touched"} << false;
        QTest::addRow("CFA as a boolean is unknown")
            << cfa << QStringList{} << "false" << QStringList{} << false << false << true << true << QStringList{}
            << QStringList{"CFA: state unknown - not touched"} << false;
        QTest::addRow("CFA in Audit") << cfa << QStringList{} << "2" << QStringList{} << false << false << true << true
                                      << QStringList{} << QStringList{} << true;
        QTest::addRow("CFA in Block as text") << cfa << QStringList{} << "\"1\"" << QStringList{} << false << false
                                              << true << true << QStringList{} << QStringList{} << true;
        QTest::addRow("CFA at an undocumented value") << cfa << QStringList{} << "5" << QStringList{} << false << false
                                                      << true << true << QStringList{} << QStringList{} << false;
        QTest::addRow("rules outside the scope are not examined")
            << cfa << QStringList{"4:0"} << "2" << QStringList{} << false << false << true << true << QStringList{}
            << QStringList{} << true;
    }

    void start_plan()
    {
        QFETCH(QStringList, scope);
        QFETCH(QStringList, rules);
        QFETCH(QString, cfa);
        QFETCH(QStringList, managed);
        QFETCH(bool, cfa_managed);
        QFETCH(bool, is_server);
        QFETCH(bool, read_ok);
        QFETCH(bool, policy_available);
        QFETCH(QStringList, actions);
        QFETCH(QStringList, notes);
        QFETCH(bool, observable);
        std::set<std::string> managed_set;
        for (const QString& g : managed)
            managed_set.insert(g.toStdString());
        // An unknown policy comes with the read's error, which the notes name.
        const StartPlan plan =
            build_start_plan(slist(scope), config_of(rules), json::parse(cfa.toStdString()), managed_set, cfa_managed,
                             is_server, read_ok, policy_available, policy_available ? "" : POLICY_ERROR);
        QCOMPARE(short_keys(plan.actions), actions);
        QCOMPARE(qlist(plan.skipped), notes);
        QCOMPARE(plan.observable, observable);
        // Exactly what was switched is recorded, nothing more.
        QCOMPARE(plan.switched.size(), plan.actions.size());
        QCOMPARE(plan.prior_asr.size() + (plan.prior_cfa ? 1u : 0u), plan.actions.size());
    }

    void start_plan_actions()
    {
        const StartPlan plan =
            build_start_plan({"asr", "cfa"}, config_of({"4:0"}), json(0), {}, false, false, true, true);
        QCOMPARE(plan.actions.size(), std::size_t(2));
        const Action& rule = plan.actions[0];
        QCOMPARE(QString::fromStdString(rule.command),
                 QString::fromStdString("Add-MpPreference -AttackSurfaceReductionRules_Ids '" + guid_of(4) +
                                        "' -AttackSurfaceReductionRules_Actions 'AuditMode'"));
        CVN_COMPARE_JSON(*rule.old_value, json("Disabled"));
        const Action& cfa = plan.actions[1];
        QCOMPARE(QString::fromStdString(cfa.command),
                 QStringLiteral("Set-MpPreference -EnableControlledFolderAccess 2"));
        CVN_COMPARE_JSON(*cfa.old_value, json(0));
        CVN_COMPARE_JSON(*cfa.new_value, json(2));
        QCOMPARE(plan.prior_asr.at(guid_of(4)), std::int64_t(0));
        QCOMPARE(plan.prior_cfa.value_or(-1), std::int64_t(0));
        QCOMPARE(qlist(plan.switched), (QStringList{QString::fromStdString("asr:" + guid_of(4)), "cfa"}));
    }

    // ---- Session start ----

    void start_records_only_what_succeeded_data()
    {
        QTest::addColumn<QList<bool>>("ok"); // per action: rule 4, rule 5, CFA
        QTest::addColumn<QStringList>("switched");
        QTest::addColumn<bool>("prior_cfa");
        const QString g4 = QString::fromStdString("asr:" + guid_of(4));
        const QString g5 = QString::fromStdString("asr:" + guid_of(5));
        QTest::addRow("all applied") << QList<bool>{true, true, true} << QStringList{g4, g5, "cfa"} << true;
        QTest::addRow("one rule failed") << QList<bool>{true, false, true} << QStringList{g4, "cfa"} << true;
        QTest::addRow("CFA failed") << QList<bool>{true, true, false} << QStringList{g4, g5} << false;
        QTest::addRow("nothing reported") << QList<bool>{} << QStringList{} << false;
    }

    void start_records_only_what_succeeded()
    {
        QFETCH(QList<bool>, ok);
        QFETCH(QStringList, switched);
        QFETCH(bool, prior_cfa);
        const StartPlan plan =
            build_start_plan({"asr", "cfa"}, config_of({"4:0", "5:0"}), json(0), {}, false, false, true, true);
        QCOMPARE(plan.actions.size(), std::size_t(3));
        const LearningSession s = start_session(plan, {"asr", "cfa"}, 24,
                                                transaction_of(plan.actions, std::vector<bool>(ok.cbegin(), ok.cend())),
                                                at(QStringLiteral("2025-03-01T10:00:00.250Z")));
        QCOMPARE(qlist(s.switched), switched);
        QCOMPARE(s.prior_cfa.has_value(), prior_cfa);
        QCOMPARE(s.prior_asr.size(), static_cast<std::size_t>(switched.size() - (prior_cfa ? 1 : 0)));
        QCOMPARE(QString::fromStdString(s.started_at), QStringLiteral("2025-03-01T10:00:00.250000+00:00"));
        QCOMPARE(QString::fromStdString(s.ends_at), QStringLiteral("2025-03-02T10:00:00.250000+00:00"));
        QVERIFY(load_session().session == s);
    }

    void a_result_without_verified_outcome_records_nothing()
    {
        const StartPlan plan = build_start_plan({"asr"}, config_of({"4:0"}), json(nullptr), {}, false, false);
        TransactionResult t = transaction_of(plan.actions, {false});
        t.outcome_unknown = true;
        t.results[0].error = std::string(NO_RESULT_ERROR);
        t.error = "the result file failed its integrity check";
        QVERIFY(start_session(plan, {"asr"}, 24, t).switched.empty());
        // A skipped entry names no applied action.
        TransactionResult skipped;
        skipped.results.push_back(
            ActionResult{.index = -1, .setting_key = "asr:" + guid_of(4), .ok = true, .skipped = true});
        QVERIFY(start_session(plan, {"asr"}, 24, skipped).switched.empty());
    }

    void start_refuses_bad_arguments_data()
    {
        QTest::addColumn<QStringList>("scope");
        QTest::addColumn<int>("hours");
        QTest::addRow("empty scope") << QStringList{} << 24;
        QTest::addRow("foreign scope") << QStringList{"asr", "np"} << 24;
        QTest::addRow("zero hours") << QStringList{"asr"} << 0;
        QTest::addRow("negative hours") << QStringList{"asr"} << -5;
        QTest::addRow("beyond a year") << QStringList{"asr"} << MAX_LEARNING_HOURS + 1;
    }

    void start_refuses_bad_arguments()
    {
        QFETCH(QStringList, scope);
        QFETCH(int, hours);
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, start_session(StartPlan{}, slist(scope), hours, {}));
        QVERIFY(!std::filesystem::exists(session_path()));
    }

    void collect_only_session()
    {
        const StartPlan plan = build_start_plan({"cfa"}, json::array(), json(1), {}, false, false);
        QVERIFY(plan.actions.empty() && plan.observable);
        const LearningSession s = start_session(plan, {"cfa"}, 72, {}, at(QStringLiteral("2025-03-01T10:00:00Z")));
        QCOMPARE(QString::fromStdString(s.ends_at), QStringLiteral("2025-03-04T10:00:00+00:00"));
        QVERIFY(s.switched.empty() && !s.prior_cfa);
        QCOMPARE(duration_hours("3d").value_or(0), 72);
        QVERIFY(!duration_hours("3 days"));
    }

    // ---- Session file ----

    void session_file_round_trip()
    {
        LearningSession s = session_of({"cfa", "asr"});
        s.prior_asr[guid_of(4)] = 0;
        s.prior_cfa = 0;
        s.switched = {"asr:" + guid_of(4), "cfa"};
        save_session(s);
        QVERIFY(load_session().session == s);
        QVERIFY(!std::filesystem::exists(session_path().string() + ".tmp"));
        const std::string text = cvn::test::read_file(session_path());
        const json doc = json::parse(text);
        QStringList keys;
        for (const auto& item : doc.items())
            keys << QString::fromStdString(item.key());
        QCOMPARE(keys, (QStringList{"scope", "started_at", "ends_at", "prior_asr", "prior_cfa", "switched", "status"}));
        QCOMPARE(QString::fromStdString(text), QString::fromStdString(doc.dump(2) + "\n"));

        s.prior_cfa.reset();
        save_session(s);
        QVERIFY(json::parse(cvn::test::read_file(session_path()))["prior_cfa"].is_null());

        clear_session();
        QVERIFY(!std::filesystem::exists(session_path()));
        QVERIFY(!load_session().session && !load_session().damaged);
        clear_session(); // nothing there: no error
    }

    void damaged_session_files_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const std::string valid = session_of().to_dict().dump();
        QTest::addRow("empty") << QByteArray();
        QTest::addRow("not JSON") << QByteArray("scope=asr");
        QTest::addRow("cut short") << QByteArray::fromStdString(valid.substr(0, valid.size() / 2));
        QTest::addRow("a list") << QByteArray("[\"asr\"]");
        QTest::addRow("invalid UTF-8") << QByteArray::fromStdString(
            "{\"scope\":[\"asr\"],\"started_at\":\"2025-03-01T10:00:00+00:00\","
            "\"ends_at\":\"2025-03-04T10:00:00+00:00\",\"status\":\"\xC3\x28\"}");
        QTest::addRow("oversized") << QByteArray::fromStdString(valid + std::string(1 << 20, ' '));
    }

    void damaged_session_files()
    {
        QFETCH(QByteArray, bytes);
        write_session_file(bytes.toStdString());
        // There, but no session: damaged, never "no phase".
        QVERIFY(!load_session().session && load_session().damaged);
        QVERIFY(!active_session().session && active_session().damaged);

        // Set aside, it is kept whole under a name nothing reads, and the phase is gone.
        const std::filesystem::path kept = set_aside_session();
        QCOMPARE(kept.parent_path(), session_path().parent_path());
        QVERIFY2(kept.filename().string().starts_with("learning-damaged-"), kept.string().c_str());
        QCOMPARE(QByteArray::fromStdString(cvn::test::read_file(kept)), bytes);
        QVERIFY(!std::filesystem::exists(session_path()));
        QVERIFY(!load_session().damaged);
        // A second damaged file of the same second never replaces the first one kept.
        write_session_file("second");
        const std::filesystem::path next = set_aside_session();
        QVERIFY(next != kept);
        QCOMPARE(QByteArray::fromStdString(cvn::test::read_file(kept)), bytes);
        QCOMPARE(cvn::test::read_file(next), std::string("second"));
    }

    void session_from_dict_data()
    {
        QTest::addColumn<QString>("patch"); // JSON object merged over a valid session; null removes a key
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("expected"); // the session's to_dict when valid

        QTest::addRow("scope missing") << "{\"scope\":null}" << false << "";
        QTest::addRow("scope not a list") << "{\"scope\":\"asr\"}" << false << "";
        QTest::addRow("scope only foreign") << "{\"scope\":[\"np\",1]}" << false << "";
        QTest::addRow("started_at missing") << "{\"started_at\":null}" << false << "";
        QTest::addRow("ends_at not a time") << "{\"ends_at\":\"soon\"}" << false << "";
        QTest::addRow("ends_at a number") << "{\"ends_at\":1740823200}" << false << "";
        QTest::addRow("prior_asr not a map") << "{\"prior_asr\":[0]}" << false << "";
        QTest::addRow("prior_asr value not a number") << "{\"prior_asr\":{\"a\":\"x\"}}" << false << "";
        QTest::addRow("prior_asr value boolean") << "{\"prior_asr\":{\"a\":false}}" << false << "";
        QTest::addRow("prior_cfa text") << "{\"prior_cfa\":\"off\"}" << false << "";
        QTest::addRow("prior_cfa fraction") << "{\"prior_cfa\":0.5}" << false << "";
        QTest::addRow("switched not a list") << "{\"switched\":\"cfa\"}" << false << "";
        QTest::addRow("switched entry not text") << "{\"switched\":[3]}" << false << "";
        QTest::addRow("status not text") << "{\"status\":1}" << false << "";

        const QString tail = ",\"started_at\":\"2025-03-01T10:00:00+00:00\",\"ends_at\":\"2025-03-04T10:00:00+00:00\"";
        QTest::addRow("foreign scope entries dropped, duplicates once")
            << "{\"scope\":[\"cfa\",\"x\",\"asr\",\"cfa\"]}" << true
            << "{\"scope\":[\"cfa\",\"asr\"]" + tail +
                   ",\"prior_asr\":{},\"prior_cfa\":null,\"switched\":[],\"status\":\"active\"}";
        QTest::addRow("defaults for optional keys") << "{\"prior_asr\":null,\"switched\":null,\"status\":\"\"}" << true
                                                    << "{\"scope\":[\"asr\",\"cfa\"]" + tail +
                                                           ",\"prior_asr\":{},\"prior_cfa\":null,\"switched\":[],"
                                                           "\"status\":\"active\"}";
        QTest::addRow("GUID keys normalised, text numbers read")
            << "{\"prior_asr\":{\"{D4F940AB-401B-4EFC-AADC-AD5F3C50688A}\":\"0\"},\"prior_cfa\":0,"
               "\"status\":\"evaluated\"}"
            << true
            << "{\"scope\":[\"asr\",\"cfa\"]" + tail +
                   ",\"prior_asr\":{\"d4f940ab-401b-4efc-aadc-ad5f3c50688a\":0},\"prior_cfa\":0,\"switched\":[],"
                   "\"status\":\"evaluated\"}";
        QTest::addRow("extra keys tolerated") << "{\"note\":\"x\"}" << true
                                              << "{\"scope\":[\"asr\",\"cfa\"]" + tail +
                                                     ",\"prior_asr\":{},\"prior_cfa\":null,\"switched\":[],"
                                                     "\"status\":\"active\"}";
    }

    void session_from_dict()
    {
        QFETCH(QString, patch);
        QFETCH(bool, valid);
        QFETCH(QString, expected);
        json doc = session_of().to_dict();
        doc.merge_patch(json::parse(patch.toStdString()));
        const auto s = LearningSession::from_dict(doc);
        QCOMPARE(s.has_value(), valid);
        if (s)
            CVN_COMPARE_JSON(s->to_dict(), json::parse(expected.toStdString()));
    }

    void finished_session_is_not_active()
    {
        LearningSession s = session_of();
        s.status = std::string(STATUS_EVALUATED);
        save_session(s);
        QVERIFY(load_session().session.has_value());
        // Finished is not damaged.
        QVERIFY(!active_session().session && !active_session().damaged);
    }

    void save_errors_reach_the_caller()
    {
        // A folder in the session file's place: the new file cannot be renamed over it.
        std::filesystem::create_directories(session_path());
        QVERIFY_THROWS_EXCEPTION(std::exception, save_session(session_of()));
        // What stands in the file's place cannot be read as a session.
        QVERIFY(!load_session().session && load_session().damaged);
        // Nothing is left beside it.
        QCOMPARE(std::distance(std::filesystem::directory_iterator(session_path().parent_path()),
                               std::filesystem::directory_iterator()),
                 std::ptrdiff_t(1));
    }

    // ---- Time ----

    void expiry_and_window_data()
    {
        QTest::addColumn<QString>("started");
        QTest::addColumn<QString>("ends");
        QTest::addColumn<QString>("now");
        QTest::addColumn<bool>("expired");
        QTest::addColumn<QString>("window_start");
        QTest::addColumn<QString>("window_end");
        const QString s = QString::fromStdString(STARTED);
        const QString e = QString::fromStdString(ENDS);
        QTest::addRow("running: window cut at now")
            << s << e << "2025-03-02T10:00:00Z" << false << "2025-03-01T10:00:00Z"
            << "2025-03-02T10:00:00Z";
        QTest::addRow("exactly at the end") << s << e << "2025-03-04T10:00:00Z" << true << "2025-03-01T10:00:00Z"
                                            << "2025-03-04T10:00:00Z";
        QTest::addRow("a moment before the end")
            << s << e << "2025-03-04T09:59:59.999Z" << false << "2025-03-01T10:00:00Z"
            << "2025-03-04T09:59:59.999Z";
        QTest::addRow("long after the end") << s << e << "2025-04-01T00:00:00Z" << true << "2025-03-01T10:00:00Z"
                                            << "2025-03-04T10:00:00Z";
        QTest::addRow("end in another offset") << s << "2025-03-04T11:00:00+01:00"
                                               << "2025-03-04T10:00:00Z" << true << "2025-03-01T10:00:00Z"
                                               << "2025-03-04T10:00:00Z";
        QTest::addRow("unreadable times") << "never"
                                          << "soon"
                                          << "2025-03-02T10:00:00Z" << true << "2025-03-02T10:00:00Z"
                                          << "2025-03-02T10:00:00Z";
    }

    void expiry_and_window()
    {
        QFETCH(QString, started);
        QFETCH(QString, ends);
        QFETCH(QString, now);
        QFETCH(bool, expired);
        QFETCH(QString, window_start);
        QFETCH(QString, window_end);
        LearningSession s = session_of();
        s.started_at = started.toStdString();
        s.ends_at = ends.toStdString();
        QCOMPARE(s.is_expired(at(now)), expired);
        const LearningWindow w = s.window(at(now));
        QVERIFY(w.start == at(window_start));
        QVERIFY(w.end == at(window_end));
    }

    void session_timestamps()
    {
        QCOMPARE(QString::fromStdString(session_timestamp(at(QStringLiteral("2025-03-01T10:00:00Z")))),
                 QStringLiteral("2025-03-01T10:00:00+00:00"));
        QCOMPARE(QString::fromStdString(session_timestamp(at(QStringLiteral("2025-03-01T11:00:00.5+01:00")))),
                 QStringLiteral("2025-03-01T10:00:00.500000+00:00"));
    }

    // ---- Go-live ----

    void go_live_data()
    {
        QTest::addColumn<QStringList>("scope");
        QTest::addColumn<QStringList>("rules");
        QTest::addColumn<QString>("cfa");
        QTest::addColumn<QStringList>("managed");
        QTest::addColumn<bool>("cfa_managed");
        QTest::addColumn<bool>("policy_available");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QStringList>("notes");

        const QStringList both{"asr", "cfa"};
        const QString n4 = QString::fromStdString(name_of(4));
        const QString n17 = QString::fromStdString(name_of(17));
        QTest::addRow("Audit to Block, nothing else moves")
            << both << QStringList{"2:1", "4:2", "5:0", "9:6", "x:2"} << "2" << QStringList{} << false << true
            << QStringList{"asr:4", "cfa"} << QStringList{};
        QTest::addRow("preview rule stays in Audit")
            << both << QStringList{"17:2", "4:2"} << "0" << QStringList{} << false << true << QStringList{"asr:4"}
            << QStringList{n17 + ": preview rule stays in Audit"};
        QTest::addRow("managed rule and CFA stay")
            << both << QStringList{"4:2"} << "2" << QStringList{QString::fromStdString(guid_of(4))} << true << true
            << QStringList{}
            << QStringList{n4 + ": managed by policy - not switched", "CFA: managed by policy - not switched"};
        QTest::addRow("unknown policy switches nothing")
            << both << QStringList{"4:2"} << "2" << QStringList{} << false << false << QStringList{}
            << QStringList{"ASR: policy state unknown (the policy read failed: Access is denied.) - not written",
                           "CFA: policy state unknown (the policy read failed: Access is denied.) - not written"};
        QTest::addRow("unknown policy, CFA not in Audit: only the ASR note")
            << both << QStringList{"4:2"} << "null" << QStringList{} << false << false << QStringList{}
            << QStringList{"ASR: policy state unknown (the policy read failed: Access is denied.) - not written"};
        QTest::addRow("CFA-only session leaves the rules")
            << QStringList{"cfa"} << QStringList{"4:2"} << "2" << QStringList{} << false << true << QStringList{"cfa"}
            << QStringList{};
        QTest::addRow("CFA already in Block") << QStringList{"cfa"} << QStringList{} << "1" << QStringList{} << false
                                              << true << QStringList{} << QStringList{};
    }

    void go_live()
    {
        QFETCH(QStringList, scope);
        QFETCH(QStringList, rules);
        QFETCH(QString, cfa);
        QFETCH(QStringList, managed);
        QFETCH(bool, cfa_managed);
        QFETCH(bool, policy_available);
        QFETCH(QStringList, actions);
        QFETCH(QStringList, notes);
        std::set<std::string> managed_set;
        for (const QString& g : managed)
            managed_set.insert(g.toStdString());
        const BlockPlan plan =
            build_block_actions(session_of(slist(scope)), config_of(rules), json::parse(cfa.toStdString()), managed_set,
                                cfa_managed, policy_available, policy_available ? "" : POLICY_ERROR);
        QCOMPARE(short_keys(plan.actions), actions);
        QCOMPARE(qlist(plan.notes), notes);
    }

    void go_live_actions()
    {
        const BlockPlan plan = build_block_actions(session_of(), config_of({"4:2"}), json(2));
        QCOMPARE(plan.actions.size(), std::size_t(2));
        QVERIFY(plan.actions[0].command.find("-AttackSurfaceReductionRules_Actions 'Enabled'") != std::string::npos);
        CVN_COMPARE_JSON(*plan.actions[0].old_value, json("AuditMode"));
        QCOMPARE(QString::fromStdString(plan.actions[1].command),
                 QStringLiteral("Set-MpPreference -EnableControlledFolderAccess 1"));
        CVN_COMPARE_JSON(*plan.actions[1].old_value, json(2));
    }

    // ---- Evaluation ----

    void window_filter_data()
    {
        QTest::addColumn<QString>("time"); // JSON
        QTest::addColumn<bool>("included");
        QTest::addRow("exactly at the start") << "\"2025-03-01T10:00:00.0000000+00:00\"" << true;
        QTest::addRow("the start in another offset") << "\"2025-03-01T11:00:00+01:00\"" << true;
        QTest::addRow("a second before the start") << "\"2025-03-01T09:59:59+00:00\"" << false;
        QTest::addRow("exactly now") << "\"2025-03-02T10:00:00Z\"" << true;
        QTest::addRow("after now, inside the planned end") << "\"2025-03-02T10:00:01Z\"" << false;
        QTest::addRow("unreadable") << "\"yesterday\"" << false;
        QTest::addRow("missing") << "null" << false;
    }

    void window_filter()
    {
        QFETCH(QString, time);
        QFETCH(bool, included);
        EventRecord a = asr_event("", 1, "C:\\Tools\\a.exe", "C:\\Tools\\run.exe");
        EventRecord c = cfa_event("", "C:\\Tools\\a.exe");
        a["time_created"] = json::parse(time.toStdString());
        c["time_created"] = a["time_created"];
        const auto out = evaluate(session_of(), {a}, {c}, profile(true), at(NOW), json::array(), ROOTS);
        QCOMPARE(out.size(), included ? std::size_t(2) : std::size_t(0));
    }

    void grouping_ignores_letter_case()
    {
        const std::vector<EventRecord> events{
            asr_event("2025-03-01T12:00:00+00:00", 1, "C:\\Tools\\a.exe", "C:\\Tools\\run.exe", "block"),
            asr_event("2025-03-01T11:00:00+00:00", 1, "C:\\TOOLS\\A.EXE", "c:\\tools\\RUN.exe"),
            asr_event("2025-03-01T13:00:00+01:00", 1, "c:\\tools\\a.exe", "C:\\Tools\\run.exe"),
        };
        const auto out = evaluate(session_of({"asr"}), events, {}, profile(true), at(NOW), json::array(), ROOTS);
        QCOMPARE(out.size(), std::size_t(1));
        const Suggestion& s = out[0];
        QCOMPARE(s.occurrences, 3);
        QCOMPARE(QString::fromStdString(s.path), QStringLiteral("C:\\Tools\\a.exe"));
        QCOMPARE(QString::fromStdString(s.process), QStringLiteral("C:\\Tools\\run.exe"));
        QCOMPARE(QString::fromStdString(s.rule_guid), QString::fromStdString(guid_of(1)));
        QCOMPARE(QString::fromStdString(s.rule_name), QString::fromStdString(name_of(1)));
        QCOMPARE(qlist(s.modes), (QStringList{"audit", "block"}));
        // Earliest and latest by the moment, whatever the offset the text carries.
        QCOMPARE(QString::fromStdString(s.first_seen), QStringLiteral("2025-03-01T11:00:00+00:00"));
        QCOMPARE(QString::fromStdString(s.last_seen), QStringLiteral("2025-03-01T12:00:00+00:00"));
        QCOMPARE(QString::fromStdString(s.action.setting_key), QString::fromStdString("asr:exclusion:" + guid_of(1)));
        QVERIFY(s.note.empty());
    }

    void what_never_becomes_a_proposal()
    {
        EventRecord foreign = asr_event("2025-03-01T12:00:00Z", 1, "C:\\Tools\\b.exe", "");
        foreign["rule_guid"] = FOREIGN_GUID;
        foreign["rule_known"] = false;
        EventRecord no_guid = asr_event("2025-03-01T12:00:00Z", 1, "C:\\Tools\\c.exe", "");
        no_guid["rule_guid"] = nullptr;
        const std::vector<EventRecord> asr{
            foreign,
            no_guid,
            asr_event("2025-03-01T12:00:00Z", 1, "", "C:\\Tools\\run.exe"),
            asr_event("2025-03-01T12:00:00Z", 1, "file:_", "C:\\Tools\\run.exe"),
            asr_event("2025-03-01T12:00:00Z", 7, "C:\\Docs\\a.docm->word/vbaProject.bin", "C:\\Office\\winword.exe"),
        };
        const std::vector<EventRecord> cfa{cfa_event("2025-03-01T12:00:00Z", ""),
                                           cfa_event("2025-03-01T12:00:00Z", "file:_")};
        const auto out = evaluate(session_of(), asr, cfa, profile(true), at(NOW), json::array(), ROOTS);
        QCOMPARE(out.size(), std::size_t(1));
        // Report notation reduced to the document itself.
        QCOMPARE(QString::fromStdString(out[0].path), QStringLiteral("C:\\Docs\\a.docm"));
    }

    void one_file_two_rules_or_two_processes()
    {
        const std::vector<EventRecord> events{
            asr_event("2025-03-01T12:00:00Z", 1, "C:\\Tools\\a.exe", "C:\\Tools\\run.exe"),
            asr_event("2025-03-01T12:00:00Z", 13, "C:\\Tools\\a.exe", "C:\\Tools\\run.exe"),
            asr_event("2025-03-01T12:00:00Z", 1, "C:\\Tools\\a.exe", "C:\\Tools\\other.exe"),
        };
        const auto out = evaluate(session_of({"asr"}), events, {}, profile(true), at(NOW), json::array(), ROOTS);
        QCOMPARE(out.size(), std::size_t(3));
        std::set<std::string> keys;
        for (const Suggestion& s : out)
            keys.insert(s.action.setting_key + "|" + s.action.command);
        QCOMPARE(keys.size(), std::size_t(2));
    }

    void without_per_rule_support_every_proposal_is_global()
    {
        const std::vector<EventRecord> events{
            asr_event("2025-03-01T12:00:00Z", 1, "C:\\Program Files\\App\\a.exe", "C:\\Program Files\\App\\r.exe"),
            asr_event("2025-03-01T12:00:00Z", 13, "C:\\Program Files\\App\\b.exe", "C:\\Program Files\\App\\r.exe"),
        };
        const json sigs =
            signatures({{"C:\\Program Files\\App\\a.exe", "Valid"}, {"C:\\Program Files\\App\\b.exe", "Valid"}});
        const auto out = evaluate(session_of({"asr"}), events, {}, profile(false), at(NOW), sigs, ROOTS);
        QCOMPARE(out.size(), std::size_t(2));
        for (const Suggestion& s : out)
        {
            QCOMPARE(QString::fromStdString(s.action.setting_key), QStringLiteral("asr:exclusion:global"));
            QCOMPARE(QString::fromStdString(s.note), QString::fromUtf8(GLOBAL_EXCLUSION_WARNING.data()));
            // Low risk by file and folder, yet a global exclusion weakens every rule: never ticked in advance.
            QCOMPARE(QString::fromStdString(s.tier), QStringLiteral("low"));
            QVERIFY(!s.preselected);
        }
    }

    void preselection_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("rule");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("tier");
        QTest::addColumn<bool>("preselected");
        const QString trusted = QStringLiteral("C:\\Program Files\\App\\app.exe");
        QTest::addRow("low, ordinary rule") << "asr" << 1 << trusted << "Valid"
                                            << "low" << true;
        QTest::addRow("low, never-pre-select rule") << "asr" << 4 << trusted << "Valid"
                                                    << "low" << false;
        QTest::addRow("low CFA") << "cfa" << 0 << trusted << "Valid"
                                 << "low" << true;
        QTest::addRow("unsigned under Program Files") << "asr" << 1 << trusted << "NotSigned"
                                                      << "medium" << false;
        QTest::addRow("valid but in Downloads") << "cfa" << 0 << "C:\\Users\\u\\Downloads\\app.exe"
                                                << "Valid"
                                                << "high" << false;
        QTest::addRow("vanished") << "asr" << 1 << trusted << "missing"
                                  << "high" << false;
        QTest::addRow("hash mismatch") << "asr" << 1 << trusted << "HashMismatch"
                                       << "high" << false;
        QTest::addRow("script host, signed, in Windows") << "asr" << 1 << "C:\\Windows\\System32\\cmd.exe"
                                                         << "Valid"
                                                         << "high" << false;
        QTest::addRow("script host as CFA app")
            << "cfa" << 0 << "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"
            << "Valid"
            << "high" << false;
    }

    void preselection()
    {
        QFETCH(QString, kind);
        QFETCH(int, rule);
        QFETCH(QString, path);
        QFETCH(QString, status);
        QFETCH(QString, tier);
        QFETCH(bool, preselected);
        const std::string p = path.toStdString();
        std::vector<EventRecord> asr, cfa;
        if (kind == QLatin1String("asr"))
            asr.push_back(asr_event("2025-03-01T12:00:00Z", rule, p, "C:\\Program Files\\App\\host.exe"));
        else
            cfa.push_back(cfa_event("2025-03-01T12:00:00Z", p));
        const auto out =
            evaluate(session_of(), asr, cfa, profile(true), at(NOW), signatures({{p, status.toStdString()}}), ROOTS);
        QCOMPARE(out.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(out[0].tier), tier);
        QCOMPARE(out[0].preselected, preselected);
    }

    void signature_failure_scores_high()
    {
        const std::vector<EventRecord> asr{
            asr_event("2025-03-01T12:00:00Z", 1, "C:\\Program Files\\App\\a.exe", "C:\\Program Files\\App\\r.exe")};
        const auto out =
            evaluate(session_of(), asr, {cfa_event("2025-03-01T12:00:00Z", "C:\\Program Files\\App\\a.exe")},
                     profile(true), at(NOW), json("not json"), ROOTS);
        QCOMPARE(out.size(), std::size_t(2));
        for (const Suggestion& s : out)
        {
            QCOMPARE(QString::fromStdString(s.signature), QStringLiteral("check_failed"));
            QCOMPARE(QString::fromStdString(s.tier), QStringLiteral("high"));
            QVERIFY(!s.preselected);
        }
    }

    void sorted_by_tier_occurrences_and_path()
    {
        const std::string pf = "C:\\Program Files\\";
        std::vector<EventRecord> asr;
        const auto add = [&](const std::string& path, int times) {
            for (int i = 0; i < times; ++i)
                asr.push_back(asr_event("2025-03-01T12:00:00Z", 1, path, "C:\\Program Files\\App\\r.exe"));
        };
        add(pf + "Low\\b.exe", 1);
        add(pf + "Medium\\m.exe", 5);
        add(pf + "Low\\A.exe", 1);
        add(pf + "Low\\c.exe", 3);
        add("C:\\Users\\u\\Downloads\\h.exe", 9);
        const std::vector<EventRecord> cfa{cfa_event("2025-03-01T12:00:00Z", pf + "Low\\a.exe")};
        const json sigs = signatures({{pf + "Low\\A.exe", "Valid"},
                                      {pf + "Low\\a.exe", "Valid"},
                                      {pf + "Low\\b.exe", "Valid"},
                                      {pf + "Low\\c.exe", "Valid"},
                                      {pf + "Medium\\m.exe", "NotSigned"},
                                      {"C:\\Users\\u\\Downloads\\h.exe", "Valid"}});
        const auto out = evaluate(session_of(), asr, cfa, profile(true), at(NOW), sigs, ROOTS);
        QStringList order;
        for (const Suggestion& s : out)
            order << QString::fromStdString(s.kind + ":" + s.path);
        QCOMPARE(order, (QStringList{QString::fromStdString("asr:" + pf + "Low\\c.exe"),
                                     QString::fromStdString("asr:" + pf + "Low\\A.exe"),
                                     QString::fromStdString("cfa:" + pf + "Low\\a.exe"),
                                     QString::fromStdString("asr:" + pf + "Low\\b.exe"),
                                     QString::fromStdString("asr:" + pf + "Medium\\m.exe"),
                                     QStringLiteral("asr:C:\\Users\\u\\Downloads\\h.exe")}));
        QVERIFY(find(out, pf + "Low\\a.exe", "cfa")->action.command.find("ControlledFolderAccessAllowedApplications") !=
                std::string::npos);
    }

    void scope_limits_the_families()
    {
        const std::vector<EventRecord> asr{asr_event("2025-03-01T12:00:00Z", 1, "C:\\a.exe", "C:\\r.exe")};
        const std::vector<EventRecord> cfa{cfa_event("2025-03-01T12:00:00Z", "C:\\b.exe")};
        const auto only_cfa = evaluate(session_of({"cfa"}), asr, cfa, profile(true), at(NOW), json::array(), ROOTS);
        QCOMPARE(only_cfa.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(only_cfa[0].kind), QStringLiteral("cfa"));
        QVERIFY(only_cfa[0].process.empty() && only_cfa[0].rule_guid.empty() && only_cfa[0].note.empty());
    }

    void all_proposals_scored_in_one_run()
    {
        auto invoker = std::make_shared<cvn::test::FixedOutputInvoker>(std::string("[]"));
        cvn::test::InvokerScope scope(invoker);
        const std::vector<EventRecord> asr{asr_event("2025-03-01T12:00:00Z", 1, "C:\\a.exe", "C:\\r.exe"),
                                           asr_event("2025-03-01T12:00:00Z", 13, "C:\\a.exe", "C:\\r.exe")};
        const std::vector<EventRecord> cfa{cfa_event("2025-03-01T12:00:00Z", "C:\\b.exe")};
        const auto out = evaluate(session_of(), asr, cfa, profile(true), at(NOW));
        QCOMPARE(out.size(), std::size_t(3));
        QCOMPARE(invoker->calls.load(), 1);
        QVERIFY(invoker->last_script.find("'C:\\a.exe','C:\\b.exe'") != std::string::npos);
        QVERIFY(evaluate(session_of(), {}, {}, profile(true), at(NOW)).empty());
        QCOMPARE(invoker->calls.load(), 1);
    }

    void suggestion_form()
    {
        const auto out =
            evaluate(session_of(), {}, {cfa_event("2025-03-01T12:00:00Z", "C:\\Program Files\\A\\a.exe")},
                     profile(true), at(NOW), signatures({{"C:\\Program Files\\A\\a.exe", "Valid"}}), ROOTS);
        QCOMPARE(out.size(), std::size_t(1));
        const json d = out[0].to_dict();
        QStringList keys;
        for (const auto& item : d.items())
            keys << QString::fromStdString(item.key());
        QCOMPARE(keys, (QStringList{"kind", "action", "path", "process", "rule_guid", "rule_name", "occurrences",
                                    "first_seen", "last_seen", "modes", "signature", "signer", "path_trust", "tier",
                                    "preselected", "note"}));
        CVN_COMPARE_JSON(d["signer"], json("CN=V"));
        CVN_COMPARE_JSON(d["action"], out[0].action.to_dict());
    }
};

QTEST_GUILESS_MAIN(TestLearning)
#include "tst_learning.moc"
