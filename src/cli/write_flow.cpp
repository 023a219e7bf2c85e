#include "cli/write_flow.h"

#include "backend/powershell.h"
#include "backend/self_guard.h"
#include "backend/tamper.h"
#include "cli/format.h"
#include "cli/output.h"
#include "cli/terminal.h"
#include "i18n.h"
#include "util/changelog.h"

#include <algorithm>

namespace cvn::cli
{
using i18n::tr;

namespace
{
// How many blocked settings the report names one by one.
constexpr std::size_t BLOCKED_NAMES_SHOWN = 8;

std::string first_line(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

json results_json(const backend::TransactionResult& tx)
{
    json out = json::array();
    for (const backend::ActionResult& r : tx.results)
    {
        out.push_back(json{{"index", r.index},
                           {"setting_key", r.setting_key},
                           {"description", r.description},
                           {"ok", r.ok},
                           {"skipped", r.skipped},
                           {"error", r.error ? json(*r.error) : json(nullptr)}});
    }
    return out;
}

void print_actions(const std::vector<backend::Action>& actions)
{
    say(fill(tr("Planned actions ({n}):"), {{"n", std::to_string(actions.size())}}));
    for (std::size_t i = 0; i < actions.size(); ++i)
        say(wrap_indented(actions[i].summary(), "  " + std::to_string(i + 1) + ". ", 6));
}

void print_warnings(const std::vector<std::string>& warnings)
{
    if (warnings.empty())
        return;
    say();
    say("! " + tr("Please read before applying"));
    for (std::size_t i = 0; i < warnings.size(); ++i)
    {
        if (i > 0)
            say();
        say(wrap_indented(warnings[i], "  "));
    }
}

void print_tamper_guide(const std::vector<backend::Action>& affected)
{
    say();
    say(tr("This setting is protected by Tamper Protection"));
    say(wrap_indented(tr("While Tamper Protection is on, Windows silently ignores changes to these settings:"), ""));
    for (const backend::Action& a : affected)
        say(wrap_indented(a.summary(), "  - ", 4));
    say();
    say(tr("To make this change:"));
    say(wrap_indented(tr("1. Open Windows Security and turn Tamper Protection OFF."), "", 3));
    say(wrap_indented(tr("2. Run the same command again - with protection off it applies immediately."), "", 3));
    say();
    say(wrap_indented(tr("When you turn Tamper Protection back ON later, Windows restores these settings to their "
                         "protected baseline - so a weakening change is reverted. Keep protection off only as long "
                         "as you truly need it."),
                      ""));
    say(tr("Open Windows Security (Tamper Protection)") + ": " + std::string(backend::tamper::SECURITY_SETTINGS_URI));
}

// The outcome text the desktop program shows after an apply.
std::string outcome_message(const controller::ApplyResult& result)
{
    const backend::TransactionResult& tx = result.transaction;
    int ok = 0;
    int failed = 0;
    int self_protection = 0;
    for (const backend::ActionResult& r : tx.results)
    {
        if (r.skipped)
            continue;
        if (!r.ok)
        {
            ++failed;
            continue;
        }
        ++ok;
        if (r.index >= 0 && static_cast<std::size_t>(r.index) < tx.applied.size())
        {
            const auto& tags = tx.applied[static_cast<std::size_t>(r.index)].tags;
            if (std::find(tags.begin(), tags.end(), backend::self_guard::SELF_PROTECTION_TAG) != tags.end())
                ++self_protection;
        }
    }
    std::string text = fill(tr("Applied {ok} change(s); {failed} failed; {skipped} skipped."),
                            {{"ok", std::to_string(ok)},
                             {"failed", std::to_string(failed)},
                             {"skipped", std::to_string(tx.skipped.size())}});
    if (self_protection > 0)
        text += "\n\n" + fill(tr("Of these, {n} self-protection exclusion(s) for CVN's own program were added "
                                 "automatically so it does not block itself."),
                              {{"n", std::to_string(self_protection)}});
    if (result.snapshot_path)
        text += "\n\n" + tr("Backup snapshot:") + "\n" + utf8_of(*result.snapshot_path);
    const std::vector<backend::ActionResult> failures = tx.failures();
    if (!failures.empty())
    {
        text += "\n\n" + tr("Failures:");
        for (const backend::ActionResult& f : failures)
            text += "\n- " + f.setting_key + ": " + f.error.value_or("");
    }
    if (result.changelog_incomplete)
        text += "\n\n" + i18n::tr(controller::CHANGELOG_INCOMPLETE_WARNING);
    return text;
}

std::string blocked_message(const controller::Verification& verification)
{
    std::string names;
    for (std::size_t i = 0; i < verification.blocked.size() && i < BLOCKED_NAMES_SHOWN; ++i)
    {
        const json& b = verification.blocked[i];
        const json label = b.value("label", b.value("setting_key", json("")));
        names += (i > 0 ? "\n- " : "- ") + (label.is_string() ? label.get<std::string>() : label.dump());
    }
    if (verification.blocked.size() > BLOCKED_NAMES_SHOWN)
        names += "\n- ...";
    const std::string n = std::to_string(verification.blocked.size());
    if (verification.tamper_active)
        return fill(tr("{n} change(s) did NOT take effect - Tamper Protection is blocking them:\n{names}\n\nTo apply "
                       "them:\n1. Open Windows Security and turn Tamper Protection OFF.\n2. Apply the change(s) again "
                       "here.\n3. Turn Tamper Protection back ON."),
                    {{"n", n}, {"names", names}}) +
               "\n" + tr("Open Windows Security (Tamper Protection)") + ": " +
               std::string(backend::tamper::SECURITY_SETTINGS_URI);
    return fill(tr("{n} change(s) did NOT take effect (the live value is unchanged):\n{names}"),
                {{"n", n}, {"names", names}});
}
} // namespace

int run_write(const Invocation& inv, WriteRequest request)
{
    const bool dry_run = inv.flag("dry-run");
    const bool as_json = inv.wants_json();
    json report = json::object();
    report["command"] = inv.spec->name;
    report["source"] = request.source;
    report["dry_run"] = dry_run;
    for (const auto& [key, value] : request.details.items())
        report[key] = value;
    if (request.plan)
    {
        report["profile"] = request.profile_name;
        report["plan"] = plan_json(*request.plan);
    }
    auto finish = [&](const char* outcome, int code) {
        report["outcome"] = outcome;
        report["exit_code"] = code;
        if (as_json)
            print_json(report);
        return code;
    };

    if (!request.preface.empty())
        say(wrap_indented(request.preface, ""));
    if (request.plan && !as_json)
    {
        // The actions follow below, with whatever the self-lockout guard adds.
        print_plan(*request.plan, request.profile_name, false);
        say();
    }
    if (request.actions.empty())
    {
        report["actions"] = json::array();
        report["warnings"] = json::array();
        if (!request.nothing_message.empty())
            say(request.nothing_message);
        else if (request.plan)
            say(fill(tr("Nothing to change ({summary})."), {{"summary", request.plan->summary()}}));
        else
            say(tr("Nothing to change."));
        return finish("nothing_to_do", EXIT_OK);
    }

    const MachineState& state = *request.state;
    // A passive Defender stores the values but does not enforce them; the summary must say so.
    if (state._capability && state._capability->is_passive())
    {
        for (backend::Action& a : request.actions)
        {
            if ((a.kind == backend::KIND_SET || a.kind == backend::KIND_ASR) && a.note.empty())
                a.note = std::string(backend::PASSIVE_NOTE);
        }
    }
    const backend::self_guard::Prepared prepared = backend::self_guard::prepare(request.actions);
    json actions = json::array();
    for (const backend::Action& a : prepared.actions)
        actions.push_back(action_json(a));
    report["actions"] = std::move(actions);
    report["warnings"] = prepared.warnings;

    print_actions(prepared.actions);
    print_warnings(prepared.warnings);

    controller::ApplyResult preview;
    try
    {
        preview = controller::apply_actions(prepared.actions, {.source = request.source, .dry_run = true});
    }
    catch (const controller::ApplyRefused& e)
    {
        complain(e.what());
        return finish("refused", EXIT_UNAVAILABLE);
    }

    if (backend::tamper::is_active(state.capability))
    {
        const std::vector<backend::Action> affected = backend::tamper::affected_settings(prepared.actions);
        if (!affected.empty())
        {
            json keys = json::array();
            for (const backend::Action& a : affected)
                keys.push_back(a.setting_key);
            report["tamper_protected"] = std::move(keys);
            print_tamper_guide(affected);
            complain(tr("Nothing was applied: Tamper Protection would silently ignore these changes."));
            return finish("tamper_protected", EXIT_FAILED);
        }
    }

    if (dry_run)
    {
        report["script"] = preview.transaction.script;
        if (!as_json)
        {
            say();
            say(tr("Broker script (dry-run preview):"));
            say(preview.transaction.script);
        }
        say(tr("Dry run: nothing was changed."));
        return finish("dry_run", EXIT_OK);
    }

    const std::string n = std::to_string(prepared.actions.size());
    if (!inv.flag("yes") && !can_confirm())
    {
        complain(tr("Not applied: there is no terminal to confirm on. Pass --yes to apply without asking, or "
                    "--dry-run to only see the plan."));
        return EXIT_USAGE;
    }
    say();
    say(wrap_indented(fill(tr("{n} change(s) will be applied as one elevated transaction (one UAC prompt). Changes "
                              "are snapshotted first and can be undone with 'cvn undo'."),
                           {{"n", n}}),
                      ""));
    if (!inv.flag("yes") && !ask(fill(tr("Apply {n} change(s)? [y/N]"), {{"n", n}})))
    {
        complain(tr("Cancelled - nothing was changed."));
        return finish("cancelled", EXIT_DECLINED);
    }

    say(fill(tr("Applying {n} change(s) ..."), {{"n", n}}));
    controller::ApplyResult result;
    try
    {
        result = controller::apply_actions(
            prepared.actions,
            {.source = request.source, .state = request.snapshot_planned_state ? request.state : nullptr});
    }
    catch (const controller::ApplyRefused& e)
    {
        complain(e.what());
        return finish("refused", EXIT_UNAVAILABLE);
    }
    catch (const backend::PowerShellNotAvailable& e)
    {
        complain(fill(tr("Apply failed: {error}"), {{"error", first_line(e.what())}}));
        return finish("failed", EXIT_UNAVAILABLE);
    }
    catch (const std::exception& e)
    {
        complain(fill(tr("Apply failed: {error}"), {{"error", first_line(e.what())}}));
        return finish("failed", EXIT_FAILED);
    }

    const backend::TransactionResult& tx = result.transaction;
    report["snapshot"] = result.snapshot_path ? json(utf8_of(*result.snapshot_path)) : json(nullptr);
    report["results"] = results_json(tx);
    report["error"] = tx.error ? json(*tx.error) : json(nullptr);
    report["declined"] = tx.declined;
    report["changelog_count"] = result.changelog_count;
    report["changelog_incomplete"] = result.changelog_incomplete;
    if (tx.error)
    {
        complain(fill(tr("Transaction error:\n{error}"), {{"error", *tx.error}}));
        return finish(tx.declined ? "declined" : "transaction_error", tx.declined ? EXIT_DECLINED : EXIT_FAILED);
    }
    say(outcome_message(result));

    int code = tx.failures().empty() ? EXIT_OK : EXIT_FAILED;
    if (request.on_applied)
        code = std::max(code, request.on_applied(result, report));
    if (!tx.applied.empty())
    {
        const MachineState after = controller::refresh_after(tx.applied, request.state);
        const controller::Verification verification = controller::verify_after_apply(result, after);
        report["blocked"] = verification.blocked;
        report["tamper_active"] = verification.tamper_active;
        if (!verification.blocked.empty())
        {
            say();
            say(blocked_message(verification));
            code = EXIT_FAILED;
        }
    }
    return finish(code == EXIT_OK ? "applied" : "incomplete", code);
}
} // namespace cvn::cli
