#pragma once

namespace cvn::platform
{
// Whether the process's standard input is a terminal (a console on Windows). Never throws.
bool stdin_is_terminal();

// Makes the console take and show UTF-8 (SetConsoleOutputCP and SetConsoleCP on Windows); nothing
// elsewhere, where terminals speak UTF-8 already. Never throws.
void use_utf8_console();
} // namespace cvn::platform
