#pragma once

#include "backend/actions.h"
#include "backend/machine_state.h"
#include "json.h"

#include <QList>
#include <QMainWindow>
#include <QMetaType>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QAction;
class QActionGroup;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace cvn::backend
{
struct CapabilityProfile;
}

namespace cvn::ui
{
class BackgroundTask;
class ColoredTabWidget;
class MainWindow;
class SingleInstanceGuard;

// A state shared read-only between the window, its tabs and background work: records are replaced, never
// edited.
using StatePtr = std::shared_ptr<const MachineState>;

// What a main tab offers the window. A tab is built by its factory with the window (which becomes its
// parent), is handed every new state through update_state on the GUI thread, and names its help page.
// update_state may throw: the window shows the error in the status line and carries on with the other tabs.
// A tab never reads the machine itself; it asks the window (refresh, refresh_after, apply_actions).
class MainTab : public QWidget
{
public:
    explicit MainTab(MainWindow& window);

    // Rebuilds the tab from the record.
    virtual void update_state(const MachineState& state) = 0;
    // The help page of the tab ("ui.tab-asr"); empty: the welcome page.
    virtual std::string help_id() const { return {}; }
    // The width a sub-tab bar of the tab wants, so the window's first size shows it whole; 0 for none.
    virtual int preferred_bar_width() const { return 0; }
    // The name the status line gives the tab when its update fails: its class name without namespaces.
    virtual QString tab_class() const;
    // The window's word on the last read when it did not bring a whole picture (a refresh that failed, a read
    // that left sections unread, no state read at all); empty: none. have_state says whether the tab has been
    // given a state. The Overview shows it; other tabs ignore it.
    virtual void show_read_notice(const QString& notice, bool have_state);

protected:
    MainWindow& window() const { return m_window; }

private:
    MainWindow& m_window;
};

// Builds one tab for the window.
using TabFactory = std::function<MainTab*(MainWindow&)>;
// The tabs a window gets, by tab id (TAB_IDS); ids not among them are ignored, and a missing id simply has
// no tab. The window shows them in display order whatever the order here.
using TabFactories = std::vector<std::pair<std::string, TabFactory>>;

// The program's main window: the tabs, the tool bar, the menus, the status line, and the background work
// that keeps the tabs current. Every PowerShell run starts on a BackgroundTask; the GUI thread only waits
// for results. GUI thread only.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // What a task does, which decides how quitting treats it: a read is cancelled (its PowerShell child is
    // ended), an apply is waited for up to its bound, because cutting it could tear a change-log line.
    enum class TaskKind
    {
        read,
        apply,
    };
    // How long quitting waits for a read after cancelling it.
    static constexpr int CANCELLED_READ_WAIT_MS = 10000;
    // A remembered size below this is not restored.
    static constexpr int MIN_RESTORED_WIDTH = 500;
    static constexpr int MIN_RESTORED_HEIGHT = 400;
    static constexpr int STATUS_ERRORS_MAX = 160;

    // The guard (may be null in tests) must outlive the window; the window closes and re-opens it when it
    // hands the lock over for a restart.
    explicit MainWindow(const TabFactories& factories, SingleInstanceGuard* guard = nullptr, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The last distributed state; null until the first read has finished.
    const StatePtr& state() const { return m_state; }
    // The live capability of the current state; null without one.
    const backend::CapabilityProfile* capability() const;

    // Whether any background task runs; most operations refuse to start while it does.
    bool busy() const { return !m_tasks.isEmpty(); }
    // Whether a read runs (the status bar then offers Cancel).
    bool reading() const;

    // A full background read with events, distributed when it ends; does nothing while busy.
    void refresh();
    // A background re-read of only the sections the actions' kinds can have changed (after an apply), laid
    // over the current state; does nothing while busy. The callback, if any, runs after the distribution.
    void refresh_after(const std::vector<backend::Action>& actions, std::function<void()> after = {});

    // The shared apply flow: runs the handler installed by set_apply_handler. Sources are the change-log tags
    // ("user", "profile", "rollback", "undo", "learning-..."). Without a handler nothing is applied.
    using ApplyHandler = std::function<void(MainWindow& window, const std::vector<backend::Action>& actions,
                                            const std::string& source, std::function<void()> on_success)>;
    void set_apply_handler(ApplyHandler handler) { m_apply_handler = std::move(handler); }
    void apply_actions(const std::vector<backend::Action>& actions, const std::string& source = "user",
                       std::function<void()> on_success = {});

    // Runs after each distribution, after the tabs (the learning banner, the apply flow's verification).
    using StateListener = std::function<void(const MachineState& state)>;
    void add_state_listener(StateListener listener) { m_state_listeners.push_back(std::move(listener)); }
    // Runs last after each distribution, once per state (the apply flow hands its pending verification on).
    void set_post_apply_listener(StateListener listener) { m_post_apply_listener = std::move(listener); }

    // Distributes a new state: merges the elevated exclusion lists in when this process is not elevated,
    // stores it, updates every tab in distribution order, sets the frame, the buttons and the status line.
    // A state whose read failed sections the current one had read is not distributed: the current one stays,
    // and the status line and the Overview name the failed read and the time the kept state was read.
    void distribute(StatePtr state);
    // What the window says about the last read beside the state (empty: the last read was whole).
    QString read_notice() const { return m_read_notice; }

    // Starts work on a BackgroundTask owned by the window and sets nothing else (callers set busy first).
    // on_done receives the work's result on the GUI thread; a failure shows one warning: the prefix (or
    // "Error"), a colon, a blank line and the error's first line. A cancelled task's outcome is dropped.
    // bound_ms is how long quitting waits for an apply (0: its own bound, unknown here: without a limit).
    using ResultHandler = std::function<void(const QVariant& result)>;
    BackgroundTask* run_bg(std::function<QVariant()> work, ResultHandler on_done, const QString& error_prefix,
                           TaskKind kind = TaskKind::read, int bound_ms = 0);
    // Disables Refresh and the restarts, shows the text and the busy cursor; set_ready undoes it.
    void set_busy(const QString& text);
    void set_ready(const QString& text);
    QString status_text() const;

    // One-shot read of the admin-only exclusion lists through one UAC prompt, on a worker.
    void read_exclusions_elevated();
    // Marks the elevated lists as out of date (after a batch changed exclusions): the next distribution
    // shows them as stale.
    void mark_elevated_exclusions_stale();
    bool has_elevated_exclusions() const { return m_elevated.has_value(); }

    // Asks, and starts an elevated instance that takes the lock over; refused while busy.
    void restart_as_admin();
    // Restarts the program (a language change, a view reset); refused while busy. False when nothing
    // restarted.
    bool restart_program();

    // Whether the application may quit now: true unless an apply runs and the user declines to wait for it.
    // Called before quitting starts (tray Quit, closing the last window), never from aboutToQuit.
    bool confirm_quit();
    // Saves the view state, cancels the reads (ending their children) and waits for an apply up to its
    // bound. Connected to the application's aboutToQuit; a second call does nothing.
    void shutdown();

    // Shows, raises and activates the window in normal state (a second launch asks for this).
    void bring_to_front();
    // Hides the visible window, else brings it to the front (tray icon and menu).
    void toggle_visible();

    // The widgets later parts extend and tests drive.
    QTabWidget* tabs() const;
    QHBoxLayout* toolbar_row() const { return m_toolbar_row; }
    QPushButton* refresh_button() const { return m_refresh; }
    QPushButton* admin_button() const { return m_admin; }
    QPushButton* cancel_button() const { return m_cancel; }
    QToolButton* help_button() const { return m_help_button; }
    QLabel* status_label() const { return m_status; }
    QWidget* central() const { return m_central; }
    // The tabs in display order with their ids.
    const std::vector<std::pair<std::string, MainTab*>>& main_tabs() const { return m_tabs; }
    MainTab* tab(std::string_view id) const;
    // Opens the help page of the current tab.
    void help_for_current_tab();

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Elevated
    {
        json fields;
        std::string read_at;
        bool stale = false;
    };
    struct Task
    {
        QPointer<BackgroundTask> task;
        TaskKind kind;
        int bound_ms;
    };

    void build_tabs(const TabFactories& factories);
    void build_toolbar();
    void build_menus();
    void set_initial_size();
    void restore_geometry();
    void save_geometry();
    void set_tamper_frame(bool on);
    void choose_language(const QString& code);
    void reset_view();
    void cancel_reads();
    void task_ended(BackgroundTask* task);
    void update_cancel_button();
    // Refuses an operation while a task runs, with the message; true when it may go on.
    bool refuse_while_busy();
    void hand_lock_over();
    void take_lock_back();
    QString status_line(const MachineState& state) const;
    // Keeps the current state after a read that lost sections it had, and says so.
    void keep_after_failed_read(const MachineState& fresh);
    // A read task ended without a state (cancelled or failed): says so, and, before any state, that nothing
    // has been read yet.
    void read_ended_without_state(const QString& status, const QString& reason);
    void set_read_notice(const QString& notice);

    SingleInstanceGuard* m_guard;
    StatePtr m_state;
    QString m_read_notice;
    // The status line's word on a refresh that failed while the shown record stays (empty: none).
    QString m_kept_line;
    std::optional<Elevated> m_elevated;
    QList<Task> m_tasks;
    ApplyHandler m_apply_handler;
    std::vector<StateListener> m_state_listeners;
    StateListener m_post_apply_listener;

    ColoredTabWidget* m_tab_widget = nullptr;
    std::vector<std::pair<std::string, MainTab*>> m_tabs;
    QWidget* m_central = nullptr;
    QHBoxLayout* m_toolbar_row = nullptr;
    QPushButton* m_refresh = nullptr;
    QPushButton* m_admin = nullptr;
    QPushButton* m_cancel = nullptr;
    QToolButton* m_help_button = nullptr;
    QLabel* m_status = nullptr;
    QActionGroup* m_language_group = nullptr;
    QList<QAction*> m_restart_actions;

    bool m_saving_armed = false;
    bool m_arm_scheduled = false;
    bool m_shut_down = false;
    bool m_painted = false; // for the start-up benchmark's first-paint stamp
    // The geometry when saving was armed: a move or resize that ends where the window already was is none.
    QRect m_armed_geometry;
};
} // namespace cvn::ui

Q_DECLARE_METATYPE(cvn::ui::StatePtr)
