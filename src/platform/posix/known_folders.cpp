#include "platform/known_folders.h"

#include <cctype>
#include <string_view>

extern char** environ;

namespace cvn::platform
{
namespace
{
std::string upper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Windows looks environment names up without regard to letter case; so does
// the stand-in's convention, whatever spelling a test or a shell used.
std::optional<std::string> variable(std::string_view upper_name)
{
    for (char** entry = environ; entry && *entry; ++entry)
    {
        const std::string_view text(*entry);
        const auto eq = text.find('=');
        if (eq == std::string_view::npos || upper(text.substr(0, eq)) != upper_name)
            continue;
        const std::string_view value = text.substr(eq + 1);
        if (!value.empty())
            return std::string(value);
    }
    return std::nullopt;
}
} // namespace

KnownFolders known_folders()
{
    KnownFolders folders;
    folders.program_files = variable("PROGRAMFILES");
    folders.program_files_x86 = variable("PROGRAMFILES(X86)");
    folders.program_files_x64 = variable("PROGRAMW6432");
    folders.windows = variable("SYSTEMROOT");
    return folders;
}
} // namespace cvn::platform
