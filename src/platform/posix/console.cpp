#include "platform/console.h"

#include <fcntl.h>
#include <unistd.h>

namespace cvn::platform
{
bool stdin_is_terminal()
{
    return ::isatty(STDIN_FILENO) != 0;
}

bool stderr_is_attached()
{
    return ::fcntl(STDERR_FILENO, F_GETFD) != -1;
}

void use_utf8_console() {}
} // namespace cvn::platform
