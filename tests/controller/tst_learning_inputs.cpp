// cvn-test-label: unit
// What the learning assistant takes from a machine state, reduced fail-closed, and the choice helpers the
// front ends use. No PowerShell runs here.
#include "backend/capability.h"
#include "backend/learning.h"
#include "backend/policy.h"
#include "controller.h"
#include "controller_learning.h"
#include "cvn_test.h"
#include "model/asr_rules.h"

#include <QTest>

#include <memory>
#include <stdexcept>

using cvn::json;
using cvn::MachineState;
using namespace cvn::controller;

namespace
{
std::string guid(int number)
{
    return cvn::model::rule_by_number(number)->guid;
}

json rows()
{
    return json::array({json{{"guid", guid(1)},
                             {"name", "r1"},
                             {"action_code", 0},
                             {"action", "Disabled"},
                             {"server_only", false},
                             {"known", true}},
                        json{{"guid", guid(4)},
                             {"name", "r4"},
                             {"action_code", 0},
                             {"action", "Disabled"},
                             {"server_only", false},
                             {"known", true}}});
}

// A state read from a workstation with Defender, CFA off and a policy of the given kind.
MachineState state_with(const QString& policy)
{
    MachineState s;
    s.prefs = json{{"EnableControlledFolderAccess", 0}, {"DisableRealtimeMonitoring", false}};
    s.asr_config = rows();
    auto cap = std::make_shared<cvn::backend::CapabilityProfile>();
    cap->defender_available = true;
    s._capability = cap;
    if (policy == QLatin1String("none"))
        return s;
    auto p = std::make_shared<cvn::backend::PolicyInfo>();
    if (policy == QLatin1String("unavailable"))
        p->available = false;
    else if (policy == QLatin1String("intune unreadable"))
        p->all_asr_managed = true;
    else if (policy == QLatin1String("rule 4 and CFA"))
    {
        p->managed_asr[guid(4)] = "0";
        p->managed_settings.insert("controlled_folder_access");
    }
    s._policy = p;
    return s;
}
} // namespace

class TestLearningInputs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void policy_reduction_data()
    {
        QTest::addColumn<QString>("policy");
        QTest::addColumn<QStringList>("managed"); // rule numbers
        QTest::addColumn<bool>("cfa_managed");
        QTest::addColumn<bool>("available");
        QTest::addRow("no policy object") << "none" << QStringList{} << true << false;
        QTest::addRow("policy read failed") << "unavailable" << QStringList{"1", "4"} << true << false;
        QTest::addRow("Intune rule list unreadable") << "intune unreadable" << QStringList{"1", "4"} << false << true;
        QTest::addRow("rule 4 and CFA by GPO") << "rule 4 and CFA" << QStringList{"4"} << true << true;
        QTest::addRow("nothing managed") << "empty" << QStringList{} << false << true;
    }

    void policy_reduction()
    {
        QFETCH(QString, policy);
        QFETCH(QStringList, managed);
        QFETCH(bool, cfa_managed);
        QFETCH(bool, available);
        const LearningInputs in = learning_inputs(state_with(policy));
        std::set<std::string> expected;
        for (const QString& n : managed)
            expected.insert(guid(n.toInt()));
        QVERIFY(in.managed_asr == expected);
        QCOMPARE(in.cfa_managed, cfa_managed);
        QCOMPARE(in.policy_available, available);
    }

    void no_policy_switches_nothing()
    {
        const cvn::backend::StartPlan plan = learning_start_plan(state_with(QStringLiteral("none")), {"asr", "cfa"});
        QVERIFY(plan.actions.empty());
        QVERIFY(!plan.observable);
    }

    void defender_read_data()
    {
        QTest::addColumn<QString>("case_");
        QTest::addColumn<bool>("read_ok");
        QTest::addColumn<QString>("cfa"); // JSON
        QTest::addRow("a good read") << "good" << true << "0";
        QTest::addRow("empty preferences") << "empty prefs" << false << "null";
        QTest::addRow("Defender unavailable") << "no defender" << false << "0";
        QTest::addRow("no capability") << "no capability" << false << "0";
        QTest::addRow("CFA in Audit") << "audit" << true << "2";
    }

    void defender_read()
    {
        QFETCH(QString, case_);
        QFETCH(bool, read_ok);
        QFETCH(QString, cfa);
        MachineState s = state_with(QStringLiteral("empty"));
        if (case_ == QLatin1String("empty prefs"))
            s.prefs = json::object();
        else if (case_ == QLatin1String("no defender"))
        {
            auto cap = std::make_shared<cvn::backend::CapabilityProfile>();
            cap->defender_available = false;
            s._capability = cap;
        }
        else if (case_ == QLatin1String("no capability"))
            s._capability.reset();
        else if (case_ == QLatin1String("audit"))
            s.prefs["EnableControlledFolderAccess"] = 2;
        const LearningInputs in = learning_inputs(s);
        QCOMPARE(in.read_ok, read_ok);
        CVN_COMPARE_JSON(in.cfa_value, json::parse(cfa.toStdString()));
    }

    void server_role_comes_from_the_capability()
    {
        MachineState s = state_with(QStringLiteral("empty"));
        QVERIFY(!learning_inputs(s).is_server);
        auto cap = std::make_shared<cvn::backend::CapabilityProfile>();
        cap->defender_available = true;
        cap->is_server = true;
        s._capability = cap;
        QVERIFY(learning_inputs(s).is_server);
    }

    void choosing_proposals()
    {
        std::vector<cvn::backend::Suggestion> all(3);
        all[0].path = "a";
        all[1].path = "b";
        all[1].preselected = true;
        all[2].path = "c";
        const auto chosen = choose_suggestions(all, {2, 0, 2});
        QCOMPARE(chosen.size(), std::size_t(2));
        QCOMPARE(chosen[0].path, std::string("c"));
        QCOMPARE(chosen[1].path, std::string("a"));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, choose_suggestions(all, {0, 3}));
        const auto pre = preselected_suggestions(all);
        QCOMPARE(pre.size(), std::size_t(1));
        QCOMPARE(pre[0].path, std::string("b"));
    }
};

QTEST_GUILESS_MAIN(TestLearningInputs)
#include "tst_learning_inputs.moc"
