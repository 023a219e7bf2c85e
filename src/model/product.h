#pragma once

#include <string_view>

namespace cvn::model
{
// The product's name as reports and dialogs show it.
inline constexpr std::string_view PRODUCT_NAME = "Corvane";
// The installed program version: a whole number, compared with the published one by the update check and
// written into every report.
inline constexpr std::string_view PROGRAM_VERSION = "26";
} // namespace cvn::model
