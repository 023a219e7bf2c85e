#pragma once

#include "backend/actions.h"
#include "backend/capability.h"
#include "backend/elevation.h"
#include "backend/events.h"
#include "backend/powershell.h"
#include "backend/risk.h"
#include "json.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The learning assistant: switch protections that are off to Audit for a while, turn what they would have
// blocked into narrow, risk-scored exclusion proposals, then switch the learned areas to Block. Nothing here
// applies anything: it builds action lists and reads events; every change goes through the normal apply flow
// with the user's confirmation.
namespace cvn::backend
{
inline constexpr std::string_view SCOPE_ASR = "asr";
inline constexpr std::string_view SCOPE_CFA = "cfa";
inline constexpr std::string_view STATUS_ACTIVE = "active";
inline constexpr std::string_view STATUS_EVALUATED = "evaluated";

struct LearningDuration
{
    std::string_view label;
    int hours;
};
inline constexpr std::array<LearningDuration, 3> DURATIONS{{{"24h", 24}, {"3d", 72}, {"7d", 168}}};

// CFA feature states.
inline constexpr std::int64_t CFA_OFF = 0;
inline constexpr std::int64_t CFA_BLOCK = 1;
inline constexpr std::int64_t CFA_AUDIT = 2;

// The longest learning phase accepted (a year); the offered durations end at a week.
inline constexpr int MAX_LEARNING_HOURS = 24 * 365;

// The token of the switched list that stands for Controlled Folder Access, and its catalog row.
inline constexpr std::string_view SWITCHED_CFA = "cfa";
inline constexpr std::string_view CFA_SETTING_KEY = "controlled_folder_access";

// Notes of the start plan and the go-live step (English; informational). An unknown policy is noted as the area
// ("ASR", "CFA") and i18n::policy_unknown_text of the read's error.
inline constexpr std::string_view NOTE_ASR_STATE_UNKNOWN = "ASR: Defender state unknown - rules not touched";
inline constexpr std::string_view NOTE_MANAGED = ": managed by policy";
inline constexpr std::string_view NOTE_SERVER_ONLY = ": server-only, not applicable here";
inline constexpr std::string_view NOTE_CFA_STATE_UNKNOWN = "CFA: state unknown - not touched";
inline constexpr std::string_view NOTE_CFA_MANAGED = "CFA: managed by policy";
inline constexpr std::string_view NOTE_PREVIEW_STAYS = ": preview rule stays in Audit";
inline constexpr std::string_view NOTE_MANAGED_NOT_SWITCHED = ": managed by policy - not switched";
inline constexpr std::string_view NOTE_CFA_MANAGED_NOT_SWITCHED = "CFA: managed by policy - not switched";

using Clock = std::chrono::system_clock;
using TimePoint = Clock::time_point;

// The span of time whose events an evaluation considers, both ends included.
struct LearningWindow
{
    TimePoint start;
    TimePoint end;
};

// One learning phase: metadata only; proposals are always derived again from the event log.
struct LearningSession
{
    std::vector<std::string> scope;
    // UTC, ISO 8601 with "+00:00" (fractional seconds when non-zero).
    std::string started_at;
    std::string ends_at;
    // Lower-case rule GUID -> the action code before the start (what the start changed, never read to revert).
    std::map<std::string, std::int64_t> prior_asr;
    std::optional<std::int64_t> prior_cfa;
    // "asr:" + GUID for each rule switched, "cfa" for Controlled Folder Access.
    std::vector<std::string> switched;
    std::string status = std::string(STATUS_ACTIVE);

    // True when ends_at does not parse or now is at or after it.
    bool is_expired(TimePoint now = Clock::now()) const;
    // started_at (now when it does not parse) to the earlier of ends_at (now when it does not parse) and now.
    LearningWindow window(TimePoint now = Clock::now()) const;
    // The learning.json form: scope, started_at, ends_at, prior_asr, prior_cfa (null when absent), switched,
    // status.
    json to_dict() const;
    // A session from untrusted JSON; absent for anything but a valid session object. Never throws.
    static std::optional<LearningSession> from_dict(const json& value);

    friend bool operator==(const LearningSession&, const LearningSession&) = default;
};

// What the start switches, and what it left alone.
struct StartPlan
{
    std::vector<Action> actions;
    std::vector<std::string> skipped;
    std::map<std::string, std::int64_t> prior_asr;
    std::optional<std::int64_t> prior_cfa;
    std::vector<std::string> switched;
    // The scope will produce events: something is switched to Audit or already active.
    bool observable = false;
};

// One reviewable proposal.
struct Suggestion
{
    std::string kind; // SCOPE_ASR or SCOPE_CFA
    Action action;
    std::string path;
    std::string process;
    std::string rule_guid;
    std::string rule_name;
    int occurrences = 0;
    std::string first_seen;
    std::string last_seen;
    std::vector<std::string> modes;
    std::string signature = std::string(SIG_CHECK_FAILED);
    std::optional<std::string> signer;
    std::string path_trust = std::string(TRUST_NEUTRAL);
    std::string tier = std::string(TIER_HIGH);
    bool preselected = false;
    std::string note;

    // The fields in declaration order; the action as its to_dict, an absent signer as null.
    json to_dict() const;
};

// The go-live batch and why anything in scope stays as it is.
struct BlockPlan
{
    std::vector<Action> actions;
    std::vector<std::string> notes;
};

// The hours of a duration label ("24h", "3d", "7d"); absent for any other text.
std::optional<int> duration_hours(std::string_view label);

// learning.json in the per-user data folder.
std::filesystem::path session_path();

// learning.json as a read found it.
struct SessionFile
{
    // The session of a sound file; absent when there is no file or it is damaged.
    std::optional<LearningSession> session;
    // The file is there but holds no session: unreadable, oversized, not JSON, not an object or not a valid
    // session. A phase may have left protections in Audit, so this must never read as "no phase".
    bool damaged = false;
};

// The saved session, whatever its status, or what kept it from being read. No data folder reads as no file.
// Never throws.
SessionFile load_session();
// load_session with a finished or foreign session (status other than "active") counting as none; a damaged file
// stays damaged. Never throws.
SessionFile active_session();
// Moves learning.json aside, beside it as "learning-damaged-YYYYMMDD-HHMMSS.json" (with "-2", "-3", ... when
// that name is taken), so that nothing reads it any more and nothing of it is lost; returns the new path.
// Throws std::runtime_error naming both files when it cannot be moved.
std::filesystem::path set_aside_session();
// Replaces learning.json atomically (util::write_file_atomic), so a reader sees the old or the new file, never a
// part. Throws on any write error.
void save_session(const LearningSession& session);
// Deletes the session file; a missing file and file-system errors are ignored.
void clear_session();

// The start batch. scope holds SCOPE_ASR and/or SCOPE_CFA; asr_config the ASR configuration rows; cfa_value the
// current CFA feature state (null or empty text when unknown); managed_asr the policy-managed rule GUIDs (any
// spelling). read_ok false (failed preference read) or policy_available false (unknown policy, policy_error
// saying why) switch nothing, for CFA as for the rules.
// Only Disabled catalog rules and CFA off move, and only to Audit. Never throws.
StartPlan build_start_plan(const std::vector<std::string>& scope, const json& asr_config, const json& cfa_value,
                           const std::set<std::string>& managed_asr, bool cfa_managed, bool is_server,
                           bool read_ok = true, bool policy_available = true, std::string_view policy_error = {});

// The setting keys of the actions the transaction reports as applied successfully.
std::set<std::string> succeeded_keys(const TransactionResult& transaction);

// Refuses what no session may hold: std::invalid_argument for a scope without "asr"/"cfa" or with other entries,
// and for hours outside 1 to MAX_LEARNING_HOURS.
void check_start_arguments(const std::vector<std::string>& scope, int hours);

// Starts and saves a session of `hours` from now, recording only the switches of the plan whose actions the
// transaction reports as successful (pass an empty result for a plan without actions). Throws as
// check_start_arguments; write errors of save_session propagate.
LearningSession start_session(const StartPlan& plan, const std::vector<std::string>& scope, int hours,
                              const TransactionResult& transaction, TimePoint now = Clock::now());

// The go-live batch: every catalog rule in Audit (scope "asr") to Block except preview and managed rules, and
// CFA from Audit to Block (scope "cfa") unless managed; unknown policy switches nothing and says so, with
// policy_error. Nothing ever moves toward a weaker mode. Never throws.
BlockPlan build_block_actions(const LearningSession& session, const json& asr_config, const json& cfa_value,
                              const std::set<std::string>& managed_asr = {}, bool cfa_managed = false,
                              bool policy_available = true, std::string_view policy_error = {});

// The proposals of the events inside the session's window, grouped without regard to letter case, scored in one
// signature run (signature_raw as for signature_statuses) against the given roots (absent: this machine's), and
// sorted by tier, occurrences (most first) and path. Only low-tier proposals are pre-selected, never one for a
// never-pre-select rule and never a global ASR exclusion. An event whose exclusion the exclusion check refuses
// proposes nothing; with `refused`, the check's message for each such entry is added there, once per proposal it
// would have been. Reads only; never throws for PowerShell trouble.
std::vector<Suggestion> evaluate(const LearningSession& session, const std::vector<EventRecord>& asr_events,
                                 const std::vector<EventRecord>& cfa_events, const CapabilityProfile& capability,
                                 TimePoint now = Clock::now(), const Raw& signature_raw = FETCH,
                                 const std::optional<TrustRoots>& roots = std::nullopt,
                                 std::vector<std::string>* refused = nullptr);

// The session's timestamp form of a moment: UTC, to the microsecond, fraction only when non-zero, "+00:00".
std::string session_timestamp(TimePoint moment);
} // namespace cvn::backend
