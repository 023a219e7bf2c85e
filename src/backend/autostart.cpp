#include "backend/autostart.h"

#include "backend/powershell.h"
#include "backend/self_guard.h"
#include "model/product.h"
#include "model/text.h"

#include <cstdlib>
#include <system_error>

namespace cvn::backend::autostart
{
namespace
{
constexpr int SHORTCUT_TIMEOUT = 60;

std::filesystem::path from_utf8(const std::string& text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::filesystem::path home_dir()
{
    for (const char* name : {"USERPROFILE", "HOME"})
    {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return from_utf8(value);
    }
    return std::filesystem::current_path();
}
} // namespace

std::filesystem::path startup_dir()
{
    const char* appdata = std::getenv("APPDATA");
    const std::filesystem::path base = appdata != nullptr && *appdata != '\0' ? from_utf8(appdata) : home_dir();
    return base / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Startup";
}

std::filesystem::path shortcut_path()
{
    return startup_dir() / std::string(SHORTCUT_NAME);
}

std::optional<std::string> target_exe()
{
    return backend::self_guard::own_executable();
}

bool is_supported()
{
    return target_exe().has_value();
}

bool is_enabled()
{
    std::error_code error;
    return std::filesystem::is_regular_file(shortcut_path(), error);
}

std::string shortcut_command(const std::filesystem::path& shortcut, const std::string& exe)
{
    using backend::ps_quote;
    const std::string folder = model::path_text(from_utf8(exe).parent_path());
    // Stop makes a failing statement end the command with a non-zero exit instead of carrying on.
    return "$ErrorActionPreference='Stop'; $s = (New-Object -ComObject WScript.Shell).CreateShortcut(" +
           ps_quote(model::path_text(shortcut)) + "); $s.TargetPath = " + ps_quote(exe) +
           "; $s.Arguments = " + ps_quote(std::string(MINIMIZED_ARGUMENT)) +
           "; $s.WorkingDirectory = " + ps_quote(folder) +
           "; $s.Description = " + ps_quote(std::string(model::PRODUCT_NAME)) + "; $s.Save()";
}

void enable()
{
    const std::optional<std::string> exe = target_exe();
    if (!exe)
        return;
    std::filesystem::create_directories(startup_dir());
    const std::vector<std::string> argv{backend::powershell_exe(), "-NoProfile", "-NonInteractive", "-Command",
                                        shortcut_command(shortcut_path(), *exe)};
    const backend::PSResult r = backend::raw_invoke(argv, SHORTCUT_TIMEOUT);
    if (r.returncode != 0)
        throw backend::PowerShellError("The sign-in shortcut could not be written (exit " +
                                           std::to_string(r.returncode) + "): " + r.stderr_text,
                                       r.returncode, r.stderr_text);
}

void disable()
{
    const std::filesystem::path path = shortcut_path();
    std::error_code error;
    // A folder of that name is not the shortcut; never delete what this program did not write.
    if (std::filesystem::is_directory(path, error))
        throw std::filesystem::filesystem_error("Not the sign-in shortcut", path,
                                                std::make_error_code(std::errc::is_a_directory));
    std::filesystem::remove(path); // false, not an error, when it is not there
}

void set_enabled(bool on)
{
    if (on)
        enable();
    else
        disable();
}
} // namespace cvn::backend::autostart
