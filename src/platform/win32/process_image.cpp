// The running image's path from GetModuleFileNameW(nullptr, ...). No Qt here.
#include "platform/process_image.h"

#include "platform/win32/wide_text.h"

#include <windows.h>

#include <string>

namespace cvn::platform
{
std::optional<std::filesystem::path> process_image_path()
{
    // A path that does not fit is truncated and reported only through the
    // last error, so the buffer grows until the whole path fits, up to the
    // longest path Windows has.
    constexpr DWORD LONGEST = 32768;
    DWORD capacity = MAX_PATH;
    for (;;)
    {
        std::wstring buffer(capacity, L'\0');
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), capacity);
        if (length == 0)
            return std::nullopt;
        if (length < capacity && GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        {
            buffer.resize(length);
            std::filesystem::path path(buffer);
            if (!path.is_absolute())
                return std::nullopt;
            return path;
        }
        if (capacity >= LONGEST)
            return std::nullopt;
        capacity = capacity * 2 < LONGEST ? capacity * 2 : LONGEST;
    }
}

std::string windows_path_text(const std::filesystem::path& path)
{
    return win32::narrow(path.native());
}
} // namespace cvn::platform
