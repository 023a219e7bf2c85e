// Whether only administrators can change a folder or file: its owner and the
// allow entries of its DACL, read with GetNamedSecurityInfoW. No Qt here.
#include "platform/folder_security.h"

#include "platform/file_security.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace cvn::platform
{
namespace
{
constexpr std::string_view SID_TRUSTED_INSTALLER = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
// A placeholder that Windows replaces with the creator on inheritance; it
// grants nothing on the object itself.
constexpr std::string_view SID_CREATOR_OWNER = "S-1-3-0";

// Rights that let a holder put other content at the path: write or append
// data (add a file or folder), delete entries, and the rights to take
// ownership or rewrite the access list, which lead to all of them.
constexpr DWORD CHANGING_RIGHTS = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                  WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

struct LocalFreeDeleter
{
    void operator()(void* memory) const noexcept
    {
        if (memory != nullptr)
            LocalFree(memory);
    }
};

std::optional<std::string> sid_text(PSID sid)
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

bool is_admin_side(std::string_view sid)
{
    return sid == SID_ADMINISTRATORS || sid == SID_SYSTEM || sid == SID_TRUSTED_INSTALLER;
}
} // namespace

namespace
{
enum class Writers
{
    admins_only,
    others,
    unknown,
};

Writers writers_of(const wchar_t* path)
{
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD status =
        GetNamedSecurityInfoW(path, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                              nullptr, &dacl, nullptr, &descriptor);
    const std::unique_ptr<void, LocalFreeDeleter> guard(descriptor);
    if (status != ERROR_SUCCESS)
        return Writers::unknown;
    // The owner may always rewrite the access list, whatever it says.
    const std::optional<std::string> owner_sid = sid_text(owner);
    if (!owner_sid || !is_admin_side(*owner_sid))
        return Writers::others;
    // A NULL DACL grants everyone everything.
    if (dacl == nullptr)
        return Writers::others;

    for (DWORD index = 0; index < dacl->AceCount; ++index)
    {
        LPVOID ace = nullptr;
        if (!GetAce(dacl, index, &ace))
            return Writers::others;
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        // Inherit-only entries apply to children created later, not to this object.
        if ((header->AceFlags & INHERIT_ONLY_ACE) != 0)
            continue;
        const BYTE type = header->AceType;
        const bool allow = type == ACCESS_ALLOWED_ACE_TYPE || type == ACCESS_ALLOWED_CALLBACK_ACE_TYPE ||
                           type == ACCESS_ALLOWED_OBJECT_ACE_TYPE || type == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE ||
                           type == ACCESS_ALLOWED_COMPOUND_ACE_TYPE;
        if (!allow)
            continue;
        // Every allow type keeps its access mask right after the header.
        const auto* basic = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        if ((basic->Mask & CHANGING_RIGHTS) == 0)
            continue;
        // Plain and callback entries keep the trustee right after the mask; for
        // the rarer layouts the trustee is not read, and the entry counts as a
        // stranger's.
        if (type != ACCESS_ALLOWED_ACE_TYPE && type != ACCESS_ALLOWED_CALLBACK_ACE_TYPE)
            return Writers::others;
        const std::optional<std::string> trustee = sid_text(const_cast<DWORD*>(&basic->SidStart));
        if (!trustee || !(is_admin_side(*trustee) || *trustee == SID_CREATOR_OWNER))
            return Writers::others;
    }
    return Writers::admins_only;
}

std::optional<std::wstring> wide(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    const int n =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0)
        return std::nullopt;
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), out.data(), n) !=
        n)
        return std::nullopt;
    return out;
}
} // namespace

bool writable_only_by_admins(const std::filesystem::path& path)
{
    if (path.empty())
        return false;
    return writers_of(path.c_str()) == Writers::admins_only;
}

std::optional<bool> windows_folder_writable_by_others(std::string_view folder)
{
    const std::optional<std::wstring> path = wide(folder);
    if (!path || path->find(L'\0') != std::wstring::npos)
        return std::nullopt;
    switch (writers_of(path->c_str()))
    {
    case Writers::admins_only:
        return false;
    case Writers::others:
        return true;
    case Writers::unknown:
        break;
    }
    return std::nullopt;
}
} // namespace cvn::platform
