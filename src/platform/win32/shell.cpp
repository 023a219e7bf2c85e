#include "platform/shell.h"

#include "platform/win32/command_line.h"

#include <windows.h>

#include <shellapi.h>

#include <string>

namespace cvn::platform
{
SelfElevation relaunch_self_elevated(const std::vector<std::string>& arguments)
{
    std::wstring exe(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
    if (n == 0 || n >= exe.size())
        return SelfElevation::failed;
    exe.resize(n);
    wchar_t sysdir[260];
    const UINT len = GetSystemDirectoryW(sysdir, 260);
    const wchar_t* cwd = (len > 0 && len < 260) ? sysdir : nullptr;
    const std::wstring parameters = win32::quoted_arguments(arguments);
    // ShellExecuteEx rather than ShellExecute: only its last error tells a declined prompt (ERROR_CANCELLED)
    // from a failure, where ShellExecute answers SE_ERR_ACCESSDENIED for nearly everything.
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // The call returns once the start is done: this instance quits right after a success.
    info.fMask = SEE_MASK_NOASYNC;
    info.lpVerb = L"runas";
    info.lpFile = exe.c_str();
    info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    info.lpDirectory = cwd;
    info.nShow = SW_SHOWNORMAL;
    if (ShellExecuteExW(&info))
        return SelfElevation::started;
    return GetLastError() == ERROR_CANCELLED ? SelfElevation::declined : SelfElevation::failed;
}
} // namespace cvn::platform
