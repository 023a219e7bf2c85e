#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace cvn::platform
{
// Whether only administrators (and the system itself) can change what is in
// `path`, a folder or a file: its owner is Administrators, SYSTEM or
// TrustedInstaller and no allow entry gives anyone else a right to write,
// append, add or delete entries, or to change the owner or the access list.
// False when it is anything else or cannot be told (a NULL DACL, a failed
// call, a missing path). Never throws. Off Windows the current user plays the
// administrator: true when root or the current user owns the path and it has
// no group or other write bit.
bool writable_only_by_admins(const std::filesystem::path& path);

// Whether someone other than administrators can change what is in a Windows folder given as UTF-8 text (a
// folder that Defender reports, not one of the program's own): true when its owner or an allow entry lets
// someone else write, false when only administrators can, nullopt when it cannot be told (no such folder,
// the descriptor cannot be read). Off Windows the "user_writable_folders" member of the stand-in's machine
// file lists the folders (with everything below them) that non-administrators can write; of any other folder
// nothing can be told. Never throws.
std::optional<bool> windows_folder_writable_by_others(std::string_view folder);
} // namespace cvn::platform
