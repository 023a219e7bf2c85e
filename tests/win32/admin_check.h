// The admin-authored decision of the core, for the Windows tests: its header
// must not meet <windows.h> in one translation unit.
#pragma once

#include "platform/file_security.h"

#include <string>

namespace cvn::wintest
{
// Empty when check_admin_authored passes the description; its message otherwise.
std::string admin_authored_refusal(const platform::SecurityDescription& description);
} // namespace cvn::wintest
