#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace cvn::platform
{
// What the named kernel mutex says about another instance.
enum class MutexProbe
{
    held,        // this object now holds the mutex, or already did
    exists,      // another process holds it (also one of another security context)
    undetermined // no mutex available: not Windows, or no scope decided
};

// The machine-wide single-instance mutex. Holding it means keeping its handle
// open; the system closes it when the process ends, even after a crash.
// Move-only; not thread-safe (the GUI thread owns it).
class InstanceMutex
{
public:
    InstanceMutex() = default;
    InstanceMutex(InstanceMutex&& other) noexcept : m_handle(std::exchange(other.m_handle, 0)) {}
    InstanceMutex& operator=(InstanceMutex&& other) noexcept
    {
        if (this != &other)
        {
            close();
            m_handle = std::exchange(other.m_handle, 0);
        }
        return *this;
    }
    InstanceMutex(const InstanceMutex&) = delete;
    InstanceMutex& operator=(const InstanceMutex&) = delete;
    ~InstanceMutex() { close(); }

    // Held when this object holds the mutex already; otherwise CreateMutexW
    // on "Global\<key>", then "Local\<key>" (no security attributes, not
    // initially owned), judged by the last error right after each call. Off
    // Windows an exclusive flock on "<key>.lock" in the temporary folder plays
    // the mutex (it too dies with its process): exists when another open file
    // holds it, undetermined when the file cannot be used. Never throws.
    MutexProbe probe(const std::string& key) noexcept;

    // Releases the handle, if any, ignoring errors.
    void close() noexcept;

private:
    // A Windows HANDLE, or off Windows the lock file's descriptor plus one; 0 while none is held.
    std::intptr_t m_handle = 0;
};

// The user and the logon session this process runs in, as text for names that must be per user and session
// (the instance mutex and the activation channel): "<user SID>.<session id>" on Windows, "uid<uid>"
// elsewhere. Empty when the system cannot tell. Never throws.
std::string instance_scope() noexcept;
} // namespace cvn::platform
