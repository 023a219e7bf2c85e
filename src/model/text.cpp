#include "model/text.h"

#include <algorithm>

namespace cvn::model
{
std::string ascii_lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
    {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string fill(std::string_view text, const std::vector<std::pair<std::string_view, std::string>>& values)
{
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size())
    {
        const std::size_t open = text.find('{', at);
        const std::size_t close = open == std::string_view::npos ? open : text.find('}', open + 1);
        if (close == std::string_view::npos)
            break;
        out.append(text.substr(at, open - at));
        const std::string_view name = text.substr(open + 1, close - open - 1);
        const auto value =
            std::find_if(values.begin(), values.end(), [name](const auto& v) { return v.first == name; });
        if (value == values.end())
        {
            // Not a placeholder of ours: keep the brace and look again from the next character, so "{{n}" still
            // finds "{n}".
            out += '{';
            at = open + 1;
            continue;
        }
        out += value->second;
        at = close + 1;
    }
    out.append(text.substr(std::min(at, text.size())));
    return out;
}

std::string path_text(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

CodePoint decode_utf8_at(std::string_view text, std::size_t i)
{
    constexpr CodePoint INVALID{0xFFFD, 1, false};
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0)
    {
        length = 2;
        cp = lead & 0x1F;
        minimum = 0x80;
    }
    else if ((lead & 0xF0) == 0xE0)
    {
        length = 3;
        cp = lead & 0x0F;
        minimum = 0x800;
    }
    else if ((lead & 0xF8) == 0xF0)
    {
        length = 4;
        cp = lead & 0x07;
        minimum = 0x10000;
    }
    else
        return INVALID;
    if (i + length > text.size())
        return INVALID;
    for (std::size_t k = 1; k < length; ++k)
    {
        if ((byte(i + k) & 0xC0) != 0x80)
            return INVALID;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return INVALID;
    return {cp, length};
}

bool is_valid_utf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();)
    {
        const CodePoint d = decode_utf8_at(text, i);
        if (!d.valid)
            return false;
        i += d.length;
    }
    return true;
}

bool is_unsafe_for_display(char32_t cp)
{
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

bool has_unsafe_characters(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();)
    {
        const CodePoint d = decode_utf8_at(text, i);
        if (!d.valid || is_unsafe_for_display(d.cp))
            return true;
        i += d.length;
    }
    return false;
}

std::string escape_for_display(std::string_view text)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();)
    {
        const CodePoint d = decode_utf8_at(text, i);
        if (!d.valid)
        {
            const auto b = static_cast<unsigned char>(text[i]);
            out += "<0x";
            out += HEX[b >> 4];
            out += HEX[b & 0xF];
            out += '>';
        }
        else if (is_unsafe_for_display(d.cp))
        {
            out += "<U+";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += HEX[(d.cp >> shift) & 0xF];
            out += '>';
        }
        else
            out.append(text.substr(i, d.length));
        i += d.length;
    }
    return out;
}
std::string quoted_for_display(std::string_view text)
{
    const char quote =
        text.find('\'') != std::string_view::npos && text.find('"') == std::string_view::npos ? '"' : '\'';
    return quote + escape_for_display(text) + quote;
}
} // namespace cvn::model
