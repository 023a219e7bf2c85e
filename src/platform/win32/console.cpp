#include "platform/console.h"

#include <windows.h>

#include <cstdio>
#include <io.h>

namespace cvn::platform
{
bool stdin_is_terminal()
{
    return _isatty(_fileno(stdin)) != 0;
}

void use_utf8_console()
{
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
}
} // namespace cvn::platform
