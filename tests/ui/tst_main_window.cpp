// cvn-test-label: gui
// The main window against the stand-in's demo machine: its tab slots, the background reads with their
// Cancel button, the state distribution with failing tabs, the Tamper Protection frame, the elevated
// exclusion read, the restarts, the remembered geometry and quitting while work runs.
#include "gui_case.h"

#include "i18n.h"
#include "ui/background_task.h"
#include "ui/help_center.h"
#include "ui/single_instance.h"
#include "ui/ui_state.h"
#include "ui/widgets/theme.h"
#include "ui/window_apply_flow.h"
#include "util/timefmt.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <QToolButton>

#include <atomic>
#include <fstream>

using namespace cvn;
using test::RecordingTab;

namespace
{
const QString DEMO_STATUS =
    QStringLiteral("Windows 11 Pro (23H2) - Defender 4.18.24090.11 (Normal) - not elevated (writes prompt for UAC)");

QAction* menu_action(QMenuBar* bar, const QString& menu, const QString& entry)
{
    for (QAction* top : bar->actions())
    {
        if (top->text() != menu || top->menu() == nullptr)
            continue;
        for (QAction* action : top->menu()->actions())
        {
            if (action->text() == entry)
                return action;
        }
    }
    return nullptr;
}
} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<test::SimCase> m_sim;
    std::unique_ptr<ui::SingleInstanceGuard> m_guard;
    std::unique_ptr<ui::MainWindow> m_window;

    ui::MainWindow* open(const ui::TabFactories& factories)
    {
        m_window = std::make_unique<ui::MainWindow>(factories, m_guard.get());
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            return nullptr;
        return m_window.get();
    }

    RecordingTab* recorder(const char* id) const { return dynamic_cast<RecordingTab*>(m_window->tab(id)); }

    // The program's own Overview in its slot, and a recorder that counts the distributions.
    ui::MainWindow* open_with_overview()
    {
        return open(
            {{"overview", [](ui::MainWindow& w) { return new ui::OverviewMainTab(w); }}, {"asr", test::recording()}});
    }
    ui::OverviewTab* overview() const
    {
        return dynamic_cast<ui::OverviewMainTab*>(m_window->tab("overview"))->overview();
    }

    bool read_and_wait()
    {
        QTest::mouseClick(m_window->refresh_button(), Qt::LeftButton);
        return QTest::qWaitFor([this] { return !m_window->busy(); }, 60000);
    }

    std::filesystem::path config_file() const { return m_sim->data_path() / "Corvane" / "config.json"; }

    void slow_prefs(double seconds)
    {
        m_sim->edit([seconds](json& m) { m["faults"]["slow_sections"] = json{{"prefs", seconds}}; });
    }

private Q_SLOTS:
    void init()
    {
        m_sim = std::make_unique<test::SimCase>();
        i18n::reset_language_cache_for_tests();
        m_guard = std::make_unique<ui::SingleInstanceGuard>();
        QVERIFY(m_guard->listen());
    }

    void cleanup()
    {
        if (m_window)
            m_window->shutdown();
        m_window.reset();
        m_guard.reset();
        ui::ui_state().flush();
        m_sim.reset();
        qunsetenv("CVN_HANDOFF");
    }

    void tabs_sit_in_their_slots_and_the_first_read_names_the_machine()
    {
        // Given out of order, with one id that has no slot: the window uses display order and drops the stranger.
        ui::MainWindow* window = open({{"history", test::recording()},
                                       {"bogus", test::recording()},
                                       {"overview", test::recording()},
                                       {"asr", test::recording()}});
        QVERIFY(window);
        QCOMPARE(window->tabs()->count(), 3);
        QCOMPARE(window->tabs()->tabText(0), QStringLiteral("Overview"));
        QCOMPARE(window->tabs()->tabText(1), QStringLiteral("ASR"));
        QCOMPARE(window->tabs()->tabText(2), QStringLiteral("History"));
        QCOMPARE(window->tabs()->tabBar()->objectName(), QStringLiteral("cvn-main-tabbar"));
        QCOMPARE(window->windowTitle(), QStringLiteral("Corvane V26"));
        QCOMPARE(window->status_text(), QStringLiteral("Ready."));
        QVERIFY(!window->state());

        QVERIFY(read_and_wait());
        QCOMPARE(window->status_text(), DEMO_STATUS);
        for (const char* id : {"overview", "asr", "history"})
            QCOMPARE(recorder(id)->states.size(), std::size_t(1));
        QVERIFY(window->state());
        QVERIFY(window->state()->events.has_value());
        QVERIFY(window->capability() != nullptr);
        // Not elevated: the button to become so is offered; the demo machine has Tamper Protection on.
        QVERIFY(window->admin_button()->isVisible());
        QCOMPARE(window->central()->layout()->contentsMargins(), QMargins());
        QVERIFY(window->refresh_button()->isEnabled());
        QVERIFY(!window->cancel_button()->isVisible());
    }

    void refresh_while_a_read_runs_does_nothing()
    {
        slow_prefs(1.5);
        ui::MainWindow* window = open({{"overview", test::recording()}});
        QVERIFY(window);
        ui::Tray tray(*window, QIcon());
        QTest::mouseClick(window->refresh_button(), Qt::LeftButton);
        QVERIFY(window->busy());
        QCOMPARE(window->status_text(), QStringLiteral("Reading Defender state ..."));
        QVERIFY(!window->refresh_button()->isEnabled());
        QVERIFY(window->cancel_button()->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(m_sim->processes().size(), std::size_t(1), 20000);
        // The tray's entry reaches refresh while the button is disabled.
        QAction* refresh = nullptr;
        for (QAction* action : tray.menu()->actions())
            refresh = action->text() == QStringLiteral("Refresh") ? action : refresh;
        QVERIFY(refresh);
        refresh->trigger();
        QCOMPARE(m_sim->processes().size(), std::size_t(1));
        QVERIFY(!test::a_box_is_open());
        QTRY_VERIFY_WITH_TIMEOUT(!window->busy(), 30000);
        QCOMPARE(recorder("overview")->states.size(), std::size_t(1));
        QCOMPARE(window->status_text(), DEMO_STATUS);
        QVERIFY(!test::a_box_is_open());
    }

    void the_window_stays_responsive_while_a_read_hangs()
    {
        slow_prefs(2);
        ui::MainWindow* window = open({{"overview", test::recording()}});
        QVERIFY(window);
        int ticks = 0;
        QTimer timer;
        timer.setInterval(50);
        connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
        timer.start();
        QElapsedTimer clock;
        clock.start();
        window->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!window->busy(), 30000);
        const qint64 took = clock.elapsed();
        qInfo("%d ticks of 50 ms during a read of %lld ms", ticks, static_cast<long long>(took));
        QVERIFY(took >= 2000);
        // A blocked GUI thread would have let through one or two.
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
        QCOMPARE(recorder("overview")->states.size(), std::size_t(1));
    }

    void cancel_ends_a_hanging_read_and_keeps_the_state()
    {
        ui::MainWindow* window = open({{"overview", test::recording()}});
        QVERIFY(window);
        QVERIFY(read_and_wait());
        const std::string first = window->state()->generated_at;
        m_sim->edit([](json& m) { m["faults"]["hanging_sections"] = json::array({"prefs"}); });
        QTest::mouseClick(window->refresh_button(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!m_sim->processes().empty(), 20000);
        QTest::mouseClick(window->cancel_button(), Qt::LeftButton);
        QVERIFY(!window->cancel_button()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!window->busy(), 5000);
        QCOMPARE(window->status_text(), QStringLiteral("Read cancelled - the window keeps the previous state."));
        QVERIFY(m_sim->processes().empty());
        QCOMPARE(recorder("overview")->states.size(), std::size_t(1));
        QCOMPARE(window->state()->generated_at, first);
        QVERIFY(!window->cancel_button()->isVisible());
        QVERIFY(window->refresh_button()->isEnabled());
        QVERIFY(!test::a_box_is_open());
    }

    // A refresh whose read fails keeps the picture the window had, says when that one was read and names what
    // failed, in the status line and on the Overview; the next whole read takes its place again.
    void a_failed_refresh_keeps_the_state_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("named");
        QTest::addRow("a failing section") << "failing"
                                           << "Could not read Defender's settings: Operation failed 0x800106ba";
        QTest::addRow("a hanging section") << "hanging"
                                           << "The state read timed out after 2 s; no answer from Defender's settings, "
                                              "Smart App Control, the exploit protection settings, the ASR rule events";
    }
    void a_failed_refresh_keeps_the_state()
    {
        QFETCH(QString, fault);
        QFETCH(QString, named);
        qputenv("CVN_TEST_STATE_READ_TIMEOUT", "2");
        ui::MainWindow* window = open_with_overview();
        QVERIFY(window);
        QVERIFY(read_and_wait());
        const std::string first = window->state()->generated_at;
        QVERIFY(overview()->read_notice()->isHidden());
        m_sim->edit([&fault](json& m) {
            if (fault == "failing")
                m["faults"]["failing_sections"] = json{{"prefs", "Operation failed 0x800106ba"}};
            else
                m["faults"]["hanging_sections"] = json::array({"prefs"});
        });
        QTest::qWait(1100); // the failed read's time differs from the kept one's
        QVERIFY(read_and_wait());
        QVERIFY(!test::a_box_is_open());
        QCOMPARE(window->state()->generated_at, first);
        QCOMPARE(recorder("asr")->states.size(), std::size_t(1));
        const QString kept_at = QString::fromStdString(cvn::util::format_local(std::string_view(first)));
        const QString status = window->status_text();
        QVERIFY2(status.startsWith(QStringLiteral("⚠ Refresh failed - showing the state read at ") + kept_at + ": "),
                 qPrintable(status));
        QVERIFY2(status.contains(named) && status.endsWith(DEMO_STATUS), qPrintable(status));
        const QLabel* notice = overview()->read_notice();
        QVERIFY(!notice->isHidden());
        QVERIFY2(notice->text().contains(QStringLiteral("could not read everything, so the window keeps the state "
                                                        "read at ") +
                                         kept_at + QStringLiteral(":\n") + named),
                 qPrintable(notice->text()));
        QCOMPARE(window->read_notice(), notice->text().mid(2));
        // The elevated lists laid over the kept record change nothing of what is said about it.
        window->read_exclusions_elevated();
        QTRY_VERIFY_WITH_TIMEOUT(!window->busy(), 60000);
        QVERIFY(window->state()->elevated_exclusions_at.has_value());
        QCOMPARE(window->state()->generated_at, first);
        QCOMPARE(window->status_text(), status);
        QVERIFY(!notice->isHidden());

        m_sim->edit([](json& m) { m["faults"] = json::object(); });
        QVERIFY(read_and_wait());
        QVERIFY(window->state()->generated_at != first);
        QCOMPARE(recorder("asr")->states.size(), std::size_t(3));
        QCOMPARE(window->status_text(), DEMO_STATUS);
        QVERIFY(notice->isHidden());
        qunsetenv("CVN_TEST_STATE_READ_TIMEOUT");
    }

    // A first read that fails says so instead of "Loading ..." and claims no previous state; what it could read
    // is shown, and what it could not is named.
    void a_first_read_that_fails_says_so_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("state");     // whether a state is distributed
        QTest::addColumn<QString>("status"); // how the status line begins
        QTest::addColumn<QString>("notice"); // how the Overview's notice begins (after the warning sign)
        QTest::addRow("a hanging section")
            << "hanging" << true << "⚠ The state read timed out after 2 s; no answer from Defender's settings"
            << "This read is incomplete; what it could not read shows as unknown:\nThe state read timed out after 2 s;";
        QTest::addRow("no PowerShell") << "missing" << true
                                       << "⚠ Windows PowerShell could not be started, so nothing was read: "
                                       << "This read is incomplete; what it could not read shows as unknown:\nWindows "
                                          "PowerShell could not be started, so nothing was read: PowerShell executable "
                                          "not found: ";
        QTest::addRow("cancelled") << "cancelled" << false << "Read cancelled - no Defender state has been read yet."
                                   << "The read was cancelled before it ended. Refresh reads the state again.";
    }
    void a_first_read_that_fails_says_so()
    {
        QFETCH(QString, fault);
        QFETCH(bool, state);
        QFETCH(QString, status);
        QFETCH(QString, notice);
        qputenv("CVN_TEST_STATE_READ_TIMEOUT", "2");
        if (fault == "missing")
            qputenv("CVN_SIM_EXE", QByteArray::fromStdString((m_sim->root() / "no-such-sim").string()));
        else
            m_sim->edit([](json& m) { m["faults"]["hanging_sections"] = json::array({"prefs"}); });
        ui::MainWindow* window = open_with_overview();
        QVERIFY(window);
        QCOMPARE(overview()->header()->text(), QStringLiteral("Loading ..."));
        QTest::mouseClick(window->refresh_button(), Qt::LeftButton);
        if (fault == "cancelled")
        {
            QTRY_VERIFY_WITH_TIMEOUT(!m_sim->processes().empty(), 20000);
            QTest::mouseClick(window->cancel_button(), Qt::LeftButton);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!window->busy(), 30000);
        qunsetenv("CVN_SIM_EXE");
        qunsetenv("CVN_TEST_STATE_READ_TIMEOUT");
        QVERIFY(!test::a_box_is_open());
        QCOMPARE(window->state() != nullptr, state);
        QCOMPARE(recorder("asr")->states.size(), std::size_t(state ? 1 : 0));
        QVERIFY2(window->status_text().startsWith(status), qPrintable(window->status_text()));
        QVERIFY(!window->status_text().contains(QStringLiteral("previous state")));
        const QLabel* label = overview()->read_notice();
        QVERIFY(!label->isHidden());
        QVERIFY2(label->text().startsWith(QStringLiteral("⚠ ") + notice), qPrintable(label->text()));
        QVERIFY(overview()->header()->text() != QStringLiteral("Loading ..."));
        if (!state)
            QCOMPARE(overview()->header()->text(), QStringLiteral("<b>No Defender state has been read yet.</b>"));
    }

    void failing_tabs_do_not_stop_the_others_data()
    {
        QTest::addColumn<QStringList>("messages");
        QTest::addRow("one") << QStringList{QStringLiteral("no rules to show")};
        // Three long errors: the joined text is cut at 160 characters.
        QTest::addRow("three, cut") << QStringList{QString(70, QLatin1Char('a')), QString(70, QLatin1Char('b')),
                                                   QString(70, QLatin1Char('c'))};
    }

    void failing_tabs_do_not_stop_the_others()
    {
        QFETCH(QStringList, messages);
        // The failing tabs get the state first (Overview, Harden, ASR); the History tab gets it last.
        const char* slots[] = {"overview", "harden", "asr"};
        ui::TabFactories factories{{"history", test::recording()}};
        QStringList errors;
        for (qsizetype i = 0; i < messages.size(); ++i)
        {
            factories.emplace_back(slots[i], test::throwing(messages[i].toStdString()));
            errors << QStringLiteral("ThrowingTab: ") + messages[i];
        }
        ui::MainWindow* window = open(factories);
        QVERIFY(window);
        QVERIFY(read_and_wait());
        QCOMPARE(recorder("history")->states.size(), std::size_t(1));
        const QString joined = errors.join(QStringLiteral(" | "));
        QCOMPARE(window->status_text(),
                 QStringLiteral("⚠ ") + joined.left(160) + QStringLiteral("  ||  ") + DEMO_STATUS);
        if (joined.size() > 160)
            QVERIFY(!window->status_text().contains(joined));
    }

    void tamper_protection_off_frames_the_window_data()
    {
        QTest::addColumn<int>("flag"); // -1: the capability has no flag
        QTest::addColumn<bool>("framed");
        QTest::addRow("off") << 0 << true;
        QTest::addRow("on") << 1 << false;
        QTest::addRow("unknown") << -1 << false;
    }

    void tamper_protection_off_frames_the_window()
    {
        QFETCH(int, flag);
        QFETCH(bool, framed);
        ui::MainWindow* window = open({{"overview", test::recording()}});
        QVERIFY(window);
        QVERIFY(read_and_wait());
        MachineState state = *window->state();
        if (flag < 0)
            state.capability.erase("is_tamper_protected");
        else
            state.capability["is_tamper_protected"] = flag == 1;
        window->distribute(std::make_shared<const MachineState>(state));
        QCOMPARE(window->central()->layout()->contentsMargins(), framed ? QMargins(3, 3, 3, 3) : QMargins());
        QCOMPARE(window->central()->styleSheet().contains(QStringLiteral("3px solid ") + ui::danger_color()), framed);
        if (framed)
        {
            // A read of a machine whose Tamper Protection is off frames it as well.
            state.capability["is_tamper_protected"] = true;
            window->distribute(std::make_shared<const MachineState>(state));
            QCOMPARE(window->central()->layout()->contentsMargins(), QMargins());
            m_sim->edit([](json& m) { m["defender"]["status"]["IsTamperProtected"] = false; });
            QVERIFY(read_and_wait());
            QCOMPARE(window->central()->layout()->contentsMargins(), QMargins(3, 3, 3, 3));
        }
    }

    void remembered_geometry_data()
    {
        QTest::addColumn<QString>("ui");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<bool>("maximized");
        const QSize initial(1240, 971);
        QTest::addRow("nothing remembered") << QString() << initial << QPoint(-1, -1) << false;
        QTest::addRow("below the minimum") << R"({"window.size": [400, 300]})" << initial << QPoint(-1, -1) << false;
        QTest::addRow("a usable size") << R"({"window.size": [900, 700]})" << QSize(900, 700) << QPoint(-1, -1)
                                       << false;
        QTest::addRow("larger than the screen")
            << R"({"window.size": [4000, 3000]})" << QSize(2560, 1440) << QPoint(-1, -1) << false;
        QTest::addRow("not numbers") << R"({"window.size": ["900", 700]})" << initial << QPoint(-1, -1) << false;
        QTest::addRow("a position on screen") << R"({"window.pos": [100, 80]})" << initial << QPoint(100, 80) << false;
        QTest::addRow("a position off every screen")
            << R"({"window.pos": [-5000, -5000]})" << initial << QPoint(-1, -1) << false;
        QTest::addRow("maximized") << R"({"window.maximized": true})" << initial << QPoint(-1, -1) << true;
    }

    void remembered_geometry()
    {
        QFETCH(QString, ui);
        QFETCH(QSize, size);
        QFETCH(QPoint, pos);
        QFETCH(bool, maximized);
        if (!ui.isEmpty())
        {
            std::filesystem::create_directories(config_file().parent_path());
            std::ofstream(config_file()) << R"({"language": "en", "ui": )" << ui.toStdString() << "}";
        }
        ui::MainWindow window({{"overview", test::recording()}, {"asr", test::recording()}});
        QCOMPARE(window.isMaximized(), maximized);
        if (!maximized)
            QCOMPARE(window.size(), size);
        if (pos != QPoint(-1, -1))
            QCOMPARE(window.pos(), pos);
        else if (!ui.contains(QLatin1String("pos")))
            QVERIFY(window.pos() != QPoint(-5000, -5000));
        // The active main tab is never remembered.
        QCOMPARE(window.tabs()->currentIndex(), 0);
    }

    void a_wide_sub_tab_bar_widens_the_first_size()
    {
        ui::MainWindow window({{"exclusions", test::recording({}, 1500)}});
        QCOMPARE(window.width(), 1700);
        QCOMPARE(window.height(), 971);
    }

    void starting_and_closing_writes_no_configuration()
    {
        ui::MainWindow* window = open({{"overview", test::recording()}});
        QVERIFY(window);
        QVERIFY(read_and_wait());
        QTest::qWait(50);
        window->close();
        window->shutdown();
        QVERIFY(!std::filesystem::exists(config_file()));
    }

    void a_resize_after_showing_is_remembered()
    {
        ui::MainWindow* window = open({{"overview", test::recording()}});
        QVERIFY(window);
        QTest::qWait(20);
        window->resize(1100, 800);
        window->shutdown();
        const json config = json::parse(test::read_file(config_file()));
        CVN_COMPARE_JSON(config["ui"]["window.size"], json::array({1100, 800}));
        QVERIFY(!config.contains("language"));
    }

    void the_elevated_exclusion_read_outlives_refreshes()
    {
        ui::MainWindow* window = open({{"exclusions", test::recording()}});
        QVERIFY(window);
        QVERIFY(read_and_wait());
        QVERIFY(!window->state()->elevated_exclusions_at);
        window->read_exclusions_elevated();
        QVERIFY(window->busy());
        QCOMPARE(window->status_text(), QStringLiteral("Reading exclusion lists with admin rights ..."));
        QTRY_VERIFY_WITH_TIMEOUT(!window->busy(), 60000);
        QVERIFY(!test::a_box_is_open());
        const auto& states = recorder("exclusions")->states;
        QCOMPARE(states.size(), std::size_t(2));
        QVERIFY(states.back().elevated_exclusions_at.has_value());
        QCOMPARE(states.back().elevated_exclusions_stale, std::optional<bool>(false));
        const json paths = states.back().exclusions["path"];
        QVERIFY2(paths.dump().find("build-cache") != std::string::npos, paths.dump().c_str());
        // The plain read cannot see the lists; the window keeps showing them.
        QVERIFY(read_and_wait());
        QCOMPARE(states.size(), std::size_t(3));
        QCOMPARE(states.back().elevated_exclusions_at, states[1].elevated_exclusions_at);
        window->mark_elevated_exclusions_stale();
        QVERIFY(read_and_wait());
        QCOMPARE(states.back().elevated_exclusions_stale, std::optional<bool>(true));
        QCOMPARE(window->status_text(), DEMO_STATUS);
    }

    void a_declined_elevated_read_keeps_the_lists_unreadable()
    {
        m_sim->edit([](json& m) { m["faults"]["uac"] = "decline"; });
        ui::MainWindow* window = open({{"exclusions", test::recording()}});
        QVERIFY(window);
        QVERIFY(read_and_wait());
        const auto seen = test::answer_next_box(QMessageBox::Ok);
        window->read_exclusions_elevated();
        QTRY_VERIFY_WITH_TIMEOUT(seen->seen, 60000);
        QVERIFY2(seen->text.startsWith(QStringLiteral("Could not read the exclusion lists:\n\n")),
                 qPrintable(seen->text));
        QCOMPARE(seen->text.count(QLatin1Char('\n')), 2);
        QTRY_VERIFY(!window->busy());
        QCOMPARE(window->status_text(), QStringLiteral("Ready."));
        QVERIFY(!window->has_elevated_exclusions());
    }

    void operations_refuse_to_start_while_a_read_runs_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addRow("elevated read") << "elevated";
        QTest::addRow("language") << "language";
        QTest::addRow("view reset") << "reset";
    }

    void operations_refuse_to_start_while_a_read_runs()
    {
        QFETCH(QString, operation);
        slow_prefs(1.5);
        ui::MainWindow* window = open({{"overview", test::recording()}});
        QVERIFY(window);
        QTest::mouseClick(window->refresh_button(), Qt::LeftButton);
        QVERIFY(window->busy());
        const auto seen = test::answer_next_box(QMessageBox::Ok);
        if (operation == QLatin1String("elevated"))
            window->read_exclusions_elevated();
        else if (operation == QLatin1String("language"))
        {
            QAction* deutsch = menu_action(window->menuBar(), QStringLiteral("&Language"), QStringLiteral("Deutsch"));
            QVERIFY(deutsch);
            // The restart entries wait disabled; the check covers a trigger that still gets through.
            QVERIFY(!deutsch->isEnabled());
            deutsch->setEnabled(true);
            deutsch->trigger();
        }
        else
        {
            QAction* reset = menu_action(window->menuBar(), QStringLiteral("&View"), QStringLiteral("Reset view"));
            QVERIFY(reset);
            reset->setEnabled(true);
            reset->trigger();
        }
        QVERIFY(seen->seen);
        QCOMPARE(seen->text, QStringLiteral("Please wait - an operation is still running."));
        QTRY_VERIFY_WITH_TIMEOUT(!window->busy(), 30000);
        QCOMPARE(recorder("overview")->states.size(), std::size_t(1));
        QCOMPARE(q(i18n::current_lang()), QStringLiteral("en"));
        QVERIFY(!std::filesystem::exists(config_file()));
        QAction* english = menu_action(window->menuBar(), QStringLiteral("&Language"), QStringLiteral("English"));
        QVERIFY(english->isChecked());
        QVERIFY(english->isEnabled());
    }

    void choosing_the_active_language_does_nothing()
    {
        ui::MainWindow* window = open({{"overview", test::recording()}});
        QVERIFY(window);
        menu_action(window->menuBar(), QStringLiteral("&Language"), QStringLiteral("English"))->trigger();
        QTest::qWait(50);
        QVERIFY(!test::a_box_is_open());
        QVERIFY(!std::filesystem::exists(config_file()));
    }

    void choosing_german_stores_it_and_asks_in_german()
    {
        qunsetenv("CVN_LANG");
        i18n::reset_language_cache_for_tests();
        ui::MainWindow* window = open({{"overview", test::recording()}});
        QVERIFY(window);
        const auto seen = test::answer_next_box(QMessageBox::No);
        menu_action(window->menuBar(), QStringLiteral("&Language"), QStringLiteral("Deutsch"))->trigger();
        QVERIFY(seen->seen);
        QCOMPARE(seen->title, QStringLiteral("Sprache"));
        QCOMPARE(seen->text, QStringLiteral("CVN jetzt neu starten, um die neue Sprache zu übernehmen?"));
        CVN_COMPARE_JSON(json::parse(test::read_file(config_file()))["language"], json("de"));
        // No restart: the existing widgets stay English until the next start.
        QCOMPARE(window->refresh_button()->text(), QStringLiteral("Refresh"));
        QVERIFY(window->isVisible());
        qputenv("CVN_LANG", "en");
    }

    void a_failed_elevation_takes_the_lock_back()
    {
        ui::MainWindow* window = open({{"overview", test::recording()}});
        QVERIFY(window);
        QVERIFY(read_and_wait());
        const auto question = test::answer_next_box(QMessageBox::Yes);
        std::shared_ptr<test::BoxSeen> warning;
        QTimer::singleShot(0, [&warning] { warning = test::answer_next_box(QMessageBox::Ok); });
        QTest::mouseClick(window->admin_button(), Qt::LeftButton);
        QVERIFY(question->seen);
        QCOMPARE(question->title, QStringLiteral("Restart as administrator"));
        QTRY_VERIFY(warning && warning->seen);
        // Off Windows there is no UAC: the message says so rather than blaming a declined prompt.
        QCOMPARE(warning->text, QStringLiteral("This system has no UAC, so CVN cannot restart itself with "
                                               "administrator rights here; it keeps running without them."));
        QVERIFY(!qEnvironmentVariableIsSet("CVN_HANDOFF"));
        QVERIFY(m_guard->is_listening());
        QVERIFY(window->isVisible());
        // A later launch still finds this instance.
        ui::SingleInstanceGuard second;
        QCOMPARE(second.ping_existing(), ui::SingleInstanceGuard::Existing::activated);
    }

    void quitting_cancels_a_read_and_waits_for_an_apply()
    {
        ui::MainWindow* window = open({{"overview", test::recording()}});
        QVERIFY(window);
        std::atomic<bool> applied{false};
        window->set_busy(QStringLiteral("Applying ..."));
        window->run_bg(
            [&applied] {
                QThread::msleep(800);
                applied = true;
                return QVariant();
            },
            {}, {}, ui::MainWindow::TaskKind::apply, 10000);
        auto seen = test::answer_next_box(QMessageBox::No);
        QVERIFY(!window->confirm_quit());
        QVERIFY(seen->seen);
        QVERIFY(seen->text.startsWith(QStringLiteral("Changes are still being applied.")));
        seen = test::answer_next_box(QMessageBox::Yes);
        QVERIFY(window->confirm_quit());
        window->shutdown();
        // The apply ran to its end; nothing cut it.
        QVERIFY(applied.load());
    }

    void quitting_during_a_hanging_read_ends_its_child()
    {
        m_sim->edit([](json& m) { m["faults"]["hanging_sections"] = json::array({"prefs"}); });
        ui::MainWindow* window = open({{"overview", test::recording()}});
        QVERIFY(window);
        window->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!m_sim->processes().empty(), 20000);
        QVERIFY(window->confirm_quit()); // a read asks nothing
        QElapsedTimer clock;
        clock.start();
        window->shutdown();
        qInfo("shutdown took %lld ms", static_cast<long long>(clock.elapsed()));
        QVERIFY(m_sim->processes().empty());
        m_window.reset();
        QVERIFY(m_sim->processes().empty());
    }

    void the_help_button_opens_the_current_tab_page()
    {
        ui::MainWindow* window = open({{"overview", test::recording()}, {"asr", test::recording("ui.tab-asr")}});
        QVERIFY(window);
        QCOMPARE(window->help_button()->toolTip(), QStringLiteral("Help on this tab (F1)"));
        window->tabs()->setCurrentIndex(1);
        QTest::mouseClick(window->help_button(), Qt::LeftButton);
        ui::HelpCenter* help = ui::show_help(std::nullopt);
        QCOMPARE(help->current(),
                 std::optional(ui::HelpCenter::Entry{QStringLiteral("page"), QStringLiteral("ui.tab-asr")}));
        // A tab without a page of its own opens the welcome page.
        window->tabs()->setCurrentIndex(0);
        window->activateWindow();
        QTest::mouseClick(window->help_button(), Qt::LeftButton);
        QCOMPARE(help->current(),
                 std::optional(ui::HelpCenter::Entry{QStringLiteral("page"), QStringLiteral("start.welcome")}));
        help->hide();
    }

private:
    static QString q(const std::string& text) { return QString::fromStdString(text); }
};

CVN_GUI_TEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
