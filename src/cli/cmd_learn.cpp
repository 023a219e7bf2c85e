// The learning assistant on the command line: start, status, evaluate, apply, go-live and discard. Every write
// of a phase (the switch to Audit, the chosen exclusions, the switch to Block) goes through the one write flow
// with the phase's change-log source; the engine only plans and evaluates.
#include "backend/learning.h"
#include "cli/cli.h"
#include "cli/format.h"
#include "cli/output.h"
#include "cli/terminal.h"
#include "cli/write_flow.h"
#include "controller.h"
#include "controller_learning.h"
#include "i18n.h"
#include "model/asr_rules.h"
#include "model/repr.h"
#include "model/text.h"
#include "util/app_data.h"
#include "util/atomic_file.h"
#include "util/changelog.h"
#include "util/timefmt.h"

#include <QDateTime>
#include <QString>

#include <algorithm>
#include <charconv>
#include <chrono>

namespace cvn::cli
{
using i18n::tr;

namespace
{
struct Step
{
    std::string_view name;
    std::vector<std::string_view> options; // the options besides --help and --lang it takes
};

const std::vector<Step>& steps()
{
    static const std::vector<Step> list{
        {"start", {"scope", "hours", "dry-run", "yes", "json"}},
        {"status", {"json"}},
        {"evaluate", {"as-of", "json"}},
        {"apply", {"all-preselected", "pick", "as-of", "dry-run", "yes", "force", "json"}},
        {"go-live", {"dry-run", "yes", "json"}},
        {"discard", {"json"}},
    };
    return list;
}

// The step the first argument names; a usage error for an unknown step or an option it does not take.
const Step& step_of(const Invocation& inv)
{
    const std::string& name = inv.args.at(0);
    const auto step = std::find_if(steps().begin(), steps().end(), [&name](const Step& s) { return s.name == name; });
    if (step == steps().end())
        throw UsageError(fill(tr("learn: the first argument is start, status, evaluate, apply, go-live or discard, "
                                 "not {value}"),
                              {{"value", model::repr_text(name)}}));
    for (const OptionSpec& option : inv.spec->options)
    {
        const std::string option_name = option.names.front().toStdString();
        if (inv.flag(option_name.c_str()) &&
            std::find(step->options.begin(), step->options.end(), option_name) == step->options.end())
            throw UsageError(
                fill(tr("learn {step}: --{option} does not apply here"), {{"step", name}, {"option", option_name}}));
    }
    return *step;
}

std::string scope_text(const std::vector<std::string>& scope)
{
    std::string text;
    for (const std::string& entry : scope)
        text += (text.empty() ? "" : ", ") + QString::fromStdString(entry).toUpper().toStdString();
    return text;
}

std::vector<std::string> split_list(const std::string& text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true)
    {
        const std::size_t end = std::min(text.find(',', start), text.size());
        parts.push_back(QString::fromStdString(text.substr(start, end - start)).trimmed().toStdString());
        if (end >= text.size())
            break;
        start = end + 1;
    }
    return parts;
}

std::optional<int> whole_number(const std::string& text)
{
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

MachineState fresh_state()
{
    MachineState state = controller::read_state();
    require_defender(state);
    return state;
}

// A step that ended without the write flow: its message and, with --json, its one document.
int finish_step(const Invocation& inv, std::string_view step, std::string_view outcome, int code, json details = {})
{
    if (inv.wants_json())
    {
        json report = json::object();
        report["command"] = inv.spec->name;
        report["step"] = step;
        if (details.is_object())
        {
            for (const auto& [key, value] : details.items())
                report[key] = value;
        }
        report["outcome"] = outcome;
        report["exit_code"] = code;
        add_result(report, code, complaints());
        print_json(report);
    }
    return code;
}

// A damaged learning.json stops every step that reads it: said with what is in Audit now (a fresh read) and the
// way out.
void complain_damaged()
{
    complain(controller::learning_damaged_message(controller::read_state()));
    complain(tr("'cvn learn discard' ends the phase and moves the damaged file aside; every mode stays as it is."));
}

// The running or expired phase. Without one the step ends here (exit code 1), saying whether there is no phase or
// the session file is damaged.
std::optional<backend::LearningSession> running_session(const Invocation& inv, std::string_view step, int& code)
{
    backend::SessionFile file = backend::active_session();
    if (file.session)
        return std::move(file.session);
    if (file.damaged)
    {
        complain_damaged();
        code = finish_step(inv, step, "damaged_session", EXIT_FAILED);
    }
    else
    {
        complain(i18n::tr(controller::NO_LEARNING_SESSION));
        code = finish_step(inv, step, "no_session", EXIT_FAILED);
    }
    return std::nullopt;
}

backend::TimePoint whole_seconds(backend::TimePoint moment)
{
    return std::chrono::time_point_cast<std::chrono::seconds>(moment);
}

QDateTime as_qt(backend::TimePoint moment)
{
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count(), Qt::UTC);
}

// The moment an evaluation's window ends at: --as-of, or now to the second so that evaluate can name it exactly.
backend::TimePoint evaluation_moment(const Invocation& inv)
{
    const std::optional<std::string> text = inv.value("as-of");
    if (!text)
        return whole_seconds(backend::Clock::now());
    // Compared as Qt times first: the clock's own type cannot hold every year a text can name.
    const std::optional<QDateTime> parsed = util::parse_timestamp(std::string_view(*text));
    if (!parsed || *parsed < QDateTime::fromSecsSinceEpoch(0, Qt::UTC))
        throw UsageError(fill(tr("--as-of needs a time as 'cvn learn evaluate' printed it (YYYY-MM-DDTHH:MM:SS), "
                                 "not {value}"),
                              {{"value", model::repr_text(*text)}}));
    if (*parsed > QDateTime::currentDateTimeUtc())
        throw UsageError(fill(tr("--as-of {value} lies in the future"), {{"value", model::repr_text(*text)}}));
    const backend::TimePoint moment{std::chrono::milliseconds(parsed->toMSecsSinceEpoch())};
    return moment;
}

std::string tier_text(const std::string& tier)
{
    if (tier == backend::TIER_LOW)
        return tr("low");
    if (tier == backend::TIER_MEDIUM)
        return tr("medium");
    if (tier == backend::TIER_HIGH)
        return tr("HIGH");
    return tier;
}

std::string signature_text(const backend::Suggestion& s)
{
    std::string text = s.signature;
    if (s.signature == backend::SIG_VALID)
        text = tr("signed");
    else if (s.signature == backend::SIG_UNSIGNED)
        text = tr("unsigned");
    else if (s.signature == backend::SIG_FILE_MISSING)
        text = tr("file missing");
    else if (s.signature == backend::SIG_CHECK_FAILED)
        text = tr("check failed");
    if (s.signer && !s.signer->empty())
        text += " (" + *s.signer + ")";
    return text;
}

std::string rule_text(const backend::Suggestion& s)
{
    if (s.kind == backend::SCOPE_CFA)
        return tr("CFA allowed app");
    const std::optional<model::AsrRule> rule = model::rule_by_guid(s.rule_guid);
    const std::string name = s.rule_name.empty() ? s.rule_guid : s.rule_name;
    return rule ? fill(tr("ASR {n}: {name}"), {{"n", std::to_string(rule->number)}, {"name", name}}) : name;
}

std::string pad_right(const std::string& text, std::size_t width)
{
    const std::size_t w = display_width(text);
    return text + std::string(width > w ? width - w : 0, ' ');
}

std::string pad_left(const std::string& text, std::size_t width)
{
    const std::size_t w = display_width(text);
    return std::string(width > w ? width - w : 0, ' ') + text;
}

// Why a proposal got its risk, from the facts the score weighs: the signature and where the file lies.
std::string risk_reason(const backend::Suggestion& s)
{
    std::string where;
    if (s.path_trust == backend::TRUST_TRUSTED)
        where = tr("in a trusted program folder");
    else if (s.path_trust == backend::TRUST_SUSPICIOUS)
        where = tr("in a folder users can write to (Temp, Downloads, AppData)");
    else
        where = tr("in a folder that is neither trusted nor suspicious");
    return signature_text(s) + ", " + where;
}

// The identities each evaluation listed, by its --as-of time, so that a number picked later means the proposal
// that was reviewed under it.
std::filesystem::path review_path()
{
    return util::app_data_dir() / "learning_review.json";
}

constexpr std::size_t REVIEWS_KEPT = 10;

void save_review(const backend::LearningSession& session, const std::string& as_of,
                 const std::vector<backend::Suggestion>& suggestions)
{
    json stored = try_parse_json_file(review_path(), JSON_LEARNING_SESSION).value_or(json::object());
    json reviews = stored.is_object() && stored.value("reviews", json()).is_array() ? stored["reviews"] : json::array();
    json identities = json::array();
    for (const backend::Suggestion& s : suggestions)
        identities.push_back(controller::suggestion_identity(s));
    json kept = json::array();
    for (const json& r : reviews)
    {
        if (r.is_object() && r.value("session", json()) == json(session.started_at) &&
            r.value("as_of", json()) != json(as_of))
            kept.push_back(r);
    }
    kept.push_back(json{{"session", session.started_at}, {"as_of", as_of}, {"identities", identities}});
    while (kept.size() > REVIEWS_KEPT)
        kept.erase(kept.begin());
    try
    {
        util::write_file_atomic(review_path(), json{{"reviews", kept}}.dump(2));
    }
    catch (const std::exception& e)
    {
        complain(fill(tr("The list could not be kept for 'learn apply --pick' by number ({error}); pick by identity "
                         "instead."),
                      {{"error", e.what()}}));
    }
}

// The identities of the evaluation with that --as-of time (the newest one of the phase without it); absent when
// there is none.
std::optional<std::vector<std::string>> reviewed_identities(const backend::LearningSession& session,
                                                            const std::optional<std::string>& as_of)
{
    const json stored = try_parse_json_file(review_path(), JSON_LEARNING_SESSION).value_or(json::object());
    const json reviews = stored.is_object() ? stored.value("reviews", json::array()) : json::array();
    if (!reviews.is_array())
        return std::nullopt;
    for (auto it = reviews.rbegin(); it != reviews.rend(); ++it)
    {
        if (!it->is_object() || it->value("session", json()) != json(session.started_at) ||
            (as_of && it->value("as_of", json()) != json(*as_of)))
            continue;
        std::vector<std::string> out;
        for (const json& id : it->value("identities", json::array()))
        {
            if (id.is_string())
                out.push_back(id.get<std::string>());
        }
        return out;
    }
    return std::nullopt;
}

// The proposals as numbered records for an 80-column terminal: one aligned line with the number, the risk, the
// pre-selection mark, the hits and the rule, then the target on a line of its own (paths stay whole and
// copyable), the process and the signature.
void print_suggestions(const std::vector<backend::Suggestion>& suggestions)
{
    const std::string h_number = "#";
    const std::string h_risk = tr("Risk");
    const std::string h_hits = tr("Hits");
    const std::string h_rule = tr("Rule / kind");
    std::size_t w_number = display_width(h_number);
    std::size_t w_risk = display_width(h_risk);
    std::size_t w_hits = display_width(h_hits);
    for (std::size_t i = 0; i < suggestions.size(); ++i)
    {
        w_number = std::max(w_number, std::to_string(i + 1).size());
        w_risk = std::max(w_risk, display_width(tier_text(suggestions[i].tier)));
        w_hits = std::max(w_hits, std::to_string(suggestions[i].occurrences).size());
    }
    const std::string lead(2, ' ');
    const std::string gap(2, ' ');
    const std::size_t rule_column =
        lead.size() + w_number + gap.size() + w_risk + gap.size() + 1 + gap.size() + w_hits + gap.size();
    const std::string detail_indent(lead.size() + w_number + gap.size(), ' ');

    say(lead + pad_left(h_number, w_number) + gap + pad_right(h_risk, w_risk) + gap + " " + gap +
        pad_left(h_hits, w_hits) + gap + h_rule);
    say(lead + std::string(w_number, '-') + gap + std::string(w_risk, '-') + gap + "-" + gap +
        std::string(w_hits, '-') + gap + std::string(display_width(h_rule), '-'));
    for (std::size_t i = 0; i < suggestions.size(); ++i)
    {
        const backend::Suggestion& s = suggestions[i];
        const std::string head = lead + pad_left(std::to_string(i + 1), w_number) + gap +
                                 pad_right(tier_text(s.tier), w_risk) + gap + (s.preselected ? "*" : " ") + gap +
                                 pad_left(std::to_string(s.occurrences), w_hits) + gap;
        say(wrap_indented(rule_text(s), head, rule_column));
        say(wrap_indented(s.path, detail_indent));
        say(wrap_indented(controller::suggestion_identity(s), detail_indent + tr("Identity:") + " "));
        if (!s.process.empty())
            say(wrap_indented(s.process, detail_indent + tr("Process:") + " "));
        say(wrap_indented(signature_text(s), detail_indent + tr("Signature:") + " "));
        if (!s.note.empty())
            say(wrap_indented(s.note, detail_indent + tr("Note:") + " "));
        say(wrap_indented(risk_reason(s), detail_indent + tr("Why this risk:") + " "));
    }
    say();
    say(wrap_indented(tr("* pre-selected: low risk. Proposals for the rules whose exclusions are too dangerous are "
                         "never pre-selected, whatever their score."),
                      ""));
}

// What the evaluation could not see (a capped or unreadable event read).
void print_notes(const std::vector<std::string>& notes)
{
    if (notes.empty())
        return;
    say();
    say(tr("Notes:"));
    for (const std::string& note : notes)
        say(wrap_indented(note, "  - ", 4));
}

// What an evaluation without proposals says: that nothing was blocked only when it saw every event of the window.
std::string no_proposals_text(const controller::LearningEvaluation& eval)
{
    if (eval.failed())
        return tr("No proposals: events of the learning window could not be read, so what was blocked is not known "
                  "(see the notes).");
    if (!eval.saw_everything())
        return tr("No new exclusions were suggested from the events that could be read; the notes say what the "
                  "evaluation could not see.");
    return tr("No new exclusions were suggested - nothing was blocked during the learning window.");
}

json numbered(const std::vector<backend::Suggestion>& suggestions)
{
    json out = json::array();
    for (std::size_t i = 0; i < suggestions.size(); ++i)
    {
        json entry = json::object();
        entry["number"] = i + 1;
        entry["identity"] = controller::suggestion_identity(suggestions[i]);
        const json fields = suggestions[i].to_dict();
        for (const auto& [key, value] : fields.items())
            entry[key] = value;
        out.push_back(std::move(entry));
    }
    return out;
}

int learn_start(const Invocation& inv)
{
    std::vector<std::string> scope{std::string(backend::SCOPE_ASR), std::string(backend::SCOPE_CFA)};
    if (const auto text = inv.value("scope"))
        scope = split_list(model::ascii_lower(*text));
    int hours = 24;
    if (const auto text = inv.value("hours"))
    {
        const std::optional<int> number = whole_number(*text);
        if (!number)
            throw UsageError(
                fill(tr("--hours needs a whole number of hours, not {value}"), {{"value", model::repr_text(*text)}}));
        hours = *number;
    }
    try
    {
        backend::check_start_arguments(scope, hours);
    }
    catch (const std::invalid_argument& e)
    {
        throw UsageError(e.what());
    }
    const bool dry_run = inv.flag("dry-run");
    json details = json{{"step", "start"}, {"scope", scope}, {"hours", hours}};
    const backend::SessionFile existing = backend::active_session();
    if (existing.damaged)
    {
        // Starting over would hide what the damaged phase may have left in Audit.
        complain_damaged();
        return finish_step(inv, "start", "damaged_session", EXIT_FAILED, details);
    }
    if (existing.session)
    {
        complain(i18n::tr(controller::LEARNING_ALREADY_RUNNING));
        return finish_step(inv, "start", "already_running", EXIT_FAILED, details);
    }

    const MachineState state = fresh_state();
    const backend::StartPlan plan = controller::learning_start_plan(state, scope);
    details["skipped"] = plan.skipped;
    const std::string areas = scope_text(scope);
    if (plan.actions.empty() && !plan.observable)
    {
        complain(i18n::tr(controller::NOTHING_TO_LEARN));
        for (const std::string& note : plan.skipped)
            complain(note);
        return finish_step(inv, "start", "nothing_to_learn", EXIT_FAILED, details);
    }

    WriteRequest request;
    request.state = &state;
    request.source = std::string(util::SOURCE_LEARNING_START);
    request.snapshot_planned_state = true;
    request.details = details;
    if (plan.actions.empty())
    {
        // Everything in scope already protects: a collect-only phase needs no write.
        if (dry_run)
            request.nothing_message = fill(tr("Dry run: the selected protections ({areas}) are already active, so a "
                                              "collect-only learning phase would start. Nothing was changed."),
                                           {{"areas", areas}});
        else
        {
            const backend::LearningSession session =
                backend::start_session(plan, scope, hours, backend::TransactionResult{});
            request.details["session"] = session.to_dict();
            request.nothing_message =
                fill(tr("The selected protections ({areas}) are already active - learning now collects what they "
                        "block/audit until {end}. Run 'cvn learn evaluate' to review the proposals."),
                     {{"areas", areas}, {"end", util::format_local(std::string_view(session.ends_at))}});
        }
        return run_write(inv, std::move(request));
    }

    request.actions = plan.actions;
    request.preface = fill(tr("Starting a learning phase of {hours} hour(s) for {areas}: what is off switches to "
                              "Audit, nothing else changes."),
                           {{"hours", std::to_string(hours)}, {"areas", areas}});
    request.on_applied = [&](const controller::ApplyResult& result, json& report) {
        try
        {
            // Only the switches that succeeded are recorded.
            const backend::LearningSession session = backend::start_session(plan, scope, hours, result.transaction);
            report["session"] = session.to_dict();
            say();
            say(wrap_indented(fill(tr("Learning is now running until {end}. Run 'cvn learn evaluate' to review the "
                                      "proposals when the time is up."),
                                   {{"end", util::format_local(std::string_view(session.ends_at))}}),
                              ""));
            return EXIT_OK;
        }
        catch (const std::exception& e)
        {
            report["session"] = nullptr;
            complain(fill(tr("The learning phase could not be recorded: {error}"), {{"error", e.what()}}));
            return EXIT_FAILED;
        }
    };
    return run_write(inv, std::move(request));
}

int learn_status(const Invocation& inv)
{
    const controller::LearningStatus status = controller::learning_status();
    if (status.damaged)
    {
        complain_damaged();
        if (inv.wants_json())
        {
            json document{{"session", nullptr}, {"expired", false}, {"damaged", true}};
            add_result(document, EXIT_FAILED, complaints());
            print_json(document);
        }
        return EXIT_FAILED;
    }
    if (inv.wants_json())
    {
        print_json(json{{"session", status.session ? status.session->to_dict() : json(nullptr)},
                        {"expired", status.expired},
                        {"damaged", false}});
        return EXIT_OK;
    }
    if (!status.session)
    {
        say(i18n::tr(controller::NO_LEARNING_SESSION));
        return EXIT_OK;
    }
    const backend::LearningSession& s = *status.session;
    const std::string end = util::format_local(std::string_view(s.ends_at));
    say(wrap_indented(status.expired ? fill(tr("Learning phase for {areas}: finished at {end}, ready to evaluate."),
                                            {{"areas", scope_text(s.scope)}, {"end", end}})
                                     : fill(tr("Learning phase for {areas}: running until {end}."),
                                            {{"areas", scope_text(s.scope)}, {"end", end}}),
                      ""));
    say(tr("Started:") + " " + util::format_local(std::string_view(s.started_at)));
    std::size_t rules = 0;
    bool cfa = false;
    for (const std::string& token : s.switched)
    {
        if (token == backend::SWITCHED_CFA)
            cfa = true;
        else
            ++rules;
    }
    std::string switched = fill(tr("{n} ASR rule(s)"), {{"n", std::to_string(rules)}});
    if (cfa)
        switched += ", " + tr("Controlled Folder Access");
    say(wrap_indented(tr("Switched to Audit at the start:") + " " + switched, ""));
    say(wrap_indented(tr("Next: 'cvn learn evaluate' lists the proposals; 'cvn learn discard' ends the phase and "
                         "leaves every mode as it is."),
                      ""));
    return EXIT_OK;
}

int learn_evaluate(const Invocation& inv)
{
    const backend::TimePoint moment = evaluation_moment(inv);
    int ended = EXIT_FAILED;
    const std::optional<backend::LearningSession> session = running_session(inv, "evaluate", ended);
    if (!session)
        return ended;
    const bool running = !session->is_expired(moment);
    const controller::LearningEvaluation eval = controller::evaluate_learning(*session, nullptr, moment);
    const backend::LearningWindow window = session->window(moment);
    const std::string as_of = util::local_timestamp(as_qt(whole_seconds(moment)));
    save_review(*session, as_of, eval.suggestions);
    // An evaluation that could not read a family's events is an error, whatever it found in the others.
    const int code = eval.failed() ? EXIT_FAILED : EXIT_OK;
    if (eval.failed())
        complain(tr("The evaluation is incomplete: events of the learning window could not be read."));
    if (inv.wants_json())
    {
        json doc{{"session", session->to_dict()},
                 {"expired", !running},
                 {"as_of", as_of},
                 {"window_start", util::local_timestamp(as_qt(window.start))},
                 {"window_end", util::local_timestamp(as_qt(window.end))},
                 {"suggestions", numbered(eval.suggestions)},
                 {"notes", eval.notes},
                 {"already_applied", eval.already_applied},
                 {"asr_events_capped", eval.asr_events_capped},
                 {"cfa_events_capped", eval.cfa_events_capped},
                 {"asr_events_failed", eval.asr_events_failed},
                 {"cfa_events_failed", eval.cfa_events_failed},
                 {"asr_events_skipped", eval.asr_events_skipped},
                 {"cfa_events_skipped", eval.cfa_events_skipped},
                 {"asr_events_damaged", eval.asr_events_damaged},
                 {"cfa_events_damaged", eval.cfa_events_damaged},
                 {"asr_log", std::string(backend::event_log_status_name(eval.asr_log))},
                 {"cfa_log", std::string(backend::event_log_status_name(eval.cfa_log))},
                 {"complete", eval.saw_everything()}};
        add_result(doc, code, complaints());
        print_json(doc);
        print_notes(eval.notes);
        return code;
    }
    say(wrap_indented(fill(tr("Learning phase for {areas}\nEvents from {start} to {end}"),
                           {{"areas", scope_text(session->scope)},
                            {"start", util::format_local(as_qt(window.start))},
                            {"end", util::format_local(as_qt(window.end))}}),
                      ""));
    say();
    if (eval.suggestions.empty())
        say(wrap_indented(no_proposals_text(eval), ""));
    else
    {
        print_suggestions(eval.suggestions);
        say();
        const std::string pinned = running ? " --as-of " + as_of : std::string();
        say(tr("To apply the pre-selected proposals:"));
        say("  cvn learn apply --all-preselected" + pinned);
        say(tr("To apply chosen ones, for example 1 and 3:"));
        say("  cvn learn apply --pick 1,3" + pinned);
        say(wrap_indented(tr("Or pick by identity, which always means the proposal you reviewed:"), ""));
        say("  cvn learn apply --pick " + controller::suggestion_identity(eval.suggestions.front()));
        if (running)
            say(wrap_indented(tr("The phase is still running: --as-of keeps the numbers those of this list."), ""));
    }
    if (eval.already_applied > 0)
        say(wrap_indented(fill(tr("{n} proposal(s) this phase already applied are not listed again."),
                               {{"n", std::to_string(eval.already_applied)}}),
                          ""));
    print_notes(eval.notes);
    return code;
}

// One --pick entry: a number of an evaluation's list, or a proposal's identity (eight hex digits).
struct Pick
{
    std::optional<std::size_t> number; // 1-based
    std::string identity;
    std::string text;
};

bool is_identity(const std::string& text)
{
    return text.size() == 8 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// The entries of --pick; syntax errors are usage errors before anything is read.
std::vector<Pick> parsed_picks(const std::string& text)
{
    std::vector<Pick> picks;
    for (const std::string& part : split_list(text))
    {
        if (is_identity(part))
        {
            picks.push_back({std::nullopt, model::ascii_lower(part), part});
            continue;
        }
        const std::optional<int> number = whole_number(part);
        if (!number || *number < 1)
            throw UsageError(fill(tr("--pick needs proposal numbers from 1 up or identities as 'cvn learn evaluate' "
                                     "lists them, separated by commas, not {value}"),
                                  {{"value", model::repr_text(text)}}));
        picks.push_back({static_cast<std::size_t>(*number), {}, part});
    }
    return picks;
}

std::string next_steps_text()
{
    return tr("Next: 'cvn learn go-live' switches the learned areas to Block and ends the phase; 'cvn learn "
              "discard' ends it and leaves the modes as they are.");
}

int learn_apply(const Invocation& inv)
{
    const bool all = inv.flag("all-preselected");
    const std::optional<std::string> pick = inv.value("pick");
    if (all == pick.has_value())
        throw UsageError(tr("learn apply: give exactly one of --all-preselected and --pick N,..."));
    std::vector<Pick> picks = pick ? parsed_picks(*pick) : std::vector<Pick>{};
    const backend::TimePoint moment = evaluation_moment(inv);
    int ended = EXIT_FAILED;
    const std::optional<backend::LearningSession> session = running_session(inv, "apply", ended);
    if (!session)
        return ended;
    // A number means the proposal the evaluation listed under it, by its identity: a list that moved on (new
    // events, a signature checked again) can never put another file under that number.
    const bool by_number = std::any_of(picks.begin(), picks.end(), [](const Pick& p) { return p.number.has_value(); });
    if (by_number)
    {
        const std::optional<std::vector<std::string>> reviewed = reviewed_identities(*session, inv.value("as-of"));
        if (!reviewed)
            throw UsageError(inv.value("as-of")
                                 ? tr("No evaluation of this phase listed proposals at that --as-of time: run 'cvn "
                                      "learn evaluate' and pick from its list.")
                                 : tr("Proposal numbers are those of an evaluation's list: run 'cvn learn evaluate' "
                                      "first, or pick by identity."));
        for (Pick& p : picks)
        {
            if (!p.number)
                continue;
            if (*p.number > reviewed->size())
                throw UsageError(fill(tr("there is no proposal {n}: the evaluation lists {count}"),
                                      {{"n", std::to_string(*p.number)}, {"count", std::to_string(reviewed->size())}}));
            p.identity = (*reviewed)[*p.number - 1];
        }
        if (!inv.value("as-of") && !session->is_expired(moment))
            complain(tr("The phase is still running: new events may have changed the numbers since 'cvn learn "
                        "evaluate'. Check the planned actions, or pass --as-of as evaluate printed it."));
    }

    const MachineState state = fresh_state();
    const controller::LearningEvaluation eval =
        controller::evaluate_learning(*session, state._capability.get(), moment);
    print_notes(eval.notes);
    if (eval.failed())
    {
        // The proposals the picks name cannot be told from those that were not read: nothing is applied.
        complain(tr("Events of the learning window could not be read, so the proposals cannot be checked against "
                    "them; nothing was applied. Run 'cvn learn evaluate' again once the events can be read."));
        return finish_step(inv, "apply", "events_unreadable", EXIT_FAILED);
    }
    // In list order, each once, as the desktop program applies the selected rows.
    std::vector<std::size_t> chosen_positions;
    std::vector<std::string> identities;
    for (const backend::Suggestion& s : eval.suggestions)
        identities.push_back(controller::suggestion_identity(s));
    for (const Pick& p : picks)
    {
        if (std::find(identities.begin(), identities.end(), p.identity) == identities.end())
            throw UsageError(fill(tr("Proposal {pick} ({identity}) is not what was reviewed any more: it is no longer "
                                     "listed, or its facts (signature, risk, path) changed since the evaluation. "
                                     "Nothing was applied; run 'cvn learn evaluate' again and review it."),
                                  {{"pick", p.text}, {"identity", p.identity}}));
    }
    for (std::size_t p = 0; p < eval.suggestions.size(); ++p)
    {
        if (all ? eval.suggestions[p].preselected
                : std::any_of(picks.begin(), picks.end(), [&](const Pick& k) { return k.identity == identities[p]; }))
            chosen_positions.push_back(p);
    }
    const std::vector<backend::Suggestion> chosen = controller::choose_suggestions(eval.suggestions, chosen_positions);
    const json listed = numbered(eval.suggestions);
    json chosen_json = json::array();
    for (std::size_t p : chosen_positions)
        chosen_json.push_back(listed[p]);

    WriteRequest request;
    request.state = &state;
    request.source = std::string(util::SOURCE_LEARNING_APPLY);
    request.details = json{{"step", "apply"}, {"suggestions", std::move(chosen_json)}};
    for (const backend::Suggestion& s : chosen)
        request.actions.push_back(s.action);
    if (eval.suggestions.empty())
        request.nothing_message = no_proposals_text(eval);
    else if (chosen.empty())
        request.nothing_message = tr("Nothing to apply: no proposal is pre-selected.");
    else
        request.preface =
            fill(tr("Applying {n} of the {count} proposal(s) of the learning phase."),
                 {{"n", std::to_string(chosen.size())}, {"count", std::to_string(eval.suggestions.size())}});
    const int code = run_write(inv, std::move(request));
    if (code == EXIT_OK && !inv.flag("dry-run"))
    {
        say();
        say(wrap_indented(next_steps_text(), ""));
    }
    return code;
}

int learn_go_live(const Invocation& inv)
{
    int ended = EXIT_FAILED;
    const std::optional<backend::LearningSession> session = running_session(inv, "go-live", ended);
    if (!session)
        return ended;
    const bool dry_run = inv.flag("dry-run");
    const MachineState state = fresh_state();
    const backend::BlockPlan plan = controller::learning_block_plan(*session, state);

    WriteRequest request;
    request.state = &state;
    request.source = std::string(util::SOURCE_LEARNING_BLOCK);
    request.snapshot_planned_state = true;
    request.actions = plan.actions;
    request.details = json{{"step", "go-live"}, {"notes", plan.notes}};
    std::string left;
    for (const std::string& note : plan.notes)
        left += "\n- " + note;
    if (!left.empty())
        left = "\n" + tr("Left as they are:") + left;
    // What the phase saw but nobody applied: Block will stop exactly these from now on.
    const controller::LearningEvaluation eval = controller::evaluate_learning(*session, state._capability.get());
    std::string unapplied;
    json unapplied_json = json::array();
    for (const backend::Suggestion& s : eval.suggestions)
    {
        unapplied += "\n- " + rule_text(s) + ": " + s.path + " [" + controller::suggestion_identity(s) + "]";
        unapplied_json.push_back(json{{"identity", controller::suggestion_identity(s)},
                                      {"rule_guid", s.rule_guid},
                                      {"kind", s.kind},
                                      {"path", s.path}});
    }
    request.details["not_applied"] = std::move(unapplied_json);
    request.details["evaluation_notes"] = eval.notes;
    if (!unapplied.empty())
        left += "\n" +
                fill(tr("Proposals not applied ({n}) - Block will block these from now on:"),
                     {{"n", std::to_string(eval.suggestions.size())}}) +
                unapplied;
    // What Block will stop is known only as far as the events could be read.
    if (!eval.notes.empty())
    {
        left += "\n" + tr("What the evaluation could not see:");
        for (const std::string& note : eval.notes)
            left += "\n- " + note;
    }
    request.preface = fill(tr("Switching the learned areas ({areas}) to Block. The learning phase ends once the "
                              "switch is applied; answering no keeps it running."),
                           {{"areas", scope_text(session->scope)}}) +
                      left;
    if (plan.actions.empty())
        request.nothing_message = dry_run ? tr("Nothing is in Audit to switch to Block.")
                                          : tr("Nothing is in Audit to switch to Block. The learning phase is "
                                               "finished.");
    // The phase ends when the switch ran (or there is nothing to switch); a cancelled confirmation, a declined
    // UAC prompt or a run without a terminal keeps it.
    const bool nothing = !dry_run && plan.actions.empty();
    if (nothing)
        backend::clear_session();
    request.details["session_ended"] = nothing;
    request.on_applied = [](const controller::ApplyResult&, json& report) {
        backend::clear_session();
        report["session_ended"] = true;
        return EXIT_OK;
    };
    return run_write(inv, std::move(request));
}

int learn_discard(const Invocation& inv)
{
    controller::LearningDiscard discarded;
    try
    {
        discarded = controller::learning_discard();
    }
    catch (const controller::LearningError& e)
    {
        complain(e.what());
        return finish_step(inv, "discard", "failed", EXIT_FAILED);
    }
    if (discarded.set_aside)
    {
        const std::string kept = utf8_of(*discarded.set_aside);
        say(wrap_indented(fill(tr("The learning phase was discarded; the damaged file was moved aside to {path}. "
                                  "Every mode stays as it is: switch what is in Audit with 'cvn asr' or 'cvn set', "
                                  "or start a new phase."),
                               {{"path", kept}}),
                          ""));
        return finish_step(inv, "discard", "set_aside", EXIT_OK, json{{"set_aside", kept}});
    }
    say(wrap_indented(discarded.existed ? tr("The learning phase was discarded; every mode stays as it is (Audit "
                                             "is harmless).")
                                        : i18n::tr(controller::NO_LEARNING_SESSION),
                      ""));
    return finish_step(inv, "discard", discarded.existed ? "discarded" : "no_session", EXIT_OK);
}
} // namespace

int cmd_learn(const Invocation& inv)
{
    const Step& step = step_of(inv);
    if (step.name == "start")
        return learn_start(inv);
    if (step.name == "status")
        return learn_status(inv);
    if (step.name == "evaluate")
        return learn_evaluate(inv);
    if (step.name == "apply")
        return learn_apply(inv);
    if (step.name == "go-live")
        return learn_go_live(inv);
    return learn_discard(inv);
}
} // namespace cvn::cli
