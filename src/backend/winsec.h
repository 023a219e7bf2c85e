#pragma once

#include "platform/file_security.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The access-right and ACE-type names below are also macros of <windows.h>;
// a translation unit that includes both would not compile in confusing ways.
#if defined(FILE_WRITE_DATA) || defined(ACCESS_ALLOWED_ACE_TYPE)
#error "backend/winsec.h must not be included together with <windows.h>"
#endif

namespace cvn::backend
{
// Proof that an elevated result file was not written, or cannot be changed,
// by a process without administrator rights failed. Callers treat it as
// "no data", never as a warning.
class FileIntegrityError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

using platform::SID_ADMINISTRATORS;
using platform::SID_BUILTIN_USERS;
using platform::SID_SYSTEM;
// The only owners and writers an admin-authored file may have.
inline constexpr std::array<std::string_view, 2> TRUSTED_WRITER_SIDS{SID_ADMINISTRATORS, SID_SYSTEM};

// Access-mask bits that count as write access.
inline constexpr std::uint32_t FILE_WRITE_DATA = 0x2;
inline constexpr std::uint32_t FILE_APPEND_DATA = 0x4;
inline constexpr std::uint32_t FILE_WRITE_EA = 0x10;
inline constexpr std::uint32_t FILE_WRITE_ATTRIBUTES = 0x100;
inline constexpr std::uint32_t DELETE = 0x10000;
inline constexpr std::uint32_t WRITE_DAC = 0x40000;
inline constexpr std::uint32_t WRITE_OWNER = 0x80000;
inline constexpr std::uint32_t GENERIC_ALL = 0x10000000;
inline constexpr std::uint32_t GENERIC_WRITE = 0x40000000;
inline constexpr std::uint32_t WRITE_MASK = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                                            DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_ALL | GENERIC_WRITE;
static_assert(WRITE_MASK == 0x500D0116);

// The ACE types that share the header, mask, trustee-SID layout.
inline constexpr int ACCESS_ALLOWED_ACE_TYPE = 0;
inline constexpr int ACCESS_DENIED_ACE_TYPE = 1;
inline constexpr int SYSTEM_AUDIT_ACE_TYPE = 2;
inline constexpr int SYSTEM_ALARM_ACE_TYPE = 3;
// The ACE flag of an entry that only passes to children created later.
inline constexpr int INHERIT_ONLY_ACE = 0x08;

using platform::AceEntry;
using platform::OpenFile;
using platform::SecurityDescription;

// Owner SID and DACL of the open file, read from that handle (there is no
// path variant, so nothing can swap the file between check and read). Off
// Windows the owner and mode bits in the same form. Throws FileIntegrityError.
SecurityDescription read_security_by_handle(const OpenFile& file);

// Passes when the owner is Administrators or SYSTEM, the DACL is present,
// holds no inherit-only entry and no allow entry grants a write-type right to
// anyone else; otherwise throws
// FileIntegrityError naming the first violation. Pure; thread-safe.
void check_admin_authored(std::string_view owner, const std::optional<std::vector<AceEntry>>& dacl);

// read_security_by_handle followed by check_admin_authored. The caller keeps
// the same open file and reads from it afterwards. Throws FileIntegrityError.
void validate_admin_authored(const OpenFile& file);

// Opens path once, proves it admin-authored on that handle and returns at
// most max_bytes read from the same handle. nullopt when nothing exists at
// path; FileIntegrityError when the proof fails; std::system_error for other
// open or read failures.
std::optional<std::string> read_admin_authored(const std::filesystem::path& path, std::size_t max_bytes);

// The SID string of the process user, elevated or not. Off Windows the current
// user plays the elevated side of the stand-in and is "S-1-5-32-544". Throws
// FileIntegrityError, also for a result that does not look like a SID.
std::string current_user_sid();

// The Windows temp folder: the parent of the system directory joined with
// Temp, never taken from the environment (off Windows the ordinary temporary
// folder). Throws FileIntegrityError.
std::filesystem::path windows_temp_dir();
} // namespace cvn::backend
