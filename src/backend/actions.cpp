#include "backend/actions.h"

#include "model/repr.h"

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
    return d;
}
} // namespace cvn::backend
