#pragma once

#include "backend/actions.h"
#include "backend/capability.h"
#include "backend/events.h"
#include "backend/powershell.h"
#include "json.h"
#include "util/paths.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Attack Surface Reduction: the mode of every rule as the preference read
// reports it, the global and per-rule ASR exclusions, the ASR block and audit
// events, and the write actions for rule modes and ASR exclusions.
namespace cvn::backend
{
// 1121 block, 1122 audit.
inline constexpr std::array<int, 2> ASR_EVENT_IDS{1121, 1122};

// The mode code and name of a rule whose mode could not be read.
inline constexpr int ASR_CODE_UNKNOWN = -1;
inline constexpr std::string_view ASR_ACTION_UNKNOWN = "Unknown";

inline constexpr std::string_view UNKNOWN_RULE_CATEGORY = "Unknown";
inline constexpr std::string_view UNKNOWN_RULE_NOTE = "GUID not in the CVN catalog - shown but not managed.";
// The note on a global exclusion built because per-rule exclusions are missing.
inline constexpr std::string_view GLOBAL_EXCLUSION_WARNING =
    "WARNING: per-rule exclusions are not available on this platform - this is a GLOBAL ASR exclusion that "
    "weakens protection for ALL ASR rules, not just the one that fired. Review carefully before applying.";

// One row of the ASR configuration, a map with the keys number (null outside the catalog), guid, name, category,
// recommended (null when none), action_code, action, configured, state_known, preview, server_only, noisy, note,
// docs_url and known, in this order.
using AsrConfigRow = json;
// One per-rule ASR exclusion: a map with guid (canonical), rule_number (null outside the catalog), rule_name and
// path.
using AsrRuleExclusionRow = json;

// One row per catalog rule in catalog order, then one per configured GUID outside the catalog. An empty map or
// any non-map (a failed preference read) gives every catalog rule the mode Unknown (-1) with configured and
// state_known false; a mode value that cannot be read is Unknown too, never Disabled. Runs a fresh preference
// read only when prefs is absent; a given map never starts PowerShell. Never throws.
std::vector<AsrConfigRow> get_asr_config(const std::optional<json>& prefs = std::nullopt);
// The global ASR-only exclusions (AttackSurfaceReductionOnlyExclusions) as text; a single value is a list of one.
// Reads afresh only when prefs is absent. Never throws.
std::vector<std::string> get_global_asr_exclusions(const std::optional<json>& prefs = std::nullopt);
// The per-rule exclusions, GUID list and path list paired by position up to the shorter one; a pair missing
// either side or whose path is blank is skipped. Reads afresh only when prefs is absent. Never throws.
std::vector<AsrRuleExclusionRow> get_rule_specific_exclusions(const std::optional<json>& prefs = std::nullopt);

// The ASR record of one raw row: event_id, mode ("block" for 1121, else "audit"), time_created, detection_time,
// rule_guid (as found), rule_name, rule_known, process_name, path, target_commandline, engine_version, raw.
// Process and path are translated from NT device form through the machine's device map, or the given one.
// Never throws.
EventRecord asr_event_record(const RawEventRow& row);
EventRecord asr_event_record(const RawEventRow& row, const util::DeviceMap& devices);

// The ASR records, newest first, with the read's outcome (read_operational_events): read now (FETCH) or from the
// pre-fetched event section. Never throws for PowerShell trouble.
EventRead get_asr_events(int max_events = DEFAULT_MAX_EVENTS, std::span<const int> ids = ASR_EVENT_IDS,
                         const Raw& raw = FETCH);
// The ASR records of raw event XML texts, in the given order. Fails like parse_event_xml.
std::vector<EventRecord> parse_events_from_xml(const std::vector<std::string>& texts);

// Set one rule's mode with Add-MpPreference (other rules stay as they are). action is a name or code in any
// accepted spelling; old_action is recorded as given. Throws std::invalid_argument for an invalid action (checked
// first) or a GUID without the canonical shape.
Action set_rule_action(std::string_view guid, const json& action, const std::optional<json>& old_action = std::nullopt,
                       bool managed = false);

// Global ASR-only exclusions. The add builder passes the path through the exclusion-target gate (throws
// util::EmptyExclusionTarget or std::invalid_argument); the remove builder keeps it verbatim so it matches the
// stored entry.
Action add_global_exclusion_action(const std::optional<std::string>& path);
Action remove_global_exclusion_action(const std::string& path);
// Per-rule ASR exclusions; the GUID is checked (std::invalid_argument) before the path. The caller checks that
// the platform supports them.
Action add_rule_specific_exclusion_action(std::string_view guid, const std::optional<std::string>& path);
Action remove_rule_specific_exclusion_action(std::string_view guid, const std::string& path);

// The narrowest exclusion the platform allows for the reported file: per-rule when supported, otherwise a
// global ASR exclusion carrying GLOBAL_EXCLUSION_WARNING as its note. Throws like the add builders.
Action build_exclusion_from_event(std::string_view guid, const std::optional<std::string>& path,
                                  const CapabilityProfile& capability);
} // namespace cvn::backend
