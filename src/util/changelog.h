#pragma once

#include "json.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cvn::util
{
// The change-log: one JSON object per line in changelog.jsonl, appended for
// every action the broker ran. The file is the user's, so its command text is
// for display only and never runs again.

inline constexpr std::string_view CHANGELOG_FILE = "changelog.jsonl";

inline constexpr std::string_view RESULT_OK = "ok";
inline constexpr std::string_view RESULT_ERROR = "error";
// A list add or remove that, read back on the elevated side, changed nothing (the entry was already so).
inline constexpr std::string_view RESULT_UNCHANGED = "unchanged";
// An undo that found the live value moved on since the change: nothing was written for it.
inline constexpr std::string_view RESULT_SKIPPED = "skipped";
// Appended after verification: the change its batch and index name did not take effect.
inline constexpr std::string_view RESULT_NOT_EFFECTIVE = "not_effective";
// The transaction ran but gave no verified result for the change: it may or may not be live. Never undone.
inline constexpr std::string_view RESULT_UNKNOWN = "unknown";

inline constexpr std::string_view SOURCE_USER = "user";
inline constexpr std::string_view SOURCE_PROFILE = "profile";
inline constexpr std::string_view SOURCE_ROLLBACK = "rollback";
inline constexpr std::string_view SOURCE_UNDO = "undo";
inline constexpr std::string_view SOURCE_LEARNING_START = "learning-start";
inline constexpr std::string_view SOURCE_LEARNING_APPLY = "learning-apply";
inline constexpr std::string_view SOURCE_LEARNING_BLOCK = "learning-block";
// The not_effective lines the read-back after an apply appends.
inline constexpr std::string_view SOURCE_VERIFICATION = "verification";

// One line of the log. An absent value or error is written as null and read
// back as nullopt. The fields after `error` are newer: a line without them is
// read as before (a line without a batch is a batch of its own), and they are
// written only when present.
struct ChangeEntry
{
    std::string ts;
    std::string source;
    std::string setting;
    std::string kind;
    std::optional<json> old_value;
    std::optional<json> new_value;
    std::string command;
    std::string description;
    std::string result;
    std::optional<std::string> error;
    // The transaction the line belongs to, and the line's place among that transaction's lines (a
    // not_effective line names the line it marks by these two).
    std::optional<std::string> batch;
    std::optional<std::int64_t> index;
    // A list add or remove: whether it changed the list, as read back; absent when unknown.
    std::optional<bool> changed;
    // An undo line: the {"batch", "index"} of the line it reverts.
    std::optional<json> reverts;

    // The line's object, keys in field order (old_value and new_value as
    // "oldValue" and "newValue").
    json to_dict() const;
    // The entry of a line's object: a missing or null text key gives the empty
    // text, a missing or null value gives nullopt, a text key holding another
    // type gives that value's JSON text. Anything but a map gives an empty entry.
    static ChangeEntry from_dict(const json& object);
};

// The fields of the action a line records, as the builders made it.
struct LoggedAction
{
    std::string setting;
    std::string kind;
    std::optional<json> old_value;
    std::optional<json> new_value;
    std::string command;
    std::string description;
};

struct RecordOptions
{
    std::string source = std::string(SOURCE_USER);
    std::optional<std::string> ts;             // default: now, in the stored local form
    std::optional<std::string> error;          // the message of a failed action
    std::optional<std::filesystem::path> path; // default: changelog_path()
    std::optional<std::string> batch;
    std::optional<std::int64_t> index;
    std::optional<bool> changed;
    std::optional<json> reverts;
};

// changelog.jsonl in the data folder (which is created when missing).
std::filesystem::path changelog_path();

// Appends the entry of `action` with `result` (one of the RESULT_ constants) as
// one line and returns it (backend::logged_action gives the fields of an Action). A file whose last line lacks its line
// feed gets one first, so a torn line never swallows this entry. Throws std::invalid_argument for another result and
// std::runtime_error when the file cannot be written.
ChangeEntry record(const LoggedAction& action, std::string_view result, const RecordOptions& options = {});

// Every readable entry, oldest first. Blank lines, damaged lines, lines over
// the bounds of JSON_CHANGELOG_LINE and lines that are not JSON objects are
// skipped; invalid UTF-8 is replaced. A missing or unreadable file gives none;
// of a file over 256 MiB only the newest part is read. Never throws for the
// file's content.
std::vector<ChangeEntry> read_all(const std::optional<std::filesystem::path>& path = std::nullopt);

// The entries of a change-log's text, as read_all reads its file.
std::vector<ChangeEntry> parse_changelog(std::string_view content);
// The change lines of a log with the verdict of verification folded in: a line that a later not_effective line
// names by its batch and index reads as RESULT_NOT_EFFECTIVE, and the not_effective lines are left out.
std::vector<ChangeEntry> with_verdicts(std::vector<ChangeEntry> entries);

// The last n entries of read_all, oldest first; none for n <= 0.
std::vector<ChangeEntry> tail(int n = 20, const std::optional<std::filesystem::path>& path = std::nullopt);
} // namespace cvn::util
