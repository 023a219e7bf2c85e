#pragma once

#include <filesystem>
#include <optional>

namespace cvn::platform
{
// The absolute path of the running process image (the executable file the
// operating system started); nullopt when the system cannot tell. Never
// throws. Off Windows a test run (CVN_TEST set) may name another image in
// CVN_OWN_EXE, so the tests can play an installed copy.
std::optional<std::filesystem::path> process_image_path();
} // namespace cvn::platform
