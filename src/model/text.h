#pragma once

#include <string>
#include <string_view>

namespace cvn::model
{
// The text with A-Z lowered and every other byte (UTF-8 included) as it is: for matching names, codes and
// file endings that are ASCII by definition, independent of any locale.
std::string ascii_lower(std::string_view text);
} // namespace cvn::model
