#pragma once

#include <filesystem>
#include <string_view>

namespace cvn::util
{
// Replaces `path` with `bytes` in one step: the bytes go to a new file with a random name beside the target
// ("<name>.<16 hex>.tmp", created exclusively, so no existing file or link is followed), are forced to the
// disk, and the file is renamed over the target. A reader sees the old file or the new one, never a torn
// one; on failure the temporary file is removed and the target is untouched. Throws std::system_error
// naming the path. Thread-safe.
void write_file_atomic(const std::filesystem::path& path, std::string_view bytes);
} // namespace cvn::util
