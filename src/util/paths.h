#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cvn::util
{
// An add builder was given a value that names no file once report notation is
// removed. An invalid-argument error like the builders' other refusals.
class EmptyExclusionTarget : public std::invalid_argument
{
public:
    using std::invalid_argument::invalid_argument;
};

using DeviceMap = std::vector<std::pair<std::string, std::string>>;

// Removes Defender's report notation from a path: one resource-type prefix
// ("file:_"), container members ("a.zip->x.exe"), and reduces a "; "-separated
// resource list to its first file or container-file resource. Absent or empty
// input is returned unchanged. Never throws.
std::optional<std::string> strip_container_notation(const std::optional<std::string>& text);

// Maps an NT device path (\Device\HarddiskVolume3\x) to its drive-letter form
// through the machine's device map, built once per process; anything else is
// returned unchanged. Thread-safe.
std::optional<std::string> nt_device_to_win32(const std::optional<std::string>& text);
// The same against a given map (target, drive), longest target first.
std::optional<std::string> nt_device_to_win32(const std::optional<std::string>& text, const DeviceMap& map);
// The pairs sorted by target length, longest first, ties keeping their order.
DeviceMap sorted_device_map(DeviceMap pairs);

// The folder that holds a Windows file path: "C:\a\b.exe" gives "C:\a", a file in a drive's root gives
// the root "C:\" (with its separator), "\\server\share\x" gives "\\server\share"; both "\" and "/"
// separate, trailing separators are ignored. Nullopt for a value without a folder (a bare name, a drive or
// share root, a drive-relative "C:name", an empty text). Never throws.
std::optional<std::string> windows_parent_folder(std::string_view path);

// strip_container_notation, then nt_device_to_win32.
std::optional<std::string> normalize_report_path(const std::optional<std::string>& text);

// The report-notation gate of every add builder for a path-like exclusion value
// (gate_exclusion_target in util/exclusion_check.h then judges it): the
// cleaned, trimmed target. Throws EmptyExclusionTarget when nothing naming a
// file is left.
std::string require_exclusion_target(const std::optional<std::string>& text);
} // namespace cvn::util
