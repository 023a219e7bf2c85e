#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace cvn::model
{
// The text with A-Z lowered and every other byte (UTF-8 included) as it is: for matching names, codes and
// file endings that are ASCII by definition, independent of any locale.
std::string ascii_lower(std::string_view text);

// A path of the program's own files as UTF-8 text, on every system (never the narrow code page).
std::string path_text(const std::filesystem::path& path);
} // namespace cvn::model
