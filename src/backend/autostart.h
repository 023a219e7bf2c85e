#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Start at sign-in: a shortcut in the user's own Startup folder that starts the
// installed program minimised. The shortcut's existence is the whole state.
// Writing into one's own Startup folder needs no administrator rights.
namespace cvn::backend::autostart
{
inline constexpr std::string_view SHORTCUT_NAME = "Corvane.lnk";
inline constexpr std::string_view MINIMIZED_ARGUMENT = "--minimized";

// The Startup folder: Microsoft\Windows\Start Menu\Programs\Startup under %APPDATA%, or under the home
// folder when APPDATA is not set.
std::filesystem::path startup_dir();
std::filesystem::path shortcut_path();

// The program's own packaged executable (the self-lockout guard's rule), else absent: without a stable
// executable there is nothing to point at.
std::optional<std::string> target_exe();
bool is_supported();
// Whether the shortcut exists as a regular file. Never throws.
bool is_enabled();

// The one PowerShell command line that writes the shortcut, every path and the description single-quoted.
std::string shortcut_command(const std::filesystem::path& shortcut, const std::string& exe);

// Creates or overwrites the shortcut; does nothing without a target. Throws PowerShellError (also for a
// non-zero exit), PowerShellNotAvailable, or std::filesystem::filesystem_error for the folder.
void enable();
// Deletes the shortcut; a missing one is fine, other file errors throw.
void disable();
void set_enabled(bool on);
} // namespace cvn::backend::autostart
