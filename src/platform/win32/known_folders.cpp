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
std::optional<std::string> folder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
    std::optional<std::string> out;
    if (SUCCEEDED(hr) && path != nullptr)
    {
        out = win32::narrow_strict(path);
        if (out && out->empty())
            out.reset();
    }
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
    return folders;
}
} // namespace cvn::platform
