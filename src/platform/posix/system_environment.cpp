#include "platform/system_environment.h"

#include "platform/posix/sim_machine.h"

namespace cvn::platform
{
std::vector<std::pair<std::string, std::string>> system_environment()
{
    std::vector<std::pair<std::string, std::string>> variables;
    const std::optional<json> stored = posix::sim_machine_member("system_environment");
    if (!stored || !stored->is_object())
        return variables;
    for (const auto& [name, value] : stored->items())
    {
        if (!name.empty() && value.is_string())
            variables.emplace_back(name, value.get<std::string>());
    }
    return variables;
}
} // namespace cvn::platform
