/*
 * Starts and runs the desktop program. It installs a terminate handler and builds an Application
 * whose notify catches exceptions from event delivery. Desktop::start then checks the settings
 * catalog, installs translations and the theme, and settles the single-instance question. It also
 * creates the window with its apply flow and the tray, and schedules the first read. desktop_main
 * afterwards connects an outside quit request to an orderly quit and runs the event loop.
 */
#include "ui/desktop.h"

#include "backend/autostart.h"
#include "i18n.h"
#include "i18n_qt.h"
#include "model/product.h"
#include "model/settings_schema.h"
#include "model/text.h"
#include "platform/console.h"
#include "platform/quit_signal.h"
#include "ui/app_icon.h"
#include "ui/background_task.h"
#include "ui/help_center.h"
#include "ui/main_tabs.h"
#include "ui/single_instance.h"
#include "ui/startup_stamps.h"
#include "ui/widgets/theme.h"
#include "ui/window_apply_flow.h"
#include "util/logging.h"

#include <QMenu>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace cvn::ui
{
namespace
{
using i18n::tr;

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

QString qtr(std::string_view text)
{
    return q(tr(text));
}

const util::Logger& log()
{
    return util::get_logger("cvn.ui");
}

QString product()
{
    return q(std::string(model::PRODUCT_NAME));
}

// A start-up problem, told where the user sees it: standard error when it leads somewhere, else a box.
void tell(const QString& text)
{
    if (platform::stderr_is_attached())
    {
        // The text goes out as UTF-8 with a newline, flushed at once so it is not lost if the
        // process ends right after.
        std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stderr);
        std::fflush(stderr);
        return;
    }
    // No parent: it is called before the window exists, from the catalog check and the
    // single-instance check.
    QMessageBox::warning(nullptr, product(), text);
}

[[noreturn]] void on_terminate()
{
    std::string what = "std::terminate without an active exception";
    if (const std::exception_ptr current = std::current_exception())
    {
        try
        {
            // Rethrowing is the way to learn the type of the object an exception_ptr holds.
            std::rethrow_exception(current);
        }
        catch (const std::exception& error)
        {
            // describe's blank line becomes " - " so the log entry stays on one line.
            what = BackgroundTask::describe(error).replace(QStringLiteral("\n\n"), QStringLiteral(" - ")).toStdString();
        }
        catch (...)
        {
            what = "an exception that is not a std::exception";
        }
    }
    log().critical("Unhandled exception: " + what + "; the program ends.");
    // A terminate handler must not return, so it ends the process itself.
    std::abort();
}
} // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(product());
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try
    {
        return QApplication::notify(receiver, event);
    }
    catch (const std::exception& error)
    {
        report(BackgroundTask::describe(error));
    }
    catch (...)
    {
        report(BackgroundTask::describe_unknown());
    }
    // Reached only after a caught exception: the event counts as not handled.
    return false;
}

void Application::report(const QString& text)
{
    log().error("Unhandled exception: " +
                QString(text).replace(QStringLiteral("\n\n"), QStringLiteral(" - ")).toStdString());
    // While the first box is open, further exceptions are only logged.
    if (m_box)
        return;
    // Not exec(): a nested event loop inside the delivery that just failed could fail the same way again.
    m_box =
        new QMessageBox(QMessageBox::Critical, product(),
                        q(model::fill(i18n::tr("An unexpected error occurred; Corvane keeps running. The details are "
                                               "in the log file cvn.log.\n\n{error}"),
                                      {{"error", text.section(QLatin1Char('\n'), 0, 0).toStdString()}})),
                        QMessageBox::Ok);
    // Deleted on close, the QPointer then reads null, so a later exception can show a box again.
    // The box shows only the first line of the text, the exception's message; its type stays in
    // the log.
    m_box->setAttribute(Qt::WA_DeleteOnClose);
    m_box->show();
}

void install_terminate_handler()
{
    std::set_terminate(on_terminate);
}

Tray::Tray(MainWindow& window, const QIcon& icon, QObject* parent)
    : QObject(parent), m_window(window), m_menu(std::make_unique<QMenu>())
{
    connect(m_menu->addAction(qtr("Show / hide")), &QAction::triggered, &window, &MainWindow::toggle_visible);
    connect(m_menu->addAction(qtr("Refresh")), &QAction::triggered, &window, &MainWindow::refresh);
    m_menu->addSeparator();
    // Without autostart support the entry and its separator are left out, and m_autostart stays
    // null.
    if (backend::autostart::is_supported())
    {
        m_autostart = m_menu->addAction(qtr("Start at sign-in"));
        m_autostart->setCheckable(true);
        m_autostart->setChecked(backend::autostart::is_enabled());
        connect(m_autostart, &QAction::triggered, this, &Tray::set_autostart);
        m_menu->addSeparator();
    }
    connect(m_menu->addAction(qtr("Help")), &QAction::triggered, this, [] { show_help(); });
    connect(m_menu->addAction(qtr("Quit")), &QAction::triggered, this, [this] {
        // Quit happens only when confirm_quit returns true.
        if (m_window.confirm_quit())
            QCoreApplication::quit();
    });
    m_icon = new QSystemTrayIcon(icon, this);
    m_icon->setToolTip(product());
    m_icon->setContextMenu(m_menu.get());
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only the plain click toggles the window; other activation reasons are ignored here.
        if (reason == QSystemTrayIcon::Trigger)
            m_window.toggle_visible();
    });
}

Tray::~Tray() = default;

void Tray::set_autostart(bool on)
{
    // The entry stays disabled until the worker reports, so a second toggle cannot start while one
    // runs.
    m_autostart->setEnabled(false);
    auto* task = new BackgroundTask(
        [on] {
            backend::autostart::set_enabled(on);
            return QVariant();
        },
        this);
    m_autostart_task = task;
    const auto settle = [this] {
        // The check mark is read back from the system after both outcomes, so a failed write shows
        // the actual state.
        m_autostart->setChecked(backend::autostart::is_enabled());
        m_autostart->setEnabled(true);
    };
    connect(task, &BackgroundTask::done, this, settle);
    connect(task, &BackgroundTask::failed, this, [settle](const QString& text) {
        // Only the first line of the failure text, the exception message, is logged.
        log().error("Autostart toggle failed: " + text.section(QLatin1Char('\n'), 0, 0).toStdString());
        settle();
    });
    // The task deletes itself after its thread ends; m_autostart_task, a QPointer, then reads
    // null.
    connect(task, &QThread::finished, task, &QObject::deleteLater);
    task->start();
}

Desktop::Options Desktop::read_options(const QStringList& arguments)
{
    Options options;
    options.minimized = arguments.contains(QStringLiteral("--minimized"));
    // Unsetting CVN_HANDOFF here keeps processes started later from seeing it.
    options.handoff = arguments.contains(QStringLiteral("--handoff")) || qgetenv("CVN_HANDOFF") == "1";
    qunsetenv("CVN_HANDOFF");
    return options;
}

Desktop::Desktop(TabFactories factories) : m_factories(std::move(factories)) {}

Desktop::~Desktop()
{
    // The window holds the guard; the guard goes with this object afterwards.
    m_window.reset();
}

std::optional<int> Desktop::start(const QStringList& arguments)
{
    const Options options = read_options(arguments);

    // A catalog row without its documentation link (or otherwise broken) must never reach a user.
    if (const auto problems = model::validate_catalog(); !problems.empty())
    {
        QStringList lines;
        for (const std::string& problem : problems)
        {
            log().critical("Settings catalog: " + problem);
            lines << q(problem);
        }
        tell(qtr("Corvane cannot start: its settings catalog is damaged.") + QLatin1Char('\n') +
             lines.join(QLatin1Char('\n')));
        return 1;
    }

    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // A missing Qt translation only logs a warning; start-up continues.
    if (!i18n::install_qt_translations(*app))
        log().warning(
            model::fill("Qt translations qtbase_{lang}.qm not found in {folders} - standard dialog buttons "
                        "stay English",
                        {{"lang", i18n::current_lang()},
                         {"folders", i18n::qt_translation_folders().join(QStringLiteral(", ")).toStdString()}}));
    apply_theme(*app);

    const bool tray_available = QSystemTrayIcon::isSystemTrayAvailable();
    // With a tray, closing the last window leaves the program running in the tray; without one,
    // closing it quits.
    QApplication::setQuitOnLastWindowClosed(!tray_available);
    const QIcon icon = window_icon();
    QApplication::setWindowIcon(icon);

    m_guard = new SingleInstanceGuard(QString::fromLatin1(SingleInstanceGuard::KEY), this);
    const auto second_launch = [this]() -> std::optional<int> {
        // ping_existing's answer decides: none lets this process continue, an activated instance
        // ends this one with 0, and a silent lock holder ends it with 1 after telling the user.
        switch (m_guard->ping_existing())
        {
        case SingleInstanceGuard::Existing::none:
            return std::nullopt;
        case SingleInstanceGuard::Existing::activated:
            log().info("Another CVN instance is already running - activating it; this one exits.");
            return 0;
        case SingleInstanceGuard::Existing::silent:
            log().warning("Another CVN instance holds the single-instance lock but does not answer; this one exits.");
            tell(qtr("Corvane is already running but does not respond. End the other Corvane process (for example "
                     "in Task Manager) and start Corvane again."));
            return 1;
        }
        // Reached only for a value outside the enumeration.
        return std::nullopt;
    };
    // A handoff process skips the ping before listening and listens with HANDOFF_RETRIES retries
    // instead of none.
    if (!options.handoff)
    {
        if (const auto code = second_launch())
            return code;
    }
    // A failed listen leads to the check only on a handoff; without one this process carries on as
    // the instance.
    if (!m_guard->listen(options.handoff ? SingleInstanceGuard::HANDOFF_RETRIES : 0) && options.handoff)
    {
        // The lock was handed to this process, yet another one took it meanwhile: that one is the instance.
        if (const auto code = second_launch())
            return code;
    }

    m_window = std::make_unique<MainWindow>(m_factories, m_guard);
    MainWindow* window = m_window.get();
    // The apply flow is attached to the window before the window is shown or its first read runs.
    install_apply_flow(*window);
    connect(m_guard, &SingleInstanceGuard::activate_requested, window, &MainWindow::bring_to_front);
    window->setWindowIcon(icon);
    // shutdown runs on aboutToQuit, before the event loop returns.
    connect(app, &QCoreApplication::aboutToQuit, window, &MainWindow::shutdown);

    m_tray = new Tray(*window, icon, this);
    if (tray_available)
        m_tray->icon()->show();

    // --minimized takes effect only with a tray; without one the window is shown anyway.
    if (options.minimized && tray_available)
        log().info("Starting minimized to the tray (--minimized).");
    else
        window->show();
    // The first read starts once the window is on screen.
    QTimer::singleShot(0, window, [window] {
        startup_stamp("loop-start");
        window->refresh();
    });
    // nullopt tells desktop_main to run the event loop.
    return std::nullopt;
}

int desktop_main(int argc, char** argv)
{
    // Installed first, so an uncaught exception even while the Application is built reaches
    // on_terminate.
    install_terminate_handler();
    // An installed copy brings its own Qt plug-ins; a variable left from elsewhere must not redirect them.
    if (backend::autostart::is_supported())
        qunsetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
    Application app(argc, argv);
    util::setup_logging(util::LogLevel::Info);
    Desktop desktop(main_tab_factories());
    // A status from start ends the program before the event loop runs.
    if (const auto code = desktop.start(QCoreApplication::arguments()))
        return *code;

    // A request to end from outside (a terminal, the session) quits in order, so no child is left behind.
    if (const int fd = platform::quit_request_fd(); fd >= 0)
    {
        // A negative descriptor means there is no outside quit channel. The notifier is a child of
        // the application, so it lives as long as the loop.
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
            // Draining clears the pending requests so the notifier does not fire again for them.
            platform::drain_quit_requests();
            log().info("Asked to end from outside; quitting.");
            QCoreApplication::quit();
        });
    }
    return QApplication::exec();
}
} // namespace cvn::ui
