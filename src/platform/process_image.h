#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace cvn::platform
{
// The absolute path of the running process image (the executable file the
// operating system started); nullopt when the system cannot tell. Never
// throws. Off Windows a test run (CVN_TEST set) may name another image in
// CVN_OWN_EXE, so the tests can play an installed copy.
std::optional<std::filesystem::path> process_image_path();

// The text Windows, and so Defender, names a file of this machine by, for the entries the program writes about
// its own files (UTF-8). On Windows the path's own text. Off Windows, where the stand-in plays the machine, an
// absolute path names the same path on drive C: ("/opt/cvn/cvn" is "C:\opt\cvn\cvn"), since a POSIX path is
// no full Windows path and the exclusion check rightly refuses it. Never throws.
std::string windows_path_text(const std::filesystem::path& path);
} // namespace cvn::platform
