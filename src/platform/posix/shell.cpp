#include "platform/shell.h"

namespace cvn::platform
{
SelfElevation relaunch_self_elevated(const std::vector<std::string>& /*arguments*/)
{
    return SelfElevation::unsupported; // no UAC here
}
} // namespace cvn::platform
