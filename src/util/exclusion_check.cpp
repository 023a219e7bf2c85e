#include "util/exclusion_check.h"

#include "i18n.h"
#include "model/repr.h"
#include "model/text.h"
#include "platform/known_folders.h"
#include "platform/system_environment.h"
#include "util/paths.h"

#include <QString>

#include <algorithm>
#include <optional>

namespace cvn::util
{
namespace
{
using model::ascii_lower;
using Environment = std::vector<std::pair<std::string, std::string>>;

constexpr std::string_view BLANKS = " \t";

std::string_view trim_blanks(std::string_view s)
{
    const auto first = s.find_first_not_of(BLANKS);
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(BLANKS) - first + 1);
}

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
// (never above the root), trailing dots and blanks removed from each.
std::vector<std::string> collapse(std::string_view rest, std::vector<std::string> segments = {})
{
    std::size_t pos = 0;
    while (pos <= rest.size())
    {
        const std::size_t end = std::min(rest.find('\\', pos), rest.size());
        std::string_view segment = rest.substr(pos, end - pos);
        pos = end + 1;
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

std::string join_path(const WinPath& path)
{
    std::string out;
    if (path.root == WinPath::Root::drive)
        out = path.drive + "\\";
    else if (path.root == WinPath::Root::unc)
        out = "\\\\" + path.server + "\\" + path.share + (path.segments.empty() ? "" : "\\");
    else if (path.root == WinPath::Root::rooted)
        out = "\\";
    for (std::size_t i = 0; i < path.segments.size(); ++i)
        out += (i ? "\\" : "") + path.segments[i];
    return out;
}

// A folder of the machine's layout as a drive and its segments; nullopt for anything but a drive path.
struct Folder
{
    std::string drive;
    std::vector<std::string> segments;
    std::string_view code; // what lying there means
    bool app_home = false; // a per-user application folder (AppData)
};

std::optional<Folder> folder_of(std::string_view text, std::string_view code = {}, bool app_home = false)
{
    std::string t(trim_blanks(text));
    std::replace(t.begin(), t.end(), '/', '\\');
    if (t.size() < 2 || t[1] != ':' || !is_letter(t[0]))
        return std::nullopt;
    return Folder{ascii_lower(t.substr(0, 2)), collapse(std::string_view(t).substr(2)), code, app_home};
}

// The machine facts the classification compares with, in this order of precedence.
struct Layout
{
    std::string system_drive;           // "c:"
    std::string windows;                // the Windows folder as text
    std::vector<Folder> system_folders; // warned when the entry is one of them or contains one
    std::vector<Folder> areas;          // warned when the entry lies in one of them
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
    std::vector<Folder> profiles;
    if (auto publ = folder_of(users_public); publ && !publ->segments.empty())
    {
        Folder users = *publ;
        users.segments.pop_back();
        users.code = CODE_SYSTEM_FOLDER;
        layout.system_folders.push_back(users);
        profiles.push_back(child(users, "*", CODE_SYSTEM_FOLDER));
    }
    for (const std::string& profile : context.user_profiles)
    {
        if (auto f = folder_of(profile, CODE_SYSTEM_FOLDER))
            profiles.push_back(std::move(*f));
    }
    for (const Folder& profile : profiles)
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
        for (std::string_view relative : WINDOWS_SYSTEM)
            layout.system_folders.push_back(child(*windows, relative, CODE_SYSTEM_FOLDER));
        for (std::string_view relative : WINDOWS_USER_WRITABLE)
            layout.areas.push_back(child(*windows, relative, CODE_USER_WRITABLE));
        for (std::string_view relative : WINDOWS_NEVER)
            layout.areas.push_back(child(*windows, relative, CODE_SYSTEM_FOLDER));
    }
    return layout;
}

bool segment_matches(std::string_view entry, std::string_view folder)
{
    return folder == "*" || wildcard_match(entry, folder);
}

// The entry is the folder or contains it.
bool covers(const WinPath& path, const Folder& folder)
{
    if (path.drive != folder.drive || path.segments.size() > folder.segments.size())
        return false;
    for (std::size_t i = 0; i < path.segments.size(); ++i)
    {
        if (!segment_matches(path.segments[i], folder.segments[i]))
            return false;
    }
    return true;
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
    return ascii_lower(trim_blanks(cut == std::string_view::npos ? path : path.substr(cut + 1)));
}

template <std::size_t N> bool in(const std::string_view (&list)[N], std::string_view name)
{
    return std::find(std::begin(list), std::end(list), name) != std::end(list);
}

bool is_risky_process(std::string_view name)
{
    return in(CODE_RUNNERS, name) || in(ABUSED_PROCESSES, name);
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
        const std::string_view share = trim_blanks(after.substr(0, share_end));
        if (has_wildcard(server) || has_wildcard(share))
        {
            refusal = {CODE_WILDCARD_DRIVE, {}};
            return std::nullopt;
        }
        if (trim_blanks(server).empty() || share.empty() || share == "." || share == "..")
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
        if (share_low == "admin$")
        {
            // ADMIN$ is the Windows folder.
            const std::optional<Folder> windows = folder_of(layout.windows);
            path.root = WinPath::Root::drive;
            path.drive = windows ? windows->drive : layout.system_drive;
            path.admin_share = true;
            path.segments = collapse(below, windows ? windows->segments : std::vector<std::string>{});
            if (path.segments == (windows ? windows->segments : std::vector<std::string>{}))
                path.segments.clear(); // the share root itself
            return path;
        }
        path.root = WinPath::Root::unc;
        path.server = std::string(trim_blanks(server));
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
    if (code == CODE_CONTROL_CHARACTER)
        return i18n::tr("contains a control character or line break");
    if (code == CODE_INVALID_TEXT)
        return i18n::tr("is not valid UTF-8 text");
    if (code == CODE_EMPTY)
        return i18n::tr("is empty");
    if (code == CODE_EVERYTHING)
        return i18n::tr("would match everything");
    if (code == CODE_RELATIVE)
        return i18n::tr("is not a full path with a drive or share, so Defender would match it in any folder");
    if (code == CODE_UNKNOWN_VARIABLE)
        return i18n::tr("uses a variable that Defender does not have (it runs as LocalSystem and expands only "
                        "system variables):") +
               " " + detail;
    if (code == CODE_SYSTEM_DRIVE)
        return i18n::tr("covers the whole system drive");
    if (code == CODE_WILDCARD_DRIVE)
        return i18n::tr("has a wildcard in place of a drive letter or server, which Defender does not accept");
    if (code == CODE_DEVICE_PATH)
        return i18n::tr("is a device or volume path; give the drive-letter form");
    if (code == CODE_SERVER_ROOT)
        return i18n::tr("names a whole server instead of a share or folder");
    if (code == CODE_ADMIN_SHARE)
        return i18n::tr("is an administrative share, a whole drive");
    if (code == CODE_PROCESS_WILDCARD)
        return i18n::tr("is a process name with a wildcard, which matches processes in any folder");
    if (code == CODE_NOT_AN_EXTENSION)
        return i18n::tr("is not a file extension");
    if (code == CODE_NOT_AN_ADDRESS)
        return i18n::tr("is not an IP address or address range (a.b.c.d, a.b.c.d/n or an IPv6 address)");
    if (code == CODE_DRIVE_ROOT)
        return i18n::tr("is a whole drive: a folder exclusion covers everything on it, and removable drives "
                        "change letters");
    if (code == CODE_IMAGE_NAME)
        return i18n::tr("is an image name alone, which matches a process of that name in any folder");
    if (code == CODE_SYSTEM_FOLDER)
        return i18n::tr("is or contains a system folder (Windows, Program Files, ProgramData, Users or a user "
                        "profile)");
    if (code == CODE_USER_WRITABLE)
        return i18n::tr("lies where any user can write (Temp, Downloads, AppData, Public or a writable folder "
                        "under Windows), where malware is dropped");
    if (code == CODE_CODE_RUNNER)
        return i18n::tr("is an interpreter, script host or application attacks abuse: excluding it excludes "
                        "whatever it is made to run");
    return i18n::tr("is an extension of programs, scripts or archives that attacks use");
}

namespace
{

struct Findings
{
    std::optional<Refusal> refusal;
    std::vector<std::string_view> warnings;
    std::string resolved;

    void warn(std::string_view code)
    {
        if (std::find(warnings.begin(), warnings.end(), code) == warnings.end())
            warnings.push_back(code);
    }
    void refuse(std::string_view code, std::string detail = {})
    {
        if (!refusal)
            refusal = Refusal{code, std::move(detail)};
    }
};

void judge_path(ExclusionList list, const std::string& entry, const ExclusionContext& context, Findings& out)
{
    Refusal refusal;
    const std::optional<std::string> expanded = expand_variables(entry, context.environment, refusal);
    if (!expanded)
        return out.refuse(refusal.code, refusal.detail);
    const Layout layout = layout_of(context);
    const std::optional<WinPath> path = parse_path(*expanded, layout, refusal);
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
        if (is_risky_process(file_name_of(*expanded)))
            out.warn(CODE_CODE_RUNNER);
        return;
    }
    if (path->root == WinPath::Root::drive)
    {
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
        for (const Folder& folder : layout.system_folders)
        {
            if (covers(*path, folder))
                out.warn(folder.code);
        }
        // A single program file of a per-user application is the normal allowed app; a folder there is not.
        const std::string& last = path->segments.back();
        const bool single_file =
            list == ExclusionList::cfa_allowed_app && !has_wildcard(last) && last.find('.') != std::string::npos;
        for (const Folder& folder : layout.areas)
        {
            if ((folder.app_home && single_file) || !lies_in(*path, folder))
                continue;
            out.warn(folder.code);
        }
    }
    if (acts_on_process && !path->segments.empty() && is_risky_process(ascii_lower(path->segments.back())))
        out.warn(CODE_CODE_RUNNER);
}

void judge_extension(const std::string& entry, Findings& out)
{
    std::string_view ext = entry;
    if (ext.starts_with("*."))
        ext.remove_prefix(2);
    else if (ext.starts_with("."))
        ext.remove_prefix(1);
    if (ext.empty())
        return out.refuse(CODE_EMPTY);
    if (ext.find_first_not_of("*?.") == std::string_view::npos)
        return out.refuse(CODE_EVERYTHING);
    if (ext.find_first_of("\\/:") != std::string_view::npos)
        return out.refuse(CODE_NOT_AN_EXTENSION);
    out.resolved = ascii_lower(ext);
    for (std::string_view risky : EXECUTABLE_EXTENSIONS)
    {
        if (wildcard_match(out.resolved, risky))
            return out.warn(CODE_EXECUTABLE_EXTENSION);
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

bool ipv4(std::string_view text)
{
    int parts = 0;
    std::size_t pos = 0;
    while (true)
    {
        const std::size_t dot = std::min(text.find('.', pos), text.size());
        const std::optional<int> n = small_number(text.substr(pos, dot - pos), 3);
        if (!n || *n > 255)
            return false;
        ++parts;
        if (dot == text.size())
            break;
        pos = dot + 1;
    }
    return parts == 4;
}

bool hex_group(std::string_view group)
{
    return !group.empty() && group.size() <= 4 &&
           group.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// Groups of one side of "::": hex groups, the last one possibly a dotted IPv4 address (two groups' worth).
std::optional<int> ipv6_groups(std::string_view side, bool last_side)
{
    if (side.empty())
        return 0;
    int groups = 0;
    std::size_t pos = 0;
    while (true)
    {
        const std::size_t colon = std::min(side.find(':', pos), side.size());
        const std::string_view group = side.substr(pos, colon - pos);
        const bool final_group = colon == side.size();
        if (final_group && last_side && group.find('.') != std::string_view::npos)
        {
            if (!ipv4(group))
                return std::nullopt;
            groups += 2;
        }
        else if (hex_group(group))
            ++groups;
        else
            return std::nullopt;
        if (final_group)
            break;
        pos = colon + 1;
    }
    return groups;
}

bool ipv6(std::string_view text)
{
    const std::size_t gap = text.find("::");
    if (gap == std::string_view::npos)
        return ipv6_groups(text, true) == std::optional<int>(8);
    if (text.find("::", gap + 1) != std::string_view::npos)
        return false;
    const std::optional<int> left = ipv6_groups(text.substr(0, gap), false);
    const std::optional<int> right = ipv6_groups(text.substr(gap + 2), true);
    return left && right && *left + *right <= 7;
}

void judge_address(const std::string& entry, Findings& out)
{
    std::string_view address = entry;
    std::optional<int> prefix;
    const std::size_t slash = address.find('/');
    if (slash != std::string_view::npos)
    {
        prefix = small_number(address.substr(slash + 1), 3);
        if (!prefix)
            return out.refuse(CODE_NOT_AN_ADDRESS);
        address = address.substr(0, slash);
    }
    const bool v4 = ipv4(address);
    if (!v4 && !ipv6(address))
        return out.refuse(CODE_NOT_AN_ADDRESS);
    if (prefix && *prefix > (v4 ? 32 : 128))
        return out.refuse(CODE_NOT_AN_ADDRESS);
    if (prefix == std::optional<int>(0))
        return out.refuse(CODE_EVERYTHING);
    out.resolved = entry;
}
} // namespace

std::string normalize_windows_path(std::string_view path)
{
    const std::string text(trim_blanks(path));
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
    const std::string text(trim_blanks(entry));
    if (!model::is_valid_utf8(entry))
        findings.refuse(CODE_INVALID_TEXT);
    else if (model::has_unsafe_characters(entry))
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
    for (std::string_view code : findings.warnings)
    {
        verdict.codes.emplace_back(code);
        reasons += (reasons.empty() ? "" : "; ") + exclusion_reason_text(code);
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
    std::string value(trim_blanks(text.value_or(std::string())));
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
