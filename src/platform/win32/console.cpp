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

bool stderr_is_attached()
{
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

void use_utf8_console()
{
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
}
} // namespace cvn::platform
