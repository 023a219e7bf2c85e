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

// The blanks an entry loses at both ends, wherever it enters (the builders, the exclusion check, the fleet
// script's cleaning and its PowerShell twin, which embeds this list): ASCII white space (tab and line breaks
// included), every Unicode space (no-break, en, em, thin, ideographic, ...), the next-line, line and paragraph
// separators, and the invisible ones a paste brings along (Mongolian vowel separator, zero-width space, word
// joiner, byte-order mark). Inside an entry none of them is touched.
inline constexpr char32_t ENTRY_BLANKS[]{0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680, 0x180E,
                                         0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009,
                                         0x200A, 0x200B, 0x2028, 0x2029, 0x202F, 0x205F, 0x2060, 0x3000, 0xFEFF};

// The text without ENTRY_BLANKS at either end; text that is not UTF-8 loses only ASCII blanks there. Never
// throws.
std::string trim_entry(std::string_view text);

// The report-notation gate of every add builder for a path-like exclusion value
// (gate_exclusion_target in util/exclusion_check.h then judges it): the
// cleaned target, trimmed by trim_entry before and after the clean-up. Throws EmptyExclusionTarget when nothing naming
// a file is left.
std::string require_exclusion_target(const std::optional<std::string>& text);
} // namespace cvn::util
