#pragma once

#include "backend/actions.h"
#include "backend/powershell.h"
#include "json.h"
#include "model/settings_schema.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cvn::backend
{
// Plain access to Defender: read scripts with their parsers, and builders of write actions. Nothing here keeps
// state, so every function may be called from any thread.

// Defender fills the admin-gated list fields with a placeholder for anyone who is not an administrator.
// Older platforms print it as "N/A: Must be and administrator to view exclusions", hence two markers.
inline constexpr std::string_view ADMIN_ONLY_SENTINEL = "Must be an administrator";
inline constexpr std::string_view ADMIN_ONLY_SENTINEL_LEGACY = "Must be and administrator";

// The list fields that only an administrator can read, in the order the elevated read selects them.
inline constexpr std::array<std::string_view, 9> ADMIN_GATED_FIELDS = {
    "ExclusionPath",
    "ExclusionProcess",
    "ExclusionExtension",
    "ExclusionIpAddress",
    "AttackSurfaceReductionOnlyExclusions",
    "AttackSurfaceReductionRules_RuleSpecificExclusions",
    "AttackSurfaceReductionRules_RuleSpecificExclusions_Id",
    "ControlledFolderAccessAllowedApplications",
    "ControlledFolderAccessProtectedFolders",
};

// The read scripts. Each is one line; the runner adds the prolog and the JSON conversion.
inline constexpr std::string_view STATUS_SCRIPT =
    "Get-MpComputerStatus | Select-Object "
    "AMRunningMode,AMProductVersion,AMEngineVersion,AMServiceEnabled,AntivirusEnabled,AntivirusSignatureVersion,"
    "AntivirusSignatureLastUpdated,RealTimeProtectionEnabled,BehaviorMonitorEnabled,IoavProtectionEnabled,"
    "OnAccessProtectionEnabled,NISEnabled,IsTamperProtected,TamperProtectionSource,QuickScanAge,FullScanAge,"
    "QuickScanEndTime,FullScanEndTime,DefenderSignaturesOutOfDate";
inline constexpr std::string_view PREFS_SCRIPT =
    "Get-MpPreference | Select-Object "
    "DisableRealtimeMonitoring,DisableBehaviorMonitoring,DisableIOAVProtection,DisableScriptScanning,"
    "DisableEmailScanning,DisableArchiveScanning,DisableRemovableDriveScanning,DisableScanningNetworkFiles,"
    "DisableBlockAtFirstSeen,MAPSReporting,SubmitSamplesConsent,CloudBlockLevel,CloudExtendedTimeout,PUAProtection,"
    "EnableNetworkProtection,EnableControlledFolderAccess,AllowNetworkProtectionOnWinServer,"
    "AllowNetworkProtectionDownLevel,"
    "AttackSurfaceReductionRules_Ids,AttackSurfaceReductionRules_Actions,AttackSurfaceReductionOnlyExclusions,"
    "AttackSurfaceReductionRules_RuleSpecificExclusions,AttackSurfaceReductionRules_RuleSpecificExclusions_Id,"
    "ControlledFolderAccessAllowedApplications,ControlledFolderAccessProtectedFolders,ExclusionPath,"
    "ExclusionProcess,ExclusionExtension,ExclusionIpAddress";
// Runs only inside the one-shot elevated read.
inline constexpr std::string_view EXCLUSIONS_READ_SCRIPT =
    "Get-MpPreference | Select-Object "
    "ExclusionPath,ExclusionProcess,ExclusionExtension,ExclusionIpAddress,AttackSurfaceReductionOnlyExclusions,"
    "AttackSurfaceReductionRules_RuleSpecificExclusions,AttackSurfaceReductionRules_RuleSpecificExclusions_Id,"
    "ControlledFolderAccessAllowedApplications,ControlledFolderAccessProtectedFolders";
inline constexpr std::string_view SAC_SCRIPT =
    "(Get-ItemProperty -Path 'HKLM:\\SYSTEM\\CurrentControlSet\\Control\\CI\\Policy' -Name "
    "VerifiedAndReputablePolicyState -ErrorAction Stop).VerifiedAndReputablePolicyState";

inline constexpr int STATUS_JSON_DEPTH = 5;
// The ASR per-rule exclusion fields nest one level deeper than the rest.
inline constexpr int PREFS_JSON_DEPTH = 6;
inline constexpr int SAC_JSON_DEPTH = 5;

// Turns Windows PowerShell's JSON artefacts into clean values, through lists and maps (keys untouched): a text
// that is exactly "/Date(<ms>)/" becomes the local timestamp "YYYY-MM-DDTHH:MM:SS"; zero, negative and
// unrepresentable times (Defender's "never") become null. Everything else is kept. Never throws.
json normalize_ps_json(const json& value);

// True for a text holding the administrator-only placeholder (either spelling, any letter case).
bool is_admin_placeholder(const json& value);

// The admin-gated fields of a preference map in the one form every reader relies on: a field that shows the
// administrator-only placeholder (as text or as a list entry) could not be read and becomes null; any other
// field is a list (Defender's null for an empty list becomes [], a single value a list of one). A field the map
// does not hold stays absent, which also counts as unreadable. Anything but a map is returned unchanged.
json clean_admin_lists(json prefs);

// Whether a cleaned preference map holds this admin-gated field as read (a list).
bool list_readable(const json& prefs, std::string_view field);

// The admin-gated fields an add or remove with this setting key changes ("exclusion:path" gives ExclusionPath,
// a per-rule ASR key both per-rule fields); empty for any other key.
std::vector<std::string_view> list_fields_of(std::string_view setting_key);

// How the exclusion check judges an entry added to the list this setting key names ("exclusion:ip" gives
// ExclusionList::ip, every ASR exclusion key ExclusionList::asr); nullopt for a key that names no such list.
std::optional<util::ExclusionList> exclusion_list_of(std::string_view setting_key);

// The list conversion of the exclusion groups: null gives [], a list gives its entries as text, any other
// value a one-entry list. Null entries and placeholders are left out. Never throws.
std::vector<std::string> to_text_list(const json& value);

// to_text_list of a readable field of a cleaned map, null for an unreadable one.
json readable_text_list(const json& prefs, std::string_view field);

// The computer status, field name to value, dates converted. With FETCH runs STATUS_SCRIPT now; otherwise
// parses the given payload. A failed read, or a payload that is not a map, gives an empty map. Never throws
// for PowerShell trouble.
json get_computer_status(const Raw& raw = FETCH);

// The preference map, dates converted and the admin-gated fields cleaned (clean_admin_lists). With FETCH runs
// PREFS_SCRIPT now (depth 6); otherwise parses the given payload. An empty map means the read failed. Never throws for
// PowerShell trouble.
json get_preferences(const Raw& raw = FETCH);

// The payload of the elevated exclusion read reduced to exactly the nine admin-gated fields, dates converted and
// cleaned: each a list, or null where Defender showed its placeholder even to the elevated read (a policy that
// hides the lists from administrators). Anything but a map gives an empty map.
json parse_exclusion_prefs(const json& raw);

// {"path", "process", "extension", "ip"}, each a list of text, or null where the field could not be read
// (list_readable). Given preferences (a map, even an empty one) are used as they are and nothing runs; only an
// absent argument reads the preferences afresh. A given value that is not a map counts as no data (all null).
json get_exclusions(const std::optional<json>& prefs = std::nullopt);

// {"allowed_apps", "protected_folders"}, each a list of text or null; `prefs` as for get_exclusions.
json get_cfa_lists(const std::optional<json>& prefs = std::nullopt);

// The Smart App Control state (0 Off, 1 Enforce, 2 Evaluation) read from the registry. With FETCH runs
// SAC_SCRIPT now; otherwise parses the given payload. Anything but an integer gives nullopt. Never throws for
// PowerShell trouble.
std::optional<std::int64_t> read_smart_app_control(const Raw& raw = FETCH);

// The feature state of one catalog row from already-read data, through the catalog's conversion: status rows
// from `status`, preference rows from `prefs`, Smart App Control from `sac` (read afresh only when it is
// FETCH). Device Guard rows come from the capability profile, not from here: they give null.
json current_feature_state(const model::Setting& setting, const json& status, const json& prefs,
                           const Raw& sac = FETCH);

// Write builders. Each returns one Action and never touches the system; every value in a command passes
// through ps_quote. Bad input throws std::invalid_argument (util::EmptyExclusionTarget among them) and builds
// nothing.

// Set-MpPreference for one settable row. new_value is the normalised feature state (a boolean for flag rows,
// an integer otherwise); old_value is `current` as given. Throws for a read-only row or an invalid state.
Action set_setting_action(const model::Setting& setting, const json& desired_feature_state,
                          const std::optional<json>& current_feature_state = std::nullopt, bool managed = false);

// The exclusion kinds "path", "process", "extension" and "ip"; any other throws std::invalid_argument.
// Path and process targets pass util::require_exclusion_target; extensions and addresses must not be empty.
Action add_exclusion_action(std::string_view kind, const std::string& value);
// Removal uses the stored entry verbatim, so legacy entries in report or device notation still match.
Action remove_exclusion_action(std::string_view kind, const std::string& value);

// Controlled Folder Access lists. Add builders gate the path through util::require_exclusion_target; remove
// builders use it verbatim.
Action add_cfa_allowed_app_action(const std::string& path);
Action add_cfa_protected_folder_action(const std::string& path);
Action remove_cfa_allowed_app_action(const std::string& path);
Action remove_cfa_protected_folder_action(const std::string& path);

// A rollback's restore of one admin-gated list: on the elevated side, entries of the list that are not among
// `entries` or `kept` are removed and missing `entries` added (compared as Defender compares them, without regard
// to case); `kept` are entries the rollback leaves as they stand (neither added nor removed), such as the
// snapshot's entries the exclusion check refuses. setting_key names the list as its add and remove actions do
// ("exclusion:path", "asr:exclusion:global", "cfa:allowed_app", ...); a restore that can re-add exclusions or
// allowed apps, or remove protected folders, carries the "lowers protection" note. The action's restore_plan
// holds "entries" and "kept", "adds" and "removes" as null (not compared with a live list yet) and no "risky"
// entries (the caller judges them). Throws std::invalid_argument for another key.
Action restore_list_action(std::string_view setting_key, const std::vector<std::string>& entries,
                           const std::vector<std::string>& kept = {});
// The same for the per-rule ASR exclusions, as (rule GUID, path) pairs; key KEY_ASR_RULE_EXCLUSIONS; in
// restore_plan each pair is "guid|path" (the GUID normalised). Throws std::invalid_argument for an invalid GUID.
Action restore_rule_exclusions_action(const std::vector<std::pair<std::string, std::string>>& pairs,
                                      const std::vector<std::pair<std::string, std::string>>& kept = {});
// A restore's entry of the per-rule list, "guid|path", split; nullopt without the bar.
std::optional<std::pair<std::string, std::string>> split_rule_entry(std::string_view entry);

Action update_signatures_action();

// A MpCmdRun scan that Defender runs on in the background. scan_type is "quick", "full" or "custom" in any
// letter case; a custom scan needs an absolute path (a drive root stays a root). Throws std::invalid_argument
// otherwise.
Action start_scan_action(std::string_view scan_type = "quick", const std::optional<std::string>& path = std::nullopt);
} // namespace cvn::backend
