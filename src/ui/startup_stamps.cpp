#include "ui/startup_stamps.h"

#include "platform/test_seams.h"

#include <QElapsedTimer>

#include <cstdio>

namespace cvn::ui
{
void startup_stamp(const char* what)
{
    static const bool enabled = platform::test_override("CVN_GUI_STAMPS").has_value();
    if (!enabled)
        return;
    static QElapsedTimer since_first;
    if (!since_first.isValid())
        since_first.start();
    std::fprintf(stderr, "cvn-stamp %s %.3f\n", what, static_cast<double>(since_first.nsecsElapsed()) / 1e6);
    std::fflush(stderr);
}
} // namespace cvn::ui
