#pragma once

#include "json.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Profiles: a named desired state of Defender (Set-MpPreference values, ASR rule
// modes, global ASR-only exclusions), kept in a JSON file so one vetted baseline
// can be applied identically on another machine, and the built-in presets.
namespace cvn::model
{
inline constexpr int PROFILE_VERSION = 1;

struct Profile
{
    std::string name;
    // Set-MpPreference parameter -> raw parameter value as written (an object, in file order).
    json mp_preference = json::object();
    // Rule GUID (normalised on load) -> ASR action name as text (an object of texts, in file order).
    json asr_rules = json::object();
    std::vector<std::string> asr_only_exclusions;
    int version = PROFILE_VERSION;
    std::string created; // year-month-day, or empty
    std::string note;

    // The file's object, keys "name", "version", "created" (today's local date when empty), "note",
    // "mpPreference", "asrRules", "asrOnlyExclusions" in this order.
    json to_json_dict() const;
    // Lenient reading: a missing or wrongly typed section reads as empty, unknown keys are ignored.
    // Throws std::invalid_argument "profile must be a JSON object" for anything but an object.
    static Profile from_json_dict(const json& object);

    // The file's bytes (UTF-8, non-ASCII kept, two-space indent, no final newline); util::save_profile writes
    // them. Throws std::invalid_argument when a text in the profile is not UTF-8.
    std::string to_file_text() const;
    // A profile from a file's bytes. Throws std::invalid_argument "not valid UTF-8 (byte n)", "not valid JSON
    // (...)" (the bounds of JSON_PROFILE included) or "profile must be a JSON object".
    static Profile from_text(std::string_view text);
    // Reads a profile file. Every failure (unreadable file, invalid UTF-8 or JSON, larger or deeper than a
    // profile may be, not an object) throws std::runtime_error whose message names the file and the problem.
    static Profile load(const std::filesystem::path& path);
};

// The four preset keys in order.
std::vector<std::string> preset_names();

// A new preset profile for the machine role; the name is matched in lower case. Throws
// std::invalid_argument "Unknown preset {'name'}; known: [...]" for an unknown name.
Profile get_preset(std::string_view name, bool is_server = false);
} // namespace cvn::model
