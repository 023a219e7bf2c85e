#pragma once

#include <optional>
#include <string>

namespace cvn::platform
{
// The machine's installation folders as UTF-8 text, each absent when the system does not report one.
struct KnownFolders
{
    std::optional<std::string> program_files;
    std::optional<std::string> program_files_x86;
    // Only a 64-bit system reports it.
    std::optional<std::string> program_files_x64;
    std::optional<std::string> windows;
};

// On Windows the shell's known folders (SHGetKnownFolderPath), which a user cannot redirect through the
// environment; elsewhere the variables ProgramFiles, ProgramFiles(x86), ProgramW6432 and SystemRoot (names in
// any letter case), as the Windows stand-in sets them. Empty values count as absent. Never throws; thread-safe.
KnownFolders known_folders();
} // namespace cvn::platform
