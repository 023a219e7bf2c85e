// The controller's write side: the one path every write takes (snapshot, one
// broker transaction, one change-log line per action that ran), and the plan
// pieces of rollback and undo that feed it.
#include "controller.h"

#include "backend/defender_backend.h"
#include "backend/inverse.h"
#include "backend/tamper.h"
#include "controller_flow.h"
#include "i18n.h"
#include "model/asr_rules.h"
#include "model/repr.h"
#include "model/text.h"
#include "util/display_text.h"
#include "util/exclusion_check.h"
#include "util/logging.h"
#include "util/snapshots.h"
#include "util/timefmt.h"

#include <QString>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <system_error>
#include <thread>

namespace cvn::controller
{
namespace
{
const util::Logger& log()
{
    return util::get_logger("cvn.controller");
}

// Static initialisation runs on the process's main thread; only there may the
// interrupt handler be changed.
const std::thread::id MAIN_THREAD = std::this_thread::get_id();

// Holds off Ctrl-C while a transaction runs and its lines are written, so an
// interrupted program never leaves a change without its change-log line. Off
// the main thread (the GUI's worker) it does nothing.
class InterruptGuard
{
public:
    InterruptGuard()
    {
        if (std::this_thread::get_id() != MAIN_THREAD)
            return;
        m_previous = std::signal(SIGINT, SIG_IGN);
        m_active = m_previous != SIG_ERR;
    }
    ~InterruptGuard()
    {
        if (m_active)
            std::signal(SIGINT, m_previous);
    }
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

private:
    using Handler = void (*)(int);
    Handler m_previous = SIG_DFL;
    bool m_active = false;
};

bool only_scans_and_signatures(const std::vector<backend::Action>& actions)
{
    return std::all_of(actions.begin(), actions.end(), [](const backend::Action& a) {
        return a.kind == backend::KIND_SCAN || a.kind == backend::KIND_SIGNATURE;
    });
}

// The last line of defence: a front end refuses before its confirmation (prepare_batch), but a caller that
// skipped that must still never reach the broker.
void refuse_constrained_language(const backend::CapabilityProfile& capability)
{
    if (const std::optional<std::string> refusal = write_refusal(capability))
        throw ApplyRefused(*refusal);
}

// Whether a logged undo line is the inverse of this logged change.
bool reverts(const util::ChangeEntry& undo, const util::ChangeEntry& change)
{
    const std::optional<backend::Action> inverse = backend::inverse_action(change);
    return inverse && inverse->kind == undo.kind && inverse->setting_key == undo.setting &&
           inverse->new_value == undo.new_value && inverse->old_value == undo.old_value;
}

// Lays the lists the transaction read on the elevated side over the snapshot taken before it, in place and
// atomically. A snapshot that cannot be rewritten stays as it was: valid, only without lists to restore.
void complete_snapshot(const std::filesystem::path& path, const MachineState& state,
                       const backend::TransactionResult& tx, util::SnapshotMeta meta)
{
    try
    {
        const std::string read_at = tx.lists_read_at.value_or(util::local_timestamp_now());
        MachineState completed = merge_elevated_exclusions(state, *tx.lists, read_at);
        completed.prefs = merged_lists(state.prefs, *tx.lists);
        meta.created = util::load_snapshot_meta(path).created;
        meta.lists_read_elevated = true;
        meta.lists_read_at = read_at;
        util::create_snapshot(serializable_state(completed), std::nullopt, path, meta);
    }
    catch (const std::exception& e)
    {
        log().warning("Could not complete the snapshot " + model::path_text(path) + " with the lists: " + e.what());
    }
}

// A restore's entry as the list entry it stands for: the setting key of its add and remove actions (a per-rule
// "guid|path" names its rule's key) and the value; nullopt for a per-rule entry without its rule.
std::optional<std::pair<std::string, std::string>> restore_entry_target(const backend::Action& restore,
                                                                        const std::string& entry)
{
    if (restore.setting_key != backend::KEY_ASR_RULE_EXCLUSIONS)
        return std::pair(restore.setting_key, entry);
    const auto pair = backend::split_rule_entry(entry);
    if (!pair)
        return std::nullopt;
    return std::pair(std::string(backend::KEY_ASR_EXCLUSION_PREFIX) + pair->first, pair->second);
}

// The check's verdict on adding entry to the list setting_key names, as that list's add builder judges it.
util::ExclusionVerdict judge_list_entry(const std::string& setting_key, const std::string& entry)
{
    const std::optional<util::ExclusionList> kind = backend::exclusion_list_of(setting_key);
    return kind ? util::judge_exclusion_target(*kind, entry).verdict : util::ExclusionVerdict{};
}

// A restore's note and risk mark from what it may change: the "lowers protection" note only where it may add
// (or, for protected folders, remove), and each entry it may add that the check warns about named as a risk, so a
// front end asks for it by name. What it may add is what the plan found missing, or every entry while the live
// list is unknown.
void mark_restore(backend::Action& restore)
{
    const json& plan = *restore.restore_plan;
    const bool compared = plan["adds"].is_array();
    const json& may_add = compared ? plan["adds"] : plan["entries"];
    const bool protects = restore.setting_key == backend::KEY_CFA_PROTECTED_FOLDER;
    const bool lowers = protects ? !compared || !plan["removes"].empty() : !may_add.empty();
    const backend::Action base = restore.setting_key == backend::KEY_ASR_RULE_EXCLUSIONS
                                     ? backend::restore_rule_exclusions_action({})
                                     : backend::restore_list_action(restore.setting_key, {});
    restore.note = lowers ? base.note : std::string();
    restore.tags = base.tags;
    json risky = json::array();
    for (const json& item : may_add)
    {
        const auto target = restore_entry_target(restore, item.get<std::string>());
        if (!target)
            continue;
        const util::ExclusionVerdict verdict = judge_list_entry(target->first, target->second);
        if (verdict.verdict == util::Verdict::warn)
            risky.push_back(item);
        backend::mark_risky_exclusion(restore, verdict);
    }
    (*restore.restore_plan)["risky"] = std::move(risky);
}

std::string leave_out_message(const AdminList& list, const std::string& reason)
{
    return model::fill(i18n::tr("Not restored ({list}): {reason}"),
                       {{"list", i18n::tr(list.label)}, {"reason", reason}});
}

// Defender compares list entries without regard to letter case.
bool contains_entry(const std::vector<std::string>& entries, const std::string& entry)
{
    const QString wanted = QString::fromStdString(entry);
    return std::any_of(entries.begin(), entries.end(), [&](const std::string& e) {
        return QString::fromStdString(e).compare(wanted, Qt::CaseInsensitive) == 0;
    });
}
// A snapshot taken before a transaction that then changed nothing says so, so it never claims a change: the
// state it holds is still true, only nothing followed it. Rewritten in place and atomically; one that cannot be
// rewritten stays as it was.
void mark_snapshot_unapplied(const std::filesystem::path& path, const MachineState& state, util::SnapshotMeta meta,
                             std::string_view outcome)
{
    try
    {
        meta.created = util::load_snapshot_meta(path).created;
        meta.changes = 0;
        meta.outcome = std::string(outcome);
        util::create_snapshot(serializable_state(state), std::nullopt, path, meta);
    }
    catch (const std::exception& e)
    {
        log().warning("Could not mark the snapshot " + model::path_text(path) +
                      " as followed by no change: " + e.what());
    }
}
} // namespace

std::vector<backend::Action> restored_changes(const backend::Action& restore, const backend::ActionResult& result)
{
    std::vector<backend::Action> out;
    auto add = [&](const std::string& entry, bool added) {
        const auto target = restore_entry_target(restore, entry);
        if (!target)
            return;
        if (std::optional<backend::Action> action = backend::list_entry_action(target->first, target->second, added))
            out.push_back(std::move(*action));
    };
    for (const std::string& entry : result.removed)
        add(entry, false);
    for (const std::string& entry : result.added)
        add(entry, true);
    return out;
}

std::filesystem::path take_snapshot(const MachineState* state, util::SnapshotMeta meta)
{
    std::optional<MachineState> fresh;
    if (state == nullptr)
    {
        fresh = read_state({});
        state = &*fresh;
    }
    if (state->capability.value("is_elevated", false) == true)
    {
        meta.lists_read_elevated = true;
        meta.lists_read_at = state->generated_at;
    }
    return util::create_snapshot(serializable_state(*state), std::nullopt, std::nullopt, meta);
}

ApplyResult apply_actions(const std::vector<backend::Action>& actions, const ApplyOptions& options)
{
    ApplyResult result;
    if (options.dry_run)
    {
        result.dry_run = true;
        result.transaction = backend::run_transaction(actions, {.dry_run = true, .timeout = options.timeout});
        return result;
    }

    const bool wants_snapshot = options.take_backup && !only_scans_and_signatures(actions);
    std::optional<MachineState> fresh;
    const MachineState* state = options.state;
    if (state == nullptr && wants_snapshot)
    {
        fresh = read_state({});
        state = &*fresh;
    }
    const bool writes =
        std::any_of(actions.begin(), actions.end(), [](const backend::Action& a) { return !a.managed; });
    if (state != nullptr && state->_capability)
        refuse_constrained_language(*state->_capability);
    else if (writes)
        refuse_constrained_language(backend::capability::detect());
    result.batch = backend::new_batch_id();
    util::SnapshotMeta meta;
    if (!options.label.empty())
        meta.label = options.label;
    meta.batch = result.batch;
    meta.changes = static_cast<std::int64_t>(
        std::count_if(actions.begin(), actions.end(), [](const backend::Action& a) { return !a.managed; }));
    if (wants_snapshot)
        result.snapshot_path = take_snapshot(state, meta);

    InterruptGuard guard;
    result.transaction = backend::run_transaction(actions, {.timeout = options.timeout});
    std::vector<backend::ActionResult>& results = result.transaction.results;
    const std::vector<backend::Action>& applied = result.transaction.applied;
    std::int64_t line = 0;
    // One line of this batch; false when it could not be written (the apply still completes).
    auto record_line = [&](const backend::Action& action, std::string_view outcome, util::RecordOptions extra) {
        extra.source = options.source;
        extra.batch = result.batch;
        extra.index = line;
        try
        {
            util::record(backend::logged_action(action), outcome, extra);
            ++line;
            ++result.changelog_count;
            return true;
        }
        catch (const std::exception& e)
        {
            result.changelog_incomplete = true;
            log().error("Failed to write change-log entry for " + action.setting_key + ": " + e.what());
            return false;
        }
    };
    for (backend::ActionResult& entry : results)
    {
        if (entry.skipped || entry.index < 0 || static_cast<std::size_t>(entry.index) >= applied.size())
            continue;
        const backend::Action& action = applied[static_cast<std::size_t>(entry.index)];
        // Without a verified result the change may be live: "unknown", so that nothing undoes it blind.
        const bool unverified = entry.error == std::string(backend::NO_RESULT_ERROR);
        if (action.kind == backend::KIND_RESTORE)
        {
            // Each entry a restore put back or took away is a change of its own, undoable like any other.
            for (const backend::Action& change : restored_changes(action, entry))
                record_line(change, util::RESULT_OK, {.changed = true});
            if (!entry.ok)
                record_line(action, unverified ? util::RESULT_UNKNOWN : util::RESULT_ERROR, {.error = entry.error});
            continue;
        }
        if (entry.moved_on)
            entry.error = changed_since_message(action, entry.live);
        std::string_view outcome = entry.ok ? util::RESULT_OK : unverified ? util::RESULT_UNKNOWN : util::RESULT_ERROR;
        if (entry.moved_on)
            outcome = util::RESULT_SKIPPED;
        else if (entry.ok && entry.changed == false)
            outcome = util::RESULT_UNCHANGED;
        if (record_line(action, outcome, {.error = entry.error, .changed = entry.changed, .reverts = action.reverts}))
            result.lines[entry.index] = line - 1;
    }
    const backend::TransactionResult& tx = result.transaction;
    if (result.snapshot_path && (tx.declined || (tx.error && !tx.outcome_unknown && tx.results.empty())))
        mark_snapshot_unapplied(*result.snapshot_path, *state, std::move(meta), tx.declined ? "declined" : "not_run");
    else if (result.snapshot_path && tx.lists)
        complete_snapshot(*result.snapshot_path, *state, tx, std::move(meta));
    return result;
}

ProfilePlan plan_profile(const model::Profile& profile, const MachineState* state, const backend::PlanOptions& options)
{
    ProfilePlan out{{}, state != nullptr ? *state : read_state({})};
    const MachineState& s = out.state;
    // A record without its live objects (a stored one) plans fail-closed: nothing is known to be writable.
    const backend::CapabilityProfile capability = s._capability ? *s._capability : backend::CapabilityProfile{};
    backend::PolicyInfo unknown_policy;
    unknown_policy.available = false;
    const backend::PolicyInfo& policy = s._policy ? *s._policy : unknown_policy;
    out.plan = backend::plan(profile, s.prefs, s.status, s.asr_config, capability, policy, options);
    return out;
}

RollbackSource rollback_profile(const std::optional<std::filesystem::path>& snapshot)
{
    RollbackSource out;
    if (snapshot)
    {
        out.snapshot = *snapshot;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(out.snapshot, ec))
            throw RollbackError(
                model::fill(i18n::tr("{file}: no such snapshot file"), {{"file", model::path_text(out.snapshot)}}),
                true);
    }
    else if (const std::optional<std::filesystem::path> latest = util::latest_snapshot())
        out.snapshot = *latest;
    else
        throw RollbackError(i18n::tr(NO_SNAPSHOT_ERROR), false);

    const json state = util::load_snapshot(out.snapshot);
    // A named file that is damaged or holds a failed read would plan nothing and look like success.
    if (!util::is_usable_snapshot_state(state))
        throw RollbackError(model::fill(i18n::tr("{file} is not a usable snapshot: it holds no preference data"),
                                        {{"file", model::path_text(out.snapshot)}}),
                            snapshot.has_value());
    const json prefs = state.contains("prefs") && state["prefs"].is_object() ? state["prefs"] : json::object();
    const json asr_config =
        state.contains("asr_config") && state["asr_config"].is_array() ? state["asr_config"] : json::array();
    out.profile =
        backend::profile_from_state(prefs, asr_config, "Rollback::" + model::path_text(out.snapshot.filename()));
    // Lists a snapshot did not read elevated are not known, whatever it shows: they are neither added to nor
    // taken from. The ASR-only exclusions go back with the other lists, in both directions.
    out.profile.asr_only_exclusions.clear();
    const bool elevated = util::load_snapshot_meta(out.snapshot).lists_read_elevated;
    for (const AdminList& list : admin_lists())
    {
        const json entries = elevated ? admin_list_of(state, list) : json(nullptr);
        if (!entries.is_array())
        {
            out.lists_not_restored.push_back(i18n::tr(list.label));
            continue;
        }
        // Each entry is judged exactly as its add would be; a refused one is named and left as it stands.
        const auto accepted = [&](const std::string& setting_key, const std::string& entry) {
            const util::ExclusionVerdict verdict = judge_list_entry(setting_key, entry);
            if (verdict.verdict != util::Verdict::refuse)
                return true;
            out.left_out.push_back({setting_key, entry, leave_out_message(list, verdict.message)});
            return false;
        };
        try
        {
            backend::Action restore;
            if (list.setting_key == backend::KEY_ASR_RULE_EXCLUSIONS)
            {
                std::vector<std::pair<std::string, std::string>> pairs;
                std::vector<std::pair<std::string, std::string>> kept;
                for (const json& row : entries)
                {
                    if (!row.is_object() || !row.value("guid", json(nullptr)).is_string() ||
                        !row.value("path", json(nullptr)).is_string())
                        continue;
                    std::pair<std::string, std::string> pair(row["guid"].get<std::string>(),
                                                             row["path"].get<std::string>());
                    const std::string guid = model::normalize_guid(pair.first);
                    if (!model::is_valid_guid_format(guid))
                    {
                        out.left_out.push_back(
                            {std::string(list.setting_key), pair.second,
                             leave_out_message(list, model::fill(i18n::tr("{guid} is not an ASR rule GUID"),
                                                                 {{"guid", model::quoted_for_display(pair.first)}}))});
                        continue;
                    }
                    (accepted(std::string(backend::KEY_ASR_EXCLUSION_PREFIX) + guid, pair.second) ? pairs : kept)
                        .push_back(std::move(pair));
                }
                restore = backend::restore_rule_exclusions_action(pairs, kept);
            }
            else
            {
                std::vector<std::string> wanted;
                std::vector<std::string> kept;
                for (const std::string& entry : backend::to_text_list(entries))
                    (accepted(std::string(list.setting_key), entry) ? wanted : kept).push_back(entry);
                // Each range may pass alone and the list still open a whole address family.
                if (backend::exclusion_list_of(list.setting_key) == util::ExclusionList::ip)
                {
                    const util::AddressListVerdict whole = util::check_address_list({}, wanted);
                    for (const std::string& entry : whole.entries)
                    {
                        std::erase(wanted, entry);
                        kept.push_back(entry);
                        out.left_out.push_back(
                            {std::string(list.setting_key), entry, leave_out_message(list, whole.message)});
                    }
                }
                restore = backend::restore_list_action(list.setting_key, wanted, kept);
            }
            mark_restore(restore);
            out.restores.push_back(std::move(restore));
        }
        catch (const std::invalid_argument&)
        {
            out.lists_not_restored.push_back(i18n::tr(list.label));
        }
    }
    return out;
}

std::vector<backend::Action> compared_restores(std::vector<backend::Action> restores, const MachineState& live)
{
    std::vector<backend::Action> out;
    for (backend::Action& restore : restores)
    {
        const AdminList* list = nullptr;
        for (const AdminList& candidate : admin_lists())
        {
            if (candidate.setting_key == restore.setting_key)
                list = &candidate;
        }
        const json current = list != nullptr ? admin_list_of(live, *list) : json(nullptr);
        if (!restore.restore_plan || !current.is_array())
        {
            out.push_back(std::move(restore));
            continue;
        }
        // The live list in the restore's own form (per-rule entries as "guid|path").
        std::vector<std::string> have;
        if (restore.setting_key == backend::KEY_ASR_RULE_EXCLUSIONS)
        {
            for (const json& row : current)
            {
                if (row.is_object() && row.value("guid", json(nullptr)).is_string() &&
                    row.value("path", json(nullptr)).is_string())
                    have.push_back(model::normalize_guid(row["guid"].get<std::string>()) + "|" +
                                   row["path"].get<std::string>());
            }
        }
        else
            have = backend::to_text_list(current);
        json& plan = *restore.restore_plan;
        const std::vector<std::string> wanted = plan["entries"].get<std::vector<std::string>>();
        const std::vector<std::string> kept = plan["kept"].get<std::vector<std::string>>();
        json adds = json::array();
        json removes = json::array();
        for (const std::string& entry : wanted)
        {
            if (!contains_entry(have, entry))
                adds.push_back(entry);
        }
        for (const std::string& entry : have)
        {
            if (!contains_entry(wanted, entry) && !contains_entry(kept, entry))
                removes.push_back(entry);
        }
        if (adds.empty() && removes.empty())
            continue;
        plan["adds"] = std::move(adds);
        plan["removes"] = std::move(removes);
        mark_restore(restore);
        out.push_back(std::move(restore));
    }
    return out;
}

std::vector<util::ChangeEntry> undoable_stack(util::ChangeLog log, std::vector<LeftOutEntry>* passed_over,
                                              bool whole_batch)
{
    struct Refused
    {
        std::size_t position;
        std::optional<std::string> batch;
        LeftOutEntry left;
    };
    std::vector<Refused> refused;
    // Each change with its place in the log, so one that comes back keeps its place in the order.
    using Placed = std::pair<std::size_t, util::ChangeEntry>;
    std::vector<Placed> stack;
    // What each undo line (by its batch and index) took off, for a verification that proves the undo void.
    std::map<std::pair<std::string, std::int64_t>, Placed> undone;
    const auto place_of = [](const util::ChangeEntry& e) -> std::optional<std::pair<std::string, std::int64_t>> {
        if (!e.batch || !e.index)
            return std::nullopt;
        return std::pair(*e.batch, *e.index);
    };
    std::size_t position = 0;
    for (util::ChangeEntry& entry : log.entries)
    {
        ++position;
        if (entry.result == util::RESULT_NOT_EFFECTIVE)
        {
            const auto place = place_of(entry);
            if (!place)
                continue;
            // Verification proved the change did not take effect: there is nothing to undo. An undo that did not
            // take effect leaves its change in effect.
            if (const auto back = undone.find(*place); back != undone.end())
            {
                stack.insert(std::upper_bound(stack.begin(), stack.end(), back->second,
                                              [](const Placed& a, const Placed& b) { return a.first < b.first; }),
                             back->second);
                undone.erase(back);
                continue;
            }
            std::erase_if(stack, [&](const Placed& p) { return place_of(p.second) == place; });
            continue;
        }
        if (entry.source == util::SOURCE_UNDO)
        {
            // An undo that ran, or that found the value moved on, ends the change it was for.
            if (entry.result != util::RESULT_OK && entry.result != util::RESULT_SKIPPED)
                continue;
            auto target = stack.end();
            if (entry.reverts && entry.reverts->is_object())
            {
                const json batch = entry.reverts->value("batch", json(nullptr));
                const json index = entry.reverts->value("index", json(nullptr));
                if (batch.is_string() && index.is_number_integer())
                {
                    const auto named = std::pair(batch.get<std::string>(), index.get<std::int64_t>());
                    target = std::find_if(stack.begin(), stack.end(),
                                          [&](const Placed& p) { return place_of(p.second) == named; });
                }
            }
            else
            {
                // An undo without that reference (an older line) takes off the newest change it reverts, which
                // need not be the newest entry: the History tab can undo an older one. An undo that matches
                // nothing takes nothing off, so no change the user already reverted is ever offered again.
                const auto it = std::find_if(stack.rbegin(), stack.rend(),
                                             [&](const Placed& p) { return reverts(entry, p.second); });
                if (it != stack.rend())
                    target = std::next(it).base();
            }
            if (target == stack.end())
                continue;
            if (const auto place = place_of(entry); place && entry.result == util::RESULT_OK)
                undone.insert_or_assign(*place, *target);
            stack.erase(target);
            continue;
        }
        if (entry.result != util::RESULT_OK)
            continue;
        // Only changes with an inverse: a signature update must not stand in front of the rest forever.
        if (backend::inverse_action(entry))
            stack.emplace_back(position, std::move(entry));
        else if (passed_over != nullptr)
        {
            if (const std::optional<std::string> reason = backend::undo_refusal(entry))
            {
                const std::string time = util::format_local(std::string_view(entry.ts));
                refused.emplace_back(
                    position, entry.batch,
                    LeftOutEntry{entry.setting,
                                 entry.old_value->is_string() ? entry.old_value->get<std::string>()
                                                              : entry.old_value->dump(),
                                 entry.description.empty()
                                     ? model::fill(i18n::tr("Not undone ({time}): {reason}"),
                                                   {{"time", time}, {"reason", *reason}})
                                     : model::fill(i18n::tr("Not undone ({time}, {change}): {reason}"),
                                                   {{"time", time},
                                                    {"change", util::shorten_for_display(entry.description)},
                                                    {"reason", *reason}})});
            }
        }
    }
    if (passed_over != nullptr)
    {
        const std::size_t newest = stack.empty() ? 0 : stack.back().first;
        const std::optional<std::string> batch = stack.empty() ? std::nullopt : stack.back().second.batch;
        for (Refused& r : refused)
        {
            if (r.position > newest || (whole_batch && batch && r.batch == batch))
                passed_over->push_back(std::move(r.left));
        }
    }
    std::vector<util::ChangeEntry> out;
    out.reserve(stack.size());
    for (Placed& p : stack)
        out.push_back(std::move(p.second));
    return out;
}

std::vector<util::ChangeEntry> newest_batch(const std::vector<util::ChangeEntry>& stack)
{
    if (stack.empty())
        return {};
    const std::optional<std::string>& batch = stack.back().batch;
    if (!batch)
        return {stack.back()};
    std::vector<util::ChangeEntry> out;
    std::copy_if(stack.begin(), stack.end(), std::back_inserter(out),
                 [&batch](const util::ChangeEntry& e) { return e.batch == batch; });
    return out;
}

backend::Action prepare_undo(const util::ChangeEntry& entry)
{
    // The inverse is checked first, so a change without one never costs a policy read.
    if (!backend::inverse_action(entry))
        throw UndoError(i18n::tr("This change cannot be undone automatically: ") + entry.description);
    return prepare_undo(entry, backend::policy::detect());
}

backend::Action prepare_undo(const util::ChangeEntry& entry, const backend::PolicyInfo& policy)
{
    const std::optional<backend::Action> inverse = backend::inverse_action(entry);
    if (!inverse)
        throw UndoError(i18n::tr("This change cannot be undone automatically: ") + entry.description);

    bool managed = false;
    std::optional<std::string> unknown;
    if (inverse->kind == backend::KIND_SET)
    {
        managed = policy.is_managed(inverse->setting_key);
        unknown = policy.unknown_reason();
    }
    else if (inverse->kind == backend::KIND_ASR)
    {
        const std::size_t colon = inverse->setting_key.find(':');
        managed = policy.is_asr_managed(
            colon == std::string::npos ? std::string_view{} : std::string_view(inverse->setting_key).substr(colon + 1));
        unknown = policy.asr_unknown_reason();
    }
    // A policy that could not be read keeps the undo out as firmly, but it must not claim a policy that may not
    // exist.
    if (managed && unknown)
        throw UndoError(model::fill(i18n::tr("Cannot undo '{change}': {why}. CVN never writes a value whose policy "
                                             "state it cannot read."),
                                    {{"change", inverse->description}, {"why", i18n::policy_unknown_text(*unknown)}}));
    if (managed)
        throw UndoError(model::fill(i18n::tr("Cannot undo '{change}': the target is now managed by policy "
                                             "(GPO/Intune). CVN never overwrites a policy-managed value."),
                                    {{"change", inverse->description}}));
    backend::Action undo = *inverse;
    // The elevated side first checks that the value is still the one this change left.
    undo.expects_old_value = true;
    if (entry.batch && entry.index)
        undo.reverts = json{{"batch", *entry.batch}, {"index", *entry.index}};
    if (const std::optional<std::string> lowered = backend::lowering_note(undo))
        undo.note += "; " + *lowered;
    return undo;
}

Verification verify_after_apply(const ApplyResult& result, const MachineState& new_state)
{
    Verification out;
    if (result.dry_run)
        return out;
    const std::vector<backend::Action>& applied = result.transaction.applied;
    for (const backend::ActionResult& entry : result.transaction.results)
    {
        if (entry.skipped || !entry.ok || entry.index < 0 || static_cast<std::size_t>(entry.index) >= applied.size())
            continue;
        const backend::Action& action = applied[static_cast<std::size_t>(entry.index)];
        if (action.kind != backend::KIND_SET && action.kind != backend::KIND_ASR)
            continue;
        const std::vector<json> blocked = backend::tamper::verify_applied({action}, new_state);
        if (blocked.empty())
            continue;
        out.blocked.push_back(blocked.front());
        // The change's own line was written right after the transaction; this one marks it, so the history
        // shows it as not effective and undo passes it by.
        const auto line = result.lines.find(entry.index);
        if (line == result.lines.end())
            continue;
        try
        {
            util::record(backend::logged_action(action), util::RESULT_NOT_EFFECTIVE,
                         {.source = std::string(util::SOURCE_VERIFICATION),
                          .error = model::fill(i18n::tr("did not take effect: the live value is {value}"),
                                               {{"value", model::repr(blocked.front().value("live", json(nullptr)))}}),
                          .batch = result.batch,
                          .index = line->second});
        }
        catch (const std::exception& e)
        {
            out.changelog_incomplete = true;
            log().error("Failed to write change-log entry for " + action.setting_key + ": " + e.what());
        }
    }
    out.tamper_active = backend::tamper::is_active(new_state.capability);
    if (!out.blocked.empty() && out.tamper_active)
    {
        std::vector<std::string> keys;
        for (const json& record : out.blocked)
            keys.push_back(record.value("setting_key", std::string()));
        backend::tamper::record_observed(keys);
    }
    return out;
}
} // namespace cvn::controller
