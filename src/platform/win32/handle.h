// One owned kernel handle for the Win32 files. Windows only; no Qt here.
#pragma once

#include <windows.h>

namespace cvn::platform::win32
{
// Closes its handle once, when reset, closed or destroyed. Both nullptr and
// INVALID_HANDLE_VALUE mean "no handle" (the calls report failure either way).
class Handle
{
public:
    Handle() = default;
    explicit Handle(HANDLE handle) noexcept : m_handle(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }

    HANDLE get() const noexcept { return m_handle; }
    bool valid() const noexcept { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }
    // For calls that hand back a handle through a pointer; the old one is closed first.
    HANDLE* out() noexcept
    {
        reset();
        return &m_handle;
    }

    void reset() noexcept { close(); }

    // Closes now; false when CloseHandle fails (a file's last write can fail there).
    bool close() noexcept
    {
        const bool ok = !valid() || CloseHandle(m_handle) != FALSE;
        m_handle = nullptr;
        return ok;
    }

private:
    HANDLE m_handle = nullptr;
};
} // namespace cvn::platform::win32
