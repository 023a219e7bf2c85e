#include "platform/posix/sim_machine.h"

#include <cstdlib>
#include <mutex>
#include <string>

namespace cvn::platform::posix
{
std::filesystem::path sim_machine_path()
{
    if (const char* explicit_path = std::getenv("CVN_SIM_MACHINE"); explicit_path && *explicit_path)
        return std::filesystem::path(explicit_path);
    std::filesystem::path base;
    if (const char* local = std::getenv("LOCALAPPDATA"); local && *local)
        base = local;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = home;
    else
        return {};
    return base / "Corvane" / "sim-machine.json";
}

std::optional<json> sim_machine_member(std::string_view name)
{
    const std::filesystem::path path = sim_machine_path();
    if (path.empty())
        return std::nullopt;
    // Every exclusion check and trust decision asks for a member; reading the bytes is cheap, parsing them is
    // not, so the parse is kept for as long as the file holds exactly the same bytes.
    std::optional<std::string> text = read_capped_file(path, JSON_MACHINE_FILE);
    if (!text)
        return std::nullopt;
    static std::mutex mutex;
    static std::string cached_text;
    static std::optional<json> cached;
    const std::lock_guard<std::mutex> lock(mutex);
    if (!cached || *text != cached_text)
    {
        cached = try_parse_json(*text, JSON_MACHINE_FILE);
        cached_text = std::move(*text);
    }
    if (!cached || !cached->is_object())
        return std::nullopt;
    const auto it = cached->find(std::string(name));
    if (it == cached->end())
        return std::nullopt;
    return *it;
}
} // namespace cvn::platform::posix
