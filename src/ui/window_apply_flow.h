#pragma once

#include "ui/apply_flow.h"
#include "ui/main_window.h"
#include "ui/overview_tab.h"

namespace cvn::ui
{
// Plugs the apply flow into the window: the window's apply_actions runs it, and every distribution ends with
// its verification. The flow lives as long as the window. Returns it.
ApplyFlow* install_apply_flow(MainWindow& window);
// The window's flow; null when none was installed.
ApplyFlow* apply_flow_of(const MainWindow& window);
// The guide back to Tamper Protection on, through the window's flow (nothing without one).
void launch_reenable_wizard(MainWindow& window);

// The Overview as the window's first tab.
class OverviewMainTab : public MainTab
{
public:
    explicit OverviewMainTab(MainWindow& window);
    void update_state(const MachineState& state) override;
    void show_read_notice(const QString& notice, bool have_state) override;
    std::string help_id() const override { return OverviewTab::HELP_ID; }
    QString tab_class() const override { return QStringLiteral("OverviewTab"); }
    OverviewTab* overview() const { return m_overview; }

private:
    OverviewTab* m_overview;
};
} // namespace cvn::ui
