#include "platform/test_seams.h"

#include <cstdlib>

namespace cvn::platform
{
std::optional<std::string> test_override(const char* name)
{
    if (std::getenv("CVN_TEST") == nullptr)
        return std::nullopt;
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}
} // namespace cvn::platform
