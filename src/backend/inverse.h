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

// The exclusion check's message when undoing a logged removal would add back an entry it refuses (judged exactly
// as that list's add builder judges it: such an undo has no inverse_action); nullopt for any other entry. Never
// throws.
std::optional<std::string> undo_refusal(const util::ChangeEntry& entry);

// The add (or remove) of one entry of the list a setting key names ("exclusion:path", "asr:exclusion:<GUID>",
// "cfa:allowed_app", ...), built as its builder builds it; the add builders' checks are skipped, since the entry
// is already on the machine (a restore put it back). nullopt for a key that names no list. Never throws.
std::optional<Action> list_entry_action(std::string_view setting_key, const std::string& value, bool add);

// The fields of the action as a change-log line records them.
util::LoggedAction logged_action(const Action& action);
} // namespace cvn::backend
