// The walks over a fetched security descriptor, apart from the calls that
// fetch it, so that they can be run on descriptors a test builds itself.
// Windows only; no Qt here.
#pragma once

#include "platform/file_security.h"

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace cvn::platform::win32
{
// Everything the security calls allocate is released with LocalFree.
struct LocalFreeDeleter
{
    void operator()(void* memory) const noexcept
    {
        if (memory != nullptr)
            LocalFree(memory);
    }
};

// A well-known SID that owns system folders but is never a trusted writer of a result file.
inline constexpr std::string_view SID_TRUSTED_INSTALLER =
    "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
// A placeholder that Windows replaces with the creator on inheritance; it grants nothing on the object itself.
inline constexpr std::string_view SID_CREATOR_OWNER = "S-1-3-0";

// The SID's string form; nullopt for an invalid SID or a failed conversion.
std::optional<std::string> sid_string(PSID sid);

// The owner and DACL of the descriptor in the common form, every entry listed with its flags (the
// admin-authored check refuses inherit-only ones). A DACL that is absent or NULL is described as absent.
// Throws SecurityError with the admin-authored check's messages.
SecurityDescription describe_security(PSECURITY_DESCRIPTOR descriptor);

// Whether the descriptor leaves changes to its object to administrators only: an owner among
// Administrators, SYSTEM and TrustedInstaller, a present non-NULL DACL, and no allow entry that applies to
// the object itself giving anyone else a right to write, append, add or delete entries, or to change the
// owner or the access list. Inherit-only entries and CREATOR OWNER grant nothing on the object and are
// skipped. False for anything it cannot read. Never throws.
bool admin_only_changes(PSECURITY_DESCRIPTOR descriptor) noexcept;
} // namespace cvn::platform::win32
