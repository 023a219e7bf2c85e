#pragma once

#include <cstdint>
#include <string>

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
    InstanceMutex(InstanceMutex&& other) noexcept;
    InstanceMutex& operator=(InstanceMutex&& other) noexcept;
    InstanceMutex(const InstanceMutex&) = delete;
    InstanceMutex& operator=(const InstanceMutex&) = delete;
    ~InstanceMutex();

    // Held when this object holds the mutex already; otherwise CreateMutexW
    // on "Global\<key>", then "Local\<key>" (no security attributes, not
    // initially owned), judged by the last error right after each call. Always
    // undetermined off Windows. Never throws.
    MutexProbe probe(const std::string& key) noexcept;

    // Releases the handle, if any, ignoring errors.
    void close() noexcept;

private:
    // A Windows HANDLE; 0 while none is held.
    std::intptr_t m_handle = 0;
};
} // namespace cvn::platform
