#include "backend/defender_backend.h"

#include "model/asr_rules.h"
#include "model/repr.h"
#include "model/text.h"
#include "util/exclusion_check.h"
#include "util/paths.h"
#include "util/timefmt.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <charconv>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace cvn::backend
{
namespace
{
constexpr std::string_view WHITE_SPACE = " \t\r\n\f\v";

std::string_view trim(std::string_view text)
{
    const auto first = text.find_first_not_of(WHITE_SPACE);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(WHITE_SPACE) - first + 1);
}

bool is_digits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Windows PowerShell 5.1 writes a DateTime as "/Date(<ms since 1970>)/". Returns false when the text is not
// in that form; otherwise sets `out` to the local timestamp or to null for "never" and unrepresentable times.
bool convert_ps_date(std::string_view text, json& out)
{
    constexpr std::string_view head = "/Date(";
    constexpr std::string_view tail = ")/";
    if (text.size() <= head.size() + tail.size() || text.substr(0, head.size()) != head ||
        text.substr(text.size() - tail.size()) != tail)
        return false;
    const std::string_view number = text.substr(head.size(), text.size() - head.size() - tail.size());
    const bool negative = number.front() == '-';
    const std::string_view digits = negative ? number.substr(1) : number;
    if (!is_digits(digits))
        return false;
    out = nullptr;
    if (negative)
        return true;
    std::int64_t ms = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), ms);
    if (error != std::errc() || end != digits.data() + digits.size() || ms <= 0)
        return true;
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toLocalTime();
    if (!local.isValid() || local.date().year() < 1 || local.date().year() > 9999)
        return true;
    out = util::local_timestamp(local);
    return true;
}

json fetch_or_take(const Raw& raw, std::string_view script, int depth)
{
    if (!is_fetch(raw))
        return std::get<json>(raw);
    return try_run_json(script, {.depth = depth});
}

json field(const json& map, std::string_view key)
{
    if (!map.is_object())
        return nullptr;
    const auto found = map.find(std::string(key));
    return found == map.end() ? json(nullptr) : *found;
}

// The preferences a list reader works on: the given ones as they are, or a fresh read when none were given.
json prefs_or_fetch(const std::optional<json>& prefs)
{
    if (!prefs)
        return get_preferences(FETCH);
    return prefs->is_object() ? *prefs : json::object();
}

struct ExclusionKind
{
    std::string_view kind;
    std::string_view param;
    util::ExclusionList list; // how the exclusion check judges a value
};

constexpr std::array<ExclusionKind, 4> EXCLUSION_KINDS = {{
    {"path", "ExclusionPath", util::ExclusionList::path},
    {"process", "ExclusionProcess", util::ExclusionList::process},
    {"extension", "ExclusionExtension", util::ExclusionList::extension},
    {"ip", "ExclusionIpAddress", util::ExclusionList::ip},
}};

const ExclusionKind& exclusion_kind(std::string_view kind)
{
    for (const ExclusionKind& row : EXCLUSION_KINDS)
    {
        if (row.kind == kind)
            return row;
    }
    throw std::invalid_argument("Unknown exclusion kind: " + model::repr_text(kind) +
                                " (expected one of ['path', 'process', 'extension', 'ip'])");
}

Action list_action(std::string description, std::string_view verb, std::string_view param, const std::string& value,
                   std::string setting_key, std::string_view kind, std::vector<std::string> tags)
{
    Action action{.description = std::move(description),
                  .command = std::string(verb) + " -" + std::string(param) + " " + ps_quote(value),
                  .setting_key = std::move(setting_key),
                  .kind = std::string(kind),
                  .tags = std::move(tags)};
    if (kind == KIND_ADD)
        action.new_value = value;
    else
        action.old_value = value;
    return action;
}

constexpr std::string_view CFA_APPS_PARAM = "ControlledFolderAccessAllowedApplications";
constexpr std::string_view CFA_FOLDERS_PARAM = "ControlledFolderAccessProtectedFolders";

bool is_separator(char c)
{
    return c == '\\' || c == '/';
}

bool is_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A fully qualified Windows path: a drive letter with its root ("C:\x") or a UNC / device path ("\\srv\x").
// "C:x" is relative to the drive's current folder and "\x" to the current drive; neither names a fixed place.
bool is_absolute_windows_path(std::string_view path)
{
    if (path.size() >= 3 && is_letter(path[0]) && path[1] == ':' && is_separator(path[2]))
        return true;
    return path.size() >= 3 && is_separator(path[0]) && is_separator(path[1]) && !is_separator(path[2]);
}
} // namespace

json normalize_ps_json(const json& value)
{
    if (value.is_string())
    {
        json converted;
        if (convert_ps_date(value.get_ref<const std::string&>(), converted))
            return converted;
        return value;
    }
    if (value.is_array())
    {
        json out = json::array();
        for (const json& element : value)
            out.push_back(normalize_ps_json(element));
        return out;
    }
    if (value.is_object())
    {
        json out = json::object();
        for (auto it = value.begin(); it != value.end(); ++it)
            out[it.key()] = normalize_ps_json(it.value());
        return out;
    }
    return value;
}

bool is_admin_placeholder(const json& value)
{
    if (!value.is_string())
        return false;
    const std::string text = model::ascii_lower(value.get_ref<const std::string&>());
    return text.find(model::ascii_lower(ADMIN_ONLY_SENTINEL)) != std::string::npos ||
           text.find(model::ascii_lower(ADMIN_ONLY_SENTINEL_LEGACY)) != std::string::npos;
}

json clean_admin_lists(json prefs)
{
    if (!prefs.is_object())
        return prefs;
    for (std::string_view name : ADMIN_GATED_FIELDS)
    {
        const auto found = prefs.find(std::string(name));
        if (found == prefs.end())
            continue;
        json& value = *found;
        const bool hidden = value.is_array() ? std::any_of(value.begin(), value.end(), is_admin_placeholder)
                                             : is_admin_placeholder(value);
        if (hidden)
            value = nullptr;
        else if (value.is_null())
            value = json::array();
        else if (!value.is_array())
            value = json::array({value});
    }
    return prefs;
}

bool list_readable(const json& prefs, std::string_view field)
{
    if (!prefs.is_object())
        return false;
    const auto found = prefs.find(std::string(field));
    return found != prefs.end() && found->is_array();
}

std::optional<util::ExclusionList> exclusion_list_of(std::string_view setting_key)
{
    if (setting_key.starts_with(KEY_EXCLUSION_PREFIX))
    {
        const std::string_view kind = setting_key.substr(KEY_EXCLUSION_PREFIX.size());
        for (const ExclusionKind& row : EXCLUSION_KINDS)
        {
            if (row.kind == kind)
                return row.list;
        }
        return std::nullopt;
    }
    if (setting_key.starts_with(KEY_ASR_EXCLUSION_PREFIX))
        return util::ExclusionList::asr;
    if (setting_key == KEY_CFA_ALLOWED_APP)
        return util::ExclusionList::cfa_allowed_app;
    if (setting_key == KEY_CFA_PROTECTED_FOLDER)
        return util::ExclusionList::cfa_protected_folder;
    return std::nullopt;
}

std::vector<std::string_view> list_fields_of(std::string_view setting_key)
{
    if (setting_key.starts_with(KEY_EXCLUSION_PREFIX))
    {
        for (const ExclusionKind& row : EXCLUSION_KINDS)
        {
            if (row.kind == setting_key.substr(KEY_EXCLUSION_PREFIX.size()))
                return {row.param};
        }
        return {};
    }
    if (setting_key == KEY_ASR_EXCLUSION_GLOBAL)
        return {"AttackSurfaceReductionOnlyExclusions"};
    if (setting_key.starts_with(KEY_ASR_EXCLUSION_PREFIX))
        return {"AttackSurfaceReductionRules_RuleSpecificExclusions_Id",
                "AttackSurfaceReductionRules_RuleSpecificExclusions"};
    if (setting_key == KEY_CFA_ALLOWED_APP)
        return {CFA_APPS_PARAM};
    if (setting_key == KEY_CFA_PROTECTED_FOLDER)
        return {CFA_FOLDERS_PARAM};
    return {};
}

std::vector<std::string> to_text_list(const json& value)
{
    std::vector<std::string> out;
    const auto add = [&out](const json& element) {
        if (element.is_null() || is_admin_placeholder(element))
            return;
        out.push_back(element.is_string() ? element.get<std::string>() : element.dump());
    };
    if (value.is_array())
    {
        for (const json& element : value)
            add(element);
    }
    else
    {
        add(value);
    }
    return out;
}

json get_computer_status(const Raw& raw)
{
    json status = normalize_ps_json(fetch_or_take(raw, STATUS_SCRIPT, STATUS_JSON_DEPTH));
    return status.is_object() ? status : json::object();
}

json get_preferences(const Raw& raw)
{
    json prefs = normalize_ps_json(fetch_or_take(raw, PREFS_SCRIPT, PREFS_JSON_DEPTH));
    if (!prefs.is_object())
        return json::object();
    return clean_admin_lists(std::move(prefs));
}

json parse_exclusion_prefs(const json& raw)
{
    if (!raw.is_object())
        return json::object();
    json kept = json::object();
    for (std::string_view name : ADMIN_GATED_FIELDS)
        kept[std::string(name)] = field(raw, name);
    return clean_admin_lists(normalize_ps_json(kept));
}

json readable_text_list(const json& prefs, std::string_view field)
{
    if (!list_readable(prefs, field))
        return nullptr;
    return to_text_list(prefs[std::string(field)]);
}

json get_exclusions(const std::optional<json>& prefs)
{
    const json source = prefs_or_fetch(prefs);
    json groups = json::object();
    for (const ExclusionKind& row : EXCLUSION_KINDS)
        groups[std::string(row.kind)] = readable_text_list(source, row.param);
    return groups;
}

json get_cfa_lists(const std::optional<json>& prefs)
{
    const json source = prefs_or_fetch(prefs);
    return json{{"allowed_apps", readable_text_list(source, CFA_APPS_PARAM)},
                {"protected_folders", readable_text_list(source, CFA_FOLDERS_PARAM)}};
}

std::optional<std::int64_t> read_smart_app_control(const Raw& raw)
{
    const json value = fetch_or_take(raw, SAC_SCRIPT, SAC_JSON_DEPTH);
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    return std::nullopt;
}

json current_feature_state(const model::Setting& setting, const json& status, const json& prefs, const Raw& sac)
{
    json raw_value = nullptr;
    if (setting.source == model::SRC_MP_STATUS)
        raw_value = field(status, setting.pref_key);
    else if (setting.source == model::SRC_MP_PREF)
        raw_value = field(prefs, setting.pref_key);
    else if (setting.source == model::SRC_REGISTRY && setting.key == "smart_app_control")
    {
        if (const auto state = read_smart_app_control(sac))
            raw_value = *state;
    }
    return model::current_feature_state(setting, raw_value);
}

Action set_setting_action(const model::Setting& setting, const json& desired_feature_state,
                          const std::optional<json>& current_feature_state, bool managed)
{
    if (!setting.settable())
        throw std::invalid_argument(std::string(setting.key) + " is read-only and cannot be set");
    const json param_value = model::desired_param_value(setting, desired_feature_state);
    const std::string label(setting.label);

    json new_state;
    std::string description;
    if (setting.kind == model::KIND_DISABLE_FLAG)
    {
        const bool on = !param_value.get<bool>();
        new_state = on;
        description = "Set " + label + ": " + (on ? "on" : "off");
    }
    else
    {
        const auto value = param_value.get<std::int64_t>();
        new_state = value;
        description = "Set " + label + ": " +
                      (setting.kind == model::KIND_ENUM ? setting.label_for_value(value) : std::to_string(value));
    }
    return Action{.description = std::move(description),
                  .command = "Set-MpPreference -" + std::string(setting.param) + " " + ps_quote(param_value),
                  .setting_key = std::string(setting.key),
                  .kind = std::string(KIND_SET),
                  .old_value = current_feature_state,
                  .new_value = std::move(new_state),
                  .managed = managed,
                  .tags = {std::string(setting.category)}};
}

Action add_exclusion_action(std::string_view kind, const std::string& value)
{
    const ExclusionKind& row = exclusion_kind(kind);
    const util::GatedTarget target = util::gate_exclusion_target(row.list, value);
    const std::string name(row.kind);
    Action action = list_action("Add " + name + " exclusion: " + target.value, "Add-MpPreference", row.param,
                                target.value, std::string(KEY_EXCLUSION_PREFIX) + name, KIND_ADD, {"exclusion", name});
    mark_risky_exclusion(action, target.verdict);
    return action;
}

Action remove_exclusion_action(std::string_view kind, const std::string& value)
{
    const ExclusionKind& row = exclusion_kind(kind);
    const std::string name(row.kind);
    return list_action("Remove " + name + " exclusion: " + value, "Remove-MpPreference", row.param, value,
                       std::string(KEY_EXCLUSION_PREFIX) + name, KIND_REMOVE, {"exclusion", name});
}

Action add_cfa_allowed_app_action(const std::string& path)
{
    const util::GatedTarget target = util::gate_exclusion_target(util::ExclusionList::cfa_allowed_app, path);
    Action action = list_action("Allow app through Controlled Folder Access: " + target.value, "Add-MpPreference",
                                CFA_APPS_PARAM, target.value, std::string(KEY_CFA_ALLOWED_APP), KIND_ADD, {"cfa"});
    mark_risky_exclusion(action, target.verdict);
    return action;
}

Action add_cfa_protected_folder_action(const std::string& path)
{
    const std::string target = util::gate_exclusion_target(util::ExclusionList::cfa_protected_folder, path).value;
    return list_action("Protect folder with Controlled Folder Access: " + target, "Add-MpPreference", CFA_FOLDERS_PARAM,
                       target, std::string(KEY_CFA_PROTECTED_FOLDER), KIND_ADD, {"cfa"});
}

Action remove_cfa_allowed_app_action(const std::string& path)
{
    return list_action("Remove Controlled Folder Access allowed app: " + path, "Remove-MpPreference", CFA_APPS_PARAM,
                       path, std::string(KEY_CFA_ALLOWED_APP), KIND_REMOVE, {"cfa"});
}

Action remove_cfa_protected_folder_action(const std::string& path)
{
    return list_action("Remove Controlled Folder Access protected folder: " + path, "Remove-MpPreference",
                       CFA_FOLDERS_PARAM, path, std::string(KEY_CFA_PROTECTED_FOLDER), KIND_REMOVE, {"cfa"});
}

namespace
{
std::string quoted_list(const std::vector<std::string>& items)
{
    std::string out = "@(";
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i > 0 ? "," : "") + ps_quote(items[i]);
    return out + ")";
}

struct RestoredList
{
    std::string_view key;
    std::string_view label;
    std::string_view note;
};

constexpr std::string_view REEXCLUDES = "lowers protection: may re-add exclusions";
constexpr std::array<RestoredList, 7> RESTORED_LISTS = {{
    {"exclusion:path", "path exclusions", REEXCLUDES},
    {"exclusion:process", "process exclusions", REEXCLUDES},
    {"exclusion:extension", "extension exclusions", REEXCLUDES},
    {"exclusion:ip", "IP address exclusions", REEXCLUDES},
    {KEY_ASR_EXCLUSION_GLOBAL, "ASR-only exclusions", REEXCLUDES},
    {KEY_CFA_ALLOWED_APP, "Controlled Folder Access allowed apps", "lowers protection: may re-allow apps"},
    {KEY_CFA_PROTECTED_FOLDER, "Controlled Folder Access protected folders",
     "lowers protection: may remove protected folders"},
}};

std::string entries_text(std::size_t n)
{
    return std::to_string(n) + (n == 1 ? " entry" : " entries");
}
} // namespace

Action restore_list_action(std::string_view setting_key, const std::vector<std::string>& entries,
                           const std::vector<std::string>& kept)
{
    const auto row = std::find_if(RESTORED_LISTS.begin(), RESTORED_LISTS.end(),
                                  [&](const RestoredList& r) { return r.key == setting_key; });
    if (row == RESTORED_LISTS.end())
        throw std::invalid_argument("No list to restore for " + model::repr_text(setting_key));
    const std::string_view field = list_fields_of(setting_key).front();
    return Action{
        .description = "Restore " + std::string(row->label) + " to the snapshot (" + entries_text(entries.size()) + ")",
        .command = ps_quote(field) + " " + quoted_list(entries) + " " + quoted_list(kept),
        .setting_key = std::string(setting_key),
        .kind = std::string(KIND_RESTORE),
        .note = std::string(row->note),
        .tags = {"restore"},
        .restore_plan = json{
            {"entries", entries}, {"kept", kept}, {"adds", nullptr}, {"removes", nullptr}, {"risky", json::array()}}};
}

Action restore_rule_exclusions_action(const std::vector<std::pair<std::string, std::string>>& pairs,
                                      const std::vector<std::pair<std::string, std::string>>& kept)
{
    std::vector<std::string> guids;
    std::vector<std::string> paths;
    std::vector<std::string> entries;
    const auto canonical_of = [](const std::string& guid) {
        const std::string canonical = model::normalize_guid(guid);
        if (!model::is_valid_guid_format(canonical))
            throw std::invalid_argument("invalid ASR rule GUID " + model::repr_text(guid));
        return canonical;
    };
    for (const auto& [guid, path] : pairs)
    {
        guids.push_back(canonical_of(guid));
        paths.push_back(path);
        entries.push_back(guids.back() + "|" + path);
    }
    // The elevated side compares whole "guid|path" entries, so the ones to keep travel in that form.
    std::vector<std::string> kept_entries;
    for (const auto& [guid, path] : kept)
        kept_entries.push_back(canonical_of(guid) + "|" + path);
    return Action{.description = "Restore per-rule ASR exclusions to the snapshot (" + entries_text(pairs.size()) + ")",
                  .command = quoted_list(guids) + " " + quoted_list(paths) + " " + quoted_list(kept_entries),
                  .setting_key = std::string(KEY_ASR_RULE_EXCLUSIONS),
                  .kind = std::string(KIND_RESTORE),
                  .note = std::string(REEXCLUDES),
                  .tags = {"restore", "asr"},
                  .restore_plan = json{{"entries", entries},
                                       {"kept", kept_entries},
                                       {"adds", nullptr},
                                       {"removes", nullptr},
                                       {"risky", json::array()}}};
}

std::optional<std::pair<std::string, std::string>> split_rule_entry(std::string_view entry)
{
    const std::size_t bar = entry.find('|');
    if (bar == std::string_view::npos)
        return std::nullopt;
    return std::pair(std::string(entry.substr(0, bar)), std::string(entry.substr(bar + 1)));
}

Action update_signatures_action()
{
    return Action{.description = "Update Defender signatures",
                  .command = "Update-MpSignature",
                  .setting_key = std::string(KEY_SIGNATURES_UPDATE),
                  .kind = std::string(KIND_SIGNATURE),
                  .tags = {"scan"}};
}

Action start_scan_action(std::string_view scan_type, const std::optional<std::string>& path)
{
    const std::string type = model::ascii_lower(scan_type);
    int code = 0;
    if (type == "quick")
        code = 1;
    else if (type == "full")
        code = 2;
    else if (type == "custom")
        code = 3;
    else
        throw std::invalid_argument("scan_type must be 'quick', 'full' or 'custom'");

    std::string arguments = "-Scan -ScanType " + std::to_string(code);
    std::string description = "Start " + std::string(scan_type) + " scan (non-blocking)";
    if (code == 3)
    {
        if (!path)
            throw std::invalid_argument("custom scan requires a path");
        // The path travels inside double quotes on MpCmdRun's command line, where a quote would end it early
        // and a backslash before the closing quote would escape it.
        std::string cleaned;
        for (char c : *path)
        {
            if (c != '"')
                cleaned += c;
        }
        cleaned = std::string(trim(cleaned));
        if (cleaned.empty())
            throw std::invalid_argument("custom scan requires a path");
        if (!is_absolute_windows_path(cleaned))
            throw std::invalid_argument("custom scan requires an absolute path, got " + model::repr_text(*path));
        while (!cleaned.empty() && cleaned.back() == '\\')
            cleaned.pop_back();
        // "C:" alone is the drive's current folder, not its root; the doubled backslash reaches MpCmdRun as one.
        const bool drive_root = !cleaned.empty() && cleaned.back() == ':';
        arguments += " -File \"" + cleaned + (drive_root ? "\\\\" : "") + "\"";
        description = "Start " + std::string(scan_type) + " scan of " + *path + " (non-blocking)";
    }
    return Action{.description = std::move(description),
                  .command = "Start-Process (Join-Path ([Environment]::GetFolderPath('ProgramFiles')) "
                             "'Windows Defender\\MpCmdRun.exe') -ArgumentList " +
                             ps_quote(arguments) + " -WindowStyle Hidden",
                  .setting_key = std::string(KEY_SCAN_PREFIX) + std::string(scan_type),
                  .kind = std::string(KIND_SCAN),
                  .tags = {"scan"}};
}
} // namespace cvn::backend
