#pragma once

// The command-line quoting that CommandLineToArgvW and the C runtime read back, shared by the Win32 files
// that start processes. Plain Win32, no Qt.
#include "platform/win32/wide_text.h"

#include <string>
#include <vector>

namespace cvn::platform::win32
{
// Quotes one argument so that CommandLineToArgvW returns it unchanged.
inline void append_quoted(std::wstring& line, const std::wstring& arg)
{
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
    {
        line += arg;
        return;
    }
    line += L'"';
    for (auto it = arg.begin();; ++it)
    {
        size_t backslashes = 0;
        while (it != arg.end() && *it == L'\\')
        {
            ++it;
            ++backslashes;
        }
        if (it == arg.end())
        {
            line.append(backslashes * 2, L'\\');
            break;
        }
        if (*it == L'"')
        {
            line.append(backslashes * 2 + 1, L'\\');
            line += L'"';
        }
        else
        {
            line.append(backslashes, L'\\');
            line += *it;
        }
    }
    line += L'"';
}

// The arguments as one command-line tail, each quoted, separated by spaces.
inline std::wstring quoted_arguments(const std::vector<std::string>& arguments)
{
    std::wstring line;
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        if (i)
            line += L' ';
        append_quoted(line, widen(arguments[i]));
    }
    return line;
}
} // namespace cvn::platform::win32
