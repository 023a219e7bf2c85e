#include "backend/winsec.h"

#include <algorithm>
#include <cstdio>

namespace cvn::backend
{
namespace
{
bool is_trusted_writer(std::string_view sid)
{
    return std::find(TRUSTED_WRITER_SIDS.begin(), TRUSTED_WRITER_SIDS.end(), sid) != TRUSTED_WRITER_SIDS.end();
}

std::string hex8(std::uint32_t value)
{
    char buffer[9];
    std::snprintf(buffer, sizeof buffer, "%08X", static_cast<unsigned int>(value));
    return buffer;
}
} // namespace

SecurityDescription read_security_by_handle(const OpenFile& file)
{
    try
    {
        return file.security();
    }
    catch (const platform::SecurityError& error)
    {
        throw FileIntegrityError(error.what());
    }
}

void check_admin_authored(std::string_view owner, const std::optional<std::vector<AceEntry>>& dacl)
{
    // Only an elevated writer can make a file owned by Administrators or
    // SYSTEM; the owner is the one fact a same-user process cannot forge.
    if (!is_trusted_writer(owner))
        throw FileIntegrityError("file owner is " + (owner.empty() ? std::string("unknown") : std::string(owner)) +
                                 " - not Administrators/SYSTEM, so the file was not written by the elevated helper");
    if (!dacl)
        throw FileIntegrityError("file has a NULL DACL (everyone full access)");
    for (const AceEntry& entry : *dacl)
    {
        // Such an entry has no business on a file the elevated side wrote;
        // rather than reason about what it will grant, refuse the file.
        if ((entry.ace_flags & INHERIT_ONLY_ACE) != 0)
            throw FileIntegrityError("inherit-only ACE in the DACL (fail closed)");
        // Deny, audit and alarm entries only take away or observe access.
        if (entry.ace_type == ACCESS_DENIED_ACE_TYPE || entry.ace_type == SYSTEM_AUDIT_ACE_TYPE ||
            entry.ace_type == SYSTEM_ALARM_ACE_TYPE)
            continue;
        // Object and callback entries may grant access under conditions this
        // check cannot judge.
        if (entry.ace_type != ACCESS_ALLOWED_ACE_TYPE)
            throw FileIntegrityError("unexpected ACE type " + std::to_string(entry.ace_type) +
                                     " in the DACL (fail closed)");
        if ((entry.mask & WRITE_MASK) != 0 && !is_trusted_writer(entry.trustee))
            throw FileIntegrityError((entry.trustee.empty() ? std::string("an unknown trustee") : entry.trustee) +
                                     " holds write access (mask 0x" + hex8(entry.mask) +
                                     ") - the file is not admin-locked");
    }
}

void validate_admin_authored(const OpenFile& file)
{
    const SecurityDescription description = read_security_by_handle(file);
    check_admin_authored(description.owner, description.dacl);
}

std::optional<std::string> read_admin_authored(const std::filesystem::path& path, std::size_t max_bytes)
{
    std::optional<OpenFile> file = OpenFile::open(path);
    if (!file)
        return std::nullopt;
    validate_admin_authored(*file);
    return file->read(max_bytes);
}

std::string current_user_sid()
{
    std::string sid;
    try
    {
        sid = platform::current_user_sid();
    }
    catch (const platform::SecurityError& error)
    {
        throw FileIntegrityError(error.what());
    }
    // The SID goes into an access rule of the elevated script; anything that
    // is not a SID string must never get there.
    if (sid.rfind("S-1-", 0) != 0)
        throw FileIntegrityError("implausible current-user SID '" + sid + "'");
    return sid;
}

std::filesystem::path windows_temp_dir()
{
    try
    {
        return platform::windows_temp_dir();
    }
    catch (const platform::SecurityError& error)
    {
        throw FileIntegrityError(error.what());
    }
}
} // namespace cvn::backend
