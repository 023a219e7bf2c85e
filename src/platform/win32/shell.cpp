#include "platform/shell.h"

#include "platform/win32/command_line.h"

#include <windows.h>

#include <shellapi.h>

#include <string>

namespace cvn::platform
{
bool relaunch_self_elevated(const std::vector<std::string>& arguments)
{
    std::wstring exe(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
    if (n == 0 || n >= exe.size())
        return false;
    exe.resize(n);
    wchar_t sysdir[260];
    const UINT len = GetSystemDirectoryW(sysdir, 260);
    const wchar_t* cwd = (len > 0 && len < 260) ? sysdir : nullptr;
    const std::wstring parameters = win32::quoted_arguments(arguments);
    const HINSTANCE result = ShellExecuteW(nullptr, L"runas", exe.c_str(),
                                           parameters.empty() ? nullptr : parameters.c_str(), cwd, SW_SHOWNORMAL);
    // Above 32 means started; a declined prompt gives SE_ERR_ACCESSDENIED (5).
    return reinterpret_cast<INT_PTR>(result) > 32;
}
} // namespace cvn::platform
