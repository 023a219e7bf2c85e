#include "platform/posix/sim_machine.h"

#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <set>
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
    // not, so the members are kept for as long as the file holds exactly the same bytes. Only the members
    // asked for are kept: the whole parsed file (events and all) would stay in memory for the program's run.
    std::optional<std::string> text = read_capped_file(path, JSON_MACHINE_FILE);
    if (!text)
        return std::nullopt;
    static std::mutex mutex;
    static std::string cached_text;
    static bool parsed = false;
    static std::set<std::string, std::less<>> asked;
    static std::map<std::string, std::optional<json>, std::less<>> members;
    const std::lock_guard<std::mutex> lock(mutex);
    if (!parsed || *text != cached_text)
    {
        members.clear();
        cached_text = std::move(*text);
        parsed = true;
    }
    auto found = members.find(name);
    if (found == members.end())
    {
        // One parse serves every member asked for so far, so a changed file is parsed once, not once a member.
        asked.emplace(name);
        const std::optional<json> document = try_parse_json(cached_text, JSON_MACHINE_FILE);
        for (const std::string& each : asked)
        {
            std::optional<json> member;
            if (document && document->is_object())
            {
                if (const auto it = document->find(each); it != document->end())
                    member = *it;
            }
            members[each] = std::move(member);
        }
        found = members.find(name);
    }
    return found->second;
}
} // namespace cvn::platform::posix
