#include "backend/plan.h"

#include "backend/asr.h"
#include "backend/defender_backend.h"
#include "backend/events.h"
#include "i18n.h"
#include "model/asr_rules.h"
#include "model/repr.h"
#include "model/settings_schema.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

namespace cvn::backend
{
namespace
{
constexpr std::string_view DETAIL_NO_SCHEMA = "no schema entry";
constexpr std::string_view DETAIL_POLICY = "GPO/Intune";
constexpr std::string_view DETAIL_PARAMETER_ABSENT = "parameter absent";
constexpr std::string_view DETAIL_NOT_IN_CATALOG = "not in catalog";
constexpr std::string_view SNAPSHOT_NOTE = "Snapshot of current state.";
constexpr std::string_view LOWERS_PROTECTION = "lowers protection: ";
constexpr std::string_view EXCLUSION_KEY_PREFIX = "asr-excl:";

void skip(PlanResult& result, std::string key, std::string_view reason, std::string_view detail)
{
    result.skipped.push_back(SkippedItem{std::move(key), std::string(reason), std::string(detail)});
}

// A target that counts as managed: by a policy that was read, or because the policy could not be read, which
// would claim a policy that may not exist if it were called "managed".
void skip_managed(PlanResult& result, std::string key, const std::optional<std::string>& unknown_reason)
{
    if (unknown_reason)
        skip(result, std::move(key), SKIP_POLICY_UNKNOWN, i18n::policy_unknown_text(*unknown_reason));
    else
        skip(result, std::move(key), SKIP_MANAGED, DETAIL_POLICY);
}

std::string lowering_text(const std::string& from, const std::string& to)
{
    return std::string(LOWERS_PROTECTION) + from + " -> " + to;
}

void append_note(Action& action, const std::string& note)
{
    action.note = action.note.empty() ? note : action.note + "; " + note;
}

// Position of a value in the row's weakest-to-strongest order; a value outside it counts as the weakest.
std::ptrdiff_t strength(const std::vector<std::int64_t>& order, std::int64_t value)
{
    const auto it = std::find(order.begin(), order.end(), value);
    return it == order.end() ? -1 : it - order.begin();
}

std::string state_label(const model::Setting& row, const json& value)
{
    if (value.is_boolean())
        return value.get<bool>() ? "on" : "off";
    if (const auto number = model::convert_to_integer(value); number && row.kind != model::KIND_INT_RANGE)
        return row.label_for_value(*number);
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// The note for a setting action that makes the machine weaker than it is now, if it does. An unknown current
// value is never called stronger than the target.
std::optional<std::string> setting_lowering(const model::Setting& row, const json& current, const json& desired)
{
    // A number range is "at least" only to a never-lowering plan; an exact plan does not call a smaller one weaker.
    if (row.kind == model::KIND_INT_RANGE)
        return std::nullopt;
    const std::optional<int> compared = compare_strength(row, current, desired);
    if (!compared || *compared >= 0)
        return std::nullopt;
    return lowering_text(state_label(row, current), state_label(row, desired));
}

void keep_stronger(PlanResult& result, const std::string& key, const std::string& current, const std::string& target)
{
    result.kept.push_back({key, std::string(KEPT_STRONGER), current + " is stronger than " + target});
}

void plan_settings(const model::Profile& profile, const json& prefs, const json& status,
                   const CapabilityProfile& capability, const PolicyInfo& policy, const PlanOptions& options,
                   PlanResult& result)
{
    if (!profile.mp_preference.is_object())
    {
        skip(result, "mpPreference", SKIP_INVALID,
             std::string("expected a JSON object, got ") + profile.mp_preference.type_name());
        return;
    }
    for (const auto& [param, value] : profile.mp_preference.items())
    {
        const model::Setting* row = model::setting_by_param(param);
        if (row == nullptr)
        {
            skip(result, param, SKIP_UNKNOWN, DETAIL_NO_SCHEMA);
            continue;
        }
        const std::string key(row->key);
        try
        {
            const std::string_view state = capability.setting_state(*row, policy);
            if (state == STATE_MANAGED)
            {
                skip_managed(result, key, policy.unknown_reason());
                continue;
            }
            if (state == STATE_UNSUPPORTED)
            {
                skip(result, key, SKIP_UNSUPPORTED, DETAIL_PARAMETER_ABSENT);
                continue;
            }
            const json desired = model::param_value_to_feature_state(*row, value);
            // Settable rows read from the preferences, so no Smart App Control read may start here.
            const json current = current_feature_state(*row, status, prefs, json(nullptr));
            if (model::same_feature_state(desired, current))
            {
                result.unchanged.push_back(key);
                continue;
            }
            if (options.never_lower && compare_strength(*row, current, desired).value_or(0) < 0)
            {
                keep_stronger(result, key, state_label(*row, current), state_label(*row, desired));
                continue;
            }
            Action action =
                set_setting_action(*row, desired, current.is_null() ? std::nullopt : std::optional<json>(current));
            if (capability.is_passive())
                action.note = std::string(PASSIVE_NOTE);
            if (const auto lowered = setting_lowering(*row, current, action.new_value.value_or(json(nullptr))))
                append_note(action, *lowered);
            result.actions.push_back(std::move(action));
        }
        catch (const std::exception& error)
        {
            skip(result, key, SKIP_INVALID, error.what());
        }
    }
}

void plan_rules(const model::Profile& profile, const json& asr_config, const CapabilityProfile& capability,
                const PolicyInfo& policy, const PlanOptions& options, PlanResult& result)
{
    if (!profile.asr_rules.is_object())
    {
        skip(result, "asrRules", SKIP_INVALID,
             std::string("expected a JSON object, got ") + profile.asr_rules.type_name());
        return;
    }
    // Rule GUID -> the mode as read, including rules outside the catalog; a later row wins.
    std::map<std::string, json> current_modes;
    if (asr_config.is_array())
    {
        for (const json& row : asr_config)
        {
            if (!row.is_object())
                continue;
            const auto guid = row.find("guid");
            if (guid == row.end() || !guid->is_string() || guid->get_ref<const std::string&>().empty())
                continue;
            const auto action = row.find("action");
            current_modes[model::normalize_guid(guid->get_ref<const std::string&>())] =
                action == row.end() ? json(nullptr) : *action;
        }
    }
    const std::optional<std::string> policy_unknown = policy.asr_unknown_reason();

    for (const auto& [guid, action] : profile.asr_rules.items())
    {
        const std::string key = std::string(KEY_ASR_PREFIX) + guid;
        try
        {
            const std::string canonical = model::normalize_guid(guid);
            if (!model::is_known_guid(canonical))
            {
                skip(result, key, SKIP_UNKNOWN, DETAIL_NOT_IN_CATALOG);
                continue;
            }
            if (policy.is_asr_managed(canonical))
            {
                skip_managed(result, key, policy_unknown);
                continue;
            }
            if (!action.is_string())
            {
                skip(result, key, SKIP_INVALID, "ASR action must be text, got " + model::repr(action));
                continue;
            }
            const std::string wanted = model::normalize_action(action.get_ref<const std::string&>());

            const auto found = current_modes.find(canonical);
            const json read = found == current_modes.end() ? json(model::ACTION_DISABLED) : found->second;
            std::optional<std::string> current;
            try
            {
                current = model::normalize_action(read);
            }
            catch (const std::invalid_argument&)
            {
                // "Unknown" and other unreadable modes are no value: never equal, never stronger.
            }
            if (current == wanted)
            {
                result.unchanged.push_back(key);
                continue;
            }
            if (options.never_lower && current && compare_asr_strength(json(*current), json(wanted)).value_or(0) < 0)
            {
                keep_stronger(result, key, *current, wanted);
                continue;
            }
            Action planned =
                set_rule_action(canonical, json(wanted), read.is_null() ? std::nullopt : std::optional<json>(read));
            if (capability.is_passive())
                planned.note = std::string(PASSIVE_NOTE);
            if (current && compare_asr_strength(json(*current), json(wanted)).value_or(0) < 0)
                append_note(planned, lowering_text(*current, wanted));
            result.actions.push_back(std::move(planned));
        }
        catch (const std::exception& error)
        {
            skip(result, key, SKIP_INVALID, error.what());
        }
    }
}

// The mode Network Protection has once the plan ran: the target, or the live mode where the plan leaves it (policy
// manages it, or a never-lowering plan keeps a stronger one).
json np_mode_after(const model::Setting& row, const json& target, const json& current, bool managed,
                   const PlanOptions& options)
{
    if (managed)
        return current;
    if (options.never_lower && compare_strength(row, current, target).value_or(0) < 0)
        return current;
    return target;
}

// Windows Server ignores Network Protection's Block and Audit without its opt-in, which the program never sets on
// its own: the plan names it with the command that does, so nobody takes the written mode for an enforced one.
void plan_server_optin(const model::Profile& profile, const json& prefs, const json& status,
                       const CapabilityProfile& capability, const PolicyInfo& policy, const PlanOptions& options,
                       PlanResult& result)
{
    if (!capability.is_server || !profile.mp_preference.is_object())
        return;
    const model::Setting* row = model::setting_by_key("network_protection");
    const auto wanted = profile.mp_preference.find(std::string(row->param));
    if (wanted == profile.mp_preference.end())
        return;
    json target;
    try
    {
        target = model::param_value_to_feature_state(*row, *wanted);
    }
    catch (const std::exception&)
    {
        // An invalid target is skipped as invalid already; no mode follows from it.
        return;
    }
    const json current = current_feature_state(*row, status, prefs, json(nullptr));
    const bool managed = capability.setting_state(*row, policy) == STATE_MANAGED;
    const NpServerOptIn optin =
        np_server_optin(true, capability.os_build, np_mode_after(*row, target, current, managed, options), prefs);
    if (!optin.applies || optin.enforced() == true)
        return;
    const std::string command = optin.command();
    result.skipped.push_back(SkippedItem{std::string(KEY_NP_SERVER_OPTIN), std::string(SKIP_SERVER_OPTIN),
                                         optin.finding() + "; " + optin.advice(), command});
}

// Comparison form of an exclusion path: Defender matches paths without regard to case or a trailing separator.
std::string exclusion_form(const std::string& path)
{
    std::string trimmed = path;
    while (!trimmed.empty() && (trimmed.back() == '\\' || trimmed.back() == '/'))
        trimmed.pop_back();
    return QString::fromStdString(trimmed).toLower().toStdString();
}

void plan_exclusions(const model::Profile& profile, const json& prefs, PlanResult& result)
{
    std::set<std::string> present;
    for (const std::string& existing : get_global_asr_exclusions(prefs))
        present.insert(exclusion_form(existing));

    for (const std::string& path : profile.asr_only_exclusions)
    {
        const std::string key = std::string(EXCLUSION_KEY_PREFIX) + path;
        try
        {
            const std::string form = exclusion_form(path);
            if (present.count(form) != 0)
            {
                result.unchanged.push_back(key);
                continue;
            }
            Action planned = add_global_exclusion_action(path);
            // A path listed twice is added once.
            present.insert(form);
            result.actions.push_back(std::move(planned));
        }
        catch (const std::exception& error)
        {
            skip(result, key, SKIP_INVALID, error.what());
        }
    }
}
} // namespace

std::optional<std::string> lowering_note(const Action& action)
{
    try
    {
        const std::string_view key = action.setting_key;
        if (action.kind == KIND_SET && action.old_value && action.new_value)
        {
            const model::Setting* row = model::setting_by_key(key);
            return row == nullptr ? std::nullopt : setting_lowering(*row, *action.old_value, *action.new_value);
        }
        if (action.kind == KIND_ASR && action.old_value && action.new_value)
        {
            const std::string from = model::normalize_action(*action.old_value);
            const std::string to = model::normalize_action(*action.new_value);
            if (model::action_rank(to) < model::action_rank(from))
                return lowering_text(from, to);
            return std::nullopt;
        }
        if (action.kind == KIND_ADD &&
            (key.starts_with(KEY_EXCLUSION_PREFIX) || key.starts_with(KEY_ASR_EXCLUSION_PREFIX)))
            return std::string(LOWERS_PROTECTION) + "adds an exclusion";
        if (action.kind == KIND_ADD && key == KEY_CFA_ALLOWED_APP)
            return std::string(LOWERS_PROTECTION) + "lets an app write to protected folders";
        if (action.kind == KIND_REMOVE && key == KEY_CFA_PROTECTED_FOLDER)
            return std::string(LOWERS_PROTECTION) + "a folder is no longer protected";
    }
    catch (const std::exception&)
    {
        // An unreadable old or new value is no evidence either way.
    }
    return std::nullopt;
}

std::string PlanResult::summary() const
{
    return std::to_string(actions.size()) + " change(s), " + std::to_string(unchanged.size()) + " unchanged, " +
           (kept.empty() ? std::string() : std::to_string(kept.size()) + " kept (stronger), ") +
           std::to_string(skipped.size()) + " skipped";
}

model::Profile profile_from_state(const json& prefs, const json& asr_config, const std::string& name)
{
    model::Profile profile;
    profile.name = name;
    profile.version = model::PROFILE_VERSION;
    profile.note = std::string(SNAPSHOT_NOTE);

    const json no_prefs = json::object();
    const json& source = prefs.is_object() ? prefs : no_prefs;
    for (const model::Setting& row : model::settable_settings())
    {
        const auto value = source.find(std::string(row.pref_key));
        if (value != source.end() && !value->is_null())
            profile.mp_preference[std::string(row.param)] = *value;
    }

    if (asr_config.is_array())
    {
        for (const json& row : asr_config)
        {
            if (!row.is_object())
                continue;
            const auto known = row.find("known");
            const auto guid = row.find("guid");
            const auto action = row.find("action");
            if (known == row.end() || !known->is_boolean() || !known->get<bool>())
                continue;
            if (guid == row.end() || !guid->is_string() || guid->get_ref<const std::string&>().empty())
                continue;
            if (action == row.end() || !action->is_string())
                continue;
            const std::string& mode = action->get_ref<const std::string&>();
            // A mode that was not read (a failed read gives "Unknown") is never frozen as if it were.
            if (std::find(model::VALID_ACTIONS.begin(), model::VALID_ACTIONS.end(), mode) == model::VALID_ACTIONS.end())
                continue;
            const std::string canonical = model::normalize_guid(guid->get_ref<const std::string&>());
            if (!model::is_known_guid(canonical))
                continue;
            profile.asr_rules[canonical] = mode;
        }
    }

    profile.asr_only_exclusions = get_global_asr_exclusions(source);
    return profile;
}

std::optional<int> compare_strength(const model::Setting& row, const json& current, const json& target)
{
    if (row.kind == model::KIND_DISABLE_FLAG)
    {
        if (!current.is_boolean() || !target.is_boolean())
            return std::nullopt;
        return int(target.get<bool>()) - int(current.get<bool>());
    }
    if (current.is_boolean() || target.is_boolean())
        return std::nullopt;
    const auto from = model::convert_to_integer(current);
    const auto to = model::convert_to_integer(target);
    if (!from || !to)
        return std::nullopt;
    if (row.kind == model::KIND_INT_RANGE)
        return *to < *from ? -1 : *to > *from ? 1 : 0;
    const auto order = model::upgrade_order(row);
    if (row.kind != model::KIND_ENUM || !order)
        return std::nullopt;
    const std::ptrdiff_t a = strength(*order, *from);
    const std::ptrdiff_t b = strength(*order, *to);
    return b < a ? -1 : b > a ? 1 : 0;
}

std::optional<int> compare_asr_strength(const json& current, const json& target)
{
    try
    {
        const int a = model::action_rank(model::normalize_action(current));
        const int b = model::action_rank(model::normalize_action(target));
        return b < a ? -1 : b > a ? 1 : 0;
    }
    catch (const std::invalid_argument&)
    {
        return std::nullopt;
    }
}

PlanResult plan(const model::Profile& profile, const json& prefs, const json& status, const json& asr_config,
                const CapabilityProfile& capability, const PolicyInfo& policy, const PlanOptions& options)
{
    PlanResult result;
    plan_settings(profile, prefs, status, capability, policy, options, result);
    plan_server_optin(profile, prefs, status, capability, policy, options, result);
    plan_rules(profile, asr_config, capability, policy, options, result);
    plan_exclusions(profile, prefs, result);
    return result;
}
} // namespace cvn::backend
