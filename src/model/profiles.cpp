#include "model/profiles.h"

#include "model/asr_rules.h"
#include "model/repr.h"
#include "model/settings_schema.h"
#include "model/text.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <utility>

namespace cvn::model
{
namespace
{
std::string today_local_date()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char buf[32];
    if (std::strftime(buf, sizeof buf, "%Y-%m-%d", &local) == 0)
        return {};
    return buf;
}

// Text stays as it is; any other value takes its printed form (True, 2, 1.5).
std::string as_text(const json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    return repr(value);
}

std::string text_field(const json& object, const char* key, std::string fallback)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return fallback;
    return as_text(*it);
}

// nlohmann prefixes its messages with "[json.exception.parse_error.101] "; the reader wants the rest.
std::string parse_message(const json::exception& error)
{
    std::string message = error.what();
    if (message.starts_with("[json.exception."))
    {
        const auto end = message.find("] ");
        if (end != std::string::npos)
            message.erase(0, end + 2);
    }
    return message;
}

// The preference part every preset starts from, in this order: the recommendations, except Controlled Folder
// Access at Audit, because Block breaks legitimate applications until their allow-list is complete.
json local_baseline_mp()
{
    json mp = json::object();
    // Every feature on.
    for (const char* flag : {"DisableRealtimeMonitoring", "DisableBehaviorMonitoring", "DisableIOAVProtection",
                             "DisableScriptScanning", "DisableEmailScanning", "DisableArchiveScanning",
                             "DisableRemovableDriveScanning", "DisableScanningNetworkFiles", "DisableBlockAtFirstSeen"})
        mp[flag] = false;
    mp["MAPSReporting"] = 2;
    mp["SubmitSamplesConsent"] = 1;
    mp["CloudBlockLevel"] = 2;
    mp["CloudExtendedTimeout"] = 50;
    mp["PUAProtection"] = 1;
    mp["EnableNetworkProtection"] = 1;
    mp["EnableControlledFolderAccess"] = 2;
    return mp;
}

enum class AsrBaseline
{
    Audit,
    Hardened,
    Aggressive,
};

struct PresetOverride
{
    std::string_view param;
    std::int64_t value;
};

struct PresetDef
{
    std::string_view key;
    std::string_view name;
    std::array<PresetOverride, 2> overrides;
    std::size_t override_count;
    AsrBaseline asr;
    std::string_view note;
};

const std::array<PresetDef, 4> PRESETS{{
    {"hardening-asr-audit",
     "Hardening (ASR Audit)",
     {},
     0,
     AsrBaseline::Audit,
     "Local baseline (read from this machine); all ASR rules Audit - observe only, nothing blocked."},
    {"hardening-asr-block",
     "Hardening (ASR Block)",
     {},
     0,
     AsrBaseline::Hardened,
     "Local baseline (read from this machine); ASR rules 1-14 Block, 15-18 Audit, 19 per machine role."},
    {"hardening-asr-block-cfa",
     "Hardening (ASR Block + CFA)",
     {{{"EnableControlledFolderAccess", 1}}},
     1,
     AsrBaseline::Hardened,
     "Local baseline; ASR rules 1-14 Block AND Controlled Folder Access on Block (allow-list your apps first). No "
     "aggressive cloud overrides."},
    {"hardening-aggressive",
     "Hardening (Aggressive)",
     {{{"CloudBlockLevel", 4}, {"EnableControlledFolderAccess", 1}}},
     2,
     AsrBaseline::Aggressive,
     "More Block, higher false-positive risk; preview rules stay Audit."},
}};

Profile build_preset(const PresetDef& def, bool is_server)
{
    Profile profile;
    profile.name = std::string(def.name);
    profile.mp_preference = local_baseline_mp();
    // Overrides keep the baseline's key order.
    for (std::size_t i = 0; i < def.override_count; ++i)
        profile.mp_preference[std::string(def.overrides[i].param)] = def.overrides[i].value;

    AsrActionMap rules;
    switch (def.asr)
    {
    case AsrBaseline::Audit:
        rules = audit_actions(is_server);
        break;
    case AsrBaseline::Hardened:
        rules = hardened_actions(is_server);
        break;
    case AsrBaseline::Aggressive:
        rules = aggressive_actions(is_server);
        break;
    }
    for (const auto& [guid, action] : rules)
        profile.asr_rules[guid] = action;
    profile.version = PROFILE_VERSION;
    profile.note = std::string(def.note);
    return profile;
}
} // namespace

UnknownProfileVersion::UnknownProfileVersion(std::string version)
    : std::invalid_argument(
          fill(PROFILE_VERSION_REFUSED, {{"version", version}, {"supported", std::to_string(PROFILE_VERSION)}})),
      m_version(std::move(version))
{}

json Profile::to_json_dict() const
{
    json exclusions = json::array();
    for (const std::string& path : asr_only_exclusions)
        exclusions.push_back(path);
    json out = json::object();
    out["name"] = name;
    out["version"] = version;
    out["created"] = created.empty() ? today_local_date() : created;
    out["note"] = note;
    out["mpPreference"] = mp_preference.is_object() ? mp_preference : json::object();
    out["asrRules"] = asr_rules.is_object() ? asr_rules : json::object();
    out["asrOnlyExclusions"] = std::move(exclusions);
    return out;
}

Profile Profile::from_json_dict(const json& object)
{
    if (!object.is_object())
        throw std::invalid_argument("profile must be a JSON object");
    Profile profile;
    profile.name = text_field(object, "name", "unnamed");
    profile.created = text_field(object, "created", {});
    profile.note = text_field(object, "note", {});

    if (const auto it = object.find("version"); it != object.end() && !it->is_null())
    {
        // 1, "1" and 1.0 name the one version there is; a boolean names none.
        if (it->is_boolean() || convert_to_integer(*it) != PROFILE_VERSION)
            throw UnknownProfileVersion(repr(*it));
    }

    if (const auto it = object.find("mpPreference"); it != object.end() && it->is_object())
        profile.mp_preference = *it;

    if (const auto it = object.find("asrRules"); it != object.end() && it->is_object())
    {
        // Two spellings of one GUID collapse into one entry; the later value wins.
        for (const auto& [guid, action] : it->items())
            profile.asr_rules[normalize_guid(guid)] = as_text(action);
    }

    if (const auto it = object.find("asrOnlyExclusions"); it != object.end() && it->is_array())
    {
        for (const json& entry : *it)
        {
            // A boolean is no path, even where a language would count it as a number.
            if (entry.is_string() || (entry.is_number() && !entry.is_boolean()))
                profile.asr_only_exclusions.push_back(as_text(entry));
        }
    }
    return profile;
}

std::string Profile::to_file_text() const
{
    try
    {
        return to_json_dict().dump(2, ' ', false);
    }
    catch (const json::exception& error)
    {
        throw std::invalid_argument(parse_message(error));
    }
}

std::vector<std::string> preset_names()
{
    std::vector<std::string> names;
    for (const PresetDef& def : PRESETS)
        names.emplace_back(def.key);
    return names;
}

Profile get_preset(std::string_view name, bool is_server)
{
    const std::string wanted = model::ascii_lower(name);
    for (const PresetDef& def : PRESETS)
    {
        if (def.key == wanted)
            return build_preset(def, is_server);
    }
    json known = json::array();
    for (const std::string& key : preset_names())
        known.push_back(key);
    throw std::invalid_argument("Unknown preset " + repr_text(name) + "; known: " + repr(known));
}
} // namespace cvn::model
