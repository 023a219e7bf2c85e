// cvn-test-label: gui
// The desktop program's one write path against the Windows stand-in: a small window hosts the real flow, the
// real dialogs are answered through their buttons, and what reached the simulated machine, the snapshot folder
// and the change-log is read back from the files.
#include "ui/apply_flow.h"
#include "ui/background_task.h"
#include "ui/confirm_dialog.h"
#include "ui/help_center.h"
#include "ui/main_tabs.h"
#include "ui/tamper_guides.h"
#include "ui/widgets/theme.h"
#include "ui/window_apply_flow.h"

#include "../e2e/sim_case.h"
#include "backend/asr.h"
#include "backend/defender_backend.h"
#include "controller.h"
#include "cvn_test.h"
#include "model/settings_schema.h"
#include "util/changelog.h"
#include "util/snapshots.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <memory>

using namespace cvn;
using backend::Action;

namespace
{
const std::string RULE_15 = "01443614-cd74-433a-b99e-2ecdc07bfc25";
// Long enough for a whole read and a transaction of the stand-in on a loaded machine.
constexpr int WAIT_MS = 30000;

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

Action set_action(std::string_view key, const json& value)
{
    return backend::set_setting_action(*model::setting_by_key(key), value);
}

// The window the flow runs in: its busy state, its tasks, its state and what it was asked to do.
class TestHost : public QWidget, public ui::ApplyHost
{
public:
    TestHost() : flow(*this) { resize(900, 700); }

    QWidget* flow_window() override { return this; }
    bool busy() const override { return tasks > 0; }
    ui::StatePtr current_state() const override { return state; }
    void set_busy(const QString& text) override { status = text; }
    void set_ready(const QString& text) override { status = text; }
    void run_bg(std::function<QVariant()> work, std::function<void(const QVariant&)> on_done,
                const QString& error_prefix, bool apply, int bound_ms) override
    {
        if (apply)
            apply_bound = bound_ms;
        auto* task = new ui::BackgroundTask(std::move(work), this);
        ++tasks;
        QObject::connect(task, &ui::BackgroundTask::done, this, [on_done](const QVariant& v) { on_done(v); });
        QObject::connect(task, &ui::BackgroundTask::failed, this, [this, error_prefix](const QString& text) {
            failures << error_prefix + QStringLiteral(": ") + text;
            status = QStringLiteral("Ready.");
        });
        QObject::connect(task, &QThread::finished, this, [this, task] {
            --tasks;
            task->deleteLater();
        });
        task->start();
    }
    void distribute(ui::StatePtr next) override
    {
        state = std::move(next);
        ++distributions;
        status = QStringLiteral("Ready.");
        flow.state_distributed(*state);
    }
    void refresh() override
    {
        if (busy())
            return;
        ++refreshes;
        set_busy(QStringLiteral("Reading Defender state ..."));
        run_bg(
            [] {
                return QVariant::fromValue(
                    std::make_shared<const MachineState>(controller::read_state({.include_events = true})));
            },
            [this](const QVariant& v) { distribute(v.value<std::shared_ptr<const MachineState>>()); },
            QStringLiteral("Could not read state"), false, 0);
    }
    bool has_elevated_exclusions() const override { return elevated; }
    void mark_elevated_exclusions_stale() override { stale = true; }

    ui::ApplyFlow flow;
    ui::StatePtr state;
    int tasks = 0;
    int distributions = 0;
    int refreshes = 0;
    int apply_bound = 0;
    bool elevated = false;
    bool stale = false;
    QString status;
    QStringList failures;
};
} // namespace

class TestApplyFlow : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::SimCase> m_sim;
    std::unique_ptr<test::TmpDir> m_tmp;
    std::unique_ptr<TestHost> m_host;

    json bulk_reads() const
    {
        const json m = m_sim->machine();
        return m.contains("bulk_reads") ? m["bulk_reads"] : json::array();
    }

    std::size_t journal_size() const
    {
        const json m = m_sim->machine();
        return m.contains("journal") ? m["journal"].size() : 0;
    }

    // The host after its first read of the machine.
    bool start_host()
    {
        m_host = std::make_unique<TestHost>();
        m_host->show();
        m_host->refresh();
        return QTest::qWaitFor([this] { return m_host->state && !m_host->busy(); }, WAIT_MS);
    }

    bool idle() const
    {
        return QTest::qWaitFor([this] { return !m_host->busy(); }, WAIT_MS);
    }

    QMessageBox* wait_box() const
    {
        // A box that was answered is hidden at once but deleted later.
        (void)QTest::qWaitFor(
            [this] { return m_host->flow.message_box() != nullptr && m_host->flow.message_box()->isVisible(); },
            WAIT_MS);
        return m_host->flow.message_box();
    }

    // Closes the message on screen with its default button and returns its text.
    QString close_box() const
    {
        QMessageBox* box = wait_box();
        if (box == nullptr)
            return {};
        const QString text = box->text();
        box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->reject();
        (void)QTest::qWaitFor([this, box] { return m_host->flow.message_box() != box; }, WAIT_MS);
        return text;
    }

    ui::ConfirmDialog* wait_dialog() const
    {
        (void)QTest::qWaitFor([this] { return m_host->flow.confirm_dialog() != nullptr; }, 2000);
        return m_host->flow.confirm_dialog();
    }

private Q_SLOTS:
    void init()
    {
        m_sim = std::make_unique<test::SimCase>();
        m_tmp = std::make_unique<test::TmpDir>();
        m_sim->edit([](json& m) { m["faults"]["record_bulk_reads"] = true; });
    }

    void cleanup()
    {
        if (m_host)
            QVERIFY(idle());
        m_host.reset();
        m_tmp.reset();
        m_sim.reset();
    }

    void confirmed_batch_applies_logs_and_rereads_only_what_changed()
    {
        QVERIFY(start_host());
        const std::size_t reads_before = bulk_reads().size();
        m_host->flow.apply_actions({backend::remove_exclusion_action("extension", ".iso")});
        ui::ConfirmDialog* dialog = wait_dialog();
        QVERIFY(dialog != nullptr);
        QVERIFY(dialog->windowModality() == Qt::WindowModal);
        QCOMPARE(dialog->action_list()->count(), 1);
        // The entry as the administrator reads it, not the stored form ("['.iso' -> None]").
        QCOMPARE(dialog->action_list()->item(0)->text(),
                 QString::fromUtf8("Remove extension exclusion: .iso  [.iso \u2192 (none)]"));
        QVERIFY(
            dialog->script_view()->toPlainText().contains(QStringLiteral("Remove-MpPreference -ExclusionExtension")));
        QVERIFY(dialog->header()->text().contains(QStringLiteral("<b>1 change(s)</b>")));
        dialog->apply_button()->click();

        const QString text = close_box();
        QVERIFY(idle());
        CVN_COMPARE_JSON(m_sim->prefs()["ExclusionExtension"], json::array({".vhdx"}));
        const std::vector<std::filesystem::path> snapshots = util::list_snapshots();
        QCOMPARE(snapshots.size(), std::size_t(1));
        QVERIFY2(text.startsWith(QStringLiteral("Applied 1 change(s); 0 failed; 0 skipped.")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Backup snapshot:\n") + QString::fromStdString(snapshots[0].string())),
                 qPrintable(text));
        const std::vector<util::ChangeEntry> log = util::read_all().entries;
        QCOMPARE(log.size(), std::size_t(1));
        QCOMPARE(log[0].result, std::string("ok"));
        QCOMPARE(log[0].source, std::string("user"));
        // Two reads since the first: the snapshot's full one, then only prefs after a list edit.
        const json reads = bulk_reads();
        QCOMPARE(reads.size(), reads_before + 2);
        CVN_COMPARE_JSON(reads.back(), json::array({"prefs"}));
        QCOMPARE(m_host->distributions, 2);
        QCOMPARE(m_host->status, QStringLiteral("Ready."));
    }

    void cancel_changes_nothing()
    {
        QVERIFY(start_host());
        const std::size_t journal = journal_size();
        bool called = false;
        m_host->flow.apply_actions({backend::remove_exclusion_action("extension", ".iso")}, "user",
                                   [&called] { called = true; });
        ui::ConfirmDialog* dialog = wait_dialog();
        QVERIFY(dialog != nullptr);
        dialog->cancel_button()->click();
        QTest::qWait(50);
        QVERIFY(!m_host->busy());
        QCOMPARE(journal_size(), journal);
        QVERIFY(util::list_snapshots().empty());
        QVERIFY(util::read_all().entries.empty());
        QVERIFY(!called);
        QVERIFY(m_host->flow.message_box() == nullptr);
    }

    void tamper_protected_setting_opens_the_guide_and_writes_nothing()
    {
        QVERIFY(start_host());
        const std::size_t journal = journal_size();
        const int refreshes = m_host->refreshes;
        m_host->flow.apply_actions({set_action("realtime_monitoring", json(false))});
        QVERIFY(m_host->flow.confirm_dialog() == nullptr);
        ui::TamperChangeWizard* guide = m_host->flow.change_guide();
        QVERIFY(guide != nullptr);
        QVERIFY(guide->windowModality() == Qt::WindowModal);
        QCOMPARE(guide->action_list()->count(), 1);
        QVERIFY(guide->action_list()->item(0)->text().contains(
            q(std::string(model::setting_by_key("realtime_monitoring")->label))));
        QVERIFY(guide->rest_button() == nullptr);
        guide->close_button()->click();
        // The guide is followed by a full read.
        QVERIFY(QTest::qWaitFor([&] { return m_host->refreshes == refreshes + 1; }, WAIT_MS));
        QVERIFY(idle());
        QCOMPARE(journal_size(), journal);
        QVERIFY(util::read_all().entries.empty());
        QVERIFY(util::list_snapshots().empty());
    }

    void guarded_batch_offers_the_rest()
    {
        QVERIFY(start_host());
        m_host->flow.apply_actions(
            {set_action("realtime_monitoring", json(false)), backend::set_rule_action(RULE_15, json("AuditMode"))});
        ui::TamperChangeWizard* guide = m_host->flow.change_guide();
        QVERIFY(guide != nullptr);
        QCOMPARE(guide->action_list()->count(), 1);
        QVERIFY(guide->rest_button() != nullptr);
        QCOMPARE(guide->rest_button()->text(), QStringLiteral("Apply the other 1 change(s) ..."));
        guide->rest_button()->click();
        ui::ConfirmDialog* dialog = wait_dialog();
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->action_list()->count(), 1);
        QVERIFY(dialog->action_list()->item(0)->text().contains(QStringLiteral("ASR")));
        dialog->cancel_button()->click();
        QVERIFY(util::read_all().entries.empty());
    }

    void silently_ignored_write_is_reported_and_then_guided()
    {
        // The machine's Tamper Protection also guards e-mail scanning, which the program does not know yet.
        m_sim->edit([](json& m) { m["defender"]["tamper_guarded"].push_back("DisableEmailScanning"); });
        QVERIFY(start_host());
        m_host->flow.apply_actions({set_action("email_scanning", json(true))});
        ui::ConfirmDialog* dialog = wait_dialog();
        QVERIFY(dialog != nullptr);
        dialog->apply_button()->click();
        const QString outcome = close_box();
        QVERIFY2(outcome.startsWith(QStringLiteral("Applied 1 change(s)")), qPrintable(outcome));
        QMessageBox* box = wait_box();
        QVERIFY(box != nullptr);
        const QString blocked = box->text();
        QVERIFY2(blocked.startsWith(QStringLiteral("1 change(s) did NOT take effect - Tamper Protection is blocking "
                                                   "them:\n- E-mail scanning")),
                 qPrintable(blocked));
        QList<QAbstractButton*> buttons = box->buttons();
        QVERIFY(std::any_of(buttons.begin(), buttons.end(), [](QAbstractButton* b) {
            return b->text() == QStringLiteral("Open Windows Security (Tamper Protection)");
        }));
        close_box();
        const std::vector<util::ChangeEntry> log = util::read_all().entries;
        QCOMPARE(log.size(), std::size_t(2));
        QCOMPARE(log[1].result, std::string("not_effective"));

        // The next attempt is guided before anything runs.
        const std::size_t journal = journal_size();
        m_host->flow.apply_actions({set_action("email_scanning", json(true))});
        QVERIFY(m_host->flow.change_guide() != nullptr);
        QVERIFY(m_host->flow.confirm_dialog() == nullptr);
        m_host->flow.change_guide()->close_button()->click();
        QVERIFY(idle());
        QCOMPARE(journal_size(), journal);
    }

    void declined_uac_reports_and_logs_nothing()
    {
        m_sim->edit([](json& m) { m["faults"]["uac"] = "decline"; });
        QVERIFY(start_host());
        const std::size_t reads = bulk_reads().size();
        bool called = false;
        m_host->flow.apply_actions({backend::set_rule_action(RULE_15, json("AuditMode"))}, "learning-start",
                                   [&called] { called = true; });
        wait_dialog()->apply_button()->click();
        const QString text = close_box();
        QVERIFY2(text.startsWith(QStringLiteral("Transaction error:\n")), qPrintable(text));
        QVERIFY(idle());
        QTest::qWait(50);
        QCOMPARE(m_host->status, QStringLiteral("Ready."));
        QVERIFY(util::read_all().entries.empty());
        // Only the snapshot's read: no re-read after a transaction error, and the callback did not run.
        QCOMPARE(bulk_reads().size(), reads + 1);
        QVERIFY(!called);
    }

    void constrained_language_refuses_before_the_dialog()
    {
        m_sim->edit([](json& m) { m["powershell"]["language_mode"] = "ConstrainedLanguage"; });
        QVERIFY(start_host());
        m_host->flow.apply_actions({backend::set_rule_action(RULE_15, json("AuditMode"))});
        QVERIFY(m_host->flow.confirm_dialog() == nullptr);
        const QString text = close_box();
        QVERIFY2(text.contains(QStringLiteral("Constrained Language Mode")), qPrintable(text));
        QVERIFY(!m_host->busy());
        QVERIFY(util::list_snapshots().empty());
    }

    void unknown_outcome_rereads_everything_and_names_the_snapshot()
    {
        m_sim->edit([](json& m) { m["faults"]["result_file"] = "missing"; });
        QVERIFY(start_host());
        m_host->elevated = true;
        const int refreshes = m_host->refreshes;
        m_host->flow.apply_actions({backend::set_rule_action(RULE_15, json("AuditMode")),
                                    backend::remove_exclusion_action("extension", ".iso")});
        wait_dialog()->apply_button()->click();
        const QString text = close_box();
        QVERIFY(idle());
        QCOMPARE(m_host->refreshes, refreshes + 1);
        QVERIFY(m_host->stale);
        QVERIFY2(text.startsWith(QStringLiteral("Transaction error:\n")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("No verified result came back")), qPrintable(text));
        const std::vector<std::filesystem::path> snapshots = util::list_snapshots();
        QCOMPARE(snapshots.size(), std::size_t(1));
        QVERIFY2(text.contains(QStringLiteral("(Profile > Roll back to last snapshot):\n") +
                               QString::fromStdString(snapshots[0].string())),
                 qPrintable(text));
        for (const util::ChangeEntry& e : util::read_all().entries)
            QCOMPARE(e.result, std::string("unknown"));
    }

    void risky_exclusion_needs_a_second_answer_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::addRow("declined") << false;
        QTest::addRow("accepted") << true;
    }
    void risky_exclusion_needs_a_second_answer()
    {
        QFETCH(bool, accept);
        QVERIFY(start_host());
        m_host->flow.apply_actions({backend::add_exclusion_action("path", "D:\\")});
        ui::ConfirmDialog* dialog = wait_dialog();
        QVERIFY(dialog != nullptr);
        QVERIFY(dialog->warning_box() != nullptr);
        QVERIFY(dialog->warning_box()->text().contains(QStringLiteral("carry a named risk")));
        dialog->apply_button()->click();
        QMessageBox* question = wait_box();
        QVERIFY(question != nullptr);
        QVERIFY2(question->text().startsWith(QStringLiteral("Add 1 exclusion(s) with a named risk anyway?")),
                 qPrintable(question->text()));
        QCOMPARE(question->defaultButton(), question->button(QMessageBox::No));
        question->button(accept ? QMessageBox::Yes : QMessageBox::No)->click();
        if (accept)
        {
            QVERIFY(close_box().startsWith(QStringLiteral("Applied 1 change(s)")));
            QVERIFY(idle());
        }
        QCOMPARE(util::read_all().entries.size(), std::size_t(accept ? 1 : 0));
    }

    void busy_window_refuses_and_keeps_the_running_callback()
    {
        m_sim->edit([](json& m) { m["faults"]["elevated_delay"] = 1.5; });
        QVERIFY(start_host());
        int first = 0;
        int second = 0;
        m_host->flow.apply_actions({backend::set_rule_action(RULE_15, json("AuditMode"))}, "user",
                                   [&first] { ++first; });
        wait_dialog()->apply_button()->click();
        QVERIFY(m_host->busy());
        QVERIFY(m_host->status.startsWith(QStringLiteral("Applying 1 change(s)")));
        QVERIFY(m_host->apply_bound >= ui::ApplyFlow::apply_bound_ms(1));
        m_host->flow.apply_actions({backend::remove_exclusion_action("extension", ".iso")}, "user",
                                   [&second] { ++second; });
        QCOMPARE(close_box(), QStringLiteral("Please wait - an operation is still running."));
        QVERIFY(close_box().startsWith(QStringLiteral("Applied 1 change(s)")));
        QVERIFY(idle());
        QTest::qWait(50);
        QCOMPARE(first, 1);
        QCOMPARE(second, 0);
    }

    void dialog_shows_counts_notes_and_help()
    {
        QVERIFY(start_host());
        Action managed = set_action("pua_protection", json(1));
        managed.managed = true;
        m_host->flow.apply_actions({managed, backend::set_rule_action(RULE_15, json("AuditMode"))}, "user", {},
                                   {.uac_prompts = 2});
        ui::ConfirmDialog* dialog = wait_dialog();
        QVERIFY(dialog != nullptr);
        QVERIFY(dialog->header()->text().contains(QStringLiteral("<b>2 change(s)</b>")));
        QVERIFY(dialog->header()->text().contains(QStringLiteral("This needs 2 UAC prompts")));
        QVERIFY(dialog->action_list()->item(0)->text().contains(QStringLiteral("[MANAGED - will be skipped]")));
        QVERIFY(!dialog->script_view()->toPlainText().contains(QStringLiteral("PUAProtection")));
        // F1 opens the dialog's page and leaves the dialog open.
        QTest::keyClick(dialog->action_list(), Qt::Key_F1);
        ui::HelpCenter* help = ui::show_help(std::nullopt);
        QVERIFY(help->current().has_value());
        QCOMPARE(help->current()->value, QStringLiteral("dialogs.confirm-apply"));
        QVERIFY(dialog->isVisible());
        dialog->apply_button()->click();
        const QString text = close_box();
        QVERIFY2(text.startsWith(QStringLiteral("Applied 1 change(s); 0 failed; 1 skipped.")), qPrintable(text));
        help->hide();
    }

    void self_lockout_guard_adds_counts_and_names()
    {
        // A packaged program file the guard can exclude, as an installed copy has.
        QTemporaryDir folder;
        const std::filesystem::path exe = std::filesystem::path(folder.path().toStdString()) / "cvn";
        std::ofstream(exe) << "MZ";
        std::filesystem::permissions(exe, std::filesystem::perms(0755));
        std::filesystem::permissions(exe.parent_path(), std::filesystem::perms(0755));
        qputenv("CVN_OWN_EXE", QByteArray::fromStdString(exe.string()));
        QVERIFY(start_host());
        m_host->flow.apply_actions({backend::set_rule_action(RULE_15, json("Enabled"))});
        ui::ConfirmDialog* dialog = wait_dialog();
        qunsetenv("CVN_OWN_EXE");
        QVERIFY(dialog != nullptr);
        QVERIFY(dialog->header()->text().contains(QStringLiteral("<b>2 change(s)</b>")));
        QCOMPARE(dialog->action_list()->count(), 2);
        QVERIFY(dialog->warning_box() != nullptr);
        const QString warnings = dialog->warning_box()->text();
        QVERIFY2(warnings.contains(QStringLiteral("CVN added 1 self-protection exclusion(s) to this batch so it does "
                                                  "not block itself:\n- ") +
                                   dialog->action_list()->item(0)->text()),
                 qPrintable(warnings));
        dialog->apply_button()->click();
        const QString text = close_box();
        QVERIFY2(text.startsWith(QStringLiteral("Applied 2 change(s)")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Of these, 1 self-protection exclusion(s)")), qPrintable(text));
    }

    void main_window_runs_the_flow_and_waits_for_it_when_quitting()
    {
        m_sim->edit([](json& m) { m["faults"]["elevated_delay"] = 1.5; });
        ui::MainWindow window(ui::main_tab_factories());
        ui::ApplyFlow* flow = ui::install_apply_flow(window);
        QCOMPARE(ui::apply_flow_of(window), flow);
        window.show();
        window.refresh();
        QVERIFY(QTest::qWaitFor([&] { return window.state() != nullptr && !window.busy(); }, WAIT_MS));
        auto* overview = dynamic_cast<ui::OverviewMainTab*>(window.tab("overview"));
        QVERIFY(overview != nullptr);
        QVERIFY(overview->overview()->header()->text().contains(QStringLiteral("Windows 11 Pro")));

        window.apply_actions({backend::set_rule_action(RULE_15, json("AuditMode"))});
        QVERIFY(QTest::qWaitFor([&] { return flow->confirm_dialog() != nullptr; }, 2000));
        flow->confirm_dialog()->apply_button()->click();
        QVERIFY(window.busy());
        // Quitting now asks first; yes, and the quit waits for the apply to end.
        QString question;
        QTimer::singleShot(0, [&question] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            {
                question = box->text();
                box->button(QMessageBox::Yes)->click();
            }
        });
        QVERIFY(window.confirm_quit());
        QVERIFY2(question.startsWith(QStringLiteral("Changes are still being applied.")), qPrintable(question));
        window.shutdown();
        const std::vector<util::ChangeEntry> log = util::read_all().entries;
        QCOMPARE(log.size(), std::size_t(1));
        QCOMPARE(log[0].result, std::string("ok"));
        QCOMPARE(util::list_snapshots().size(), std::size_t(1));
    }

    void reenable_guide_checks_on_a_worker()
    {
        m_sim->edit([](json& m) { m["defender"]["status"]["IsTamperProtected"] = false; });
        QVERIFY(start_host());
        m_host->flow.launch_reenable_wizard();
        ui::TamperReenableWizard* guide = m_host->flow.reenable_guide();
        QVERIFY(guide != nullptr);
        QVERIFY(guide->windowModality() == Qt::WindowModal);
        QVERIFY(guide->result_label()->text().isEmpty());
        guide->check_button()->click();
        // The read runs in the background: the button waits for it, the window is busy.
        QVERIFY(!guide->check_button()->isEnabled());
        QVERIFY(m_host->busy());
        QVERIFY(QTest::qWaitFor([&] { return guide->check_button()->isEnabled(); }, WAIT_MS));
        QCOMPARE(guide->result_label()->text(), QStringLiteral("Tamper Protection is still OFF."));
        QVERIFY(guide->result_label()->styleSheet().contains(ui::danger_color()));

        m_sim->edit([](json& m) { m["defender"]["status"]["IsTamperProtected"] = true; });
        guide->check_button()->click();
        QVERIFY(QTest::qWaitFor([&] { return guide->check_button()->isEnabled(); }, WAIT_MS));
        QCOMPARE(guide->result_label()->text(),
                 QStringLiteral("Tamper Protection is back ON - your machine is protected again."));
        QVERIFY(guide->result_label()->styleSheet().contains(ui::accent(ui::ACCENT_SETTINGS)));
        const int refreshes = m_host->refreshes;
        guide->close_button()->click();
        QVERIFY(QTest::qWaitFor([&] { return m_host->refreshes == refreshes + 1; }, WAIT_MS));
    }
};

QTEST_MAIN(TestApplyFlow)
#include "tst_apply_flow.moc"
