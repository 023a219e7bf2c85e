#pragma once

#include "backend/actions.h"
#include "json.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cvn::backend
{
// The outcome of one action of a transaction. index points into
// TransactionResult::applied; -1 for an action skipped before the run.
struct ActionResult
{
    int index = -1;
    std::string setting_key;
    std::string description;
    bool ok = false;
    std::optional<std::string> error;
    bool skipped = false;
    // A list add or remove: whether the admin-gated lists read on the elevated side right before and right after
    // it differ. Absent when that is unknown: the action failed, is no list action, or its list could not be read
    // (Defender showed only its administrator placeholder).
    std::optional<bool> changed;
    // The action carried the live value it expects (an undo) and the elevated side found another one: nothing
    // ran for it. `live` is what it found (null when it could not be read).
    bool moved_on = false;
    json live = nullptr;
    // A restore (KIND_RESTORE): the entries it added and removed on the elevated side, also when it failed part
    // way. A per-rule ASR entry is "GUID|path" ('|' can be in neither).
    std::vector<std::string> added;
    std::vector<std::string> removed;
};

struct TransactionResult
{
    bool dry_run = false;
    std::string script; // the readable form
    std::vector<Action> applied;
    std::vector<Action> skipped;
    std::vector<ActionResult> results;
    bool launched = false;
    bool elevated_run = false;
    std::optional<std::string> error;
    // The prompt was declined: nothing ran.
    bool declined = false;
    // Started, but no verified result came back (time-out, failure after the start, a result file that was
    // unreadable or untrusted): every action without its own outcome carries NO_RESULT_ERROR.
    bool outcome_unknown = false;
    // The admin-gated lists as the elevated side read them before the first action, in the form of
    // parse_exclusion_prefs (each of the nine fields a list, or null where it could not be read), and the local
    // time of that read. Absent without a verified result or when the read failed.
    std::optional<json> lists;
    std::optional<std::string> lists_read_at;

    // False when error is set; otherwise every result that is not skipped is ok (an undo that met a value that
    // moved on is not).
    bool ok() const;
    // The results that failed: not ok, not skipped, and not an undo that met a value that moved on.
    std::vector<ActionResult> failures() const;
};

// The error of an action whose outcome the broker did not verifiably report.
inline constexpr std::string_view NO_RESULT_ERROR =
    "no result reported by broker - the outcome is unknown; check the live state";

// The bound of the UAC prompt: the elevated side must start within it. Once started, a transaction gets
// TRANSACTION_SECONDS_PER_ACTION more for each action (a Defender cmdlet takes well under a second; the
// margin covers a slow machine), so the wait for a batch of n actions is transaction_bound(n).
inline constexpr int TRANSACTION_TIMEOUT = 300;
inline constexpr int TRANSACTION_SECONDS_PER_ACTION = 2;
int transaction_bound(std::size_t actions, int prompt_bound = TRANSACTION_TIMEOUT);
inline constexpr int EXCLUSION_READ_TIMEOUT = 180; // the prompt's bound: the read must start within it
inline constexpr int EXCLUSION_READ_GRACE = 30;    // what the program waits beyond it for the read to end
// The largest result file a reader accepts.
inline constexpr std::size_t RESULT_READ_CAP = JSON_BROKER_RESULT.max_bytes;
inline constexpr std::string_view BROKER_ENV = "CVN_BROKER_ENCODED";
inline constexpr std::string_view DRY_RUN_RESULT_PATH = "<result.json>";
// Exit codes of the executed script that mean nothing was changed.
inline constexpr int BROKER_EXIT_PREPARE_FAILED = 3;
inline constexpr int BROKER_EXIT_EXPIRED = 4;
inline constexpr int BROKER_EXIT_PAYLOAD_MISMATCH = 5;

struct RenderOptions
{
    std::optional<std::string> nonce;      // absent: the readable form
    std::optional<std::string> caller_sid; // absent: Builtin Users
    // UTC deadline as .NET ticks; the executed form runs nothing after it.
    std::optional<std::int64_t> deadline_ticks;
};

// The transaction script for actions, no side effects. Without a nonce the
// readable form; with one the executed form, which creates and locks its
// result folder and file before the first action.
std::string render_script(const std::vector<Action>& actions, std::string_view result_path,
                          const RenderOptions& options = {});

// The executed form's part after its deadline and nonce lines (the nonce is read from $cvnNonce): what a
// transaction too large for one Windows command line puts into its payload file. No side effects.
std::string render_transaction_body(const std::vector<Action>& actions, std::string_view result_path,
                                    std::string_view caller_sid);

// The command that runs a payload file: the deadline and the nonce stand on the command line itself, the
// file is read once, its bytes must have the given SHA-256 (lower-case hex) or nothing runs (exit
// BROKER_EXIT_PAYLOAD_MISMATCH), and only those bytes, decoded as strict UTF-8, run. No side effects.
std::string render_payload_launch(std::string_view payload_path, std::string_view payload_sha256,
                                  std::string_view nonce, std::int64_t deadline_ticks);

struct TransactionOptions
{
    bool dry_run = false;
    int timeout = TRANSACTION_TIMEOUT; // the prompt's bound; the wait grows with the batch (transaction_bound)
};

// Runs the non-managed actions as one elevated transaction (one UAC prompt,
// or directly when already elevated). PowerShell and result-reading errors
// end up in the result's error; only an unexpected start error of the
// operating system or an undeterminable temp folder reaches the caller.
TransactionResult run_transaction(const std::vector<Action>& actions, const TransactionOptions& options = {});

// The elevated read of the admin-gated list fields, as a script.
// With a deadline (.NET ticks, UTC) the script does nothing when it starts after it.
std::string render_exclusions_read_script(std::string_view result_path, std::string_view nonce,
                                          std::string_view caller_sid,
                                          std::optional<std::int64_t> deadline_ticks = std::nullopt);

// The raw Get-MpPreference payload of the admin-gated lists, read elevated.
// Throws PowerShellError, FileIntegrityError, std::system_error (I/O) or
// std::runtime_error (invalid data).
json read_exclusions_elevated(int timeout = EXCLUSION_READ_TIMEOUT);

enum class Relaunch
{
    started,          // an elevated instance was started: the caller may quit
    already_elevated, // nothing was started: this process already has the rights
    declined,         // the UAC prompt was answered No: nothing will come
    failed,           // the start failed: nothing will come
    unsupported,      // this system cannot start a program elevated (no UAC): nothing will come
};

// Starts the program's own executable again elevated with the given arguments (the desktop program passes
// --handoff, because a process started through "runas" does not inherit this one's environment). Never
// throws. Thread-safe.
Relaunch relaunch_elevated(const std::vector<std::string>& arguments = {});

// The per-run folder name "cvn-" + 16 hex digits and a 32-hex-digit nonce,
// both from the system's secure random source.
std::string new_run_folder_name();
std::string new_nonce();
// A transaction's batch id: 16 hex digits from the secure random source.
std::string new_batch_id();
} // namespace cvn::backend
