#include "platform/console.h"

#include <unistd.h>

namespace cvn::platform
{
bool stdin_is_terminal()
{
    return ::isatty(STDIN_FILENO) != 0;
}

void use_utf8_console() {}
} // namespace cvn::platform
