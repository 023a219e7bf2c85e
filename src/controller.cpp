#include "controller.h"

#include "backend/asr.h"
#include "backend/defender_backend.h"
#include "backend/elevation.h"
#include "backend/exploit.h"
#include "backend/powershell.h"
#include "i18n.h"
#include "model/asr_rules.h"
#include "model/repr.h"
#include "model/settings_schema.h"
#include "platform/test_seams.h"
#include "util/logging.h"
#include "util/timefmt.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace cvn::controller
{
namespace
{
using backend::Raw;

const util::Logger& log()
{
    return util::get_logger("cvn.controller");
}

// Section keys in bulk-read order; the event sections only when asked for.
const std::vector<std::string>& base_sections()
{
    static const std::vector<std::string> keys{"capability", "policy", "status", "prefs", "sac", "exploit"};
    return keys;
}

std::string section_script(const std::string& key, int max_events)
{
    if (key == "capability")
        return backend::capability::DETECT_SCRIPT;
    if (key == "policy")
        return backend::policy::REGISTRY_SCRIPT;
    if (key == "status")
        return std::string(backend::STATUS_SCRIPT);
    if (key == "prefs")
        return std::string(backend::PREFS_SCRIPT);
    if (key == "sac")
        return std::string(backend::SAC_SCRIPT);
    if (key == "exploit")
        return std::string(backend::MITIGATION_SCRIPT);
    if (key == "events_asr")
        return backend::operational_events_script(backend::ASR_EVENT_IDS, max_events);
    if (key == "events_cfa")
        return backend::operational_events_script(backend::CFA_EVENT_IDS, max_events);
    if (key == "events_det")
        return backend::operational_events_script(backend::DETECTION_EVENT_IDS, max_events);
    return backend::operational_events_script(backend::NP_EVENT_IDS, max_events);
}

backend::BatchRun bulk_read(const std::vector<std::string>& keys, int max_events)
{
    backend::Sections sections;
    for (const std::string& key : keys)
        sections.emplace_back(key, section_script(key, max_events));
    backend::BatchRun run = backend::run_batch(sections, 7, state_read_timeout());
    if (run.ending != backend::BatchEnding::finished)
        log().warning("bulk read: " + run.error);
    const json& result = run.sections;
    std::vector<std::string> failed;
    for (const auto& [key, value] : result.items())
    {
        if (key.size() > 7 && key.compare(key.size() - 7, 7, "__error") == 0)
            failed.push_back(key);
    }
    std::sort(failed.begin(), failed.end());
    for (const std::string& key : failed)
    {
        const json& message = result[key];
        log().warning("bulk read: section " + model::repr_text(key.substr(0, key.size() - 7)) +
                      " failed: " + (message.is_string() ? message.get<std::string>() : message.dump()));
    }
    return run;
}

// What a section that gave no answer holds in failed_sections: the cause, in the words of the run's ending.
std::string unanswered_message(const backend::BatchRun& run)
{
    switch (run.ending)
    {
    case backend::BatchEnding::finished:
        break;
    case backend::BatchEnding::timed_out:
        return "no answer: the state read timed out after " + std::to_string(run.timeout_s) + " s";
    case backend::BatchEnding::cancelled:
        return "not read: the state read was cancelled";
    case backend::BatchEnding::not_available:
        return "no result: " + run.error;
    case backend::BatchEnding::failed:
        return "no result (the PowerShell run failed: " + run.error + ")";
    }
    return std::string(NO_SECTION_RESULT);
}

// The run's ending as the record keeps it, with the failed sections it left without an answer; absent for a
// run that went to its end.
std::optional<ReadFailure> read_failure(const backend::BatchRun& run, const std::vector<std::string>& keys,
                                        const std::optional<json>& failed)
{
    if (run.ending == backend::BatchEnding::finished)
        return std::nullopt;
    ReadFailure failure{run.ending, run.error, run.timeout_s, {}};
    for (const std::string& key : keys)
    {
        if (!run.sections.contains(key) && failed && failed->contains(key))
            failure.unanswered.push_back(key);
    }
    return failure;
}

// Smart App Control exists from Windows 11 22H2 (build 22621) on, and never on servers: elsewhere its value is
// missing by design, and a failed read of it says nothing about this machine.
bool smart_app_control_expected(const backend::CapabilityProfile& profile)
{
    return !profile.is_server && profile.os_build && *profile.os_build >= 22621;
}

// The failed sections among those asked for: an error the section reported, or no result at all.
std::optional<json> failed_sections(const backend::BatchRun& run, const std::vector<std::string>& keys,
                                    const backend::CapabilityProfile* profile)
{
    const json& bulk = run.sections;
    json failed = json::object();
    for (const std::string& key : keys)
    {
        if (key == "sac" && profile && profile->powershell_available && !smart_app_control_expected(*profile))
            continue;
        if (const auto error = bulk.find(key + "__error"); error != bulk.end())
            failed[key] = error->is_string() ? error->get<std::string>() : error->dump();
        else if (!bulk.contains(key))
            failed[key] = unanswered_message(run);
    }
    if (profile && profile->powershell_available && !profile->security_services_running &&
        !failed.contains("capability"))
    {
        for (const std::string& error : profile->errors)
        {
            if (error.rfind(backend::DEVICE_GUARD_ERROR, 0) == 0)
                failed["device_guard"] = error.substr(backend::DEVICE_GUARD_ERROR.size());
        }
    }
    if (failed.empty())
        return std::nullopt;
    return failed;
}

// What the bulk read said of one section: its error, NO_SECTION_RESULT when it gave no result, else empty.
std::string section_error(const json& bulk, const std::string& key)
{
    if (const auto error = bulk.find(key + "__error"); error != bulk.end())
        return error->is_string() ? error->get<std::string>() : error->dump();
    return bulk.contains(key) ? std::string() : std::string(NO_SECTION_RESULT);
}

// The value of one section, or null when the section is missing: the reader
// then takes its failure default and runs nothing of its own.
Raw section(const json& bulk, const std::string& key)
{
    const auto it = bulk.find(key);
    return it == bulk.end() ? json(nullptr) : *it;
}

json to_array(const std::vector<json>& rows)
{
    json out = json::array();
    for (const json& r : rows)
        out.push_back(r);
    return out;
}

// The rows with names in the user's language and the recommendation of this machine's role: the server-only rule
// is recommended on servers, so every front end and the report judge it by the server baseline there.
json localised_asr_config(const json& prefs, bool is_server)
{
    json rows = to_array(backend::get_asr_config(prefs));
    const model::AsrActionMap baseline = model::hardened_actions(is_server);
    for (json& row : rows)
    {
        if (row.contains("guid") && row["guid"].is_string() && row.contains("name") && row["name"].is_string())
            row["name"] = i18n::asr_rule_name(row["guid"].get<std::string>(), row["name"].get<std::string>());
        if (row.value("server_only", false) && row["guid"].is_string())
        {
            const std::string guid = model::normalize_guid(row["guid"].get<std::string>());
            for (const auto& [g, action] : baseline)
            {
                if (g == guid)
                    row["recommended"] = action;
            }
        }
    }
    return rows;
}

json localised_rule_exclusions(const json& prefs)
{
    json rows = to_array(backend::get_rule_specific_exclusions(prefs));
    for (json& row : rows)
    {
        if (row.contains("guid") && row["guid"].is_string() && row.contains("rule_name") &&
            row["rule_name"].is_string())
            row["rule_name"] = i18n::asr_rule_name(row["guid"].get<std::string>(), row["rule_name"].get<std::string>());
    }
    return rows;
}

// The display lists of a record from a cleaned preference map: each one null where its field could not be read,
// never an empty list that would pass for a machine without entries.
void set_display_lists(MachineState& s, const json& prefs)
{
    s.exclusions = backend::get_exclusions(prefs);
    s.cfa = backend::get_cfa_lists(prefs);
    s.asr_global_exclusions = backend::list_readable(prefs, "AttackSurfaceReductionOnlyExclusions")
                                  ? json(backend::get_global_asr_exclusions(prefs))
                                  : json(nullptr);
    s.asr_rule_exclusions = backend::list_readable(prefs, "AttackSurfaceReductionRules_RuleSpecificExclusions_Id") &&
                                    backend::list_readable(prefs, "AttackSurfaceReductionRules_RuleSpecificExclusions")
                                ? localised_rule_exclusions(prefs)
                                : json(nullptr);
}

// The posture of a read-only row that is judged (Tamper Protection), null for one that is only shown or unknown.
json judged(const model::Setting& setting, const json& current)
{
    const std::optional<std::string_view> posture = model::status_posture(setting, current);
    return posture ? json(std::string(*posture)) : json(nullptr);
}

// On Windows Server a Network Protection mode is in force only with its opt-in: without it the row is never
// "good", whatever the mode, and it says why (member "enforcement", only on servers running Block or Audit). An
// opt-in that could not be read makes no claim either way.
void judge_server_enforcement(json& row, const backend::CapabilityProfile& profile, const json& prefs)
{
    const backend::NpServerOptIn optin =
        backend::np_server_optin(profile.is_server, profile.os_build, row["current"], prefs);
    if (!optin.applies)
        return;
    const std::optional<bool> enforced = optin.enforced();
    if (!enforced)
        row["posture"] = std::string(model::POSTURE_WARN);
    else if (!*enforced)
        row["posture"] = std::string(model::POSTURE_BAD);
    const std::string command = optin.command();
    row["enforcement"] = json{{"enforced", enforced ? json(*enforced) : json(nullptr)},
                              {"opt_ins", optin.required},
                              {"missing", optin.missing},
                              {"unknown", optin.unknown},
                              {"verdict", optin.verdict()},
                              {"finding", optin.finding()},
                              {"command", command.empty() ? json(nullptr) : json(command)},
                              {"advice", command.empty() ? json(nullptr) : json(optin.advice())}};
}

json settings_rows(const backend::CapabilityProfile& profile, const backend::PolicyInfo& policy, const json& status,
                   const json& prefs, const std::optional<std::int64_t>& sac)
{
    json rows = json::array();
    for (const model::Setting& s : model::SETTINGS)
    {
        json current;
        if (s.source == model::SRC_DEVICEGUARD)
        {
            const std::optional<bool> running =
                s.key == "credential_guard" ? profile.credential_guard_running() : profile.hvci_running();
            current = model::current_feature_state(s, running ? json(*running) : json(nullptr));
        }
        else
            current = backend::current_feature_state(s, status, prefs, sac ? json(*sac) : json(nullptr));
        json row = json::object();
        row["key"] = std::string(s.key);
        row["label"] = i18n::setting_label(s.key, s.label);
        row["category"] = std::string(s.category);
        row["kind"] = std::string(s.kind);
        row["state"] = std::string(profile.setting_state(s, policy));
        row["current"] = current;
        row["recommended"] = s.settable() ? s.recommended_state() : model::status_recommendation(s);
        row["posture"] = s.settable() ? json(std::string(model::setting_posture(s, current))) : judged(s, current);
        row["settable"] = s.settable();
        row["msdocs_url"] = std::string(s.msdocs_url);
        row["note"] = std::string(s.note);
        if (s.key == "network_protection")
            judge_server_enforcement(row, profile, prefs);
        rows.push_back(std::move(row));
    }
    return rows;
}

MachineState assemble(std::shared_ptr<const backend::CapabilityProfile> profile,
                      std::shared_ptr<const backend::PolicyInfo> policy, json status, json prefs,
                      std::optional<std::int64_t> sac, json mitigations)
{
    MachineState s;
    json asr_config = localised_asr_config(prefs, profile->is_server);
    s.generated_at = util::local_timestamp_now();
    s.capability = profile->to_dict();
    s.policy_managed.assign(policy->managed_settings.begin(), policy->managed_settings.end());
    std::sort(s.policy_managed.begin(), s.policy_managed.end());
    for (const auto& [guid, value] : policy->managed_asr)
        s.policy_managed_asr.push_back(guid);
    std::sort(s.policy_managed_asr.begin(), s.policy_managed_asr.end());
    set_display_lists(s, prefs);
    s.smart_app_control = sac;
    s.asr_config = std::move(asr_config);
    s.exploit_protection = std::move(mitigations);
    s.settings = settings_rows(*profile, *policy, status, prefs, sac);
    s.status = std::move(status);
    s.prefs = std::move(prefs);
    s.policy_read_error = policy->unknown_reason();
    s._capability = std::move(profile);
    s._policy = std::move(policy);
    return s;
}

json mitigation_rows(const Raw& raw)
{
    json rows = json::array();
    for (const backend::MitigationRow& row : backend::get_system_mitigations(raw))
        rows.push_back(row.to_dict());
    return rows;
}

void localise_event_names(std::vector<backend::EventRecord>& events)
{
    for (json& e : events)
    {
        const auto guid = e.find("rule_guid");
        const auto name = e.find("rule_name");
        if (guid != e.end() && guid->is_string() && !guid->get<std::string>().empty() && name != e.end() &&
            name->is_string() && !name->get<std::string>().empty())
            *name = i18n::asr_rule_name(guid->get<std::string>(), name->get<std::string>());
    }
}

// Stores one family's events and how their read went. A read that failed although its section answered (an
// export that does not parse) is a failed section as well, so that every front end reports it alike; a section
// that failed gives its own message.
void keep_events(MachineState& state, const std::string& section_key, const std::string& list_key,
                 backend::EventRead read, std::optional<std::vector<backend::EventRecord>>& list)
{
    if (read.failed())
    {
        if (!state.failed_sections)
            state.failed_sections = json::object();
        json& failed = *state.failed_sections;
        if (const auto known = failed.find(section_key); known != failed.end())
            read.error = known->is_string() ? known->get<std::string>() : known->dump();
        else
            failed[section_key] = read.error;
    }
    list = std::move(read.events);
    state.event_reads[list_key] = read;
}

json record_list(const std::optional<std::vector<backend::EventRecord>>& list)
{
    json out = json::array();
    for (const json& e : *list)
        out.push_back(e);
    return out;
}
} // namespace

int state_read_timeout()
{
    // Test runs only, so a test of a hanging section need not wait out the real time-out.
    if (const std::optional<std::string> text = platform::test_override("CVN_TEST_STATE_READ_TIMEOUT"))
    {
        int seconds = 0;
        const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), seconds);
        if (ec == std::errc() && end == text->data() + text->size() && seconds > 0 && seconds <= backend::BATCH_TIMEOUT)
            return seconds;
    }
    return backend::BATCH_TIMEOUT;
}

std::vector<std::string> kind_sections(std::string_view kind)
{
    if (kind == backend::KIND_SET)
        return {"status", "prefs"};
    if (kind == backend::KIND_ASR || kind == backend::KIND_ADD || kind == backend::KIND_REMOVE ||
        kind == backend::KIND_RESTORE)
        return {"prefs"};
    if (kind == backend::KIND_SCAN || kind == backend::KIND_SIGNATURE)
        return {"status"};
    return {};
}

MachineState read_state(const ReadOptions& options)
{
    std::vector<std::string> keys = base_sections();
    if (options.include_events)
        keys.insert(keys.end(), {"events_asr", "events_cfa", "events_det", "events_np"});
    const backend::BatchRun run = bulk_read(keys, options.max_events);
    const json& bulk = run.sections;

    auto profile =
        std::make_shared<const backend::CapabilityProfile>(backend::capability::detect(section(bulk, "capability")));
    auto policy = std::make_shared<const backend::PolicyInfo>(
        backend::policy::detect(section(bulk, "policy"), section_error(bulk, "policy")));
    json status = backend::get_computer_status(section(bulk, "status"));
    json prefs = backend::get_preferences(section(bulk, "prefs"));
    const std::optional<std::int64_t> sac = backend::read_smart_app_control(section(bulk, "sac"));
    json mitigations = mitigation_rows(section(bulk, "exploit"));

    std::optional<json> failures = failed_sections(run, keys, profile.get());
    // A policy answer that arrived but does not hold every key is as unknown as one that failed.
    if (!policy->available && !(failures && failures->contains("policy")))
    {
        if (!failures)
            failures = json::object();
        (*failures)["policy"] = policy->error;
    }
    MachineState state = assemble(std::move(profile), std::move(policy), std::move(status), std::move(prefs), sac,
                                  std::move(mitigations));
    state.failed_sections = failures;
    state.read_failure = read_failure(run, keys, state.failed_sections);
    if (options.include_events)
    {
        const int max = options.max_events;
        keep_events(state, "events_asr", "events",
                    backend::get_asr_events(max, backend::ASR_EVENT_IDS, section(bulk, "events_asr")), state.events);
        localise_event_names(*state.events);
        keep_events(state, "events_cfa", "cfa_events", backend::get_cfa_events(max, section(bulk, "events_cfa")),
                    state.cfa_events);
        keep_events(state, "events_det", "detections", backend::get_detection_events(max, section(bulk, "events_det")),
                    state.detections);
        keep_events(state, "events_np", "np_events", backend::get_np_events(max, section(bulk, "events_np")),
                    state.np_events);
    }
    return state;
}

MachineState refresh_after(const std::vector<backend::Action>& actions, const MachineState* prev_state, int max_events)
{
    const ReadOptions full{.include_events = true, .max_events = max_events};
    if (prev_state == nullptr || !prev_state->has_live_objects() || actions.empty())
        return read_state(full);
    std::set<std::string> wanted;
    for (const backend::Action& a : actions)
    {
        const std::vector<std::string> keys = kind_sections(a.kind);
        if (keys.empty())
            return read_state(full);
        wanted.insert(keys.begin(), keys.end());
    }
    std::vector<std::string> keys;
    for (const std::string& key : base_sections())
    {
        if (wanted.count(key))
            keys.push_back(key);
    }
    const backend::BatchRun run = bulk_read(keys, max_events);
    const json& bulk = run.sections;
    json status = wanted.count("status") ? backend::get_computer_status(section(bulk, "status")) : prev_state->status;
    json prefs = wanted.count("prefs") ? backend::get_preferences(section(bulk, "prefs")) : prev_state->prefs;
    if (!status.is_object())
        status = json::object();
    if (!prefs.is_object())
        prefs = json::object();
    MachineState state =
        assemble(prev_state->_capability, prev_state->_policy, std::move(status), std::move(prefs),
                 prev_state->smart_app_control,
                 prev_state->exploit_protection.is_array() ? prev_state->exploit_protection : json::array());
    state.events = prev_state->events;
    state.cfa_events = prev_state->cfa_events;
    state.detections = prev_state->detections;
    state.np_events = prev_state->np_events;
    state.event_reads = prev_state->event_reads;
    // The sections read again tell their own outcome; the others keep what the earlier read said of them.
    json failed = prev_state->failed_sections.value_or(json::object());
    for (const std::string& key : keys)
        failed.erase(key);
    if (const std::optional<json> now = failed_sections(run, keys, nullptr))
        failed.update(*now);
    if (!failed.empty())
        state.failed_sections = std::move(failed);
    state.read_failure = read_failure(run, keys, state.failed_sections);
    return state;
}

ElevatedExclusions read_exclusions_elevated()
{
    const json payload = backend::read_exclusions_elevated();
    return {backend::parse_exclusion_prefs(payload), util::local_timestamp_now()};
}

json merged_lists(const json& prefs, const json& fields)
{
    json merged = prefs.is_object() ? prefs : json::object();
    if (!fields.is_object())
        return merged;
    for (const auto& [key, value] : fields.items())
    {
        // A field the elevated read could not see must not hide what the plain read did see.
        if (!value.is_null() || !backend::list_readable(merged, key))
            merged[key] = value;
    }
    return merged;
}

MachineState merge_elevated_exclusions(const MachineState& state, const json& fields, const std::string& read_at,
                                       bool stale)
{
    MachineState copy = state;
    copy.elevated_exclusions_at = read_at;
    set_display_lists(copy, merged_lists(state.prefs, fields));
    copy.elevated_exclusions_stale = stale;
    return copy;
}

const std::vector<AdminList>& admin_lists()
{
    static const std::vector<AdminList> lists{
        {"Path exclusions", "exclusion:path", "exclusions", "path"},
        {"Process exclusions", "exclusion:process", "exclusions", "process"},
        {"Extension exclusions", "exclusion:extension", "exclusions", "extension"},
        {"IP address exclusions", "exclusion:ip", "exclusions", "ip"},
        {"CFA allowed apps", backend::KEY_CFA_ALLOWED_APP, "cfa", "allowed_apps"},
        {"CFA protected folders", backend::KEY_CFA_PROTECTED_FOLDER, "cfa", "protected_folders"},
        {"ASR-only exclusions", backend::KEY_ASR_EXCLUSION_GLOBAL, "asr_global_exclusions", nullptr},
        {"Per-rule ASR exclusions", backend::KEY_ASR_RULE_EXCLUSIONS, "asr_rule_exclusions", nullptr},
    };
    return lists;
}

const AdminList& admin_list(std::string_view setting_key)
{
    for (const AdminList& list : admin_lists())
    {
        if (list.setting_key == setting_key)
            return list;
    }
    throw std::out_of_range("no admin-gated list for " + std::string(setting_key));
}

const json& admin_list_of(const MachineState& state, const AdminList& list)
{
    static const json none = nullptr;
    const std::string_view member = list.member;
    const json& holder = member == "exclusions"              ? state.exclusions
                         : member == "cfa"                   ? state.cfa
                         : member == "asr_global_exclusions" ? state.asr_global_exclusions
                                                             : state.asr_rule_exclusions;
    if (list.key == nullptr)
        return holder;
    const auto it = holder.is_object() ? holder.find(list.key) : holder.end();
    return holder.is_object() && it != holder.end() ? *it : none;
}

json admin_list_of(const json& state, const AdminList& list)
{
    const auto holder = state.is_object() ? state.find(list.member) : state.end();
    if (!state.is_object() || holder == state.end())
        return nullptr;
    if (list.key == nullptr)
        return *holder;
    return holder->is_object() ? holder->value(list.key, json(nullptr)) : json(nullptr);
}

json serializable_state(const MachineState& s)
{
    json out = json::object();
    out["generated_at"] = s.generated_at;
    out["capability"] = s.capability;
    out["policy_managed"] = s.policy_managed;
    out["policy_managed_asr"] = s.policy_managed_asr;
    out["status"] = s.status;
    out["prefs"] = s.prefs;
    out["exclusions"] = s.exclusions;
    out["cfa"] = s.cfa;
    out["smart_app_control"] = s.smart_app_control ? json(*s.smart_app_control) : json(nullptr);
    out["asr_config"] = s.asr_config;
    out["asr_global_exclusions"] = s.asr_global_exclusions;
    out["asr_rule_exclusions"] = s.asr_rule_exclusions;
    out["exploit_protection"] = s.exploit_protection;
    out["settings"] = s.settings;
    if (s.events)
        out["events"] = record_list(s.events);
    if (s.cfa_events)
        out["cfa_events"] = record_list(s.cfa_events);
    if (s.detections)
        out["detections"] = record_list(s.detections);
    if (s.np_events)
        out["np_events"] = record_list(s.np_events);
    if (!s.event_reads.empty())
    {
        json reads = json::object();
        for (const char* key : {"events", "cfa_events", "detections", "np_events"})
        {
            if (const auto it = s.event_reads.find(key); it != s.event_reads.end())
                reads[key] = it->second.to_dict();
        }
        out["event_reads"] = std::move(reads);
    }
    if (s.failed_sections)
        out["failed_sections"] = *s.failed_sections;
    if (s.policy_read_error)
        out["policy_read_error"] = *s.policy_read_error;
    if (s.elevated_exclusions_at)
        out["elevated_exclusions_at"] = *s.elevated_exclusions_at;
    if (s.elevated_exclusions_stale)
        out["elevated_exclusions_stale"] = *s.elevated_exclusions_stale;
    return out;
}
} // namespace cvn::controller
