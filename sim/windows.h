#pragma once

// The simulated Windows side: the Defender module's cmdlets, the registry, the
// event log, Authenticode and the process mitigations, answered from the
// machine file.

#include "machine.h"
#include "ps_json.h"
#include "ps_literal.h"

#include <QDateTime>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cvn::sim
{
// A terminating PowerShell error. what() is what $_.Exception.Message yields;
// the other parts make up the error record written to standard error.
class PsError : public std::runtime_error
{
public:
    explicit PsError(const std::string& message, std::string command = {},
                     std::string category = "NotSpecified: (:) [], RuntimeException",
                     std::string error_id = "RuntimeException");

    const std::string& command() const { return m_command; }
    const std::string& category() const { return m_category; }
    const std::string& error_id() const { return m_error_id; }

    // The error record as Windows PowerShell prints an uncaught error.
    std::string record() const;

private:
    std::string m_command;
    std::string m_category;
    std::string m_error_id;
};

// The error PowerShell gives for a command name it cannot find.
PsError command_not_found(const std::string& name);

// One PowerShell process on the simulated machine.
struct Session
{
    explicit Session(Machine store) : store(std::move(store)) {}

    Machine store;
    json machine;
    bool elevated = false;

    // Reads the machine file (once; writes refresh it).
    void load();
    bool constrained_language() const;
    bool defender_module() const;
    const json& faults() const;
    std::string fault_text(const char* key, const char* fallback) const;
};

QDateTime now_utc();
// A machine-file date (ISO 8601 UTC text) as milliseconds; nullopt when the text is no such date.
std::optional<std::int64_t> parse_machine_date(const std::string& text);

// Get-MpComputerStatus and Get-MpPreference as full objects (dates as date
// values). Get-MpPreference shows the admin-gated lists as the placeholder
// unless the session is elevated. Throw PsError without the Defender module.
json get_mp_computer_status(const Session& session);
json get_mp_preference(const Session& session);

// Select-Object -Property names: the named properties in the given order (a
// missing one as null), spelled as the object spells them when it has them.
json select_properties(const json& object, const std::vector<std::string>& names);

// Registry: whether the key exists, and its values (nullptr when it has none
// or does not exist). Paths are HKLM:\ paths, compared case-insensitively.
bool registry_key_exists(const Session& session, std::string_view path);
const json* registry_values(const Session& session, std::string_view path);
// Get-ItemProperty -Path path -Name name, as the value; throws PsError as the cmdlet does.
json registry_value(const Session& session, std::string_view path, std::string_view name);

// The log's events with one of the ids (any id for an empty list), newest first, at most max_events (all for 0),
// each with its "record_id" (its own, or its place in the machine's list).
std::vector<json> get_win_events(const Session& session, std::string_view log, const std::vector<std::int64_t>& ids,
                                 std::int64_t max_events);
// TimeCreated.ToString('o') of an event: local time with its offset.
std::string event_time_round_trip(const json& event);

// Get-ProcessMitigation -System: the mitigation object; throws PsError when the cmdlet is missing.
const json& get_process_mitigation(const Session& session);

// Get-CimInstance of Win32_DeviceGuard; throws PsError when the class is missing.
const json& get_device_guard(const Session& session);

// Test-Path -LiteralPath p -PathType Leaf and Get-AuthenticodeSignature for
// the machine's files (a file not listed does not exist).
bool file_exists(const Session& session, const std::string& path);
json authenticode(const Session& session, const std::string& path);

// Get-Command <name>: its parameter names; throws PsError when it does not exist.
std::vector<std::string> command_parameters(const Session& session, const std::string& cmdlet);

// Runs one write command (Set-/Add-/Remove-MpPreference, Update-MpSignature,
// Start-MpScan, the MpCmdRun scan through Start-Process) as Defender applies
// it, recording it in the machine file. Throws PsError as the cmdlet would.
void run_write_command(Session& session, std::string_view command_text);
} // namespace cvn::sim
