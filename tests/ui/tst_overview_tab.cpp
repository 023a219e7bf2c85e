// cvn-test-label: gui
// The Overview after reading the stand-in's demo machine: badges against the catalog's own rules, the ASR
// summary, the Tamper Protection line and lock marks, the header warnings, and help from every row.
#include "ui/help_center.h"
#include "ui/overview_tab.h"
#include "ui/widgets/badges.h"
#include "ui/widgets/theme.h"

#include "../e2e/judgment_cases.h"
#include "../e2e/server_cases.h"
#include "../e2e/sim_case.h"
#include "controller.h"
#include "cvn_test.h"
#include "model/settings_schema.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <map>
#include <memory>

using namespace cvn;
using ui::OverviewTab;

namespace
{
QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

constexpr int KEY_ROLE = Qt::UserRole + 1;

QTreeWidgetItem* row_of(QTreeWidget* tree, const QString& key)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
    {
        if ((*it)->data(OverviewTab::COL_SETTING, KEY_ROLE).toString() == key)
            return *it;
    }
    return nullptr;
}

// The severity the catalog's own functions give a setting on this machine, worked out apart from the tab.
std::string expected_severity(const model::Setting& s, const MachineState& state, const json& current)
{
    const std::string_view st = state._capability->setting_state(s, *state._policy);
    if (st == "readonly")
        return std::string(model::status_posture(s, current).value_or("readonly"));
    if (st == "managed" || st == "unsupported")
        return std::string(st);
    if (!s.settable())
        return "readonly";
    return std::string(model::setting_posture(s, current));
}
} // namespace

class TestOverviewTab : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::SimCase> m_sim;
    std::unique_ptr<test::TmpDir> m_tmp;

    MachineState read() const { return controller::read_state({}); }

private Q_SLOTS:
    void init()
    {
        m_sim = std::make_unique<test::SimCase>();
        m_tmp = std::make_unique<test::TmpDir>();
    }

    void cleanup()
    {
        m_tmp.reset();
        m_sim.reset();
    }

    void badges_follow_state_then_posture()
    {
        const MachineState state = read();
        OverviewTab tab({});
        QCOMPARE(tab.header()->text(), QStringLiteral("Loading ..."));
        tab.update_state(state);
        int checked = 0;
        for (const json& row : state.settings)
        {
            const model::Setting* s = model::setting_by_key(row["key"].get<std::string>());
            QVERIFY(s != nullptr);
            QTreeWidgetItem* item = row_of(tab.tree(), q(row["key"].get<std::string>()));
            QVERIFY2(item != nullptr, row["key"].dump().c_str());
            const std::string severity = expected_severity(*s, state, row["current"]);
            QCOMPARE(item->text(OverviewTab::COL_STATUS), ui::severity_label(severity));
            QCOMPARE(item->foreground(OverviewTab::COL_STATUS).color().name(), ui::severity_color(severity));
            // Unknown is never good.
            if (row["current"].is_null())
                QVERIFY(severity != "good");
            ++checked;
        }
        QCOMPARE(checked, static_cast<int>(model::SETTINGS.size()));
        // On the demo machine PUA protection is managed by policy, the device facts are read-only.
        QCOMPARE(row_of(tab.tree(), QStringLiteral("pua_protection"))->text(OverviewTab::COL_STATUS),
                 QStringLiteral("Managed"));
        QCOMPARE(row_of(tab.tree(), QStringLiteral("hvci"))->text(OverviewTab::COL_STATUS), QStringLiteral("Info"));
        // Categories as the catalog names them, in order of first appearance.
        QStringList categories;
        for (int i = 0; i < tab.tree()->topLevelItemCount() - 1; ++i)
            categories << tab.tree()->topLevelItem(i)->text(0);
        QCOMPARE(categories.first(), QStringLiteral("realtime"));
        QCOMPARE(categories.last(), QStringLiteral("readonly"));
    }

    void asr_summary_counts_every_rule()
    {
        const MachineState state = read();
        std::map<std::string, int> counts;
        for (const json& row : state.asr_config)
            ++counts[row["action"].get<std::string>()];
        QString expected;
        for (const auto& [name, count] : counts)
            expected += (expected.isEmpty() ? QString() : QStringLiteral(", ")) + q(name) + QStringLiteral(":") +
                        QString::number(count);
        OverviewTab tab({});
        tab.update_state(state);
        QTreeWidgetItem* summary = tab.tree()->topLevelItem(tab.tree()->topLevelItemCount() - 1);
        QCOMPARE(summary->text(0), QStringLiteral("ASR rules (%1)").arg(state.asr_config.size()));
        QCOMPARE(summary->text(1), expected);
        QCOMPARE(summary->data(0, KEY_ROLE).toString(), QStringLiteral("_asr"));

        // A failed ASR read counts its rules under Unknown and colours like Review, never like OK.
        MachineState failed = state;
        for (json& row : failed.asr_config)
            row["action"] = "Unknown";
        tab.update_state(failed);
        summary = tab.tree()->topLevelItem(tab.tree()->topLevelItemCount() - 1);
        QCOMPARE(summary->text(1), QStringLiteral("Unknown:%1").arg(state.asr_config.size()));
        QVERIFY(summary->foreground(1).color().name() != ui::severity_color("good"));
    }

    void tamper_line_and_lock_marks_data()
    {
        QTest::addColumn<QString>("tamper"); // "on", "off" or "unknown"
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("button");
        QTest::addColumn<QString>("mark");
        QTest::addRow("on") << "on" << QStringLiteral("🔒 Tamper Protection is ACTIVE") << false << QStringLiteral("🔒 ");
        QTest::addRow("off") << "off" << QStringLiteral("🔓 Tamper Protection is DISABLED") << true
                             << QStringLiteral("🔓 ");
        QTest::addRow("unknown") << "unknown" << QString() << false << QStringLiteral("🔓 ");
    }
    void tamper_line_and_lock_marks()
    {
        QFETCH(QString, tamper);
        QFETCH(QString, line);
        QFETCH(bool, button);
        QFETCH(QString, mark);
        MachineState state = read();
        state.capability["is_tamper_protected"] =
            tamper == QLatin1String("unknown") ? json(nullptr) : json(tamper == QLatin1String("on"));
        int reenabled = 0;
        OverviewTab tab([&reenabled] { ++reenabled; });
        tab.show();
        tab.update_state(state);
        QCOMPARE(tab.tamper_label()->isVisible(), !line.isEmpty());
        if (!line.isEmpty())
            QCOMPARE(tab.tamper_label()->text(), line);
        QCOMPARE(tab.tamper_button()->isVisible(), button);
        if (button)
        {
            tab.tamper_button()->click();
            QCOMPARE(reenabled, 1);
        }
        const QString label = row_of(tab.tree(), QStringLiteral("realtime_monitoring"))->text(0);
        QVERIFY2(label.startsWith(mark), qPrintable(label));
        // A setting Tamper Protection does not guard carries no mark.
        QVERIFY(!row_of(tab.tree(), QStringLiteral("cloud_block_level"))->text(0).startsWith(mark));
    }

    void header_names_the_system_and_its_limits()
    {
        MachineState state = read();
        OverviewTab tab({});
        tab.update_state(state);
        const QString plain = tab.header()->text();
        QVERIFY2(plain.contains(QStringLiteral("<b>Windows 11 Pro (23H2)</b>")), qPrintable(plain));
        QVERIFY(plain.contains(q("Defender <b>" + state.capability["am_product_version"].get<std::string>() + "</b>")));
        state.capability["is_passive"] = true;
        state.capability["is_constrained_language"] = true;
        state.capability["is_elevated"] = false;
        state.capability["os_caption"] = "<i>x</i>";
        state.capability.erase("ps_version");
        tab.update_state(state);
        const QString text = tab.header()->text();
        QVERIFY2(text.contains(QStringLiteral("&#9888; not elevated - writes will prompt for UAC &middot; Defender is "
                                              "in PASSIVE mode - many settings have no effect &middot; Constrained "
                                              "Language Mode (App Control)")),
                 qPrintable(text));
        // Values from the machine are text, never markup; a missing one shows as "-".
        QVERIFY(text.contains(QStringLiteral("<b>&lt;i&gt;x&lt;/i&gt;</b>")));
        QVERIFY(text.contains(QStringLiteral("PowerShell -")));
    }

    // A failed event read or a missing log is never "no events", and events left out are named.
    void header_warns_of_what_the_event_reads_could_not_see_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("skipped");
        QTest::addColumn<QString>("warning"); // empty: none
        QTest::addRow("all read") << "ok" << 0 << "";
        QTest::addRow("a failed read") << "read_failed" << 0
                                       << "Defender's events could not be read - what was blocked is unknown";
        QTest::addRow("the log missing") << "log_missing" << 0
                                         << "Defender's operational event log does not exist on this machine";
        QTest::addRow("the log disabled")
            << "log_disabled" << 0 << "Defender's operational event log is disabled - no new events are recorded";
        QTest::addRow("events left out") << "ok" << 3 << "3 event(s) could not be read and are left out";
    }
    void header_warns_of_what_the_event_reads_could_not_see()
    {
        QFETCH(QString, status);
        QFETCH(int, skipped);
        QFETCH(QString, warning);
        MachineState state = controller::read_state({.include_events = true});
        state.capability["is_elevated"] = true;
        backend::EventReadOutcome outcome;
        outcome.status = status == QLatin1String("read_failed")    ? backend::EventLogStatus::read_failed
                         : status == QLatin1String("log_missing")  ? backend::EventLogStatus::log_missing
                         : status == QLatin1String("log_disabled") ? backend::EventLogStatus::log_disabled
                                                                   : backend::EventLogStatus::ok;
        outcome.skipped = static_cast<std::size_t>(skipped);
        state.event_reads["cfa_events"] = outcome;
        OverviewTab tab({});
        tab.update_state(state);
        const QString text = tab.header()->text();
        if (warning.isEmpty())
            QVERIFY2(!text.contains(QStringLiteral("&#9888;")), qPrintable(text));
        else
            QVERIFY2(text.contains(QStringLiteral("&#9888; ") + warning), qPrintable(text));
    }

    // The machines of the command line's judgment test: the Overview tells each as cvn status does.
    void judgments_match_the_command_line_data()
    {
        QTest::addColumn<int>("index");
        for (std::size_t i = 0; i < test::judgment_cases().size(); ++i)
            QTest::addRow("%s", test::judgment_cases()[i].name.c_str()) << static_cast<int>(i);
    }
    void judgments_match_the_command_line()
    {
        QFETCH(int, index);
        const test::JudgmentCase& c = test::judgment_cases()[static_cast<std::size_t>(index)];
        m_sim->edit(c.edit);
        OverviewTab tab({});
        tab.update_state(read());

        // Tamper Protection is judged like a setting; unknown stays information, never off.
        QTreeWidgetItem* tamper = row_of(tab.tree(), QStringLiteral("tamper_protection"));
        QVERIFY(tamper != nullptr);
        const std::string severity = c.tamper_posture.empty() ? "readonly" : c.tamper_posture;
        QCOMPARE(tamper->text(OverviewTab::COL_STATUS), ui::severity_label(severity));
        QCOMPARE(tamper->foreground(OverviewTab::COL_STATUS).color().name(), ui::severity_color(severity));
        QCOMPARE(tamper->text(OverviewTab::COL_CURRENT), c.tamper_posture == "good"  ? QStringLiteral("on")
                                                         : c.tamper_posture == "bad" ? QStringLiteral("off")
                                                                                     : QStringLiteral("-"));
        QCOMPARE(tamper->text(OverviewTab::COL_RECOMMENDED), QStringLiteral("on"));
        QCOMPARE(tamper->toolTip(OverviewTab::COL_STATUS),
                 c.tamper_posture == "bad" ? QStringLiteral("Turn it back on in Windows Security: the guide \"Turn "
                                                            "Tamper Protection back on\" shows the steps. CVN never "
                                                            "switches it itself.")
                                           : QString());

        // A failed policy read: every settable row counts as managed, but none says "Managed".
        const QString words = q(test::policy_unknown_words());
        QCOMPARE(tab.header()->text().contains(QStringLiteral("Settings and ASR rules: ") + words), c.policy_failed);
        for (const model::Setting& s : model::settable_settings())
        {
            QTreeWidgetItem* item = row_of(tab.tree(), q(std::string(s.key)));
            QVERIFY(item != nullptr);
            if (!c.policy_failed)
                continue;
            QCOMPARE(item->text(OverviewTab::COL_STATUS), QStringLiteral("Policy unknown"));
            QCOMPARE(item->foreground(OverviewTab::COL_STATUS).color().name(), ui::severity_color("warn"));
            QCOMPARE(item->toolTip(OverviewTab::COL_STATUS), words);
        }
        if (!c.policy_failed)
            QCOMPARE(row_of(tab.tree(), QStringLiteral("pua_protection"))->text(OverviewTab::COL_STATUS),
                     QStringLiteral("Managed"));
        QTreeWidgetItem* summary = tab.tree()->topLevelItem(tab.tree()->topLevelItemCount() - 1);
        QCOMPARE(summary->toolTip(OverviewTab::COL_STATUS), c.policy_failed ? words : QString());
    }

    // The command line's table of machines: a mode Windows Server does not enforce is never shown as good, and
    // the tab says why and what sets it.
    void server_network_protection_shows_what_is_in_force_data()
    {
        QTest::addColumn<int>("index");
        for (std::size_t i = 0; i < test::server_cases().size(); ++i)
            QTest::addRow("%s", test::server_cases()[i].name) << static_cast<int>(i);
    }
    void server_network_protection_shows_what_is_in_force()
    {
        QFETCH(int, index);
        const test::ServerCase& c = test::server_cases()[static_cast<std::size_t>(index)];
        m_sim.reset();
        const auto sim = test::server_case_machine(c);
        OverviewTab tab({});
        tab.update_state(read());
        QTreeWidgetItem* np = row_of(tab.tree(), QStringLiteral("network_protection"));
        QVERIFY(np != nullptr);
        QCOMPARE(np->text(OverviewTab::COL_CURRENT), QStringLiteral("1"));
        QCOMPARE(np->foreground(OverviewTab::COL_STATUS).color().name(), ui::severity_color(c.posture));
        const std::string enforced = c.enforced;
        const QString header = tab.header()->text();
        if (enforced == "no" || enforced == "unknown")
        {
            const QString verdict =
                enforced == "no" ? QStringLiteral("not enforced") : QStringLiteral("enforcement unknown");
            QCOMPARE(np->text(OverviewTab::COL_STATUS),
                     ui::severity_label(c.posture) + QStringLiteral(" (") + verdict + QStringLiteral(")"));
            QVERIFY2(header.contains(QStringLiteral("Network Protection - ") + verdict + QStringLiteral(": ")),
                     qPrintable(header));
            const QString tip = np->toolTip(OverviewTab::COL_STATUS);
            QVERIFY2(tip.contains(q(std::string("set it with: ") + c.command)), qPrintable(tip));
        }
        else
        {
            QCOMPARE(np->text(OverviewTab::COL_STATUS), ui::severity_label(c.posture));
            QVERIFY2(!header.contains(QStringLiteral("enforce")), qPrintable(header));
            QVERIFY(np->toolTip(OverviewTab::COL_STATUS).isEmpty());
        }
    }

    void rows_open_their_help()
    {
        OverviewTab tab({});
        tab.resize(900, 600);
        tab.show();
        tab.update_state(read());
        QTreeWidget* tree = tab.tree();
        QTreeWidgetItem* realtime = row_of(tree, QStringLiteral("realtime_monitoring"));
        tree->setCurrentItem(realtime);
        tree->setFocus();
        QTest::keyClick(tree, Qt::Key_Return);
        ui::HelpCenter* help = ui::show_help(std::nullopt);
        QCOMPARE(help->current()->value, QStringLiteral("settings.realtime_monitoring"));

        // The ASR summary opens the ASR concepts; a category row opens nothing.
        tree->setCurrentItem(tree->topLevelItem(tree->topLevelItemCount() - 1));
        QTest::keyClick(tree, Qt::Key_Return);
        QCOMPARE(help->current()->value, QStringLiteral("concepts.asr"));
        tree->setCurrentItem(tree->topLevelItem(0));
        QTest::keyClick(tree, Qt::Key_Return);
        QCOMPARE(help->current()->value, QStringLiteral("concepts.asr"));

        auto* button = qobject_cast<QToolButton*>(
            tree->itemWidget(row_of(tree, QStringLiteral("cloud_block_level")), OverviewTab::COL_HELP));
        QVERIFY(button != nullptr);
        QCOMPARE(button->accessibleName(),
                 QStringLiteral("Help: ") + q(std::string(model::setting_by_key("cloud_block_level")->label)));
        button->click();
        QCOMPARE(help->current()->value, QStringLiteral("settings.cloud_block_level"));
        help->hide();
    }
};

QTEST_MAIN(TestOverviewTab)
#include "tst_overview_tab.moc"
