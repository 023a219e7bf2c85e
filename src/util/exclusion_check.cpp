#include "util/exclusion_check.h"

#include "i18n.h"
#include "model/repr.h"
#include "model/text.h"
#include "platform/known_folders.h"
#include "platform/system_environment.h"
#include "util/paths.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace cvn::util
{
namespace
{
using model::ascii_lower;
using model::fill;
using Environment = std::vector<std::pair<std::string, std::string>>;

bool is_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool has_wildcard(std::string_view s)
{
    return s.find_first_of("*?") != std::string_view::npos;
}

// A segment that is nothing but wildcards (and dots): "*", "**", "?", "*.*".
bool whole_wildcard(std::string_view s)
{
    return has_wildcard(s) && s.find_first_not_of("*?.") == std::string_view::npos;
}

// A last segment whose name part (before its last dot) is nothing but wildcards, one "*" among them: it takes
// every file of its folder, or every file of one type ("*", "*.*", "*.exe", "?*.log").
bool content_wildcard(std::string_view segment)
{
    const std::size_t dot = segment.rfind('.');
    const std::string_view stem = dot == std::string_view::npos ? segment : segment.substr(0, dot);
    return !stem.empty() && stem.find_first_not_of("*?") == std::string_view::npos &&
           stem.find('*') != std::string_view::npos;
}

QString qtext(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Defender's wildcards within one segment, without letter case (as Windows compares names, beyond ASCII too):
// "*" any run of characters, "?" one. Iterative, so a long hostile pattern costs time proportional to the
// product of the lengths at worst, never stack.
bool wildcard_match(std::string_view pattern, std::string_view text)
{
    const QString p = qtext(pattern).toLower();
    const QString t = qtext(text).toLower();
    qsizetype pi = 0;
    qsizetype ti = 0;
    qsizetype star = -1;
    qsizetype resume = 0;
    while (ti < t.size())
    {
        if (pi < p.size() && (p[pi] == QLatin1Char('?') || p[pi] == t[ti]))
        {
            ++pi;
            ++ti;
        }
        else if (pi < p.size() && p[pi] == QLatin1Char('*'))
        {
            star = pi++;
            resume = ti;
        }
        else if (star >= 0)
        {
            pi = star + 1;
            ti = ++resume;
        }
        else
            return false;
    }
    while (pi < p.size() && p[pi] == QLatin1Char('*'))
        ++pi;
    return pi == p.size();
}

// A last segment that matches every program: its name part takes any name and its extension (if any) takes
// "exe" ("*", "*.*", "*.exe", "*.ex?").
bool all_programs(std::string_view segment)
{
    if (!content_wildcard(segment))
        return false;
    const std::size_t dot = segment.rfind('.');
    return dot == std::string_view::npos || wildcard_match(segment.substr(dot + 1), "exe");
}

const std::string* lookup(const Environment& environment, std::string_view name)
{
    const std::string wanted = ascii_lower(name);
    for (const auto& [n, v] : environment)
    {
        if (ascii_lower(n) == wanted && !v.empty())
            return &v;
    }
    return nullptr;
}

// What a check found wrong: a refusal code with what it is about (a variable's name), if anything.
struct Refusal
{
    std::string_view code;
    std::string detail;
};

// %NAME% replaced as Defender does, from LocalSystem's environment only. A text between two '%' that cannot be
// a variable name (it holds a separator) leaves the first '%' as it stands; a name LocalSystem does not have
// is refused, because Defender would match the entry literally, never what the user meant.
std::optional<std::string> expand_variables(std::string_view text, const Environment& environment, Refusal& refusal)
{
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size())
    {
        const std::size_t open = text.find('%', pos);
        if (open == std::string_view::npos)
            break;
        const std::size_t close = text.find('%', open + 1);
        if (close == std::string_view::npos)
            break;
        out.append(text.substr(pos, open - pos));
        const std::string_view name = text.substr(open + 1, close - open - 1);
        if (name.empty() || name.find_first_of("\\/") != std::string_view::npos)
        {
            out += '%';
            pos = open + 1;
            continue;
        }
        const std::string* value = lookup(environment, name);
        if (!value)
        {
            refusal = {CODE_UNKNOWN_VARIABLE, "%" + std::string(name) + "%"};
            return std::nullopt;
        }
        out += *value;
        pos = close + 1;
    }
    out.append(text.substr(pos));
    return out;
}

// A Windows path as Defender resolves it.
struct WinPath
{
    enum class Root
    {
        relative, // no drive, no share: a bare name or a relative path
        rooted,   // "\x": the root of whichever drive is current
        drive,
        unc,
    };
    Root root = Root::relative;
    std::string drive;  // "c:" (lower case) for a drive, or an administrative share mapped to its drive
    std::string server; // for a share
    std::string share;
    bool admin_share = false;
    std::vector<std::string> segments;
};

// The segments after a root, as Windows resolves them: empty segments and "." dropped, ".." taking one back
// (never above the root), an NTFS stream suffix (":$DATA", "::$INDEX_ALLOCATION", ":name") cut off, trailing
// dots and blanks removed from each.
std::vector<std::string> collapse(std::string_view rest, std::vector<std::string> segments = {})
{
    std::size_t pos = 0;
    while (pos <= rest.size())
    {
        const std::size_t end = std::min(rest.find('\\', pos), rest.size());
        std::string_view segment = rest.substr(pos, end - pos);
        pos = end + 1;
        // A stream names the file or folder it belongs to.
        segment = segment.substr(0, std::min(segment.find(':'), segment.size()));
        while (!segment.empty() && segment.back() == ' ')
            segment.remove_suffix(1);
        if (segment.empty() || segment == ".")
            continue;
        if (segment == "..")
        {
            if (!segments.empty())
                segments.pop_back();
            continue;
        }
        while (!segment.empty() && (segment.back() == '.' || segment.back() == ' '))
            segment.remove_suffix(1);
        if (!segment.empty())
            segments.emplace_back(segment);
    }
    return segments;
}

std::string join_segments(std::string out, const std::vector<std::string>& segments)
{
    for (std::size_t i = 0; i < segments.size(); ++i)
        out += (i ? "\\" : "") + segments[i];
    return out;
}

std::string join_path(const WinPath& path)
{
    std::string out;
    if (path.root == WinPath::Root::drive)
        out = path.drive + "\\";
    else if (path.root == WinPath::Root::unc)
        out = "\\\\" + path.server + "\\" + path.share + (path.segments.empty() ? "" : "\\");
    else if (path.root == WinPath::Root::rooted)
        out = "\\";
    return join_segments(out, path.segments);
}

// A folder of the machine's layout as a drive and its segments; nullopt for anything but a drive path.
struct Folder
{
    std::string drive;
    std::vector<std::string> segments;
    std::string_view code; // what lying there means
    bool app_home = false; // a per-user application folder (AppData)
};

// A folder for people: "C:\Program Files", "C:\Users\*\AppData".
std::string folder_text(const Folder& folder)
{
    std::string drive = folder.drive;
    if (!drive.empty() && drive[0] >= 'a' && drive[0] <= 'z')
        drive[0] = static_cast<char>(drive[0] - 'a' + 'A');
    return join_segments(drive + "\\", folder.segments);
}

std::optional<Folder> folder_of(std::string_view text, std::string_view code = {}, bool app_home = false)
{
    std::string t = trim_entry(text);
    std::replace(t.begin(), t.end(), '/', '\\');
    if (t.size() < 2 || t[1] != ':' || !is_letter(t[0]))
        return std::nullopt;
    return Folder{ascii_lower(t.substr(0, 2)), collapse(std::string_view(t).substr(2)), code, app_home};
}

// The machine facts the classification compares with, in this order of precedence.
struct Layout
{
    std::string system_drive;              // "c:"
    std::string windows;                   // the Windows folder as text
    std::vector<Folder> system_folders;    // warned when the entry is one of them or contains one
    std::vector<Folder> areas;             // warned when the entry lies in one of them
    std::vector<Folder> profiles;          // the user profiles, where the standard short names are known
    std::vector<Folder> program_folders;   // the Windows folder, System32 and SysWOW64
    std::vector<Folder> interpreter_homes; // WINDOWS_INTERPRETER_HOMES
};

std::string value_or(const Environment& environment, std::string_view name, std::string fallback)
{
    const std::string* value = lookup(environment, name);
    return value ? *value : fallback;
}

// The folder below parent named by a relative Windows path ("System32\\Tasks").
Folder child(const Folder& parent, std::string_view relative, std::string_view code, bool app_home = false)
{
    Folder f = parent;
    f.segments = collapse(relative, parent.segments);
    f.code = code;
    f.app_home = app_home;
    return f;
}

Layout layout_of(const ExclusionContext& context)
{
    const Environment& env = context.environment;
    Layout layout;
    std::string drive = value_or(env, "SystemDrive", "");
    if (drive.size() != 2 || drive[1] != ':' || !is_letter(drive[0]))
    {
        const std::string root = value_or(env, "SystemRoot", "");
        drive = root.size() >= 2 && root[1] == ':' && is_letter(root[0]) ? root.substr(0, 2) : "C:";
    }
    layout.system_drive = ascii_lower(drive);
    // A machine that reports nothing is judged as the standard layout, never as one without system folders.
    layout.windows = value_or(env, "SystemRoot", value_or(env, "windir", drive + "\\Windows"));
    const std::string users_public = value_or(env, "PUBLIC", drive + "\\Users\\Public");

    auto add_system = [&layout](std::string_view text) {
        if (auto f = folder_of(text, CODE_SYSTEM_FOLDER))
            layout.system_folders.push_back(std::move(*f));
    };
    auto add_area = [&layout](std::string_view text, std::string_view code, bool app_home = false) {
        if (auto f = folder_of(text, code, app_home))
            layout.areas.push_back(std::move(*f));
    };
    add_system(layout.windows);
    add_system(value_or(env, "ProgramFiles", drive + "\\Program Files"));
    add_system(value_or(env, "ProgramFiles(x86)", drive + "\\Program Files (x86)"));
    add_system(value_or(env, "ProgramW6432", ""));
    add_system(value_or(env, "ProgramData", drive + "\\ProgramData"));
    add_system(value_or(env, "ALLUSERSPROFILE", ""));
    if (auto publ = folder_of(users_public); publ && !publ->segments.empty())
    {
        Folder users = *publ;
        users.segments.pop_back();
        users.code = CODE_SYSTEM_FOLDER;
        layout.system_folders.push_back(users);
        layout.profiles.push_back(child(users, "*", CODE_SYSTEM_FOLDER));
    }
    for (const std::string& profile : context.user_profiles)
    {
        if (auto f = folder_of(profile, CODE_SYSTEM_FOLDER))
            layout.profiles.push_back(std::move(*f));
    }
    for (const Folder& profile : layout.profiles)
    {
        layout.system_folders.push_back(profile);
        // Temp lies inside AppData but is a drop zone even for a per-user app.
        layout.areas.push_back(child(profile, "AppData\\Local\\Temp", CODE_USER_WRITABLE));
        layout.areas.push_back(child(profile, "AppData", CODE_USER_WRITABLE, true));
        layout.areas.push_back(child(profile, "Downloads", CODE_USER_WRITABLE));
    }
    add_area(users_public, CODE_USER_WRITABLE);
    add_area(value_or(env, "TEMP", ""), CODE_USER_WRITABLE);
    add_area(value_or(env, "TMP", ""), CODE_USER_WRITABLE);
    add_area(drive + "\\Temp", CODE_USER_WRITABLE);
    for (const std::string& temp : context.temp_folders)
        add_area(temp, CODE_USER_WRITABLE);
    if (auto windows = folder_of(layout.windows))
    {
        layout.program_folders.push_back(child(*windows, "", CODE_CODE_RUNNER));
        for (std::string_view relative : WINDOWS_SYSTEM)
        {
            layout.system_folders.push_back(child(*windows, relative, CODE_SYSTEM_FOLDER));
            layout.program_folders.push_back(child(*windows, relative, CODE_CODE_RUNNER));
        }
        for (std::string_view relative : WINDOWS_USER_WRITABLE)
            layout.areas.push_back(child(*windows, relative, CODE_USER_WRITABLE));
        for (std::string_view relative : WINDOWS_NEVER)
            layout.areas.push_back(child(*windows, relative, CODE_SYSTEM_FOLDER));
        for (std::string_view relative : WINDOWS_INTERPRETER_HOMES)
            layout.interpreter_homes.push_back(child(*windows, relative, CODE_CODE_RUNNER));
    }
    return layout;
}

bool segment_matches(std::string_view entry, std::string_view folder)
{
    return folder == "*" || wildcard_match(entry, folder);
}

// What the entry's segments match reaches the folder: the folder is one of them or lies below one.
bool reaches(const std::string& drive, const std::vector<std::string>& segments, const Folder& folder)
{
    if (drive != folder.drive || segments.size() > folder.segments.size())
        return false;
    for (std::size_t i = 0; i < segments.size(); ++i)
    {
        if (!segment_matches(segments[i], folder.segments[i]))
            return false;
    }
    return true;
}

// The entry is the folder or contains it.
bool covers(const WinPath& path, const Folder& folder)
{
    return reaches(path.drive, path.segments, folder);
}

// The entry lies in the folder (or is it).
bool lies_in(const WinPath& path, const Folder& folder)
{
    if (path.drive != folder.drive || path.segments.size() < folder.segments.size())
        return false;
    for (std::size_t i = 0; i < folder.segments.size(); ++i)
    {
        if (!segment_matches(path.segments[i], folder.segments[i]))
            return false;
    }
    return true;
}

std::string file_name_of(std::string_view path)
{
    const auto cut = path.find_last_of("\\/");
    return ascii_lower(trim_entry(cut == std::string_view::npos ? path : path.substr(cut + 1)));
}

template <std::size_t N> bool in(const std::string_view (&list)[N], std::string_view name)
{
    return std::find(std::begin(list), std::end(list), name) != std::end(list);
}

// Parses the entry into a path, or says why it cannot be one.
std::optional<WinPath> parse_path(std::string t, const Layout& layout, Refusal& refusal)
{
    std::replace(t.begin(), t.end(), '/', '\\');
    // Namespace prefixes name the same paths: \\?\C:\x, \??\C:\x and \\.\C:\x are C:\x; \\?\UNC\s\x is \\s\x.
    for (int round = 0; round < 8; ++round)
    {
        const std::string low = ascii_lower(t);
        if (low.starts_with("\\\\?\\unc\\"))
            t = "\\\\" + t.substr(8);
        else if (low.starts_with("\\\\?\\") || low.starts_with("\\??\\") || low.starts_with("\\\\.\\"))
            t = t.substr(4);
        else
            break;
    }
    const std::string low = ascii_lower(t);
    if (low.starts_with("globalroot") || low.starts_with("\\globalroot") || low.starts_with("\\device\\") ||
        low == "\\device" || low.starts_with("volume{"))
    {
        refusal = {CODE_DEVICE_PATH, {}};
        return std::nullopt;
    }
    if (t.find_first_not_of("*?.\\ ") == std::string::npos && (has_wildcard(t) || t.find('\\') != std::string::npos))
    {
        refusal = {CODE_EVERYTHING, {}};
        return std::nullopt;
    }
    WinPath path;
    const std::size_t colon = t.find(':');
    if (t.size() >= 2 && t[1] == ':' && is_letter(t[0]))
    {
        path.root = WinPath::Root::drive;
        path.drive = ascii_lower(t.substr(0, 2));
        path.segments = collapse(std::string_view(t).substr(2));
        return path;
    }
    if (colon != std::string::npos && t.find('\\') > colon && has_wildcard(std::string_view(t).substr(0, colon)))
    {
        refusal = {CODE_WILDCARD_DRIVE, {}};
        return std::nullopt;
    }
    if (t.starts_with("\\\\"))
    {
        const std::string_view rest = std::string_view(t).substr(2);
        const std::size_t server_end = std::min(rest.find('\\'), rest.size());
        const std::string_view server = rest.substr(0, server_end);
        const std::string_view after = server_end < rest.size() ? rest.substr(server_end + 1) : std::string_view();
        const std::size_t share_end = std::min(after.find('\\'), after.size());
        const std::string share_text = trim_entry(after.substr(0, share_end));
        std::string_view share = share_text;
        if (has_wildcard(server) || has_wildcard(share))
        {
            refusal = {CODE_WILDCARD_DRIVE, {}};
            return std::nullopt;
        }
        if (share != "." && share != "..")
        {
            // Windows drops trailing dots and blanks from a share name as from any other: "C$." is C$.
            while (!share.empty() && (share.back() == '.' || share.back() == ' '))
                share.remove_suffix(1);
        }
        if (trim_entry(server).empty() || share.empty() || share == "." || share == "..")
        {
            refusal = {CODE_SERVER_ROOT, {}};
            return std::nullopt;
        }
        const std::string_view below = share_end < after.size() ? after.substr(share_end + 1) : std::string_view();
        const std::string share_low = ascii_lower(share);
        if (share_low.size() == 2 && is_letter(share_low[0]) && share_low[1] == '$')
        {
            // An administrative share is the whole drive of that server.
            path.root = WinPath::Root::drive;
            path.drive = share_low.substr(0, 1) + ":";
            path.admin_share = true;
            path.segments = collapse(below);
            return path;
        }
        if (share_low == "ipc$")
        {
            // The share of named pipes: no folder at all, and never something to exclude.
            refusal = {CODE_ADMIN_SHARE, {}};
            return std::nullopt;
        }
        if (share_low == "admin$" || share_low == "print$")
        {
            // ADMIN$ is the Windows folder, PRINT$ its printer drivers.
            const std::optional<Folder> windows = folder_of(layout.windows);
            std::vector<std::string> start = windows ? windows->segments : std::vector<std::string>{};
            if (share_low == "print$")
                start = collapse("System32\\spool\\drivers", start);
            path.root = WinPath::Root::drive;
            path.drive = windows ? windows->drive : layout.system_drive;
            path.admin_share = true;
            path.segments = collapse(below, start);
            if (path.segments == start)
                path.segments.clear(); // the share root itself
            return path;
        }
        path.root = WinPath::Root::unc;
        path.server = trim_entry(server);
        path.share = std::string(share);
        path.segments = collapse(below);
        return path;
    }
    path.root = t.starts_with("\\") ? WinPath::Root::rooted : WinPath::Root::relative;
    path.segments = collapse(t);
    return path;
}

} // namespace

std::string exclusion_reason_text(std::string_view code, const std::string& detail)
{
    if (code == CODE_UNKNOWN_VARIABLE)
        return i18n::tr("uses a variable that Defender does not have (it runs as LocalSystem and expands only "
                        "system variables):") +
               " " + detail;
    if (code == CODE_WHOLE_FAMILY)
        return fill(i18n::tr("together cover every {family} address, so Defender would inspect none of that "
                             "traffic"),
                    {{"family", detail}});
    std::string text;
    if (code == CODE_CONTROL_CHARACTER)
        text = i18n::tr("contains a control character or line break");
    else if (code == CODE_INVALID_TEXT)
        text = i18n::tr("is not valid UTF-8 text");
    else if (code == CODE_EMPTY)
        text = i18n::tr("is empty");
    else if (code == CODE_EVERYTHING)
        text = i18n::tr("would match everything");
    else if (code == CODE_RELATIVE)
        text = i18n::tr("is not a full path with a drive or share, so Defender would match it in any folder");
    else if (code == CODE_SYSTEM_DRIVE)
        text = i18n::tr("covers the whole system drive");
    else if (code == CODE_WILDCARD_DRIVE)
        text = i18n::tr("has a wildcard in place of a drive letter or server, which Defender does not accept");
    else if (code == CODE_DEVICE_PATH)
        text = i18n::tr("is a device or volume path; give the drive-letter form");
    else if (code == CODE_SERVER_ROOT)
        text = i18n::tr("names a whole server instead of a share or folder");
    else if (code == CODE_ADMIN_SHARE)
        text = i18n::tr("is an administrative share (C$, ADMIN$, PRINT$, IPC$): a whole drive or a part of Windows");
    else if (code == CODE_PROCESS_WILDCARD)
        text = i18n::tr("is a process name with a wildcard, which matches processes in any folder");
    else if (code == CODE_NOT_AN_EXTENSION)
        text = i18n::tr("is not a file extension");
    else if (code == CODE_NOT_AN_ADDRESS)
        text = i18n::tr("is not an IP address or address range (a.b.c.d, a.b.c.d/n or an IPv6 address)");
    else if (code == CODE_SYSTEM_PROGRAMS)
        text = i18n::tr("would exclude every program of the Windows folder, System32 or SysWOW64, Windows' own "
                        "interpreters and tools among them");
    else if (code == CODE_HUGE_RANGE)
        text = i18n::tr("is an address range far too large to exclude");
    else if (code == CODE_DRIVE_ROOT)
        text = i18n::tr("is a whole drive: a folder exclusion covers everything on it, and removable drives "
                        "change letters");
    else if (code == CODE_IMAGE_NAME)
        text = i18n::tr("is an image name alone, which matches a process of that name in any folder");
    else if (code == CODE_SYSTEM_FOLDER)
        text = i18n::tr("is or contains a system folder (Windows, Program Files, ProgramData, Users or a user "
                        "profile)");
    else if (code == CODE_USER_WRITABLE)
        text = i18n::tr("lies where any user can write (Temp, Downloads, AppData, Public or a writable folder "
                        "under Windows), where malware is dropped");
    else if (code == CODE_CODE_RUNNER)
        text = i18n::tr("is an interpreter, script host or application attacks abuse: excluding it excludes "
                        "whatever it is made to run");
    else if (code == CODE_CVN_EXTENSION)
        text = i18n::tr("is an extension CVN adds to Microsoft's list: PowerShell modules, shortcuts, program "
                        "information files and management consoles run code as well");
    else if (code == CODE_SHORT_NAME)
        text = i18n::tr("uses an 8.3 short name that CVN cannot resolve: it may stand for any folder whose name "
                        "starts so; give the long name");
    else if (code == CODE_WIDE_RANGE)
        text = i18n::tr("is a wide address range, whose traffic Defender would no longer inspect");
    else
        text = i18n::tr("is an extension of programs, scripts or archives that attacks use");
    return detail.empty() ? text : text + " (" + detail + ")";
}

namespace
{
// What a wildcard entry (or a short name judged as one) matches, for its reason: "it matches cmd.exe,
// mshta.exe and 3 more".
std::string matches_text(const std::vector<std::string>& items)
{
    constexpr std::size_t SHOWN = 4;
    std::string list;
    for (std::size_t i = 0; i < items.size() && i < SHOWN; ++i)
        list += (i ? ", " : "") + items[i];
    if (items.size() > SHOWN)
        list += " " + fill(i18n::tr("and {n} more"), {{"n", std::to_string(items.size() - SHOWN)}});
    return fill(i18n::tr("it matches {what}"), {{"what", list}});
}

std::string programs_in(const Folder& folder)
{
    return fill(i18n::tr("the programs in {folder}"), {{"folder", folder_text(folder)}});
}

struct Warning
{
    std::string_view code;
    std::vector<std::string> items; // what a pattern matches, for the reason
    std::string detail;             // or the reason's whole detail
};

struct Findings
{
    std::optional<Refusal> refusal;
    std::vector<Warning> warnings;
    std::string resolved;

    // Records the warning once; an item (what a pattern matched) is added to its list once.
    void warn(std::string_view code, std::string item = {})
    {
        auto it = std::find_if(warnings.begin(), warnings.end(), [code](const Warning& w) { return w.code == code; });
        if (it == warnings.end())
            it = warnings.insert(warnings.end(), Warning{code, {}, {}});
        if (!item.empty() && std::find(it->items.begin(), it->items.end(), item) == it->items.end())
            it->items.push_back(std::move(item));
    }
    void warn_with(std::string_view code, std::string detail)
    {
        warn(code);
        for (Warning& w : warnings)
        {
            if (w.code == code && w.detail.empty())
                w.detail = std::move(detail);
        }
    }
    void refuse(std::string_view code, std::string detail = {})
    {
        if (!refusal)
            refusal = Refusal{code, std::move(detail)};
    }
};

// Whether a name (or a name pattern) matches a code runner or an abused program, in any letter case as Windows
// compares names (beyond ASCII too, as the fleet script's twin compares them).
bool is_risky_process(std::string_view name)
{
    const auto match = [name](std::string_view runner) { return wildcard_match(name, runner); };
    return std::any_of(std::begin(CODE_RUNNERS), std::end(CODE_RUNNERS), match) ||
           std::any_of(std::begin(ABUSED_PROCESSES), std::end(ABUSED_PROCESSES), match);
}

// An 8.3 short name: one to six printable ASCII characters, "~", digits (eight characters at most so far), and
// at most a three-character extension ("PROGRA~1", "MICROS~1.NET").
bool is_short_name(std::string_view segment)
{
    const auto plain = [](std::string_view part) {
        return std::all_of(part.begin(), part.end(),
                           [](char c) { return c > ' ' && c <= '~' && c != '.' && c != '~' && c != '*' && c != '?'; });
    };
    const std::size_t tilde = segment.find('~');
    if (tilde == 0 || tilde == std::string_view::npos || tilde > 6 || !plain(segment.substr(0, tilde)))
        return false;
    std::size_t end = tilde + 1;
    while (end < segment.size() && segment[end] >= '0' && segment[end] <= '9')
        ++end;
    if (end == tilde + 1 || end > 8)
        return false;
    if (end == segment.size())
        return true;
    const std::string_view extension = segment.substr(end);
    return extension.size() >= 2 && extension.size() <= 4 && extension[0] == '.' && plain(extension.substr(1));
}

// Replaces the standard 8.3 short names by the long names they stand for (in `shown` as well) and every other
// one, in the judged segments only, by the pattern of the names it may stand for ("LONGNA~1" as "LONGNA*").
// Whether any was left unresolved.
bool resolve_short_names(WinPath& path, const Layout& layout, std::vector<std::string>& shown)
{
    shown = path.segments;
    bool unresolved = false;
    for (std::size_t i = 0; i < path.segments.size(); ++i)
    {
        const std::string& segment = path.segments[i];
        if (!is_short_name(segment))
            continue;
        const std::vector<std::string> parent(path.segments.begin(), path.segments.begin() + i);
        const bool in_profile = std::any_of(layout.profiles.begin(), layout.profiles.end(), [&](const Folder& p) {
            return p.segments.size() == i && reaches(path.drive, parent, p);
        });
        std::optional<std::string_view> long_name;
        for (const ShortName& known : STANDARD_SHORT_NAMES)
        {
            const bool here = known.under == "drive" ? i == 0 && path.drive == layout.system_drive : in_profile;
            if (here && ascii_lower(segment) == ascii_lower(known.short_name))
                long_name = known.long_name;
        }
        if (long_name)
        {
            path.segments[i] = std::string(*long_name);
            shown[i] = path.segments[i];
            continue;
        }
        path.segments[i] = segment.substr(0, segment.find('~')) + "*";
        unresolved = true;
    }
    return unresolved;
}

// The lists that act on programs: the name of the last segment is a program, or a pattern of programs.
void judge_programs(ExclusionList list, const WinPath& path, const Layout& layout, Findings& out)
{
    if (path.segments.empty())
        return;
    const std::string name = ascii_lower(path.segments.back());
    const bool patterned =
        std::any_of(path.segments.begin(), path.segments.end(), [](const std::string& s) { return has_wildcard(s); });
    if (all_programs(name))
    {
        // Every program of a folder: what counts is which folders it reaches.
        if (path.root != WinPath::Root::drive)
            return;
        const std::vector<std::string> folder(path.segments.begin(), path.segments.end() - 1);
        for (const Folder& programs : layout.program_folders)
        {
            if (!reaches(path.drive, folder, programs))
                continue;
            if (list != ExclusionList::asr)
                return out.refuse(CODE_SYSTEM_PROGRAMS, matches_text({programs_in(programs)}));
            out.warn(CODE_CODE_RUNNER, programs_in(programs));
        }
        for (const Folder& home : layout.interpreter_homes)
        {
            if (reaches(path.drive, folder, home))
                out.warn(CODE_CODE_RUNNER, programs_in(home));
        }
        return;
    }
    // A name or a narrower pattern: judged by the names it matches, wherever it lies.
    auto match = [&](std::string_view runner) {
        if (wildcard_match(name, runner))
            out.warn(CODE_CODE_RUNNER, patterned ? std::string(runner) : std::string());
    };
    for (std::string_view runner : CODE_RUNNERS)
        match(runner);
    for (std::string_view abused : ABUSED_PROCESSES)
        match(abused);
}

void judge_path(ExclusionList list, const std::string& entry, const ExclusionContext& context, Findings& out)
{
    Refusal refusal;
    const std::optional<std::string> expanded = expand_variables(entry, context.environment, refusal);
    if (!expanded)
        return out.refuse(refusal.code, refusal.detail);
    const Layout layout = layout_of(context);
    std::optional<WinPath> path = parse_path(*expanded, layout, refusal);
    if (!path)
        return out.refuse(refusal.code);
    out.resolved = join_path(*path);

    const bool acts_on_process =
        list == ExclusionList::process || list == ExclusionList::asr || list == ExclusionList::cfa_allowed_app;
    if (path->root == WinPath::Root::relative || path->root == WinPath::Root::rooted)
    {
        const bool bare_name = path->root == WinPath::Root::relative && path->segments.size() == 1 &&
                               expanded->find_first_of("\\/") == std::string::npos;
        if (list != ExclusionList::process || !bare_name)
            return out.refuse(CODE_RELATIVE);
        if (has_wildcard(*expanded))
            return out.refuse(CODE_PROCESS_WILDCARD);
        out.warn(CODE_IMAGE_NAME);
        if (is_risky_process(path->segments.front()))
            out.warn(CODE_CODE_RUNNER);
        return;
    }
    bool short_unresolved = false;
    if (path->root == WinPath::Root::drive)
    {
        std::vector<std::string> shown;
        short_unresolved = resolve_short_names(*path, layout, shown);
        WinPath resolved = *path;
        resolved.segments = std::move(shown);
        out.resolved = join_path(resolved);

        const bool system = path->drive == layout.system_drive;
        const bool whole = path->segments.empty() || whole_wildcard(path->segments.front());
        if (path->admin_share && path->segments.empty())
            return out.refuse(CODE_ADMIN_SHARE);
        if (whole && system)
            return out.refuse(CODE_SYSTEM_DRIVE);
        if (list == ExclusionList::cfa_protected_folder)
            return; // protecting more is never a weakening
        if (whole)
            return out.warn(CODE_DRIVE_ROOT);
        // A pattern names what it reaches; a plain path needs no list of itself.
        const bool patterned = std::any_of(path->segments.begin(), path->segments.end(),
                                           [](const std::string& s) { return has_wildcard(s); });
        const auto item = [patterned](const Folder& folder) { return patterned ? folder_text(folder) : std::string(); };
        // A last segment that takes the whole content of its folder ("*", "*.*", "*.exe") is that folder.
        WinPath content = *path;
        while (!content.segments.empty() && content_wildcard(content.segments.back()))
            content.segments.pop_back();
        for (const Folder& folder : layout.system_folders)
        {
            if (covers(*path, folder) || covers(content, folder))
                out.warn(folder.code, item(folder));
        }
        // A single program file of a per-user application is the normal allowed app; a folder there is not.
        const std::string& last = path->segments.back();
        const bool single_file =
            list == ExclusionList::cfa_allowed_app && !has_wildcard(last) && last.find('.') != std::string::npos;
        for (const Folder& folder : layout.areas)
        {
            if ((folder.app_home && single_file) || !lies_in(*path, folder))
                continue;
            out.warn(folder.code, item(folder));
        }
    }
    if (acts_on_process)
        judge_programs(list, *path, layout, out);
    if (short_unresolved)
        out.warn(CODE_SHORT_NAME);
}

void judge_extension(const std::string& entry, Findings& out)
{
    // ".exe", "*.exe", "exe." and "*.*.exe" are all the extension exe.
    std::string_view ext = entry;
    while (true)
    {
        if (ext.starts_with("*."))
            ext.remove_prefix(2);
        else if (ext.starts_with("."))
            ext.remove_prefix(1);
        else
            break;
    }
    while (!ext.empty() && ext.back() == '.')
        ext.remove_suffix(1);
    if (ext.empty())
        return out.refuse(CODE_EMPTY);
    if (ext.find_first_not_of("*?.") == std::string_view::npos)
        return out.refuse(CODE_EVERYTHING);
    if (ext.find_first_of("\\/:") != std::string_view::npos)
        return out.refuse(CODE_NOT_AN_EXTENSION);
    out.resolved = ascii_lower(ext);
    const bool patterned = has_wildcard(ext);
    for (std::string_view risky : EXECUTABLE_EXTENSIONS)
    {
        if (wildcard_match(out.resolved, risky))
            out.warn(CODE_EXECUTABLE_EXTENSION, patterned ? std::string(risky) : std::string());
    }
    for (std::string_view own : CVN_EXTENSIONS)
    {
        if (wildcard_match(out.resolved, own))
            out.warn(CODE_CVN_EXTENSION, patterned ? std::string(own) : std::string());
    }
}

// A decimal number of at most max_digits digits without a leading zero; nullopt otherwise.
std::optional<int> small_number(std::string_view digits, std::size_t max_digits)
{
    if (digits.empty() || digits.size() > max_digits || (digits.size() > 1 && digits[0] == '0'))
        return std::nullopt;
    int value = 0;
    for (char c : digits)
    {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The bits of a number, most significant first.
std::string bits_of(unsigned value, int width)
{
    std::string out;
    for (int bit = width - 1; bit >= 0; --bit)
        out += ((value >> bit) & 1U) ? '1' : '0';
    return out;
}

// A dotted IPv4 address as its 32 bits; nullopt for anything else.
std::optional<std::string> ipv4_bits(std::string_view text)
{
    std::string bits;
    int parts = 0;
    std::size_t pos = 0;
    while (true)
    {
        const std::size_t dot = std::min(text.find('.', pos), text.size());
        const std::optional<int> n = small_number(text.substr(pos, dot - pos), 3);
        if (!n || *n > 255)
            return std::nullopt;
        bits += bits_of(static_cast<unsigned>(*n), 8);
        ++parts;
        if (dot == text.size())
            break;
        pos = dot + 1;
    }
    if (parts != 4)
        return std::nullopt;
    return bits;
}

bool hex_group(std::string_view group)
{
    return !group.empty() && group.size() <= 4 &&
           group.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// The bits of one side of "::": hex groups, the last one possibly a dotted IPv4 address (two groups' worth).
std::optional<std::string> ipv6_side(std::string_view side, bool last_side)
{
    std::string bits;
    if (side.empty())
        return bits;
    std::size_t pos = 0;
    while (true)
    {
        const std::size_t colon = std::min(side.find(':', pos), side.size());
        const std::string_view group = side.substr(pos, colon - pos);
        const bool final_group = colon == side.size();
        if (final_group && last_side && group.find('.') != std::string_view::npos)
        {
            const std::optional<std::string> v4 = ipv4_bits(group);
            if (!v4)
                return std::nullopt;
            bits += *v4;
        }
        else if (hex_group(group))
            bits += bits_of(static_cast<unsigned>(std::stoul(std::string(group), nullptr, 16)), 16);
        else
            return std::nullopt;
        if (final_group)
            break;
        pos = colon + 1;
    }
    return bits;
}

// An IPv6 address in text form as its 128 bits; nullopt for anything else (a zone index included).
std::optional<std::string> ipv6_bits(std::string_view text)
{
    const std::size_t gap = text.find("::");
    if (gap == std::string_view::npos)
    {
        std::optional<std::string> bits = ipv6_side(text, true);
        return bits && bits->size() == 128 ? bits : std::nullopt;
    }
    if (text.find("::", gap + 1) != std::string_view::npos)
        return std::nullopt;
    const std::optional<std::string> left = ipv6_side(text.substr(0, gap), false);
    const std::optional<std::string> right = ipv6_side(text.substr(gap + 2), true);
    if (!left || !right || left->size() + right->size() > 112)
        return std::nullopt;
    return *left + std::string(128 - left->size() - right->size(), '0') + *right;
}

// An address or range as the bits of its prefix: "10.0.0.0/8" is IPv4 "00001010".
struct AddressRange
{
    bool v4 = true;
    std::string bits;
};

// Nullopt with the refusal for text that is no address or range.
std::optional<AddressRange> parse_range(std::string_view text, std::string_view& refusal)
{
    std::string_view address = text;
    std::optional<int> prefix;
    const std::size_t slash = address.find('/');
    if (slash != std::string_view::npos)
    {
        prefix = small_number(address.substr(slash + 1), 3);
        if (!prefix)
        {
            refusal = CODE_NOT_AN_ADDRESS;
            return std::nullopt;
        }
        address = address.substr(0, slash);
    }
    AddressRange range;
    std::optional<std::string> bits = ipv4_bits(address);
    if (!bits)
    {
        range.v4 = false;
        bits = ipv6_bits(address);
    }
    if (!bits || (prefix && *prefix > static_cast<int>(bits->size())))
    {
        refusal = CODE_NOT_AN_ADDRESS;
        return std::nullopt;
    }
    range.bits = bits->substr(0, prefix ? static_cast<std::size_t>(*prefix) : bits->size());
    return range;
}

// The prefixes of EMBEDDED_IPV4_PREFIXES as bits.
const std::vector<std::string>& embedded_ipv4_blocks()
{
    static const std::vector<std::string> blocks = [] {
        std::vector<std::string> out;
        for (std::string_view text : EMBEDDED_IPV4_PREFIXES)
        {
            std::string_view ignored;
            if (const std::optional<AddressRange> range = parse_range(text, ignored))
                out.push_back(range->bits);
        }
        return out;
    }();
    return blocks;
}

// The IPv4 range an IPv6 range stands for: all of IPv4 ("") for a range that holds a whole embedded block, the
// rest of its prefix for one inside a block; nullopt for any other.
std::optional<std::string> embedded_ipv4(const AddressRange& range)
{
    if (range.v4)
        return std::nullopt;
    for (const std::string& block : embedded_ipv4_blocks())
    {
        if (block.starts_with(range.bits))
            return std::string();
        if (range.bits.starts_with(block))
            return range.bits.substr(block.size());
    }
    return std::nullopt;
}

std::string share_text(bool v4, std::size_t prefix, bool embedded)
{
    const std::string n = std::to_string(std::uint64_t{1} << prefix);
    if (embedded)
        return fill(i18n::tr("it covers 1/{n} of all IPv4 addresses, in their IPv4-mapped or -translated IPv6 form"),
                    {{"n", n}});
    return fill(v4 ? i18n::tr("it covers 1/{n} of all IPv4 addresses")
                   : i18n::tr("it covers 1/{n} of all IPv6 "
                              "addresses"),
                {{"n", n}});
}

// How far a range of this many bits reaches: refused below the first bound, warned below the second.
void judge_size(bool v4, std::size_t prefix, bool embedded, Findings& out)
{
    const std::size_t refuse_below = v4 ? 8 : 16;
    const std::size_t warn_below = v4 ? 16 : 32;
    if (prefix < refuse_below)
        out.refuse(CODE_HUGE_RANGE, share_text(v4, prefix, embedded));
    else if (prefix < warn_below)
        out.warn_with(CODE_WIDE_RANGE, share_text(v4, prefix, embedded));
}

void judge_address(const std::string& entry, Findings& out)
{
    std::string_view refusal;
    const std::optional<AddressRange> range = parse_range(entry, refusal);
    if (!range)
        return out.refuse(refusal);
    if (range->bits.empty())
        return out.refuse(CODE_EVERYTHING);
    const std::optional<std::string> v4 = embedded_ipv4(*range);
    if (!range->v4 && range->bits.size() < 16)
        judge_size(false, range->bits.size(), false, out);
    else if (v4 && v4->empty())
        out.refuse(CODE_HUGE_RANGE, i18n::tr("it covers every IPv4 address, in its IPv4-mapped or -translated IPv6 "
                                             "form"));
    else if (v4)
        judge_size(true, v4->size(), true, out);
    else
        judge_size(range->v4, range->bits.size(), false, out);
    out.resolved = entry;
}

// Whether the ranges (prefix bits) together cover every address below `node`. Each step keeps only the ranges
// below it, so the work is the ranges' bits times their number at worst.
bool covers_space(const std::vector<std::string>& ranges, const std::string& node)
{
    std::vector<std::string> below;
    for (const std::string& r : ranges)
    {
        if (node.starts_with(r))
            return true;
        if (r.starts_with(node))
            below.push_back(r);
    }
    if (below.empty())
        return false;
    return covers_space(below, node + '0') && covers_space(below, node + '1');
}
} // namespace

AddressListVerdict check_address_list(const std::vector<std::string>& listed, const std::vector<std::string>& added)
{
    // Every well-formed entry with what it covers of each family, listed ones first.
    struct Part
    {
        std::size_t entry;
        std::string bits;
    };
    std::vector<std::string> entries;
    std::array<std::vector<Part>, 2> parts; // IPv4, IPv6
    auto add = [&](const std::string& text) {
        const std::string trimmed = trim_entry(text);
        std::string_view ignored;
        const std::optional<AddressRange> range = parse_range(trimmed, ignored);
        entries.push_back(text);
        if (!range)
            return;
        parts[range->v4 ? 0 : 1].push_back({entries.size() - 1, range->bits});
        if (const std::optional<std::string> v4 = embedded_ipv4(*range))
            parts[0].push_back({entries.size() - 1, *v4});
    };
    for (const std::string& text : listed)
        add(text);
    for (const std::string& text : added)
        add(text);

    AddressListVerdict verdict;
    // IPv6 first: a range that holds the IPv4-mapped block also covers IPv4, but names its own family first.
    for (const std::size_t family : {std::size_t{1}, std::size_t{0}})
    {
        std::vector<std::string> all;
        std::vector<std::string> before;
        for (const Part& part : parts[family])
        {
            all.push_back(part.bits);
            if (part.entry < listed.size())
                before.push_back(part.bits);
        }
        if (!covers_space(all, "") || covers_space(before, ""))
            continue;
        // Name each entry that no other one contains (of equal ones, the first).
        std::vector<std::size_t> named;
        for (std::size_t i = 0; i < parts[family].size(); ++i)
        {
            const Part& part = parts[family][i];
            bool inside = false;
            for (std::size_t j = 0; j < parts[family].size() && !inside; ++j)
            {
                const std::string& other = parts[family][j].bits;
                inside = j != i && part.bits.starts_with(other) && (other.size() < part.bits.size() || j < i);
            }
            if (!inside && std::find(named.begin(), named.end(), part.entry) == named.end())
                named.push_back(part.entry);
        }
        std::sort(named.begin(), named.end());
        std::string shown;
        for (std::size_t index : named)
        {
            verdict.entries.push_back(entries[index]);
            if (verdict.entries.size() <= ADDRESS_LIST_SHOWN)
                shown += (shown.empty() ? "" : ", ") + model::quoted_for_display(trim_entry(entries[index]));
        }
        if (named.size() > ADDRESS_LIST_SHOWN)
            shown += " " + fill(i18n::tr("and {n} more"), {{"n", std::to_string(named.size() - ADDRESS_LIST_SHOWN)}});
        verdict.verdict = Verdict::refuse;
        verdict.codes.emplace_back(CODE_WHOLE_FAMILY);
        verdict.message = shown + " " + exclusion_reason_text(CODE_WHOLE_FAMILY, family == 0 ? "IPv4" : "IPv6");
        return verdict;
    }
    return verdict;
}

std::string normalize_windows_path(std::string_view path)
{
    const std::string text = trim_entry(path);
    Refusal ignored;
    if (const std::optional<WinPath> parsed = parse_path(text, layout_of(standard_exclusion_context()), ignored);
        parsed && (parsed->root == WinPath::Root::drive || parsed->root == WinPath::Root::unc))
        return join_path(*parsed);
    std::string out = text;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

std::string_view verdict_name(Verdict verdict)
{
    switch (verdict)
    {
    case Verdict::fine:
        return "fine";
    case Verdict::warn:
        return "warn";
    case Verdict::refuse:
        return "refuse";
    }
    return "refuse";
}

bool is_code_runner(std::string_view path)
{
    return in(CODE_RUNNERS, file_name_of(path));
}

ExclusionContext machine_exclusion_context()
{
    ExclusionContext context;
    try
    {
        context.environment = platform::system_environment();
        const platform::KnownFolders folders = platform::known_folders();
        if (folders.user_profile)
            context.user_profiles.push_back(*folders.user_profile);
        if (folders.temp)
            context.temp_folders.push_back(*folders.temp);
    }
    catch (const std::exception&)
    {}
    // A machine whose environment cannot be read is judged as the standard layout: an empty one would refuse
    // every variable, the documented ones included.
    if (context.environment.empty())
        context.environment = standard_exclusion_context().environment;
    return context;
}

const ExclusionContext& standard_exclusion_context()
{
    static const ExclusionContext context{
        {{"SystemDrive", "C:"},
         {"SystemRoot", "C:\\Windows"},
         {"windir", "C:\\Windows"},
         {"TEMP", "C:\\Windows\\TEMP"},
         {"TMP", "C:\\Windows\\TEMP"},
         {"ComSpec", "C:\\Windows\\system32\\cmd.exe"},
         {"DriverData", "C:\\Windows\\System32\\Drivers\\DriverData"},
         {"ProgramFiles", "C:\\Program Files"},
         {"ProgramFiles(x86)", "C:\\Program Files (x86)"},
         {"ProgramW6432", "C:\\Program Files"},
         {"CommonProgramFiles", "C:\\Program Files\\Common Files"},
         {"CommonProgramFiles(x86)", "C:\\Program Files (x86)\\Common Files"},
         {"CommonProgramW6432", "C:\\Program Files\\Common Files"},
         {"ProgramData", "C:\\ProgramData"},
         {"ALLUSERSPROFILE", "C:\\ProgramData"},
         {"PUBLIC", "C:\\Users\\Public"},
         {"USERPROFILE", "C:\\Windows\\system32\\config\\systemprofile"},
         {"APPDATA", "C:\\Windows\\system32\\config\\systemprofile\\AppData\\Roaming"},
         {"LOCALAPPDATA", "C:\\Windows\\system32\\config\\systemprofile\\AppData\\Local"}},
        {},
        {}};
    return context;
}

ExclusionVerdict check_exclusion(ExclusionList list, std::string_view entry, const ExclusionContext& context)
{
    Findings findings;
    const std::string text = trim_entry(entry);
    if (!model::is_valid_utf8(entry))
        findings.refuse(CODE_INVALID_TEXT);
    else if (model::has_unsafe_characters(text))
        findings.refuse(CODE_CONTROL_CHARACTER);
    else if (text.empty())
        findings.refuse(CODE_EMPTY);
    else if (list == ExclusionList::extension)
        judge_extension(text, findings);
    else if (list == ExclusionList::ip)
        judge_address(text, findings);
    else
        judge_path(list, text, context, findings);

    ExclusionVerdict verdict;
    const std::string shown = model::quoted_for_display(text);
    if (findings.refusal)
    {
        verdict.verdict = Verdict::refuse;
        verdict.codes.emplace_back(findings.refusal->code);
        verdict.message = shown + " " + exclusion_reason_text(findings.refusal->code, findings.refusal->detail);
        return verdict;
    }
    verdict.resolved = std::move(findings.resolved);
    if (findings.warnings.empty())
        return verdict;
    verdict.verdict = Verdict::warn;
    std::string reasons;
    for (const Warning& warning : findings.warnings)
    {
        verdict.codes.emplace_back(warning.code);
        const std::string detail = !warning.detail.empty() ? warning.detail
                                   : warning.items.empty() ? std::string()
                                                           : matches_text(warning.items);
        reasons += (reasons.empty() ? "" : "; ") + exclusion_reason_text(warning.code, detail);
    }
    verdict.message = shown + " " + reasons;
    return verdict;
}

ExclusionVerdict check_exclusion(ExclusionList list, std::string_view entry)
{
    return check_exclusion(list, entry, machine_exclusion_context());
}

namespace
{
// What an add builder writes for the text; throws EmptyExclusionTarget when nothing is left.
std::string target_value(ExclusionList list, const std::optional<std::string>& text)
{
    if (list != ExclusionList::extension && list != ExclusionList::ip)
        return require_exclusion_target(text);
    std::string value = trim_entry(text.value_or(std::string()));
    if (value.empty())
        throw EmptyExclusionTarget("exclusion target is empty: " +
                                   (text ? model::repr_text(*text) : std::string("None")));
    return value;
}
} // namespace

GatedTarget gate_exclusion_target(ExclusionList list, const std::optional<std::string>& text)
{
    GatedTarget gated;
    gated.value = target_value(list, text);
    gated.verdict = check_exclusion(list, gated.value);
    if (gated.verdict.verdict == Verdict::refuse)
        throw ExclusionRefused(i18n::tr("exclusion target") + " " + gated.verdict.message);
    return gated;
}

GatedTarget judge_exclusion_target(ExclusionList list, const std::optional<std::string>& text)
{
    GatedTarget judged;
    try
    {
        judged.value = target_value(list, text);
    }
    catch (const EmptyExclusionTarget&)
    {
        judged.verdict = check_exclusion(list, "");
        return judged;
    }
    judged.verdict = check_exclusion(list, judged.value);
    return judged;
}
} // namespace cvn::util
