#include "controller_learning.h"

#include "backend/asr.h"
#include "backend/defender_backend.h"
#include "backend/events.h"
#include "backend/policy.h"
#include "i18n.h"
#include "model/asr_rules.h"
#include "model/repr.h"
#include "model/settings_schema.h"
#include "model/text.h"
#include "util/changelog.h"
#include "util/logging.h"
#include "util/timefmt.h"

#include <QCryptographicHash>

#include <algorithm>

namespace cvn::controller
{
namespace
{
const util::Logger& log()
{
    return util::get_logger("cvn.controller");
}

bool in_scope(const std::vector<std::string>& scope, std::string_view what)
{
    return std::find(scope.begin(), scope.end(), what) != scope.end();
}

std::string with_count(std::string_view text, long long n)
{
    return model::fill(i18n::tr(text), {{"n", std::to_string(n)}});
}

// A log that does not exist or is disabled; ok for every other outcome (a failure is flagged on its own).
backend::EventLogStatus log_state(const backend::EventRead& read)
{
    return read.status == backend::EventLogStatus::log_missing || read.status == backend::EventLogStatus::log_disabled
               ? read.status
               : backend::EventLogStatus::ok;
}

// The events inside the window whose text did not arrive intact.
std::size_t damaged_in_window(const std::vector<backend::EventRecord>& events, const QDateTime& start,
                              const QDateTime& end)
{
    std::size_t n = 0;
    for (const json& e : events)
    {
        if (!e.is_object() || e.value("text_unreliable", json(false)) != json(true))
            continue;
        const std::optional<QDateTime> time = util::parse_timestamp(e.value("time_created", json(nullptr)));
        if (time && *time >= start && *time <= end)
            ++n;
    }
    return n;
}

// The value of one section, or null when it is missing or failed, so the reader takes its failure default.
backend::Raw section(const json& bulk, const std::string& key)
{
    const auto it = bulk.find(key);
    return it == bulk.end() ? json(nullptr) : *it;
}

// A family counts as failed when the whole run failed (no key at all) or its section reported an error.
bool section_failed(const json& bulk, const std::string& key)
{
    if (!bulk.contains(key) || bulk.contains(key + "__error"))
    {
        const auto error = bulk.find(key + "__error");
        log().warning("learning evaluation: section " + model::repr_text(key) + " failed: " +
                      (error == bulk.end()  ? std::string("no result")
                       : error->is_string() ? error->get<std::string>()
                                            : error->dump()));
        return true;
    }
    return false;
}

// Reached the cap while the oldest event read still lies inside the window: the log holds more that were not read.
// An event older than the window start proves that every newer one came back.
bool capped(const std::vector<backend::EventRecord>& events, int max_events, const QDateTime& start)
{
    if (events.size() < static_cast<std::size_t>(max_events))
        return false;
    for (const json& e : events)
    {
        const std::optional<QDateTime> time =
            util::parse_timestamp(e.is_object() && e.contains("time_created") ? e["time_created"] : json(nullptr));
        if (time && *time < start)
            return false;
    }
    return true;
}

void localise_rule_names(std::vector<backend::EventRecord>& events)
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
} // namespace

LearningInputs learning_inputs(const MachineState& state)
{
    LearningInputs in;
    in.asr_config = state.asr_config.is_array() ? state.asr_config : json::array();
    if (const model::Setting* row = model::setting_by_key(backend::CFA_SETTING_KEY))
        in.cfa_value = backend::current_feature_state(*row, state.status, state.prefs, json(nullptr));
    else
        in.cfa_value = backend::CFA_OFF;
    if (state._policy)
    {
        const backend::PolicyInfo& policy = *state._policy;
        for (const auto& [guid, code] : policy.managed_asr)
            in.managed_asr.insert(guid);
        // The live policy decides, so an unreadable Intune rule list still counts every rule as managed.
        for (const json& row : in.asr_config)
        {
            if (row.is_object() && row.contains("guid") && row["guid"].is_string() &&
                policy.is_asr_managed(row["guid"].get<std::string>()))
                in.managed_asr.insert(model::normalize_guid(row["guid"].get<std::string>()));
        }
        in.cfa_managed = policy.is_managed(backend::CFA_SETTING_KEY);
        in.policy_available = policy.available;
        in.policy_error = policy.error;
    }
    in.is_server = state._capability && state._capability->is_server;
    in.read_ok =
        state.prefs.is_object() && !state.prefs.empty() && state._capability && state._capability->defender_available;
    return in;
}

backend::StartPlan learning_start_plan(const MachineState& state, const std::vector<std::string>& scope)
{
    const LearningInputs in = learning_inputs(state);
    return backend::build_start_plan(scope, in.asr_config, in.cfa_value, in.managed_asr, in.cfa_managed, in.is_server,
                                     in.read_ok, in.policy_available, in.policy_error);
}

backend::BlockPlan learning_block_plan(const backend::LearningSession& session, const MachineState& state)
{
    const LearningInputs in = learning_inputs(state);
    return backend::build_block_actions(session, in.asr_config, in.cfa_value, in.managed_asr, in.cfa_managed,
                                        in.policy_available, in.policy_error);
}

namespace
{
// Whether the change-log holds this proposal's addition by the learning step of this phase, and no later
// removal of the same entry (an undo, or a removal by hand) since.
bool applied_in_phase(const backend::LearningSession& session, const std::vector<util::ChangeEntry>& entries,
                      const backend::Suggestion& suggestion)
{
    const json wanted = suggestion.action.new_value.value_or(json(nullptr));
    bool applied = false;
    for (const util::ChangeEntry& e : entries)
    {
        if (e.setting != suggestion.action.setting_key || e.ts < session.started_at || e.result != "ok")
            continue;
        if (e.kind == backend::KIND_ADD && e.source == util::SOURCE_LEARNING_APPLY && e.new_value == wanted)
            applied = true;
        else if (e.kind == backend::KIND_REMOVE && e.old_value == wanted)
            applied = false;
    }
    return applied;
}
} // namespace

LearningStatus learning_status(backend::TimePoint now)
{
    backend::SessionFile file = backend::active_session();
    LearningStatus status;
    status.session = std::move(file.session);
    status.damaged = file.damaged;
    status.expired = status.session && status.session->is_expired(now);
    return status;
}

std::string learning_damaged_message(const MachineState& state)
{
    std::string path;
    try
    {
        path = model::path_text(backend::session_path());
    }
    catch (const std::exception&)
    {
        path = "learning.json";
    }
    std::string text = model::fill(i18n::tr("The learning phase file {file} is damaged: CVN cannot tell whether a "
                                            "phase runs or what it switched to Audit."),
                                   {{"file", path}});
    const LearningInputs in = learning_inputs(state);
    if (!in.read_ok)
        return text + "\n" + i18n::tr("What is in Audit now could not be read.");
    // What a phase switches is exactly what could be left behind: ASR rules in AuditMode and CFA in audit.
    std::vector<std::string> audit;
    for (const json& row : in.asr_config)
    {
        if (!row.is_object() || row.value("action_code", json(nullptr)) != json(2))
            continue;
        const json number = row.value("number", json(nullptr));
        const std::string guid = row.value("guid", json("")).is_string() ? row["guid"].get<std::string>() : "";
        const std::string name = row.value("name", json("")).is_string() ? row["name"].get<std::string>() : guid;
        audit.push_back(number.is_number_integer()
                            ? model::fill(i18n::tr("ASR {n}: {name}"), {{"n", std::to_string(number.get<int>())},
                                                                        {"name", i18n::asr_rule_name(guid, name)}})
                            : name);
    }
    if (in.cfa_value == json(backend::CFA_AUDIT))
        audit.push_back(i18n::tr("Controlled Folder Access"));
    if (audit.empty())
        return text + "\n" + i18n::tr("Nothing is in Audit now.");
    text += "\n" + i18n::tr("In Audit now:");
    for (const std::string& entry : audit)
        text += "\n- " + entry;
    return text;
}

std::string suggestion_identity(const backend::Suggestion& suggestion)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const std::string& fact : {suggestion.kind, model::normalize_guid(suggestion.rule_guid),
                                    QString::fromStdString(suggestion.path).toLower().toStdString(),
                                    QString::fromStdString(suggestion.process).toLower().toStdString(),
                                    suggestion.signature, suggestion.signer.value_or(std::string()), suggestion.tier})
    {
        hash.addData(QByteArrayView(fact.data(), static_cast<qsizetype>(fact.size())));
        hash.addData(QByteArrayView("\n", 1));
    }
    return hash.result().toHex().left(8).toStdString();
}

LearningEvaluation evaluate_learning(const backend::LearningSession& session,
                                     const backend::CapabilityProfile* capability, backend::TimePoint now,
                                     const backend::Raw& signature_raw, int max_events)
{
    const bool asr = in_scope(session.scope, backend::SCOPE_ASR);
    const bool cfa = in_scope(session.scope, backend::SCOPE_CFA);
    backend::Sections sections;
    if (!capability)
        sections.emplace_back("capability", backend::capability::DETECT_SCRIPT);
    if (asr)
        sections.emplace_back("events_asr", backend::operational_events_script(backend::ASR_EVENT_IDS, max_events));
    if (cfa)
        sections.emplace_back("events_cfa", backend::operational_events_script(backend::CFA_EVENT_IDS, max_events));
    const json bulk = sections.empty() ? json::object() : backend::try_run_batch(sections);

    LearningEvaluation out;
    std::vector<backend::EventRecord> asr_events;
    std::vector<backend::EventRecord> cfa_events;
    const backend::LearningWindow window = session.window(now);
    const auto utc = [](backend::TimePoint t) {
        return QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count(), Qt::UTC);
    };
    const QDateTime start = utc(window.start);
    const QDateTime end = utc(window.end);
    if (asr)
    {
        section_failed(bulk, "events_asr");
        backend::EventRead read =
            backend::get_asr_events(max_events, backend::ASR_EVENT_IDS, section(bulk, "events_asr"));
        out.asr_events_failed = read.failed();
        out.asr_events_skipped = read.skipped;
        out.asr_log = log_state(read);
        asr_events = std::move(read.events);
        localise_rule_names(asr_events);
        out.asr_events_capped = capped(asr_events, max_events, start);
        out.asr_events_damaged = damaged_in_window(asr_events, start, end);
    }
    if (cfa)
    {
        section_failed(bulk, "events_cfa");
        backend::EventRead read = backend::get_cfa_events(max_events, section(bulk, "events_cfa"));
        out.cfa_events_failed = read.failed();
        out.cfa_events_skipped = read.skipped;
        out.cfa_log = log_state(read);
        cfa_events = std::move(read.events);
        out.cfa_events_capped = capped(cfa_events, max_events, start);
        out.cfa_events_damaged = damaged_in_window(cfa_events, start, end);
    }
    std::optional<backend::CapabilityProfile> probed;
    if (!capability)
        probed = backend::capability::detect(section(bulk, "capability"));

    std::vector<std::string> refused;
    out.suggestions = backend::evaluate(session, asr_events, cfa_events, capability ? *capability : *probed, now,
                                        signature_raw, std::nullopt, &refused);

    const std::size_t found = out.suggestions.size();
    const util::ChangeLog log = util::read_all();
    std::erase_if(out.suggestions,
                  [&](const backend::Suggestion& s) { return applied_in_phase(session, log.entries, s); });
    out.already_applied = found - out.suggestions.size();
    // Both families read the one log: its state is said once.
    if (out.asr_log == backend::EventLogStatus::log_missing || out.cfa_log == backend::EventLogStatus::log_missing)
        out.notes.push_back(i18n::tr(EVENT_LOG_MISSING));
    else if (out.asr_log == backend::EventLogStatus::log_disabled ||
             out.cfa_log == backend::EventLogStatus::log_disabled)
        out.notes.push_back(i18n::tr(EVENT_LOG_DISABLED));
    if (out.asr_events_failed)
        out.notes.push_back(i18n::tr(ASR_EVENTS_UNREADABLE));
    if (out.asr_events_skipped > 0)
        out.notes.push_back(with_count(ASR_EVENTS_SKIPPED, static_cast<long long>(out.asr_events_skipped)));
    if (out.asr_events_damaged > 0)
        out.notes.push_back(with_count(ASR_EVENTS_DAMAGED, static_cast<long long>(out.asr_events_damaged)));
    if (out.asr_events_capped)
        out.notes.push_back(with_count(ASR_EVENTS_CAPPED, max_events));
    if (out.cfa_events_failed)
        out.notes.push_back(i18n::tr(CFA_EVENTS_UNREADABLE));
    if (out.cfa_events_skipped > 0)
        out.notes.push_back(with_count(CFA_EVENTS_SKIPPED, static_cast<long long>(out.cfa_events_skipped)));
    if (out.cfa_events_damaged > 0)
        out.notes.push_back(with_count(CFA_EVENTS_DAMAGED, static_cast<long long>(out.cfa_events_damaged)));
    if (out.cfa_events_capped)
        out.notes.push_back(with_count(CFA_EVENTS_CAPPED, max_events));
    // A line that could not be read may be a proposal this phase applied: it would then be listed again.
    for (std::string& note : util::changelog_damage_notes(log.damage))
        out.notes.push_back(std::move(note));
    // An audited event the check refuses to turn into an exclusion is named, never dropped without a word.
    for (const std::string& reason : refused)
        out.notes.push_back(model::fill(i18n::tr("Not proposed: {reason}"), {{"reason", reason}}));
    return out;
}

bool LearningEvaluation::saw_everything() const
{
    return !failed() && !asr_events_capped && !cfa_events_capped && asr_events_skipped == 0 &&
           cfa_events_skipped == 0 && asr_events_damaged == 0 && cfa_events_damaged == 0 &&
           asr_log == backend::EventLogStatus::ok && cfa_log == backend::EventLogStatus::ok;
}

LearningEvaluation learning_evaluate(backend::TimePoint now)
{
    const backend::SessionFile file = backend::active_session();
    if (file.damaged)
        throw LearningError(learning_damaged_message(read_state()));
    if (!file.session)
        throw LearningError(i18n::tr(NO_LEARNING_SESSION));
    return evaluate_learning(*file.session, nullptr, now);
}

std::vector<backend::Suggestion> choose_suggestions(const std::vector<backend::Suggestion>& suggestions,
                                                    const std::vector<std::size_t>& positions)
{
    std::vector<backend::Suggestion> out;
    std::vector<bool> taken(suggestions.size(), false);
    for (std::size_t p : positions)
    {
        if (p >= suggestions.size())
            throw std::invalid_argument("no proposal at position " + std::to_string(p) + " (there are " +
                                        std::to_string(suggestions.size()) + ")");
        if (taken[p])
            continue;
        taken[p] = true;
        out.push_back(suggestions[p]);
    }
    return out;
}

std::vector<backend::Suggestion> preselected_suggestions(const std::vector<backend::Suggestion>& suggestions)
{
    std::vector<backend::Suggestion> out;
    std::copy_if(suggestions.begin(), suggestions.end(), std::back_inserter(out),
                 [](const backend::Suggestion& s) { return s.preselected; });
    return out;
}

LearningDiscard learning_discard()
{
    LearningDiscard out;
    const backend::SessionFile file = backend::load_session();
    if (file.damaged)
    {
        // A damaged file is the only record of what a phase may have switched: it is kept, out of the way.
        out.existed = true;
        try
        {
            out.set_aside = backend::set_aside_session();
        }
        catch (const std::exception& e)
        {
            throw LearningError(model::fill(
                i18n::tr("The damaged learning phase file could not be moved aside: {error}"), {{"error", e.what()}}));
        }
        return out;
    }
    out.existed = file.session.has_value();
    backend::clear_session();
    return out;
}
} // namespace cvn::controller
