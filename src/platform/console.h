#pragma once

namespace cvn::platform
{
// Whether the process's standard input is a terminal (a console on Windows). Never throws.
bool stdin_is_terminal();

// Whether standard error leads anywhere (a console, a pipe or a file): a desktop program started from the
// shell has none on Windows. Never throws.
bool stderr_is_attached();

// Makes the console take and show UTF-8 (SetConsoleOutputCP and SetConsoleCP on Windows); nothing
// elsewhere, where terminals speak UTF-8 already. Never throws.
void use_utf8_console();
} // namespace cvn::platform
