#pragma once

#include "backend/actions.h"
#include "backend/machine_state.h"
#include "controller.h"
#include "model/profiles.h"
#include "ui/confirm_dialog.h"
#include "ui/tamper_guides.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace cvn::ui
{
// A state shared read-only between the window, its tabs and background work: records are replaced, never
// edited.
using StatePtr = std::shared_ptr<const MachineState>;

// What the apply flow needs from the window it runs in. Everything is called on the GUI thread.
class ApplyHost
{
public:
    virtual ~ApplyHost() = default;

    // The window the flow's dialogs and messages are window-modal to.
    virtual QWidget* flow_window() = 0;
    // Whether any background task runs.
    virtual bool busy() const = 0;
    // The last distributed state (the elevated lists merged in for display); null before the first read.
    virtual StatePtr current_state() const = 0;
    virtual void set_busy(const QString& text) = 0;
    virtual void set_ready(const QString& text) = 0;
    // Runs the work on a BackgroundTask owned by the window; on_done gets its result on the GUI thread, a
    // failure goes to the window's common failure handler with the prefix (which sets it ready). An apply
    // (apply true) is waited for up to bound_ms when the program quits; anything else is cancelled.
    virtual void run_bg(std::function<QVariant()> work, std::function<void(const QVariant&)> on_done,
                        const QString& error_prefix, bool apply, int bound_ms) = 0;
    // Stores and shows a new state; calls ApplyFlow::state_distributed as its last step.
    virtual void distribute(StatePtr state) = 0;
    // A full background read with events; does nothing while busy.
    virtual void refresh() = 0;
    virtual bool has_elevated_exclusions() const = 0;
    virtual void mark_elevated_exclusions_stale() = 0;
};

// How a caller's batch differs from an ordinary one.
struct FlowOptions
{
    // UAC prompts the write needs in all; above 1 the confirmation says so.
    int uac_prompts = 1;
    // What the snapshot is taken for (a preset, a profile); empty: none.
    std::string label;
};

// The one flow every write of the desktop program takes: prepare (passive notes, self-lockout guard),
// refuse what cannot run (Constrained Language Mode), route to the Tamper Protection guide, confirm (with a
// second question for exclusions with a named risk), apply on a worker (a snapshot of a fresh read, one
// elevated transaction, the change-log), tell the outcome, re-read what changed and verify it. Every text
// comes from the shared flow module the command line uses. GUI thread only.
class ApplyFlow : public QObject
{
public:
    // The host must outlive the flow.
    explicit ApplyFlow(ApplyHost& host, QObject* parent = nullptr);
    ~ApplyFlow() override;

    // Runs the flow for the batch with its change-log source tag. on_success runs once after the broker ran
    // without a transaction error (also when single actions failed), after the targeted re-read started.
    void apply_actions(std::vector<backend::Action> actions, const std::string& source = "user",
                       std::function<void()> on_success = {}, const FlowOptions& options = {});
    // Plans the profile against the current state and applies its actions (with the profile's name as the
    // snapshot's label); a plan without actions says so with its summary.
    void apply_profile(const model::Profile& profile, const std::string& source = "profile");
    // The last step of every state distribution: the verification of the last apply, or the report of an
    // apply whose outcome is unknown.
    void state_distributed(const MachineState& state);
    // The guide back to Tamper Protection on; its status check reads on a worker.
    void launch_reenable_wizard();

    // How long quitting waits for an apply of n actions: the snapshot's read and the transaction's bound.
    static int apply_bound_ms(std::size_t actions);

    // The dialog or guide on screen, for the window's tests and the screenshots; null when none is.
    ConfirmDialog* confirm_dialog() const { return m_confirm; }
    TamperChangeWizard* change_guide() const { return m_change_guide; }
    TamperReenableWizard* reenable_guide() const { return m_reenable; }
    // The message box on screen; null when none is.
    QMessageBox* message_box() const { return m_box; }

private:
    struct Batch;
    struct Message
    {
        QMessageBox::Icon icon;
        QString text;
        bool security_button = false;
    };

    void confirm(std::shared_ptr<Batch> batch);
    void confirmed(std::shared_ptr<Batch> batch);
    void start(std::shared_ptr<Batch> batch);
    void applied(const controller::ApplyResult& result);
    void reread_changed();
    void show_blocked(const controller::Verification& verification);
    void show_unknown(const controller::ApplyResult& result, const MachineState& state);
    // Messages are shown one after another, window-modal, each after the one before was closed.
    void tell(QMessageBox::Icon icon, const QString& text, bool security_button = false);
    void show_next();

    ApplyHost& m_host;
    std::function<void()> m_on_success;
    std::vector<backend::Action> m_last_applied;
    // The apply whose set and ASR actions the next distributed state verifies.
    std::optional<controller::ApplyResult> m_pending_verification;
    // The apply without a verified result that the next distributed state (a full read) judges.
    std::optional<controller::ApplyResult> m_pending_unknown;
    std::deque<Message> m_messages;
    QPointer<QMessageBox> m_box;
    QPointer<ConfirmDialog> m_confirm;
    QPointer<TamperChangeWizard> m_change_guide;
    QPointer<TamperReenableWizard> m_reenable;
};
} // namespace cvn::ui
