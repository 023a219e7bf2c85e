#include "platform/test_seams.h"

namespace cvn::platform
{
std::optional<std::string> test_override(const char* /*name*/)
{
    return std::nullopt;
}
} // namespace cvn::platform
