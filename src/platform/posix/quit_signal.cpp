#include "platform/quit_signal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <initializer_list>

namespace cvn::platform
{
namespace
{
int g_pipe[2] = {-1, -1};

extern "C" void on_quit_signal(int)
{
    // Only async-signal-safe calls here: one byte for the event loop to notice.
    const char byte = 'q';
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
}
} // namespace

int quit_request_fd() noexcept
{
    if (g_pipe[0] != -1)
        return g_pipe[0];
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        g_pipe[0] = g_pipe[1] = -1;
        return -1;
    }
    struct sigaction action
    {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    return g_pipe[0];
}

void drain_quit_requests() noexcept
{
    char buffer[16];
    while (g_pipe[0] != -1 && ::read(g_pipe[0], buffer, sizeof buffer) > 0)
    {}
}
} // namespace cvn::platform
