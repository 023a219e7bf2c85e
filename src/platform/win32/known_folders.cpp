#include "platform/known_folders.h"

#include "platform/win32/wide_text.h"

#include <windows.h>

// Before knownfolders.h: the FOLDERID_ values are then defined here instead of coming from uuid.lib.
#include <initguid.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <string>

namespace cvn::platform
{
namespace
{
// Empty text and text that is not valid UTF-16 count as absent.
std::optional<std::string> utf8(const wchar_t* text)
{
    std::optional<std::string> out = win32::narrow_strict(text);
    if (out && out->empty())
        out.reset();
    return out;
}

std::optional<std::string> folder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
    std::optional<std::string> out;
    if (SUCCEEDED(hr) && path != nullptr)
        out = utf8(path);
    // The buffer must be freed whether or not the call succeeded.
    CoTaskMemFree(path);
    return out;
}
} // namespace

KnownFolders known_folders()
{
    KnownFolders folders;
    folders.program_files = folder(FOLDERID_ProgramFiles);
    folders.program_files_x86 = folder(FOLDERID_ProgramFilesX86);
    // Not supported for 32-bit processes; the program is built 64-bit only, and the call simply fails otherwise.
    folders.program_files_x64 = folder(FOLDERID_ProgramFilesX64);
    folders.windows = folder(FOLDERID_Windows);
    folders.user_profile = folder(FOLDERID_Profile);
    folders.public_folder = folder(FOLDERID_Public);
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    if (n > 0 && n <= MAX_PATH)
    {
        // GetTempPathW ends the folder with a backslash; the other known folders do not.
        if (temp[n - 1] == L'\\' && n > 3)
            temp[n - 1] = L'\0';
        folders.temp = utf8(temp);
    }
    return folders;
}
} // namespace cvn::platform
