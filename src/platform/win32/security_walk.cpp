#include "platform/win32/security_walk.h"

#include <sddl.h>

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace cvn::platform::win32
{
namespace
{
// The trustee of an entry whose SID follows the access mask (allow, deny,
// audit, alarm and their callback forms), checked to lie within the entry;
// nullopt when it does not.
std::optional<std::string> trustee_of(const ACE_HEADER* header)
{
    constexpr std::size_t SID_OFFSET = offsetof(ACCESS_ALLOWED_ACE, SidStart);
    if (header->AceSize < SID_OFFSET + sizeof(SID))
        return std::nullopt;
    const auto* ace = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header);
    const PSID sid = const_cast<DWORD*>(&ace->SidStart);
    if (!IsValidSid(sid) || GetLengthSid(sid) > header->AceSize - SID_OFFSET)
        return std::nullopt;
    return sid_string(sid);
}

// Every entry type keeps its access mask right after the header; nullopt for
// an entry too short to hold one.
std::optional<ACCESS_MASK> mask_of(const ACE_HEADER* header)
{
    if (header->AceSize < sizeof(ACE_HEADER) + sizeof(ACCESS_MASK))
        return std::nullopt;
    return reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header)->Mask;
}

bool is_admin_side(std::string_view sid)
{
    return sid == SID_ADMINISTRATORS || sid == SID_SYSTEM || sid == SID_TRUSTED_INSTALLER;
}

// The owner and the DACL (nullptr when absent or NULL); false when the
// descriptor cannot be read.
bool owner_and_dacl(PSECURITY_DESCRIPTOR descriptor, PSID& owner, PACL& dacl)
{
    owner = nullptr;
    dacl = nullptr;
    BOOL defaulted = FALSE;
    BOOL present = FALSE;
    if (descriptor == nullptr || !GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) ||
        !GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted))
        return false;
    if (!present)
        dacl = nullptr;
    return true;
}
} // namespace

std::optional<std::string> sid_string(PSID sid)
{
    if (sid == nullptr || !IsValidSid(sid))
        return std::nullopt;
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return std::nullopt;
    const std::unique_ptr<wchar_t, LocalFreeDeleter> guard(text);
    std::string out;
    // SID strings are ASCII.
    for (const wchar_t* c = text; *c != L'\0'; ++c)
    {
        if (*c > 0x7F)
            return std::nullopt;
        out.push_back(static_cast<char>(*c));
    }
    return out;
}

SecurityDescription describe_security(PSECURITY_DESCRIPTOR descriptor)
{
    PSID owner = nullptr;
    PACL dacl = nullptr;
    if (!owner_and_dacl(descriptor, owner, dacl))
        throw SecurityError("could not read the security descriptor");
    if (owner == nullptr)
        throw SecurityError("file has no owner");
    SecurityDescription description;
    std::optional<std::string> owner_text = sid_string(owner);
    if (!owner_text)
        throw SecurityError("could not convert a SID to string form");
    description.owner = std::move(*owner_text);
    if (dacl == nullptr)
        return description;

    std::vector<AceEntry> entries;
    entries.reserve(dacl->AceCount);
    for (DWORD index = 0; index < dacl->AceCount; ++index)
    {
        LPVOID ace = nullptr;
        if (!GetAce(dacl, index, &ace))
            throw SecurityError("GetAce(" + std::to_string(index) + ") failed");
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        const std::optional<ACCESS_MASK> mask = mask_of(header);
        if (!mask)
            throw SecurityError("GetAce(" + std::to_string(index) + ") failed");
        AceEntry entry;
        entry.ace_type = header->AceType;
        entry.mask = *mask;
        entry.ace_flags = header->AceFlags;
        // Only allow, deny, audit and alarm entries have the trustee at the
        // common offset; the others keep an empty trustee.
        if (header->AceType <= SYSTEM_ALARM_ACE_TYPE)
        {
            std::optional<std::string> trustee = trustee_of(header);
            if (!trustee)
                throw SecurityError("could not convert a SID to string form");
            entry.trustee = std::move(*trustee);
        }
        entries.push_back(std::move(entry));
    }
    description.dacl = std::move(entries);
    return description;
}

bool admin_only_changes(PSECURITY_DESCRIPTOR descriptor) noexcept
{
    // Rights that let a holder put other content at the path: write or append
    // data (add a file or folder), delete entries, and the rights to take
    // ownership or rewrite the access list, which lead to all of them.
    constexpr ACCESS_MASK CHANGING_RIGHTS = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE |
                                            WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
    try
    {
        PSID owner = nullptr;
        PACL dacl = nullptr;
        if (!owner_and_dacl(descriptor, owner, dacl))
            return false;
        // The owner may always rewrite the access list, whatever it says.
        const std::optional<std::string> owner_sid = sid_string(owner);
        if (!owner_sid || !is_admin_side(*owner_sid))
            return false;
        // A NULL DACL grants everyone everything.
        if (dacl == nullptr)
            return false;

        for (DWORD index = 0; index < dacl->AceCount; ++index)
        {
            LPVOID ace = nullptr;
            if (!GetAce(dacl, index, &ace))
                return false;
            const auto* header = static_cast<const ACE_HEADER*>(ace);
            // Inherit-only entries apply to children created later, not to this object.
            if ((header->AceFlags & INHERIT_ONLY_ACE) != 0)
                continue;
            const BYTE type = header->AceType;
            const bool allow = type == ACCESS_ALLOWED_ACE_TYPE || type == ACCESS_ALLOWED_CALLBACK_ACE_TYPE ||
                               type == ACCESS_ALLOWED_OBJECT_ACE_TYPE ||
                               type == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE ||
                               type == ACCESS_ALLOWED_COMPOUND_ACE_TYPE;
            if (!allow)
                continue;
            const std::optional<ACCESS_MASK> mask = mask_of(header);
            if (!mask)
                return false;
            if ((*mask & CHANGING_RIGHTS) == 0)
                continue;
            // Plain and callback entries keep the trustee right after the mask;
            // for the rarer layouts the trustee is not read, and the entry
            // counts as a stranger's.
            if (type != ACCESS_ALLOWED_ACE_TYPE && type != ACCESS_ALLOWED_CALLBACK_ACE_TYPE)
                return false;
            const std::optional<std::string> trustee = trustee_of(header);
            if (!trustee || !(is_admin_side(*trustee) || *trustee == SID_CREATOR_OWNER))
                return false;
        }
        return true;
    }
    catch (...)
    {
        // Only an allocation can throw here; what cannot be read is not admin-only.
        return false;
    }
}
} // namespace cvn::platform::win32
