#pragma once

#include "backend/policy.h"
#include "backend/powershell.h"
#include "json.h"
#include "model/settings_schema.h"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// What this machine supports, found by one PowerShell probe: OS facts, language mode, Defender's cmdlets and
// running mode, the parameter lists of Set-/Add-MpPreference and the running Device Guard services.
namespace cvn::backend
{
// Capability states of a setting.
inline constexpr std::string_view STATE_AVAILABLE = "available";
inline constexpr std::string_view STATE_UNSUPPORTED = "unsupported";
inline constexpr std::string_view STATE_MANAGED = "managed";
inline constexpr std::string_view STATE_READONLY = "readonly";

// The newer Add-MpPreference parameters for per-rule ASR exclusions.
inline constexpr std::array<std::string_view, 2> RULE_SPECIFIC_EXCLUSION_PARAMS{
    "AttackSurfaceReductionRules_RuleSpecificExclusions", "AttackSurfaceReductionRules_RuleSpecificExclusions_Id"};

// Error texts the probe records.
inline constexpr std::string_view PROBE_FAILED_ERROR = "PowerShell is not available or the capability probe failed.";
inline constexpr std::string_view OS_INFO_ERROR = "Could not read OS information.";
inline constexpr std::string_view DEFENDER_MISSING_ERROR =
    "Get-MpComputerStatus unavailable (Defender module missing?).";
// Followed by the query's own message.
inline constexpr std::string_view DEVICE_GUARD_ERROR = "Could not read the Device Guard state: ";

// The probe's findings. A plain value; copy freely.
struct CapabilityProfile
{
    bool powershell_available = false;
    std::string language_mode;
    bool defender_available = false;
    bool is_elevated = false;
    // The machine as Win32_ComputerSystem names it: its name, the domain it is joined to or the workgroup it is
    // in; absent when the query failed (or, for domain and workgroup, when the other one applies).
    std::optional<std::string> computer_name;
    std::optional<std::string> domain;
    std::optional<bool> part_of_domain;
    std::optional<std::string> workgroup;
    std::string os_caption;
    std::string os_version;
    std::optional<std::int64_t> os_build;
    std::string edition_id;
    // 1 workstation, 2 domain controller, 3 server.
    std::optional<std::int64_t> product_type;
    bool is_server = false;
    std::string ps_version;
    std::string am_product_version;
    std::string am_running_mode;
    std::optional<bool> is_tamper_protected;
    // 1 Credential Guard, 2 memory integrity (HVCI). Absent when the probe could not tell (the Device Guard
    // query failed); empty when the machine has no Device Guard class, so nothing of it runs.
    std::optional<std::vector<std::int64_t>> security_services_running;
    std::set<std::string> set_mp_params;
    std::set<std::string> add_mp_params;
    std::vector<std::string> errors;

    // Passive or EDR block mode: writes succeed but Defender does not enforce them.
    bool is_passive() const;
    // ConstrainedLanguage (any case, blanks around): reads work, applying changes does not.
    bool is_constrained_language() const;
    // Absent when the Device Guard state is unknown: never shown as off.
    std::optional<bool> credential_guard_running() const;
    std::optional<bool> hvci_running() const;

    // Whether Set-MpPreference takes the parameter (exact spelling). With an unknown parameter list, every
    // parameter is assumed supported exactly when Defender is available.
    bool has_set_param(std::string_view param) const;
    // Whether Add-MpPreference takes a per-rule ASR exclusion parameter; false when its list is unknown.
    bool supports_rule_specific_exclusions() const;
    // STATE_READONLY for a read-only row, else STATE_MANAGED when the policy (if given) manages the key (every
    // key after a failed policy read), else STATE_UNSUPPORTED for an MpPreference row whose parameter is not
    // supported, else STATE_AVAILABLE.
    std::string_view setting_state(const model::Setting& setting, const PolicyInfo* policy = nullptr) const;
    std::string_view setting_state(const model::Setting& setting, const PolicyInfo& policy) const;

    // The serialised form (fixed key order; the parameter sets are summarised as "set_mp_param_count").
    json to_dict() const;
};

namespace capability
{
// The probe script (CR LF line ends); its first line is the comment "# CVN-CAPABILITY-PROBE".
extern const std::string DETECT_SCRIPT;

// Whether this process runs with administrator rights; false off Windows. Thread-safe.
bool is_elevated();

// Runs the probe (FETCH) or parses a pre-fetched probe result; anything but a map is a failed probe, recorded
// in errors. is_elevated is always set. Never throws for PowerShell trouble; thread-safe.
CapabilityProfile detect(const Raw& raw = FETCH);

// The flag reading of IsTamperProtected: absent stays absent, booleans kept, numbers true when non-zero, text
// "true"/"1" and "false"/"0" (trimmed, any case); anything else absent.
std::optional<bool> read_flag(const json& value);
} // namespace capability
} // namespace cvn::backend
