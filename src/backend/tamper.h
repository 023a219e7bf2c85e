#pragma once

#include "backend/actions.h"
#include "json.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace cvn
{
struct MachineState;
}

// Tamper Protection makes Defender silently ignore writes to its core settings.
// Nothing here ever tries to switch it off; this knows which settings it guards
// (Microsoft's documented list plus what was seen blocked on this machine) and
// checks after every write that what was intended is live.
namespace cvn::backend::tamper
{
inline constexpr std::string_view SECURITY_SETTINGS_URI = "windowsdefender://threatsettings";
inline constexpr std::string_view OBSERVED_FILE = "tamper_observed.json";

// The settings Microsoft documents as guarded, in catalog-key form.
const std::set<std::string>& documented_protected_keys();

// The keys proven blocked on this machine, loaded from the data folder once per process. A missing or
// damaged store gives none. Never throws. Thread-safe, as are all functions here.
std::set<std::string> observed_protected_keys();
// Merges the plain setting keys (non-empty, no ":") into the store and the cache; nothing happens when none
// remain. A write failure is ignored: the cache still holds the keys for this run.
void record_observed(const std::vector<std::string>& keys);
// Drops the cache so the next use reads the store again.
void reset_observed_cache();

std::set<std::string> protected_keys();
bool is_protected(std::string_view key);

// True only for a non-empty capability map whose "is_tamper_protected" is true.
bool is_active(const json& capability);

// The set actions, in order, whose setting key is protected.
std::vector<Action> affected_settings(const std::vector<Action>& actions);

// One blocked record per applied set or ASR action whose live value (read back in `state`) differs from the
// intended one: a map {"setting_key", "label", "intended", "live"}. Missing rows and unknown live values are
// never reported. Never throws.
std::vector<json> verify_applied(const std::vector<Action>& applied, const MachineState& state);

// Whether the state shows the set or ASR action's intended value; absent when it cannot tell (another kind, a
// missing row, an unknown live value). `live` receives the live value when there is one.
std::optional<bool> shows_intended(const Action& action, const MachineState& state, json* live = nullptr);
} // namespace cvn::backend::tamper
