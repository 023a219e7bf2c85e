// Development counterpart of the Windows owner and access-list check, in the
// stand-in's convention: the current user plays the elevated side, root is
// SYSTEM, and the group and other classes stand for Users and Everyone. With
// POSIX ACLs the group bits are the ACL mask, an upper bound of every named
// entry, so an extra writer still shows as group write.
#include "platform/folder_security.h"

#include <sys/stat.h>
#include <unistd.h>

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
} // namespace cvn::platform
