// The writing commands. Each builds its actions with the program's own builders or plan engine from a fresh
// state and hands them to the one write flow.
#include "backend/asr.h"
#include "backend/defender_backend.h"
#include "backend/plan.h"
#include "cli/cli.h"
#include "cli/format.h"
#include "cli/output.h"
#include "cli/write_flow.h"
#include "controller.h"
#include "controller_flow.h"
#include "i18n.h"
#include "model/asr_rules.h"
#include "model/profiles.h"
#include "model/repr.h"
#include "model/settings_schema.h"
#include "model/value_words.h"
#include "util/changelog.h"
#include "util/display_text.h"
#include "util/profile_file.h"
#include "util/timefmt.h"

#include <algorithm>
#include <charconv>

namespace cvn::cli
{
using i18n::tr;

namespace
{
bool all_digits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string settable_keys()
{
    std::string keys;
    for (const model::Setting& s : model::settable_settings())
        keys += (keys.empty() ? "" : ", ") + std::string(s.key);
    return keys;
}

const json* settings_row(const MachineState& state, std::string_view key)
{
    for (const json& row : state.settings)
    {
        if (row.value("key", json("")) == json(std::string(key)))
            return &row;
    }
    return nullptr;
}

// The feature state a person typed: an on/off word for a flag, a number or a value's name for an enumeration, a
// number for a range; the words of both languages in any run. Throws UsageError naming what is accepted, in the
// run's language.
json desired_state(const model::Setting& setting, const std::string& text)
{
    const std::vector<model::ValueWords> words = model::setting_words(setting);
    if (setting.kind == model::KIND_DISABLE_FLAG)
    {
        if (const auto state = model::value_of_word(words, text))
            return *state;
        throw UsageError(fill(tr("{key} takes on or off, not {value}"),
                              {{"key", std::string(setting.key)}, {"value", model::repr_text(text)}}));
    }
    const bool negative = !text.empty() && text[0] == '-';
    if (all_digits(negative ? std::string_view(text).substr(1) : std::string_view(text)))
    {
        std::int64_t number = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (ec == std::errc() && end == text.data() + text.size())
            return number;
    }
    if (const auto value = model::value_of_word(words, text))
        return *value;
    if (setting.kind == model::KIND_INT_RANGE)
        throw UsageError(fill(tr("{key} takes a whole number, not {value}"),
                              {{"key", std::string(setting.key)}, {"value", model::repr_text(text)}}));
    std::string accepted;
    for (const model::EnumValue& v : setting.values)
        accepted += (accepted.empty() ? "" : ", ") + std::to_string(v.value) + " (" +
                    i18n::enum_value_label(setting.key, v.value, v.label) + ")";
    throw UsageError(
        fill(tr("{key} takes one of {values}, not {value}"),
             {{"key", std::string(setting.key)}, {"values", accepted}, {"value", model::repr_text(text)}}));
}

// The ASR mode a person typed: a mode word of either language or an action code. Throws UsageError naming the
// modes in the run's language.
std::string desired_mode(const std::string& text)
{
    if (const auto mode = model::value_of_word(model::asr_mode_words(), text))
        return mode->get<std::string>();
    try
    {
        return model::normalize_action(text);
    }
    catch (const std::invalid_argument&)
    {
        std::string modes;
        for (const std::string& word : model::offered_words(model::asr_mode_words(), i18n::current_lang()))
            modes += (modes.empty() ? "" : ", ") + word;
        throw UsageError(fill(tr("Unknown ASR mode {value} (modes: {modes})"),
                              {{"value", model::repr_text(text)}, {"modes", modes}}));
    }
}

MachineState fresh_state()
{
    MachineState state = controller::read_state();
    require_defender(state);
    return state;
}

// A target that counts as managed: by a policy that was read, or, with unknown_reason, because the policy could
// not be read (then no policy may exist, and "managed" would be untrue).
int refuse_managed(const std::string& what, const std::optional<std::string>& unknown_reason = std::nullopt)
{
    if (unknown_reason)
        complain(fill(tr("{what}: {why}. CVN never writes a value whose policy state it cannot read; nothing was "
                         "changed."),
                      {{"what", what}, {"why", i18n::policy_unknown_text(*unknown_reason)}}));
    else
        complain(fill(tr("{what} is managed by policy (GPO/Intune). CVN never overwrites a policy-managed value; "
                         "nothing was changed."),
                      {{"what", what}}));
    return EXIT_FAILED;
}

// Why the live policy of a state cannot tell what is managed; a state without one knows nothing either.
std::optional<std::string> policy_unknown(const MachineState& state, bool asr)
{
    if (!state._policy)
        return std::string();
    return asr ? state._policy->asr_unknown_reason() : state._policy->unknown_reason();
}

// A builder's refusal of what the user typed is an input error.
template <typename Build> backend::Action build(Build&& builder)
{
    try
    {
        return builder();
    }
    catch (const std::invalid_argument& e)
    {
        throw UsageError(e.what());
    }
}

struct ProfileChoice
{
    std::optional<std::string> preset;
    std::optional<model::Profile> profile;
};

ProfileChoice choose_profile(const std::optional<std::string>& preset, const std::optional<std::string>& file)
{
    if (preset.has_value() == file.has_value())
        throw UsageError(tr("give exactly one of --preset NAME and --profile FILE"));
    ProfileChoice choice;
    if (preset)
    {
        try
        {
            model::get_preset(*preset);
        }
        catch (const std::invalid_argument& e)
        {
            throw UsageError(e.what());
        }
        choice.preset = *preset;
        return choice;
    }
    choice.profile = load_profile_argument(*file);
    return choice;
}

// The plan of the chosen preset (built for this machine's role) or profile against a fresh read.
// A preset never lowers what is already stronger unless --exact asks for it as written; a profile file is exact.
controller::ProfilePlan plan_choice(const Invocation& inv, const ProfileChoice& choice, model::Profile& profile)
{
    if (!choice.preset && inv.flag("exact"))
        throw UsageError(tr("--exact applies to presets; a profile file is always applied as written"));
    const MachineState state = fresh_state();
    profile =
        choice.preset ? model::get_preset(*choice.preset, state.capability.value("is_server", false)) : *choice.profile;
    return controller::plan_profile(profile, &state, {.never_lower = choice.preset && !inv.flag("exact")});
}

int apply_profile_choice(const Invocation& inv, const ProfileChoice& choice)
{
    model::Profile profile;
    controller::ProfilePlan planned = plan_choice(inv, choice, profile);
    WriteRequest request;
    request.actions = planned.plan.actions;
    request.state = &planned.state;
    request.source = std::string(util::SOURCE_PROFILE);
    request.snapshot_planned_state = true;
    request.plan = planned.plan;
    request.profile_name = profile.name;
    request.label = choice.preset ? "preset " + *choice.preset : "profile " + profile.name;
    return run_write(inv, std::move(request));
}

int user_write(const Invocation& inv, backend::Action action, const MachineState& state)
{
    WriteRequest request;
    request.actions.push_back(std::move(action));
    request.state = &state;
    request.source = std::string(util::SOURCE_USER);
    return run_write(inv, std::move(request));
}

int nothing_to_do(const Invocation& inv, const std::string& message)
{
    WriteRequest request;
    request.source = std::string(util::SOURCE_USER);
    request.nothing_message = message;
    return run_write(inv, std::move(request));
}
} // namespace

model::Profile load_profile_argument(const std::string& file)
{
    try
    {
        return util::load_profile(path_from_utf8(file));
    }
    catch (const std::runtime_error& e)
    {
        throw UsageError(fill(tr("Invalid profile: {error}"), {{"error", e.what()}}));
    }
}

int cmd_plan(const Invocation& inv)
{
    const ProfileChoice choice = choose_profile(inv.value("preset"), inv.value("profile"));
    model::Profile profile;
    const controller::ProfilePlan planned = plan_choice(inv, choice, profile);
    if (inv.wants_json())
    {
        json out = json::object();
        out["profile"] = profile.name;
        const json diff = plan_json(planned.plan);
        for (const auto& [key, value] : diff.items())
            out[key] = value;
        print_json(out);
    }
    else
        print_plan(planned.plan, profile.name);
    return EXIT_OK;
}

int cmd_apply(const Invocation& inv)
{
    return apply_profile_choice(inv, choose_profile(inv.value("preset"), inv.value("profile")));
}

int cmd_import_profile(const Invocation& inv)
{
    return apply_profile_choice(inv, choose_profile(std::nullopt, inv.args.at(0)));
}

int cmd_set(const Invocation& inv)
{
    const std::string& key = inv.args.at(0);
    const model::Setting* setting = model::setting_by_key(key);
    if (setting == nullptr)
        throw UsageError(fill(tr("Unknown setting {key}. Settable: {keys}"),
                              {{"key", model::repr_text(key)}, {"keys", settable_keys()}}));
    if (!setting->settable())
        throw UsageError(fill(tr("{key} is read-only: CVN shows it but never changes it"), {{"key", key}}));
    const json desired = desired_state(*setting, inv.args.at(1));
    try
    {
        model::desired_param_value(*setting, desired);
    }
    catch (const std::invalid_argument& e)
    {
        throw UsageError(e.what());
    }

    const MachineState state = fresh_state();
    const json* row = settings_row(state, key);
    const std::string label = row ? row->value("label", json(key)).get<std::string>() : key;
    const std::string st = row ? row->value("state", json("")).get<std::string>() : std::string();
    if (st == backend::STATE_MANAGED)
        return refuse_managed(label, policy_unknown(state, false));
    if (st == backend::STATE_UNSUPPORTED)
    {
        complain(
            fill(tr("{what} is not supported by Defender on this machine; nothing was changed."), {{"what", label}}));
        return EXIT_FAILED;
    }
    const json current = row ? row->value("current", json(nullptr)) : json(nullptr);
    if (!current.is_null() && model::same_feature_state(current, desired))
        return nothing_to_do(inv, fill(tr("Nothing to change: {what} is already {value}."),
                                       {{"what", label}, {"value", feature_text(*setting, current)}}));
    const std::optional<json> old = current.is_null() ? std::nullopt : std::optional<json>(current);
    return user_write(inv, build([&] { return backend::set_setting_action(*setting, desired, old); }), state);
}

int cmd_asr(const Invocation& inv)
{
    const std::optional<model::AsrRule> rule = rule_argument(inv.args.at(0));
    const std::string mode = desired_mode(inv.args.at(1));

    const MachineState state = fresh_state();
    const std::string name = i18n::asr_rule_name(rule->guid, rule->name);
    if (!state._policy || state._policy->is_asr_managed(rule->guid))
        return refuse_managed(fill(tr("ASR rule {n} ({name})"), {{"n", std::to_string(rule->number)}, {"name", name}}),
                              policy_unknown(state, true));
    json current = nullptr;
    for (const json& row : state.asr_config)
    {
        if (model::normalize_guid(row.value("guid", json("")).get<std::string>()) == rule->guid)
            current = row.value("action", json(nullptr));
    }
    if (current == json(mode))
        return nothing_to_do(
            inv, fill(tr("Nothing to change: ASR rule {n} ({name}) is already {mode}."),
                      {{"n", std::to_string(rule->number)}, {"name", name}, {"mode", asr_action_text(current)}}));
    const std::optional<json> old = current.is_null() ? std::nullopt : std::optional<json>(current);
    return user_write(inv, build([&] { return backend::set_rule_action(rule->guid, json(mode), old); }), state);
}

int cmd_exclusion(const Invocation& inv)
{
    const std::string& op = inv.args.at(0);
    const std::string& kind = inv.args.at(1);
    if (op != "add" && op != "remove")
        throw UsageError(
            fill(tr("exclusion: the first argument is add or remove, not {value}"), {{"value", model::repr_text(op)}}));
    static const std::vector<std::string> kinds{"path", "process", "extension", "ip", "asr", "asr-rule"};
    if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end())
        throw UsageError(
            fill(tr("exclusion: KIND is path, process, extension, ip, asr (ASR-only) or asr-rule, not {value}"),
                 {{"value", model::repr_text(kind)}}));
    const bool add = op == "add";
    if (kind == "asr-rule")
    {
        if (inv.args.size() != 4)
            throw UsageError(tr("exclusion asr-rule takes the rule (number or GUID) and the path"));
        const model::AsrRule rule = rule_argument(inv.args[2]);
        const std::string& path = inv.args[3];
        const backend::Action action = build([&] {
            return add ? backend::add_rule_specific_exclusion_action(rule.guid, path)
                       : backend::remove_rule_specific_exclusion_action(rule.guid, path);
        });
        const MachineState state = fresh_state();
        if (add && !(state._capability && state._capability->supports_rule_specific_exclusions()))
        {
            complain(tr("Defender on this machine has no per-rule ASR exclusions; nothing was changed. 'cvn exclusion "
                        "add asr PATH' adds an exclusion from every ASR rule instead, which weakens all of them."));
            return EXIT_FAILED;
        }
        return user_write(inv, action, state);
    }
    if (inv.args.size() != 3)
        throw UsageError(fill(tr("exclusion {kind} takes one value"), {{"kind", kind}}));
    const std::string& value = inv.args.at(2);
    const backend::Action action = build([&] {
        if (kind == "asr")
            return add ? backend::add_global_exclusion_action(value) : backend::remove_global_exclusion_action(value);
        return add ? backend::add_exclusion_action(kind, value) : backend::remove_exclusion_action(kind, value);
    });
    const MachineState state = fresh_state();
    return user_write(inv, action, state);
}

int cmd_remedy(const Invocation& inv)
{
    const std::string& ref = inv.args.at(0);
    const std::size_t colon = ref.find(':');
    const std::string family = ref.substr(0, colon);
    std::int64_t record_id = -1;
    if (colon != std::string::npos)
    {
        const char* begin = ref.data() + colon + 1;
        const auto [end, ec] = std::from_chars(begin, ref.data() + ref.size(), record_id);
        if (ec != std::errc() || end != ref.data() + ref.size() || begin == end)
            record_id = -1;
    }
    const std::vector<EventFamily>& families = event_families();
    const auto found_family =
        std::find_if(families.begin(), families.end(), [&family](const EventFamily& f) { return f.option == family; });
    if (colon == std::string::npos || record_id < 0 || found_family == families.end())
        throw UsageError(fill(tr("An event reference is its kind and record number as 'cvn events' shows them (asr, "
                                 "cfa, threat or np, a colon, the number; for example asr:4001), not {value}"),
                              {{"value", model::repr_text(ref)}}));
    const int max = parse_max(inv.value("max"));

    MachineState state = controller::read_state({.include_events = true, .max_events = max});
    require_defender(state);
    const std::vector<json>* list = family_list(state, found_family->state_key);
    const json* event = nullptr;
    for (std::size_t i = 0; list != nullptr && i < list->size() && event == nullptr; ++i)
    {
        if (controller::event_ref(family, (*list)[i]) == ref)
            event = &(*list)[i];
    }
    const backend::EventReadOutcome* read = family_read(state, found_family->state_key);
    if (event == nullptr && read && read->failed())
    {
        // An event that could not be looked up is not an event that does not exist.
        complain(fill(tr("The events of this kind could not be read, so {ref} cannot be looked up: {error}"),
                      {{"ref", ref}, {"error", read->error}}));
        return EXIT_FAILED;
    }
    if (event == nullptr)
        throw UsageError(fill(tr("No event {ref} among the newest {n} events of its kind ('cvn events' lists them; "
                                 "--max looks further back)"),
                              {{"ref", ref}, {"n", std::to_string(max)}}));
    const backend::Action action =
        build([&] { return controller::build_event_remedy(family, *event, inv.value("kind").value_or(""), state); });
    if (action.setting_key == "network_protection")
    {
        if (action.managed)
            return refuse_managed(i18n::setting_label("network_protection", "Network Protection"),
                                  policy_unknown(state, false));
        if (action.old_value && model::convert_to_integer(*action.old_value) == 2)
            return nothing_to_do(inv, tr("Nothing to change: Network Protection is already in Audit mode."));
    }
    return user_write(inv, action, state);
}

int cmd_cfa(const Invocation& inv)
{
    const std::string& op = inv.args.at(0);
    const std::string& path = inv.args.at(1);
    backend::Action action;
    if (op == "allow")
        action = build([&] { return backend::add_cfa_allowed_app_action(path); });
    else if (op == "protect")
        action = build([&] { return backend::add_cfa_protected_folder_action(path); });
    else if (op == "remove-app")
        action = build([&] { return backend::remove_cfa_allowed_app_action(path); });
    else if (op == "remove-folder")
        action = build([&] { return backend::remove_cfa_protected_folder_action(path); });
    else
        throw UsageError(fill(tr("cfa: the first argument is allow, protect, remove-app or remove-folder, not {value}"),
                              {{"value", model::repr_text(op)}}));
    const MachineState state = fresh_state();
    return user_write(inv, action, state);
}

int cmd_rollback(const Invocation& inv)
{
    controller::RollbackSource source;
    try
    {
        source =
            controller::rollback_profile(inv.args.empty() ? std::nullopt : std::optional(path_from_utf8(inv.args[0])));
    }
    catch (const controller::RollbackError& e)
    {
        // A file the user named that cannot be used is an input error; no snapshot at all is not.
        if (e.named())
            throw UsageError(e.what());
        complain(e.what());
        return EXIT_FAILED;
    }

    const MachineState state = fresh_state();
    controller::ProfilePlan planned = controller::plan_profile(source.profile, &state);
    WriteRequest request;
    request.actions = planned.plan.actions;
    // Entry by entry against the live lists, where this read could see them.
    const std::vector<backend::Action> restores = controller::compared_restores(source.restores, planned.state);
    request.actions.insert(request.actions.end(), restores.begin(), restores.end());
    request.left_out = source.left_out;
    request.state = &planned.state;
    request.source = std::string(util::SOURCE_ROLLBACK);
    request.snapshot_planned_state = true;
    request.plan = planned.plan;
    request.profile_name = source.profile.name;
    request.label = "rollback " + utf8_of(source.snapshot.filename());
    request.preface = fill(tr("Rolling back to the snapshot {file}"), {{"file", utf8_of(source.snapshot)}});
    request.details["lists_not_restored"] = source.lists_not_restored;
    if (!source.lists_not_restored.empty())
    {
        std::string names;
        for (const std::string& name : source.lists_not_restored)
            names += (names.empty() ? "" : ", ") + name;
        request.preface += "\n" + fill(tr("Not restored, because the snapshot does not hold them as read with "
                                          "elevation: {lists}"),
                                       {{"lists", names}});
    }
    return run_write(inv, std::move(request));
}

int cmd_undo(const Invocation& inv)
{
    const util::ChangeLog log = util::read_all();
    // Changes whose undo the exclusion check refuses are named every time an undo passes them, never skipped
    // in silence: the newest change the administrator sees in the history may be one of them.
    std::vector<controller::LeftOutEntry> passed_over;
    const std::vector<util::ChangeEntry> stack = controller::undoable_stack(log, &passed_over, inv.flag("batch"));
    // A line the log could not read may be a change still in effect or an undo of one: every outcome says so.
    std::string damage;
    for (const std::string& note : util::changelog_damage_notes(log.damage))
        damage += (damage.empty() ? "" : "\n") + note;
    const auto with_damage = [&](WriteRequest& request) {
        request.details["changelog_damage"] = log.damage.to_dict();
        if (!damage.empty())
            request.preface = request.preface.empty() ? damage : damage + "\n" + request.preface;
    };
    if (stack.empty())
    {
        WriteRequest request;
        request.source = std::string(util::SOURCE_UNDO);
        request.nothing_message = tr("Nothing to undo.");
        request.left_out = std::move(passed_over);
        with_damage(request);
        return run_write(inv, std::move(request));
    }
    if (!inv.flag("batch"))
    {
        const util::ChangeEntry& entry = stack.back();
        backend::Action inverse;
        try
        {
            inverse = controller::prepare_undo(entry);
        }
        catch (const controller::UndoError& e)
        {
            complain(e.what());
            return EXIT_FAILED;
        }
        const MachineState state = fresh_state();
        WriteRequest request;
        request.actions.push_back(std::move(inverse));
        request.state = &state;
        request.source = std::string(util::SOURCE_UNDO);
        request.left_out = passed_over;
        request.preface = fill(tr("Undoing the newest change still in effect ({time}): {description}"),
                               {{"time", util::shorten_for_display(util::format_local(std::string_view(entry.ts)))},
                                {"description", util::shorten_for_display(entry.description)}});
        with_damage(request);
        return run_write(inv, std::move(request));
    }

    // The whole newest batch in one transaction, newest change first; a change that cannot be undone is named
    // and left out, the others still go.
    const std::vector<util::ChangeEntry> batch = controller::newest_batch(stack);
    const MachineState state = fresh_state();
    backend::PolicyInfo unknown_policy;
    unknown_policy.available = false;
    const backend::PolicyInfo& policy = state._policy ? *state._policy : unknown_policy;
    WriteRequest request;
    json refused = json::array();
    for (auto it = batch.rbegin(); it != batch.rend(); ++it)
    {
        try
        {
            request.actions.push_back(controller::prepare_undo(*it, policy));
        }
        catch (const controller::UndoError& e)
        {
            complain(e.what());
            refused.push_back(e.what());
        }
    }
    if (request.actions.empty())
    {
        if (!damage.empty())
            complain(damage);
        return EXIT_FAILED;
    }
    // A batch undone only in part is not done: the command ends with exit code 1.
    request.details["refused"] = refused;
    request.left_out = std::move(passed_over);
    if (!refused.empty())
        request.on_applied = [](const controller::ApplyResult&, json&) { return EXIT_FAILED; };
    request.state = &state;
    request.source = std::string(util::SOURCE_UNDO);
    request.preface =
        fill(tr("Undoing the newest batch still in effect ({time}, {n} change(s)){batch}"),
             {{"time", util::shorten_for_display(util::format_local(std::string_view(batch.back().ts)))},
              {"n", std::to_string(batch.size())},
              {"batch", batch.back().batch ? " " + util::shorten_for_display(*batch.back().batch) : std::string()}});
    with_damage(request);
    return run_write(inv, std::move(request));
}
} // namespace cvn::cli
