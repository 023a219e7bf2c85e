#include "ui/apply_flow.h"

#include "backend/elevation.h"
#include "backend/powershell.h"
#include "backend/tamper.h"
#include "controller_flow.h"
#include "i18n.h"
#include "ui/confirm_dialog.h"
#include "ui/qt_text.h"
#include "ui/tamper_guides.h"

#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace cvn::ui
{
namespace
{
bool is_list_change(const backend::Action& a)
{
    return a.kind == backend::KIND_ADD || a.kind == backend::KIND_REMOVE || a.kind == backend::KIND_RESTORE;
}

// What a worker hands back: its value, or the first line of what it threw (for work whose failure the flow
// shows itself).
template <typename T> struct Outcome
{
    std::optional<T> value;
    QString error;
};
} // namespace

// One batch on its way through the flow; shared by the dialog callbacks so nothing dangles.
struct ApplyFlow::Batch
{
    std::vector<backend::Action> incoming;
    std::string source;
    std::function<void()> on_success;
    FlowOptions options;
    controller::PreparedBatch prepared;
};

ApplyFlow::ApplyFlow(ApplyHost& host, QObject* parent) : QObject(parent), m_host(host) {}

ApplyFlow::~ApplyFlow() = default;

int ApplyFlow::apply_bound_ms(std::size_t actions)
{
    // The snapshot's fresh read, then the transaction; a little more for starting the processes.
    return (backend::BATCH_TIMEOUT + backend::transaction_bound(actions) + 10) * 1000;
}

void ApplyFlow::apply_actions(std::vector<backend::Action> actions, const std::string& source,
                              std::function<void()> on_success, const FlowOptions& options)
{
    if (m_host.busy())
    {
        // The running batch keeps its callback.
        tell(QMessageBox::Information, q(controller::busy_message()));
        return;
    }
    m_on_success = {};
    if (actions.empty())
    {
        tell(QMessageBox::Information, q(controller::nothing_to_change_message()));
        return;
    }
    auto batch = std::make_shared<Batch>();
    batch->incoming = actions;
    batch->source = source;
    batch->on_success = std::move(on_success);
    batch->options = options;
    const StatePtr state = m_host.current_state();
    batch->prepared = controller::prepare_batch(std::move(actions), state ? *state : MachineState{});

    // Before any confirmation: a machine that cannot run the broker must not be asked to confirm a write.
    if (batch->prepared.refusal)
    {
        tell(QMessageBox::Warning, q(*batch->prepared.refusal));
        return;
    }
    if (!batch->prepared.tamper_guarded.empty())
    {
        const std::vector<backend::Action> rest = controller::unguarded_actions(batch->incoming);
        auto* guide = new TamperChangeWizard(batch->prepared.tamper_guarded, open_windows_security,
                                             m_host.flow_window(), rest.size());
        guide->setAttribute(Qt::WA_DeleteOnClose);
        m_change_guide = guide;
        connect(guide, &QDialog::finished, this, [this, guide, batch, rest] {
            if (guide->rest_chosen())
            {
                QTimer::singleShot(0, this, [this, batch, rest] {
                    apply_actions(rest, batch->source, batch->on_success, batch->options);
                });
                return;
            }
            QTimer::singleShot(0, this, [this] { m_host.refresh(); });
        });
        guide->open();
        return;
    }
    confirm(batch);
}

void ApplyFlow::confirm(std::shared_ptr<Batch> batch)
{
    const controller::PreparedBatch& prepared = batch->prepared;
    QStringList warnings;
    if (const std::string added = controller::guard_added_message(prepared); !added.empty())
        warnings << q(added);
    for (const std::string& w : prepared.warnings)
        warnings << q(w);
    for (const std::string& r : prepared.risky_exclusions)
        warnings << q(r);
    auto* dialog = new ConfirmDialog(prepared.actions, q(prepared.script), warnings, m_host.flow_window(),
                                     batch->options.uac_prompts);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_confirm = dialog;
    connect(dialog, &QDialog::finished, this, [this, batch](int result) {
        if (result != QDialog::Accepted)
            return;
        if (batch->prepared.risky_exclusions.empty())
        {
            confirmed(batch);
            return;
        }
        // A warned exclusion is added only on a conscious second answer that names its risk.
        QString text = q(controller::risky_exclusions_confirmation(batch->prepared.risky_exclusions.size(),
                                                                   controller::FrontEnd::desktop));
        for (const std::string& r : batch->prepared.risky_exclusions)
            text += QStringLiteral("\n\n") + q(r);
        auto* box = new QMessageBox(QMessageBox::Warning, product_title(), text, QMessageBox::Yes | QMessageBox::No,
                                    m_host.flow_window());
        box->setDefaultButton(QMessageBox::No);
        box->setWindowModality(Qt::WindowModal);
        box->setAttribute(Qt::WA_DeleteOnClose);
        m_box = box;
        connect(box, &QMessageBox::finished, this, [this, box, batch] {
            if (box->clickedButton() == box->button(QMessageBox::Yes))
                confirmed(batch);
            QTimer::singleShot(0, this, [this] { show_next(); });
        });
        box->open();
    });
    dialog->open();
}

void ApplyFlow::confirmed(std::shared_ptr<Batch> batch)
{
    // A read may have started (from the tray) while the dialog was open.
    if (m_host.busy())
    {
        tell(QMessageBox::Information, q(controller::busy_meanwhile_message()));
        return;
    }
    start(std::move(batch));
}

void ApplyFlow::start(std::shared_ptr<Batch> batch)
{
    m_on_success = batch->on_success;
    const std::vector<backend::Action> actions = batch->prepared.actions;
    m_host.set_busy(q(controller::applying_message(actions.size())));
    // The worker gets copies; its snapshot comes from a fresh read of its own, never from the display state
    // with the elevated lists merged in.
    auto result = std::make_shared<controller::ApplyResult>();
    controller::ApplyOptions options;
    options.source = batch->source;
    options.label = batch->options.label;
    m_host.run_bg(
        [actions, options, result] {
            *result = controller::apply_actions(actions, options);
            return QVariant();
        },
        [this, result](const QVariant&) { applied(*result); }, q(i18n::tr("Apply failed")), true,
        apply_bound_ms(actions.size()));
}

void ApplyFlow::applied(const controller::ApplyResult& result)
{
    const backend::TransactionResult& tx = result.transaction;
    const bool lists_sent = std::any_of(tx.applied.begin(), tx.applied.end(), is_list_change);
    if (tx.error)
    {
        m_on_success = {};
        m_host.set_ready(q(i18n::tr("Ready.")));
        if (tx.outcome_unknown)
        {
            // The machine may have changed: read all of it again, then say what is live and where to go back to.
            if (lists_sent && m_host.has_elevated_exclusions())
                m_host.mark_elevated_exclusions_stale();
            m_pending_verification.reset();
            m_pending_unknown = result;
            QTimer::singleShot(0, this, [this] { m_host.refresh(); });
            return;
        }
        tell(QMessageBox::Warning, q(controller::transaction_error_message(*tx.error)));
        return;
    }
    const bool incomplete =
        result.changelog_incomplete || !tx.failures().empty() ||
        std::any_of(tx.results.begin(), tx.results.end(), [](const backend::ActionResult& r) { return r.moved_on; });
    m_host.set_ready(q(i18n::tr("Ready.")));
    try
    {
        tell(incomplete ? QMessageBox::Warning : QMessageBox::Information, q(controller::outcome_message(result)));
    }
    catch (const std::exception&)
    {
        // The bookkeeping below must happen whatever the message did.
    }
    m_last_applied = tx.applied;
    if (lists_sent && m_host.has_elevated_exclusions())
        m_host.mark_elevated_exclusions_stale();
    m_pending_verification = result;
    std::function<void()> callback = std::move(m_on_success);
    m_on_success = {};
    QTimer::singleShot(0, this, [this] { reread_changed(); });
    if (callback)
        QTimer::singleShot(0, this, std::move(callback));
}

void ApplyFlow::reread_changed()
{
    std::vector<backend::Action> actions = std::move(m_last_applied);
    m_last_applied.clear();
    // Busy: the pending verification runs with whichever state is distributed next.
    if (m_host.busy())
        return;
    const StatePtr state = m_host.current_state();
    if (!state)
    {
        m_host.refresh();
        return;
    }
    m_host.set_busy(q(controller::reading_changed_message()));
    auto fresh = std::make_shared<MachineState>();
    const MachineState previous = *state;
    m_host.run_bg(
        [actions, previous, fresh] {
            *fresh = controller::refresh_after(actions, &previous);
            return QVariant();
        },
        [this, fresh](const QVariant&) { m_host.distribute(std::make_shared<const MachineState>(*fresh)); },
        q(i18n::tr("Could not read state")), false, 0);
}

void ApplyFlow::state_distributed(const MachineState& state)
{
    if (m_pending_unknown)
    {
        const controller::ApplyResult result = std::move(*m_pending_unknown);
        m_pending_unknown.reset();
        show_unknown(result, state);
        return;
    }
    if (!m_pending_verification)
        return;
    const controller::ApplyResult result = std::move(*m_pending_verification);
    m_pending_verification.reset();
    // Records the not-effective lines and, under Tamper Protection, the keys it guards on this machine.
    const controller::Verification verification = controller::verify_after_apply(result, state);
    if (!verification.blocked.empty() || verification.changelog_incomplete)
        QTimer::singleShot(0, this, [this, verification] { show_blocked(verification); });
}

void ApplyFlow::show_blocked(const controller::Verification& verification)
{
    QString text;
    bool security = false;
    if (!verification.blocked.empty())
    {
        const controller::BlockedReport report = controller::blocked_report(verification);
        text = q(report.text);
        security = report.offer_security_link;
    }
    if (verification.changelog_incomplete)
        text += (text.isEmpty() ? QString() : QStringLiteral("\n\n")) +
                q(i18n::tr(controller::CHANGELOG_INCOMPLETE_WARNING));
    tell(QMessageBox::Warning, text, security);
}

void ApplyFlow::show_unknown(const controller::ApplyResult& result, const MachineState& state)
{
    const controller::UnknownOutcome judged = controller::judge_unknown_outcome(result, state);
    tell(QMessageBox::Warning,
         q(controller::transaction_error_message(result.transaction.error.value_or(""))) + QStringLiteral("\n\n") +
             q(controller::unknown_outcome_message(judged, result, controller::FrontEnd::desktop)));
}

void ApplyFlow::apply_profile(const model::Profile& profile, const std::string& source)
{
    const StatePtr state = m_host.current_state();
    if (!state)
    {
        tell(QMessageBox::Information, q(i18n::tr("Please wait for the initial read to finish.")));
        return;
    }
    const controller::ProfilePlan planned = controller::plan_profile(profile, state.get());
    if (planned.plan.actions.empty())
    {
        tell(QMessageBox::Information, q(controller::nothing_to_change_message(planned.plan)));
        return;
    }
    apply_actions(planned.plan.actions, source, {}, {.label = profile.name});
}

void ApplyFlow::launch_reenable_wizard()
{
    const controller::ReenableGuide texts = controller::reenable_guide();
    auto verify = [this, texts](TamperReenableWizard::Done done) {
        if (m_host.busy())
        {
            done(q(controller::busy_message()), false);
            return;
        }
        m_host.set_busy(q(i18n::tr("Checking Tamper Protection ...")));
        // A read that fails is shown in the guide's result line, so the failure is caught here.
        auto outcome = std::make_shared<Outcome<MachineState>>();
        m_host.run_bg(
            [outcome] {
                try
                {
                    outcome->value = controller::read_state({.include_events = true});
                }
                catch (const std::exception& e)
                {
                    outcome->error = q(controller::first_line(e.what()));
                }
                return QVariant();
            },
            [this, outcome, done, texts](const QVariant&) {
                if (!outcome->value)
                {
                    m_host.set_ready(q(i18n::tr("Ready.")));
                    done(outcome->error, false);
                    return;
                }
                // A check is no verification of an earlier apply.
                m_pending_verification.reset();
                const bool on = backend::tamper::is_active(outcome->value->capability);
                // A read that could not tell Tamper Protection's state says what went wrong, never "still off".
                const bool told = outcome->value->capability.value("is_tamper_protected", json()).is_boolean();
                const std::vector<std::string> problems = controller::read_problems(*outcome->value);
                m_host.distribute(std::make_shared<const MachineState>(std::move(*outcome->value)));
                if (!told && !problems.empty())
                {
                    done(q(problems.front()), false);
                    return;
                }
                done(q(on ? texts.back_on : texts.still_off), on);
            },
            q(i18n::tr("Could not read state")), false, 0);
    };
    auto* guide = new TamperReenableWizard(open_windows_security, verify, m_host.flow_window());
    guide->setAttribute(Qt::WA_DeleteOnClose);
    m_reenable = guide;
    connect(guide, &QDialog::finished, this, [this] { QTimer::singleShot(0, this, [this] { m_host.refresh(); }); });
    guide->open();
}

void ApplyFlow::tell(QMessageBox::Icon icon, const QString& text, bool security_button)
{
    m_messages.push_back({icon, text, security_button});
    if (m_box.isNull())
        show_next();
}

void ApplyFlow::show_next()
{
    if (m_messages.empty())
        return;
    const Message message = m_messages.front();
    m_messages.pop_front();
    auto* box = new QMessageBox(message.icon, product_title(), message.text, QMessageBox::Ok, m_host.flow_window());
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* security = nullptr;
    if (message.security_button)
        security = box->addButton(q(controller::security_link_label()), QMessageBox::ActionRole);
    m_box = box;
    connect(box, &QMessageBox::finished, this, [this, box, security] {
        if (security != nullptr && box->clickedButton() == security)
            open_windows_security();
        QTimer::singleShot(0, this, [this] { show_next(); });
    });
    box->open();
}
} // namespace cvn::ui
