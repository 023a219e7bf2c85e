#pragma once

#include <optional>
#include <string>

namespace cvn::platform
{
// A test run's replacement for a fixed value, named by an environment variable: its value when CVN_TEST is
// set and the variable is not empty, else nullopt. The Windows build always says nullopt, so the released
// program has no environment switch that changes what it does. Never throws.
std::optional<std::string> test_override(const char* name);
} // namespace cvn::platform
