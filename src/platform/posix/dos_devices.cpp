#include "platform/dos_devices.h"

#include "platform/posix/sim_machine.h"

namespace cvn::platform
{
std::vector<std::pair<std::string, std::string>> query_dos_devices()
{
    // The stand-in's machine file keeps the simulated NT device map as {"C:": "\\Device\\HarddiskVolume3"}.
    std::vector<std::pair<std::string, std::string>> devices;
    const std::optional<json> stored = posix::sim_machine_member("dos_devices");
    if (!stored || !stored->is_object())
        return devices;
    for (char letter = 'A'; letter <= 'Z'; ++letter)
    {
        for (const std::string& drive : {std::string{letter, ':'}, std::string{static_cast<char>(letter + 32), ':'}})
        {
            const auto it = stored->find(drive);
            if (it != stored->end() && it->is_string() && !it->get_ref<const std::string&>().empty())
            {
                devices.emplace_back(it->get<std::string>(), std::string{letter, ':'});
                break;
            }
        }
    }
    return devices;
}
} // namespace cvn::platform
