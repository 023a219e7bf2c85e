#include "platform/win32/wide_text.h"

#include <windows.h>

#include <limits>

namespace cvn::platform::win32
{
namespace
{
std::optional<std::string> to_utf8(std::wstring_view text, DWORD flags)
{
    if (text.empty())
        return std::string();
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return std::nullopt;
    const int length = static_cast<int>(text.size());
    const int n = WideCharToMultiByte(CP_UTF8, flags, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return std::nullopt;
    std::string out(static_cast<std::size_t>(n), '\0');
    if (WideCharToMultiByte(CP_UTF8, flags, text.data(), length, out.data(), n, nullptr, nullptr) != n)
        return std::nullopt;
    return out;
}
} // namespace

std::string narrow(std::wstring_view text)
{
    return to_utf8(text, 0).value_or(std::string());
}

std::optional<std::string> narrow_strict(std::wstring_view text)
{
    return to_utf8(text, WC_ERR_INVALID_CHARS);
}

std::wstring widen(std::string_view text)
{
    if (text.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return {};
    const int length = static_cast<int>(text.size());
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    if (n <= 0)
        return {};
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), n);
    return out;
}
} // namespace cvn::platform::win32
