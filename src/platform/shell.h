#pragma once

#include <string>
#include <vector>

namespace cvn::platform
{
// ShellExecuteW "runas" on the program's own executable with the given arguments (UTF-8, each quoted as
// CommandLineToArgvW reads it back) and the system directory as working directory. True when an elevated
// instance was started; false for a declined prompt, any failure, and on every other system.
bool relaunch_self_elevated(const std::vector<std::string>& arguments);
} // namespace cvn::platform
