#pragma once

#include "json.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Where the command line's texts go and how they are laid out for an
// 80-column terminal. Not thread-safe: the command line has one thread.
namespace cvn::cli
{
inline constexpr std::size_t LINE_WIDTH = 80;

// With JSON output, standard output carries only the document: every text
// for people then goes to standard error.
void set_json_output(bool on);
bool json_output();

// A text for people (a line end is added): standard output, or standard error with JSON output. Every line
// passes model::escape_for_display, so no text from input can steer the terminal.
void say(std::string_view text = {});
// A message about a problem (a line end is added), always on standard error, prefixed "cvn: "; escaped alike.
void complain(std::string_view text);
// The document on standard output, indented by two spaces; the controls a terminal would obey are \u escapes.
void print_json(const json& document);

// The problems complain() reported so far in this run, one per line, without the "cvn: " prefix.
std::string complaints();
// {"kind": ..., "message": ...} for a failing exit code: the kind is "failed" (1), "usage" (2), "declined" (3)
// or "unavailable" (4).
json error_json(int exit_code, std::string_view message);
// Adds "ok" and "error" (null for exit code 0, else error_json) to a command's document.
void add_result(json& document, int exit_code, std::string_view message);
// A script reading standard output must always get its one document: when JSON output was asked for and the
// run ends without one (a usage error, a refusal, a failed check), {"ok", "exit_code", "error"} with the
// complaints as the message.
void close_json_output(int exit_code, bool json_asked);

// Columns a UTF-8 text takes on a terminal: one per code point.
std::size_t display_width(std::string_view text);

// The text broken at blanks into lines of at most `width` columns; a word longer than that stands on a line
// of its own, unbroken (paths must stay copyable). Existing line breaks are kept.
std::vector<std::string> wrap(std::string_view text, std::size_t width);

// The text wrapped to LINE_WIDTH with `first` before the first line and blanks of the same width before the
// others; one string with line breaks, no final one.
std::string wrap_indented(std::string_view text, std::string_view first, std::size_t indent = 0);

// A table that fits LINE_WIDTH (every cell escaped like say's lines): every column is as wide as its widest cell until
// the line is too long; then the widest columns narrow and wrap their cells at blanks, the flexible column keeping
// about twice the room of the others. Columns are separated by two blanks.
class Table
{
public:
    Table(std::vector<std::string> headers, std::size_t flexible_column, std::size_t indent = 2);
    void add(std::vector<std::string> cells);
    bool empty() const { return m_rows.empty(); }
    // The lines, header and a rule first when headers are not all empty.
    std::vector<std::string> lines() const;
    void print() const;

private:
    std::vector<std::string> m_headers;
    std::vector<std::vector<std::string>> m_rows;
    std::size_t m_flexible;
    std::size_t m_indent;
};
} // namespace cvn::cli
