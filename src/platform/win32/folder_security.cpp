// Whether only administrators can change a folder or file: its descriptor,
// fetched by path, judged by the walk in security_walk.cpp. No Qt here.
#include "platform/folder_security.h"

#include "platform/win32/security_walk.h"
#include "platform/win32/wide_text.h"

#include <windows.h>

#include <aclapi.h>

#include <memory>
#include <string>

namespace cvn::platform
{
namespace
{
// Whether the object's descriptor could be read, and what it says.
std::optional<bool> admin_only(const wchar_t* path)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD status =
        GetNamedSecurityInfoW(path, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, nullptr, nullptr, &descriptor);
    const std::unique_ptr<void, win32::LocalFreeDeleter> guard(descriptor);
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    return win32::admin_only_changes(descriptor);
}
} // namespace

bool writable_only_by_admins(const std::filesystem::path& path)
{
    if (path.empty())
        return false;
    return admin_only(path.c_str()).value_or(false);
}

std::optional<bool> windows_folder_writable_by_others(std::string_view folder)
{
    if (folder.empty() || folder.find('\0') != std::string_view::npos)
        return std::nullopt;
    const std::wstring path = win32::widen(folder);
    // A name that did not convert cleanly is not the folder Defender reported.
    if (path.find(L'\xFFFD') != std::wstring::npos && folder.find("\xEF\xBF\xBD") == std::string_view::npos)
        return std::nullopt;
    const std::optional<bool> only_admins = admin_only(path.c_str());
    if (!only_admins)
        return std::nullopt;
    return !*only_admins;
}
} // namespace cvn::platform
