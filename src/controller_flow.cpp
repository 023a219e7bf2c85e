#include "controller_flow.h"

#include "backend/asr.h"
#include "backend/defender_backend.h"
#include "backend/events.h"
#include "backend/self_guard.h"
#include "backend/tamper.h"
#include "i18n.h"
#include "model/asr_rules.h"
#include "model/repr.h"
#include "model/text.h"
#include "util/exclusion_check.h"
#include "util/paths.h"
#include "util/report.h"

#include <algorithm>

namespace cvn::controller
{
using i18n::tr;
using model::fill;

namespace
{
bool has_tag(const backend::Action& action, std::string_view tag)
{
    return std::find(action.tags.begin(), action.tags.end(), tag) != action.tags.end();
}

// One entry of a restore as the administrator reads it: quoted as typed, a per-rule entry with its rule.
std::string restore_entry_text(const backend::Action& restore, const std::string& entry)
{
    if (restore.setting_key == backend::KEY_ASR_RULE_EXCLUSIONS)
    {
        if (const auto pair = backend::split_rule_entry(entry))
        {
            const std::optional<model::AsrRule> rule = model::rule_by_guid(pair->first);
            return model::quoted_for_display(pair->second) + " (" +
                   (rule ? i18n::asr_rule_name(rule->guid, rule->name) : pair->first) + ")";
        }
    }
    return model::quoted_for_display(entry);
}

std::string restore_entries_text(const backend::Action& restore, const json& entries)
{
    std::string text;
    for (const json& entry : entries)
        text += (text.empty() ? "" : ", ") + restore_entry_text(restore, entry.get<std::string>());
    return text.empty() ? tr("(none)") : text;
}

// What a restore changes, entry by entry: against the live list where the plan could read it, otherwise the
// entries it returns the list to.
std::string restore_text(const backend::Action& restore)
{
    const json& plan = *restore.restore_plan;
    std::string text;
    if (plan["adds"].is_array() && plan["removes"].is_array())
    {
        if (!plan["adds"].empty())
            text += fill(tr("adds {entries}"), {{"entries", restore_entries_text(restore, plan["adds"])}});
        if (!plan["removes"].empty())
            text += (text.empty() ? "" : "; ") +
                    fill(tr("removes {entries}"), {{"entries", restore_entries_text(restore, plan["removes"])}});
    }
    else
        text = fill(tr("returns the list to {entries} (adds what is missing and removes any other entry; only "
                       "administrators can read the live list, so the elevated side compares)"),
                    {{"entries", restore_entries_text(restore, plan["entries"])}});
    if (!plan["kept"].empty())
        text += "; " +
                fill(tr("leaves as they stand: {entries}"), {{"entries", restore_entries_text(restore, plan["kept"])}});
    return text;
}

bool same_entry(const std::string& a, const std::string& b)
{
    return model::ascii_lower(util::trim_entry(a)) == model::ascii_lower(util::trim_entry(b));
}

// The address list as the batch leaves it, judged as a whole: the live list where the read could see it, less
// what the batch removes, and the batch's additions. Each range may pass alone and the list still open a whole
// address family.
util::AddressListVerdict address_list_verdict(const std::vector<backend::Action>& actions, const MachineState& state)
{
    const std::string key = std::string(backend::KEY_EXCLUSION_PREFIX) + "ip";
    std::vector<std::string> listed;
    if (state.exclusions.is_object())
    {
        if (const auto it = state.exclusions.find("ip"); it != state.exclusions.end() && it->is_array())
        {
            for (const json& entry : *it)
            {
                if (entry.is_string())
                    listed.push_back(entry.get<std::string>());
            }
        }
    }
    std::vector<std::string> added;
    for (const backend::Action& a : actions)
    {
        if (a.setting_key != key)
            continue;
        if (a.kind == backend::KIND_ADD && a.new_value && a.new_value->is_string())
            added.push_back(a.new_value->get<std::string>());
        else if (a.kind == backend::KIND_REMOVE && a.old_value && a.old_value->is_string())
        {
            const std::string removed = a.old_value->get<std::string>();
            std::erase_if(listed, [&removed](const std::string& entry) { return same_entry(entry, removed); });
        }
    }
    if (added.empty())
        return {};
    return util::check_address_list(listed, added);
}
} // namespace

std::string value_text(std::string_view kind, std::string_view setting_key, const std::optional<json>& value)
{
    if (!value || value->is_null())
        return tr("(none)");
    if (kind == backend::KIND_ASR)
        return asr_mode_text(*value);
    if (kind == backend::KIND_SET)
    {
        if (const model::Setting* setting = model::setting_by_key(setting_key))
            return feature_state_text(*setting, *value);
    }
    if (value->is_boolean())
        return value->get<bool>() ? tr("on") : tr("off");
    if (value->is_string())
        return value->get<std::string>();
    return value->dump();
}

std::string value_text(const backend::Action& action, const std::optional<json>& value)
{
    return value_text(action.kind, action.setting_key, value);
}

std::string action_text(const backend::Action& action)
{
    std::string text = action.description;
    if (action.kind == backend::KIND_RESTORE && action.restore_plan)
        text += ": " + restore_text(action);
    if (action.old_value || action.new_value)
        text += "  [" + value_text(action, action.old_value) + " \u2192 " + value_text(action, action.new_value) + "]";
    if (!action.note.empty())
        text += "  (" + action.note + ")";
    if (action.managed)
        text += "  [" + tr("MANAGED - will be skipped") + "]";
    return text;
}

std::optional<std::string> write_refusal(const backend::CapabilityProfile& capability)
{
    if (!capability.is_constrained_language())
        return std::nullopt;
    return tr("PowerShell runs in Constrained Language Mode on this machine: CVN can read Defender but cannot apply "
              "changes. No changes were made.");
}

PreparedBatch prepare_batch(std::vector<backend::Action> actions, const MachineState& state)
{
    // A passive Defender stores the values but does not enforce them; the summary must say so.
    if (state._capability && state._capability->is_passive())
    {
        for (backend::Action& a : actions)
        {
            if ((a.kind == backend::KIND_SET || a.kind == backend::KIND_ASR) && a.note.empty())
                a.note = std::string(backend::PASSIVE_NOTE);
        }
    }
    const std::size_t incoming = actions.size();
    backend::self_guard::Prepared guarded = backend::self_guard::prepare(actions);

    PreparedBatch out;
    out.actions = std::move(guarded.actions);
    out.warnings = std::move(guarded.warnings);
    out.added_by_guard = out.actions.size() - incoming;
    out.risky_exclusions = backend::risky_exclusion_warnings(out.actions);
    if (!out.risky_exclusions.empty())
        out.warnings.push_back(risky_exclusions_warning(out.risky_exclusions.size()));
    // Refused input comes first: it could never be applied, whatever the machine can do.
    if (const util::AddressListVerdict addresses = address_list_verdict(out.actions, state);
        addresses.verdict == util::Verdict::refuse)
    {
        out.refused_entries = addresses.entries;
        out.refusal = tr("exclusion targets") + " " + addresses.message;
    }
    else if (state._capability)
        out.refusal = write_refusal(*state._capability);
    if (backend::tamper::is_active(state.capability))
        out.tamper_guarded = backend::tamper::affected_settings(out.actions);
    out.script = apply_actions(out.actions, {.dry_run = true}).transaction.script;
    return out;
}

TamperGuide tamper_guide(const std::vector<backend::Action>& guarded, FrontEnd front_end)
{
    TamperGuide guide;
    guide.window_title = tr("Change a protected setting");
    guide.title = tr("This setting is protected by Tamper Protection");
    guide.intro = tr("While Tamper Protection is on, Windows silently ignores changes to these settings:");
    for (const backend::Action& a : guarded)
        guide.settings.push_back(action_text(a));
    guide.steps_title = tr("To make this change:");
    guide.steps.push_back(tr("1. Open Windows Security and turn Tamper Protection OFF."));
    if (front_end == FrontEnd::command_line)
        guide.steps.push_back(tr("2. Run the same command again - with protection off it applies immediately."));
    else
    {
        guide.steps.push_back(tr("2. CVN then frames its window in red while protection is off."));
        guide.steps.push_back(tr("3. Make the change here again - with protection off it applies immediately."));
    }
    guide.caution = tr("When you turn Tamper Protection back ON later, Windows restores these settings to their "
                       "protected baseline - so a weakening change is reverted. Keep protection off only as long as "
                       "you truly need it.");
    guide.link_label = security_link_label();
    guide.link = std::string(backend::tamper::SECURITY_SETTINGS_URI);
    guide.nothing_applied = tr("Nothing was applied: Tamper Protection would silently ignore these changes.");
    guide.close_label = tr("Understood");
    return guide;
}

std::vector<backend::Action> unguarded_actions(const std::vector<backend::Action>& actions)
{
    std::vector<backend::Action> rest;
    for (const backend::Action& a : actions)
    {
        if (backend::tamper::affected_settings({a}).empty())
            rest.push_back(a);
    }
    return rest;
}

std::string tamper_rest_note(std::size_t count)
{
    return fill(tr("The other {n} change(s) of this batch are not guarded by Tamper Protection. You can apply "
                   "them now without the guarded ones; they are confirmed as usual first."),
                {{"n", std::to_string(count)}});
}

std::string tamper_rest_label(std::size_t count)
{
    return fill(tr("Apply the other {n} change(s) ..."), {{"n", std::to_string(count)}});
}

ReenableGuide reenable_guide()
{
    ReenableGuide guide;
    guide.window_title = tr("Turn Tamper Protection back on");
    guide.title = tr("Tamper Protection is OFF");
    guide.body = tr("Your machine's self-defense is down: any tool can currently weaken Defender's core "
                    "protections. That is why CVN frames its window in red. Turn Tamper Protection back ON to "
                    "restore it.") +
                 "\n\n" +
                 tr("Note: turning it back on restores the protected settings to their secure baseline, so any "
                    "weakening change you made is reverted.");
    guide.check_label = tr("Check protection status");
    guide.close_label = tr("Done");
    guide.back_on = tr("Tamper Protection is back ON - your machine is protected again.");
    guide.still_off = tr("Tamper Protection is still OFF.");
    return guide;
}

std::string tamper_off_remedy(FrontEnd front_end)
{
    if (front_end == FrontEnd::desktop)
        return fill(tr("Turn it back on in Windows Security: the guide \"{guide}\" shows the steps. CVN never "
                       "switches it itself."),
                    {{"guide", reenable_guide().window_title}});
    return fill(tr("Tamper Protection is off: switch it on in Windows Security (Virus & threat protection settings, "
                   "{link}). CVN never switches it itself."),
                {{"link", std::string(backend::tamper::SECURITY_SETTINGS_URI)}});
}

std::optional<std::string> policy_unknown_notice(const MachineState& state)
{
    if (!state.policy_read_error)
        return std::nullopt;
    return fill(tr("Settings and ASR rules: {why}"), {{"why", i18n::policy_unknown_text(*state.policy_read_error)}});
}

std::string batch_count_text(const PreparedBatch& batch)
{
    if (batch.added_by_guard == 0)
        return std::to_string(batch.actions.size());
    return fill(tr("{planned} planned + {added} added by the self-lockout guard"),
                {{"planned", std::to_string(batch.actions.size() - batch.added_by_guard)},
                 {"added", std::to_string(batch.added_by_guard)}});
}

std::string added_by_guard_mark()
{
    return tr("added by the self-lockout guard");
}

std::string tamper_skip_hint(std::size_t others)
{
    return fill(tr("Or run it again with --skip-protected to apply the other {n} change(s) now; the guarded ones are "
                   "then listed as skipped."),
                {{"n", std::to_string(others)}});
}

std::string tamper_skipped_heading(std::size_t count)
{
    return fill(tr("Skipped - guarded by Tamper Protection ({n}):"), {{"n", std::to_string(count)}});
}

std::string risky_exclusions_warning(std::size_t count)
{
    return fill(tr("{n} exclusion(s) carry a named risk: each one opens more of the machine than a narrow "
                   "exclusion of one program or folder would. Add only what you have checked."),
                {{"n", std::to_string(count)}});
}

std::string risky_exclusions_confirmation(std::size_t count, FrontEnd front_end)
{
    const std::string n = std::to_string(count);
    if (front_end == FrontEnd::command_line)
        return fill(tr("Stopped, nothing was changed: {n} exclusion(s) carry a named risk. Check each one; to add "
                       "them anyway, run the same command again with --force."),
                    {{"n", n}});
    return fill(tr("Add {n} exclusion(s) with a named risk anyway?"), {{"n", n}});
}

std::string security_link_label()
{
    return tr("Open Windows Security (Tamper Protection)");
}

std::string warnings_heading()
{
    return tr("Please read before applying");
}

std::string script_heading()
{
    return tr("Broker script (dry-run preview):");
}

std::string nothing_to_change_message()
{
    return tr("Nothing to change.");
}

std::string nothing_to_change_message(const backend::PlanResult& plan)
{
    return fill(tr("Nothing to change ({summary})."), {{"summary", plan.summary()}});
}

std::string applying_message(std::size_t count)
{
    return fill(tr("Applying {n} change(s) ..."), {{"n", std::to_string(count)}});
}

std::string confirm_title()
{
    return tr("Confirm changes");
}

std::string confirm_header(std::size_t count)
{
    return fill(tr("<b>{n} change(s)</b> will be applied as one elevated transaction (one UAC prompt). Changes are "
                   "snapshotted first and can be undone from History."),
                {{"n", std::to_string(count)}});
}

std::string multiple_prompts_note(int prompts)
{
    return fill(tr("This needs {n} UAC prompts: the lists are read with administrator rights first, then the "
                   "changes are applied. Answer each of them."),
                {{"n", std::to_string(prompts)}});
}

std::string guard_added_message(const PreparedBatch& batch)
{
    if (batch.added_by_guard == 0)
        return {};
    std::string text = fill(tr("CVN added {n} self-protection exclusion(s) to this batch so it does not block "
                               "itself:"),
                            {{"n", std::to_string(batch.added_by_guard)}});
    for (std::size_t i = 0; i < batch.added_by_guard && i < batch.actions.size(); ++i)
        text += "\n- " + action_text(batch.actions[i]);
    return text;
}

std::string busy_message()
{
    return tr("Please wait - an operation is still running.");
}

std::string busy_meanwhile_message()
{
    return tr("Another operation started meanwhile - please retry.");
}

std::string reading_changed_message()
{
    return tr("Reading changed state ...");
}

std::string outcome_message(const ApplyResult& result)
{
    const backend::TransactionResult& tx = result.transaction;
    int ok = 0;
    int failed = 0;
    int self_protection = 0;
    std::size_t moved = 0;
    std::string unchanged;
    std::string moved_on;
    for (const backend::ActionResult& r : tx.results)
    {
        if (r.skipped)
            continue;
        if (r.moved_on)
        {
            ++moved;
            moved_on += "\n- " + r.description + ": " + r.error.value_or("");
            continue;
        }
        if (!r.ok)
        {
            ++failed;
            continue;
        }
        if (r.changed == false)
        {
            unchanged += "\n- " + r.description;
            continue;
        }
        ++ok;
        if (r.index >= 0 && static_cast<std::size_t>(r.index) < tx.applied.size() &&
            has_tag(tx.applied[static_cast<std::size_t>(r.index)], backend::self_guard::SELF_PROTECTION_TAG))
            ++self_protection;
    }
    std::string text = fill(tr("Applied {ok} change(s); {failed} failed; {skipped} skipped."),
                            {{"ok", std::to_string(ok)},
                             {"failed", std::to_string(failed)},
                             {"skipped", std::to_string(tx.skipped.size() + moved)}});
    std::string restored;
    for (const backend::ActionResult& r : tx.results)
    {
        if (r.skipped || r.index < 0 || static_cast<std::size_t>(r.index) >= tx.applied.size() ||
            tx.applied[static_cast<std::size_t>(r.index)].kind != backend::KIND_RESTORE)
            continue;
        for (const backend::Action& change : restored_changes(tx.applied[static_cast<std::size_t>(r.index)], r))
        {
            restored += "\n- " + change.description;
            if (const std::optional<std::string> lowered = backend::lowering_note(change))
                restored += "  (" + *lowered + ")";
        }
    }
    if (!restored.empty())
        text += "\n\n" + tr("Lists returned to the snapshot:") + restored;
    if (!unchanged.empty())
        text += "\n\n" + tr("Changed nothing (the list was already so):") + unchanged;
    if (!moved_on.empty())
        text += "\n\n" + tr("Not undone - the value changed since the change was made:") + moved_on;
    if (self_protection > 0)
        text += "\n\n" + fill(tr("Of these, {n} self-protection exclusion(s) for CVN's own program were added "
                                 "automatically so it does not block itself."),
                              {{"n", std::to_string(self_protection)}});
    if (result.snapshot_path)
        text += "\n\n" + tr("Backup snapshot:") + "\n" + model::path_text(*result.snapshot_path);
    const std::vector<backend::ActionResult> failures = tx.failures();
    if (!failures.empty())
    {
        text += "\n\n" + tr("Failures:");
        for (const backend::ActionResult& f : failures)
            text += "\n- " + f.setting_key + ": " + f.error.value_or("");
    }
    if (result.changelog_incomplete)
        text += "\n\n" + tr(CHANGELOG_INCOMPLETE_WARNING);
    return text;
}

UnknownOutcome judge_unknown_outcome(const ApplyResult& result, const MachineState& fresh)
{
    UnknownOutcome out;
    const backend::TransactionResult& tx = result.transaction;
    for (const backend::ActionResult& r : tx.results)
    {
        if (r.skipped || r.ok || r.error != std::string(backend::NO_RESULT_ERROR) || r.index < 0 ||
            static_cast<std::size_t>(r.index) >= tx.applied.size())
            continue;
        const backend::Action& action = tx.applied[static_cast<std::size_t>(r.index)];
        json live;
        const std::optional<bool> shown = backend::tamper::shows_intended(action, fresh, &live);
        if (!shown)
            out.untold.push_back(action_text(action));
        else if (*shown)
            out.live.push_back(action_text(action));
        else
            out.not_live.push_back(fill(tr("{change} (now: {value})"),
                                        {{"change", action_text(action)}, {"value", value_text(action, live)}}));
    }
    return out;
}

std::string unknown_outcome_message(const UnknownOutcome& outcome, const ApplyResult& result, FrontEnd front_end)
{
    std::string text = tr("No verified result came back, so some of these changes may have been made. The machine "
                          "read again shows:");
    const auto add = [&text](const std::string& heading, const std::vector<std::string>& items) {
        if (items.empty())
            return;
        text += "\n\n" + fill(heading, {{"n", std::to_string(items.size())}});
        for (const std::string& item : items)
            text += "\n- " + item;
    };
    add(tr("Live now ({n}):"), outcome.live);
    add(tr("Not live ({n}):"), outcome.not_live);
    add(tr("Not told by the read ({n}; the exclusion lists show only to administrators):"), outcome.untold);
    if (result.snapshot_path && front_end == FrontEnd::desktop)
        text += "\n\n" +
                tr("To return to the state before, roll back to the snapshot taken before it (Profile > Roll back "
                   "to last snapshot):") +
                "\n" + model::path_text(*result.snapshot_path);
    else if (result.snapshot_path)
        text += "\n\n" + tr("To return to the state before, roll back to the snapshot taken before it:") +
                "\n  cvn rollback \"" + model::path_text(*result.snapshot_path) + "\"";
    return text;
}

json unknown_outcome_json(const UnknownOutcome& outcome)
{
    return json{{"live", outcome.live}, {"not_live", outcome.not_live}, {"untold", outcome.untold}};
}

std::string transaction_error_message(std::string_view error)
{
    return fill(tr("Transaction error:\n{error}"), {{"error", std::string(error)}});
}

std::string apply_failed_message(std::string_view error)
{
    return fill(tr("Apply failed: {error}"), {{"error", first_line(error)}});
}

BlockedReport blocked_report(const Verification& verification)
{
    std::string names;
    for (std::size_t i = 0; i < verification.blocked.size() && i < BLOCKED_NAMES_SHOWN; ++i)
    {
        const json& b = verification.blocked[i];
        const json label = b.is_object() ? b.value("label", b.value("setting_key", json(""))) : json("");
        names += (i > 0 ? "\n- " : "- ") + (label.is_string() ? label.get<std::string>() : label.dump());
    }
    if (verification.blocked.size() > BLOCKED_NAMES_SHOWN)
        names += "\n- ...";
    const std::string n = std::to_string(verification.blocked.size());
    BlockedReport report;
    report.offer_security_link = verification.tamper_active;
    if (verification.tamper_active)
        report.text = fill(tr("{n} change(s) did NOT take effect - Tamper Protection is blocking them:\n{names}\n\nTo "
                              "apply them:\n1. Open Windows Security and turn Tamper Protection OFF.\n2. Apply the "
                              "change(s) again here.\n3. Turn Tamper Protection back ON."),
                           {{"n", n}, {"names", names}});
    else
        report.text = fill(tr("{n} change(s) did NOT take effect (the live value is unchanged):\n{names}"),
                           {{"n", n}, {"names", names}});
    return report;
}

std::string feature_state_text(const model::Setting& setting, const json& value)
{
    return i18n::feature_state_text(setting, value);
}

std::string asr_mode_text(const json& action)
{
    return i18n::asr_mode_text(action);
}

std::string changed_since_message(const backend::Action& action, const json& live)
{
    std::string now;
    if (live.is_null())
        now = tr("unknown");
    else if (action.kind == backend::KIND_ADD || action.kind == backend::KIND_REMOVE)
        now = live == json(true) ? tr("in the list") : tr("not in the list");
    else if (action.kind == backend::KIND_ASR)
    {
        std::string name;
        try
        {
            name = model::normalize_action(live);
        }
        catch (const std::invalid_argument&)
        {
            name = live.dump();
        }
        now = asr_mode_text(json(name));
    }
    else if (const model::Setting* setting = model::setting_by_key(action.setting_key))
    {
        now = feature_state_text(*setting, model::current_feature_state(*setting, live));
    }
    else
        now = live.is_string() ? live.get<std::string>() : live.dump();
    return fill(tr("changed since: now {value}"), {{"value", now}});
}

std::vector<std::string> remedy_kinds(std::string_view family)
{
    if (family == "asr")
        return {"rule", "global"};
    if (family == "cfa")
        return {"cfa-allow"};
    if (family == "threat")
        return {"file", "folder", "process"};
    if (family == "np")
        return {"np-audit"};
    return {};
}

std::optional<std::string> event_ref(std::string_view family, const backend::EventRecord& event)
{
    const json id = event.is_object() ? event.value("record_id", json(nullptr)) : json(nullptr);
    if (!id.is_number_integer())
        return std::nullopt;
    return std::string(family) + ":" + std::to_string(id.get<std::int64_t>());
}

backend::Action build_event_remedy(std::string_view family, const backend::EventRecord& event, std::string_view kind,
                                   const MachineState& state)
{
    const std::vector<std::string> kinds = remedy_kinds(family);
    if (kinds.empty())
        throw std::invalid_argument(fill(tr("Unknown event family {family}"), {{"family", model::repr_text(family)}}));
    const std::string chosen = kind.empty() ? kinds.front() : std::string(kind);
    if (std::find(kinds.begin(), kinds.end(), chosen) == kinds.end())
    {
        std::string names;
        for (const std::string& k : kinds)
            names += (names.empty() ? "" : ", ") + k;
        throw std::invalid_argument(fill(tr("An event of this kind offers the remedies {kinds}, not {kind}"),
                                         {{"kinds", names}, {"kind", model::repr_text(chosen)}}));
    }
    const auto text_field = [&event](const char* key) -> std::optional<std::string> {
        const json value = event.is_object() ? event.value(key, json(nullptr)) : json(nullptr);
        if (!value.is_string() || value.get<std::string>().empty())
            return std::nullopt;
        return value.get<std::string>();
    };
    const auto no_target = [] {
        return std::invalid_argument(tr("The event names no file to build this remedy for."));
    };

    if (family == "asr")
    {
        const std::optional<std::string> guid = text_field("rule_guid");
        if (!guid || !model::is_known_guid(*guid))
            throw std::invalid_argument(tr("The event names no ASR rule of the catalog, so no exclusion is built."));
        std::optional<std::string> path = text_field("path");
        if (!path)
            path = text_field("process_name");
        if (!path)
            throw no_target();
        backend::require_intact_event_path(path);
        if (chosen == "global")
        {
            backend::Action action = backend::add_global_exclusion_action(*path);
            action.note = std::string(GLOBAL_REMEDY_WARNING);
            return action;
        }
        if (!state._capability)
            throw std::invalid_argument(tr("State not loaded yet - please refresh first."));
        return backend::build_exclusion_from_event(*guid, path, *state._capability);
    }
    if (family == "cfa")
    {
        const std::optional<std::string> app = text_field("app");
        if (!app)
            throw no_target();
        return backend::build_cfa_allow_action(app);
    }
    if (family == "threat")
    {
        if (chosen == "process")
        {
            const std::optional<std::string> process = util::strip_container_notation(text_field("process_name"));
            if (!process)
                throw no_target();
            return backend::build_exclusion_action("process", process);
        }
        const std::optional<std::string> file = util::strip_container_notation(text_field("path"));
        if (!file)
            throw no_target();
        if (chosen == "file")
            return backend::build_exclusion_action("path", file);
        backend::require_intact_event_path(file);
        const std::optional<std::string> folder = util::windows_parent_folder(*file);
        if (!folder)
            throw std::invalid_argument(tr("The event's file has no folder to exclude."));
        return backend::build_exclusion_action("path", folder);
    }
    // Network Protection has no per-destination allow without Defender for Endpoint: Audit is the remedy.
    const json mode = state.prefs.is_object() ? state.prefs.value("EnableNetworkProtection", json(nullptr)) : json();
    const bool managed = !state._policy || state._policy->is_managed("network_protection");
    return backend::build_np_audit_action(mode.is_null() ? std::nullopt : std::optional<json>(mode), managed);
}

std::string first_line(std::string_view text)
{
    return std::string(text.substr(0, text.find('\n')));
}

json results_json(const backend::TransactionResult& transaction)
{
    json out = json::array();
    for (const backend::ActionResult& r : transaction.results)
    {
        out.push_back(json{{"index", r.index},
                           {"setting_key", r.setting_key},
                           {"description", r.description},
                           {"ok", r.ok},
                           {"skipped", r.skipped},
                           {"error", r.error ? json(*r.error) : json(nullptr)},
                           {"changed", r.changed ? json(*r.changed) : json(nullptr)},
                           {"moved_on", r.moved_on},
                           {"live", r.live}});
    }
    return out;
}
std::string self_guard_mark()
{
    return i18n::self_guard_mark();
}

json self_guard_entries(const MachineState& state, const backend::self_guard::OwnEntries& own)
{
    json out = json::array();
    for (const AdminList& list : admin_lists())
    {
        const json& entries = admin_list_of(state, list);
        if (!entries.is_array() || !backend::self_guard::is_guard_list(list.setting_key))
            continue;
        for (const json& entry : entries)
        {
            if (entry.is_string() &&
                backend::self_guard::is_self_guard_entry(list.setting_key, entry.get<std::string>(), own))
                out.push_back(json{{"list", list.setting_key}, {"entry", entry}});
        }
    }
    return out;
}

std::size_t self_guard_count(const json& entries, std::string_view setting_key)
{
    if (!entries.is_array())
        return 0;
    return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [&](const json& e) {
        return e.is_object() && e.value("list", json(nullptr)) == json(setting_key);
    }));
}

bool is_self_guard_change(const util::ChangeEntry& entry, const backend::self_guard::OwnEntries& own)
{
    if (entry.kind != backend::KIND_ADD && entry.kind != backend::KIND_REMOVE)
        return false;
    const std::optional<json>& value = entry.kind == backend::KIND_ADD ? entry.new_value : entry.old_value;
    return value && value->is_string() &&
           backend::self_guard::is_self_guard_entry(entry.setting, value->get<std::string>(), own);
}

namespace
{
std::size_t leave_out(std::vector<std::string>& entries, std::string_view setting_key,
                      const backend::self_guard::OwnEntries& own)
{
    const auto kept = std::remove_if(entries.begin(), entries.end(), [&](const std::string& entry) {
        return backend::self_guard::is_self_guard_entry(setting_key, entry, own);
    });
    const auto count = static_cast<std::size_t>(entries.end() - kept);
    entries.erase(kept, entries.end());
    return count;
}
} // namespace

std::size_t leave_out_self_guard_entries(model::Additions& additions, const backend::self_guard::OwnEntries& own)
{
    return leave_out(additions.exclusion_paths, "exclusion:path", own) +
           leave_out(additions.cfa_allowed, backend::KEY_CFA_ALLOWED_APP, own) +
           leave_out(additions.asr_only_exclusions, backend::KEY_ASR_EXCLUSION_GLOBAL, own);
}

std::size_t leave_out_self_guard_entries(model::Profile& profile, const backend::self_guard::OwnEntries& own)
{
    return leave_out(profile.asr_only_exclusions, backend::KEY_ASR_EXCLUSION_GLOBAL, own);
}

std::string self_guard_left_out_message(std::size_t count)
{
    if (count == 0)
        return {};
    return fill(tr("Left out {n} of CVN's own self-lockout exclusion(s): they name this program's path on this "
                   "machine, and wherever CVN runs it adds its own when a change needs one."),
                {{"n", std::to_string(count)}});
}

json compliance_report(const MachineState& state, const util::ChangeLog& changes)
{
    const backend::self_guard::OwnEntries own = backend::self_guard::own_entries();
    return util::build_report(
        serializable_state(state), changes.entries, std::nullopt, std::nullopt,
        [&own](const util::ChangeEntry& entry) { return is_self_guard_change(entry, own); }, changes.damage);
}
} // namespace cvn::controller
