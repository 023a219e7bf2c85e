#pragma once

#include "json.h"
#include "model/profiles.h"

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace cvn::util
{
// The most bytes a profile file may take. UTF-16 spends at most two bytes on each byte of the UTF-8 text it
// stands for, plus its byte-order mark, so the bound of JSON_PROFILE on the text holds in every encoding.
inline constexpr std::size_t PROFILE_FILE_MAX_BYTES = 2 * JSON_PROFILE.max_bytes + 2;

// A profile from a file's bytes: UTF-8 with or without a byte-order mark, or UTF-16 in either byte order with
// one (what Windows PowerShell 5.1's Out-File and > write). The decoded text is bounded by JSON_PROFILE.
// Throws std::invalid_argument with a message in the active language: "not valid UTF-8 (byte n)", "not valid
// UTF-16 LE text: ..." (a lone surrogate, a cut-off last character), "not valid JSON (...)" (the bounds
// included) or the refusal of an unknown version; or with the model's "profile must be a JSON object".
// Thread-safe.
model::Profile profile_from_bytes(std::string_view bytes);

// Reads a profile file through profile_from_bytes. Every failure throws std::runtime_error naming the file and
// the problem ("{file}: {problem}", "Cannot read {file}: {reason}"), in the active language.
model::Profile load_profile(const std::filesystem::path& path);

// Writes the profile's file form to path through the one atomic writer (a random exclusive temporary name,
// forced to the disk, renamed over the target), so an existing file or link at any fixed name is never
// followed and a crash leaves the old file or the new one. Returns the path. Throws std::runtime_error
// "Cannot write {file}: {reason}"; on failure nothing is left behind and the target is untouched.
std::filesystem::path save_profile(const model::Profile& profile, const std::filesystem::path& path);
} // namespace cvn::util
