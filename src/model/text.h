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

// The text with every "{name}" replaced by its value; a value is never searched for placeholders itself.
// Translate the template first, then fill it.
using Placeholders = std::vector<std::pair<std::string_view, std::string>>;
std::string fill_placeholders(std::string text, const Placeholders& values);

// A path of the program's own files as UTF-8 text, on every system (never the narrow code page).
std::string path_text(const std::filesystem::path& path);
} // namespace cvn::model
