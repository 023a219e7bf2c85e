#pragma once

// powershell.exe itself: its command line, and the script forms the program
// sends (the JSON wrapper, the bulk read, the elevation launcher, the broker
// transaction, the elevated exclusion read, the signature batch and the
// shortcut command). Anything else fails as PowerShell fails: an error on
// standard error and exit code 1.

#include "windows.h"

#include <functional>
#include <string>
#include <vector>

namespace cvn::sim
{
struct Output
{
    std::string out;
    std::string err;
    // Standard output is UTF-8 only after the script switched it; otherwise
    // the console code page cannot show anything beyond ASCII.
    bool utf8 = false;
    // Writes what out holds now and empties it, as PowerShell's host writes a pipeline's output as it comes;
    // unset, out is written when the script ends.
    std::function<void(Output&)> flush;

    void flush_now()
    {
        if (flush)
            flush(*this);
    }
};

// The module-path pin every encoded script must start with.
inline constexpr const char* MODULE_PATH_PIN = "$env:PSModulePath = \"$PSHOME\\Modules\"\r\n";
inline constexpr const char* POWERSHELL_EXE = "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";

// Runs powershell.exe with these arguments (without the program name) and
// returns its exit code; output goes to output.
int run_powershell(const std::vector<std::string>& args, Session& session, Output& output);

// Runs a decoded -EncodedCommand script.
int run_encoded_script(const std::string& script, Session& session, Output& output);
} // namespace cvn::sim
