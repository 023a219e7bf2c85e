#include "backend/inverse.h"

#include "backend/asr.h"
#include "backend/defender_backend.h"
#include "model/repr.h"
#include "model/settings_schema.h"
#include "util/exclusion_check.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace cvn::backend
{
namespace
{
constexpr std::string_view UNDO_PREFIX = "Undo: ";
constexpr std::string_view UNDO_NOTE = "undo";

std::string as_text(const json& value)
{
    return value.is_string() ? value.get<std::string>() : model::repr(value);
}

// The list families: an add is undone by the matching remove and the other way
// round. Remove builders keep the logged value verbatim so it matches the
// stored entry; add builders normalise it as for any new entry.
std::optional<Action> list_inverse(const std::string& setting, const std::optional<json>& value, bool undo_add)
{
    if (!value)
        return std::nullopt;
    const std::string text = as_text(*value);
    const std::string_view key = setting;
    if (key.starts_with(KEY_EXCLUSION_PREFIX))
    {
        const std::string_view kind = key.substr(KEY_EXCLUSION_PREFIX.size());
        return undo_add ? remove_exclusion_action(kind, text) : add_exclusion_action(kind, text);
    }
    // The global key would also match the per-rule prefix.
    if (key == KEY_ASR_EXCLUSION_GLOBAL)
        return undo_add ? remove_global_exclusion_action(text) : add_global_exclusion_action(text);
    if (key.starts_with(KEY_ASR_EXCLUSION_PREFIX))
    {
        const std::string_view guid = key.substr(KEY_ASR_EXCLUSION_PREFIX.size());
        return undo_add ? remove_rule_specific_exclusion_action(guid, text)
                        : add_rule_specific_exclusion_action(guid, text);
    }
    if (key == KEY_CFA_ALLOWED_APP)
        return undo_add ? remove_cfa_allowed_app_action(text) : add_cfa_allowed_app_action(text);
    if (key == KEY_CFA_PROTECTED_FOLDER)
        return undo_add ? remove_cfa_protected_folder_action(text) : add_cfa_protected_folder_action(text);
    return std::nullopt;
}

std::optional<Action> build_inverse(const util::ChangeEntry& entry)
{
    if (entry.kind == KIND_ADD)
        return list_inverse(entry.setting, entry.new_value, true);
    if (entry.kind == KIND_REMOVE)
        return list_inverse(entry.setting, entry.old_value, false);
    if (entry.kind == KIND_SET && entry.old_value)
    {
        const model::Setting* setting = model::setting_by_key(entry.setting);
        if (setting == nullptr || !setting->settable())
            return std::nullopt;
        return set_setting_action(*setting, *entry.old_value, entry.new_value);
    }
    if (entry.kind == KIND_ASR && entry.old_value)
    {
        const std::size_t colon = entry.setting.find(':');
        if (colon == std::string::npos)
            return std::nullopt;
        return set_rule_action(std::string_view(entry.setting).substr(colon + 1), *entry.old_value, entry.new_value);
    }
    return std::nullopt;
}
} // namespace

std::optional<Action> inverse_action(const util::ChangeEntry& entry)
{
    if (entry.result != util::RESULT_OK)
        return std::nullopt;
    std::optional<Action> inverse;
    try
    {
        inverse = build_inverse(entry);
    }
    catch (const std::invalid_argument&)
    {
        return std::nullopt; // the value a builder refused, EmptyExclusionTarget among them
    }
    catch (const std::out_of_range&)
    {
        return std::nullopt;
    }
    catch (const json::exception&)
    {
        return std::nullopt; // a logged value of the wrong type
    }
    if (!inverse)
        return std::nullopt;
    inverse->description = std::string(UNDO_PREFIX) + inverse->description;
    inverse->note = std::string(UNDO_NOTE);
    return inverse;
}

std::optional<std::string> undo_refusal(const util::ChangeEntry& entry)
{
    if (entry.result != util::RESULT_OK || entry.kind != KIND_REMOVE || !entry.old_value)
        return std::nullopt;
    const std::optional<util::ExclusionList> list = exclusion_list_of(entry.setting);
    if (!list)
        return std::nullopt;
    const util::ExclusionVerdict verdict = util::judge_exclusion_target(*list, as_text(*entry.old_value)).verdict;
    if (verdict.verdict != util::Verdict::refuse)
        return std::nullopt;
    return verdict.message;
}

std::optional<Action> list_entry_action(std::string_view setting_key, const std::string& value, bool add)
{
    try
    {
        // The remove builders keep the value as it stands; an add is the same action turned round.
        std::optional<Action> action = list_inverse(std::string(setting_key), json(value), true);
        if (!action || !add)
            return action;
        const std::string verb = "Remove-MpPreference";
        if (action->command.starts_with(verb))
            action->command = "Add-MpPreference" + action->command.substr(verb.size());
        const std::string removal = "Remove ";
        action->description =
            "Add " + (action->description.starts_with(removal) ? action->description.substr(removal.size())
                                                               : action->description);
        action->kind = std::string(KIND_ADD);
        action->new_value = value;
        action->old_value.reset();
        return action;
    }
    catch (const std::invalid_argument&)
    {
        return std::nullopt;
    }
}

util::LoggedAction logged_action(const Action& action)
{
    return {.setting = action.setting_key,
            .kind = action.kind,
            .old_value = action.old_value,
            .new_value = action.new_value,
            .command = action.command,
            .description = action.description};
}
} // namespace cvn::backend
