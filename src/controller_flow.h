#pragma once

#include "backend/actions.h"
#include "backend/capability.h"
#include "backend/elevation.h"
#include "backend/plan.h"
#include "backend/self_guard.h"
#include "controller.h"
#include "json.h"
#include "model/profiles.h"
#include "model/script_export.h"
#include "model/settings_schema.h"
#include "util/changelog.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The apply flow both front ends share, as plain functions over values. A front end prepares the batch, shows
// the refusal or the Tamper Protection guide when there is one and otherwise its confirmation (the actions, the
// warnings, the script), runs apply_actions with the prepared actions (on a worker in the desktop program), shows
// outcome_message, re-reads with refresh_after and shows blocked_report of verify_after_apply. Nothing here
// prints, asks, or runs PowerShell; every text is in the active language. All functions are thread-safe.
namespace cvn::controller
{
// The note on a global ASR exclusion chosen as an event's remedy although per-rule ones may exist.
inline constexpr std::string_view GLOBAL_REMEDY_WARNING =
    "WARNING: this is a GLOBAL ASR exclusion that weakens protection for ALL ASR rules, not just the one that fired. "
    "Review carefully before applying.";

// How many blocked changes the report names one by one.
inline constexpr std::size_t BLOCKED_NAMES_SHOWN = 8;

// A value of an action for people: "(none)" for an absent one, a setting's state or an ASR mode in words, a
// list entry or any other text as it stands (no quotes, no doubled backslashes).
std::string value_text(std::string_view kind, std::string_view setting_key, const std::optional<json>& value);
std::string value_text(const backend::Action& action, const std::optional<json>& value);
// An action as both front ends list it: its description, "[old → new]" in value_text, its note, and whether it
// is skipped as managed. The change-log keeps the action's stored summary.
std::string action_text(const backend::Action& action);

// The refusal for a machine whose PowerShell cannot run the broker (Constrained Language Mode); absent when
// the capability can write.
std::optional<std::string> write_refusal(const backend::CapabilityProfile& capability);

struct PreparedBatch
{
    // What to confirm and send: the self-lockout guard's self-exclusions first, then the incoming actions, where
    // a passive Defender would store set and ASR changes without enforcing them marked with PASSIVE_NOTE.
    std::vector<backend::Action> actions;
    // The self-lockout warnings for the confirmation, one block per risk.
    std::vector<std::string> warnings;
    // How many self-exclusions the guard put in front of the batch.
    std::size_t added_by_guard = 0;
    // Set: nothing may be confirmed or applied, not even in a dry run; the front end shows this text instead.
    // It comes before the Tamper Protection routing.
    std::optional<std::string> refusal;
    // Not empty: the refusal is the batch's own input, these address exclusions (with what the live list keeps)
    // together covering a whole address family (util::check_address_list); no override exists.
    std::vector<std::string> refused_entries;
    // Not empty: Tamper Protection is on and would silently ignore these set actions, so nothing of the batch is
    // applied; the front end shows tamper_guide(tamper_guarded) instead of its confirmation.
    std::vector<backend::Action> tamper_guarded;
    // The readable broker script of the actions that will be sent (managed ones are not in it).
    std::string script;
    // The exclusions the exclusion check warned about, one text each (the action and the risk it names). Not
    // empty: the warnings carry risky_exclusions_warning, and a front end applies the batch only after a
    // conscious confirmation of these (risky_exclusions_confirmation; the command line wants --force).
    std::vector<std::string> risky_exclusions;
};

// The batch as the confirmation shows it and the broker receives it, judged against the state it was built
// from: its address additions with the live address list (where the record holds it, less the batch's removals)
// may refuse it, its live capability decides the passive note and the refusal (a record without one refuses
// nothing here; apply_actions still does), its capability map the Tamper Protection routing. Reads the Tamper
// Protection observations on first use; never runs PowerShell. Throws only what the guard throws (nothing for
// ordinary input).
PreparedBatch prepare_batch(std::vector<backend::Action> actions, const MachineState& state);

// Which front end shows a guide: the steps differ (run the command again, or make the change again in the
// window that frames itself red while protection is off).
enum class FrontEnd
{
    command_line,
    desktop,
};

// The guide shown instead of a confirmation when Tamper Protection guards part of a batch.
struct TamperGuide
{
    std::string window_title;          // "Change a protected setting"
    std::string title;                 // "This setting is protected by Tamper Protection"
    std::string intro;                 // what Windows does with these changes
    std::vector<std::string> settings; // the summary of each guarded action
    std::string steps_title;           // "To make this change:"
    std::vector<std::string> steps;    // numbered, one text each
    std::string caution;               // what turning protection back on does
    std::string link_label;            // the label of the link to SECURITY_SETTINGS_URI
    std::string link;                  // SECURITY_SETTINGS_URI
    std::string nothing_applied;       // the closing line of a front end that cannot keep a guide open
    std::string close_label;           // "Understood": the one closing button of a guide window
};
TamperGuide tamper_guide(const std::vector<backend::Action>& guarded, FrontEnd front_end);

// The actions of a batch Tamper Protection does not guard (tamper::affected_settings decides), in order: what
// a front end offers to apply without the guarded ones.
std::vector<backend::Action> unguarded_actions(const std::vector<backend::Action>& actions);
// The offer beside the guide: what applying the rest means, and the label of the button that does it.
std::string tamper_rest_note(std::size_t count);
std::string tamper_rest_label(std::size_t count);

// The guide back to Tamper Protection on, with the two results of its status check.
struct ReenableGuide
{
    std::string window_title; // "Turn Tamper Protection back on"
    std::string title;        // "Tamper Protection is OFF"
    std::string body;         // why it matters, a blank line, and what turning it on restores
    std::string check_label;  // "Check protection status"
    std::string close_label;  // "Done"
    std::string back_on;      // the check found it on
    std::string still_off;    // the check found it off (or could not tell)
};
ReenableGuide reenable_guide();

// The remedy of a Tamper Protection that reads as off: the desktop program points at its re-enable guide, the
// command line at the switch in Windows Security (SECURITY_SETTINGS_URI). CVN never switches it itself.
std::string tamper_off_remedy(FrontEnd front_end);

// "Settings and ASR rules: policy state unknown (the policy read failed: {reason}) - not written" when the
// state's policy could not be read (every value then counts as managed for writes), else absent.
std::optional<std::string> policy_unknown_notice(const MachineState& state);

// "{planned} planned + {added} added by the self-lockout guard", or just the count when the guard added nothing:
// how the header, the confirmation and the report count a prepared batch.
std::string batch_count_text(const PreparedBatch& batch);
// The mark beside an action the self-lockout guard put in front of the batch.
std::string added_by_guard_mark(); // "added by the self-lockout guard"
// For a front end that can apply the rest of a batch Tamper Protection guards in part (the command line's
// --skip-protected): the hint under the guide, and the heading of the guarded actions it left out.
std::string tamper_skip_hint(std::size_t others);
std::string tamper_skipped_heading(std::size_t count);

// The warning block of a batch with warned exclusions: how many there are and what accepting them means.
std::string risky_exclusions_warning(std::size_t count);
// What a front end says before it applies warned exclusions: on the command line the refusal without --force
// (nothing was applied; run the command again with --force), in the desktop program the question to confirm.
std::string risky_exclusions_confirmation(std::size_t count, FrontEnd front_end);

// "Open Windows Security (Tamper Protection)": the label of every link to SECURITY_SETTINGS_URI.
std::string security_link_label();

// The small texts of the confirmation and of a batch that needs none.
std::string warnings_heading();                                         // "Please read before applying"
std::string script_heading();                                           // "Broker script (dry-run preview):"
std::string nothing_to_change_message();                                // "Nothing to change."
std::string nothing_to_change_message(const backend::PlanResult& plan); // with the plan's summary
std::string applying_message(std::size_t count);                        // "Applying {n} change(s) ..."

// The desktop program's confirmation and its busy refusals.
std::string confirm_title(); // "Confirm changes"
// The rich-text header: the count in bold, one elevated transaction, the snapshot and the undo from History.
std::string confirm_header(std::size_t count);
// Said before the first of several UAC prompts a write needs (prompts > 1).
std::string multiple_prompts_note(int prompts);
// The self-exclusions the guard put in front of the batch, counted and named by their summaries; empty when
// it added none.
std::string guard_added_message(const PreparedBatch& batch);
std::string busy_message();            // "Please wait - an operation is still running."
std::string busy_meanwhile_message();  // "Another operation started meanwhile - please retry."
std::string reading_changed_message(); // "Reading changed state ..."

// The result message of an apply that ran without a transaction error: the counts (a list change that changed
// nothing is not counted as applied; an undo that met a value that moved on counts as skipped), the list changes
// that changed nothing, the undos not made, the self-protection exclusions among the successful actions, the
// snapshot, every failure and a change-log that could not be written, in that order, separated by blank lines.
std::string outcome_message(const ApplyResult& result);
// "Transaction error:" and the broker's error on the next line.
std::string transaction_error_message(std::string_view error);
// "Apply failed: " and the first line of the error.
std::string apply_failed_message(std::string_view error);

// The report of changes that did not take effect (verify_after_apply found some blocked).
struct BlockedReport
{
    // The count, the first BLOCKED_NAMES_SHOWN labels ("- ..." for more) and, with Tamper Protection on, the
    // steps to apply them.
    std::string text;
    // Tamper Protection is on: offer security_link_label() to open SECURITY_SETTINGS_URI.
    bool offer_security_link = false;
};
BlockedReport blocked_report(const Verification& verification);

// A feature state in the setting's own words: on or off, a value's label, a number; "unknown" for null.
std::string feature_state_text(const model::Setting& setting, const json& value);
// An ASR mode name in words ("Block", "Audit", ...); "unknown" for a mode that was not read.
std::string asr_mode_text(const json& action);
// "changed since: now {value}": what an undo found instead of the value its change left, in the words of the
// setting, the rule or the list ("in the list", "not in the list"). `live` is the elevated side's raw value (a
// preference as Defender stores it, an ASR action code, or for a list whether the entry is in it).
std::string changed_since_message(const backend::Action& action, const json& live);
// After a transaction that gave no verified result (it may have changed the machine): what a full re-read shows
// of each change without its own outcome, by the change's summary.
struct UnknownOutcome
{
    std::vector<std::string> live;     // the intended value is live
    std::vector<std::string> not_live; // another value is live: "summary (now: value)"
    std::vector<std::string> untold;   // the read cannot tell (lists, scans, unknown values)
};
UnknownOutcome judge_unknown_outcome(const ApplyResult& result, const MachineState& fresh);
// The report of it for people: the three lists, then the snapshot to roll back to (the command that does it,
// or in the desktop program the menu entry).
std::string unknown_outcome_message(const UnknownOutcome& outcome, const ApplyResult& result,
                                    FrontEnd front_end = FrontEnd::command_line);
json unknown_outcome_json(const UnknownOutcome& outcome);

// Event remedies, as the Events tab offers them. The families are "asr", "cfa", "threat" and "np".
// The remedy kinds a family's event offers, the narrowest first (the default): asr "rule" (a per-rule exclusion
// where the platform has them, else the global fallback with its warning) and "global"; cfa "cfa-allow"; threat
// "file", "folder" and "process"; np "np-audit". Empty for another family.
std::vector<std::string> remedy_kinds(std::string_view family);
// The event's stable reference "family:record id" (the log's EventRecordID); absent without a record id.
std::optional<std::string> event_ref(std::string_view family, const backend::EventRecord& event);
// The remedy of that kind (empty: the narrowest) for the event, judged against the state's live capability and
// policy; nothing runs. Throws std::invalid_argument (the message translated) for a kind the family does not
// offer, an event that gives no usable target (no rule in the catalog, no path, a damaged path) or a record
// without a live capability.
backend::Action build_event_remedy(std::string_view family, const backend::EventRecord& event, std::string_view kind,
                                   const MachineState& state);

// The program's own self-lockout exclusions (backend::self_guard::is_self_guard_entry decides, against `own`,
// normally self_guard::own_entries()). Every list marks them, and nothing that leaves this machine carries them:
// they name this program's path here, and wherever CVN runs its guard adds that machine's own.
// The mark beside each of them: "CVN's own: keeps Defender from blocking this program".
std::string self_guard_mark();
// The own entries of the record's readable lists as {"list": setting key, "entry": text as listed}, in the order
// of admin_lists(): the list the JSON outputs carry beside the lists, which keep their shape. Empty when none.
json self_guard_entries(const MachineState& state, const backend::self_guard::OwnEntries& own);
// How many of those are in the list with this setting key.
std::size_t self_guard_count(const json& entries, std::string_view setting_key);
// Whether a change-log line added or removed one of them.
bool is_self_guard_change(const util::ChangeEntry& entry, const backend::self_guard::OwnEntries& own);
// Takes them out of a fleet script's additions or an exported profile's ASR-only exclusions; returns how many.
std::size_t leave_out_self_guard_entries(model::Additions& additions, const backend::self_guard::OwnEntries& own);
std::size_t leave_out_self_guard_entries(model::Profile& profile, const backend::self_guard::OwnEntries& own);
// The one line that says so, counted; empty for none.
std::string self_guard_left_out_message(std::size_t count);
// The compliance report of a read (util::build_report) whose change rows mark the lines of own entries, with the
// change-log lines the read of the changes could not read.
json compliance_report(const MachineState& state, const util::ChangeLog& changes);

// The text up to its first line break.
std::string first_line(std::string_view text);
// A transaction's results as a JSON list of {"index", "setting_key", "description", "ok", "skipped", "error",
// "changed", "moved_on", "live"}.
json results_json(const backend::TransactionResult& transaction);
} // namespace cvn::controller
