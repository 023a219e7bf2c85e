/*
 * Keeps track of which plain setting keys Tamper Protection guards: a fixed documented set plus
 * keys observed in this and earlier runs. The observed keys are stored as a JSON object with a
 * "keys" array in the app data folder. They are loaded lazily into g_observed under g_mutex,
 * merged and rewritten atomically by record_observed, and dropped by reset_observed_cache so the
 * next read reloads them from disk. affected_settings filters a batch by the combined set.
 * shows_intended and verify_applied compare each action's intended value with its live row in a
 * MachineState snapshot.
 */
#include "backend/tamper.h"

#include "backend/asr.h"
#include "backend/machine_state.h"
#include "model/asr_rules.h"
#include "model/settings_schema.h"
#include "util/app_data.h"
#include "util/atomic_file.h"
#include "util/logging.h"

#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

namespace cvn::backend::tamper
{
namespace
{
// The GUI thread and background tasks may both ask; one lock keeps the cache
// and the store in step.
std::mutex g_mutex;
// An empty optional means the store has not been loaded; an empty set means it was loaded and
// holds nothing.
std::optional<std::set<std::string>> g_observed;

const util::Logger& logger()
{
    return util::get_logger("cvn.tamper");
}

// Only plain catalog keys name a setting Tamper Protection can guard; "asr:"
// and "exclusion:" keys are other vocabularies.
bool is_plain_key(const std::string& key)
{
    // "realtime_monitoring" passes, while "" and any key containing ':' fail. The filter is
    // applied both when reading the store and when recording.
    return !key.empty() && key.find(':') == std::string::npos;
}

std::filesystem::path store_path()
{
    return util::app_data_dir() / std::string(OBSERVED_FILE);
}

// A missing file, a non-object document, or a missing or non-array "keys" each give an empty set.
// Bad entries are skipped one by one, and any exception is logged and also gives an empty set.
std::set<std::string> read_store()
{
    std::set<std::string> keys;
    try
    {
        const std::filesystem::path path = store_path();
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error))
            return keys;
        const std::optional<json> parsed = try_parse_json_file(path, JSON_OBSERVED_STORE);
        if (!parsed || !parsed->is_object())
            return keys;
        const json& doc = *parsed;
        const auto it = doc.find("keys");
        if (it == doc.end() || !it->is_array())
            return keys;
        for (const json& entry : *it)
        {
            if (entry.is_string() && is_plain_key(entry.get<std::string>()))
                keys.insert(entry.get<std::string>());
        }
    }
    catch (const std::exception& error)
    {
        logger().warning(std::string("Could not read the Tamper Protection observations: ") + error.what());
        keys.clear();
    }
    return keys;
}

// Replaces the store in one step so a crash never leaves half a list behind.
void write_store(const std::set<std::string>& keys)
{
    json doc = json::object();
    doc["keys"] = json::array();
    for (const std::string& key : keys)
        doc["keys"].push_back(key);
    // The sorted set makes the file list its keys in order. An indent of -1 writes one compact
    // line, and the replace handler substitutes invalid UTF-8 instead of throwing.
    const std::string text = doc.dump(-1, ' ', false, json::error_handler_t::replace);

    const std::filesystem::path path = store_path();
    // Exceptions from the write reach record_observed, which logs them.
    util::write_file_atomic(path, text);
}

// The cached set, loaded on first use. The caller holds g_mutex.
std::set<std::string>& observed_locked()
{
    // Only the first call reads the disk; later calls return the cache even if the file has
    // changed since.
    if (!g_observed)
        g_observed = read_store();
    return *g_observed;
}

// A null member is treated like a missing one, and a row that is not an object has no members.
std::optional<json> member(const json& row, const char* key)
{
    if (!row.is_object())
        return std::nullopt;
    const auto it = row.find(key);
    if (it == row.end() || it->is_null())
        return std::nullopt;
    return *it;
}

std::string label_of(const json& row, const char* field, const std::string& fallback)
{
    const std::optional<json> label = member(row, field);
    // An empty label falls back as well, so a row never shows a blank name.
    if (label && label->is_string() && !label->get<std::string>().empty())
        return label->get<std::string>();
    return fallback;
}
} // namespace

const std::set<std::string>& documented_protected_keys()
{
    // Microsoft's list of settings Tamper Protection locks, plus script
    // scanning: Set-MpPreference documents that DisableScriptScanning can be
    // changed only while Tamper Protection is off.
    static const std::set<std::string> keys{
        "maps_reporting",      "ioav_protection",     "archive_scanning", "behavior_monitoring",
        "block_at_first_seen", "realtime_monitoring", "script_scanning",
    };
    // The set is built once and returned by reference, so is_protected can test it without taking
    // the lock.
    return keys;
}

std::set<std::string> observed_protected_keys()
{
    const std::lock_guard lock(g_mutex);
    // Returns a copy, so the caller holds no reference into the locked cache.
    return observed_locked();
}

void record_observed(const std::vector<std::string>& keys)
{
    std::set<std::string> fresh;
    for (const std::string& key : keys)
    {
        if (is_plain_key(key))
            fresh.insert(key);
    }
    // With no plain key there is nothing to add, so neither the lock nor the disk is touched.
    if (fresh.empty())
        return;

    const std::lock_guard lock(g_mutex);
    // The merge and the write both happen under the lock, so two callers recording at once cannot
    // overwrite each other's keys.
    std::set<std::string> merged = observed_locked();
    merged.insert(fresh.begin(), fresh.end());
    try
    {
        write_store(merged);
    }
    catch (const std::exception& error)
    {
        // The marks still hold for this run; only the next start loses them.
        logger().warning(std::string("Could not save the Tamper Protection observations: ") + error.what());
    }
    // The cache is updated even when the write failed.
    g_observed = std::move(merged);
}

void reset_observed_cache()
{
    const std::lock_guard lock(g_mutex);
    // The next reader reloads the store from disk.
    g_observed.reset();
}

std::set<std::string> protected_keys()
{
    std::set<std::string> keys = documented_protected_keys();
    const std::set<std::string> observed = observed_protected_keys();
    keys.insert(observed.begin(), observed.end());
    return keys;
}

bool is_protected(std::string_view key)
{
    const std::string text(key);
    // Documented keys are answered without locking, and only the observed set needs the mutex.
    if (documented_protected_keys().count(text) != 0)
        return true;
    const std::lock_guard lock(g_mutex);
    return observed_locked().count(text) != 0;
}

bool is_active(const json& capability)
{
    if (!capability.is_object() || capability.empty())
        return false;
    const auto it = capability.find("is_tamper_protected");
    // Only a JSON boolean true counts; a missing key, the string "true" or an empty object all
    // mean inactive.
    return it != capability.end() && it->is_boolean() && it->get<bool>();
}

std::vector<Action> affected_settings(const std::vector<Action>& actions)
{
    const std::set<std::string> guarded = protected_keys();
    std::vector<Action> out;
    for (const Action& action : actions)
    {
        // Only set actions are considered; ASR actions never count as affected.
        if (action.kind == KIND_SET && guarded.count(action.setting_key) != 0)
            out.push_back(action);
    }
    return out;
}

namespace
{
struct LiveRow
{
    std::optional<json> live;
    std::string label;
};

// The live value and label of a set or ASR action's row; no live value when the row is missing or unknown.
LiveRow live_row(const Action& action, const MachineState& state)
{
    // The label starts as the setting key and is replaced only when a matching row is found.
    LiveRow out{std::nullopt, action.setting_key};
    if (action.kind == KIND_ASR && action.setting_key.starts_with(KEY_ASR_PREFIX) && state.asr_config.is_array())
    {
        // Rows are matched on their normalized GUID, so the GUID's spelling on either side does
        // not matter. The first matching row wins.
        const std::string guid = model::normalize_guid(action.setting_key.substr(KEY_ASR_PREFIX.size()));
        for (const json& row : state.asr_config)
        {
            const std::optional<json> id = member(row, "guid");
            if (!id || !id->is_string() || model::normalize_guid(id->get<std::string>()) != guid)
                continue;
            // A mode that could not be read says nothing about the write.
            const std::optional<json> known = member(row, "state_known");
            if (known && known->is_boolean() && !known->get<bool>())
                return out;
            std::optional<json> live = member(row, "action");
            if (live && live->is_string() && live->get<std::string>() == ASR_ACTION_UNKNOWN)
                return out;
            out.live = std::move(live);
            out.label = label_of(row, "name", action.setting_key);
            return out;
        }
    }
    else if (action.kind == KIND_SET && state.settings.is_array())
    {
        for (const json& row : state.settings)
        {
            const std::optional<json> key = member(row, "key");
            // Set rows need an exact key match; a null or missing "current" leaves no live value.
            if (!key || !key->is_string() || key->get<std::string>() != action.setting_key)
                continue;
            out.live = member(row, "current");
            out.label = label_of(row, "label", action.setting_key);
            return out;
        }
    }
    return out;
}
} // namespace

std::optional<bool> shows_intended(const Action& action, const MachineState& state, json* live)
{
    const LiveRow row = live_row(action, state);
    if (!row.live)
        return std::nullopt;
    if (live != nullptr)
        *live = *row.live;
    // An action without a new value is compared as JSON null. The live out-parameter is written
    // only when a live value is known.
    return model::same_feature_state(*row.live, action.new_value.value_or(json(nullptr)));
}

std::vector<json> verify_applied(const std::vector<Action>& applied, const MachineState& state)
{
    std::vector<json> blocked;
    for (const Action& action : applied)
    {
        const LiveRow row = live_row(action, state);
        // An action whose live value is unknown cannot be judged, so it is skipped rather than
        // reported as blocked.
        if (!row.live)
            continue;
        const json intended = action.new_value.value_or(json(nullptr));
        if (model::same_feature_state(*row.live, intended))
            continue;
        // Each blocked entry records the key, the row's label, the intended value and the live
        // value.
        json record = json::object();
        record["setting_key"] = action.setting_key;
        record["label"] = row.label;
        record["intended"] = intended;
        record["live"] = *row.live;
        blocked.push_back(std::move(record));
    }
    return blocked;
}
} // namespace cvn::backend::tamper
