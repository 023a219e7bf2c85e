#include "platform/known_folders.h"

#include "platform/posix/sim_machine.h"

namespace cvn::platform
{
namespace
{
std::optional<std::string> member(const json& folders, const char* key)
{
    const auto it = folders.find(key);
    if (it == folders.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
        return std::nullopt;
    return it->get<std::string>();
}
} // namespace

KnownFolders known_folders()
{
    KnownFolders folders;
    const std::optional<json> stored = posix::sim_machine_member("known_folders");
    if (!stored || !stored->is_object())
        return folders;
    folders.program_files = member(*stored, "program_files");
    folders.program_files_x86 = member(*stored, "program_files_x86");
    folders.program_files_x64 = member(*stored, "program_files_x64");
    folders.windows = member(*stored, "windows");
    folders.user_profile = member(*stored, "user_profile");
    folders.public_folder = member(*stored, "public");
    folders.temp = member(*stored, "temp");
    return folders;
}
} // namespace cvn::platform
