// Development counterpart of GetModuleFileNameW(nullptr, ...): the kernel's
// link to the running image. The override exists for tests only, which need
// to play a packaged copy in a folder of their choosing; the Windows file has
// no such override, so a shipped program always judges its real image.
#include "platform/process_image.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace cvn::platform
{
std::optional<std::filesystem::path> process_image_path()
{
    if (const char* over = std::getenv("CVN_OWN_EXE"); over != nullptr && *over != '\0' && std::getenv("CVN_TEST"))
    {
        std::error_code error;
        std::filesystem::path path = std::filesystem::absolute(over, error);
        if (error)
            return std::nullopt;
        return path;
    }
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || self.empty() || !self.is_absolute())
        return std::nullopt;
    return self;
}

std::string windows_path_text(const std::filesystem::path& path)
{
    std::string text = path.string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return path.is_absolute() ? "C:" + text : text;
}
} // namespace cvn::platform
