#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cvn::platform
{
// Well-known SID strings.
inline constexpr std::string_view SID_ADMINISTRATORS = "S-1-5-32-544";
inline constexpr std::string_view SID_SYSTEM = "S-1-5-18";
inline constexpr std::string_view SID_BUILTIN_USERS = "S-1-5-32-545";
inline constexpr std::string_view SID_EVERYONE = "S-1-1-0";

// One entry of a file's DACL: ACE type, access mask, trustee SID string
// (empty for entry types whose trustee is not at the common offset) and the
// entry's flags (inheritance; never set off Windows).
struct AceEntry
{
    int ace_type = 0;
    std::uint32_t mask = 0;
    std::string trustee;
    int ace_flags = 0;

    friend bool operator==(const AceEntry&, const AceEntry&) = default;
};

// Owner SID string and DACL of an open file; an absent DACL is a NULL DACL.
struct SecurityDescription
{
    std::string owner;
    std::optional<std::vector<AceEntry>> dacl;
};

// A failure of the operating system's security calls; what() is the message
// the caller reports.
class SecurityError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// An open, read-only file. On Windows the handle shares the file for reading
// only, so no one can write, rename or delete it while it is open. The file's
// security is read from this same handle, never from the path again.
class OpenFile
{
public:
    // Opens an existing regular file for reading. nullopt when nothing exists
    // at path; std::system_error for any other failure.
    static std::optional<OpenFile> open(const std::filesystem::path& path);

    OpenFile(OpenFile&& other) noexcept;
    OpenFile& operator=(OpenFile&& other) noexcept;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile();

    // Reads at most max_bytes from the current position, fewer at the end of
    // the file. Throws std::system_error when a read fails.
    std::string read(std::size_t max_bytes);

    // The owner and DACL of the open file. Throws SecurityError. Off Windows
    // the owner and mode bits are described in the same form (see the POSIX
    // implementation).
    SecurityDescription security() const;

private:
    // A Windows HANDLE or a POSIX file descriptor.
    using NativeHandle = std::intptr_t;
    explicit OpenFile(NativeHandle handle) noexcept : m_handle(handle) {}
    void close() noexcept;

    NativeHandle m_handle;
};

// The SID string of the user the process runs as (the same whether or not it
// is elevated). Throws SecurityError.
std::string current_user_sid();

// The Windows temp folder derived from the system directory, never from the
// environment; off Windows the ordinary temporary folder. Throws SecurityError.
std::filesystem::path windows_temp_dir();
} // namespace cvn::platform
