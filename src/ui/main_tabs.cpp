#include "ui/main_tabs.h"

#include "ui/window_apply_flow.h"

namespace cvn::ui
{
TabFactories main_tab_factories()
{
    TabFactories factories;
    // One line per tab.
    factories.emplace_back("overview", [](MainWindow& w) { return new OverviewMainTab(w); });
    return factories;
}
} // namespace cvn::ui
