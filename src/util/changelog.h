#pragma once

#include "json.h"

#include <cstddef>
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

// What a read of the change-log could not read, so a damaged log never passes for a short one. Blank lines are no
// damage.
struct ChangeLogDamage
{
    // Lines that are not a JSON object within the bounds of JSON_CHANGELOG_LINE (a cut-off last line aside).
    std::size_t unreadable_lines = 0;
    // The last line has no line end and does not parse: a write the end of the program cut short.
    bool last_line_cut = false;

    bool any() const { return unreadable_lines > 0 || last_line_cut; }
    // {"unreadable_lines": N, "last_line_cut": bool}, as the JSON documents carry it.
    json to_dict() const;
};

// A read of the change-log: its entries, oldest first, and what it could not read. Of a file over 256 MiB only
// the newest part is read, from its first whole line.
struct ChangeLog
{
    std::vector<ChangeEntry> entries;
    ChangeLogDamage damage;
};

// The change-log file, read: every line that is a JSON object becomes an entry (invalid UTF-8 replaced), every
// other non-blank line is counted. A missing or unreadable file gives an empty log. Never throws for the file's
// content.
ChangeLog read_all(const std::optional<std::filesystem::path>& path = std::nullopt);

// The same for a change-log's text.
ChangeLog parse_changelog(std::string_view content);

// What a front end says about a damaged read, translated: one line for the unreadable lines ("2 change-log lines
// could not be read ...") and one for a cut-off last line; none for a sound log.
std::vector<std::string> changelog_damage_notes(const ChangeLogDamage& damage);

// The change lines of a log with the verdict of verification folded in: a line that a later not_effective line
// names by its batch and index reads as RESULT_NOT_EFFECTIVE, and the not_effective lines are left out.
std::vector<ChangeEntry> with_verdicts(std::vector<ChangeEntry> entries);
// The same over a read, its damage counts kept.
ChangeLog with_verdicts(ChangeLog log);

// read_all with only its last n entries, oldest first; the damage counts are those of the whole file. For n <= 0
// nothing is read and the log is empty.
ChangeLog tail(int n = 20, const std::optional<std::filesystem::path>& path = std::nullopt);
} // namespace cvn::util
