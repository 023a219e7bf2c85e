#include "ui/main_window.h"

#include "backend/capability.h"
#include "backend/elevation.h"
#include "controller.h"
#include "i18n.h"
#include "model/product.h"
#include "model/text.h"
#include "platform/heap.h"
#include "ui/background_task.h"
#include "ui/help_center.h"
#include "ui/qt_text.h"
#include "ui/single_instance.h"
#include "ui/startup_stamps.h"
#include "ui/ui_state.h"
#include "ui/widgets/colored_tabs.h"
#include "ui/widgets/theme.h"
#include "util/logging.h"
#include "util/timefmt.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace cvn::ui
{
namespace
{
using i18n::tr;

const util::Logger& log()
{
    return util::get_logger("cvn.ui");
}

struct TabSpec
{
    std::string_view id;
    const char* label;
};

// Display order. The labels are translated when the tabs are built.
constexpr std::array<TabSpec, 8> TAB_SPECS{{{"overview", "Overview"},
                                            {"harden", "Harden"},
                                            {"asr", "ASR"},
                                            {"cfa", "CFA"},
                                            {"exclusions", "Exclusions"},
                                            {"events", "Events"},
                                            {"history", "History"},
                                            {"system", "System info"}}};
static_assert(TAB_SPECS.size() == TAB_IDS.size());

// The order in which a new state reaches the tabs: the Overview first, the History last.
constexpr std::array<std::string_view, 8> DISTRIBUTION_ORDER{"overview", "harden",     "asr",    "cfa",
                                                             "events",   "exclusions", "system", "history"};

constexpr int INITIAL_HEIGHT = 971;
constexpr int INITIAL_MIN_WIDTH = 1240;
constexpr int TAB_BAR_SLACK = 90;
constexpr int SUB_TAB_BAR_SLACK = 200;
constexpr int FRAME_WIDTH = 3;
constexpr const char* HANDOFF_VARIABLE = "CVN_HANDOFF";
constexpr const char* HANDOFF_ARGUMENT = "--handoff";
constexpr const char* WELCOME_PAGE = "start.welcome";

// A capability field as the status line shows it: the text as read (empty when it was not read), "?" only
// when the field is missing altogether.
QString capability_text(const json& capability, const char* key)
{
    if (!capability.is_object() || !capability.contains(key))
        return QStringLiteral("?");
    const json& value = capability[key];
    if (value.is_string())
        return q(value.get<std::string>());
    if (value.is_null())
        return {};
    return q(value.dump());
}

std::optional<bool> capability_flag(const json& capability, const char* key)
{
    if (capability.is_object() && capability.contains(key) && capability[key].is_boolean())
        return capability[key].get<bool>();
    return std::nullopt;
}

std::optional<std::pair<int, int>> int_pair(const json& value)
{
    if (!value.is_array() || value.size() != 2)
        return std::nullopt;
    std::array<int, 2> out{};
    for (std::size_t i = 0; i < 2; ++i)
    {
        if (!value[i].is_number_integer())
            return std::nullopt;
        const auto n = value[i].get<std::int64_t>();
        if (n < -1'000'000 || n > 1'000'000)
            return std::nullopt;
        out[i] = static_cast<int>(n);
    }
    return std::pair{out[0], out[1]};
}
} // namespace

MainTab::MainTab(MainWindow& window) : QWidget(&window), m_window(window) {}

void MainTab::show_read_notice(const QString& /*notice*/, bool /*have_state*/) {}

QString MainTab::tab_class() const
{
    QString name = readable_type_name(typeid(*this));
    if (const qsizetype at = name.lastIndexOf(QLatin1String("::")); at >= 0)
        name = name.mid(at + 2);
    return name;
}

MainWindow::MainWindow(const TabFactories& factories, SingleInstanceGuard* guard, QWidget* parent)
    : QMainWindow(parent), m_guard(guard)
{
    setWindowTitle(q(std::string(model::PRODUCT_NAME) + " V" + std::string(model::PROGRAM_VERSION)));
    build_tabs(factories);
    set_initial_size();
    restore_geometry();
    build_toolbar();
    build_menus();
    m_status = new QLabel(qtr("Ready."), this);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_status->setContentsMargins(6, 0, 6, 0);
    // A long line (a failed read names its sections) is cut at the window's edge, never widens the window;
    // the tooltip holds it whole.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusBar()->addWidget(m_status, 1);
    m_cancel = new QPushButton(qtr("Cancel"), this);
    m_cancel->setToolTip(qtr("Stop reading the Defender state; the window keeps what it shows."));
    m_cancel->hide();
    statusBar()->addPermanentWidget(m_cancel);
    connect(m_cancel, &QPushButton::clicked, this, &MainWindow::cancel_reads);
    m_central->installEventFilter(this);
}

MainWindow::~MainWindow()
{
    // The tasks are children and wait in their destructors; cancelling first keeps that wait short.
    cancel_reads();
}

void MainWindow::build_tabs(const TabFactories& factories)
{
    std::vector<std::string> ids;
    for (const TabSpec& spec : TAB_SPECS)
    {
        for (const auto& [id, make] : factories)
        {
            if (id == spec.id && make)
            {
                ids.emplace_back(spec.id);
                break;
            }
        }
    }
    for (const auto& entry : factories)
    {
        if (std::find(TAB_IDS.begin(), TAB_IDS.end(), entry.first) == TAB_IDS.end())
            log().warning("No main tab slot named " + entry.first + "; the tab is left out.");
    }
    m_tab_widget = new ColoredTabWidget(ids, this);
    m_tab_widget->tabBar()->setObjectName(q(std::string(MAIN_TABBAR_NAME)));
    m_tab_widget->tabBar()->setExpanding(false);
    QFont bold = m_tab_widget->font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    int widest = 0;
    for (const TabSpec& spec : TAB_SPECS)
    {
        if (std::find(ids.begin(), ids.end(), spec.id) == ids.end())
            continue;
        const auto make = std::find_if(factories.begin(), factories.end(),
                                       [&](const auto& entry) { return entry.first == spec.id && entry.second; });
        MainTab* page = make->second(*this);
        const QString label = qtr(spec.label);
        m_tab_widget->addTab(page, label);
        tint_tab(page, spec.id);
        m_tabs.emplace_back(std::string(spec.id), page);
        widest = std::max(widest, metrics.horizontalAdvance(label));
    }
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()); app != nullptr && widest > 0)
        set_main_tab_width(*app, widest);

    m_help_button = new QToolButton(m_tab_widget);
    m_help_button->setText(QStringLiteral("?"));
    m_help_button->setAutoRaise(true);
    m_help_button->setToolTip(qtr("Help on this tab (F1)"));
    m_tab_widget->setCornerWidget(m_help_button, Qt::TopRightCorner);
    connect(m_help_button, &QToolButton::clicked, this, &MainWindow::help_for_current_tab);

    m_central = new QWidget(this);
    m_central->setObjectName(QStringLiteral("cvn-central"));
    m_central->setAttribute(Qt::WA_StyledBackground, true);
    auto* layout = new QVBoxLayout(m_central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tab_widget);
    setCentralWidget(m_central);
}

void MainWindow::build_toolbar()
{
    auto* bar = new QToolBar(this);
    bar->setMovable(false);
    bar->setObjectName(QStringLiteral("cvn-toolbar"));
    auto* row = new QWidget(bar);
    m_toolbar_row = new QHBoxLayout(row);
    m_toolbar_row->setContentsMargins(4, 2, 4, 2);
    m_refresh = new QPushButton(qtr("Refresh"), row);
    connect(m_refresh, &QPushButton::clicked, this, &MainWindow::refresh);
    m_admin = new QPushButton(qtr("Restart as administrator"), row);
    m_admin->setToolTip(qtr("Relaunch CVN with admin rights (needed to view the exclusion lists)."));
    connect(m_admin, &QPushButton::clicked, this, &MainWindow::restart_as_admin);
    m_toolbar_row->addWidget(m_refresh);
    m_toolbar_row->addWidget(m_admin);
    m_toolbar_row->addStretch(1);
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(row);
    addToolBar(Qt::TopToolBarArea, bar);
}

void MainWindow::build_menus()
{
    QMenu* view = menuBar()->addMenu(qtr("&View"));
    QAction* reset = view->addAction(qtr("Reset view"));
    connect(reset, &QAction::triggered, this, &MainWindow::reset_view);
    m_restart_actions << reset;

    QMenu* language = menuBar()->addMenu(qtr("&Language"));
    m_language_group = new QActionGroup(this);
    m_language_group->setExclusive(true);
    const QString active = q(i18n::current_lang());
    // The languages' own names, never translated.
    for (const auto& [code, name] : {std::pair{"en", "English"}, std::pair{"de", "Deutsch"}})
    {
        QAction* action = language->addAction(QString::fromLatin1(name));
        action->setCheckable(true);
        action->setChecked(active == QLatin1String(code));
        action->setData(QString::fromLatin1(code));
        m_language_group->addAction(action);
        connect(action, &QAction::triggered, this, [this, code = QString::fromLatin1(code)] { choose_language(code); });
        m_restart_actions << action;
    }

    QMenu* help = menuBar()->addMenu(qtr("&Help"));
    connect(help->addAction(qtr("Help center")), &QAction::triggered, this, [] { show_help(); });
    QAction* on_tab = help->addAction(qtr("Help on this tab"));
    on_tab->setShortcut(QKeySequence::HelpContents);
    on_tab->setShortcutContext(Qt::ApplicationShortcut);
    connect(on_tab, &QAction::triggered, this, &MainWindow::help_for_current_tab);
    help->addSeparator();
    connect(help->addAction(qtr("Getting started")), &QAction::triggered, this,
            [] { show_help(std::string(WELCOME_PAGE)); });
    help->addSeparator();
    connect(help->addAction(qtr("About CVN")), &QAction::triggered, this,
            [] { show_help(std::string("glossary.about")); });
}

void MainWindow::set_initial_size()
{
    int width = std::max(m_tab_widget->tabBar()->sizeHint().width() + TAB_BAR_SLACK, INITIAL_MIN_WIDTH);
    for (const auto& entry : m_tabs)
    {
        if (const int bar = entry.second->preferred_bar_width(); bar > 0)
            width = std::max(width, bar + SUB_TAB_BAR_SLACK);
    }
    int height = INITIAL_HEIGHT;
    if (const QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen())
    {
        const QRect available = screen->availableGeometry();
        width = std::min(width, available.width());
        height = std::min(height, available.height());
    }
    resize(width, height);
}

void MainWindow::restore_geometry()
{
    UiState& store = ui_state();
    const UiState::Restoring guard(store);
    const QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 100000, 100000);
    const auto [width, height] = int_pair(store.get("window.size")).value_or(std::pair{0, 0});
    const int w = std::min(width, available.width());
    const int h = std::min(height, available.height());
    if (w >= MIN_RESTORED_WIDTH && h >= MIN_RESTORED_HEIGHT)
        resize(w, h);
    if (const auto pos = int_pair(store.get("window.pos")))
    {
        const QPoint centre(pos->first + this->width() / 2, pos->second + this->height() / 2);
        for (const QScreen* each : QGuiApplication::screens())
        {
            if (each->availableGeometry().contains(centre))
            {
                move(pos->first, pos->second);
                break;
            }
        }
    }
    if (store.get("window.maximized") == json(true))
        setWindowState(windowState() | Qt::WindowMaximized);
    if (m_tab_widget->count() > 0)
        m_tab_widget->setCurrentIndex(0);
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!m_arm_scheduled)
    {
        m_arm_scheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_saving_armed = true;
            m_armed_geometry = geometry();
        });
    }
}

void MainWindow::save_geometry()
{
    if (!m_saving_armed || ui_state().is_restoring() || (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)))
        return;
    // The window manager places a new window once more after it is shown; that is no move of the user's.
    if (geometry() == m_armed_geometry)
        return;
    m_armed_geometry = QRect();
    ui_state().save("window.size", json::array({width(), height()}));
    ui_state().save("window.pos", json::array({x(), y()}));
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    save_geometry();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    save_geometry();
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && m_saving_armed && !ui_state().is_restoring())
    {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        const bool was = change->oldState() & Qt::WindowMaximized;
        const bool now = windowState() & Qt::WindowMaximized;
        if (was != now)
            ui_state().save("window.maximized", now);
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Without a tray, closing the window ends the program: an apply is asked about first.
    if (QApplication::quitOnLastWindowClosed() && !confirm_quit())
    {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_central && event->type() == QEvent::Paint && !m_painted)
    {
        m_painted = true;
        startup_stamp("first-paint");
    }
    return QMainWindow::eventFilter(watched, event);
}

const backend::CapabilityProfile* MainWindow::capability() const
{
    return m_state ? m_state->_capability.get() : nullptr;
}

bool MainWindow::reading() const
{
    return std::any_of(m_tasks.begin(), m_tasks.end(),
                       [](const Task& t) { return t.kind == TaskKind::read && !t.task.isNull(); });
}

QTabWidget* MainWindow::tabs() const
{
    return m_tab_widget;
}

MainTab* MainWindow::tab(std::string_view id) const
{
    for (const auto& [tab_id, page] : m_tabs)
    {
        if (tab_id == id)
            return page;
    }
    return nullptr;
}

void MainWindow::help_for_current_tab()
{
    std::string id = WELCOME_PAGE;
    if (const auto* page = dynamic_cast<const MainTab*>(m_tab_widget->currentWidget()))
    {
        if (const std::string own = page->help_id(); !own.empty())
            id = own;
    }
    show_help(id);
}

void MainWindow::set_busy(const QString& text)
{
    m_refresh->setEnabled(false);
    m_admin->setEnabled(false);
    for (QAction* action : m_restart_actions)
        action->setEnabled(false);
    m_status->setText(text);
    m_status->setToolTip(text);
    setCursor(Qt::BusyCursor);
}

void MainWindow::set_ready(const QString& text)
{
    m_refresh->setEnabled(true);
    m_admin->setEnabled(true);
    for (QAction* action : m_restart_actions)
        action->setEnabled(true);
    m_status->setText(text);
    m_status->setToolTip(text);
    unsetCursor();
}

QString MainWindow::status_text() const
{
    return m_status->text();
}

BackgroundTask* MainWindow::run_bg(std::function<QVariant()> work, ResultHandler on_done, const QString& error_prefix,
                                   TaskKind kind, int bound_ms)
{
    auto* task = new BackgroundTask(std::move(work), this);
    m_tasks.append(Task{task, kind, bound_ms});
    // The outcome arrives before finished: the task leaves the list first, so the handler sees the window
    // idle and may start the next step (the re-read after an apply).
    // A cancelled read keeps what the window shows; before the first state there is nothing to keep.
    const auto cancelled_read = [this] {
        if (m_state)
            set_ready(qtr("Read cancelled - the window keeps the previous state."));
        else
            read_ended_without_state(qtr("Read cancelled - no Defender state has been read yet."),
                                     qtr("The read was cancelled before it ended. Refresh reads the state again."));
    };
    connect(task, &BackgroundTask::done, this,
            [task, on_done = std::move(on_done), cancelled_read, this](const QVariant& result) {
                const bool cancelled = task->is_cancelled();
                task_ended(task);
                if (cancelled)
                {
                    cancelled_read();
                    return;
                }
                if (on_done)
                    on_done(result);
            });
    connect(task, &BackgroundTask::failed, this, [this, task, error_prefix, kind, cancelled_read](const QString& text) {
        const bool cancelled = task->is_cancelled();
        task_ended(task);
        if (cancelled)
        {
            cancelled_read();
            return;
        }
        set_ready(qtr("Ready."));
        const QString prefix = error_prefix.isEmpty() ? qtr("Error") : error_prefix;
        const QString reason = prefix + QStringLiteral(": ") + text.section(QLatin1Char('\n'), 0, 0);
        if (!m_state && kind == TaskKind::read)
            read_ended_without_state(reason, reason);
        QMessageBox::warning(this, q(std::string(model::PRODUCT_NAME)),
                             prefix + QStringLiteral(":\n\n") + text.section(QLatin1Char('\n'), 0, 0));
    });
    connect(task, &QThread::finished, this, [this, task] {
        task_ended(task);
        task->deleteLater();
        // What the worker freed (a read's documents and parse trees) would stay with the process otherwise.
        if (!busy())
            platform::release_free_heap();
    });
    update_cancel_button();
    task->start();
    return task;
}

void MainWindow::task_ended(BackgroundTask* task)
{
    m_tasks.erase(std::remove_if(m_tasks.begin(), m_tasks.end(),
                                 [task](const Task& t) { return t.task.isNull() || t.task == task; }),
                  m_tasks.end());
    update_cancel_button();
}

void MainWindow::update_cancel_button()
{
    const bool show = reading();
    m_cancel->setVisible(show);
    m_cancel->setEnabled(show);
}

void MainWindow::cancel_reads()
{
    for (const Task& t : m_tasks)
    {
        if (t.kind == TaskKind::read && !t.task.isNull())
            t.task->cancel();
    }
    // The button stays disabled until the read has ended.
    if (m_cancel != nullptr)
        m_cancel->setEnabled(false);
}

void MainWindow::refresh()
{
    if (busy())
        return;
    set_busy(qtr("Reading Defender state ..."));
    run_bg(
        [] {
            controller::ReadOptions options;
            options.include_events = true;
            return QVariant::fromValue(StatePtr(std::make_shared<const MachineState>(controller::read_state(options))));
        },
        [this](const QVariant& result) { distribute(result.value<StatePtr>()); }, qtr("Could not read state"));
}

void MainWindow::refresh_after(const std::vector<backend::Action>& actions, std::function<void()> after)
{
    if (busy())
        return;
    set_busy(qtr("Reading Defender state ..."));
    run_bg(
        [actions, previous = m_state] {
            return QVariant::fromValue(
                StatePtr(std::make_shared<const MachineState>(controller::refresh_after(actions, previous.get()))));
        },
        [this, after = std::move(after)](const QVariant& result) {
            distribute(result.value<StatePtr>());
            if (after)
                after();
        },
        qtr("Could not read state"));
}

void MainWindow::apply_actions(const std::vector<backend::Action>& actions, const std::string& source,
                               std::function<void()> on_success)
{
    if (!m_apply_handler)
    {
        log().error("No apply flow is installed; " + std::to_string(actions.size()) + " action(s) were not applied.");
        return;
    }
    m_apply_handler(*this, actions, source, std::move(on_success));
}

void MainWindow::set_read_notice(const QString& notice)
{
    m_read_notice = notice;
    for (const auto& [id, page] : m_tabs)
        page->show_read_notice(notice, m_state != nullptr);
}

void MainWindow::read_ended_without_state(const QString& status, const QString& reason)
{
    set_read_notice(reason);
    set_ready(status);
}

void MainWindow::keep_after_failed_read(const MachineState& fresh)
{
    const std::vector<std::string> problems = controller::read_problems(fresh);
    QStringList lines;
    for (const std::string& problem : problems)
        lines << q(problem);
    const std::string kept_at = util::format_local(std::string_view(m_state->generated_at));
    const std::string tried_at = util::format_local(std::string_view(fresh.generated_at));
    log().warning("A refresh could not read everything; the window keeps the state read at " + kept_at + ".");
    set_read_notice(q(model::fill(i18n::tr("The refresh at {time} could not read everything, so the window keeps "
                                           "the state read at {read_at}:"),
                                  {{"time", tried_at}, {"read_at", kept_at}})) +
                    QStringLiteral("\n") + lines.join(QStringLiteral("\n")));
    m_kept_line =
        QStringLiteral("⚠ ") +
        q(model::fill(i18n::tr("Refresh failed - showing the state read at {read_at}:"), {{"read_at", kept_at}})) +
        QStringLiteral(" ") + lines.join(QStringLiteral(" "));
    set_ready(m_kept_line + QStringLiteral("  ||  ") + status_line(*m_state));
}

void MainWindow::distribute(StatePtr state)
{
    if (!state)
        return;
    // Never a failed picture for a good one: the pending verification of an apply waits for the next state.
    if (m_state && !controller::sections_lost(*state, *m_state).empty())
    {
        keep_after_failed_read(*state);
        return;
    }
    // The shown record again (with the elevated lists merged in): what was said about its refresh still holds.
    if (state != m_state)
        m_kept_line.clear();
    const bool elevated = capability_flag(state->capability, "is_elevated").value_or(false);
    if (m_elevated && !elevated)
        state = std::make_shared<const MachineState>(
            controller::merge_elevated_exclusions(*state, m_elevated->fields, m_elevated->read_at, m_elevated->stale));
    m_state = state;

    QStringList errors;
    for (const std::string_view id : DISTRIBUTION_ORDER)
    {
        MainTab* page = tab(id);
        if (page == nullptr)
            continue;
        try
        {
            page->update_state(*state);
        }
        catch (const std::exception& error)
        {
            errors << page->tab_class() + QStringLiteral(": ") + QString::fromUtf8(error.what());
        }
        catch (...)
        {
            errors << page->tab_class() + QStringLiteral(": ") + BackgroundTask::describe_unknown();
        }
    }
    for (const QString& error : errors)
        log().error("A tab could not show the new state: " + error.toStdString());

    m_admin->setVisible(capability_flag(state->capability, "is_elevated") == false);
    set_tamper_frame(capability_flag(state->capability, "is_tamper_protected") == false);
    for (const StateListener& listener : m_state_listeners)
        listener(*state);

    QString line = status_line(*state);
    if (!errors.isEmpty())
        line = QStringLiteral("⚠ ") + errors.join(QStringLiteral(" | ")).left(STATUS_ERRORS_MAX) +
               QStringLiteral("  ||  ") + line;
    // A read that left sections unread says which, beside what it could read.
    QStringList problems;
    for (const std::string& problem : controller::read_problems(*state))
        problems << q(problem);
    if (!problems.isEmpty())
        line = QStringLiteral("⚠ ") + problems.join(QStringLiteral(" ")) + QStringLiteral("  ||  ") + line;
    if (!m_kept_line.isEmpty())
        line = m_kept_line + QStringLiteral("  ||  ") + line;
    else
        set_read_notice(problems.isEmpty() ? QString()
                                           : qtr("This read is incomplete; what it could not read shows as unknown:") +
                                                 QStringLiteral("\n") + problems.join(QStringLiteral("\n")));
    set_ready(line);
    if (m_post_apply_listener)
        m_post_apply_listener(*state);
    startup_stamp("first-state");
}

QString MainWindow::status_line(const MachineState& state) const
{
    const json& cap = state.capability;
    const bool elevated = capability_flag(cap, "is_elevated").value_or(false);
    return q(model::fill(
        i18n::tr("{os} - Defender {version} ({mode}) - {elevation}"),
        {{"os", capability_text(cap, "os_caption").toStdString()},
         {"version", capability_text(cap, "am_product_version").toStdString()},
         {"mode", capability_text(cap, "am_running_mode").toStdString()},
         {"elevation", elevated ? i18n::tr("elevated") : i18n::tr("not elevated (writes prompt for UAC)")}}));
}

void MainWindow::set_tamper_frame(bool on)
{
    if (on)
    {
        m_central->setStyleSheet(
            QStringLiteral("QWidget#cvn-central { border: %1px solid %2; }").arg(FRAME_WIDTH).arg(danger_color()));
        m_central->layout()->setContentsMargins(FRAME_WIDTH, FRAME_WIDTH, FRAME_WIDTH, FRAME_WIDTH);
    }
    else
    {
        m_central->setStyleSheet(QString());
        m_central->layout()->setContentsMargins(0, 0, 0, 0);
    }
}

bool MainWindow::refuse_while_busy()
{
    if (!busy())
        return true;
    QMessageBox::information(this, q(std::string(model::PRODUCT_NAME)),
                             qtr("Please wait - an operation is still running."));
    return false;
}

void MainWindow::read_exclusions_elevated()
{
    if (!refuse_while_busy())
        return;
    if (capability_flag(m_state ? m_state->capability : json::object(), "is_elevated").value_or(false))
        return;
    set_busy(qtr("Reading exclusion lists with admin rights ..."));
    run_bg(
        [] {
            controller::ElevatedExclusions read = controller::read_exclusions_elevated();
            return QVariant::fromValue(std::make_shared<const controller::ElevatedExclusions>(std::move(read)));
        },
        [this](const QVariant& result) {
            const auto read = result.value<std::shared_ptr<const controller::ElevatedExclusions>>();
            m_elevated = Elevated{read->fields.is_object() ? read->fields : json::object(), read->read_at, false};
            if (!m_state)
            {
                set_ready(qtr("Ready."));
                return;
            }
            distribute(m_state);
        },
        qtr("Could not read the exclusion lists"));
}

void MainWindow::mark_elevated_exclusions_stale()
{
    if (m_elevated)
        m_elevated->stale = true;
}

void MainWindow::hand_lock_over()
{
    qputenv(HANDOFF_VARIABLE, "1");
    if (m_guard != nullptr)
        m_guard->close();
}

void MainWindow::take_lock_back()
{
    qunsetenv(HANDOFF_VARIABLE);
    if (m_guard != nullptr)
        m_guard->listen();
}

bool MainWindow::restart_program()
{
    if (!refuse_while_busy())
        return false;
    hand_lock_over();
    if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), {QString::fromLatin1(HANDOFF_ARGUMENT)}))
    {
        take_lock_back();
        QMessageBox::warning(this, q(std::string(model::PRODUCT_NAME)),
                             qtr("Could not start Corvane again; this window stays open."));
        return false;
    }
    log().info("Restarting: the lock is handed to the new instance.");
    QCoreApplication::quit();
    return true;
}

void MainWindow::restart_as_admin()
{
    if (!refuse_while_busy())
        return;
    const QString title = q(std::string(model::PRODUCT_NAME));
    if (capability_flag(m_state ? m_state->capability : json::object(), "is_elevated").value_or(false))
    {
        QMessageBox::information(this, title, qtr("CVN is already running as administrator."));
        return;
    }
    if (QMessageBox::question(this, qtr("Restart as administrator"),
                              qtr("Restart CVN with administrator rights now?\n\nThis is needed to view the exclusion "
                                  "lists, and lets changes apply without a UAC prompt each time.")) != QMessageBox::Yes)
        return;
    // A process started through "runas" does not inherit this environment: the flag carries the hand-over.
    hand_lock_over();
    switch (backend::relaunch_elevated({HANDOFF_ARGUMENT}))
    {
    case backend::Relaunch::started:
        log().info("An elevated instance was started; this one hands over and quits.");
        QCoreApplication::quit();
        return;
    case backend::Relaunch::already_elevated:
        // Nothing was started, so nothing would take over: stay.
        take_lock_back();
        QMessageBox::information(this, title, qtr("CVN is already running as administrator."));
        return;
    case backend::Relaunch::declined:
        take_lock_back();
        QMessageBox::warning(this, title,
                             qtr("The UAC prompt was declined, so CVN keeps running without administrator rights."));
        return;
    case backend::Relaunch::failed:
        take_lock_back();
        QMessageBox::warning(
            this, title, qtr("Could not start an elevated instance; CVN keeps running without administrator rights."));
        return;
    case backend::Relaunch::unsupported:
        take_lock_back();
        QMessageBox::warning(this, title,
                             qtr("This system has no UAC, so CVN cannot restart itself with administrator rights here; "
                                 "it keeps running without them."));
        return;
    }
}

void MainWindow::choose_language(const QString& code)
{
    const QString active = q(i18n::current_lang());
    const auto recheck_active = [this, active] {
        for (QAction* action : m_language_group->actions())
            action->setChecked(action->data().toString() == active);
    };
    if (code == active)
        return;
    if (!refuse_while_busy())
    {
        recheck_active();
        return;
    }
    try
    {
        i18n::set_language(code.toStdString());
    }
    catch (const std::exception& error)
    {
        recheck_active();
        QMessageBox::warning(
            this, qtr("Language"),
            q(model::fill(i18n::tr("The language could not be saved: {error}"), {{"error", error.what()}})));
        return;
    }
    // German is active from here on, so the question itself is already in the new language.
    if (QMessageBox::question(this, qtr("Language"), qtr("Restart CVN now to apply the new language?")) ==
        QMessageBox::Yes)
        restart_program();
}

void MainWindow::reset_view()
{
    if (!refuse_while_busy())
        return;
    try
    {
        ui_state().reset();
    }
    catch (const std::exception& error)
    {
        QMessageBox::warning(
            this, qtr("Reset view"),
            q(model::fill(i18n::tr("The view settings could not be reset: {error}"), {{"error", error.what()}})));
        return;
    }
    if (QMessageBox::question(this, qtr("Reset view"),
                              qtr("View settings (window size, column widths, sub-tabs) were reset to "
                                  "defaults.\nRestart CVN now to apply them?")) == QMessageBox::Yes)
        restart_program();
}

bool MainWindow::confirm_quit()
{
    const bool applying = std::any_of(m_tasks.begin(), m_tasks.end(),
                                      [](const Task& t) { return t.kind == TaskKind::apply && !t.task.isNull(); });
    if (!applying)
        return true;
    return QMessageBox::question(this, q(std::string(model::PRODUCT_NAME)),
                                 qtr("Changes are still being applied. Quit as soon as they are done?\n\nCorvane "
                                     "waits for the apply to end, so no change is cut off halfway.")) ==
           QMessageBox::Yes;
}

void MainWindow::shutdown()
{
    if (m_shut_down)
        return;
    m_shut_down = true;
    ui_state().flush();
    cancel_reads();
    for (const Task& t : m_tasks)
    {
        if (t.task.isNull())
            continue;
        if (t.kind == TaskKind::read)
            t.task->wait(CANCELLED_READ_WAIT_MS);
        else if (t.bound_ms > 0)
            t.task->wait(static_cast<unsigned long>(t.bound_ms));
        else
            t.task->wait();
        if (t.task->isRunning())
            log().warning("A background task is still running at quit; waiting for it to end.");
    }
}

void MainWindow::bring_to_front()
{
    setWindowState((windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized)) | Qt::WindowActive);
    showNormal();
    show();
    raise();
    activateWindow();
}

void MainWindow::toggle_visible()
{
    if (isVisible() && !isMinimized())
        hide();
    else
        bring_to_front();
}
} // namespace cvn::ui
