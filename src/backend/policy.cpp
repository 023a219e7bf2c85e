#include "backend/policy.h"

#include "i18n.h"
#include "model/asr_rules.h"
#include "model/repr.h"
#include "model/text.h"

#include <algorithm>
#include <cctype>

namespace cvn::backend
{
namespace
{
bool iequals(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The value of a registry section whose name matches case-insensitively, or nullptr. Registry value names are
// case-insensitive, and policy tools write them in whatever case they like.
const json* find_value(const json& section, std::string_view name)
{
    for (auto it = section.begin(); it != section.end(); ++it)
        if (iequals(it.key(), name))
            return &it.value();
    return nullptr;
}

bool present(const json& section, std::string_view name)
{
    const json* value = find_value(section, name);
    return value != nullptr && !value->is_null();
}

std::string data_text(const json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    return model::repr(value);
}

// Only a payload with all nine sections, each a map or null, is a read: anything less may have lost the very
// section that holds a policy. Returns what is wrong with it, or absent for a complete payload.
std::optional<std::string> payload_problem(const json& payload)
{
    if (payload.is_null())
        return i18n::tr("no answer");
    if (!payload.is_object())
        return i18n::tr("the answer held no registry keys");
    for (const auto& section : policy::POLICY_SECTIONS)
    {
        const auto it = payload.find(std::string(section.name));
        if (it == payload.end() || !(it->is_object() || it->is_null()))
            return model::fill(i18n::tr("the answer held nothing readable for {path}"),
                               {{"path", std::string(section.path)}});
    }
    return std::nullopt;
}

std::string build_registry_script()
{
    std::string script = "$out = @{}";
    for (const auto& section : policy::POLICY_SECTIONS)
    {
        const std::string name = ps_quote(section.name);
        const std::string path = ps_quote(section.path);
        script += "\r\nif (Test-Path -LiteralPath " + path + ") { $out[" + name + "] = Get-ItemProperty -LiteralPath " +
                  path +
                  " | Select-Object -Property * -ExcludeProperty PSPath,PSParentPath,PSChildName,PSDrive,PSProvider"
                  " } else { $out[" +
                  name + "] = $null }";
    }
    script += "\r\n$out";
    return script;
}
} // namespace

bool PolicyInfo::is_managed(std::string_view setting_key) const
{
    if (!available)
        return true;
    return managed_settings.find(std::string(setting_key)) != managed_settings.end();
}

bool PolicyInfo::is_asr_managed(std::string_view guid) const
{
    if (!available || all_asr_managed)
        return true;
    return managed_asr.find(model::normalize_guid(guid)) != managed_asr.end();
}

std::optional<std::string> PolicyInfo::unknown_reason() const
{
    if (available)
        return std::nullopt;
    return error;
}

std::optional<std::string> PolicyInfo::asr_unknown_reason() const
{
    if (!available)
        return error;
    if (all_asr_managed)
        return model::fill(i18n::tr("Intune's ASR rule list ({value}) could not be read"),
                           {{"value", std::string(MDM_ASR_RULES_VALUE)}});
    return std::nullopt;
}

namespace policy
{
const std::string REGISTRY_SCRIPT = build_registry_script();

std::optional<std::map<std::string, std::string>> parse_mdm_asr_rules(const json& value)
{
    if (!value.is_string())
        return std::nullopt;
    const std::string text = value.get<std::string>();
    std::map<std::string, std::string> rules;
    std::string_view rest(text);
    while (true)
    {
        const auto bar = rest.find('|');
        const std::string_view piece = trim(rest.substr(0, bar));
        if (!piece.empty())
        {
            const auto eq = piece.find('=');
            if (eq == std::string_view::npos)
                return std::nullopt;
            const std::string guid = model::normalize_guid(piece.substr(0, eq));
            const std::string_view code = trim(piece.substr(eq + 1));
            if (!model::is_valid_guid_format(guid) || code.empty() ||
                !std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return std::nullopt;
            rules.emplace(guid, std::string(code));
        }
        if (bar == std::string_view::npos)
            break;
        rest.remove_prefix(bar + 1);
    }
    return rules;
}

PolicyInfo detect(const Raw& raw, std::string_view read_error)
{
    json payload = nullptr;
    std::string error(read_error);
    if (is_fetch(raw))
    {
        try
        {
            payload = run_json(REGISTRY_SCRIPT, JsonOptions{.depth = 4});
        }
        catch (const PowerShellError& e)
        {
            error = e.what();
        }
    }
    else
        payload = std::get<json>(raw);
    PolicyInfo info;
    if (const std::optional<std::string> problem = payload_problem(payload))
    {
        info.available = false;
        info.error = error.empty() ? *problem : error;
        return info;
    }
    info.raw = payload;

    for (const auto& row : POLICY_MAP)
    {
        const json& section = payload.at(std::string(row.section));
        if (section.is_object() && present(section, row.value_name))
            info.managed_settings.emplace(row.setting_key);
    }

    const json& asr = payload.at("asr");
    if (asr.is_object())
    {
        for (auto it = asr.begin(); it != asr.end(); ++it)
        {
            const std::string guid = model::normalize_guid(it.key());
            if (model::is_valid_guid_format(guid))
                info.managed_asr.emplace(guid, data_text(it.value()));
        }
    }

    const json& mdm = payload.at("mdm");
    if (mdm.is_object())
    {
        for (const auto& row : MDM_MAP)
            if (present(mdm, row.csp_name))
                info.managed_settings.emplace(row.setting_key);
        const json* intune_rules = find_value(mdm, MDM_ASR_RULES_VALUE);
        if (intune_rules != nullptr && !intune_rules->is_null())
        {
            if (const auto rules = parse_mdm_asr_rules(*intune_rules))
            {
                // A rule set by both GPO and Intune keeps the GPO's value; either way it is managed.
                for (const auto& [guid, code] : *rules)
                    info.managed_asr.emplace(guid, code);
            }
            else
            {
                info.all_asr_managed = true;
            }
        }
    }
    return info;
}

std::optional<std::pair<std::string, std::string>> gpo_source_for(std::string_view setting_key)
{
    for (const auto& row : POLICY_MAP)
    {
        if (row.setting_key != setting_key)
            continue;
        for (const auto& section : POLICY_SECTIONS)
            if (section.name == row.section)
                return std::pair<std::string, std::string>(section.path, row.value_name);
    }
    return std::nullopt;
}

std::optional<std::string> mdm_name_for(std::string_view setting_key)
{
    for (const auto& row : MDM_MAP)
        if (row.setting_key == setting_key)
            return std::string(row.csp_name);
    return std::nullopt;
}
} // namespace policy
} // namespace cvn::backend
