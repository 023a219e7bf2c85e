#include "backend/learning.h"

#include "backend/asr.h"
#include "backend/defender_backend.h"
#include "backend/policy.h"
#include "i18n.h"
#include "model/asr_rules.h"
#include "model/repr.h"
#include "model/settings_schema.h"
#include "model/text.h"
#include "util/app_data.h"
#include "util/atomic_file.h"
#include "util/timefmt.h"

#include <QDateTime>
#include <QString>

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <tuple>

namespace cvn::backend
{
namespace
{
QDateTime to_qt(TimePoint moment)
{
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(moment.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::UTC);
}

TimePoint from_qt(const QDateTime& moment)
{
    return TimePoint(std::chrono::milliseconds(moment.toMSecsSinceEpoch()));
}

TimePoint to_ms(TimePoint moment)
{
    return TimePoint(std::chrono::floor<std::chrono::milliseconds>(moment.time_since_epoch()));
}

std::string lower(const std::string& text)
{
    return QString::fromStdString(text).toLower().toStdString();
}

bool in_scope(const std::vector<std::string>& scope, std::string_view what)
{
    return std::find(scope.begin(), scope.end(), what) != scope.end();
}

bool is_true(const json& row, const char* key)
{
    const auto it = row.find(key);
    return it != row.end() && it->is_boolean() && it->get<bool>();
}

// The text under key, or empty when it is missing or not text.
std::string text_of(const json& row, const char* key)
{
    const auto it = row.find(key);
    return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<json> value_of(const json& row, const char* key)
{
    const auto it = row.find(key);
    if (it == row.end())
        return std::nullopt;
    return *it;
}

// An integer from untrusted data: a boolean is not a mode, whatever the generic conversion says.
std::optional<std::int64_t> integer_of(const json& value)
{
    if (value.is_boolean())
        return std::nullopt;
    return model::convert_to_integer(value);
}

std::optional<std::int64_t> action_code(const json& row)
{
    const auto it = row.find("action_code");
    if (it == row.end() || !it->is_number_integer())
        return std::nullopt;
    return it->get<std::int64_t>();
}

std::set<std::string> normalized(const std::set<std::string>& guids)
{
    std::set<std::string> out;
    for (const std::string& g : guids)
        out.insert(model::normalize_guid(g));
    return out;
}

// The events of one proposal.
struct Group
{
    std::string guid;
    std::string path;
    std::string process;
    std::string rule_name;
    int count = 0;
    std::set<std::string> modes;
    QDateTime first_time;
    QDateTime last_time;
    std::string first_seen;
    std::string last_seen;

    void add(const json& event, const QDateTime& time)
    {
        ++count;
        if (const std::string mode = text_of(event, "mode"); !mode.empty())
            modes.insert(mode);
        // By the moment, not by the text: the same clock reads differently across a change of offset.
        const std::string text = text_of(event, "time_created");
        if (count == 1 || time < first_time)
        {
            first_time = time;
            first_seen = text;
        }
        if (count == 1 || time > last_time)
        {
            last_time = time;
            last_seen = text;
        }
    }
};

// The event's time when it lies inside [start, end].
std::optional<QDateTime> time_in_window(const json& event, const QDateTime& start, const QDateTime& end)
{
    const auto it = event.find("time_created");
    if (it == event.end())
        return std::nullopt;
    const std::optional<QDateTime> time = util::parse_timestamp(*it);
    if (!time || *time < start || *time > end)
        return std::nullopt;
    return time;
}

Suggestion suggestion_of(std::string_view kind, Action action, const Group& g)
{
    Suggestion s;
    s.kind = std::string(kind);
    s.path = action.new_value && action.new_value->is_string() ? action.new_value->get<std::string>() : g.path;
    s.note = action.note;
    s.action = std::move(action);
    s.occurrences = g.count;
    s.first_seen = g.first_seen;
    s.last_seen = g.last_seen;
    s.modes.assign(g.modes.begin(), g.modes.end());
    return s;
}

int tier_rank(const std::string& tier)
{
    if (tier == TIER_LOW)
        return 0;
    if (tier == TIER_MEDIUM)
        return 1;
    if (tier == TIER_HIGH)
        return 2;
    return 3;
}
} // namespace

std::optional<int> duration_hours(std::string_view label)
{
    for (const LearningDuration& d : DURATIONS)
    {
        if (d.label == label)
            return d.hours;
    }
    return std::nullopt;
}

std::string session_timestamp(TimePoint moment)
{
    const auto micros = std::chrono::floor<std::chrono::microseconds>(moment.time_since_epoch()).count();
    const std::int64_t seconds = micros >= 0 ? micros / 1'000'000 : -((-micros + 999'999) / 1'000'000);
    const std::int64_t fraction = micros - seconds * 1'000'000;
    std::string out = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds), Qt::UTC)
                          .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
                          .toStdString();
    if (fraction != 0)
    {
        std::string digits = std::to_string(fraction);
        out += '.' + std::string(6 - digits.size(), '0') + digits;
    }
    out += "+00:00";
    return out;
}

bool LearningSession::is_expired(TimePoint now) const
{
    const std::optional<QDateTime> end = util::parse_timestamp(std::string_view(ends_at));
    return !end || to_qt(now) >= *end;
}

LearningWindow LearningSession::window(TimePoint now) const
{
    now = to_ms(now);
    const std::optional<QDateTime> start = util::parse_timestamp(std::string_view(started_at));
    const std::optional<QDateTime> end = util::parse_timestamp(std::string_view(ends_at));
    LearningWindow w{start ? from_qt(*start) : now, end ? from_qt(*end) : now};
    w.end = std::min(w.end, now);
    return w;
}

json LearningSession::to_dict() const
{
    json out = json::object();
    out["scope"] = scope;
    out["started_at"] = started_at;
    out["ends_at"] = ends_at;
    json prior = json::object();
    for (const auto& [guid, code] : prior_asr)
        prior[guid] = code;
    out["prior_asr"] = std::move(prior);
    out["prior_cfa"] = prior_cfa ? json(*prior_cfa) : json(nullptr);
    out["switched"] = switched;
    out["status"] = status;
    return out;
}

std::optional<LearningSession> LearningSession::from_dict(const json& value)
{
    if (!value.is_object())
        return std::nullopt;
    LearningSession s;

    const auto scope = value.find("scope");
    if (scope == value.end() || !scope->is_array())
        return std::nullopt;
    for (const json& entry : *scope)
    {
        if (!entry.is_string())
            continue;
        const std::string& text = entry.get_ref<const std::string&>();
        if ((text == SCOPE_ASR || text == SCOPE_CFA) && !in_scope(s.scope, text))
            s.scope.push_back(text);
    }
    if (s.scope.empty())
        return std::nullopt;

    for (const auto& [key, field] : {std::pair{"started_at", &s.started_at}, std::pair{"ends_at", &s.ends_at}})
    {
        const auto it = value.find(key);
        if (it == value.end() || !it->is_string() || !util::parse_timestamp(*it))
            return std::nullopt;
        *field = it->get<std::string>();
    }

    if (const auto prior = value.find("prior_asr"); prior != value.end() && !prior->is_null())
    {
        if (!prior->is_object())
            return std::nullopt;
        for (const auto& [guid, code] : prior->items())
        {
            const std::optional<std::int64_t> n = integer_of(code);
            if (!n)
                return std::nullopt;
            s.prior_asr[model::normalize_guid(guid)] = *n;
        }
    }

    if (const auto cfa = value.find("prior_cfa"); cfa != value.end() && !cfa->is_null())
    {
        s.prior_cfa = integer_of(*cfa);
        if (!s.prior_cfa)
            return std::nullopt;
    }

    if (const auto switched = value.find("switched"); switched != value.end() && !switched->is_null())
    {
        if (!switched->is_array())
            return std::nullopt;
        for (const json& token : *switched)
        {
            if (!token.is_string())
                return std::nullopt;
            s.switched.push_back(token.get<std::string>());
        }
    }

    if (const auto status = value.find("status"); status != value.end() && !status->is_null())
    {
        if (!status->is_string())
            return std::nullopt;
        if (!status->get<std::string>().empty())
            s.status = status->get<std::string>();
    }
    return s;
}

json Suggestion::to_dict() const
{
    json out = json::object();
    out["kind"] = kind;
    out["action"] = action.to_dict();
    out["path"] = path;
    out["process"] = process;
    out["rule_guid"] = rule_guid;
    out["rule_name"] = rule_name;
    out["occurrences"] = occurrences;
    out["first_seen"] = first_seen;
    out["last_seen"] = last_seen;
    out["modes"] = modes;
    out["signature"] = signature;
    out["signer"] = signer ? json(*signer) : json(nullptr);
    out["path_trust"] = path_trust;
    out["tier"] = tier;
    out["preselected"] = preselected;
    out["note"] = note;
    return out;
}

std::filesystem::path session_path()
{
    return util::app_data_dir() / "learning.json";
}

SessionFile load_session()
{
    SessionFile out;
    try
    {
        const std::filesystem::path path = session_path();
        std::error_code ec;
        // Only a file that is not there at all is no phase; one that cannot even be looked at is damaged.
        const std::filesystem::file_status status = std::filesystem::symlink_status(path, ec);
        if (status.type() == std::filesystem::file_type::not_found)
            return out;
        const std::optional<json> value = try_parse_json_file(path, JSON_LEARNING_SESSION);
        out.session = value ? LearningSession::from_dict(*value) : std::nullopt;
        out.damaged = !out.session;
    }
    catch (const std::exception&)
    {
        // No data folder: nowhere a session could be.
        out = {};
    }
    return out;
}

SessionFile active_session()
{
    SessionFile s = load_session();
    if (s.session && s.session->status != STATUS_ACTIVE)
        s.session.reset();
    return s;
}

std::filesystem::path set_aside_session()
{
    const std::filesystem::path path = session_path();
    const std::string stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
    // A name already taken is never renamed over: that would lose the file kept there.
    for (int n = 1; n < 1000; ++n)
    {
        const std::filesystem::path target =
            path.parent_path() /
            ("learning-damaged-" + stamp + (n > 1 ? "-" + std::to_string(n) : std::string()) + ".json");
        std::error_code ec;
        if (std::filesystem::symlink_status(target, ec).type() != std::filesystem::file_type::not_found)
            continue;
        std::filesystem::rename(path, target, ec);
        if (ec)
            throw std::runtime_error("Could not move " + model::path_text(path) + " to " + model::path_text(target) +
                                     ": " + ec.message());
        return target;
    }
    throw std::runtime_error("Could not move " + model::path_text(path) + " aside: every name beside it is taken");
}

void save_session(const LearningSession& session)
{
    const std::filesystem::path path = session_path();
    util::write_file_atomic(path, session.to_dict().dump(2) + "\n");
}

void clear_session()
{
    try
    {
        const std::filesystem::path path = session_path();
        std::error_code ec;
        std::filesystem::remove(path, ec);
        std::filesystem::path temporary = path;
        temporary += ".tmp";
        std::filesystem::remove(temporary, ec);
    }
    catch (const std::exception&)
    {
        // No data folder means no session to clear.
    }
}

namespace
{
// An area left alone because the policy could not be read: never called "managed", since no policy may exist.
std::string policy_unknown_note(std::string_view area, std::string_view policy_error)
{
    return std::string(area) + ": " + i18n::policy_unknown_text(policy_error);
}
} // namespace

StartPlan build_start_plan(const std::vector<std::string>& scope, const json& asr_config, const json& cfa_value,
                           const std::set<std::string>& managed_asr, bool cfa_managed, bool is_server, bool read_ok,
                           bool policy_available, std::string_view policy_error)
{
    StartPlan plan;
    const std::set<std::string> managed = normalized(managed_asr);

    if (in_scope(scope, SCOPE_ASR))
    {
        // A failed preference read reports every rule as unknown, which must never look like Disabled: that would
        // switch a rule that really blocks down to Audit. An unknown policy must not look like "nothing managed".
        if (!read_ok)
            plan.skipped.emplace_back(NOTE_ASR_STATE_UNKNOWN);
        else if (!policy_available)
            plan.skipped.push_back(policy_unknown_note("ASR", policy_error));
        else if (asr_config.is_array())
        {
            for (const json& row : asr_config)
            {
                if (!row.is_object() || !is_true(row, "known"))
                    continue;
                const std::string guid = model::normalize_guid(text_of(row, "guid"));
                std::string name = text_of(row, "name");
                if (name.empty())
                    name = guid;
                const std::optional<std::int64_t> code = action_code(row);
                if (!code)
                    continue;
                if (*code == 1 || *code == 2 || *code == 6)
                {
                    plan.observable = true;
                    continue;
                }
                if (*code != 0)
                    continue;
                if (managed.count(guid))
                {
                    plan.skipped.push_back(name + std::string(NOTE_MANAGED));
                    continue;
                }
                if (is_true(row, "server_only") && !is_server)
                {
                    plan.skipped.push_back(name + std::string(NOTE_SERVER_ONLY));
                    continue;
                }
                try
                {
                    plan.actions.push_back(set_rule_action(guid, json(model::ACTION_AUDIT), value_of(row, "action")));
                }
                catch (const std::invalid_argument&)
                {
                    continue;
                }
                plan.prior_asr[guid] = 0;
                plan.switched.push_back(std::string(KEY_ASR_PREFIX) + guid);
                plan.observable = true;
            }
        }
    }

    if (in_scope(scope, SCOPE_CFA))
    {
        const std::optional<std::int64_t> value =
            read_ok && !(cfa_value.is_string() && cfa_value.get<std::string>().empty()) ? integer_of(cfa_value)
                                                                                        : std::nullopt;
        if (!value)
            plan.skipped.emplace_back(NOTE_CFA_STATE_UNKNOWN);
        else if (*value == CFA_BLOCK || *value == CFA_AUDIT)
            plan.observable = true;
        else if (*value == CFA_OFF)
        {
            const model::Setting* row = model::setting_by_key(CFA_SETTING_KEY);
            // Unknown policy is unknown for CFA too, whatever the caller made of it.
            if (!policy_available)
                plan.skipped.push_back(policy_unknown_note("CFA", policy_error));
            else if (cfa_managed)
                plan.skipped.emplace_back(NOTE_CFA_MANAGED);
            else if (row)
            {
                try
                {
                    plan.actions.push_back(set_setting_action(*row, json(CFA_AUDIT), json(CFA_OFF)));
                    plan.prior_cfa = CFA_OFF;
                    plan.switched.emplace_back(SWITCHED_CFA);
                    plan.observable = true;
                }
                catch (const std::invalid_argument&)
                {}
            }
        }
    }
    return plan;
}

std::set<std::string> succeeded_keys(const TransactionResult& transaction)
{
    std::set<std::string> keys;
    for (const ActionResult& r : transaction.results)
    {
        if (r.skipped || !r.ok || r.index < 0 || static_cast<std::size_t>(r.index) >= transaction.applied.size())
            continue;
        keys.insert(transaction.applied[static_cast<std::size_t>(r.index)].setting_key);
    }
    return keys;
}

void check_start_arguments(const std::vector<std::string>& scope, int hours)
{
    bool any = false;
    for (const std::string& entry : scope)
    {
        if (entry != SCOPE_ASR && entry != SCOPE_CFA)
            throw std::invalid_argument("unknown learning scope: " + model::repr_text(entry));
        any = true;
    }
    if (!any)
        throw std::invalid_argument("the learning scope must name asr, cfa or both");
    if (hours < 1 || hours > MAX_LEARNING_HOURS)
        throw std::invalid_argument("the learning duration must be between 1 and " +
                                    std::to_string(MAX_LEARNING_HOURS) + " hours, not " + std::to_string(hours));
}

LearningSession start_session(const StartPlan& plan, const std::vector<std::string>& scope, int hours,
                              const TransactionResult& transaction, TimePoint now)
{
    check_start_arguments(scope, hours);
    LearningSession s;
    for (const std::string& entry : scope)
    {
        if (!in_scope(s.scope, entry))
            s.scope.push_back(entry);
    }

    const TimePoint begin = to_ms(now);
    s.started_at = session_timestamp(begin);
    s.ends_at = session_timestamp(begin + std::chrono::hours(hours));

    // A switch whose action failed, was skipped or has no verified outcome did not happen: recording it would
    // claim a change the machine never saw.
    const std::set<std::string> done = succeeded_keys(transaction);
    for (const std::string& token : plan.switched)
    {
        if (token == SWITCHED_CFA)
        {
            if (!done.count(std::string(CFA_SETTING_KEY)))
                continue;
            s.prior_cfa = plan.prior_cfa;
        }
        else
        {
            if (!done.count(token))
                continue;
            const std::string guid = token.substr(KEY_ASR_PREFIX.size());
            const auto prior = plan.prior_asr.find(guid);
            s.prior_asr[guid] = prior != plan.prior_asr.end() ? prior->second : 0;
        }
        s.switched.push_back(token);
    }
    s.status = std::string(STATUS_ACTIVE);
    save_session(s);
    return s;
}

BlockPlan build_block_actions(const LearningSession& session, const json& asr_config, const json& cfa_value,
                              const std::set<std::string>& managed_asr, bool cfa_managed, bool policy_available,
                              std::string_view policy_error)
{
    BlockPlan out;
    const std::set<std::string> managed = normalized(managed_asr);

    if (in_scope(session.scope, SCOPE_ASR))
    {
        if (!policy_available)
            out.notes.push_back(policy_unknown_note("ASR", policy_error));
        else if (asr_config.is_array())
        {
            for (const json& row : asr_config)
            {
                if (!row.is_object() || !is_true(row, "known") || action_code(row) != std::optional<std::int64_t>(2))
                    continue;
                const std::string guid = model::normalize_guid(text_of(row, "guid"));
                const std::optional<model::AsrRule> rule = model::rule_by_guid(guid);
                if (rule && rule->preview)
                {
                    out.notes.push_back(rule->name + std::string(NOTE_PREVIEW_STAYS));
                    continue;
                }
                if (managed.count(guid))
                {
                    out.notes.push_back((rule ? rule->name : guid) + std::string(NOTE_MANAGED_NOT_SWITCHED));
                    continue;
                }
                try
                {
                    out.actions.push_back(set_rule_action(guid, json(model::ACTION_ENABLED), value_of(row, "action")));
                }
                catch (const std::invalid_argument&)
                {}
            }
        }
    }

    if (in_scope(session.scope, SCOPE_CFA) && integer_of(cfa_value).value_or(CFA_OFF) == CFA_AUDIT)
    {
        const model::Setting* row = model::setting_by_key(CFA_SETTING_KEY);
        if (!policy_available)
            out.notes.push_back(policy_unknown_note("CFA", policy_error));
        else if (cfa_managed)
            out.notes.emplace_back(NOTE_CFA_MANAGED_NOT_SWITCHED);
        else if (row)
        {
            try
            {
                out.actions.push_back(set_setting_action(*row, json(CFA_BLOCK), cfa_value));
            }
            catch (const std::invalid_argument&)
            {}
        }
    }
    return out;
}

std::vector<Suggestion> evaluate(const LearningSession& session, const std::vector<EventRecord>& asr_events,
                                 const std::vector<EventRecord>& cfa_events, const CapabilityProfile& capability,
                                 TimePoint now, const Raw& signature_raw, const std::optional<TrustRoots>& roots,
                                 std::vector<std::string>* refused)
{
    const LearningWindow w = session.window(now);
    const QDateTime start = to_qt(w.start);
    const QDateTime end = to_qt(w.end);
    std::vector<Suggestion> out;

    if (in_scope(session.scope, SCOPE_ASR))
    {
        std::vector<Group> groups;
        std::map<std::tuple<std::string, std::string, std::string>, std::size_t> index;
        for (const json& e : asr_events)
        {
            if (!e.is_object())
                continue;
            const std::optional<QDateTime> time = time_in_window(e, start, end);
            const std::string guid = text_of(e, "rule_guid");
            const std::string path = text_of(e, "path");
            if (!time || guid.empty() || !is_true(e, "rule_known") || path.empty())
                continue;
            const std::string process = text_of(e, "process_name");
            const auto key = std::make_tuple(model::normalize_guid(guid), lower(path), lower(process));
            auto [it, fresh] = index.emplace(key, groups.size());
            if (fresh)
            {
                std::string name = text_of(e, "rule_name");
                groups.push_back(Group{.guid = std::get<0>(key),
                                       .path = path,
                                       .process = process,
                                       .rule_name = name.empty() ? guid : name});
            }
            groups[it->second].add(e, *time);
        }
        for (const Group& g : groups)
        {
            Action action;
            try
            {
                action = build_exclusion_from_event(g.guid, g.path, capability);
            }
            catch (const util::ExclusionRefused& e)
            {
                if (refused != nullptr)
                    refused->push_back(e.what());
                continue;
            }
            catch (const std::invalid_argument&)
            {
                continue;
            }
            Suggestion s = suggestion_of(SCOPE_ASR, std::move(action), g);
            s.process = g.process;
            s.rule_guid = g.guid;
            s.rule_name = g.rule_name;
            out.push_back(std::move(s));
        }
    }

    if (in_scope(session.scope, SCOPE_CFA))
    {
        std::vector<Group> groups;
        std::map<std::string, std::size_t> index;
        for (const json& e : cfa_events)
        {
            if (!e.is_object())
                continue;
            const std::optional<QDateTime> time = time_in_window(e, start, end);
            const std::string app = text_of(e, "app");
            if (!time || app.empty())
                continue;
            auto [it, fresh] = index.emplace(lower(app), groups.size());
            if (fresh)
                groups.push_back(Group{.path = app});
            groups[it->second].add(e, *time);
        }
        for (const Group& g : groups)
        {
            Action action;
            try
            {
                action = build_cfa_allow_action(g.path);
            }
            catch (const util::ExclusionRefused& e)
            {
                if (refused != nullptr)
                    refused->push_back(e.what());
                continue;
            }
            catch (const std::invalid_argument&)
            {
                continue;
            }
            Suggestion s = suggestion_of(SCOPE_CFA, std::move(action), g);
            s.note.clear();
            out.push_back(std::move(s));
        }
    }

    std::vector<std::string> paths;
    for (const Suggestion& s : out)
        paths.push_back(s.path);
    const std::map<std::string, SignatureRecord> signatures = signature_statuses(paths, signature_raw);
    const TrustRoots trust_roots = roots ? *roots : system_trust_roots();
    for (Suggestion& s : out)
    {
        const auto sig = signatures.find(s.path);
        const SignatureRecord record = sig != signatures.end() ? sig->second : SignatureRecord{};
        s.signature = record.status;
        s.signer = record.signer;
        s.path_trust = trust_with_folder_rights(classify_path_trust(s.path, trust_roots), s.path);
        s.tier = assess_path(s.signature, s.path_trust, s.path);
        // A global exclusion weakens every rule, not just the one that fired: it always needs a conscious pick.
        const bool global = s.action.setting_key == KEY_ASR_EXCLUSION_GLOBAL;
        // A proposal the exclusion check warned about names its risk and is never picked for the user either.
        s.preselected = s.tier == TIER_LOW && !global && !is_risky_exclusion(s.action) &&
                        !(s.kind == SCOPE_ASR && model::exclusion_never_preselect(s.rule_guid));
    }

    std::stable_sort(out.begin(), out.end(), [](const Suggestion& a, const Suggestion& b) {
        const int ra = tier_rank(a.tier);
        const int rb = tier_rank(b.tier);
        if (ra != rb)
            return ra < rb;
        if (a.occurrences != b.occurrences)
            return a.occurrences > b.occurrences;
        return lower(a.path) < lower(b.path);
    });
    return out;
}
} // namespace cvn::backend
