#pragma once

#include "ui/main_window.h"

namespace cvn::ui
{
// The tabs the desktop program shows, by tab id: each tab's factory is added here when the tab exists. The
// window works with whichever are present.
TabFactories main_tab_factories();
} // namespace cvn::ui
