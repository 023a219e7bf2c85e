#include "ui/main_tabs.h"

namespace cvn::ui
{
TabFactories main_tab_factories()
{
    TabFactories factories;
    // One line per tab: factories.emplace_back("overview", [](MainWindow& w) { return new OverviewTab(w); });
    return factories;
}
} // namespace cvn::ui
