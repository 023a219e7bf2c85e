// The reading commands: status, events, exclusions, presets, history, snapshots, the profile export and the
// runner's self-description. None of them changes Defender.
#include "backend/plan.h"
#include "backend/powershell.h"
#include "backend/self_guard.h"
#include "cli/cli.h"
#include "cli/events_xml.h"
#include "cli/format.h"
#include "cli/output.h"
#include "controller.h"
#include "controller_flow.h"
#include "i18n.h"
#include "model/asr_rules.h"
#include "model/profiles.h"
#include "model/repr.h"
#include "model/text.h"
#include "platform/process.h"
#include "util/changelog.h"
#include "util/display_text.h"
#include "util/profile_file.h"
#include "util/snapshots.h"
#include "util/timefmt.h"

#include <algorithm>
#include <charconv>
#include <map>

namespace cvn::cli
{
using i18n::tr;

namespace
{
std::string count_of(std::size_t n)
{
    return std::to_string(n);
}

std::string yes_no(bool value)
{
    return value ? tr("yes") : tr("no");
}

// Whether the capability probe gave no answer because the read was cut short: its defaults say nothing
// about the machine.
bool machine_unknown(const MachineState& state)
{
    if (!state.read_failure)
        return false;
    const std::vector<std::string>& missing = state.read_failure->unanswered;
    return std::find(missing.begin(), missing.end(), "capability") != missing.end();
}

void print_machine(const MachineState& state)
{
    const json& cap = state.capability;
    say(fill(tr("Defender state of this machine, read {time}"),
             {{"time", util::format_local(std::string_view(state.generated_at))}}));
    if (machine_unknown(state))
        return;
    say();
    Table facts({"", ""}, 1);
    std::string machine = text_of(cap.value("os_caption", json(nullptr)));
    const std::string version = text_of(cap.value("os_version", json(nullptr)));
    if (!version.empty())
        machine += (machine.empty() ? "" : ", ") + fill(tr("version {version}"), {{"version", version}});
    machine += " (" + (cap.value("is_server", false) ? tr("server") : tr("workstation")) + ")";
    facts.add({tr("Machine"), machine});
    std::string ps = text_of(cap.value("ps_version", json(nullptr)));
    const std::string mode = text_of(cap.value("language_mode", json(nullptr)));
    if (!mode.empty())
        ps += (ps.empty() ? "" : ", ") + mode;
    ps += ", " + (cap.value("is_elevated", false) ? tr("elevated") : tr("not elevated"));
    facts.add({tr("PowerShell"), ps});
    std::string defender = cap.value("defender_available", false) ? tr("available") : tr("not available");
    const std::string product = text_of(cap.value("am_product_version", json(nullptr)));
    if (!product.empty())
        defender += ", " + product;
    if (cap.value("is_passive", false))
        defender += ", " + tr("passive (writes are stored but not enforced)");
    facts.add({tr("Defender"), defender});
    facts.print();

    if (cap.contains("errors") && cap["errors"].is_array() && !cap["errors"].empty())
    {
        say();
        say(tr("Problems while reading:"));
        for (const json& e : cap["errors"])
            say(wrap_indented(text_of(e), "  - ", 4));
    }
}

void print_settings(const MachineState& state)
{
    say();
    say(tr("Read-only status"));
    Table readonly({tr("Item"), tr("State")}, 0);
    bool tamper_off = false;
    for (const json& row : state.settings)
    {
        if (row.value("settable", true))
            continue;
        const model::Setting* setting = model::setting_by_key(text_of(row.value("key", json(nullptr))));
        if (setting == nullptr)
            continue;
        std::string text = feature_text(*setting, row.value("current", json(nullptr)));
        // A row the state reader judges (Tamper Protection) says how it stands; an unknown one is not judged.
        if (const json posture = row.value("posture", json(nullptr)); posture.is_string())
        {
            text += ", " + posture_text(posture.get<std::string>());
            tamper_off = tamper_off || (setting->key == "tamper_protection" && posture == model::POSTURE_BAD);
        }
        readonly.add({text_of(row["label"]), text});
    }
    readonly.print();
    if (tamper_off)
        say(wrap_indented(controller::tamper_off_remedy(controller::FrontEnd::command_line), "  "));

    say();
    say(tr("Settings"));
    // Every value counts as managed when the policy could not be read, but no policy may exist: said once for
    // all rows, none of which is then called managed.
    if (const std::optional<std::string> notice = controller::policy_unknown_notice(state))
        say(wrap_indented(*notice, "  "));
    Table table({tr("Setting"), tr("Current"), tr("Recommended"), tr("Posture")}, 0);
    std::vector<const json*> unenforced;
    for (const json& row : state.settings)
    {
        if (!row.value("settable", false))
            continue;
        const model::Setting* setting = model::setting_by_key(text_of(row.value("key", json(nullptr))));
        if (setting == nullptr)
            continue;
        std::string posture = posture_text(text_of(row.value("posture", json(nullptr))));
        const std::string st = text_of(row.value("state", json(nullptr)));
        if (st == backend::STATE_MANAGED && !state.policy_read_error)
            posture += ", " + tr("managed");
        else if (st == backend::STATE_UNSUPPORTED)
            posture += ", " + tr("unsupported");
        if (const json enforcement = row.value("enforcement", json(nullptr));
            enforcement.is_object() && enforcement.value("enforced", json(nullptr)) != json(true))
        {
            posture += ", " + text_of(enforcement.value("verdict", json(nullptr)));
            unenforced.push_back(&row);
        }
        table.add({text_of(row["label"]), feature_text(*setting, row.value("current", json(nullptr))),
                   feature_text(*setting, row.value("recommended", json(nullptr))), posture});
    }
    table.print();
    // A mode that the machine does not enforce is named with why, and with the step CVN leaves to the user.
    if (!unenforced.empty())
        say();
    for (const json* row : unenforced)
    {
        const json& enforcement = (*row)["enforcement"];
        say(wrap_indented(text_of((*row)["label"]) + " - " + text_of(enforcement.value("finding", json(nullptr))), "  ",
                          4));
        if (const std::string advice = text_of(enforcement.value("advice", json(nullptr))); !advice.empty())
            say(wrap_indented(advice, "    ", 4));
    }
}

void print_asr(const MachineState& state)
{
    const bool is_server = state.capability.value("is_server", false);
    const model::AsrActionMap baseline = model::hardened_actions(is_server);
    say();
    say(tr("ASR rules"));
    // Intune's rule list unreadable while the rest was read: said here, the failed read as a whole above.
    if (state._policy && !state.policy_read_error)
    {
        if (const std::optional<std::string> reason = state._policy->asr_unknown_reason())
            say(wrap_indented(i18n::policy_unknown_text(*reason), "  "));
    }
    Table table({"#", tr("Rule"), tr("Mode"), tr("Recommended"), tr("Status")}, 1);
    for (const json& row : state.asr_config)
    {
        const std::string guid = model::normalize_guid(text_of(row.value("guid", json(nullptr))));
        const json number = row.value("number", json(nullptr));
        const json action = row.value("action", json(nullptr));
        std::string recommended;
        for (const auto& [g, a] : baseline)
        {
            if (g == guid)
                recommended = a;
        }
        std::string status;
        if (recommended.empty())
            status = "-";
        else if (!model::action_to_int(text_of(action)))
            status = tr("unknown");
        else
            status = model::action_rank(text_of(action)) >= model::action_rank(recommended) ? tr("ok") : tr("below");
        if (std::find(state.policy_managed_asr.begin(), state.policy_managed_asr.end(), guid) !=
            state.policy_managed_asr.end())
            status += ", " + tr("managed");
        std::string name = text_of(row.value("name", json(nullptr)));
        if (!row.value("known", false))
            name = guid + " (" + tr("not in the catalog") + ")";
        table.add({number.is_null() ? "-" : text_of(number), name, asr_action_text(action),
                   recommended.empty() ? "-" : asr_action_text(json(recommended)), status});
    }
    table.print();
}

void print_lists(const MachineState& state, const json& own)
{
    say();
    say(tr("Lists"));
    Table table({"", ""}, 1);
    bool unreadable = false;
    for (const controller::AdminList& list : controller::admin_lists())
    {
        // A list that could not be read is said so, never counted as empty.
        const json& value = controller::admin_list_of(state, list);
        unreadable = unreadable || !value.is_array();
        std::string count = value.is_array() ? count_of(value.size()) : tr("only administrators can read it");
        if (const std::size_t n = controller::self_guard_count(own, list.setting_key); n > 0)
            count +=
                "  " + fill(tr("({n} of them {mark})"), {{"n", count_of(n)}, {"mark", controller::self_guard_mark()}});
        table.add({tr(list.label), count});
    }
    table.print();
    if (unreadable)
        say(wrap_indented(tr("Defender shows these lists only to administrators: 'cvn exclusions --elevated' reads "
                             "them once with elevation."),
                          "  "));
}

void print_event_counts(const MachineState& state)
{
    say();
    say(fill(tr("Events (newest first, at most {n} per kind)"),
             {{"n", std::to_string(controller::DEFAULT_MAX_EVENTS)}}));
    Table table({"", ""}, 1);
    for (const EventFamily& family : event_families())
    {
        const std::vector<json>* records = family_list(state, family.state_key);
        if (records == nullptr)
            continue;
        // A failed read or a missing log has no count: zero would say the log holds none.
        const backend::EventReadOutcome* outcome = family_read(state, family.state_key);
        if (const std::string status = family_state_text(outcome); !status.empty())
        {
            table.add({family_title(family.option), status});
            continue;
        }
        std::string text = count_of(records->size());
        if (family.option == "asr" || family.option == "cfa" || family.option == "np")
        {
            const auto blocks = std::count_if(records->begin(), records->end(),
                                              [](const json& r) { return r.value("mode", json("")) == "block"; });
            text += " (" +
                    fill(tr("{block} blocked, {audit} audited"),
                         {{"block", std::to_string(blocks)},
                          {"audit", std::to_string(static_cast<std::ptrdiff_t>(records->size()) - blocks)}}) +
                    ")";
        }
        table.add({family_title(family.option), text});
        // On a line of their own, so the names keep their column.
        if (const std::string remarks = event_read_remarks(outcome, *records); !remarks.empty())
            table.add({"", remarks});
    }
    table.print();
}

// One family's events for people: its state in place of the list when the read failed or the log is missing,
// otherwise the list with what is to know about the read in its heading.
void print_family(const EventFamily& family, const std::vector<json>& records, const backend::EventReadOutcome* read,
                  bool with_computer = false)
{
    if (const std::string status = family_state_text(read); !status.empty())
    {
        say(family_title(family.option) + ": " + status);
        return;
    }
    print_events(family.option, records, with_computer, event_read_remarks(read, records));
}

std::optional<std::string> parse_family(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    for (const EventFamily& family : event_families())
    {
        if (*text == family.option)
            return std::string(family.state_key);
    }
    throw UsageError(
        fill(tr("--family must be one of asr, cfa, threat, np, not {value}"), {{"value", model::repr_text(*text)}}));
}

// Exit 4 when PowerShell or Defender cannot be used; exit 1, with one line per problem on standard error, when
// a part of the read failed or the read was cut short: what the output shows for it is unknown, not the
// machine's state.
int finish_read(const MachineState& state)
{
    if (const auto reason = unavailable_reason(state))
    {
        complain(*reason);
        return EXIT_UNAVAILABLE;
    }
    const std::vector<std::string> problems = controller::read_problems(state);
    for (const std::string& problem : problems)
        complain(problem);
    return problems.empty() ? EXIT_OK : EXIT_FAILED;
}

// Whether the elevation launcher reports that no elevated process could be started: its exit code 1223 on
// Windows (POSIX keeps only the low byte of an exit code, hence the marker line it writes as well).
bool elevation_refused(const backend::PowerShellError& e)
{
    return e.returncode() == 1223 ||
           (e.stderr_text() && e.stderr_text()->find("CVN-ELEVATION-CANCELLED") != std::string::npos);
}

// The filters of the events command; an absent one lets every record through.
struct EventFilter
{
    std::optional<QDateTime> since;
    std::optional<std::string> rule; // normalised GUID: ASR events of that rule only
    std::optional<QString> process;  // a part of the process (or the CFA app), any letter case

    bool matches(const json& record) const
    {
        if (since)
        {
            const std::optional<QDateTime> when = util::parse_timestamp(record.value("time_created", json(nullptr)));
            if (!when || *when < *since)
                return false;
        }
        if (rule && model::normalize_guid(text_of(record.value("rule_guid", json("")))) != *rule)
            return false;
        if (process)
        {
            const std::string name = text_of(record.value("process_name", record.value("app", json(nullptr))));
            if (!QString::fromStdString(name).contains(*process, Qt::CaseInsensitive))
                return false;
        }
        return true;
    }
};

EventFilter parse_event_filter(const Invocation& inv)
{
    EventFilter filter;
    if (const std::optional<std::string> since = inv.value("since"))
    {
        filter.since = util::parse_timestamp(std::string_view(*since));
        if (!filter.since)
            throw UsageError(fill(tr("--since needs a time such as 2026-12-16 or 2026-12-16T08:00:00, not {value}"),
                                  {{"value", model::repr_text(*since)}}));
    }
    if (const std::optional<std::string> rule = inv.value("rule"))
    {
        filter.rule = rule_argument(*rule).guid;
    }
    if (const std::optional<std::string> process = inv.value("process"))
        filter.process = QString::fromStdString(*process);
    return filter;
}

// The entries of one list, each of the program's own (in `own`, controller::self_guard_entries) marked.
void print_entries(const std::string& heading, const json& list, std::string_view setting_key = {},
                   const json& own = json::array())
{
    say(heading);
    if (list.is_null())
    {
        say("  (" + tr("only administrators can read it") + ")");
        return;
    }
    if (!list.is_array() || list.empty())
    {
        say("  " + tr("(none)"));
        return;
    }
    for (const json& entry : list)
    {
        std::string line = text_of(entry);
        if (std::find(own.begin(), own.end(), json{{"list", setting_key}, {"entry", entry}}) != own.end())
            line += "  (" + controller::self_guard_mark() + ")";
        say(wrap_indented(line, "  "));
    }
}
} // namespace

MachineState read_with_lists(const Invocation& inv, bool whole_state)
{
    MachineState state;
    if (whole_state || !inv.flag("elevated"))
    {
        state = controller::read_state();
        require_defender(state);
    }
    if (!inv.flag("elevated"))
        return state;
    try
    {
        const controller::ElevatedExclusions read = controller::read_exclusions_elevated();
        MachineState merged = controller::merge_elevated_exclusions(state, read.fields, read.read_at);
        // What the command builds from the preferences (a profile's ASR-only exclusions) sees the lists as well.
        merged.prefs = controller::merged_lists(state.prefs, read.fields);
        return merged;
    }
    catch (const backend::PowerShellNotAvailable& e)
    {
        complain(e.what());
        throw Exit{EXIT_UNAVAILABLE};
    }
    catch (const backend::PowerShellError& e)
    {
        complain(fill(tr("The elevated read failed: {error}"), {{"error", e.what()}}));
        throw Exit{elevation_refused(e) ? EXIT_DECLINED : EXIT_FAILED};
    }
    catch (const std::exception& e)
    {
        complain(fill(tr("The elevated read failed: {error}"), {{"error", e.what()}}));
        throw Exit{EXIT_FAILED};
    }
}

void require_lists(const MachineState& state, const std::vector<std::string_view>& wanted)
{
    std::string names;
    for (const std::string_view key : wanted)
    {
        const controller::AdminList& list = controller::admin_list(key);
        if (!controller::admin_list_of(state, list).is_array())
            names += (names.empty() ? "" : ", ") + tr(list.label);
    }
    if (names.empty())
        return;
    complain(fill(tr("{lists}: only administrators can read these lists, so they cannot be used here. Pass "
                     "--elevated to read them once with elevation (one UAC prompt); nothing was written."),
                  {{"lists", names}}));
    throw Exit{EXIT_FAILED};
}

int cmd_status(const Invocation& inv)
{
    const bool with_events = inv.flag("events");
    const backend::self_guard::OwnEntries own = backend::self_guard::own_entries();
    if (inv.wants_json())
    {
        const MachineState state = controller::read_state({.include_events = with_events});
        json out = controller::serializable_state(state);
        out["self_guard_entries"] = controller::self_guard_entries(state, own);
        print_json(out);
        return finish_read(state);
    }
    const MachineState state = controller::read_state({.include_events = true});
    print_machine(state);
    if (!unavailable_reason(state) && !machine_unknown(state))
    {
        print_settings(state);
        print_asr(state);
        print_lists(state, controller::self_guard_entries(state, own));
        print_event_counts(state);
        if (with_events)
        {
            for (const EventFamily& family : event_families())
            {
                if (const std::vector<json>* records = family_list(state, family.state_key))
                {
                    say();
                    print_family(family, *records, family_read(state, family.state_key));
                }
            }
        }
    }
    return finish_read(state);
}

int cmd_events(const Invocation& inv)
{
    const std::optional<std::string> family = parse_family(inv.value("family"));
    const EventFilter filter = parse_event_filter(inv);
    json by_family = json::object();
    std::map<std::string, backend::EventReadOutcome> outcomes; // the live log's, by family
    std::size_t skipped = 0;
    int code = EXIT_OK;
    std::vector<std::string> unanswered; // the sections a read cut short left without an answer
    if (inv.flag("from-xml"))
    {
        if (inv.args.empty())
            throw UsageError(tr("--from-xml needs at least one file"));
        if (inv.value("max"))
            throw UsageError(tr("--max applies to the live event log, not to --from-xml"));
        const XmlEvents read = read_event_files(inv.args);
        by_family = read.families;
        if (read.other_ids > 0)
            complain(
                fill(tr("{n} event(s) with other event ids were left out"), {{"n", std::to_string(read.other_ids)}}));
        for (const std::string& problem : read.problems)
            complain(problem);
        skipped = read.skipped;
        code = read.problems.empty() ? EXIT_OK : EXIT_USAGE;
    }
    else
    {
        if (!inv.args.empty())
            throw UsageError(tr("files are read only with --from-xml"));
        const int max = parse_max(inv.value("max"));
        const MachineState state = controller::read_state({.include_events = true, .max_events = max});
        if (const auto reason = unavailable_reason(state))
        {
            complain(*reason);
            return EXIT_UNAVAILABLE;
        }
        // A read cut short is said once, naming the families it left without an answer.
        if (read_cut_short(state))
        {
            complain(controller::read_problems(state).front());
            unanswered = state.read_failure->unanswered;
            code = EXIT_FAILED;
        }
        for (const EventFamily& f : event_families())
        {
            const std::vector<json>* records = family_list(state, f.state_key);
            by_family[std::string(f.state_key)] = records ? json(*records) : json::array();
            if (const backend::EventReadOutcome* outcome = family_read(state, f.state_key))
                outcomes[std::string(f.state_key)] = *outcome;
        }
    }

    // One list for every family, each record led by its family and its reference.
    json all = json::array();
    json reads = json::object();
    bool first = true;
    for (const EventFamily& f : event_families())
    {
        if ((family && *family != f.state_key) || (filter.rule && f.option != "asr"))
            continue;
        const auto outcome = outcomes.find(std::string(f.state_key));
        const backend::EventReadOutcome* read = outcome == outcomes.end() ? nullptr : &outcome->second;
        if (read)
        {
            reads[std::string(f.option)] = read->to_dict();
            skipped += read->skipped;
            // The events of a family that could not be read are unknown: an error, never an empty list.
            if (read->failed())
            {
                const std::string_view section = family_section(f.state_key);
                if (std::find(unanswered.begin(), unanswered.end(), section) == unanswered.end())
                    complain(controller::section_problem(section, read->error));
                code = EXIT_FAILED;
            }
        }
        std::vector<json> shown;
        for (const json& record : by_family.value(std::string(f.state_key), json::array()))
        {
            if (!filter.matches(record))
                continue;
            shown.push_back(record);
            json tagged = json::object();
            tagged["family"] = std::string(f.option);
            const std::optional<std::string> ref = controller::event_ref(f.option, record);
            tagged["ref"] = ref ? json(*ref) : json(nullptr);
            for (const auto& [key, value] : record.items())
                tagged[key] = value;
            all.push_back(std::move(tagged));
        }
        if (inv.wants_json())
            continue;
        if (!first)
            say();
        first = false;
        print_family(f, shown, read, inv.flag("from-xml"));
    }
    if (inv.wants_json())
    {
        json out = json{{"events", std::move(all)}, {"skipped", skipped}};
        // How each family's read of the live log went; an export read with --from-xml names its problems instead.
        if (!inv.flag("from-xml"))
            out["reads"] = std::move(reads);
        print_json(out);
    }
    return code;
}

int cmd_exclusions(const Invocation& inv)
{
    const MachineState shown = read_with_lists(inv);
    const bool elevated = shown.elevated_exclusions_at || shown.capability.value("is_elevated", false);
    const json own = controller::self_guard_entries(shown, backend::self_guard::own_entries());
    if (inv.wants_json())
    {
        json out = json::object();
        out["elevated"] = elevated;
        out["read_at"] = shown.elevated_exclusions_at ? json(*shown.elevated_exclusions_at) : json(shown.generated_at);
        out["exclusions"] = shown.exclusions;
        out["cfa"] = shown.cfa;
        out["asr_global_exclusions"] = shown.asr_global_exclusions;
        out["asr_rule_exclusions"] = shown.asr_rule_exclusions;
        out["self_guard_entries"] = own;
        print_json(out);
        return EXIT_OK;
    }
    // Where Defender shows the lists to everyone (no policy hides them), there is nothing to explain.
    const bool all_readable = std::all_of(
        controller::admin_lists().begin(), controller::admin_lists().end(),
        [&shown](const controller::AdminList& list) { return controller::admin_list_of(shown, list).is_array(); });
    if (!elevated && !all_readable)
        say(wrap_indented(tr("Not elevated: Defender shows these lists only to administrators. 'cvn exclusions "
                             "--elevated' reads them once with elevation (one UAC prompt)."),
                          ""));
    else if (shown.elevated_exclusions_at)
        say(fill(tr("Read with elevation at {time}"),
                 {{"time", util::format_local(std::string_view(*shown.elevated_exclusions_at))}}));
    say();
    for (const controller::AdminList& list : controller::admin_lists())
    {
        const json& entries = controller::admin_list_of(shown, list);
        if (list.setting_key != backend::KEY_ASR_RULE_EXCLUSIONS)
        {
            print_entries(tr(list.label), entries, list.setting_key, own);
            continue;
        }
        // A per-rule exclusion reads with the rule it is for.
        json lines = entries.is_array() ? json::array() : json(nullptr);
        for (const json& row : entries.is_array() ? entries : json::array())
        {
            const json number = row.value("rule_number", json(nullptr));
            const std::string rule = (number.is_null() ? std::string() : text_of(number) + " ") +
                                     text_of(row.value("rule_name", json(nullptr)));
            lines.push_back(text_of(row.value("path", json(nullptr))) + "  (" + rule + ")");
        }
        print_entries(tr(list.label), lines);
    }
    return EXIT_OK;
}

int cmd_presets(const Invocation& inv)
{
    json out = json::array();
    for (const std::string& key : model::preset_names())
    {
        const model::Profile preset = model::get_preset(key);
        if (inv.wants_json())
        {
            out.push_back(json{{"key", key}, {"name", preset.name}, {"note", preset.note}});
            continue;
        }
        say("  " + key + "  " + preset.name);
        say(wrap_indented(preset.note, "      "));
    }
    if (inv.wants_json())
        print_json(out);
    else
        say(wrap_indented(tr("Use one with 'cvn plan --preset NAME' or 'cvn apply --preset NAME'. On a server the "
                             "server-only ASR rule follows the machine role."),
                          ""));
    return EXIT_OK;
}

int cmd_history(const Invocation& inv)
{
    const util::ChangeLog log = util::with_verdicts(util::read_all());
    const std::vector<util::ChangeEntry>& entries = log.entries;
    const backend::self_guard::OwnEntries own = backend::self_guard::own_entries();
    // Lines the log could not read are said wherever the entries are shown, so a damaged log never reads as a
    // short or an empty one.
    const auto say_damage = [&log] {
        for (const std::string& note : util::changelog_damage_notes(log.damage))
            say(wrap_indented(note, ""));
    };
    if (inv.wants_json())
    {
        json out = json::array();
        for (const util::ChangeEntry& e : entries)
        {
            json line = e.to_dict();
            line["self_guard"] = controller::is_self_guard_change(e, own);
            out.push_back(std::move(line));
        }
        print_json(json{{"entries", std::move(out)}, {"changelog_damage", log.damage.to_dict()}});
        say_damage();
        return EXIT_OK;
    }
    if (entries.empty())
    {
        if (log.damage.any())
            say_damage();
        else
            say(tr("The change-log is empty."));
        return EXIT_OK;
    }
    // The change-log is a file anyone with the user's rights can edit: each of its texts is shortened and
    // escaped whole, so only the break before the error is a line break and no planted text floods the table.
    const auto shown = [](std::string_view text) { return model::escape_for_display(util::shorten_for_display(text)); };
    auto result_word = [&shown](const std::string& result) {
        if (result == util::RESULT_NOT_EFFECTIVE)
            return tr("not effective");
        if (result == util::RESULT_UNCHANGED)
            return tr("unchanged");
        if (result == util::RESULT_SKIPPED)
            return tr("skipped");
        return shown(result);
    };
    // One block per transaction, in the order they ran; a line without a batch is a batch of its own.
    for (std::size_t first = 0; first < entries.size();)
    {
        std::size_t end = first + 1;
        while (end < entries.size() && entries[first].batch && entries[end].batch == entries[first].batch)
            ++end;
        const util::ChangeEntry& head = entries[first];
        if (first > 0)
            say();
        std::string heading =
            fill(tr("{time}  {source}  {n} change(s)"), {{"time", shown(util::format_local(std::string_view(head.ts)))},
                                                         {"source", shown(head.source)},
                                                         {"n", std::to_string(end - first)}});
        if (head.batch)
            heading += "  " + fill(tr("(batch {batch})"), {{"batch", shown(*head.batch)}});
        say(heading);
        Table table({tr("Time"), tr("Change"), tr("Result")}, 1);
        for (std::size_t i = first; i < end; ++i)
        {
            const util::ChangeEntry& e = entries[i];
            std::string change = shown(e.description);
            if (e.old_value || e.new_value)
                change += "  [" + shown(controller::value_text(e.kind, e.setting, e.old_value)) + " \u2192 " +
                          shown(controller::value_text(e.kind, e.setting, e.new_value)) + "]";
            if (controller::is_self_guard_change(e, own))
                change += "  (" + controller::self_guard_mark() + ")";
            if (e.error)
                change += "\n" + shown(*e.error);
            table.add({shown(util::format_local(std::string_view(e.ts))), change, result_word(e.result)});
        }
        table.print();
        first = end;
    }
    if (log.damage.any())
    {
        say();
        say_damage();
    }
    return EXIT_OK;
}

namespace
{
// How many changes followed a snapshot, and why none did when its transaction changed nothing.
std::string changes_text(const util::SnapshotMeta& meta)
{
    if (!meta.changes)
        return "-";
    if (meta.outcome == std::optional<std::string>("declined"))
        return fill(tr("{n} (declined)"), {{"n", std::to_string(*meta.changes)}});
    if (meta.outcome)
        return fill(tr("{n} (not run)"), {{"n", std::to_string(*meta.changes)}});
    return std::to_string(*meta.changes);
}
} // namespace

int cmd_snapshot(const Invocation& inv)
{
    if (inv.flag("list"))
    {
        json out = json::array();
        Table table({tr("Created"), tr("Label"), tr("Changes"), tr("Lists"), tr("Usable"), tr("File")}, 5);
        for (const std::filesystem::path& path : util::list_snapshots())
        {
            const util::SnapshotFile read = util::read_snapshot_file(path);
            const json& state = read.state;
            const util::SnapshotMeta& meta = read.meta;
            const bool usable = util::is_usable_snapshot_state(state);
            const std::string created = text_of(state.value("generated_at", json(nullptr)));
            const std::string file = utf8_of(path);
            out.push_back(json{{"path", file},
                               {"created", created},
                               {"usable", usable},
                               {"label", meta.label ? json(*meta.label) : json(nullptr)},
                               {"batch", meta.batch ? json(*meta.batch) : json(nullptr)},
                               {"changes", meta.changes ? json(*meta.changes) : json(nullptr)},
                               {"outcome", meta.outcome ? json(*meta.outcome) : json(nullptr)},
                               {"lists_read_elevated", meta.lists_read_elevated},
                               {"lists_read_at", meta.lists_read_at ? json(*meta.lists_read_at) : json(nullptr)}});
            // The label and the time are the file's own texts: shortened, so a planted one cannot flood the table.
            table.add({util::shorten_for_display(util::format_local(std::string_view(created))),
                       meta.label ? util::shorten_for_display(*meta.label) : std::string("-"), changes_text(meta),
                       meta.lists_read_elevated ? tr("read elevated") : tr("not read"), yes_no(usable), file});
        }
        if (inv.wants_json())
            print_json(out);
        else if (table.empty())
            say(tr("No snapshots yet."));
        else
            table.print();
        return EXIT_OK;
    }
    const MachineState state = controller::read_state();
    require_defender(state);
    std::filesystem::path path;
    try
    {
        util::SnapshotMeta meta;
        meta.label = inv.value("label");
        path = controller::take_snapshot(&state, meta);
    }
    catch (const std::exception& e)
    {
        complain(fill(tr("Could not write the snapshot: {error}"), {{"error", e.what()}}));
        return EXIT_FAILED;
    }
    const std::string file = utf8_of(path);
    if (inv.wants_json())
        print_json(json{{"snapshot", file}});
    else
        say(fill(tr("Snapshot written: {path}"), {{"path", file}}));
    return EXIT_OK;
}

int cmd_export_profile(const Invocation& inv)
{
    const MachineState state = read_with_lists(inv, true);
    // A profile that lost its ASR-only exclusions to an unreadable list would pass for one without any.
    require_lists(state, {backend::KEY_ASR_EXCLUSION_GLOBAL});
    model::Profile profile =
        backend::profile_from_state(state.prefs, state.asr_config, inv.value("name").value_or("Custom"));
    // A profile is for other machines, where this machine's program path means nothing.
    const std::size_t left_out = controller::leave_out_self_guard_entries(profile, backend::self_guard::own_entries());
    std::filesystem::path written;
    try
    {
        written = util::save_profile(profile, path_from_utf8(inv.args.at(0)));
    }
    catch (const std::exception& e)
    {
        complain(fill(tr("Could not write profile: {error}"), {{"error", e.what()}}));
        return EXIT_FAILED;
    }
    const std::string file = utf8_of(written);
    say(fill(tr("Profile written: {path} ({settings} setting(s), {rules} ASR rule(s), {exclusions} ASR-only "
                "exclusion(s))"),
             {{"path", file},
              {"settings", std::to_string(profile.mp_preference.size())},
              {"rules", std::to_string(profile.asr_rules.size())},
              {"exclusions", std::to_string(profile.asr_only_exclusions.size())}}));
    if (left_out > 0)
        say(wrap_indented(controller::self_guard_left_out_message(left_out), ""));
    return EXIT_OK;
}

int cmd_runner(const Invocation&)
{
    using namespace cvn::backend;
    const std::string exe = powershell_exe();
    say(tr("PowerShell executable:") + " " + exe);
    const std::string target = platform::launch_target(exe);
    if (target != exe)
        say(tr("Started in its place:") + " " + target + " " + tr("(the Windows stand-in)"));
    say(tr("Launch:") + " " + exe +
        " -NoProfile -NonInteractive -ExecutionPolicy Bypass -EncodedCommand <Base64 of the UTF-16LE script>");
    const std::string_view pin = PSMODULEPATH_PIN.substr(0, PSMODULEPATH_PIN.size() - 2);
    const std::string_view prolog = PS_UTF8_PROLOG.substr(0, PS_UTF8_PROLOG.size() - 2);
    say(tr("Every script begins:") + " " + std::string(pin));
    say(tr("Output forced to UTF-8:") + " " + std::string(prolog));
    say(tr("Data comes back as:") + " ConvertTo-Json -Compress");
    say(fill(tr("Time-outs: {read} s for one read, {bulk} s for the bulk read, {txn} s for a transaction"),
             {{"read", std::to_string(DEFAULT_TIMEOUT)},
              {"bulk", std::to_string(BATCH_TIMEOUT)},
              {"txn", std::to_string(TRANSACTION_TIMEOUT)}}));
    return EXIT_OK;
}
} // namespace cvn::cli
