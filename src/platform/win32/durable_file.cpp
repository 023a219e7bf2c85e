#include "platform/durable_file.h"

#include "platform/win32/handle.h"

#include <windows.h>

#include <string>
#include <system_error>

namespace cvn::platform
{
namespace
{
[[noreturn]] void throw_last_error(const std::string& what)
{
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

std::string utf8(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace

void write_file_synced(const std::filesystem::path& path, std::string_view bytes, CreateMode mode)
{
    // CREATE_NEW fails on any existing name, a link included, so nothing is followed.
    const DWORD how = mode == CreateMode::new_only ? CREATE_NEW : CREATE_ALWAYS;
    win32::Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, how, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        throw_last_error("could not create " + utf8(path));
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0)
    {
        const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(file.get(), data, chunk, &written, nullptr))
            throw_last_error("could not write " + utf8(path));
        data += written;
        left -= written;
    }
    if (!FlushFileBuffers(file.get()))
        throw_last_error("could not flush " + utf8(path) + " to disk");
    if (!file.close())
        throw_last_error("could not close " + utf8(path));
}

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // WRITE_THROUGH returns only once the rename is on disk.
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw_last_error("could not rename " + utf8(from) + " to " + utf8(to));
}
} // namespace cvn::platform
