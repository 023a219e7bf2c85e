// UTF-8 and UTF-16 conversions for the Win32 calls. Windows only; no Qt here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cvn::platform::win32
{
// UTF-16 text as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string narrow(std::wstring_view text);

// As narrow, but nullopt for text that is not valid UTF-16.
std::optional<std::string> narrow_strict(std::wstring_view text);

// UTF-8 text as UTF-16; an invalid sequence becomes U+FFFD.
std::wstring widen(std::string_view text);
} // namespace cvn::platform::win32
