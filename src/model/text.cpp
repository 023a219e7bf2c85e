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

void append_utf8(std::string& out, char32_t cp)
{
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    const auto put = [&out](char32_t byte) { out += static_cast<char>(static_cast<unsigned char>(byte)); };
    if (cp < 0x80)
        put(cp);
    else if (cp < 0x800)
    {
        put(0xC0 | (cp >> 6));
        put(0x80 | (cp & 0x3F));
    }
    else if (cp < 0x10000)
    {
        put(0xE0 | (cp >> 12));
        put(0x80 | ((cp >> 6) & 0x3F));
        put(0x80 | (cp & 0x3F));
    }
    else
    {
        put(0xF0 | (cp >> 18));
        put(0x80 | ((cp >> 12) & 0x3F));
        put(0x80 | ((cp >> 6) & 0x3F));
        put(0x80 | (cp & 0x3F));
    }
}

FileText decode_file_text(std::string_view bytes)
{
    FileText out;
    const auto starts = [bytes](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
    const auto flaw = [&out](TextFlaw kind, std::size_t at) {
        if (out.flaw == TextFlaw::none)
        {
            out.flaw = kind;
            out.flaw_at = at;
        }
    };
    if (starts("\xFF\xFE") || starts("\xFE\xFF"))
    {
        const bool little = bytes[0] == '\xFF';
        out.form = little ? TextForm::utf16le : TextForm::utf16be;
        const auto unit = [bytes, little](std::size_t at) -> char32_t {
            const auto lo = static_cast<unsigned char>(bytes[little ? at : at + 1]);
            const auto hi = static_cast<unsigned char>(bytes[little ? at + 1 : at]);
            return static_cast<char32_t>(hi << 8 | lo);
        };
        out.text.reserve(bytes.size());
        std::size_t at = 2;
        for (; at + 1 < bytes.size(); at += 2)
        {
            const char32_t u = unit(at);
            if (u >= 0xD800 && u <= 0xDBFF && at + 3 < bytes.size())
            {
                const char32_t low = unit(at + 2);
                if (low >= 0xDC00 && low <= 0xDFFF)
                {
                    append_utf8(out.text, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                    at += 2;
                    continue;
                }
            }
            if (u >= 0xD800 && u <= 0xDFFF)
            {
                flaw(TextFlaw::lone_surrogate, at);
                append_utf8(out.text, 0xFFFD);
                continue;
            }
            append_utf8(out.text, u);
        }
        if (at < bytes.size())
        {
            flaw(TextFlaw::odd_length, at);
            append_utf8(out.text, 0xFFFD);
        }
        return out;
    }
    std::size_t start = 0;
    if (starts("\xEF\xBB\xBF"))
    {
        out.form = TextForm::utf8_bom;
        start = 3;
    }
    out.text.assign(bytes.substr(start));
    for (std::size_t i = 0; i < out.text.size();)
    {
        const CodePoint d = decode_utf8_at(out.text, i);
        if (!d.valid)
        {
            flaw(TextFlaw::invalid_utf8, start + i);
            break;
        }
        i += d.length;
    }
    return out;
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
