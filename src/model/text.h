#pragma once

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
} // namespace cvn::model
