#include "util/paths.h"

#include "model/repr.h"
#include "model/text.h"
#include "platform/dos_devices.h"

#include <algorithm>

namespace cvn::util
{
namespace
{
constexpr std::string_view WS = " \t\r\n\f\v";

std::string_view trim(std::string_view s)
{
    const auto first = s.find_first_not_of(WS);
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(WS) - first + 1);
}

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

bool iequals(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// Length of a leading resource-type prefix: two or more ASCII letters, ':' and
// '_'. A drive letter is one letter and never matches. 0 when there is none.
size_t prefix_length(std::string_view s)
{
    size_t i = 0;
    while (i < s.size() && ((s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= 'a' && s[i] <= 'z')))
        ++i;
    if (i >= 2 && i + 1 < s.size() + 1 && s.substr(i, 2) == ":_")
        return i + 2;
    return 0;
}

std::string resource_type(std::string_view part)
{
    const size_t n = prefix_length(part);
    return n ? lowered(part.substr(0, n - 2)) : std::string();
}

struct Cleaned
{
    std::string text;
    std::string type; // resource type of the part kept, empty for a plain path
};

// Threat events list several resources in one text; an exclusion needs the
// one that is a file on disk.
std::string_view pick_resource(std::string_view text)
{
    std::vector<std::string_view> parts;
    for (size_t start = 0;;)
    {
        const size_t sep = text.find("; ", start);
        parts.push_back(text.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start));
        if (sep == std::string_view::npos)
            break;
        start = sep + 2;
    }
    if (parts.size() < 2)
        return text;
    for (std::string_view part : parts)
    {
        if (prefix_length(part) == 0)
            return text;
    }
    for (std::string_view part : parts)
    {
        const std::string type = resource_type(part);
        if (type == "file" || type == "containerfile")
            return part;
    }
    return parts.front();
}

Cleaned clean(std::string_view input)
{
    std::string_view text = pick_resource(trim(input));
    Cleaned out;
    out.type = resource_type(text);
    text.remove_prefix(prefix_length(text));
    const size_t cut = text.find_first_of("<>|");
    if (cut != std::string_view::npos)
    {
        text = text.substr(0, cut);
        if (!text.empty() && text.back() == '-')
            text.remove_suffix(1);
    }
    out.text = std::string(trim(text));
    return out;
}

const DeviceMap& machine_device_map()
{
    static const DeviceMap map = [] {
        try
        {
            return sorted_device_map(platform::query_dos_devices());
        }
        catch (...)
        {
            return DeviceMap{};
        }
    }();
    return map;
}
} // namespace

std::optional<std::string> strip_container_notation(const std::optional<std::string>& text)
{
    if (!text || text->empty())
        return text;
    return clean(*text).text;
}

DeviceMap sorted_device_map(DeviceMap pairs)
{
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    return pairs;
}

std::optional<std::string> nt_device_to_win32(const std::optional<std::string>& text, const DeviceMap& map)
{
    if (!text || text->empty())
        return text;
    const std::string& s = *text;
    if (s.size() < 8 || !iequals(std::string_view(s).substr(0, 8), "\\Device\\"))
        return text;
    for (const auto& [target, drive] : map)
    {
        if (target.empty() || s.size() < target.size())
            continue;
        if (!iequals(std::string_view(s).substr(0, target.size()), target))
            continue;
        if (s.size() == target.size() || s[target.size()] == '\\')
            return drive + s.substr(target.size());
    }
    return text;
}

std::optional<std::string> nt_device_to_win32(const std::optional<std::string>& text)
{
    return nt_device_to_win32(text, machine_device_map());
}

std::optional<std::string> windows_parent_folder(std::string_view path)
{
    const auto is_sep = [](char c) { return c == '\\' || c == '/'; };
    // How much of the text is the root that a parent can never go above: "C:\", or "\\server\share\".
    std::size_t root = 0;
    if (path.size() >= 2 && path[1] == ':')
    {
        if (path.size() < 3 || !is_sep(path[2]))
            return std::nullopt; // "C:" or the drive-relative "C:name"
        root = 3;
    }
    else if (path.size() >= 2 && is_sep(path[0]) && is_sep(path[1]))
    {
        const std::size_t server_end = path.find_first_of("\\/", 2);
        if (server_end == std::string_view::npos)
            return std::nullopt;
        const std::size_t share_end = path.find_first_of("\\/", server_end + 1);
        if (share_end == std::string_view::npos)
            return std::nullopt;
        root = share_end + 1;
    }
    std::size_t end = path.size();
    while (end > root && is_sep(path[end - 1]))
        --end;
    if (end <= root)
        return std::nullopt;
    std::size_t cut = end;
    while (cut > root && !is_sep(path[cut - 1]))
        --cut;
    if (cut == 0)
        return std::nullopt; // a bare name
    if (cut == root)
    {
        // The parent is the root itself: a drive keeps its separator, a share does not.
        if (root == 3 && path[1] == ':')
            return std::string(path.substr(0, 3));
        return std::string(path.substr(0, root - 1));
    }
    std::size_t folder_end = cut - 1;
    while (folder_end > root && is_sep(path[folder_end - 1]))
        --folder_end;
    return std::string(path.substr(0, folder_end));
}

std::optional<std::string> normalize_report_path(const std::optional<std::string>& text)
{
    return nt_device_to_win32(strip_container_notation(text));
}

std::string require_exclusion_target(const std::optional<std::string>& text)
{
    const auto refuse = [&text]() {
        return EmptyExclusionTarget("exclusion target is empty after stripping report notation: " +
                                    (text ? model::repr_text(*text) : std::string("None")));
    };
    if (!text)
        throw refuse();
    const Cleaned cleaned = clean(trim_entry(*text));
    // Only file resources name something on disk; a process, registry key or
    // behaviour resource would turn into a bogus path.
    if (!cleaned.type.empty() && cleaned.type != "file" && cleaned.type != "containerfile" && cleaned.type != "webfile")
        throw refuse();
    const std::string mapped = nt_device_to_win32(cleaned.text).value_or(std::string());
    std::string result = trim_entry(mapped);
    if (result.empty())
        throw refuse();
    return result;
}

std::string trim_entry(std::string_view text)
{
    const auto blank = [](char32_t cp) {
        return std::find(std::begin(ENTRY_BLANKS), std::end(ENTRY_BLANKS), cp) != std::end(ENTRY_BLANKS);
    };
    std::size_t begin = 0;
    while (begin < text.size())
    {
        const model::CodePoint c = model::decode_utf8_at(text, begin);
        if (!c.valid || !blank(c.cp))
            break;
        begin += c.length;
    }
    std::size_t end = begin;
    for (std::size_t i = begin; i < text.size();)
    {
        const model::CodePoint c = model::decode_utf8_at(text, i);
        i += c.length;
        if (!c.valid || !blank(c.cp))
            end = i;
    }
    return std::string(text.substr(begin, end - begin));
}
} // namespace cvn::util
