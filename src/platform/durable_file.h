#pragma once

#include <filesystem>
#include <string_view>

namespace cvn::platform
{
enum class CreateMode
{
    replace_existing, // create or truncate
    new_only,         // fail when anything (a file, a link) already has the name
};

// Creates (or, as the mode allows, truncates) `path`, writes `bytes`, forces
// them to the disk and closes the file. Throws std::system_error naming the
// path on any failure.
void write_file_synced(const std::filesystem::path& path, std::string_view bytes,
                       CreateMode mode = CreateMode::replace_existing);

// Moves `from` over `to` in one atomic step, replacing an existing `to`, and
// makes the new name durable. Throws std::system_error naming both paths.
void replace_file(const std::filesystem::path& from, const std::filesystem::path& to);
} // namespace cvn::platform
