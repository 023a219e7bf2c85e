#include "platform/dos_devices.h"

#include "platform/win32/wide_text.h"

#include <windows.h>

namespace cvn::platform
{
std::vector<std::pair<std::string, std::string>> query_dos_devices()
{
    std::vector<std::pair<std::string, std::string>> pairs;
    for (wchar_t letter = L'A'; letter <= L'Z'; ++letter)
    {
        const wchar_t drive[3] = {letter, L':', L'\0'};
        wchar_t target[2048];
        // The buffer holds a list of targets; the first one is the live mapping.
        if (QueryDosDeviceW(drive, target, 2048) == 0)
            continue; // letter not in use
        pairs.emplace_back(win32::narrow(target), std::string{static_cast<char>(letter), ':'});
    }
    return pairs;
}
} // namespace cvn::platform
