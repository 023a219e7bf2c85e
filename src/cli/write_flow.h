#pragma once

#include "backend/actions.h"
#include "backend/plan.h"
#include "cli/cli.h"
#include "controller.h"
#include "json.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The one write path of the command line: the shared apply flow
// (controller_flow.h: passive notes, self-lockout guard, refusal, Tamper
// Protection routing, the outcome and blocked texts) with the command line's
// own printing, confirmation and JSON report around the controller's apply
// (snapshot, one elevated transaction, change-log), the targeted re-read and
// the verification.
namespace cvn::cli
{
struct WriteRequest
{
    std::vector<backend::Action> actions;
    // The fresh state the actions were built or planned from.
    const MachineState* state = nullptr;
    std::string source;
    // A profile apply snapshots exactly the state it was planned against; every other write reads afresh.
    bool snapshot_planned_state = false;
    // Shown and reported for profile, preset and rollback applies.
    std::optional<backend::PlanResult> plan;
    std::string profile_name;
    // Shown before the planned actions (what an undo reverts, for example).
    std::string preface;
    // Said instead of "Nothing to change." when there is no action.
    std::string nothing_message;
    // What the snapshot before the apply is taken for; empty: the command line as typed ("cvn set ...").
    std::string label;
    // Entries the command leaves out of what it writes because the exclusion check refuses them (a snapshot's
    // entry a rollback would re-add, an undo that would add a refused entry), each named for people. They are
    // shown before the plan and reported as "left_out" ({list, entry, message}); the run then ends with exit
    // code 1, whatever else it applies, since it did not do all it was asked.
    std::vector<controller::LeftOutEntry> left_out;
    // Extra members of the JSON report (what a learning step left alone, for example).
    json details = json::object();
    // Runs once the broker ran without a transaction error (single actions may have failed), before the
    // re-read; a learning start records its session here. It may add members to the JSON report and returns
    // the exit code it asks for; the command ends with the larger of that and its own.
    std::function<int(const controller::ApplyResult&, json& report)> on_applied;
};

// Runs the flow with the invocation's --dry-run, --yes, --force and --json and returns the exit code. A batch
// with exclusions the exclusion check warned about is applied only with --force (a dry run shows it either way).
int run_write(const Invocation& inv, WriteRequest request);
} // namespace cvn::cli
