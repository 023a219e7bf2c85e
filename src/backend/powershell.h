#pragma once

#include "json.h"
#include "platform/process.h"

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace cvn::backend
{
// One finished child process. Both texts are the child's bytes decoded as
// UTF-8, invalid sequences replaced by U+FFFD.
struct PSResult
{
    int returncode = 0;
    std::string stdout_text;
    std::string stderr_text;
};

// The runner's error: a message and, where known, the exit code, the child's
// standard error and the caller's script (before any wrapping).
class PowerShellError : public std::runtime_error
{
public:
    explicit PowerShellError(const std::string& message, std::optional<int> returncode = std::nullopt,
                             std::optional<std::string> stderr_text = std::nullopt,
                             std::optional<std::string> script = std::nullopt);

    const std::optional<int>& returncode() const noexcept { return m_returncode; }
    const std::optional<std::string>& stderr_text() const noexcept { return m_stderr; }
    const std::optional<std::string>& script() const noexcept { return m_script; }

private:
    std::optional<int> m_returncode;
    std::optional<std::string> m_stderr;
    std::optional<std::string> m_script;
};

// The run was ended from another thread (a front end quitting or its user pressing Cancel).
class PowerShellCancelled : public PowerShellError
{
public:
    using PowerShellError::PowerShellError;
};

inline constexpr std::string_view RUN_CANCELLED = "PowerShell run cancelled";

// No PowerShell executable could be located or started.
class PowerShellNotAvailable : public PowerShellError
{
public:
    using PowerShellError::PowerShellError;
};

// The child did not finish within its time-out and was ended ("PowerShell timed out after {n}s"). It keeps
// the time-out and what the child had written to standard output by then (decoded as UTF-8).
class PowerShellTimedOut : public PowerShellError
{
public:
    PowerShellTimedOut(int timeout_s, std::string partial_stdout);

    int timeout_s() const noexcept { return m_timeout_s; }
    const std::string& partial_stdout() const noexcept { return m_partial; }

private:
    int m_timeout_s;
    std::string m_partial;
};

inline constexpr int DEFAULT_TIMEOUT = 60;
inline constexpr std::string_view COMMAND_LINE_TOO_LONG =
    "The command line was too long for Windows (transaction too large). This is a bug - please report it.";
// What Windows accepts for one command line and for one environment variable, in UTF-16 units.
inline constexpr std::size_t WINDOWS_COMMAND_LINE_LIMIT = 32767;
inline constexpr int BATCH_TIMEOUT = 120;
inline constexpr std::string_view PSMODULEPATH_PIN = "$env:PSModulePath = \"$PSHOME\\Modules\"\r\n";
inline constexpr std::string_view PS_UTF8_PROLOG =
    "try { [Console]::OutputEncoding=[System.Text.Encoding]::UTF8 } catch {}\r\n";

// The FETCH convention: a reader given FETCH runs its own script now; given a
// JSON value (null included) it parses that value as its script's output.
struct Fetch
{
    friend bool operator==(Fetch, Fetch) = default;
};
inline constexpr Fetch FETCH{};
using Raw = std::variant<Fetch, json>;
inline bool is_fetch(const Raw& raw) noexcept
{
    return std::holds_alternative<Fetch>(raw);
}

using Environment = std::map<std::string, std::string>;

// Cancellation is per thread, so a front end needs no token threaded through every reader: a worker
// opens a CancelScope with a flag, and raising that flag from any thread ends the PowerShell child the
// worker waits for (PowerShellCancelled) and every later run of the scope at once. Readers turn that
// into their defaults like any other PowerShell trouble; the caller knows it cancelled and discards them.
using CancelFlagPtr = std::shared_ptr<const platform::CancelFlag>;

class CancelScope
{
public:
    explicit CancelScope(CancelFlagPtr flag);
    ~CancelScope();
    CancelScope(const CancelScope&) = delete;
    CancelScope& operator=(const CancelScope&) = delete;

private:
    CancelFlagPtr m_previous;
};

// The flag of the innermost scope on this thread; nullptr outside any scope.
const CancelFlagPtr& current_cancel_flag();

// The only child-process boundary. The default implementation starts a real
// child process; tests and non-Windows builds may install another one.
class RawInvoker
{
public:
    virtual ~RawInvoker() = default;
    // Runs argv, waits at most timeout_s seconds. Extra environment entries are
    // added to (or override) the current environment. Throws PowerShellError
    // for a time-out or an over-long command line, PowerShellNotAvailable for a
    // missing executable; a non-zero exit code is not an error here.
    virtual PSResult invoke(const std::vector<std::string>& argv, int timeout_s, const Environment& extra_env) = 0;
};

// Replaces the process-wide invoker (nullptr restores the default) and returns
// the previous one. Thread-safe; calls under way keep the invoker they started with.
std::shared_ptr<RawInvoker> set_raw_invoker(std::shared_ptr<RawInvoker> invoker);
std::shared_ptr<RawInvoker> raw_invoker();

// Runs argv through the current invoker.
PSResult raw_invoke(const std::vector<std::string>& argv, int timeout_s, const Environment& extra_env = {});

// Absolute path of powershell.exe under the Windows system directory. Throws
// PowerShellNotAvailable when the system directory cannot be read. Does not
// check that the file exists.
std::string powershell_exe();

// PowerShell output without a leading byte-order mark and surrounding white space.
std::string_view clean_output(std::string_view text);

// Base64 of the UTF-16LE bytes of script (no byte-order mark).
std::string encode_command(std::string_view script);
// Inverse of encode_command; throws std::invalid_argument on malformed input.
std::string decode_command(std::string_view encoded);

// The argument vector for a script: the executable, -NoProfile, -NonInteractive,
// -ExecutionPolicy Bypass, -EncodedCommand and the encoding of the module-path
// pin followed by the script.
std::vector<std::string> build_argv(std::string_view script);

// Runs the script (after the UTF-8 prolog) and returns its standard output.
// With check, a non-zero exit code throws PowerShellError.
std::string run_text(std::string_view script, int timeout = DEFAULT_TIMEOUT, bool check = true);

struct JsonOptions
{
    int depth = 5;
    int timeout = DEFAULT_TIMEOUT;
    json default_value = nullptr;
    bool as_list = false;
    bool check = true;
};

// Runs a script that emits objects and returns them parsed from ConvertTo-Json.
// Throws PowerShellError for launch trouble, a non-zero exit (with check) or
// output that is not JSON.
json run_json(std::string_view script, const JsonOptions& options = {});

// As run_json, but returns options.default_value on any PowerShellError.
json try_run_json(std::string_view script, const JsonOptions& options = {});

using Sections = std::vector<std::pair<std::string, std::string>>;

// One script that runs the sections in order and writes each one's result as soon as it ends: one line of
// compressed JSON per section, an object with the section's key (and "<key>__error" when it threw). A run cut
// short therefore still delivers the sections that answered, and the first one missing is the one that hung.
// Throws std::invalid_argument "invalid batch section key: '<key>'" for a key that does not match
// ^[a-z][a-z0-9_]*$.
std::string build_batch_script(const Sections& sections, int depth = 7);

// How a batch run ended.
enum class BatchEnding
{
    finished,      // PowerShell ran the script to its end (exit code 0)
    timed_out,     // ended after its time-out
    cancelled,     // ended through the thread's cancel flag
    not_available, // no PowerShell could be started
    failed,        // anything else: a non-zero exit, a start error, a command line Windows refuses
};

struct BatchRun
{
    // Section key to parsed value (a failed section is null plus "<key>__error"), for every section whose
    // line arrived whole; a section missing here gave no answer.
    json sections = json::object();
    BatchEnding ending = BatchEnding::finished;
    // The runner's message when the run did not finish ("PowerShell timed out after 120s"); empty otherwise.
    std::string error;
    // The time-out the run had, in seconds.
    int timeout_s = BATCH_TIMEOUT;
};

// Runs every section in one process and keeps what arrived, also from a run that timed out or failed. An empty
// list of sections starts nothing. An invalid key throws as in build_batch_script; no PowerShell trouble
// throws. Thread-safe.
BatchRun run_batch(const Sections& sections, int depth = 7, int timeout = BATCH_TIMEOUT);

// The map of a batch run that finished with every line whole, or an empty map on any failure. An empty list
// of sections starts nothing. An invalid key throws as in build_batch_script.
json try_run_batch(const Sections& sections, int depth = 7, int timeout = BATCH_TIMEOUT);

// Doubles every single-quote delimiter PowerShell accepts (U+0027, U+2018,
// U+2019, U+201A, U+201B).
std::string sq_escape(std::string_view text);

// A PowerShell literal: $true/$false, decimal digits, or single-quoted text.
std::string ps_quote(bool value);
std::string ps_quote(std::int64_t value);
std::string ps_quote(int value);
std::string ps_quote(std::string_view text);
std::string ps_quote(const std::string& text);
// Text, never a boolean: without this overload a literal would convert to bool.
std::string ps_quote(const char* text);
// A JSON scalar: boolean, integer or text (anything else is written as its JSON text, quoted).
std::string ps_quote(const json& value);
} // namespace cvn::backend
