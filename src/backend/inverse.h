#pragma once

#include "backend/actions.h"
#include "util/changelog.h"

#include <optional>

namespace cvn::backend
{
// The action that reverts a logged change, rebuilt from the entry's structured
// fields through the ordinary builders (the logged command never runs again).
// nullopt for a failed entry, a kind or key without an inverse (scans,
// signature updates, the Network Protection server opt-in, a set or rule mode
// without an old value) and for any value a builder refuses. The inverse is
// described "Undo: <its own description>" and noted "undo". Never throws.
std::optional<Action> inverse_action(const util::ChangeEntry& entry);

// The fields of the action as a change-log line records them.
util::LoggedAction logged_action(const Action& action);
} // namespace cvn::backend
