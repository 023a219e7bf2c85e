#pragma once

#include "backend/actions.h"
#include "backend/capability.h"
#include "backend/policy.h"
#include "json.h"
#include "model/profiles.h"

#include <optional>
#include <string>
#include <vector>

// The one "apply a desired state" engine: the honest diff between a profile and
// the live state, used by profile and preset apply and by rollback.
namespace cvn::backend
{
inline constexpr std::string_view SKIP_UNKNOWN = "unknown";
inline constexpr std::string_view SKIP_MANAGED = "managed";
// Skipped as managed only because the policy could not be read: no policy may exist, so it is not "managed".
inline constexpr std::string_view SKIP_POLICY_UNKNOWN = "policy_unknown";
inline constexpr std::string_view SKIP_UNSUPPORTED = "unsupported";
inline constexpr std::string_view SKIP_INVALID = "invalid";
// A step the program never takes on its own: Windows Server's Network Protection opt-in. The item names the
// command that takes it.
inline constexpr std::string_view SKIP_SERVER_OPTIN = "server_opt_in";

// The note on a setting or rule action while Defender runs passive: the value is stored but not enforced.
inline constexpr std::string_view PASSIVE_NOTE = "Defender is passive - written but inactive until it is the active AV";

struct SkippedItem
{
    std::string key;
    std::string reason; // SKIP_*
    std::string detail;
    std::string command = {}; // the PowerShell command that would take the step (SKIP_SERVER_OPTIN); else empty
};

// The reason of a value a never-lowering plan keeps because it is already stronger than the target.
inline constexpr std::string_view KEPT_STRONGER = "stronger";

struct PlanResult
{
    std::vector<Action> actions;
    std::vector<std::string> unchanged;
    std::vector<SkippedItem> skipped;
    // Values already stronger than the target, kept by a never-lowering plan (reason KEPT_STRONGER, detail
    // "{live} is stronger than {target}").
    std::vector<SkippedItem> kept;

    // "{n} change(s), {n} unchanged, {n} skipped", with "{n} kept (stronger)" before the skipped when there are.
    std::string summary() const;
};

struct PlanOptions
{
    // Keep every value and rule mode already stronger than the profile's target (what a preset does, like the
    // fleet script); false applies the profile exactly, weakening included (profile files, rollback).
    bool never_lower = false;
};

// How the target compares with the live value in protection strength: negative when the target is weaker,
// zero when equal, positive when stronger; nullopt when there is no telling (an unknown value, a choice without
// a strength order). A protection flag is stronger on; a number range stronger higher; a choice follows the
// catalog's upgrade order. The fleet script judges its targets by the same orders. Never throws.
std::optional<int> compare_strength(const model::Setting& row, const json& current, const json& target);
// The same for ASR modes (Disabled < Audit < Warn < Block); nullopt when either mode is unreadable.
std::optional<int> compare_asr_strength(const json& current, const json& target);

// The note "lowers protection: ..." for an action that leaves the machine weaker than its old value says it is:
// a setting or ASR rule set to a weaker value ("{old} -> {new}"), an exclusion or an allowed app added, a
// protected folder removed. nullopt when it does not, or when the old value is unknown. Never throws.
std::optional<std::string> lowering_note(const Action& action);

// A profile frozen from read data: every settable row's value found in prefs, every known rule whose mode
// was read (never "Unknown"), the global ASR-only exclusions. A prefs that is not a map or an asr_config
// that is not a list counts as empty. Never throws.
model::Profile profile_from_state(const json& prefs, const json& asr_config, const std::string& name = "Custom");

// The actions that bring the live state to the profile: settings first, then ASR rules, then ASR-only
// exclusions, each in profile order. Unchanged keys and skipped entries (unknown, managed, unsupported,
// invalid, with a reason) are reported, never planned; on a server whose Network Protection will run Block or
// Audit without the opt-in Windows Server needs for it, the opt-in is one more skipped item (key
// KEY_NP_SERVER_OPTIN, reason SKIP_SERVER_OPTIN, the command that sets it), never an action; an action that lowers
// protection keeps its exact target and carries the note "lowers protection: {old} -> {new}". Untrusted profile content
// never throws. With never_lower, a value or mode already stronger than the target is kept (listed in kept), never
// planned.
PlanResult plan(const model::Profile& profile, const json& prefs, const json& status, const json& asr_config,
                const CapabilityProfile& capability, const PolicyInfo& policy, const PlanOptions& options = {});
} // namespace cvn::backend
