#include "cli/write_flow.h"

#include "backend/powershell.h"
#include "backend/tamper.h"
#include "cli/format.h"
#include "cli/output.h"
#include "cli/terminal.h"
#include "controller_flow.h"
#include "i18n.h"
#include "util/display_text.h"

#include <algorithm>

namespace cvn::cli
{
using i18n::tr;

namespace
{
void print_actions(const controller::PreparedBatch& batch)
{
    say(fill(tr("Planned actions ({n}):"), {{"n", controller::batch_count_text(batch)}}));
    for (std::size_t i = 0; i < batch.actions.size(); ++i)
    {
        std::string text = controller::action_text(batch.actions[i]);
        if (i < batch.added_by_guard)
            text += "  [" + controller::added_by_guard_mark() + "]";
        say(wrap_indented(text, "  " + std::to_string(i + 1) + ". ", 6));
    }
}

void print_warnings(const std::vector<std::string>& warnings)
{
    if (warnings.empty())
        return;
    say();
    say("! " + controller::warnings_heading());
    for (std::size_t i = 0; i < warnings.size(); ++i)
    {
        if (i > 0)
            say();
        say(wrap_indented(warnings[i], "  "));
    }
}

// A report of list items for 80 columns: "- " items continue under their text, and an indented line (a command
// to copy) is never broken.
void say_report(const std::string& text)
{
    for (std::size_t start = 0; start <= text.size();)
    {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.starts_with("  "))
            say(line);
        else if (line.starts_with("- "))
            say(wrap_indented(line.substr(2), "- ", 2));
        else
            say(wrap_indented(line, ""));
    }
}

std::string security_link_line()
{
    return controller::security_link_label() + ": " + std::string(backend::tamper::SECURITY_SETTINGS_URI);
}

void print_tamper_guide(const controller::TamperGuide& guide)
{
    say();
    say(guide.title);
    say(wrap_indented(guide.intro, ""));
    for (const std::string& setting : guide.settings)
        say(wrap_indented(setting, "  - ", 4));
    say();
    say(guide.steps_title);
    for (const std::string& step : guide.steps)
        say(wrap_indented(step, "", 3));
    say();
    say(wrap_indented(guide.caution, ""));
    say(security_link_line());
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
    // The error's message is what the run complained about; an incomplete apply says so on standard output
    // only, so the caller names it.
    auto finish = [&](const char* outcome, int code, std::string message = {}) {
        report["outcome"] = outcome;
        report["exit_code"] = code;
        add_result(report, code, message.empty() ? complaints() : message);
        if (as_json)
            print_json(report);
        return code;
    };

    if (!request.preface.empty())
        say(wrap_indented(request.preface, ""));
    json left_out = json::array();
    for (const controller::LeftOutEntry& left : request.left_out)
        left_out.push_back(json{{"list", left.setting_key}, {"entry", left.entry}, {"message", left.message}});
    report["left_out"] = std::move(left_out);
    if (!request.left_out.empty())
    {
        say(tr("Left out, because the exclusion check refuses what they would add:"));
        // Entries that together open an address family share one message.
        std::vector<std::string> said;
        for (const controller::LeftOutEntry& left : request.left_out)
        {
            if (std::find(said.begin(), said.end(), left.message) != said.end())
                continue;
            said.push_back(left.message);
            say(wrap_indented(util::shorten_for_display(left.message), "  - ", 4));
        }
        say();
    }
    const std::string left_out_count = std::to_string(request.left_out.size());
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
            say(controller::nothing_to_change_message(*request.plan));
        else
            say(controller::nothing_to_change_message());
        if (!request.left_out.empty())
        {
            complain(fill(tr("{n} entr(ies) left out (named above); nothing else to do."), {{"n", left_out_count}}));
            return finish("nothing_to_do", EXIT_FAILED);
        }
        return finish("nothing_to_do", EXIT_OK);
    }

    const std::vector<backend::Action> incoming = request.actions;
    controller::PreparedBatch prepared = controller::prepare_batch(std::move(request.actions), *request.state);
    // --skip-protected: the changes Tamper Protection would silently ignore are left out and listed, the rest goes.
    json skipped_protected = json::array();
    if (!prepared.tamper_guarded.empty() && inv.flag("skip-protected"))
    {
        std::vector<backend::Action> rest = controller::unguarded_actions(incoming);
        say(controller::tamper_skipped_heading(prepared.tamper_guarded.size()));
        for (const backend::Action& g : prepared.tamper_guarded)
        {
            say(wrap_indented(controller::action_text(g), "  - ", 4));
            skipped_protected.push_back(json{{"setting_key", g.setting_key}, {"description", g.description}});
        }
        say();
        report["skipped_protected"] = skipped_protected;
        if (rest.empty())
        {
            report["actions"] = json::array();
            report["warnings"] = json::array();
            complain(tr("Nothing was applied: Tamper Protection guards every change of this batch."));
            return finish("tamper_protected", EXIT_FAILED);
        }
        prepared = controller::prepare_batch(std::move(rest), *request.state);
    }
    report["planned_count"] = prepared.actions.size() - prepared.added_by_guard;
    report["added_by_guard"] = prepared.added_by_guard;
    json actions = json::array();
    for (const backend::Action& a : prepared.actions)
        actions.push_back(action_json(a));
    report["actions"] = std::move(actions);
    report["warnings"] = prepared.warnings;
    report["risky_exclusions"] = prepared.risky_exclusions;
    const bool force_required = !prepared.risky_exclusions.empty() && !inv.flag("force");
    report["force_required"] = force_required;

    print_actions(prepared);
    print_warnings(prepared.warnings);

    // Refused before any confirmation and before a dry run's script: nothing of it could ever run. Refused
    // input is a usage error, like an entry the exclusion check refuses on its own.
    if (prepared.refusal)
    {
        if (!prepared.refused_entries.empty())
            report["refused_entries"] = prepared.refused_entries;
        complain(*prepared.refusal);
        return finish("refused", prepared.refused_entries.empty() ? EXIT_UNAVAILABLE : EXIT_USAGE);
    }
    if (!prepared.tamper_guarded.empty())
    {
        json keys = json::array();
        for (const backend::Action& a : prepared.tamper_guarded)
            keys.push_back(a.setting_key);
        report["tamper_protected"] = std::move(keys);
        const controller::TamperGuide guide =
            controller::tamper_guide(prepared.tamper_guarded, controller::FrontEnd::command_line);
        print_tamper_guide(guide);
        if (prepared.tamper_guarded.size() < prepared.actions.size())
            say(wrap_indented(controller::tamper_skip_hint(prepared.actions.size() - prepared.tamper_guarded.size()),
                              ""));
        complain(guide.nothing_applied);
        return finish("tamper_protected", EXIT_FAILED);
    }

    if (dry_run)
    {
        report["script"] = prepared.script;
        if (!as_json)
        {
            say();
            say(controller::script_heading());
            say(prepared.script);
        }
        say(tr("Dry run: nothing was changed."));
        if (force_required)
            say(tr("Applying it needs --force: it adds exclusions with a named risk."));
        return finish("dry_run", EXIT_OK);
    }
    // Before any prompt, and not overridden by --yes: a warned exclusion is added only when asked for by name.
    if (force_required)
    {
        complain(controller::risky_exclusions_confirmation(prepared.risky_exclusions.size(),
                                                           controller::FrontEnd::command_line));
        return finish("force_required", EXIT_USAGE);
    }

    const std::string n = std::to_string(prepared.actions.size());
    if (!inv.flag("yes") && !can_confirm())
    {
        complain(tr("Not applied: there is no terminal to confirm on. Pass --yes to apply without asking, or "
                    "--dry-run to only see the plan."));
        return finish("not_confirmed", EXIT_USAGE);
    }
    say();
    say(wrap_indented(fill(tr("{n} change(s) will be applied as one elevated transaction (one UAC prompt). Changes "
                              "are snapshotted first and can be undone with 'cvn undo'."),
                           {{"n", n}}),
                      ""));
    const std::string question = prepared.added_by_guard == 0
                                     ? fill(tr("Apply {n} change(s)? [y/N]"), {{"n", n}})
                                     : fill(tr("Apply {n} change(s) ({count})? [y/N]"),
                                            {{"n", n}, {"count", controller::batch_count_text(prepared)}});
    if (!inv.flag("yes") && !ask(question))
    {
        complain(tr("Cancelled - nothing was changed."));
        return finish("cancelled", EXIT_DECLINED);
    }

    say(controller::applying_message(prepared.actions.size()));
    controller::ApplyResult result;
    try
    {
        std::string label = request.label;
        if (label.empty())
        {
            label = "cvn " + inv.spec->name;
            for (const std::string& arg : inv.args)
                label += " " + arg;
        }
        result = controller::apply_actions(prepared.actions,
                                           {.source = request.source,
                                            .state = request.snapshot_planned_state ? request.state : nullptr,
                                            .label = label});
    }
    catch (const controller::ApplyRefused& e)
    {
        complain(e.what());
        return finish("refused", EXIT_UNAVAILABLE);
    }
    catch (const backend::PowerShellNotAvailable& e)
    {
        complain(controller::apply_failed_message(e.what()));
        return finish("failed", EXIT_UNAVAILABLE);
    }
    catch (const std::exception& e)
    {
        complain(controller::apply_failed_message(e.what()));
        return finish("failed", EXIT_FAILED);
    }

    const backend::TransactionResult& tx = result.transaction;
    report["snapshot"] = result.snapshot_path ? json(utf8_of(*result.snapshot_path)) : json(nullptr);
    report["results"] = controller::results_json(tx);
    report["transaction_error"] = tx.error ? json(*tx.error) : json(nullptr);
    report["declined"] = tx.declined;
    report["batch"] = result.batch;
    report["changelog_count"] = result.changelog_count;
    report["changelog_incomplete"] = result.changelog_incomplete;
    if (tx.error && tx.outcome_unknown)
    {
        // The machine may have changed: read all of it again and say what is live, and where to go back to.
        const MachineState fresh = controller::read_state({});
        const controller::UnknownOutcome judged = controller::judge_unknown_outcome(result, fresh);
        report["unknown_outcome"] = controller::unknown_outcome_json(judged);
        complain(controller::transaction_error_message(*tx.error));
        say();
        say_report(controller::unknown_outcome_message(judged, result));
        return finish("outcome_unknown", EXIT_FAILED);
    }
    if (tx.error)
    {
        complain(controller::transaction_error_message(*tx.error));
        return finish(tx.declined ? "declined" : "transaction_error", tx.declined ? EXIT_DECLINED : EXIT_FAILED);
    }
    const std::string outcome = controller::outcome_message(result);
    say(outcome);

    // An undo that met a value that moved on did not happen: a script must not take it for done.
    const bool moved_on =
        std::any_of(tx.results.begin(), tx.results.end(), [](const backend::ActionResult& r) { return r.moved_on; });
    int code = tx.failures().empty() && !moved_on ? EXIT_OK : EXIT_FAILED;
    std::string problem = code == EXIT_OK ? std::string() : outcome;
    if (request.on_applied)
        code = std::max(code, request.on_applied(result, report));
    // A not_effective line that could not be written loses part of the audit as well.
    bool audit_incomplete = result.changelog_incomplete;
    if (!tx.applied.empty())
    {
        const MachineState after = controller::refresh_after(tx.applied, request.state);
        const controller::Verification verification = controller::verify_after_apply(result, after);
        audit_incomplete = audit_incomplete || verification.changelog_incomplete;
        report["blocked"] = verification.blocked;
        report["tamper_active"] = verification.tamper_active;
        if (!verification.blocked.empty())
        {
            const controller::BlockedReport blocked = controller::blocked_report(verification);
            say();
            say(blocked.text);
            if (blocked.offer_security_link)
                say(security_link_line());
            code = EXIT_FAILED;
            problem = blocked.text;
        }
    }
    if (code == EXIT_OK && !request.left_out.empty())
    {
        code = EXIT_FAILED;
        problem = fill(tr("{n} entr(ies) left out (named above); the rest was applied."), {{"n", left_out_count}});
        complain(problem);
    }
    if (code != EXIT_OK)
        return finish("incomplete", code, problem);
    // Applied as asked, but an audit that lost a line is not a success a script may take at its word.
    if (audit_incomplete)
        return finish("applied_audit_incomplete", EXIT_FAILED, tr(controller::CHANGELOG_INCOMPLETE_WARNING));
    return finish("applied", code);
}
} // namespace cvn::cli
