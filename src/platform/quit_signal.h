#pragma once

namespace cvn::platform
{
// A descriptor that becomes readable when the process is asked to end (SIGTERM, SIGINT or SIGHUP), so the
// desktop program can leave its event loop in order and end the children it waits for, instead of dying
// with them orphaned. -1 where there is none: on Windows a desktop program is asked through its windows.
// Installs the handlers on the first call; call it from the main thread. Never throws.
int quit_request_fd() noexcept;
// Reads what the signals wrote, so the descriptor stops being readable until the next request. Never throws.
void drain_quit_requests() noexcept;
} // namespace cvn::platform
