#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cvn::model
{
// The text with A-Z lowered and every other byte (UTF-8 included) as it is: for matching names, codes and
// file endings that are ASCII by definition, independent of any locale.
std::string ascii_lower(std::string_view text);

// The message template with every "{name}" of a given name replaced by its value, in one pass: a value is
// never searched for placeholders again, so a path or an error text that holds "{error}" stays as it is.
// Braces around any other name are kept. Never throws but for memory.
std::string fill(std::string_view text, const std::vector<std::pair<std::string_view, std::string>>& values);

// A path of the program's own files as UTF-8 text, on every system (never the narrow code page).
std::string path_text(const std::filesystem::path& path);

// One code point of UTF-8 text at byte i (i < text.size()) and the bytes it takes; an invalid or truncated
// sequence, an overlong form or a surrogate decodes as U+FFFD over one byte with `valid` false.
struct CodePoint
{
    char32_t cp;
    std::size_t length;
    bool valid = true;
};
CodePoint decode_utf8_at(std::string_view text, std::size_t i);

// Whether the text is well-formed UTF-8 (no overlong forms, no surrogates). Never throws.
bool is_valid_utf8(std::string_view text);

// Whether a code point can move the cursor, recolour, hide or reorder what a terminal or a table shows: the
// C0 controls (line breaks and tabs included), DEL, the C1 controls U+0080 to U+009F, the line and paragraph
// separators, and the bidirectional embeddings, overrides and isolates U+202A to U+202E and U+2066 to U+2069.
bool is_unsafe_for_display(char32_t cp);

// Whether the text holds such a code point or is not well-formed UTF-8. Never throws.
bool has_unsafe_characters(std::string_view text);

// The one escaping of text from input before it reaches a terminal or a table: every unsafe code point
// becomes <U+XXXX> (four or more hex digits) and every byte that is not UTF-8 <0xXX>; anything else is kept.
// '<' and '>' cannot occur in a Windows path, so a path never looks like an escape. Never throws.
std::string escape_for_display(std::string_view text);
// An entry from input named in a message: escape_for_display between single quotes, or double quotes when the
// entry holds a single quote, so where the entry ends is never in doubt; backslashes stay single. Never throws.
std::string quoted_for_display(std::string_view text);
} // namespace cvn::model
