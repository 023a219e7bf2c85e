// Whether only administrators can change a folder or file: its descriptor,
// fetched by path, judged by the walk in security_walk.cpp. No Qt here.
#include "platform/folder_security.h"

#include "platform/win32/security_walk.h"

#include <windows.h>

#include <aclapi.h>

#include <memory>

namespace cvn::platform
{
bool writable_only_by_admins(const std::filesystem::path& path)
{
    if (path.empty())
        return false;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD status =
        GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, nullptr, nullptr, &descriptor);
    const std::unique_ptr<void, win32::LocalFreeDeleter> guard(descriptor);
    return status == ERROR_SUCCESS && win32::admin_only_changes(descriptor);
}
} // namespace cvn::platform
