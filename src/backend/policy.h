#pragma once

#include "backend/powershell.h"
#include "json.h"

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

// Which Defender values Group Policy or Intune manages, read from the policy
// registry locations. Unknown means managed: a failed read marks every
// setting and every ASR rule as managed, so nothing is ever written over a
// value whose policy status cannot be known.
namespace cvn::backend
{
inline constexpr std::string_view POLICY_BASE_PATH = "HKLM:\\SOFTWARE\\Policies\\Microsoft\\Windows Defender";
inline constexpr std::string_view ASR_RULES_POLICY_PATH =
    "HKLM:\\SOFTWARE\\Policies\\Microsoft\\Windows Defender\\Windows Defender Exploit Guard\\ASR\\Rules";
inline constexpr std::string_view MDM_POLICY_PATH =
    "HKLM:\\SOFTWARE\\Microsoft\\PolicyManager\\current\\device\\Defender";
// The one MDM value through which Intune sets ASR rule modes: "guid=code" pairs joined by "|".
inline constexpr std::string_view MDM_ASR_RULES_VALUE = "AttackSurfaceReductionRules";

// What the policy registry says. A plain value; copy freely.
struct PolicyInfo
{
    // Setting keys governed by a GPO or MDM value.
    std::set<std::string> managed_settings;
    // Canonical rule GUID -> the action code the policy sets, as text (e.g. "1").
    std::map<std::string, std::string> managed_asr;
    // The registry payload exactly as read (section name -> values or null); empty after a failed read.
    json raw = json::object();
    // False when the registry could not be read: then everything counts as managed.
    bool available = true;
    // True when an Intune ASR value was present but unreadable: then every rule counts as managed.
    bool all_asr_managed = false;
    // Why the read failed, as the failure said it; empty while available.
    std::string error;

    // Whether the setting may not be written: true for every key when the read failed.
    bool is_managed(std::string_view setting_key) const;
    // Whether the rule (any spelling the GUID normaliser accepts) is set by policy: true for every GUID when
    // the read failed or Intune's rule list could not be parsed.
    bool is_asr_managed(std::string_view guid) const;
    // Why no setting can be told managed or not: the read's error while the read failed, else absent. A
    // setting then counts as managed although no policy may exist, so say this (i18n::policy_unknown_text)
    // instead of "managed".
    std::optional<std::string> unknown_reason() const;
    // As unknown_reason for the ASR rules: also when Intune's rule list could not be parsed.
    std::optional<std::string> asr_unknown_reason() const;
};

namespace policy
{
struct PolicySection
{
    std::string_view name;
    std::string_view path;
};
// The registry keys read, as logical section name -> path, in read order.
inline constexpr std::array<PolicySection, 9> POLICY_SECTIONS{{
    {"root", POLICY_BASE_PATH},
    {"rtp", "HKLM:\\SOFTWARE\\Policies\\Microsoft\\Windows Defender\\Real-Time Protection"},
    {"scan", "HKLM:\\SOFTWARE\\Policies\\Microsoft\\Windows Defender\\Scan"},
    {"spynet", "HKLM:\\SOFTWARE\\Policies\\Microsoft\\Windows Defender\\Spynet"},
    {"mpengine", "HKLM:\\SOFTWARE\\Policies\\Microsoft\\Windows Defender\\MpEngine"},
    {"np", "HKLM:\\SOFTWARE\\Policies\\Microsoft\\Windows Defender\\Windows Defender Exploit Guard\\Network "
           "Protection"},
    {"cfa", "HKLM:\\SOFTWARE\\Policies\\Microsoft\\Windows Defender\\Windows Defender Exploit Guard\\Controlled "
            "Folder Access"},
    {"asr", ASR_RULES_POLICY_PATH},
    {"mdm", MDM_POLICY_PATH},
}};

struct GpoMapping
{
    std::string_view section;
    std::string_view value_name;
    std::string_view setting_key;
};
// The Group Policy value that governs each settable catalog row.
inline constexpr std::array<GpoMapping, 16> POLICY_MAP{{
    {"rtp", "DisableRealtimeMonitoring", "realtime_monitoring"},
    {"rtp", "DisableBehaviorMonitoring", "behavior_monitoring"},
    {"rtp", "DisableIOAVProtection", "ioav_protection"},
    {"rtp", "DisableScriptScanning", "script_scanning"},
    {"scan", "DisableEmailScanning", "email_scanning"},
    {"scan", "DisableArchiveScanning", "archive_scanning"},
    {"scan", "DisableRemovableDriveScanning", "removable_drive_scanning"},
    {"scan", "DisableScanningNetworkFiles", "scan_network_files"},
    {"spynet", "SpynetReporting", "maps_reporting"},
    {"spynet", "SubmitSamplesConsent", "submit_samples_consent"},
    {"spynet", "DisableBlockAtFirstSeen", "block_at_first_seen"},
    {"mpengine", "MpCloudBlockLevel", "cloud_block_level"},
    {"mpengine", "MpBafsExtendedTimeout", "cloud_extended_timeout"},
    {"root", "PUAProtection", "pua_protection"},
    {"np", "EnableNetworkProtection", "network_protection"},
    {"cfa", "EnableControlledFolderAccess", "controlled_folder_access"},
}};

struct MdmMapping
{
    std::string_view csp_name;
    std::string_view setting_key;
};
// Defender policy CSP value name under MDM_POLICY_PATH -> setting key. block_at_first_seen has no CSP value.
inline constexpr std::array<MdmMapping, 15> MDM_MAP{{
    {"AllowRealtimeMonitoring", "realtime_monitoring"},
    {"AllowBehaviorMonitoring", "behavior_monitoring"},
    {"AllowIOAVProtection", "ioav_protection"},
    {"AllowScriptScanning", "script_scanning"},
    {"AllowEmailScanning", "email_scanning"},
    {"AllowArchiveScanning", "archive_scanning"},
    {"AllowFullScanRemovableDriveScanning", "removable_drive_scanning"},
    {"AllowScanningNetworkFiles", "scan_network_files"},
    {"PUAProtection", "pua_protection"},
    {"EnableNetworkProtection", "network_protection"},
    {"CloudBlockLevel", "cloud_block_level"},
    {"CloudExtendedTimeout", "cloud_extended_timeout"},
    {"SubmitSamplesConsent", "submit_samples_consent"},
    {"EnableControlledFolderAccess", "controlled_folder_access"},
    {"AllowCloudProtection", "maps_reporting"},
}};

// The read-only registry script (CR LF line ends): a map with all nine section names, each holding that key's
// values or null when the key does not exist.
extern const std::string REGISTRY_SCRIPT;

// Reads the policy registry (FETCH: runs REGISTRY_SCRIPT now) or parses a pre-fetched payload. Only a map
// holding all nine sections, each a map or null, is a successful read; anything else (null, {}, a partial map)
// gives available false, with error the PowerShell error, else read_error (what the bulk read said of a
// pre-fetched section), else what was wrong with the payload; never empty. Never throws for PowerShell trouble;
// thread-safe.
PolicyInfo detect(const Raw& raw = FETCH, std::string_view read_error = {});

// (registry path, value name) of the first Group Policy value that governs the key; absent when none does.
std::optional<std::pair<std::string, std::string>> gpo_source_for(std::string_view setting_key);
// The CSP value name that governs the key under MDM_POLICY_PATH; absent when none does.
std::optional<std::string> mdm_name_for(std::string_view setting_key);

// The canonical GUID -> code text pairs of Intune's AttackSurfaceReductionRules value, or absent when the
// value cannot be parsed (not text, a piece without "=", a name that is not a GUID, an empty or non-numeric
// code). Empty pieces (a trailing "|") are skipped. Never throws.
std::optional<std::map<std::string, std::string>> parse_mdm_asr_rules(const json& value);
} // namespace policy
} // namespace cvn::backend
