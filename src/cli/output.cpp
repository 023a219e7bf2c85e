#include "cli/output.h"

#include "model/text.h"

#include <algorithm>
#include <cstdio>

namespace cvn::cli
{
namespace
{
bool g_json_output = false;
bool g_document_printed = false;
std::string g_complaints;

constexpr std::size_t COLUMN_GAP = 2;
constexpr std::size_t MIN_COLUMN = 6;

// Every line passes the one escaping of control characters, whatever part of it came from input: an escape
// sequence or a bidirectional override in a profile key or a path must never recolour, move or reorder what the
// terminal shows. The line breaks themselves are the program's.
std::string safe_lines(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    while (true)
    {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        // A CR LF line end (the scripts the program shows have them) is a line end too, not a control to show.
        if (end < text.size() && line.ends_with('\r'))
            line.remove_suffix(1);
        out += model::escape_for_display(line);
        if (end >= text.size())
            break;
        out += '\n';
        start = end + 1;
    }
    return out;
}

// JSON text keeps its structure (its line breaks and indentation) and the escapes the writer already made
// (every C0 control inside a string); what it leaves raw and a terminal would obey (DEL, the C1 controls, the
// line separators and the bidirectional controls) becomes a \u escape, which is the same JSON.
std::string safe_json(std::string_view text)
{
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();)
    {
        const model::CodePoint d = model::decode_utf8_at(text, i);
        if (d.valid && d.cp >= 0x7F && model::is_unsafe_for_display(d.cp))
        {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += HEX[(d.cp >> shift) & 0xF];
        }
        else
            out.append(text.substr(i, d.length));
        i += d.length;
    }
    return out;
}

void write(std::FILE* stream, std::string_view text)
{
    if (!text.empty())
        std::fwrite(text.data(), 1, text.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

std::string blanks(std::size_t n)
{
    return std::string(n, ' ');
}

std::vector<std::string> wrap_paragraph(std::string_view text, std::size_t width)
{
    // A line that fits keeps its own spacing (summaries align their parts with two blanks).
    if (display_width(text) <= width)
        return {std::string(text)};
    std::vector<std::string> lines;
    std::string line;
    std::size_t pos = 0;
    while (pos < text.size())
    {
        while (pos < text.size() && text[pos] == ' ')
            ++pos;
        if (pos >= text.size())
            break;
        const std::size_t end = std::min(text.find(' ', pos), text.size());
        const std::string_view word = text.substr(pos, end - pos);
        pos = end;
        if (line.empty())
            line = word;
        else if (display_width(line) + 1 + display_width(word) <= width)
            line += " " + std::string(word);
        else
        {
            lines.push_back(line);
            line = word;
        }
    }
    lines.push_back(line);
    return lines;
}
} // namespace

void set_json_output(bool on)
{
    g_json_output = on;
}

bool json_output()
{
    return g_json_output;
}

void say(std::string_view text)
{
    write(g_json_output ? stderr : stdout, safe_lines(text));
}

void complain(std::string_view text)
{
    // Not wrapped: one problem is one line in a script's log, and a search finds it whole.
    write(stderr, safe_lines("cvn: " + std::string(text)));
    if (!g_complaints.empty())
        g_complaints += '\n';
    g_complaints += text;
}

void print_json(const json& document)
{
    write(stdout, safe_json(document.dump(2, ' ', false, json::error_handler_t::replace)));
    g_document_printed = true;
}

std::string complaints()
{
    return g_complaints;
}

json error_json(int exit_code, std::string_view message)
{
    // The exit codes of cli.h, by name: a script can branch on the kind without a table of numbers.
    static constexpr std::string_view KINDS[] = {"failed", "usage", "declined", "unavailable"};
    const std::string_view kind = exit_code >= 1 && exit_code <= 4 ? KINDS[exit_code - 1] : std::string_view("failed");
    return json{{"kind", kind}, {"message", message}};
}

void add_result(json& document, int exit_code, std::string_view message)
{
    document["ok"] = exit_code == 0;
    document["error"] = exit_code == 0 ? json(nullptr) : error_json(exit_code, message);
}

void close_json_output(int exit_code, bool json_asked)
{
    if (g_document_printed || !(json_asked || g_json_output))
        return;
    json document{{"ok", exit_code == 0}, {"exit_code", exit_code}};
    add_result(document, exit_code, g_complaints);
    print_json(document);
}

std::size_t display_width(std::string_view text)
{
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::vector<std::string> wrap(std::string_view text, std::size_t width)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true)
    {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        for (std::string& line : wrap_paragraph(text.substr(start, end - start), std::max<std::size_t>(width, 1)))
            lines.push_back(std::move(line));
        if (end >= text.size())
            break;
        start = end + 1;
    }
    return lines;
}

std::string wrap_indented(std::string_view text, std::string_view first, std::size_t indent)
{
    const std::size_t lead = std::max(display_width(first), indent);
    const std::vector<std::string> lines = wrap(text, LINE_WIDTH > lead + 20 ? LINE_WIDTH - lead : 20);
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        if (i > 0)
            out += '\n';
        if (lines[i].empty())
            continue;
        out += i == 0 ? std::string(first) + blanks(lead - display_width(first)) : blanks(lead);
        out += lines[i];
    }
    return out;
}

Table::Table(std::vector<std::string> headers, std::size_t flexible_column, std::size_t indent)
    : m_headers(std::move(headers)), m_flexible(flexible_column), m_indent(indent)
{}

void Table::add(std::vector<std::string> cells)
{
    cells.resize(m_headers.size());
    // Widths are measured on what the terminal will show.
    for (std::string& cell : cells)
        cell = safe_lines(cell);
    m_rows.push_back(std::move(cells));
}

std::vector<std::string> Table::lines() const
{
    const std::size_t n = m_headers.size();
    const bool with_header =
        std::any_of(m_headers.begin(), m_headers.end(), [](const std::string& h) { return !h.empty(); });
    std::vector<std::size_t> widths(n, 0);
    // A column never gets narrower than its longest word: words are not broken.
    std::vector<std::size_t> floor(n, MIN_COLUMN);
    for (std::size_t c = 0; c < n; ++c)
    {
        std::vector<std::string> cells;
        if (with_header)
            cells.push_back(m_headers[c]);
        for (const auto& row : m_rows)
            cells.push_back(row[c]);
        for (const std::string& cell : cells)
        {
            for (const std::string& line : wrap(cell, 1000))
                widths[c] = std::max(widths[c], display_width(line));
            for (const std::string& word : wrap(cell, 1))
                floor[c] = std::max(floor[c], display_width(word));
        }
    }
    const std::size_t available = LINE_WIDTH - m_indent - COLUMN_GAP * (n > 0 ? n - 1 : 0);
    auto total = [&] {
        std::size_t sum = 0;
        for (std::size_t w : widths)
            sum += w;
        return sum;
    };
    // The widest column gives way first, one column at a time; the flexible column counts half its width, so it
    // keeps about twice the room of the others.
    while (total() > available)
    {
        std::size_t pick = 0;
        std::size_t best = 0;
        for (std::size_t c = 0; c < n; ++c)
        {
            if (widths[c] <= floor[c])
                continue;
            const std::size_t weight = c == m_flexible ? widths[c] / 2 : widths[c];
            if (weight > best)
            {
                best = weight;
                pick = c;
            }
        }
        if (best == 0)
            break;
        --widths[pick];
    }

    std::vector<std::string> out;
    auto emit = [&](const std::vector<std::string>& cells) {
        std::vector<std::vector<std::string>> wrapped(n);
        std::size_t height = 1;
        for (std::size_t c = 0; c < n; ++c)
        {
            wrapped[c] = wrap(cells[c], widths[c]);
            height = std::max(height, wrapped[c].size());
        }
        for (std::size_t l = 0; l < height; ++l)
        {
            std::string line = blanks(m_indent);
            for (std::size_t c = 0; c < n; ++c)
            {
                const std::string cell = l < wrapped[c].size() ? wrapped[c][l] : std::string();
                line += cell;
                if (c + 1 < n)
                {
                    const std::size_t w = display_width(cell);
                    line += blanks((widths[c] > w ? widths[c] - w : 0) + COLUMN_GAP);
                }
            }
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
            out.push_back(line);
        }
    };
    if (with_header)
    {
        emit(m_headers);
        std::string rule = blanks(m_indent);
        for (std::size_t c = 0; c < n; ++c)
        {
            rule += std::string(widths[c], '-');
            if (c + 1 < n)
                rule += blanks(COLUMN_GAP);
        }
        out.push_back(rule);
    }
    for (const auto& row : m_rows)
        emit(row);
    return out;
}

void Table::print() const
{
    for (const std::string& line : lines())
        say(line);
}
} // namespace cvn::cli
