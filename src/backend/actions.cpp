#include "backend/actions.h"

#include "i18n.h"
#include "model/repr.h"

#include <algorithm>

namespace cvn::backend
{
namespace
{
std::string literal(const std::optional<json>& value)
{
    return value ? model::repr(*value) : std::string("None");
}
} // namespace

std::string Action::summary() const
{
    std::string text = description;
    if (old_value || new_value)
        text += "  [" + literal(old_value) + " -> " + literal(new_value) + "]";
    if (!note.empty())
        text += "  (" + note + ")";
    if (managed)
        text += "  [MANAGED - will be skipped]";
    return text;
}

json Action::to_dict() const
{
    json d = json::object();
    d["description"] = description;
    d["command"] = command;
    d["setting_key"] = setting_key;
    d["kind"] = kind;
    d["old_value"] = old_value ? *old_value : json(nullptr);
    d["new_value"] = new_value ? *new_value : json(nullptr);
    d["managed"] = managed;
    d["note"] = note;
    d["tags"] = tags;
    if (expects_old_value)
        d["expects_old_value"] = true;
    if (reverts)
        d["reverts"] = *reverts;
    if (restore_plan)
        d["restore"] = *restore_plan;
    return d;
}

void add_note(Action& action, std::string_view note)
{
    if (note.empty())
        return;
    action.note = action.note.empty() ? std::string(note) : action.note + "; " + std::string(note);
}

void mark_risky_exclusion(Action& action, const util::ExclusionVerdict& verdict)
{
    if (verdict.verdict != util::Verdict::warn)
        return;
    add_note(action, i18n::tr("Risky exclusion:") + " " + verdict.message);
    if (!is_risky_exclusion(action))
        action.tags.emplace_back(util::RISKY_EXCLUSION_TAG);
}

bool is_risky_exclusion(const Action& action)
{
    return std::find(action.tags.begin(), action.tags.end(), util::RISKY_EXCLUSION_TAG) != action.tags.end();
}

std::vector<std::string> risky_exclusion_warnings(const std::vector<Action>& actions)
{
    std::vector<std::string> warnings;
    for (const Action& action : actions)
    {
        if (is_risky_exclusion(action))
            warnings.push_back(action.description + ": " + action.note);
    }
    return warnings;
}
} // namespace cvn::backend
