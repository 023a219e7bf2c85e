#pragma once

#include "json.h"
#include "util/changelog.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The compliance report: one record of the machine's Defender configuration and the changes applied, written as
// JSON, CSV or HTML. Every function here keeps no state and is safe to call from any thread.
namespace cvn::util
{
inline constexpr std::string_view REPORT_FORMAT_JSON = "json";
inline constexpr std::string_view REPORT_FORMAT_CSV = "csv";
inline constexpr std::string_view REPORT_FORMAT_HTML = "html";

// The report record: tool, version, generated_at, machine, settings, asr, events, changes, in this order. state
// is a serializable machine state (controller::serializable_state); a missing or malformed member gives nulls
// or empty lists, never an error. events, when given (even empty), replace the state's ASR events; changes
// default to none; generated_at defaults to now in the stored local form. Each change row carries "self_guard":
// whether own_change (none: never) says the line added or removed one of the program's own self-lockout
// exclusions, which CSV and HTML mark beside its target. After the changes, "changelog_damage" holds what the read of
// the change-log could not read (ChangeLogDamage::to_dict), which CSV and HTML say in words. "policy_read_error"
// (after the summary) is the state's reason the policy registry could not be read, or null; then every managed
// setting row carries "policy_note", the words CSV and HTML show as its state instead of "managed".
json build_report(const json& state, const std::optional<std::vector<ChangeEntry>>& changes = std::nullopt,
                  const std::optional<json>& events = std::nullopt,
                  const std::optional<std::string>& generated_at = std::nullopt,
                  const std::function<bool(const ChangeEntry&)>& own_change = {},
                  const ChangeLogDamage& changes_damage = {});

// The text one value shows in a CSV or HTML cell: empty for null, yes/no for a boolean, text as it is (invalid
// UTF-8 replaced), anything else in its printed form.
std::string cell_text(const json& value);

// The report as JSON with two-space indentation; non-ASCII text stays unescaped. Never throws.
std::string to_json(const json& report);

// One CSV table of the machine, the settings, ASR rules, ASR events, changes and the change-log lines not read,
// LF line ends; texts from the change-log are shortened as listings show them (util::shorten_for_display). A cell that
// a spreadsheet would run as a formula (leading =, +, -, @, tab, CR or LF, also after leading white space) gets an
// apostrophe in front. Never throws.
std::string to_csv(const json& report);

// A self-contained HTML page on one line, every value escaped, change-log texts shortened as in the CSV. Never
// throws.
std::string to_html(const json& report);

// The report format a file name asks for: its ending in lower case ("htm" counts as "html"); empty without
// one. export_report decides whether it is known.
std::string report_format_for(const std::filesystem::path& path);

// Renders the report in format (json, csv or html, any letter case) and writes it to path as UTF-8 without
// byte-order mark: through a temporary file in the same folder renamed over the target, so the target is
// either the old file or the whole new one. Returns the written text. Throws std::invalid_argument
// "Unknown report format: '<format>' (json|csv|html)" before anything is written, and std::runtime_error
// "<path>: <reason>" when it cannot be written (the target then stays as it was).
std::string export_report(const json& report, const std::filesystem::path& path,
                          std::string_view format = REPORT_FORMAT_JSON);
} // namespace cvn::util
