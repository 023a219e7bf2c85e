#pragma once

#include <filesystem>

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
} // namespace cvn::platform
