// Development counterpart of the Windows owner and access-list check, in the
// stand-in's convention: the current user plays the elevated side, root is
// SYSTEM, and the group and other classes stand for Users and Everyone. With
// POSIX ACLs the group bits are the ACL mask, an upper bound of every named
// entry, so an extra writer still shows as group write.
#include "platform/folder_security.h"

#include "platform/posix/sim_machine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace cvn::platform
{
bool writable_only_by_admins(const std::filesystem::path& path)
{
    struct stat st
    {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return false;
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

namespace
{
// The folder in the one form the listed folders are compared in: ASCII letters lowered, "/" as "\", no
// trailing separator.
std::string folder_key(std::string_view text)
{
    std::string out;
    for (char c : text)
        out += c == '/' ? '\\' : (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    while (!out.empty() && out.back() == '\\')
        out.pop_back();
    return out;
}
} // namespace

std::optional<bool> windows_folder_writable_by_others(std::string_view folder)
{
    const std::optional<json> listed = posix::sim_machine_member("user_writable_folders");
    if (!listed || !listed->is_array() || folder.empty())
        return std::nullopt;
    const std::string probe = folder_key(folder);
    for (const json& entry : *listed)
    {
        if (!entry.is_string())
            continue;
        const std::string root = folder_key(entry.get<std::string>());
        if (!root.empty() && (probe == root || probe.starts_with(root + "\\")))
            return true;
    }
    return std::nullopt;
}
} // namespace cvn::platform
