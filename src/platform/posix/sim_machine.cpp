#include "platform/posix/sim_machine.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace cvn::platform::posix
{
namespace
{
// Larger than any machine file a test or the demo writes; a bigger file is not one of ours.
constexpr std::size_t MACHINE_FILE_CAP = 64u << 20;
} // namespace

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

std::optional<nlohmann::ordered_json> sim_machine_member(std::string_view name)
{
    try
    {
        const std::filesystem::path path = sim_machine_path();
        if (path.empty())
            return std::nullopt;
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return std::nullopt;
        std::string text;
        char buf[65536];
        while (in.read(buf, sizeof buf) || in.gcount() > 0)
        {
            text.append(buf, static_cast<std::size_t>(in.gcount()));
            if (text.size() > MACHINE_FILE_CAP)
                return std::nullopt;
        }
        if (text.rfind("\xEF\xBB\xBF", 0) == 0)
            text.erase(0, 3);
        const auto machine = nlohmann::ordered_json::parse(text, nullptr, false);
        if (machine.is_discarded() || !machine.is_object())
            return std::nullopt;
        const auto it = machine.find(std::string(name));
        if (it == machine.end())
            return std::nullopt;
        return *it;
    }
    catch (const std::exception&)
    {
        return std::nullopt;
    }
}
} // namespace cvn::platform::posix
