// The single-instance mutex: CreateMutexW and the last error right after it.
// No Qt here.
#include "platform/instance_mutex.h"

#include "platform/file_security.h"
#include "platform/win32/wide_text.h"

#include <windows.h>

#include <string>

namespace cvn::platform
{
MutexProbe InstanceMutex::probe(const std::string& key) noexcept
{
    if (m_handle != 0)
        return MutexProbe::held;
    try
    {
        for (const wchar_t* scope : {L"Global\\", L"Local\\"})
        {
            const std::wstring name = scope + win32::widen(key);
            SetLastError(ERROR_SUCCESS);
            const HANDLE handle = CreateMutexW(nullptr, FALSE, name.c_str());
            const DWORD error = GetLastError();
            if (handle != nullptr && error == ERROR_SUCCESS)
            {
                m_handle = reinterpret_cast<std::intptr_t>(handle);
                return MutexProbe::held;
            }
            if (handle != nullptr && error == ERROR_ALREADY_EXISTS)
            {
                CloseHandle(handle);
                return MutexProbe::exists;
            }
            // The mutex belongs to another security context, such as an elevated instance.
            if (handle == nullptr && error == ERROR_ACCESS_DENIED)
                return MutexProbe::exists;
            if (handle != nullptr)
                CloseHandle(handle);
        }
    }
    catch (...)
    {
        // Only building the name can throw (out of memory): nothing decided.
    }
    return MutexProbe::undetermined;
}

void InstanceMutex::close() noexcept
{
    if (m_handle != 0)
        CloseHandle(reinterpret_cast<HANDLE>(m_handle));
    m_handle = 0;
}

std::string instance_scope() noexcept
{
    try
    {
        DWORD session = 0;
        if (!ProcessIdToSessionId(GetCurrentProcessId(), &session))
            return {};
        return current_user_sid() + "." + std::to_string(session);
    }
    catch (...)
    {
        // The user's SID could not be read.
        return {};
    }
}
} // namespace cvn::platform
