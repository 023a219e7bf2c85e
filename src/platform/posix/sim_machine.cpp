#include "platform/posix/sim_machine.h"

#include <cstdlib>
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
    const std::optional<json> machine = try_parse_json_file(path, JSON_MACHINE_FILE);
    if (!machine || !machine->is_object())
        return std::nullopt;
    const auto it = machine->find(std::string(name));
    if (it == machine->end())
        return std::nullopt;
    return *it;
}
} // namespace cvn::platform::posix
