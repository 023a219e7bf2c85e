#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace cvn
{
// The one JSON value type: it keeps key order and tells integers from
// fractional numbers, which the snapshot, profile, report and change-log
// formats rely on.
using json = nlohmann::ordered_json;

// How much of one kind of JSON the program reads: a text longer than
// max_bytes or nested deeper than max_depth is refused like a damaged one.
// The depth bound matters beyond the parser: copying, printing and comparing
// a value recurse once per level, so a hostile file of a few hundred
// kilobytes would otherwise exhaust the stack of whoever touches it next.
struct JsonLimits
{
    std::size_t max_bytes;
    int max_depth;
};

// The bounds per kind of file or answer. Each is far above what the program
// itself ever writes there.
// A snapshot holds one machine state (a few levels deep, events included).
inline constexpr JsonLimits JSON_SNAPSHOT{64u << 20, 64};
// One line of the change-log: an entry with its old and new value.
inline constexpr JsonLimits JSON_CHANGELOG_LINE{1u << 20, 32};
// learning.json, the learning session.
inline constexpr JsonLimits JSON_LEARNING_SESSION{1u << 20, 16};
// The observed Tamper Protection store, a list of setting keys.
inline constexpr JsonLimits JSON_OBSERVED_STORE{1u << 20, 8};
// A profile file's text once decoded (a UTF-16 file may take twice the bytes on the disk): two levels of data,
// read leniently.
inline constexpr JsonLimits JSON_PROFILE{4u << 20, 100};
// A PowerShell answer: ConvertTo-Json never nests deeper than the -Depth the program asks for (at most 10).
inline constexpr JsonLimits JSON_POWERSHELL_ANSWER{256u << 20, 64};
// An elevated result file: room for the result of a 500-action transaction with long error texts, or for
// the nine exclusion lists with thousands of entries.
inline constexpr JsonLimits JSON_BROKER_RESULT{16u << 20, 32};
// The stand-in's machine file.
inline constexpr JsonLimits JSON_MACHINE_FILE{64u << 20, 64};
// config.json, the program's own settings.
inline constexpr JsonLimits JSON_CONFIG{1u << 20, 16};

// Why a text was refused: what() names it ("larger than 1048576 bytes",
// "nested deeper than 64 levels", or the parser's own message without its
// "[json.exception...]" prefix).
class JsonReadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The value of a JSON text within the limits. A UTF-8 byte-order mark at the
// start is skipped (the parser does that); invalid UTF-8 is a parse error.
// Throws JsonReadError. Thread-safe.
json parse_json(std::string_view text, const JsonLimits& limits);

// The same without the reason: nullopt for anything parse_json refuses.
// Never throws (beyond allocation failure).
std::optional<json> try_parse_json(std::string_view text, const JsonLimits& limits);

// The bytes of a file, at most one more than limits.max_bytes (so an
// oversized file is refused as such without reading it whole); nullopt when
// it cannot be opened or read, or is a folder. Never throws.
std::optional<std::string> read_capped_file(const std::filesystem::path& path, const JsonLimits& limits);

// read_capped_file followed by try_parse_json. Never throws.
std::optional<json> try_parse_json_file(const std::filesystem::path& path, const JsonLimits& limits);
} // namespace cvn
