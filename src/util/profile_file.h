#pragma once

#include "model/profiles.h"

#include <filesystem>

namespace cvn::util
{
// Writes the profile's file form to path through the one atomic writer (a random exclusive temporary name,
// forced to the disk, renamed over the target), so an existing file or link at any fixed name is never
// followed and a crash leaves the old file or the new one. Returns the path. Throws std::runtime_error
// "Cannot write {file}: {reason}"; on failure nothing is left behind and the target is untouched.
std::filesystem::path save_profile(const model::Profile& profile, const std::filesystem::path& path);
} // namespace cvn::util
