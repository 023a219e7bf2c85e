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
inline constexpr std::string_view SKIP_UNSUPPORTED = "unsupported";
inline constexpr std::string_view SKIP_INVALID = "invalid";

// The note on a setting or rule action while Defender runs passive: the value is stored but not enforced.
inline constexpr std::string_view PASSIVE_NOTE = "Defender is passive - written but inactive until it is the active AV";

struct SkippedItem
{
    std::string key;
    std::string reason; // SKIP_*
    std::string detail;
};

struct PlanResult
{
    std::vector<Action> actions;
    std::vector<std::string> unchanged;
    std::vector<SkippedItem> skipped;

    // "{n} change(s), {n} unchanged, {n} skipped".
    std::string summary() const;
};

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
// invalid, with a reason) are reported, never planned; an action that lowers protection keeps its exact
// target and carries the note "lowers protection: {old} -> {new}". Untrusted profile content never throws.
PlanResult plan(const model::Profile& profile, const json& prefs, const json& status, const json& asr_config,
                const CapabilityProfile& capability, const PolicyInfo& policy);
} // namespace cvn::backend
