// The Win32 security side: the walks over descriptors built here with the
// ACL calls (Wine keeps no real descriptors on files, and its SDDL parser
// cannot express a NULL list or object entries), the shared-read open of a
// result file, the process user's SID and the Windows temp folder.
#include "admin_check.h"
#include "check.h"
#include "platform/file_security.h"
#include "platform/process.h"
#include "platform/win32/security_walk.h"

#include <windows.h>

#include <sddl.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

using cvn::platform::AceEntry;
using cvn::platform::SecurityDescription;
using cvn::wintest::Checks;
namespace fs = std::filesystem;
namespace win32 = cvn::platform::win32;

namespace
{
// Well-known SIDs in SDDL string form; the case tables name trustees and owners by these strings,
// and BuiltDescriptor turns each one into a binary SID.
constexpr const char* ADMINS = "S-1-5-32-544";
constexpr const char* SYSTEM = "S-1-5-18";
constexpr const char* USERS = "S-1-5-32-545";
constexpr const char* EVERYONE = "S-1-1-0";
constexpr const char* CREATOR_OWNER = "S-1-3-0";
constexpr const char* TRUSTED_INSTALLER = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
// The marker the current user's SID takes in a case table.
constexpr const char* ME = "me";
// An access mask that the cases use as a grant with no write bits; the folder check is expected to
// pass on it.
constexpr DWORD READ_ONLY = 0x120089;
// Both inherit flags together make an entry reach child files and child folders alike.
constexpr BYTE INHERITED_TO_CHILDREN = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

// Which AddAce variant BuiltDescriptor uses for an entry; object_allow produces the object entry
// type that the walk reports as type 5.
enum class AceKind
{
    allow,
    deny,
    object_allow
};

// One DACL entry in a case table, before it is turned into a binary ACE.
struct Ace
{
    AceKind kind;
    // ACE header flags, such as the inherit and inherit-only bits.
    BYTE flags;
    DWORD mask;
    // A SID string, or ME, which BuiltDescriptor replaces with the caller's SID.
    std::string trustee;
};

enum class Dacl
{
    list,      // InitializeAcl and the entries
    null_list, // present but NULL: everyone full access
    absent     // no DACL at all
};

// An allow-object entry with only its object type present: the SID follows
// the one GUID, where the inherited object type would otherwise stand.
BOOL add_object_ace(PACL acl, const Ace& ace, const GUID& object_type, PSID trustee)
{
    if (trustee == nullptr)
        return FALSE;
    // The object-type-only layout puts the SID where InheritedObjectType would start. For a SID
    // with two sub-authorities, such as Users, the offset of 28 bytes plus 16 SID bytes gives an
    // AceSize of 44.
    constexpr std::size_t SID_OFFSET = offsetof(ACCESS_ALLOWED_OBJECT_ACE, InheritedObjectType);
    const DWORD sid_length = GetLengthSid(trustee);
    // The extra word rounds the size up, and the 8-byte elements keep the entry aligned. For 44
    // bytes, 44 / 8 + 1 = 6 words, which is 48 bytes, and the buffer starts zeroed.
    std::vector<std::uint64_t> buffer((SID_OFFSET + sid_length) / sizeof(std::uint64_t) + 1, 0);
    auto* entry = reinterpret_cast<ACCESS_ALLOWED_OBJECT_ACE*>(buffer.data());
    entry->Header.AceType = ACCESS_ALLOWED_OBJECT_ACE_TYPE;
    entry->Header.AceFlags = ace.flags;
    entry->Header.AceSize = static_cast<WORD>(SID_OFFSET + sid_length);
    entry->Mask = ace.mask;
    entry->Flags = ACE_OBJECT_TYPE_PRESENT;
    entry->ObjectType = object_type;
    CopySid(sid_length, reinterpret_cast<unsigned char*>(entry) + SID_OFFSET, trustee);
    // AceSize is the exact byte count, not the rounded buffer size. MAXDWORD appends the entry
    // after the entries already in the list.
    return AddAce(acl, ACL_REVISION_DS, MAXDWORD, entry, entry->Header.AceSize);
}

// A descriptor put together with the ACL calls; it owns every buffer it points into.
class BuiltDescriptor
{
public:
    // An empty owner leaves the descriptor without an owner, and the walk then throws. The me
    // argument is the SID string that stands in for each ME marker.
    BuiltDescriptor(const std::string& owner, Dacl dacl, const std::vector<Ace>& aces, const std::string& me)
    {
        // The descriptor is in absolute form: it holds pointers into m_acl and into the SIDs in
        // m_sids, which is why the object owns them and can't be copied.
        InitializeSecurityDescriptor(&m_descriptor, SECURITY_DESCRIPTOR_REVISION);
        if (!owner.empty())
            SetSecurityDescriptorOwner(&m_descriptor, sid(owner == ME ? me : owner), FALSE);
        // A present DACL with a null pointer is the NULL list. The absent case skips this call, so
        // the descriptor has no DACL at all.
        if (dacl == Dacl::null_list)
            SetSecurityDescriptorDacl(&m_descriptor, TRUE, nullptr, FALSE);
        if (dacl != Dacl::list)
            return;
        // This is 8192 bytes held as 64-bit words so the ACL is aligned. It is far more than any
        // case table needs.
        m_acl.assign(8192 / sizeof(std::uint64_t), 0);
        auto* acl = reinterpret_cast<PACL>(m_acl.data());
        // The DS revision admits object entries.
        m_ok = InitializeAcl(acl, 8192, ACL_REVISION_DS) != FALSE;
        // Any GUID: object entries name the kind of object or property they cover.
        GUID object_type = {0xbf967a86, 0x0de6, 0x11d0, {0xa2, 0x85, 0x00, 0xaa, 0x00, 0x30, 0x49, 0xe2}};
        for (const Ace& ace : aces)
        {
            PSID trustee = sid(ace.trustee == ME ? me : ace.trustee);
            BOOL added = FALSE;
            switch (ace.kind)
            {
            case AceKind::allow:
                added = AddAccessAllowedAceEx(acl, ACL_REVISION_DS, ace.flags, ace.mask, trustee);
                break;
            case AceKind::deny:
                added = AddAccessDeniedAceEx(acl, ACL_REVISION_DS, ace.flags, ace.mask, trustee);
                break;
            case AceKind::object_allow:
                added = AddAccessAllowedObjectAce(acl, ACL_REVISION_DS, ace.flags, ace.mask, &object_type, nullptr,
                                                  trustee);
                // Wine has only a stub of this call; the entry is then laid
                // out by hand as Windows lays it out and added with AddAce.
                if (!added && GetLastError() == ERROR_INVALID_FUNCTION)
                    added = add_object_ace(acl, ace, object_type, trustee);
                break;
            }
            // Once an earlier step has failed, m_ok stays false. Because && short-circuits, the
            // final SetSecurityDescriptorDacl is then never called.
            m_ok = m_ok && added != FALSE;
        }
        m_ok = m_ok && SetSecurityDescriptorDacl(&m_descriptor, TRUE, acl, FALSE) != FALSE;
    }
    // A copy would free the same SIDs a second time in its destructor and would point into the
    // other object's buffers.
    BuiltDescriptor(const BuiltDescriptor&) = delete;
    BuiltDescriptor& operator=(const BuiltDescriptor&) = delete;
    ~BuiltDescriptor()
    {
        // ConvertStringSidToSidA allocates each SID with LocalAlloc, so each one is released with
        // LocalFree.
        for (PSID s : m_sids)
            LocalFree(s);
    }

    // False when one of the calls that built it failed.
    bool ok() const { return m_ok; }
    // The pointer is only valid while this object lives, because every buffer the descriptor uses
    // belongs to it.
    PSECURITY_DESCRIPTOR get() { return &m_descriptor; }

private:
    // This records every converted SID for the destructor to free. A malformed string marks the
    // descriptor not ok and yields nullptr, and the AddAce calls then fail on it.
    PSID sid(const std::string& text)
    {
        PSID out = nullptr;
        if (!ConvertStringSidToSidA(text.c_str(), &out))
        {
            m_ok = false;
            return nullptr;
        }
        m_sids.push_back(out);
        return out;
    }

    SECURITY_DESCRIPTOR m_descriptor{};
    std::vector<std::uint64_t> m_acl;
    std::vector<PSID> m_sids;
    bool m_ok = true;
};

// Flattens a description into one comparable string, so that a mismatch shows every entry. For
// example, FILE_WRITE_EA prints as mask 0x00000010, and an absent list prints as NULL DACL.
std::string describe(const SecurityDescription& d)
{
    std::string out = "owner " + d.owner + ";";
    if (!d.dacl)
        return out + " NULL DACL";
    // Eight hex digits and the terminator fit easily in 16 bytes.
    char mask[16];
    for (const AceEntry& e : *d.dacl)
    {
        std::snprintf(mask, sizeof mask, "%08X", static_cast<unsigned>(e.mask));
        out += " (" + std::to_string(e.ace_type) + ", 0x" + mask + ", '" + e.trustee + "', flags " +
               std::to_string(e.ace_flags) + ")";
    }
    return out;
}

// The decision of both checks on descriptors that differ in one point each.
void judges_descriptors(Checks& t, const std::string& me)
{
    const Ace admins_full{AceKind::allow, 0, FILE_ALL_ACCESS, ADMINS};
    const Ace system_full{AceKind::allow, 0, FILE_ALL_ACCESS, SYSTEM};
    const Ace me_read{AceKind::allow, 0, READ_ONLY, ME};
    struct Case
    {
        const char* name;
        std::string owner;
        Dacl dacl;
        std::vector<Ace> aces;
        // Empty: the admin-authored check passes; otherwise a text its refusal holds.
        std::string file_refusal;
        // The expected answer of admin_only_changes. It sometimes differs from the file check:
        // inherit-only grants and read-only object entries pass here but are refused there.
        bool folder_admin_only;
    };
    const std::vector<Case> cases = {
        {"result file as the elevated side writes it",
         ADMINS,
         Dacl::list,
         {admins_full, system_full, me_read},
         "",
         true},
        {"owner SYSTEM", SYSTEM, Dacl::list, {admins_full, system_full, me_read}, "", true},
        {"owner TrustedInstaller (a system folder, never a result file)",
         TRUSTED_INSTALLER,
         Dacl::list,
         {admins_full, system_full},
         std::string("file owner is ") + TRUSTED_INSTALLER,
         true},
        {"owner the current user", ME, Dacl::list, {admins_full}, "file owner is " + me, false},
        {"inherit-only write grant for Users",
         ADMINS,
         Dacl::list,
         {admins_full, {AceKind::allow, INHERIT_ONLY_ACE | INHERITED_TO_CHILDREN, FILE_GENERIC_WRITE, USERS}},
         "inherit-only ACE in the DACL (fail closed)",
         true},
        {"inherit-only read grant for Users",
         ADMINS,
         Dacl::list,
         {admins_full, {AceKind::allow, INHERIT_ONLY_ACE | INHERITED_TO_CHILDREN, READ_ONLY, USERS}},
         "inherit-only ACE in the DACL (fail closed)",
         true},
        {"inheritable read grant that applies here too",
         ADMINS,
         Dacl::list,
         {admins_full, {AceKind::allow, INHERITED_TO_CHILDREN, READ_ONLY, USERS}},
         "",
         true},
        {"CREATOR OWNER with full control",
         ADMINS,
         Dacl::list,
         {admins_full, {AceKind::allow, INHERITED_TO_CHILDREN, GENERIC_ALL, CREATOR_OWNER}},
         std::string(CREATOR_OWNER) + " holds write access (mask 0x10000000)",
         true},
        {"deny entry for Everyone",
         ADMINS,
         Dacl::list,
         {{AceKind::deny, 0, GENERIC_ALL, EVERYONE}, admins_full},
         "",
         true},
        {"write-EA for Users",
         ADMINS,
         Dacl::list,
         {admins_full, {AceKind::allow, 0, FILE_WRITE_EA, USERS}},
         std::string(USERS) + " holds write access (mask 0x00000010)",
         true},
        {"write attributes for Users",
         ADMINS,
         Dacl::list,
         {admins_full, {AceKind::allow, 0, FILE_WRITE_ATTRIBUTES, USERS}},
         "(mask 0x00000100)",
         true},
        {"generic write for Users",
         ADMINS,
         Dacl::list,
         {admins_full, {AceKind::allow, 0, GENERIC_WRITE, USERS}},
         "(mask 0x40000000)",
         false},
        {"delete only for Users", ADMINS, Dacl::list, {{AceKind::allow, 0, DELETE, USERS}}, "(mask 0x00010000)", false},
        {"append for the current user",
         ADMINS,
         Dacl::list,
         {{AceKind::allow, 0, FILE_APPEND_DATA, ME}},
         me + " holds write access",
         false},
        {"change permissions for Everyone",
         ADMINS,
         Dacl::list,
         {{AceKind::allow, 0, WRITE_DAC, EVERYONE}},
         "(mask 0x00040000)",
         false},
        {"empty access list", ADMINS, Dacl::list, {}, "", true},
        {"NULL access list", ADMINS, Dacl::null_list, {}, "file has a NULL DACL (everyone full access)", false},
        {"no access list at all", ADMINS, Dacl::absent, {}, "file has a NULL DACL", false},
        {"object entry with write for Users",
         ADMINS,
         Dacl::list,
         {admins_full, {AceKind::object_allow, 0, FILE_WRITE_DATA, USERS}},
         "unexpected ACE type 5 in the DACL (fail closed)",
         false},
        {"object entry with read only",
         ADMINS,
         Dacl::list,
         {admins_full, {AceKind::object_allow, 0, READ_ONLY, USERS}},
         "unexpected ACE type 5",
         true},
    };
    // Each case gets a new descriptor. If building fails, both verdicts are skipped, so a verdict
    // is never taken from a half-built descriptor.
    for (const Case& c : cases)
    {
        BuiltDescriptor descriptor(c.owner, c.dacl, c.aces, me);
        if (!t.check(descriptor.ok(), std::string(c.name) + ": descriptor built"))
            continue;
        std::string refusal;
        try
        {
            // The walk runs first and its description is judged afterwards. A SecurityError from
            // the walk becomes a refusal prefixed with "walk:", which a substring expectation can
            // still match.
            refusal = cvn::wintest::admin_authored_refusal(win32::describe_security(descriptor.get()));
        }
        catch (const cvn::platform::SecurityError& e)
        {
            refusal = std::string("walk: ") + e.what();
        }
        // A non-empty expectation is matched as a substring, so short texts such as "(mask
        // 0x00000100)" check only the mask in the message. The absent-list case expects "file has
        // a NULL DACL", which is the text it shares with the NULL-list message.
        if (c.file_refusal.empty())
            t.check(refusal.empty(), std::string(c.name) + ": admin-authored check passes", refusal);
        else
            t.check(refusal.find(c.file_refusal) != std::string::npos,
                    std::string(c.name) + ": admin-authored check refuses",
                    "got '" + refusal + "', want '" + c.file_refusal + "'");
        // The folder check runs on the same descriptor independently of the file verdict. It is
        // skipped only when building failed.
        t.check(win32::admin_only_changes(descriptor.get()) == c.folder_admin_only,
                std::string(c.name) + ": folder check " + (c.folder_admin_only ? "passes" : "refuses"));
    }
}

// What the walk reports, entry by entry, whatever the verdict.
void describes_entries(Checks& t, const std::string& me)
{
    // One of each entry kind, in a known order: allow, deny, inherit-only allow for ME, and object
    // allow. This shows that the walk keeps the order and the flags.
    BuiltDescriptor descriptor(ADMINS, Dacl::list,
                               {{AceKind::allow, 0, FILE_ALL_ACCESS, ADMINS},
                                {AceKind::deny, 0, GENERIC_ALL, EVERYONE},
                                {AceKind::allow, INHERIT_ONLY_ACE | INHERITED_TO_CHILDREN, READ_ONLY, ME},
                                {AceKind::object_allow, 0, FILE_WRITE_DATA, USERS}},
                               me);
    t.check(descriptor.ok(), "mixed descriptor built");
    const SecurityDescription got = win32::describe_security(descriptor.get());
    // Allow entries report type 0, deny type 1 and object entries type 5. The object entry's
    // trustee is reported as empty, and the ME entry expects the real SID string.
    const SecurityDescription want{ADMINS,
                                   std::vector<AceEntry>{{0, FILE_ALL_ACCESS, ADMINS, 0},
                                                         {1, GENERIC_ALL, EVERYONE, 0},
                                                         {0, READ_ONLY, me, INHERIT_ONLY_ACE | INHERITED_TO_CHILDREN},
                                                         {5, FILE_WRITE_DATA, "", 0}}};
    t.equal(describe(got), describe(want), "walk lists every entry with its flags, object entries without a trustee");

    // A present NULL list must come out the same as no list, as an empty optional.
    BuiltDescriptor null_list(SYSTEM, Dacl::null_list, {}, me);
    t.equal(describe(win32::describe_security(null_list.get())), "owner S-1-5-18; NULL DACL",
            "NULL list described as absent");
    // An initialised list with no entries must stay distinguishable from the NULL list: it is an
    // engaged optional holding an empty vector.
    BuiltDescriptor empty_list(SYSTEM, Dacl::list, {}, me);
    const SecurityDescription empty = win32::describe_security(empty_list.get());
    t.check(empty.dacl && empty.dacl->empty(), "empty list described as a list without entries");

    // The owner is empty, so no owner is set, while the DACL is still a valid empty list.
    BuiltDescriptor ownerless("", Dacl::list, {}, me);
    try
    {
        win32::describe_security(ownerless.get());
        // Reached only if the walk did not throw.
        t.check(false, "descriptor without owner refused");
    }
    catch (const cvn::platform::SecurityError& e)
    {
        t.equal(e.what(), "file has no owner", "descriptor without owner refused");
    }
    t.check(!win32::admin_only_changes(ownerless.get()), "folder check refuses a descriptor without owner");
    // A null descriptor must be refused rather than dereferenced.
    t.check(!win32::admin_only_changes(nullptr), "folder check refuses no descriptor");
}

void reads_process_facts(Checks& t, const std::string& me)
{
    PSID sid = nullptr;
    // A user SID is expected in the NT authority (S-1-5-). If the prefix test fails, the
    // conversion is never attempted and sid stays null.
    t.check(me.rfind("S-1-5-", 0) == 0 && ConvertStringSidToSidA(me.c_str(), &sid), "current user SID is a SID", me);
    LocalFree(sid);
    // A second call must give the same string that main read at startup.
    t.equal(cvn::platform::current_user_sid(), me, "current user SID is stable");

    // The expected temp folder is derived from the system directory. For example,
    // C:\Windows\System32 gives C:\Windows\Temp.
    const std::optional<std::string> system_dir = cvn::platform::system_directory();
    if (t.check(system_dir.has_value(), "system directory"))
        t.check(cvn::platform::windows_temp_dir() == fs::path(*system_dir).parent_path() / L"Temp",
                "Windows temp folder is Temp beside the system directory", cvn::platform::windows_temp_dir().string());
}

// A single ReadFile of at most 256 bytes. This is enough for the 14-byte result file, but not for
// anything longer.
std::optional<std::string> read_all(HANDLE file)
{
    std::string out(256, '\0');
    DWORD got = 0;
    if (!ReadFile(file, out.data(), static_cast<DWORD>(out.size()), &got, nullptr))
        return std::nullopt;
    // The string is cut to the bytes actually read, so a short file leaves no NUL padding.
    out.resize(got);
    return out;
}

// A result file open for reading shares it for reading only: no one writes,
// renames or deletes it until the reader closes it.
void holds_result_file(Checks& t, const fs::path& dir)
{
    // The 14-byte content is written before any open, and each later check compares against it.
    const fs::path path = dir / L"txn.result.json";
    std::ofstream(path, std::ios::binary) << "{\"nonce\":\"ab\"}";

    // Missing files and missing folders must give an empty optional rather than an exception.
    t.check(!cvn::platform::OpenFile::open(dir / L"missing.json"), "missing file opens as nothing");
    t.check(!cvn::platform::OpenFile::open(dir / L"no-folder" / L"x.json"), "file in a missing folder as nothing");
    try
    {
        // A directory is an error, not nothing: open must throw std::system_error.
        cvn::platform::OpenFile::open(dir);
        t.check(false, "a folder is refused");
    }
    catch (const std::system_error&)
    {
        t.check(true, "a folder is refused");
    }

    {
        // The inner scope bounds the reader's lifetime. Its handle closes at the closing brace,
        // and the writer checks after the block rely on that.
        std::optional<cvn::platform::OpenFile> opened = cvn::platform::OpenFile::open(path);
        if (!t.check(opened.has_value(), "result file opens"))
            return;
        cvn::platform::OpenFile file = std::move(*opened);

        struct Attempt
        {
            const char* name;
            DWORD access;
            DWORD share;
            bool allowed;
        };
        // A writer is refused even when it shares everything, because the reader's share mode
        // excludes writing. A reader that shares nothing is refused because a handle is already
        // open. A second reader sharing read is allowed.
        const Attempt attempts[] = {
            {"writer refused while open", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false},
            {"exclusive reader refused", GENERIC_READ, 0, false},
            {"second reader allowed", GENERIC_READ, FILE_SHARE_READ, true},
        };
        for (const Attempt& a : attempts)
        {
            const HANDLE other = CreateFileW(path.c_str(), a.access, a.share, nullptr, OPEN_EXISTING, 0, nullptr);
            // GetLastError is read at once, before any other call can overwrite it.
            const DWORD error = GetLastError();
            t.check((other != INVALID_HANDLE_VALUE) == a.allowed, a.name, "error " + std::to_string(error));
            if (!a.allowed)
                t.check(error == ERROR_SHARING_VIOLATION, std::string(a.name) + " as a sharing violation",
                        "error " + std::to_string(error));
            if (other != INVALID_HANDLE_VALUE)
                CloseHandle(other);
        }
        // Delete and rename must both fail while the handle is open. MOVEFILE_REPLACE_EXISTING
        // makes sure a rename would not fail merely because the target exists.
        t.check(!DeleteFileW(path.c_str()), "delete refused while open");
        t.check(!MoveFileExW(path.c_str(), (dir / L"moved.json").c_str(), MOVEFILE_REPLACE_EXISTING),
                "rename refused while open");

        // Reads go forward on one handle: 3 bytes, then the remaining 11 of the 14, then an empty
        // string at the end.
        t.equal(file.read(3), "{\"n", "read takes at most the bytes asked for");
        t.equal(file.read(1000), "once\":\"ab\"}", "read continues on the same handle");
        t.equal(file.read(1000), "", "read at the end gives nothing");
        try
        {
            // The descriptor is read through the held handle, not by path. Only the owner prefix
            // is checked, because the temp folder's inherited list varies from machine to machine.
            const SecurityDescription d = file.security();
            t.check(d.owner.rfind("S-1-", 0) == 0, "security read from the open handle", describe(d));
        }
        catch (const cvn::platform::SecurityError& e)
        {
            t.check(false, "security read from the open handle", e.what());
        }
    }

    // Share mode 0 with write access succeeds only if no other handle is open, so this proves the
    // reader closed its handle.
    const HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    t.check(writer != INVALID_HANDLE_VALUE, "writer allowed once the reader closed it");
    if (writer != INVALID_HANDLE_VALUE)
        CloseHandle(writer);
    const HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (reader != INVALID_HANDLE_VALUE)
    {
        // None of the refused writers, deletes or renames may have changed the bytes.
        t.equal(read_all(reader).value_or("<failed>"), "{\"nonce\":\"ab\"}", "file unchanged after all attempts");
        CloseHandle(reader);
    }
}

// The process id keeps parallel runs apart. A leftover folder from an earlier run with the same id
// is removed first.
fs::path fresh_dir(const wchar_t* name)
{
    const fs::path dir = fs::temp_directory_path() / (std::wstring(name) + std::to_wstring(GetCurrentProcessId()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}
} // namespace

int main()
{
    Checks t;
    std::string me;
    try
    {
        // The first three groups need this SID. Without it the run records one failure and ends.
        me = cvn::platform::current_user_sid();
    }
    catch (const std::exception& e)
    {
        t.check(false, "current user SID", e.what());
        return t.finish();
    }
    const fs::path dir = fresh_dir(L"cvn-win-security-");
    t.group("descriptor verdicts", [&](Checks& c) { judges_descriptors(c, me); });
    t.group("descriptor walk", [&](Checks& c) { describes_entries(c, me); });
    t.group("process facts", [&](Checks& c) { reads_process_facts(c, me); });
    t.group("result file open", [&](Checks& c) { holds_result_file(c, dir); });
    // The error code keeps a failed cleanup from throwing past finish.
    std::error_code ec;
    fs::remove_all(dir, ec);
    return t.finish();
}
