#include "ps_literal.h"

#include <cstdlib>
#include <limits>

namespace cvn::sim
{
char ascii_lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool iequals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    return true;
}

namespace
{
// U+2018, U+2019, U+201A, U+201B in UTF-8: E2 80 98..9B.
bool typographic_single_quote(std::string_view text, std::size_t pos)
{
    return pos + 2 < text.size() && static_cast<unsigned char>(text[pos]) == 0xE2 &&
           static_cast<unsigned char>(text[pos + 1]) == 0x80 && static_cast<unsigned char>(text[pos + 2]) >= 0x98 &&
           static_cast<unsigned char>(text[pos + 2]) <= 0x9B;
}

// U+0022 and U+201C, U+201D, U+201E: the double-quote delimiters.
bool double_quote_at(std::string_view text, std::size_t pos, std::size_t* len = nullptr)
{
    if (pos >= text.size())
        return false;
    if (text[pos] == '"')
    {
        if (len)
            *len = 1;
        return true;
    }
    if (pos + 2 < text.size() && static_cast<unsigned char>(text[pos]) == 0xE2 &&
        static_cast<unsigned char>(text[pos + 1]) == 0x80 && static_cast<unsigned char>(text[pos + 2]) >= 0x9C &&
        static_cast<unsigned char>(text[pos + 2]) <= 0x9E)
    {
        if (len)
            *len = 3;
        return true;
    }
    return false;
}

bool blank(char c)
{
    return c == ' ' || c == '\t';
}

bool digit(char c)
{
    return c >= '0' && c <= '9';
}

bool letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool word_char(char c)
{
    return letter(c) || digit(c) || c == '_';
}

void skip_blanks(std::string_view text, std::size_t& pos, bool newlines = false)
{
    while (pos < text.size() && (blank(text[pos]) || (newlines && (text[pos] == '\r' || text[pos] == '\n'))))
        ++pos;
}

[[noreturn]] void fail(const std::string& what)
{
    throw PsParseError(what);
}

// A single-quoted string starting at pos (on its opening delimiter). A doubled
// delimiter, of any of the five kinds, stands for its second character.
std::string read_single_quoted(std::string_view text, std::size_t& pos)
{
    std::size_t qlen = 0;
    single_quote_at(text, pos, &qlen);
    pos += qlen;
    std::string out;
    while (true)
    {
        if (pos >= text.size())
            fail("The string is missing the terminator: '.");
        if (single_quote_at(text, pos, &qlen))
        {
            std::size_t next = 0;
            if (single_quote_at(text, pos + qlen, &next))
            {
                out.append(text.substr(pos + qlen, next));
                pos += qlen + next;
                continue;
            }
            pos += qlen;
            return out;
        }
        out += text[pos++];
    }
}

std::string expand_variable(std::string_view name)
{
    if (iequals(name, "true"))
        return "True";
    if (iequals(name, "false"))
        return "False";
    if (iequals(name, "null"))
        return {};
    if (iequals(name, "PSHOME"))
        return "C:\\Windows\\System32\\WindowsPowerShell\\v1.0";
    if (name.size() > 4 && iequals(name.substr(0, 4), "env:"))
    {
        const std::string var(name.substr(4));
        const char* value = std::getenv(var.c_str());
        return value ? std::string(value) : std::string();
    }
    // An undefined variable expands to nothing, which is exactly the silent
    // change a careless double-quoted value would suffer on Windows.
    return {};
}

// A double-quoted (expandable) string: backtick escapes, doubled delimiters,
// variables. A subexpression is beyond the stand-in and refused.
std::string read_double_quoted(std::string_view text, std::size_t& pos)
{
    std::size_t qlen = 0;
    double_quote_at(text, pos, &qlen);
    pos += qlen;
    std::string out;
    while (true)
    {
        if (pos >= text.size())
            fail("The string is missing the terminator: \".");
        if (double_quote_at(text, pos, &qlen))
        {
            std::size_t next = 0;
            if (double_quote_at(text, pos + qlen, &next))
            {
                out.append(text.substr(pos + qlen, next));
                pos += qlen + next;
                continue;
            }
            pos += qlen;
            return out;
        }
        const char c = text[pos];
        if (c == '`')
        {
            if (pos + 1 >= text.size())
                fail("The string is missing the terminator: \".");
            const char e = text[pos + 1];
            pos += 2;
            switch (e)
            {
            case '0':
                out += '\0';
                break;
            case 'a':
                out += '\a';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'v':
                out += '\v';
                break;
            default:
                // Any other escaped character stands for itself (a UTF-8 lead byte
                // keeps its continuation bytes, which follow unchanged).
                out += e;
            }
            continue;
        }
        if (c == '$' && pos + 1 < text.size())
        {
            const char n = text[pos + 1];
            if (n == '(')
                fail("The stand-in does not evaluate subexpressions in double-quoted strings.");
            if (n == '{')
            {
                const auto close = text.find('}', pos + 2);
                if (close == std::string_view::npos)
                    fail("Missing closing '}' in variable name.");
                out += expand_variable(text.substr(pos + 2, close - pos - 2));
                pos = close + 1;
                continue;
            }
            if (word_char(n) || n == '?' || n == '^')
            {
                std::size_t end = pos + 1;
                while (end < text.size() && (word_char(text[end]) || text[end] == ':'))
                    ++end;
                // A trailing colon is not part of the name ("$a:" is $a then ':').
                while (end > pos + 1 && text[end - 1] == ':')
                    --end;
                out += expand_variable(text.substr(pos + 1, end - pos - 1));
                pos = end;
                continue;
            }
        }
        out += c;
        ++pos;
    }
}

bool value_end(std::string_view text, std::size_t pos)
{
    if (pos >= text.size())
        return true;
    const char c = text[pos];
    return blank(c) || c == ',' || c == ';' || c == ')' || c == '}' || c == '|' || c == '\r' || c == '\n';
}

// Decimal or 0x hexadecimal digits, with an optional sign already consumed by
// the caller. Too large a number is refused rather than silently widened.
std::optional<std::int64_t> read_integer(std::string_view text, std::size_t& pos, bool negative)
{
    std::size_t p = pos;
    std::uint64_t value = 0;
    const std::uint64_t limit = negative ? static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1
                                         : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    bool any = false;
    if (p + 1 < text.size() && text[p] == '0' && (text[p + 1] == 'x' || text[p + 1] == 'X'))
    {
        p += 2;
        while (p < text.size())
        {
            const char c = ascii_lower(text[p]);
            int d = -1;
            if (digit(c))
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            if (d < 0)
                break;
            if (value > (limit - static_cast<std::uint64_t>(d)) / 16)
                fail("The numeric constant is too large for the stand-in.");
            value = value * 16 + static_cast<std::uint64_t>(d);
            any = true;
            ++p;
        }
    }
    else
    {
        while (p < text.size() && digit(text[p]))
        {
            const auto d = static_cast<std::uint64_t>(text[p] - '0');
            if (value > (limit - d) / 10)
                fail("The numeric constant is too large for the stand-in.");
            value = value * 10 + d;
            any = true;
            ++p;
        }
    }
    if (!any)
        return std::nullopt;
    if (p < text.size() && (text[p] == 'l' || text[p] == 'L'))
        ++p;
    pos = p;
    if (negative)
    {
        if (value == static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1)
            return std::numeric_limits<std::int64_t>::min();
        return -static_cast<std::int64_t>(value);
    }
    return static_cast<std::int64_t>(value);
}

PsValue read_list(std::string_view text, std::size_t& pos, ParseMode mode);

// A bare word in argument mode: everything up to a delimiter; quoted parts
// inside it are joined in, as PowerShell does.
PsValue read_bareword(std::string_view text, std::size_t& pos)
{
    std::string out;
    while (!value_end(text, pos))
    {
        if (single_quote_at(text, pos))
            out += read_single_quoted(text, pos);
        else if (double_quote_at(text, pos))
            out += read_double_quoted(text, pos);
        else if (text[pos] == '(' || text[pos] == '{' || text[pos] == '$' || text[pos] == '@')
            fail(std::string("The stand-in does not evaluate '") + text[pos] + "' inside a bare word.");
        else
            out += text[pos++];
    }
    PsValue v = PsValue::of(std::move(out));
    v.bareword = true;
    return v;
}

PsValue read_primary(std::string_view text, std::size_t& pos, ParseMode mode)
{
    skip_blanks(text, pos);
    if (pos >= text.size())
        fail("An expression was expected.");
    if (single_quote_at(text, pos))
    {
        PsValue v = PsValue::of(read_single_quoted(text, pos));
        if (mode == ParseMode::Argument && !value_end(text, pos))
        {
            // 'a'b in argument mode is one word "ab".
            PsValue rest = read_bareword(text, pos);
            v.text += rest.text;
        }
        return v;
    }
    if (double_quote_at(text, pos))
    {
        PsValue v = PsValue::of(read_double_quoted(text, pos));
        if (mode == ParseMode::Argument && !value_end(text, pos))
        {
            PsValue rest = read_bareword(text, pos);
            v.text += rest.text;
        }
        return v;
    }
    const char c = text[pos];
    if (c == '@' && pos + 1 < text.size() && text[pos + 1] == '(')
    {
        pos += 2;
        std::vector<PsValue> items;
        skip_blanks(text, pos, true);
        while (pos < text.size() && text[pos] != ')')
        {
            PsValue item = read_list(text, pos, ParseMode::Expression);
            if (item.kind == PsValue::Kind::Array)
                for (auto& i : item.items)
                    items.push_back(std::move(i));
            else
                items.push_back(std::move(item));
            skip_blanks(text, pos, true);
            if (pos < text.size() && text[pos] == ';')
            {
                ++pos;
                skip_blanks(text, pos, true);
            }
        }
        if (pos >= text.size())
            fail("Missing closing ')' in subexpression.");
        ++pos;
        return PsValue::array(std::move(items));
    }
    if (c == '(')
    {
        ++pos;
        skip_blanks(text, pos, true);
        PsValue inner = read_list(text, pos, ParseMode::Expression);
        skip_blanks(text, pos, true);
        if (pos >= text.size() || text[pos] != ')')
            fail("Missing closing ')' in expression.");
        ++pos;
        return inner;
    }
    if (c == '$')
    {
        std::size_t end = pos + 1;
        while (end < text.size() && word_char(text[end]))
            ++end;
        const std::string_view name = text.substr(pos + 1, end - pos - 1);
        PsValue v;
        if (iequals(name, "true"))
            v = PsValue::of(true);
        else if (iequals(name, "false"))
            v = PsValue::of(false);
        else if (iequals(name, "null"))
            v = PsValue::null();
        else
            fail("The stand-in does not know the variable '$" + std::string(name) + "'.");
        pos = end;
        return v;
    }
    const bool negative = c == '-' && pos + 1 < text.size() && digit(text[pos + 1]);
    if (digit(c) || negative)
    {
        std::size_t p = negative ? pos + 1 : pos;
        const std::size_t start = pos;
        if (auto number = read_integer(text, p, negative); number && value_end(text, p))
        {
            pos = p;
            return PsValue::of(*number);
        }
        if (mode == ParseMode::Argument)
        {
            pos = start;
            return read_bareword(text, pos);
        }
        fail("Unexpected token '" + std::string(text.substr(start, p - start + 1)) + "' in expression or statement.");
    }
    if (mode == ParseMode::Argument && c != ',' && c != ')' && c != ';' && c != '|' && c != '}')
        return read_bareword(text, pos);
    fail("Unexpected token '" + std::string(1, c) + "' in expression or statement.");
}

// How deep arrays and parentheses may nest (read_list levels). The program's own literals nest two levels at most;
// far deeper text is refused with a parse error before it can exhaust the stack of this recursive reader.
constexpr int MAX_NESTING = 64;
thread_local int g_nesting = 0;

// One level of nesting for as long as it lives.
class NestingLevel
{
public:
    NestingLevel()
    {
        if (++g_nesting > MAX_NESTING)
        {
            --g_nesting;
            throw PsParseError("The expression is nested too deeply.");
        }
    }
    ~NestingLevel() { --g_nesting; }
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;
};

// A primary or a comma list of primaries (a leading comma makes an array of one).
PsValue read_list(std::string_view text, std::size_t& pos, ParseMode mode)
{
    const NestingLevel level;
    skip_blanks(text, pos);
    std::vector<PsValue> items;
    bool list = false;
    if (pos < text.size() && text[pos] == ',')
    {
        ++pos;
        list = true;
    }
    items.push_back(read_primary(text, pos, mode));
    while (true)
    {
        std::size_t p = pos;
        skip_blanks(text, p);
        if (p < text.size() && text[p] == ',')
        {
            ++p;
            skip_blanks(text, p, true);
            pos = p;
            items.push_back(read_primary(text, pos, mode));
            list = true;
            continue;
        }
        break;
    }
    if (!list)
        return std::move(items.front());
    return PsValue::array(std::move(items));
}
} // namespace

bool single_quote_at(std::string_view text, std::size_t pos, std::size_t* len)
{
    if (pos >= text.size())
        return false;
    if (text[pos] == '\'')
    {
        if (len)
            *len = 1;
        return true;
    }
    if (typographic_single_quote(text, pos))
    {
        if (len)
            *len = 3;
        return true;
    }
    return false;
}

PsValue read_value(std::string_view text, std::size_t& pos, ParseMode mode)
{
    return read_list(text, pos, mode);
}

PsValue parse_value(std::string_view text, ParseMode mode)
{
    std::size_t pos = 0;
    PsValue v = read_value(text, pos, mode);
    skip_blanks(text, pos, true);
    if (pos != text.size())
        fail("Unexpected token '" + std::string(text.substr(pos)) + "' in expression or statement.");
    return v;
}

std::string to_text(const PsValue& value)
{
    switch (value.kind)
    {
    case PsValue::Kind::Null:
        return {};
    case PsValue::Kind::Bool:
        return value.boolean ? "True" : "False";
    case PsValue::Kind::Int:
        return std::to_string(value.integer);
    case PsValue::Kind::String:
        return value.text;
    case PsValue::Kind::Array:
    {
        std::string out;
        for (std::size_t i = 0; i < value.items.size(); ++i)
        {
            if (i)
                out += ' ';
            out += to_text(value.items[i]);
        }
        return out;
    }
    }
    return {};
}

PsCommand parse_command(std::string_view text)
{
    std::size_t pos = 0;
    skip_blanks(text, pos, true);
    PsCommand cmd;
    const std::size_t start = pos;
    while (pos < text.size() && !blank(text[pos]) && text[pos] != '\r' && text[pos] != '\n' && text[pos] != ';' &&
           text[pos] != '|')
    {
        const char c = text[pos];
        if (c == '\'' || c == '"' || c == '(' || c == '&' || c == '$' || c == '@' || c == '{' ||
            single_quote_at(text, pos) || double_quote_at(text, pos))
            fail("The stand-in runs only plain commands; it cannot run '" + std::string(text.substr(start)) + "'.");
        ++pos;
    }
    cmd.name = std::string(text.substr(start, pos - start));
    if (cmd.name.empty())
        fail("An empty command cannot be run.");
    while (true)
    {
        skip_blanks(text, pos);
        if (pos >= text.size())
            break;
        const char c = text[pos];
        if (c == '\r' || c == '\n')
        {
            skip_blanks(text, pos, true);
            if (pos >= text.size())
                break;
            fail("The stand-in runs one command at a time.");
        }
        if (c == ';' || c == '|' || c == '&' || c == '}' || c == ')')
            fail("The stand-in runs one command at a time; unexpected '" + std::string(1, c) + "'.");
        if (c == '-' && pos + 1 < text.size() && (letter(text[pos + 1]) || text[pos + 1] == '_'))
        {
            std::size_t end = pos + 1;
            while (end < text.size() && (word_char(text[end]) || text[end] == '?'))
                ++end;
            PsArgument arg;
            arg.name = std::string(text.substr(pos + 1, end - pos - 1));
            pos = end;
            if (pos < text.size() && text[pos] == ':')
            {
                ++pos;
                arg.colon = true;
                arg.value = read_value(text, pos, ParseMode::Argument);
            }
            else if (!value_end(text, pos))
            {
                fail("Unexpected character after parameter -" + *arg.name + ".");
            }
            cmd.arguments.push_back(std::move(arg));
            continue;
        }
        PsArgument arg;
        arg.value = read_value(text, pos, ParseMode::Argument);
        cmd.arguments.push_back(std::move(arg));
    }
    return cmd;
}

std::optional<std::vector<PsValue>> match_template(std::string_view text, std::string_view tmpl)
{
    std::vector<PsValue> captures;
    std::size_t pos = 0;
    std::size_t ti = 0;
    const auto wordish_before = [&](std::size_t i) {
        if (i == 0)
            return false;
        const char p = tmpl[i - 1];
        if (i >= 2 && tmpl[i - 2] == '%' && p != '%')
            return true;
        return word_char(p);
    };
    const auto wordish_at = [&](std::size_t i) {
        if (i >= tmpl.size())
            return false;
        if (tmpl[i] == '%' && i + 1 < tmpl.size() && tmpl[i + 1] != '%')
            return true;
        return word_char(tmpl[i]);
    };
    try
    {
        while (ti < tmpl.size())
        {
            const char t = tmpl[ti];
            if (t == ' ')
            {
                const bool need = wordish_before(ti);
                std::size_t tj = ti;
                while (tj < tmpl.size() && tmpl[tj] == ' ')
                    ++tj;
                const bool required = need && wordish_at(tj);
                const std::size_t before = pos;
                skip_blanks(text, pos);
                if (required && pos == before)
                    return std::nullopt;
                ti = tj;
                continue;
            }
            if (t == '%' && ti + 1 < tmpl.size())
            {
                const char p = tmpl[ti + 1];
                ti += 2;
                switch (p)
                {
                case '%':
                    if (pos >= text.size() || text[pos] != '%')
                        return std::nullopt;
                    ++pos;
                    break;
                case 'S':
                    if (single_quote_at(text, pos))
                        captures.push_back(PsValue::of(read_single_quoted(text, pos)));
                    else if (double_quote_at(text, pos))
                        captures.push_back(PsValue::of(read_double_quoted(text, pos)));
                    else
                        return std::nullopt;
                    break;
                case 'V':
                    captures.push_back(read_value(text, pos, ParseMode::Expression));
                    break;
                case 'I':
                {
                    const bool negative = pos < text.size() && text[pos] == '-';
                    std::size_t p2 = negative ? pos + 1 : pos;
                    auto number = read_integer(text, p2, negative);
                    if (!number)
                        return std::nullopt;
                    pos = p2;
                    captures.push_back(PsValue::of(*number));
                    break;
                }
                case 'W':
                case 'L':
                {
                    std::vector<PsValue> words;
                    while (true)
                    {
                        const std::size_t start = pos;
                        if (pos >= text.size() || !(letter(text[pos]) || text[pos] == '_'))
                            return std::nullopt;
                        while (pos < text.size() && (word_char(text[pos]) || text[pos] == '-'))
                            ++pos;
                        words.push_back(PsValue::of(std::string(text.substr(start, pos - start))));
                        if (p == 'W')
                            break;
                        std::size_t q = pos;
                        skip_blanks(text, q);
                        if (q < text.size() && text[q] == ',')
                        {
                            ++q;
                            skip_blanks(text, q);
                            pos = q;
                            continue;
                        }
                        break;
                    }
                    captures.push_back(p == 'W' ? std::move(words.front()) : PsValue::array(std::move(words)));
                    break;
                }
                case 'N':
                {
                    std::vector<PsValue> numbers;
                    while (true)
                    {
                        auto number = read_integer(text, pos, false);
                        if (!number)
                            return std::nullopt;
                        numbers.push_back(PsValue::of(*number));
                        std::size_t q = pos;
                        skip_blanks(text, q);
                        if (q < text.size() && text[q] == ',')
                        {
                            ++q;
                            skip_blanks(text, q);
                            pos = q;
                            continue;
                        }
                        break;
                    }
                    captures.push_back(PsValue::array(std::move(numbers)));
                    break;
                }
                case 'R':
                    captures.push_back(PsValue::of(std::string(text.substr(pos))));
                    pos = text.size();
                    break;
                default:
                    return std::nullopt;
                }
                continue;
            }
            if (pos >= text.size() || ascii_lower(text[pos]) != ascii_lower(t))
                return std::nullopt;
            ++pos;
            ++ti;
        }
    }
    catch (const PsParseError&)
    {
        return std::nullopt;
    }
    if (pos != text.size())
        return std::nullopt;
    return captures;
}
} // namespace cvn::sim
