#include "platform/shell.h"

namespace cvn::platform
{
bool relaunch_self_elevated(const std::vector<std::string>& /*arguments*/)
{
    return false; // no UAC here
}
} // namespace cvn::platform
