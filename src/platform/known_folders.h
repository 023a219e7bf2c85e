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
    // The current user's profile folder, the Public folder and the user's temporary folder.
    std::optional<std::string> user_profile;
    std::optional<std::string> public_folder;
    std::optional<std::string> temp;
};

// On Windows the shell's known folders (SHGetKnownFolderPath) and GetTempPathW, which a caller cannot fake
// through a changed environment block; elsewhere the "known_folders" member of the stand-in's machine file
// (keys as the fields above, "public" for public_folder), never the host's environment. Empty values count as
// absent. Never throws; thread-safe.
KnownFolders known_folders();
} // namespace cvn::platform
