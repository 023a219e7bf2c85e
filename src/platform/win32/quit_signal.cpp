#include "platform/quit_signal.h"

namespace cvn::platform
{
int quit_request_fd() noexcept
{
    // Windows asks a desktop program to end through its windows (WM_CLOSE, WM_ENDSESSION), which Qt handles.
    return -1;
}

void drain_quit_requests() noexcept {}
} // namespace cvn::platform
