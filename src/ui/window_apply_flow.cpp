#include "ui/window_apply_flow.h"

#include <QVBoxLayout>

namespace cvn::ui
{
namespace
{
// The window as the flow sees it.
class WindowHost : public QObject, public ApplyHost
{
public:
    explicit WindowHost(MainWindow& window) : QObject(&window), m_window(window), m_flow(*this, this)
    {
        setObjectName(QStringLiteral("cvn-apply-flow"));
    }

    ApplyFlow& flow() { return m_flow; }

    QWidget* flow_window() override { return &m_window; }
    bool busy() const override { return m_window.busy(); }
    StatePtr current_state() const override { return m_window.state(); }
    void set_busy(const QString& text) override { m_window.set_busy(text); }
    void set_ready(const QString& text) override { m_window.set_ready(text); }
    void run_bg(std::function<QVariant()> work, std::function<void(const QVariant&)> on_done,
                const QString& error_prefix, bool apply, int bound_ms) override
    {
        m_window.run_bg(std::move(work), std::move(on_done), error_prefix,
                        apply ? MainWindow::TaskKind::apply : MainWindow::TaskKind::read, bound_ms);
    }
    void distribute(StatePtr state) override { m_window.distribute(std::move(state)); }
    void refresh() override { m_window.refresh(); }
    bool has_elevated_exclusions() const override { return m_window.has_elevated_exclusions(); }
    void mark_elevated_exclusions_stale() override { m_window.mark_elevated_exclusions_stale(); }

private:
    MainWindow& m_window;
    ApplyFlow m_flow;
};
} // namespace

ApplyFlow* install_apply_flow(MainWindow& window)
{
    if (ApplyFlow* existing = apply_flow_of(window))
        return existing;
    auto* host = new WindowHost(window);
    ApplyFlow* flow = &host->flow();
    window.set_apply_handler(
        [flow](MainWindow&, const std::vector<backend::Action>& actions, const std::string& source,
               std::function<void()> on_success) { flow->apply_actions(actions, source, std::move(on_success)); });
    window.set_post_apply_listener([flow](const MachineState& state) { flow->state_distributed(state); });
    return flow;
}

ApplyFlow* apply_flow_of(const MainWindow& window)
{
    auto* host = window.findChild<WindowHost*>(QStringLiteral("cvn-apply-flow"), Qt::FindDirectChildrenOnly);
    return host != nullptr ? &host->flow() : nullptr;
}

void launch_reenable_wizard(MainWindow& window)
{
    if (ApplyFlow* flow = apply_flow_of(window))
        flow->launch_reenable_wizard();
}

OverviewMainTab::OverviewMainTab(MainWindow& window)
    : MainTab(window), m_overview(new OverviewTab([&window] { launch_reenable_wizard(window); }))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_overview);
}

void OverviewMainTab::update_state(const MachineState& state)
{
    m_overview->update_state(state);
}

void OverviewMainTab::show_read_notice(const QString& notice, bool have_state)
{
    m_overview->set_read_notice(notice, have_state);
}
} // namespace cvn::ui
