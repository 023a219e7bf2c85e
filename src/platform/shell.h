#pragma once

#include <string>
#include <vector>

namespace cvn::platform
{
// How a relaunch with administrator rights went.
enum class SelfElevation
{
    started,     // an elevated instance was started
    declined,    // the UAC prompt was answered No
    failed,      // any other failure: nothing was started
    unsupported, // this system has no UAC: nothing can be started elevated here
};

// ShellExecuteExW "runas" on the program's own executable with the given arguments (UTF-8, each quoted as
// CommandLineToArgvW reads it back) and the system directory as working directory. Every system other than
// Windows says unsupported. Never throws.
SelfElevation relaunch_self_elevated(const std::vector<std::string>& arguments);
} // namespace cvn::platform
