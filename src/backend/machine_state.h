#pragma once

#include "backend/capability.h"
#include "backend/events.h"
#include "backend/policy.h"
#include "backend/powershell.h"
#include "json.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cvn
{
// How a state read's PowerShell run ended when it did not run to its end.
struct ReadFailure
{
    backend::BatchEnding ending = backend::BatchEnding::failed;
    // The runner's message ("PowerShell timed out after 120s").
    std::string error;
    // The time-out the run had, in seconds.
    int timeout_s = 0;
    // The sections of the run that gave no answer, in read order; the first one of a timed-out run is the
    // one that hung, the others never started.
    std::vector<std::string> unanswered;
};

// Everything read from the machine at one moment. A record is a value: new
// reads build new records and never edit one another thread may hold. The
// live capability profile and policy may be shared between records and are
// never changed after detection.
struct MachineState
{
    std::string generated_at;
    json capability = json::object();
    std::vector<std::string> policy_managed;
    std::vector<std::string> policy_managed_asr;
    json status = json::object();
    json prefs = json::object();
    json exclusions = json::object();
    json cfa = json::object();
    std::optional<std::int64_t> smart_app_control;
    json asr_config = json::array();
    json asr_global_exclusions = json::array();
    json asr_rule_exclusions = json::array();
    json exploit_protection = json::array();
    json settings = json::array();
    std::shared_ptr<const backend::CapabilityProfile> _capability;
    std::shared_ptr<const backend::PolicyInfo> _policy;
    // Present only when events were read.
    std::optional<std::vector<backend::EventRecord>> events;
    std::optional<std::vector<backend::EventRecord>> cfa_events;
    std::optional<std::vector<backend::EventRecord>> detections;
    std::optional<std::vector<backend::EventRecord>> np_events;
    // How each family's read went, by the key of its list ("events", "cfa_events", "detections", "np_events");
    // empty when events were not read. The list of a failed read is empty and stands for "unknown", never "none".
    std::map<std::string, backend::EventReadOutcome> event_reads;
    // The sections of the read that failed, section key to message; present only when one did. A failed
    // section holds its reader's fail-closed defaults, which must never pass for a machine that has nothing.
    std::optional<json> failed_sections;
    // Why the policy registry could not be read; present only then. Every setting and rule counts as managed
    // although no policy may exist, so the front ends say "policy state unknown" (i18n::policy_unknown_text).
    std::optional<std::string> policy_read_error;
    // Present only when the read's PowerShell run was cut short or failed as a whole; failed_sections then
    // names each section it left without an answer, with the cause. Not part of the JSON form.
    std::optional<ReadFailure> read_failure;
    // Present only in a record from merge_elevated_exclusions.
    std::optional<std::string> elevated_exclusions_at;
    std::optional<bool> elevated_exclusions_stale;

    // A record from a read: one that carries its live capability and policy.
    bool has_live_objects() const { return _capability && _policy; }
};
} // namespace cvn
