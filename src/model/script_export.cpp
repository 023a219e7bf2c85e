#include "model/script_export.h"

#include "model/repr.h"
#include "model/text.h"

#include <cstdint>

namespace cvn::model
{
namespace
{
using Decoded = CodePoint;

Decoded decode_at(std::string_view text, std::size_t i)
{
    return decode_utf8_at(text, i);
}

// White space as a text's split() knows it: the ASCII and information separators, NEL, and the Unicode
// space and line/paragraph separators.
bool is_space(char32_t cp)
{
    return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

// A value as text: text unchanged, anything else in its printed form.
std::string as_text(const json& value)
{
    return value.is_string() ? value.get<std::string>() : repr(value);
}

const json& member(const json& map, std::string_view key)
{
    static const json none;
    if (!map.is_object())
        return none;
    const auto it = map.find(std::string(key));
    return it == map.end() ? none : *it;
}

std::vector<std::string> text_list(const json& value)
{
    std::vector<std::string> out;
    if (!value.is_array())
        return out;
    for (const json& entry : value)
        out.push_back(as_text(entry));
    return out;
}

// A pair member: absent for null or a missing key, otherwise its text.
std::string pair_part(const json& row, std::string_view key)
{
    const json& value = member(row, key);
    return value.is_null() ? std::string() : as_text(value);
}
} // namespace

std::size_t Additions::total() const
{
    std::size_t n = asr_rule_exclusions.size();
    for (const AdditionKind& kind : ADDITION_LIST_KINDS)
        n += (this->*kind.member).size();
    return n;
}

Additions additions_from_state(const json& state, const AdditionsSelection& selection)
{
    Additions out;
    const json& exclusions = member(state, "exclusions");
    const json& cfa = member(state, "cfa");
    if (selection.cfa_protected)
        out.cfa_protected = text_list(member(cfa, "protected_folders"));
    if (selection.cfa_allowed)
        out.cfa_allowed = text_list(member(cfa, "allowed_apps"));
    if (selection.exclusion_paths)
        out.exclusion_paths = text_list(member(exclusions, "path"));
    if (selection.exclusion_extensions)
        out.exclusion_extensions = text_list(member(exclusions, "extension"));
    if (selection.exclusion_processes)
        out.exclusion_processes = text_list(member(exclusions, "process"));
    if (selection.exclusion_ips)
        out.exclusion_ips = text_list(member(exclusions, "ip"));
    if (selection.asr_only_exclusions)
        out.asr_only_exclusions = text_list(member(state, "asr_global_exclusions"));
    if (selection.asr_rule_exclusions)
    {
        const json& rows = member(state, "asr_rule_exclusions");
        if (rows.is_array())
        {
            for (const json& row : rows)
            {
                if (!row.is_object())
                    continue;
                std::string guid = pair_part(row, "guid");
                std::string path = pair_part(row, "path");
                if (!guid.empty() && !path.empty())
                    out.asr_rule_exclusions.emplace_back(std::move(guid), std::move(path));
            }
        }
    }
    return out;
}

std::string single_line(std::string_view text)
{
    std::string out;
    bool pending_blank = false;
    for (std::size_t i = 0; i < text.size();)
    {
        const Decoded d = decode_at(text, i);
        i += d.length;
        if (is_space(d.cp))
        {
            pending_blank = !out.empty();
            continue;
        }
        if (pending_blank)
            out += ' ';
        pending_blank = false;
        append_utf8(out, d.cp);
    }
    return out;
}

std::string trim_space(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end)
    {
        const Decoded d = decode_at(text, begin);
        if (!is_space(d.cp))
            break;
        begin += d.length;
    }
    // Scan forward to find where the trailing run of white space starts.
    std::size_t last_content_end = begin;
    for (std::size_t i = begin; i < end;)
    {
        const Decoded d = decode_at(text, i);
        i += d.length;
        if (!is_space(d.cp))
            last_content_end = i;
    }
    return std::string(text.substr(begin, last_content_end - begin));
}

bool has_control_or_line_break(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();)
    {
        const Decoded d = decode_at(text, i);
        i += d.length;
        if (d.cp < 0x20 || d.cp == 0x7F || d.cp == 0x85 || d.cp == 0x2028 || d.cp == 0x2029)
            return true;
    }
    return false;
}

std::string comment_safe(std::string_view text)
{
    const std::string line = single_line(text);
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i)
    {
        out += line[i];
        if (line[i] == '#' && i + 1 < line.size() && line[i + 1] == '>')
            out += ' ';
    }
    return out;
}
} // namespace cvn::model
