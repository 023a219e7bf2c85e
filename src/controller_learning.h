#pragma once

#include "backend/capability.h"
#include "backend/learning.h"
#include "backend/powershell.h"
#include "controller.h"
#include "json.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The learning assistant over the live machine: its inputs taken from a state, the plans of the start and the
// go-live, a fresh read of the learning window's events, and the calls that only read or end a phase (status,
// evaluate, discard). The front ends send every batch of a phase (the start plan's actions, the chosen
// proposals' actions, the block plan's actions) through the shared apply flow with its learning source tag,
// and record a started phase with backend::start_session.
namespace cvn::controller
{
// Events read per family for an evaluation: far more than a state read keeps, since a week of auditing easily
// outgrows that.
inline constexpr int LEARNING_MAX_EVENTS = 2000;

// Messages for the front ends (English source texts; thrown and noted through the language layer).
inline constexpr std::string_view NO_LEARNING_SESSION = "No learning phase is running.";
inline constexpr std::string_view LEARNING_ALREADY_RUNNING =
    "A learning phase is already running - evaluate or discard it first.";
inline constexpr std::string_view NOTHING_TO_LEARN =
    "Nothing to learn - CVN can neither switch the selected protections to Audit nor observe them (the lines below "
    "say why).";
inline constexpr std::string_view ASR_EVENTS_CAPPED =
    "Only the newest {n} ASR events could be read; older ASR events of the learning window were not evaluated.";
inline constexpr std::string_view CFA_EVENTS_CAPPED =
    "Only the newest {n} Controlled Folder Access events could be read; older ones of the learning window were not "
    "evaluated.";
inline constexpr std::string_view ASR_EVENTS_UNREADABLE =
    "The ASR events could not be read; the evaluation holds no ASR proposals.";
inline constexpr std::string_view CFA_EVENTS_UNREADABLE =
    "The Controlled Folder Access events could not be read; the evaluation holds no CFA proposals.";
inline constexpr std::string_view ASR_EVENTS_SKIPPED =
    "{n} ASR event(s) of the log could not be read and were left out; the proposals come from the other events.";
inline constexpr std::string_view CFA_EVENTS_SKIPPED =
    "{n} Controlled Folder Access event(s) of the log could not be read and were left out; the proposals come from "
    "the other events.";
inline constexpr std::string_view ASR_EVENTS_DAMAGED =
    "{n} ASR event(s) of the learning window did not arrive intact (characters replaced by \xEF\xBF\xBD); no "
    "exclusion is proposed from a damaged path.";
inline constexpr std::string_view CFA_EVENTS_DAMAGED =
    "{n} Controlled Folder Access event(s) of the learning window did not arrive intact (characters replaced by "
    "\xEF\xBF\xBD); no app is proposed from a damaged path.";
inline constexpr std::string_view EVENT_LOG_MISSING =
    "Defender's operational event log does not exist on this machine, so the evaluation saw no events.";
inline constexpr std::string_view EVENT_LOG_DISABLED =
    "Defender's operational event log is disabled, so Defender recorded no new events; the evaluation saw only what "
    "the log held.";

// A learning call that cannot proceed in the present session state; the message is for the user as it stands.
class LearningError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// What the start plan and the go-live step take from a state, reduced fail-closed: without a policy object no
// rule counts as managed but CFA does and the policy counts as unavailable; the Defender read counts as
// successful only with a non-empty preference map and Defender available.
struct LearningInputs
{
    json asr_config = json::array();
    json cfa_value; // the CFA feature state; null when unknown
    std::set<std::string> managed_asr;
    bool cfa_managed = true;
    bool is_server = false;
    bool read_ok = false;
    bool policy_available = false;
    std::string policy_error; // why the policy could not be read, while it could not
};
LearningInputs learning_inputs(const MachineState& state);

// build_start_plan and build_block_actions over a state's inputs.
backend::StartPlan learning_start_plan(const MachineState& state, const std::vector<std::string>& scope);
backend::BlockPlan learning_block_plan(const backend::LearningSession& session, const MachineState& state);

struct LearningStatus
{
    std::optional<backend::LearningSession> session; // the running or expired phase; absent when none
    bool expired = false;
    // learning.json is there but cannot be read: no step may pass it for "no phase" (learning_damaged_message).
    bool damaged = false;
};
LearningStatus learning_status(backend::TimePoint now = backend::Clock::now());

// What every learning step says about a damaged learning.json, translated: the file, and what a phase may have
// left in Audit as the live state shows it (the ASR rules in AuditMode, Controlled Folder Access in audit), or
// that the state could not be read. How to end the phase is the front end's to add.
std::string learning_damaged_message(const MachineState& state);

struct LearningEvaluation
{
    std::vector<backend::Suggestion> suggestions;
    // A family hit the read cap while its oldest event read was still inside the window: older ones are missing.
    bool asr_events_capped = false;
    bool cfa_events_capped = false;
    bool asr_events_failed = false;
    bool cfa_events_failed = false;
    // Events of the log that did not parse and were left out; the proposals come from the others.
    std::size_t asr_events_skipped = 0;
    std::size_t cfa_events_skipped = 0;
    // Events of the window whose text did not arrive intact (text_unreliable); a damaged path is never proposed.
    std::size_t asr_events_damaged = 0;
    std::size_t cfa_events_damaged = 0;
    // The log of a family in scope that does not exist or is disabled (ok otherwise).
    backend::EventLogStatus asr_log = backend::EventLogStatus::ok;
    backend::EventLogStatus cfa_log = backend::EventLogStatus::ok;
    // The user-facing notes for the facts above, translated.
    std::vector<std::string> notes;
    // How many proposals were left out because this phase already applied them (the change-log holds their
    // addition, not undone since).
    std::size_t already_applied = 0;

    // A family in scope could not be read at all: its proposals are unknown, and the evaluation is an error.
    bool failed() const { return asr_events_failed || cfa_events_failed; }
    // Every event of the window was read whole: nothing failed, was capped, left out or damaged, and the log
    // exists and is enabled. Only then does an evaluation without proposals mean that nothing was blocked.
    bool saw_everything() const;
};

// A proposal's identity: eight lower-case hex digits of a SHA-256 over the facts a review judged (kind, rule,
// path, process, signature state, signer, risk tier). A proposal whose facts changed gets another identity.
std::string suggestion_identity(const backend::Suggestion& suggestion);
// Reads the window's ASR and CFA events afresh in one PowerShell run (at most max_events each, newest first)
// and evaluates them, leaving out the proposals the phase already applied. Without a capability the same run probes it.
// Never throws for PowerShell trouble: a family that could not be read is flagged and noted, and so are events
// left out as unreadable, damaged events of the window and a missing or disabled log.
LearningEvaluation evaluate_learning(const backend::LearningSession& session,
                                     const backend::CapabilityProfile* capability = nullptr,
                                     backend::TimePoint now = backend::Clock::now(),
                                     const backend::Raw& signature_raw = backend::FETCH,
                                     int max_events = LEARNING_MAX_EVENTS);
// evaluate_learning of the running or expired phase. Throws LearningError when there is none, and with
// learning_damaged_message (after a fresh state read) when learning.json is damaged.
LearningEvaluation learning_evaluate(backend::TimePoint now = backend::Clock::now());

// The proposals at these positions (0-based, in the given order, each once). Throws std::invalid_argument for a
// position outside the list.
std::vector<backend::Suggestion> choose_suggestions(const std::vector<backend::Suggestion>& suggestions,
                                                    const std::vector<std::size_t>& positions);
// The pre-selected proposals, in order.
std::vector<backend::Suggestion> preselected_suggestions(const std::vector<backend::Suggestion>& suggestions);

struct LearningDiscard
{
    bool existed = false; // a session file was there
    // Where a damaged file was moved; a sound one is deleted.
    std::optional<std::filesystem::path> set_aside;
};
// Ends the phase without touching any mode: deletes a sound session file and moves a damaged one aside
// (backend::set_aside_session), so the administrator can still look at it. Throws LearningError (translated,
// naming the file) when a damaged file cannot be moved; it then stays where it is.
LearningDiscard learning_discard();
} // namespace cvn::controller
