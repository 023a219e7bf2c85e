#include "backend/asr.h"

#include "backend/defender_backend.h"
#include "model/asr_rules.h"
#include "model/repr.h"
#include "model/settings_schema.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace cvn::backend
{
namespace
{
// The preference map to work from: the given one, or a fresh read when none was given.
json preferences_or_read(const std::optional<json>& prefs)
{
    return prefs ? *prefs : get_preferences(FETCH);
}

// A list field as a list: absent gives none, a single value one element.
json as_list(const json& prefs, const char* field)
{
    if (!prefs.is_object())
        return json::array();
    const auto it = prefs.find(field);
    if (it == prefs.end() || it->is_null())
        return json::array();
    if (it->is_array())
        return *it;
    return json::array({*it});
}

// A scalar as text; absent for null and for lists and maps.
std::optional<std::string> scalar_text(const json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_number() || value.is_boolean())
        return value.dump();
    return std::nullopt;
}

std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return std::string(text.substr(first, last - first + 1));
}

// The mode code of one action value. Unreadable is unknown, never Disabled: a false Disabled would also become
// the old value of a change, which an undo could later use to switch off a rule that is really active.
std::int64_t action_code(const json& value)
{
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    if (value.is_number_integer())
        return model::convert_to_integer(value).value_or(ASR_CODE_UNKNOWN);
    try
    {
        return *model::action_to_int(model::normalize_action(value));
    }
    catch (const std::invalid_argument&)
    {}
    return model::convert_to_integer(value).value_or(ASR_CODE_UNKNOWN);
}

std::string action_text(std::int64_t code)
{
    if (code == ASR_CODE_UNKNOWN)
        return std::string(ASR_ACTION_UNKNOWN);
    return model::int_to_action(code).value_or(std::to_string(code));
}

json or_null(const std::string& text)
{
    return text.empty() ? json(nullptr) : json(text);
}

// The canonical GUID of a builder argument. Arbitrary text never reaches a command.
std::string checked_guid(std::string_view guid)
{
    if (!model::is_valid_guid_format(guid))
        throw std::invalid_argument("invalid ASR rule GUID: " + model::repr_text(guid));
    return model::normalize_guid(guid);
}

std::string display_name(const std::string& guid)
{
    if (const auto rule = model::rule_by_guid(guid))
        return rule->name;
    return "rule " + guid;
}

std::string rule_tag(const std::string& guid)
{
    if (const auto rule = model::rule_by_guid(guid))
        return rule->category;
    return "unknown";
}

Action list_action(std::string description, std::string command, std::string setting_key, std::string_view kind,
                   const std::string& value, std::vector<std::string> tags)
{
    Action action;
    action.description = std::move(description);
    action.command = std::move(command);
    action.setting_key = std::move(setting_key);
    action.kind = std::string(kind);
    if (kind == KIND_ADD)
        action.new_value = value;
    else
        action.old_value = value;
    action.tags = std::move(tags);
    return action;
}

std::string text_of(const json& value)
{
    return value.is_string() ? value.get<std::string>() : value.dump();
}

EventRecord asr_record(const RawEventRow& row, const util::DeviceMap* devices)
{
    json data = json::object();
    json event_id = nullptr;
    json time_created = nullptr;
    if (row.is_object())
    {
        if (const auto it = row.find("Data"); it != row.end() && it->is_object())
            data = *it;
        if (const auto it = row.find("EventId"); it != row.end())
            event_id = *it;
        if (const auto it = row.find("TimeCreated"); it != row.end())
            time_created = *it;
    }
    json guid = first_non_empty(data, {"ID", "Asr Rule Id", "ASR Rule ID", "Rule Id"});
    if (guid.is_null())
    {
        // Older builds name the field differently; a catalog GUID in any field is the rule that fired.
        for (const auto& [name, value] : data.items())
        {
            if (value.is_string() && model::is_known_guid(value.get_ref<const std::string&>()))
            {
                guid = value;
                break;
            }
        }
    }
    std::string rule_name = "Unknown";
    bool known = false;
    if (!guid.is_null())
    {
        const std::string guid_text = text_of(guid);
        if (const auto rule = model::rule_by_guid(guid_text))
        {
            rule_name = rule->name;
            known = true;
        }
        else
        {
            rule_name = "Unknown rule (" + guid_text + ")";
        }
    }
    const auto device_form = [devices](const json& value) -> json {
        if (!value.is_string())
            return value;
        const std::optional<std::string> text = value.get<std::string>();
        return *(devices ? util::nt_device_to_win32(text, *devices) : util::nt_device_to_win32(text));
    };
    const auto id = model::convert_to_integer(event_id);
    json rec = json::object();
    rec["event_id"] = event_id;
    rec["mode"] = (id && !event_id.is_boolean() && *id == 1121) ? "block" : "audit";
    rec["time_created"] = time_created;
    rec["detection_time"] = first_non_empty(data, {"Detection Time", "DetectionTime"});
    rec["rule_guid"] = guid;
    rec["rule_name"] = rule_name;
    rec["rule_known"] = known;
    rec["process_name"] = device_form(first_non_empty(data, {"Process Name", "ProcessName"}));
    rec["path"] = device_form(first_non_empty(data, {"Path", "Target File Name"}));
    rec["target_commandline"] =
        first_non_empty(data, {"Target Commandline", "TargetCommandline", "Target Command Line"});
    rec["engine_version"] = first_non_empty(data, {"Engine Version", "EngineVersion"});
    add_event_identity(rec, row, {"process_name", "path"});
    rec["raw"] = data;
    return rec;
}
} // namespace

std::vector<AsrConfigRow> get_asr_config(const std::optional<json>& prefs)
{
    const json payload = preferences_or_read(prefs);
    const bool known = payload.is_object() && !payload.empty();

    // Configured GUID -> code, in order of first appearance; a GUID listed twice keeps its later code.
    std::vector<std::pair<std::string, std::int64_t>> configured;
    if (known)
    {
        const json ids = as_list(payload, "AttackSurfaceReductionRules_Ids");
        const json actions = as_list(payload, "AttackSurfaceReductionRules_Actions");
        for (std::size_t i = 0; i < ids.size(); ++i)
        {
            const auto text = scalar_text(ids[i]);
            if (!text || trimmed(*text).empty())
                continue;
            const std::string guid = model::normalize_guid(*text);
            const std::int64_t code = i < actions.size() ? action_code(actions[i]) : ASR_CODE_UNKNOWN;
            auto it = std::find_if(configured.begin(), configured.end(),
                                   [&guid](const auto& entry) { return entry.first == guid; });
            if (it == configured.end())
                configured.emplace_back(guid, code);
            else
                it->second = code;
        }
    }
    const auto configured_code = [&configured](const std::string& guid) -> std::optional<std::int64_t> {
        for (const auto& [g, code] : configured)
        {
            if (g == guid)
                return code;
        }
        return std::nullopt;
    };

    std::vector<AsrConfigRow> rows;
    for (const model::AsrRule& rule : model::asr_rules())
    {
        const std::string guid = rule.guid_lower();
        const auto code = configured_code(guid);
        const std::int64_t value = !known ? ASR_CODE_UNKNOWN : code.value_or(0);
        json row = json::object();
        row["number"] = rule.number;
        row["guid"] = guid;
        row["name"] = rule.name;
        row["category"] = rule.category;
        row["recommended"] = or_null(rule.recommended);
        row["action_code"] = value;
        row["action"] = action_text(value);
        row["configured"] = known && code.has_value();
        row["state_known"] = known;
        row["preview"] = rule.preview;
        row["server_only"] = rule.server_only;
        row["noisy"] = rule.noisy;
        row["note"] = rule.note;
        row["docs_url"] = rule.docs_url();
        row["known"] = true;
        rows.push_back(std::move(row));
    }
    for (const auto& [guid, code] : configured)
    {
        if (model::is_known_guid(guid))
            continue;
        json row = json::object();
        row["number"] = nullptr;
        row["guid"] = guid;
        row["name"] = "Unknown rule (" + guid + ")";
        row["category"] = UNKNOWN_RULE_CATEGORY;
        row["recommended"] = nullptr;
        row["action_code"] = code;
        row["action"] = action_text(code);
        row["configured"] = true;
        row["state_known"] = true;
        row["preview"] = false;
        row["server_only"] = false;
        row["noisy"] = false;
        row["note"] = UNKNOWN_RULE_NOTE;
        row["docs_url"] = model::ASR_DOCS_URL;
        row["known"] = false;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<std::string> get_global_asr_exclusions(const std::optional<json>& prefs)
{
    const json payload = preferences_or_read(prefs);
    if (!payload.is_object())
        return {};
    const auto it = payload.find("AttackSurfaceReductionOnlyExclusions");
    return it == payload.end() ? std::vector<std::string>{} : to_text_list(*it);
}

std::vector<AsrRuleExclusionRow> get_rule_specific_exclusions(const std::optional<json>& prefs)
{
    const json payload = preferences_or_read(prefs);
    const json guids = as_list(payload, "AttackSurfaceReductionRules_RuleSpecificExclusions_Id");
    const json paths = as_list(payload, "AttackSurfaceReductionRules_RuleSpecificExclusions");
    std::vector<AsrRuleExclusionRow> rows;
    for (std::size_t i = 0; i < guids.size() && i < paths.size(); ++i)
    {
        const auto guid_text = scalar_text(guids[i]);
        const auto path_text = scalar_text(paths[i]);
        // The non-administrator placeholder is never an exclusion, even in a map that skipped the preference read.
        if (!guid_text || !path_text || is_admin_placeholder(guids[i]) || is_admin_placeholder(paths[i]))
            continue;
        const std::string guid = model::normalize_guid(*guid_text);
        const std::string path = trimmed(*path_text);
        // Both sides are needed to show an exclusion or to remove it again.
        if (guid.empty() || path.empty())
            continue;
        const auto rule = model::rule_by_guid(guid);
        json row = json::object();
        row["guid"] = guid;
        row["rule_number"] = rule ? json(rule->number) : json(nullptr);
        row["rule_name"] = rule ? rule->name : "Unknown rule " + guid;
        row["path"] = path;
        rows.push_back(std::move(row));
    }
    return rows;
}

EventRecord asr_event_record(const RawEventRow& row)
{
    return asr_record(row, nullptr);
}

EventRecord asr_event_record(const RawEventRow& row, const util::DeviceMap& devices)
{
    return asr_record(row, &devices);
}

EventRead get_asr_events(int max_events, std::span<const int> ids, const Raw& raw)
{
    EventRead read = read_operational_events(ids, max_events, raw);
    for (json& row : read.events)
        row = asr_event_record(row);
    return read;
}

std::vector<EventRecord> parse_events_from_xml(const std::vector<std::string>& texts)
{
    std::vector<EventRecord> out;
    out.reserve(texts.size());
    for (const std::string& text : texts)
        out.push_back(asr_event_record(parse_event_xml(text)));
    return out;
}

Action set_rule_action(std::string_view guid, const json& action, const std::optional<json>& old_action, bool managed)
{
    const std::string name = model::normalize_action(action);
    const std::string canonical = checked_guid(guid);
    Action out;
    out.description = "Set ASR '" + display_name(canonical) + "' -> " + model::action_label(name).value_or(name);
    out.command = "Add-MpPreference -AttackSurfaceReductionRules_Ids " + ps_quote(canonical) +
                  " -AttackSurfaceReductionRules_Actions " + ps_quote(name);
    out.setting_key = std::string(KEY_ASR_PREFIX) + canonical;
    out.kind = std::string(KIND_ASR);
    out.old_value = old_action;
    out.new_value = name;
    out.managed = managed;
    out.tags = {"asr", rule_tag(canonical)};
    return out;
}

Action add_global_exclusion_action(const std::optional<std::string>& path)
{
    const util::GatedTarget gated = util::gate_exclusion_target(util::ExclusionList::asr, path);
    const std::string& target = gated.value;
    Action action = list_action("Add global ASR exclusion (all rules): " + target,
                                "Add-MpPreference -AttackSurfaceReductionOnlyExclusions " + ps_quote(target),
                                std::string(KEY_ASR_EXCLUSION_GLOBAL), KIND_ADD, target, {"asr", "exclusion"});
    mark_risky_exclusion(action, gated.verdict);
    return action;
}

Action remove_global_exclusion_action(const std::string& path)
{
    return list_action("Remove global ASR exclusion: " + path,
                       "Remove-MpPreference -AttackSurfaceReductionOnlyExclusions " + ps_quote(path),
                       std::string(KEY_ASR_EXCLUSION_GLOBAL), KIND_REMOVE, path, {"asr", "exclusion"});
}

Action add_rule_specific_exclusion_action(std::string_view guid, const std::optional<std::string>& path)
{
    const std::string canonical = checked_guid(guid);
    const util::GatedTarget gated = util::gate_exclusion_target(util::ExclusionList::asr, path);
    const std::string& target = gated.value;
    Action action = list_action(
        "Add per-rule ASR exclusion for '" + display_name(canonical) + "': " + target,
        "Add-MpPreference -AttackSurfaceReductionRules_RuleSpecificExclusions_Id " + ps_quote(canonical) +
            " -AttackSurfaceReductionRules_RuleSpecificExclusions " + ps_quote(target),
        std::string(KEY_ASR_EXCLUSION_PREFIX) + canonical, KIND_ADD, target, {"asr", "exclusion", "per-rule"});
    mark_risky_exclusion(action, gated.verdict);
    return action;
}

Action remove_rule_specific_exclusion_action(std::string_view guid, const std::string& path)
{
    const std::string canonical = checked_guid(guid);
    return list_action(
        "Remove per-rule ASR exclusion for '" + display_name(canonical) + "': " + path,
        "Remove-MpPreference -AttackSurfaceReductionRules_RuleSpecificExclusions_Id " + ps_quote(canonical) +
            " -AttackSurfaceReductionRules_RuleSpecificExclusions " + ps_quote(path),
        std::string(KEY_ASR_EXCLUSION_PREFIX) + canonical, KIND_REMOVE, path, {"asr", "exclusion", "per-rule"});
}

Action build_exclusion_from_event(std::string_view guid, const std::optional<std::string>& path,
                                  const CapabilityProfile& capability)
{
    require_intact_event_path(path);
    if (capability.supports_rule_specific_exclusions())
        return add_rule_specific_exclusion_action(guid, path);
    // The fallback does not name the rule, but a malformed GUID still means the caller's event is not what it
    // claims to be.
    checked_guid(guid);
    Action action = add_global_exclusion_action(path);
    add_note(action, GLOBAL_EXCLUSION_WARNING);
    return action;
}
} // namespace cvn::backend
