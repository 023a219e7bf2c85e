#pragma once

#include "backend/actions.h"
#include "backend/plan.h"
#include "controller.h"
#include "json.h"
#include "model/asr_rules.h"
#include "model/settings_schema.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// How values, plans and records read on the command line, in the active language.
namespace cvn::cli
{
// A path the user typed (UTF-8) and a path as UTF-8 text, the same on every platform.
std::filesystem::path path_from_utf8(const std::string& text);
std::string utf8_of(const std::filesystem::path& path);

// A JSON value as text: a text as it stands, null as the empty text, anything else as its JSON form.
std::string text_of(const json& value);
// A feature state as a person reads it: on/off, the value's label, the number, or "unknown" when absent.
std::string feature_text(const model::Setting& setting, const json& value);
// A setting posture code as a word.
std::string posture_text(std::string_view posture);
// An ASR action name ("Enabled", ...) as its label; anything else as it stands, "unknown" when empty.
std::string asr_action_text(const json& action);

// The honest diff as one object: "summary", "actions" (setting_key, kind, old_value, new_value, note,
// description), "unchanged" and "skipped" (key, reason, detail).
json plan_json(const backend::PlanResult& plan);
// The diff for people; without its changes when the caller lists the actions itself.
void print_plan(const backend::PlanResult& plan, const std::string& profile_name, bool with_changes = true);

// One action as the report object lists it: its fields without the command text.
json action_json(const backend::Action& action);

// The event families by their option names, in output order, with the MachineState key of each.
struct EventFamily
{
    std::string_view option;    // "asr", "cfa", "threat", "np"
    std::string_view state_key; // "events", "cfa_events", "detections", "np_events"
};
const std::vector<EventFamily>& event_families();
// The family's records in the state (by its state key); null when they were not read.
const std::vector<json>* family_list(const MachineState& state, std::string_view state_key);
// How the family's read went (by its state key); null when events were not read.
const backend::EventReadOutcome* family_read(const MachineState& state, std::string_view state_key);
// The bulk-read section of a family (by its state key): "events_asr", "events_cfa", "events_det", "events_np".
std::string_view family_section(std::string_view state_key);
// What a person must know about a family's read beside its count: the events left out as unreadable, those
// whose text did not arrive intact, a disabled log; empty when there is nothing to say. For a read that failed
// or a missing log, family_state_text says it instead of any count.
std::string event_read_remarks(const backend::EventReadOutcome* outcome, const std::vector<json>& records);
// "could not be read" for a failed read, the missing log for log_missing; empty otherwise.
std::string family_state_text(const backend::EventReadOutcome* outcome);
// The --max of an event read: controller::DEFAULT_MAX_EVENTS when absent; throws UsageError for anything but a
// whole number of at least 1.
int parse_max(const std::optional<std::string>& text);
// The heading of a family's list.
std::string family_title(std::string_view option);
// The records of one family for people, newest first as given, each with its reference for 'cvn remedy' and a
// note on the ones whose text did not arrive intact; with the computer each event was logged on (events read from
// another machine's export). The heading carries the count and, when given, the remark.
void print_events(std::string_view option, const std::vector<json>& records, bool with_computer = false,
                  const std::string& remark = {});

// The ASR rule a person named by its number (1-19) or its GUID; throws UsageError naming how to name one.
model::AsrRule rule_argument(const std::string& text);

// The admin-gated list that deploy-script --add names so ("exclusion-paths", ...); throws std::out_of_range for
// another name.
const controller::AdminList& list_named(std::string_view name);

// Fails with EXIT_FAILED (after naming the problems) when the read was cut short, and with EXIT_UNAVAILABLE
// (after saying why) unless PowerShell and Defender can be used.
void require_defender(const MachineState& state);
// Whether the state says PowerShell and Defender can be used; the reason when not.
std::optional<std::string> unavailable_reason(const MachineState& state);
// Whether the read's PowerShell run started but timed out, was cancelled or failed as a whole (never "not
// available": PowerShell is there).
bool read_cut_short(const MachineState& state);
} // namespace cvn::cli
