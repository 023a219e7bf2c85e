#pragma once

#include "ui/main_window.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>

class QAction;
class QMenu;
class QSystemTrayIcon;

// The desktop program's entry: the application object with its last-resort error handler, the tray icon and
// the start-up order.
namespace cvn::ui
{
class BackgroundTask;
class SingleInstanceGuard;

// The application object. An exception that leaves an event handler (Qt itself would end the process) is
// caught here: it is logged as "Unhandled exception", one message box tells the user (never a second while
// one is open), and the program carries on.
class Application : public QApplication
{
public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
    // The message box about a caught exception while it is open; null otherwise.
    QMessageBox* error_box() const { return m_box; }

private:
    void report(const QString& text);

    QPointer<QMessageBox> m_box;
};

// Logs "Unhandled exception" with what is known of it before an uncaught exception ends the process.
void install_terminate_handler();

// The tray icon and its menu. Shown only where a system tray exists, but always built.
class Tray : public QObject
{
public:
    Tray(MainWindow& window, const QIcon& icon, QObject* parent = nullptr);
    ~Tray() override;

    QSystemTrayIcon* icon() const { return m_icon; }
    QMenu* menu() const { return m_menu.get(); }
    // "Start at sign-in"; null where autostart is not supported (not the packaged program).
    QAction* autostart_action() const { return m_autostart; }

private:
    // Writes or removes the shortcut on a worker (it starts PowerShell); the entry waits disabled.
    void set_autostart(bool on);

    MainWindow& m_window;
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon* m_icon = nullptr;
    QAction* m_autostart = nullptr;
    QPointer<BackgroundTask> m_autostart_task;
};

// One run of the desktop program after the application object exists.
class Desktop : public QObject
{
public:
    struct Options
    {
        bool minimized = false;
        // Started by the program's own restart: the predecessor handed the lock over.
        bool handoff = false;
    };
    // "--minimized" and "--handoff" anywhere in the arguments (exact match), and CVN_HANDOFF=1, which this
    // removes from the environment whatever its value.
    static Options read_options(const QStringList& arguments);

    explicit Desktop(TabFactories factories);
    ~Desktop() override;

    // The start-up after the application exists: the catalog check, Qt's translations, the look, the
    // single-instance check, the window and the tray, and the first read scheduled for the first turn of
    // the event loop. Returns the exit status when the process must end now (0: another instance was
    // brought to the front; 1: another instance holds the lock but does not answer, or the catalog is
    // broken), nullopt when the event loop is to run.
    std::optional<int> start(const QStringList& arguments);

    MainWindow* window() const { return m_window.get(); }
    Tray* tray() const { return m_tray; }
    SingleInstanceGuard* guard() const { return m_guard; }

private:
    TabFactories m_factories;
    SingleInstanceGuard* m_guard = nullptr;
    std::unique_ptr<MainWindow> m_window;
    Tray* m_tray = nullptr;
};

// The desktop program's main: the terminate handler, the application, logging, the start-up, the event loop.
int desktop_main(int argc, char** argv);
} // namespace cvn::ui
