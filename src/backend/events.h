#pragma once

#include "backend/actions.h"
#include "backend/powershell.h"
#include "json.h"
#include "util/paths.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Defender's operational event log: the language-neutral event transport
// (EventData fields read by name, never the localised message) shared by every
// event family, the Controlled Folder Access, threat and Network Protection
// records, and the one-click remedies offered for them.
namespace cvn::backend
{
inline constexpr std::string_view DEFENDER_LOG = "Microsoft-Windows-Windows Defender/Operational";
inline constexpr int DEFAULT_MAX_EVENTS = 200;

// Controlled Folder Access: 1123 blocked, 1124 audited.
inline constexpr std::array<int, 2> CFA_EVENT_IDS{1123, 1124};
// Threat detection: 1116 detected, 1117 action taken.
inline constexpr std::array<int, 2> DETECTION_EVENT_IDS{1116, 1117};
// Network Protection: 1126 blocked, 1125 audited.
inline constexpr std::array<int, 2> NP_EVENT_IDS{1125, 1126};

// The Set-MpPreference opt-in without which Windows Server ignores the Network Protection setting.
inline constexpr std::string_view NP_SERVER_OPTIN_PARAM = "AllowNetworkProtectionOnWinServer";

// One event as the XML reader delivers it: a map with "EventId" (integer, null when unreadable),
// "TimeCreated" (text: the UTC SystemTime attribute; null when missing), "Data" (EventData field name -> text,
// null for an empty field, in the event's field order), "RecordId" (the log's EventRecordID, integer, null when
// missing) and "Computer" (text, null when missing); and "TextUnreliable": true only when characters XML does not
// allow were replaced by U+FFFD to read the event.
using RawEventRow = json;
// One normalised event: a map whose keys depend on the family (see the record builders); absent values are null.
using EventRecord = json;

// What became of the read of Defender's operational log for one family of events.
enum class EventLogStatus
{
    ok,           // the log was read; it may hold no event of the family
    log_missing,  // the log does not exist on this machine (wevtutil: ERROR_EVT_CHANNEL_NOT_FOUND, 15007)
    log_disabled, // the log was read, but it is disabled: Defender writes no new events to it
    read_failed,  // the export or its XML failed: the events are unknown, never "none"
};
// The status as the state record stores it: "ok", "log_missing", "log_disabled", "read_failed".
std::string_view event_log_status_name(EventLogStatus status);

// How one family's read went, without its events: what a state record keeps beside each event list.
struct EventReadOutcome
{
    EventLogStatus status = EventLogStatus::ok;
    std::size_t skipped = 0; // events of the export that did not parse, left out
    std::string error;       // what failed, for read_failed

    bool failed() const { return status == EventLogStatus::read_failed; }
    // {"status": name, "skipped": n, "error": text or null}.
    json to_dict() const;
};

// The events of one read with its outcome, so that a failed read never passes for a log without events.
struct EventRead : EventReadOutcome
{
    std::vector<json> events; // raw rows or records, newest first
};

// The event-read script (CR LF line ends): the event log's own command-line tool, first its configuration of the
// log (wevtutil gl, XML), then the export (wevtutil qe, XML, newest first, at most max_events, filtered on the ids
// in the event log service), emitted as {Xml: the events, Config: the configuration}, or {Missing: true} when the
// log does not exist. It calls no method of any object, so it runs in Constrained Language Mode as well; a failing
// export throws. Throws std::invalid_argument for an empty id list or a max_events below 1.
std::string operational_events_script(std::span<const int> ids, int max_events = DEFAULT_MAX_EVENTS);

// The raw rows of the given ids: read now (FETCH, JSON depth 4) or taken from a pre-fetched section ({Xml, Config}
// read by parse_event_xml_sequence, {Missing: true}; a list of rows, or a single row as a list of one, as fixtures
// give them). Only rows carrying an EventId are kept, so an empty section ({}) is no event; an event that does not
// parse or carries no EventId is counted in skipped. A failed run, a missing section (null), an export holding a
// DOCTYPE or no well-formed XML, and any other answer are read_failed with the reason. Never throws for PowerShell
// trouble.
EventRead read_operational_events(std::span<const int> ids, int max_events = DEFAULT_MAX_EVENTS,
                                  const Raw& raw = FETCH);

// A file path in an event that did not arrive intact: Windows file names hold no "?", so a "?" (what PowerShell
// writes for a character its output code page lacks, as in Constrained Language Mode) or U+FFFD (bytes that were
// not UTF-8, or a character XML cannot carry, which the reader recovers as U+FFFD) means the text was damaged on
// the way. Such a path must never become an exclusion.
bool event_path_damaged(const json& value);
inline constexpr std::string_view EVENT_PATH_DAMAGED =
    "The event's path did not arrive intact (\"?\" or \"\xEF\xBF\xBD\" stands for characters that were lost on the "
    "way, as in Constrained Language Mode or for a character the event's XML cannot carry); no exclusion is built "
    "from it.";
// The event-derived path for a remedy: throws std::invalid_argument EVENT_PATH_DAMAGED for a damaged one.
const std::optional<std::string>& require_intact_event_path(const std::optional<std::string>& path);

// One raw row from the XML of one event (what EventRecord.ToXml() returns; namespaces ignored). Field names are
// matched without regard to case as in the event-read script's map: a later field replaces an earlier one. A
// character XML 1.0 does not allow, raw or as a character reference (what an attacker who controls a command line
// sends), is read as U+FFFD and marks the row TextUnreliable. Throws std::invalid_argument for text holding a
// DOCTYPE (any letter case; refused before parsing), XML that does not parse (with the parser's message) and a
// document whose root is not an Event element. Never resolves entities beyond XML's predefined ones.
RawEventRow parse_event_xml(std::string_view text);

// One Event element cut out of an export's text: a view into that text and the line it starts on (1-based).
struct EventElement
{
    std::string_view text;
    int line = 1;
};
// The Event elements of a text, in document order: from each "<Event" start tag to its "</Event>", to the next
// start tag, or to the end of the text, whichever comes first. Text around them (a declaration, a wrapping
// element) is left out. Time in proportion to the text; never throws.
std::vector<EventElement> split_event_elements(std::string_view text);

// An event of an export that did not parse: its position among the elements (0-based), its line, the reason.
struct EventXmlProblem
{
    std::size_t index = 0;
    int line = 1;
    std::string message;
};
struct EventXmlSequence
{
    std::vector<RawEventRow> rows; // in document order
    std::vector<EventXmlProblem> problems;
};
// The rows of a sequence of Event elements as wevtutil prints them (concatenated, or inside one wrapping
// element), read event by event (split_event_elements): one that does not parse is named in problems and the rest
// is still read, in time proportional to the text. Throws std::invalid_argument for a text holding a DOCTYPE (the
// whole export is refused) and for one without any Event element that is not well-formed XML either.
EventXmlSequence parse_event_xml_sequence(std::string_view text);

// Appends record_id and computer from the raw row, and "text_unreliable": true when the row is TextUnreliable or
// one of the named path keys of the record holds a damaged path. For the record builders of every family; never
// throws.
void add_event_identity(EventRecord& rec, const RawEventRow& row, std::initializer_list<const char*> path_fields);

// The first listed field present in data with a value that is neither null nor empty text; null when none.
// A data value that is not a map has no fields.
json first_non_empty(const json& data, std::initializer_list<std::string_view> names);

// The record of one raw row, keys in this order; process and path values are translated from NT device form to
// drive-letter form through the machine's device map, or through the given one. Every family's record ends
// with record_id and computer (the event's identity in its log, null when unknown), "text_unreliable": true
// only when its text was recovered or one of its file paths is damaged (event_path_damaged), then raw.
//   Controlled Folder Access: event_id, mode ("block" for 1123, else "audit"), time_created, detection_time,
//     app, target, raw.
//   Threat detection: event_id, kind ("detected" for 1116, else "action"), time_created, detection_time, threat,
//     severity, category, action, path, process_name, raw.
//   Network Protection: event_id, mode ("block" for 1126, else "audit"), time_created, detection_time,
//     destination, process_name, user, raw.
// "raw" is the whole Data map ({} when absent). Never throws.
EventRecord cfa_event_record(const RawEventRow& row);
EventRecord cfa_event_record(const RawEventRow& row, const util::DeviceMap& devices);
EventRecord detection_event_record(const RawEventRow& row);
EventRecord detection_event_record(const RawEventRow& row, const util::DeviceMap& devices);
EventRecord np_event_record(const RawEventRow& row);
EventRecord np_event_record(const RawEventRow& row, const util::DeviceMap& devices);

// The family's records, newest first, with the read's outcome (read_operational_events): read now (FETCH) or from
// the pre-fetched event section. Never throws for PowerShell trouble.
EventRead get_cfa_events(int max_events = DEFAULT_MAX_EVENTS, const Raw& raw = FETCH);
EventRead get_detection_events(int max_events = DEFAULT_MAX_EVENTS, const Raw& raw = FETCH);
EventRead get_np_events(int max_events = DEFAULT_MAX_EVENTS, const Raw& raw = FETCH);

// The same records from raw event XML texts, in the given order (no PowerShell). Fail like parse_event_xml.
std::vector<EventRecord> parse_cfa_events_from_xml(const std::vector<std::string>& texts);
std::vector<EventRecord> parse_detection_events_from_xml(const std::vector<std::string>& texts);
std::vector<EventRecord> parse_np_events_from_xml(const std::vector<std::string>& texts);

// Allow the application through Controlled Folder Access; the path passes require_intact_event_path and the
// exclusion-target gate (throws util::EmptyExclusionTarget when it names no file).
Action build_cfa_allow_action(const std::optional<std::string>& app_path);
// Exclude a detected file ("path"), its folder ("path") or the process ("process"); path and process values
// pass require_intact_event_path and the exclusion-target gate. Throws std::invalid_argument for an unknown kind
// or an unusable value.
Action build_exclusion_action(std::string_view kind, const std::optional<std::string>& value);
// Switch Network Protection to Audit (2). The caller passes managed true when policy manages Network
// Protection or the policy read failed, so the broker skips the write. Never throws.
Action build_np_audit_action(const std::optional<json>& current = std::nullopt, bool managed = false);
// Whether a server has Network Protection configured (mode 1 or 2) but the opt-in positively read as off
// (false or 0). An absent value never makes the claim.
bool np_server_optin_missing(bool is_server, const std::optional<json>& enable_np,
                             const std::optional<json>& allow_on_server);
// Turn on the Windows Server opt-in (AllowNetworkProtectionOnWinServer $true). Never throws.
Action build_np_server_optin_action();

// Whether Windows Server enforces a Network Protection mode: Defender ignores Block and Audit there until
// AllowNetworkProtectionOnWinServer is on, and on Windows Server 2016 and 2012 R2 (builds up to
// NP_DOWNLEVEL_LAST_BUILD) until AllowNetworkProtectionDownLevel is on as well. Microsoft documents reading both
// through Get-MpPreference, which is where the judgment takes them from.
struct NpServerOptIn
{
    bool applies = false;              // a server, and the mode is Block (1) or Audit (2)
    std::vector<std::string> required; // the opt-ins this build needs, in the order they are set
    std::vector<std::string> missing;  // the required ones read as off (false or 0)
    std::vector<std::string> unknown;  // the required ones not read, or that cannot be judged (build unknown)
    bool build_unknown = false;        // the Windows build was not read: the down-level opt-in cannot be judged

    // true: every opt-in is on; false: one is positively off; nullopt: not a case for the opt-in, or unknown.
    std::optional<bool> enforced() const;
    // The one command that sets every opt-in not known to be on ("Set-MpPreference -X $true -Y $true"); empty
    // when there is none.
    std::string command() const;
    // In the run's language: "not enforced", "enforcement unknown" or "enforced"; empty when the opt-in is no
    // case here.
    std::string verdict() const;
    // The verdict and why ("not enforced: Windows Server ignores ..."); empty when the opt-in is no case here.
    std::string finding() const;
    // "CVN never sets it on its own - set it with: {command}"; empty without a command.
    std::string advice() const;
};

// The down-level opt-in beside AllowNetworkProtectionOnWinServer.
inline constexpr std::string_view NP_DOWNLEVEL_OPTIN_PARAM = "AllowNetworkProtectionDownLevel";
// Windows Server 2016 is build 14393 (2012 R2 is 9600); Windows Server 2019 (17763) and later need only
// AllowNetworkProtectionOnWinServer.
inline constexpr std::int64_t NP_DOWNLEVEL_LAST_BUILD = 14393;

// The judgment for a Network Protection mode (as read, or a plan's target) on a machine of this role and build,
// with the opt-ins taken from a preference map. Never throws.
NpServerOptIn np_server_optin(bool is_server, const std::optional<std::int64_t>& os_build, const json& np_mode,
                              const json& prefs);
} // namespace cvn::backend
