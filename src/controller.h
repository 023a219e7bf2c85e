#pragma once

#include "backend/actions.h"
#include "backend/capability.h"
#include "backend/elevation.h"
#include "backend/events.h"
#include "backend/machine_state.h"
#include "backend/plan.h"
#include "backend/policy.h"
#include "json.h"
#include "model/profiles.h"
#include "util/changelog.h"
#include "util/snapshots.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace cvn
{
namespace controller
{
inline constexpr int DEFAULT_MAX_EVENTS = backend::DEFAULT_MAX_EVENTS;
// The message of a failed section that gave no result at all (the PowerShell run itself failed).
inline constexpr std::string_view NO_SECTION_RESULT = "no result (the PowerShell run failed)";

struct ReadOptions
{
    bool include_events = false;
    int max_events = DEFAULT_MAX_EVENTS;
};

// The whole machine in one PowerShell run. Never fails for PowerShell trouble:
// a failed section yields its reader's fail-closed default and one warning on
// cvn.controller. With events, each family's list comes with how its read went
// (event_reads); a family whose export did not parse counts as a failed section
// too. Other errors (an unexpected launch error) reach the caller.
MachineState read_state(const ReadOptions& options = {});

// The record after an apply of actions: only the sections their kinds can
// have changed are read again, everything else comes from prev_state. A
// previous record without live objects, an empty batch or an unknown kind
// gives a full read with events.
MachineState refresh_after(const std::vector<backend::Action>& actions, const MachineState* prev_state,
                           int max_events = DEFAULT_MAX_EVENTS);

// The bulk-read sections each action kind can change.
std::vector<std::string> kind_sections(std::string_view kind);

// How long a state read may take, in seconds: backend::BATCH_TIMEOUT; in a test run (CVN_TEST set)
// CVN_TEST_STATE_READ_TIMEOUT may name fewer whole seconds. Thread-safe.
int state_read_timeout();

// What a person calls a section of the state read ("Defender's settings"), in the active language; a key the
// program does not know stays as it is.
std::string section_label(std::string_view key);
// One failed section for people: "Could not read {what}: {error}", in the active language.
std::string section_problem(std::string_view key, std::string_view error);

// What went wrong in a read, for people, in the active language, one text each: first how the run ended when
// it did not run to its end, naming the sections that gave no answer ("The state read timed out after 120 s;
// no answer from Defender's settings."), then "Could not read {what}: {error}" for each other failed
// section. Empty when every section answered. Both front ends show these texts as they stand.
std::vector<std::string> read_problems(const MachineState& state);

// The sections a fresh read failed that the shown record had read. A front end that shows one record at a
// time keeps the shown one when this is not empty, so a failed read never replaces a good picture.
std::vector<std::string> sections_lost(const MachineState& fresh, const MachineState& shown);

struct ElevatedExclusions
{
    json fields;
    std::string read_at;
};

// The admin-gated exclusion lists read once with elevation. Every broker
// error reaches the caller unchanged.
ElevatedExclusions read_exclusions_elevated();

// A cleaned preference map with the admin-gated fields of an elevated read
// (parse_exclusion_prefs form) laid over it; a field the read could not see
// keeps what the map held.
json merged_lists(const json& prefs, const json& fields);

// A new record whose display lists (exclusions, cfa, ASR exclusions) include
// the elevated read; prefs and the input record stay as they were. A list the
// elevated read could not see either stays null (unreadable).
MachineState merge_elevated_exclusions(const MachineState& state, const json& fields, const std::string& read_at,
                                       bool stale = false);

// One admin-gated list as the program names it: its label (English, shown through tr), the setting key of its
// add and remove actions, and where a record holds it (as MachineState's member `member`, and within that map
// under `key` when there is one).
struct AdminList
{
    const char* label;
    std::string_view setting_key;
    const char* member;
    const char* key; // nullptr: the member itself is the list
};
// The eight lists, in the order a person reads them.
const std::vector<AdminList>& admin_lists();
// The list with this setting key; throws std::out_of_range for another key.
const AdminList& admin_list(std::string_view setting_key);
// The list as the record holds it: a list, or null when it could not be read.
const json& admin_list_of(const MachineState& state, const AdminList& list);
// The same in a record's JSON form (a snapshot's state).
json admin_list_of(const json& state, const AdminList& list);

// The record's JSON form: every member except the live objects, absent values
// as null, members that exist only in some records only when present.
json serializable_state(const MachineState& state);

// ---- The write side: every write ends in apply_actions, after prepare_batch (controller_flow.h). ----

struct ApplyResult
{
    bool dry_run = false;
    backend::TransactionResult transaction;
    std::optional<std::filesystem::path> snapshot_path;
    int changelog_count = 0;
    bool changelog_incomplete = false;
    // The id of the transaction: its snapshot and every change-log line of it carry it.
    std::string batch;
    // The change-log line index written for each applied action (by its index in transaction.applied).
    std::map<int, std::int64_t> lines;

    bool ok() const { return transaction.ok(); }
};

// A change that cannot be reverted automatically; the message is for the user as it stands.
class UndoError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Refused before anything ran: PowerShell in Constrained Language Mode cannot run the broker.
class ApplyRefused : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::string_view NO_SNAPSHOT_ERROR = "No snapshot available to roll back to.";
inline constexpr std::string_view CHANGELOG_INCOMPLETE_WARNING =
    "WARNING: a change was applied but could not be written to the change-log (audit incomplete).";

// The snapshot of the given state, or of a fresh read without events, with the given metadata. A state read by
// an elevated process holds the lists as an elevated read sees them, and its snapshot says so. Throws
// std::runtime_error when the state is not usable (a failed read) or the file cannot be written.
std::filesystem::path take_snapshot(const MachineState* state = nullptr, util::SnapshotMeta meta = {});

struct ApplyOptions
{
    std::string source = std::string(util::SOURCE_USER);
    bool dry_run = false;
    bool take_backup = true;
    // The state to snapshot; absent: a fresh read.
    const MachineState* state = nullptr;
    int timeout = backend::TRANSACTION_TIMEOUT;
    // What the snapshot is taken for (the preset, the profile, the command); empty: none.
    std::string label;
};

// Snapshot (unless every action is a scan or signature update), one broker transaction, one change-log
// line per action that ran, all under one new batch id; the snapshot is then completed with the lists the
// transaction read on the elevated side before its first action. A dry run only renders. A failed snapshot or a
// Constrained Language Mode capability (ApplyRefused) throws before anything runs; broker failures are in the result.
ApplyResult apply_actions(const std::vector<backend::Action>& actions, const ApplyOptions& options = {});

// What a restore did, as the ordinary add and remove actions of the entries it took away and put back (removals
// first), each as the change-log records it.
std::vector<backend::Action> restored_changes(const backend::Action& restore, const backend::ActionResult& result);

struct ProfilePlan
{
    backend::PlanResult plan;
    MachineState state;
};
// The plan of a profile against the given state or a fresh read without events (options: see backend::plan).
ProfilePlan plan_profile(const model::Profile& profile, const MachineState* state = nullptr,
                         const backend::PlanOptions& options = {});

// A list entry a write leaves out because the exclusion check refuses it.
struct LeftOutEntry
{
    std::string setting_key; // the list, as its add action names it
    std::string entry;       // as the file holds it
    std::string message;     // for people, translated: the list and the check's reason
};

// What a rollback returns to: the profile frozen from a snapshot's preferences and ASR modes, named
// "Rollback::" and the snapshot's file name, to be planned with plan_profile and applied with the source
// "rollback".
struct RollbackSource
{
    model::Profile profile;
    std::filesystem::path snapshot;
    // The admin-gated lists go back in both directions, worked out inside the rollback's own transaction: one
    // restore action per list the snapshot holds as read elevated. The profile then carries no ASR-only
    // exclusions of its own.
    std::vector<backend::Action> restores;
    // The labels (in the active language) of the lists the rollback leaves as they are, because the snapshot
    // does not hold them as read elevated (all of them in a snapshot without that mark).
    std::vector<std::string> lists_not_restored;
    // The snapshot's entries the exclusion check refuses, judged exactly as an add of each would be: the restore
    // neither adds nor removes them. The snapshot file is the user's, so any process of the user can plant one.
    std::vector<LeftOutEntry> left_out;
};
// No snapshot to roll back to: none at all (NO_SNAPSHOT_ERROR), or the named file is missing, damaged or holds a
// failed read. The message is for the user as it stands.
class RollbackError : public std::runtime_error
{
public:
    RollbackError(const std::string& message, bool named) : std::runtime_error(message), m_named(named) {}
    // The caller named the file (an input error), rather than asking for the newest usable one.
    bool named() const { return m_named; }

private:
    bool m_named;
};
// The rollback profile of the given snapshot file, or of the newest usable one. Reads only the file; throws
// RollbackError.
RollbackSource rollback_profile(const std::optional<std::filesystem::path>& snapshot = std::nullopt);

// The restores compared with the lists of the live state: each gets the entries it adds and removes in its
// restore_plan, and one that changes nothing is dropped. A list the state could not read stays uncompared (the
// elevated side compares it). Never throws.
std::vector<backend::Action> compared_restores(std::vector<backend::Action> restores, const MachineState& live);

// The logged changes still in effect in a read of the change-log (util::read_all), oldest first: successful
// entries that have an inverse, minus the ones an undo line reverted; the read's damage stays the caller's to say.
// With passed_over, also the changes an undo passes over because undoing them would
// add an entry the exclusion check refuses (a change-log line written or edited by another process of the user
// can ask for one): those logged after the newest change still in effect (all of them when none is), with
// whole_batch also those of that change's batch, oldest first, each named.
std::vector<util::ChangeEntry> undoable_stack(util::ChangeLog log, std::vector<LeftOutEntry>* passed_over = nullptr,
                                              bool whole_batch = false);

// The changes of the newest batch still in effect, oldest first: the entries of the stack that share the batch
// of its newest entry (that entry alone when it names no batch). Empty when the stack is.
std::vector<util::ChangeEntry> newest_batch(const std::vector<util::ChangeEntry>& stack);

// The verified inverse of a logged change, after a fresh policy read (or against the given one). It carries the
// value the change left (the elevated side checks it first and skips the undo when the value moved on), the line
// it reverts, and the "lowers protection" note when it does. Throws UndoError when there is no inverse or its
// target is now managed by policy (also when the policy cannot be read).
backend::Action prepare_undo(const util::ChangeEntry& entry);
backend::Action prepare_undo(const util::ChangeEntry& entry, const backend::PolicyInfo& policy);

// What a front end reports after an apply and its re-read: the successful set and ASR actions whose live
// value is not the intended one. Each of them gets a not_effective change-log line that names its batch and
// index, which takes it off the undo stack. When Tamper Protection is on in the new state, their keys are
// recorded as protected on this machine.
struct Verification
{
    std::vector<json> blocked; // tamper::verify_applied records
    bool tamper_active = false;
    // A not_effective line for a blocked change could not be written.
    bool changelog_incomplete = false;
};
Verification verify_after_apply(const ApplyResult& result, const MachineState& new_state);
} // namespace controller
} // namespace cvn
