#include "json.h"

#include <algorithm>
#include <fstream>
#include <string>

namespace cvn
{
namespace
{
// The deepest nesting of the text, counted before the parser sees it: one linear pass over the brackets
// outside strings. Stops counting once the limit is passed. A malformed text may count differently from what
// the parser would make of it, but then the parser refuses it anyway.
bool deeper_than(std::string_view text, int limit)
{
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (in_string)
        {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"')
            in_string = true;
        else if (c == '[' || c == '{')
        {
            if (++depth > limit)
                return true;
        }
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return false;
}

// nlohmann prefixes its messages with "[json.exception.parse_error.101] "; the reader wants the rest.
std::string without_prefix(const char* what)
{
    std::string message = what;
    if (message.starts_with("[json.exception."))
    {
        const auto end = message.find("] ");
        if (end != std::string::npos)
            message.erase(0, end + 2);
    }
    return message;
}
} // namespace

json parse_json(std::string_view text, const JsonLimits& limits)
{
    if (text.size() > limits.max_bytes)
        throw JsonReadError("larger than " + std::to_string(limits.max_bytes) + " bytes");
    if (deeper_than(text, limits.max_depth))
        throw JsonReadError("nested deeper than " + std::to_string(limits.max_depth) + " levels");
    try
    {
        return json::parse(text);
    }
    catch (const json::exception& error)
    {
        throw JsonReadError(without_prefix(error.what()));
    }
}

std::optional<json> try_parse_json(std::string_view text, const JsonLimits& limits)
{
    if (text.size() > limits.max_bytes)
        return std::nullopt;
    if (deeper_than(text, limits.max_depth))
        return std::nullopt;
    json value = json::parse(text, nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

std::optional<std::string> read_capped_file(const std::filesystem::path& path, const JsonLimits& limits)
{
    try
    {
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec))
            return std::nullopt;
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return std::nullopt;
        const std::size_t wanted = limits.max_bytes + 1;
        std::string text;
        char buffer[65536];
        while (text.size() < wanted)
        {
            const std::size_t room = std::min(sizeof buffer, wanted - text.size());
            in.read(buffer, static_cast<std::streamsize>(room));
            const std::streamsize got = in.gcount();
            if (got <= 0)
                break;
            text.append(buffer, static_cast<std::size_t>(got));
        }
        if (in.bad())
            return std::nullopt;
        return text;
    }
    catch (const std::exception&)
    {
        return std::nullopt;
    }
}

std::optional<json> try_parse_json_file(const std::filesystem::path& path, const JsonLimits& limits)
{
    const std::optional<std::string> text = read_capped_file(path, limits);
    if (!text)
        return std::nullopt;
    return try_parse_json(*text, limits);
}
} // namespace cvn
