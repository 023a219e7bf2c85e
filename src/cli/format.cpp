#include "cli/format.h"

#include "model/text.h"

#include "backend/events.h"
#include "cli/cli.h"
#include "cli/output.h"
#include "controller_flow.h"
#include "i18n.h"
#include "model/asr_rules.h"
#include "model/repr.h"
#include "util/timefmt.h"

#include <algorithm>
#include <charconv>
#include <map>

namespace cvn::cli
{
using i18n::tr;

namespace
{
std::string mode_text(const json& mode)
{
    const std::string m = text_of(mode);
    if (m == "block")
        return tr("block");
    if (m == "audit")
        return tr("audit");
    if (m == "detected")
        return tr("detected");
    if (m == "action")
        return tr("action taken");
    return m;
}

void detail(const json& record, const char* key, const std::string& label)
{
    const auto it = record.find(key);
    if (it == record.end() || it->is_null() || (it->is_string() && it->get_ref<const std::string&>().empty()))
        return;
    say(wrap_indented(text_of(*it), "      " + label + ": ", 8));
}
} // namespace

std::filesystem::path path_from_utf8(const std::string& text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8_of(const std::filesystem::path& path)
{
    return model::path_text(path);
}

std::string text_of(const json& value)
{
    if (value.is_null())
        return {};
    if (value.is_string())
        return value.get<std::string>();
    return value.dump();
}

std::string feature_text(const model::Setting& setting, const json& value)
{
    return controller::feature_state_text(setting, value);
}

const controller::AdminList& list_named(std::string_view name)
{
    static const std::pair<std::string_view, std::string_view> NAMES[] = {
        {"cfa-protected", backend::KEY_CFA_PROTECTED_FOLDER},
        {"cfa-allowed", backend::KEY_CFA_ALLOWED_APP},
        {"exclusion-paths", "exclusion:path"},
        {"exclusion-extensions", "exclusion:extension"},
        {"exclusion-processes", "exclusion:process"},
        {"exclusion-ips", "exclusion:ip"},
        {"asr-only-exclusions", backend::KEY_ASR_EXCLUSION_GLOBAL},
        {"asr-rule-exclusions", backend::KEY_ASR_RULE_EXCLUSIONS},
    };
    for (const auto& [list_name, setting_key] : NAMES)
    {
        if (list_name == name)
            return controller::admin_list(setting_key);
    }
    throw std::out_of_range("no list named " + std::string(name));
}

model::AsrRule rule_argument(const std::string& text)
{
    std::optional<model::AsrRule> rule;
    if (!text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    {
        std::int64_t number = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (ec == std::errc() && end == text.data() + text.size())
            rule = model::rule_by_number(number);
    }
    else
        rule = model::rule_by_guid(text);
    if (!rule)
        throw UsageError(fill(tr("Unknown ASR rule {rule}: give its number (1-19) or its GUID; 'cvn status' lists "
                                 "them"),
                              {{"rule", model::repr_text(text)}}));
    return *rule;
}

std::string posture_text(std::string_view posture)
{
    if (posture == model::POSTURE_GOOD)
        return tr("good");
    if (posture == model::POSTURE_AUDIT)
        return tr("audit only");
    if (posture == model::POSTURE_BAD)
        return tr("weak");
    if (posture == model::POSTURE_WARN)
        return tr("unknown");
    if (posture == model::POSTURE_READONLY)
        return tr("read-only");
    return std::string(posture);
}

std::string asr_action_text(const json& action)
{
    return controller::asr_mode_text(action);
}

json action_json(const backend::Action& action)
{
    json d = json::object();
    d["description"] = action.description;
    d["setting_key"] = action.setting_key;
    d["kind"] = action.kind;
    d["old_value"] = action.old_value ? *action.old_value : json(nullptr);
    d["new_value"] = action.new_value ? *action.new_value : json(nullptr);
    d["managed"] = action.managed;
    d["note"] = action.note;
    d["tags"] = action.tags;
    if (action.reverts)
        d["reverts"] = *action.reverts;
    if (action.restore_plan)
        d["restore"] = *action.restore_plan;
    return d;
}

json plan_json(const backend::PlanResult& plan)
{
    json out = json::object();
    out["summary"] = plan.summary();
    json actions = json::array();
    for (const backend::Action& a : plan.actions)
    {
        json d = json::object();
        d["setting_key"] = a.setting_key;
        d["kind"] = a.kind;
        d["old_value"] = a.old_value ? *a.old_value : json(nullptr);
        d["new_value"] = a.new_value ? *a.new_value : json(nullptr);
        d["note"] = a.note;
        d["description"] = a.description;
        actions.push_back(std::move(d));
    }
    out["actions"] = std::move(actions);
    out["unchanged"] = plan.unchanged;
    json kept = json::array();
    for (const backend::SkippedItem& k : plan.kept)
        kept.push_back(json{{"key", k.key}, {"detail", k.detail}});
    out["kept_stronger"] = std::move(kept);
    json skipped = json::array();
    for (const backend::SkippedItem& s : plan.skipped)
    {
        skipped.push_back(json{{"key", s.key}, {"reason", s.reason}, {"detail", s.detail}});
        if (!s.command.empty())
            skipped.back()["command"] = s.command;
    }
    out["skipped"] = std::move(skipped);
    return out;
}

void print_plan(const backend::PlanResult& plan, const std::string& profile_name, bool with_changes)
{
    say(fill(tr("Plan for {profile}: {summary}"),
             {{"profile", model::repr_text(profile_name)}, {"summary", plan.summary()}}));
    if (with_changes && !plan.actions.empty())
    {
        say();
        say(tr("Changes:"));
        for (std::size_t i = 0; i < plan.actions.size(); ++i)
        {
            const backend::Action& a = plan.actions[i];
            say(wrap_indented(controller::action_text(a), "  " + std::to_string(i + 1) + ". ", 6));
            say(wrap_indented(a.setting_key + " (" + a.kind + ")", "      "));
        }
    }
    if (!plan.unchanged.empty())
    {
        say();
        std::string keys;
        for (const std::string& key : plan.unchanged)
            keys += (keys.empty() ? "" : ", ") + key;
        say(tr("Unchanged:"));
        say(wrap_indented(keys, "  "));
    }
    if (!plan.kept.empty())
    {
        say();
        say(tr("Kept (stronger):"));
        Table table({tr("Key"), tr("Detail")}, 1);
        for (const backend::SkippedItem& k : plan.kept)
            table.add({k.key, k.detail});
        table.print();
    }
    // What a failed policy read keeps out shares one long reason: said once, above the keys it holds for.
    std::map<std::string, std::string> unknown_policy; // detail -> keys
    bool others = false;
    for (const backend::SkippedItem& s : plan.skipped)
    {
        if (s.reason != backend::SKIP_POLICY_UNKNOWN)
        {
            others = true;
            continue;
        }
        std::string& keys = unknown_policy[s.detail];
        keys += (keys.empty() ? "" : ", ") + model::escape_for_display(s.key);
    }
    for (const auto& [detail, keys] : unknown_policy)
    {
        say();
        say(wrap_indented(fill(tr("Skipped, {why}:"), {{"why", detail}}), ""));
        say(wrap_indented(keys, "  "));
    }
    if (others)
    {
        say();
        say(tr("Skipped:"));
        Table table({tr("Key"), tr("Reason"), tr("Detail")}, 2);
        for (const backend::SkippedItem& s : plan.skipped)
        {
            if (s.reason == backend::SKIP_POLICY_UNKNOWN)
                continue;
            // A key or detail from a profile is shown whole, its own line breaks included as escapes.
            table.add({model::escape_for_display(s.key), s.reason, model::escape_for_display(s.detail)});
        }
        table.print();
    }
}

const std::vector<EventFamily>& event_families()
{
    static const std::vector<EventFamily> families{
        {"asr", "events"}, {"cfa", "cfa_events"}, {"threat", "detections"}, {"np", "np_events"}};
    return families;
}

const std::vector<json>* family_list(const MachineState& state, std::string_view key)
{
    const std::optional<std::vector<backend::EventRecord>>* list = nullptr;
    if (key == "events")
        list = &state.events;
    else if (key == "cfa_events")
        list = &state.cfa_events;
    else if (key == "detections")
        list = &state.detections;
    else
        list = &state.np_events;
    return list->has_value() ? &**list : nullptr;
}

const backend::EventReadOutcome* family_read(const MachineState& state, std::string_view state_key)
{
    const auto it = state.event_reads.find(std::string(state_key));
    return it == state.event_reads.end() ? nullptr : &it->second;
}

std::string_view family_section(std::string_view state_key)
{
    if (state_key == "events")
        return "events_asr";
    if (state_key == "cfa_events")
        return "events_cfa";
    if (state_key == "detections")
        return "events_det";
    return "events_np";
}

std::string event_read_remarks(const backend::EventReadOutcome* outcome, const std::vector<json>& records)
{
    std::vector<std::string> parts;
    if (outcome && outcome->skipped > 0)
        parts.push_back(fill(tr("{n} unreadable, left out"), {{"n", std::to_string(outcome->skipped)}}));
    const auto damaged = std::count_if(records.begin(), records.end(), [](const json& r) {
        return r.is_object() && r.value("text_unreliable", json(false)) == json(true);
    });
    if (damaged > 0)
        parts.push_back(fill(tr("{n} with damaged text"), {{"n", std::to_string(damaged)}}));
    if (outcome && outcome->status == backend::EventLogStatus::log_disabled)
        parts.push_back(tr("log disabled: no new events"));
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : "; ") + part;
    return text;
}

std::string family_state_text(const backend::EventReadOutcome* outcome)
{
    if (outcome && outcome->failed())
        return tr("could not be read");
    if (outcome && outcome->status == backend::EventLogStatus::log_missing)
        return tr("Defender's log does not exist on this machine");
    return {};
}

int parse_max(const std::optional<std::string>& text)
{
    if (!text)
        return controller::DEFAULT_MAX_EVENTS;
    int value = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (ec != std::errc() || end != text->data() + text->size() || value < 1)
        throw UsageError(
            fill(tr("--max needs a whole number of at least 1, not {value}"), {{"value", model::repr_text(*text)}}));
    return value;
}

std::string family_title(std::string_view option)
{
    if (option == "asr")
        return tr("ASR rule events");
    if (option == "cfa")
        return tr("Controlled Folder Access events");
    if (option == "threat")
        return tr("Threat detections");
    return tr("Network Protection events");
}

std::string event_user(const json& record)
{
    const json user = record.value("user", json(nullptr));
    if (user.is_string() && !user.get<std::string>().empty())
        return user.get<std::string>();
    const json raw = record.value("raw", json::object());
    return text_of(backend::first_non_empty(raw, {"User", "Detection User"}));
}

std::string event_rule_text(const json& record)
{
    const std::string guid = text_of(record.value("rule_guid", json(nullptr)));
    const std::string name = text_of(record.value("rule_name", json(nullptr)));
    if (const std::optional<model::AsrRule> rule = model::rule_by_guid(guid))
        return "#" + std::to_string(rule->number) + " " +
               (name.empty() ? i18n::asr_rule_name(rule->guid, rule->name) : name);
    return name.empty() ? guid : name;
}

void print_events(std::string_view option, const std::vector<json>& records, bool with_computer,
                  const std::string& remark)
{
    say(family_title(option) + " (" + std::to_string(records.size()) + (remark.empty() ? "" : "; " + remark) + ")");
    for (const json& r : records)
    {
        const std::string when = util::format_local(r.value("time_created", json(nullptr)));
        std::string title;
        std::string mode;
        if (option == "asr")
        {
            title = event_rule_text(r);
            mode = mode_text(r.value("mode", json(nullptr)));
        }
        else if (option == "cfa")
        {
            title = text_of(r.value("app", json(nullptr)));
            mode = mode_text(r.value("mode", json(nullptr)));
        }
        else if (option == "threat")
        {
            title = text_of(r.value("threat", json(nullptr)));
            mode = mode_text(r.value("kind", json(nullptr)));
        }
        else
        {
            title = text_of(r.value("destination", json(nullptr)));
            mode = mode_text(r.value("mode", json(nullptr)));
        }
        // The reference is what 'cvn remedy' takes; an event without a record id has none.
        const std::string ref = controller::event_ref(option, r).value_or("-");
        const std::string id = text_of(r.value("event_id", json(nullptr)));
        say(wrap_indented(title, "  [" + ref + "]  " + when + "  " + mode + " (" + id + ")  ", 8));
        if (option == "asr")
        {
            detail(r, "process_name", tr("Process"));
            detail(r, "path", tr("Target"));
            detail(r, "target_commandline", tr("Command line"));
        }
        else if (option == "cfa")
        {
            detail(r, "target", tr("Target"));
        }
        else if (option == "threat")
        {
            detail(r, "severity", tr("Severity"));
            detail(r, "category", tr("Category"));
            detail(r, "action", tr("Action"));
            detail(r, "path", tr("Target"));
            detail(r, "process_name", tr("Process"));
        }
        else
        {
            detail(r, "process_name", tr("Process"));
        }
        const std::string user = event_user(r);
        if (!user.empty())
            detail(json{{"user", user}}, "user", tr("User"));
        if (with_computer)
            detail(r, "computer", tr("Computer"));
        if (r.value("text_unreliable", json(false)) == json(true))
            detail(json{{"note", tr("the text did not arrive intact (� stands for what was lost); no "
                                    "exclusion is built from a damaged path")}},
                   "note", tr("Damaged"));
    }
}

bool read_cut_short(const MachineState& state)
{
    return state.read_failure && state.read_failure->ending != backend::BatchEnding::not_available;
}

std::optional<std::string> unavailable_reason(const MachineState& state)
{
    // PowerShell started and then timed out or failed: that is no missing PowerShell, and the capability probe's
    // defaults must not say it is.
    if (read_cut_short(state))
        return std::nullopt;
    const json& cap = state.capability;
    auto errors = [&cap] {
        std::string text;
        if (cap.contains("errors") && cap["errors"].is_array())
        {
            for (const json& e : cap["errors"])
                text += "\n  " + text_of(e);
        }
        return text;
    };
    if (!cap.value("powershell_available", false))
        return tr("Windows PowerShell is not available, so Defender cannot be read or changed.") + errors();
    if (!cap.value("defender_available", false))
        return tr("Microsoft Defender Antivirus is not available on this machine (no Defender PowerShell module).") +
               errors();
    return std::nullopt;
}

void require_defender(const MachineState& state)
{
    // Nothing goes on from a read cut short: what it left unread would pass for the machine's state.
    if (read_cut_short(state))
    {
        for (const std::string& problem : controller::read_problems(state))
            complain(problem);
        throw Exit{EXIT_FAILED};
    }
    if (const auto reason = unavailable_reason(state))
    {
        complain(*reason);
        throw Exit{EXIT_UNAVAILABLE};
    }
}
} // namespace cvn::cli
