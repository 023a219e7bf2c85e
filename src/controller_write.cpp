// The controller's write side: the one path every write takes (snapshot, one
// broker transaction, one change-log line per action that ran), and the plan
// pieces of rollback and undo that feed it.
#include "controller.h"

#include "backend/inverse.h"
#include "backend/tamper.h"
#include "controller_flow.h"
#include "i18n.h"
#include "model/text.h"
#include "util/logging.h"
#include "util/snapshots.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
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
} // namespace

std::filesystem::path take_snapshot(const MachineState* state)
{
    if (state != nullptr)
        return util::create_snapshot(serializable_state(*state));
    return util::create_snapshot(serializable_state(read_state({})));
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
    if (wants_snapshot)
        result.snapshot_path = take_snapshot(state);

    InterruptGuard guard;
    result.transaction = backend::run_transaction(actions, {.timeout = options.timeout});
    const std::vector<backend::Action>& applied = result.transaction.applied;
    for (const backend::ActionResult& entry : result.transaction.results)
    {
        if (entry.skipped || entry.index < 0 || static_cast<std::size_t>(entry.index) >= applied.size())
            continue;
        const backend::Action& action = applied[static_cast<std::size_t>(entry.index)];
        try
        {
            // Without a verified result the change may be live: "unknown", so that nothing undoes it blind.
            const std::string_view outcome = entry.ok ? util::RESULT_OK
                                             : entry.error == std::string(backend::NO_RESULT_ERROR)
                                                 ? util::RESULT_UNKNOWN
                                                 : util::RESULT_ERROR;
            util::record(backend::logged_action(action), outcome, {.source = options.source, .error = entry.error});
            ++result.changelog_count;
        }
        catch (const std::exception& e)
        {
            result.changelog_incomplete = true;
            log().error("Failed to write change-log entry for " + action.setting_key + ": " + e.what());
        }
    }
    return result;
}

ProfilePlan plan_profile(const model::Profile& profile, const MachineState* state)
{
    ProfilePlan out{{}, state != nullptr ? *state : read_state({})};
    const MachineState& s = out.state;
    // A record without its live objects (a stored one) plans fail-closed: nothing is known to be writable.
    const backend::CapabilityProfile capability = s._capability ? *s._capability : backend::CapabilityProfile{};
    backend::PolicyInfo unknown_policy;
    unknown_policy.available = false;
    const backend::PolicyInfo& policy = s._policy ? *s._policy : unknown_policy;
    out.plan = backend::plan(profile, s.prefs, s.status, s.asr_config, capability, policy);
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
    return out;
}

std::vector<util::ChangeEntry> undoable_stack()
{
    std::vector<util::ChangeEntry> stack;
    for (util::ChangeEntry& entry : util::read_all())
    {
        if (entry.result != util::RESULT_OK)
            continue;
        if (entry.source == util::SOURCE_UNDO)
        {
            // An undo takes off the newest change it reverts, which need not be the newest entry: the History
            // tab can undo an older one. An undo that matches nothing takes nothing off, so no change the user
            // already reverted is ever offered again.
            const auto it = std::find_if(stack.rbegin(), stack.rend(),
                                         [&](const util::ChangeEntry& change) { return reverts(entry, change); });
            if (it != stack.rend())
                stack.erase(std::next(it).base());
            continue;
        }
        // Only changes with an inverse: a signature update must not stand in front of the rest forever.
        if (backend::inverse_action(entry))
            stack.push_back(std::move(entry));
    }
    return stack;
}

backend::Action prepare_undo(const util::ChangeEntry& entry)
{
    const std::optional<backend::Action> inverse = backend::inverse_action(entry);
    if (!inverse)
        throw UndoError(i18n::tr("This change cannot be undone automatically: ") + entry.description);

    const backend::PolicyInfo policy = backend::policy::detect();
    bool managed = false;
    if (inverse->kind == backend::KIND_SET)
        managed = policy.is_managed(inverse->setting_key);
    else if (inverse->kind == backend::KIND_ASR)
    {
        const std::size_t colon = inverse->setting_key.find(':');
        managed = policy.is_asr_managed(
            colon == std::string::npos ? std::string_view{} : std::string_view(inverse->setting_key).substr(colon + 1));
    }
    if (managed)
        throw UndoError(model::fill(i18n::tr("Cannot undo '{change}': the target is now managed by policy "
                                             "(GPO/Intune). CVN never overwrites a policy-managed value."),
                                    {{"change", inverse->description}}));
    return *inverse;
}

Verification verify_after_apply(const ApplyResult& result, const MachineState& new_state)
{
    Verification out;
    if (result.dry_run)
        return out;
    std::vector<backend::Action> done;
    const std::vector<backend::Action>& applied = result.transaction.applied;
    for (const backend::ActionResult& entry : result.transaction.results)
    {
        if (entry.skipped || !entry.ok || entry.index < 0 || static_cast<std::size_t>(entry.index) >= applied.size())
            continue;
        const backend::Action& action = applied[static_cast<std::size_t>(entry.index)];
        if (action.kind == backend::KIND_SET || action.kind == backend::KIND_ASR)
            done.push_back(action);
    }
    out.blocked = backend::tamper::verify_applied(done, new_state);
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
