#pragma once

#include "json.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Profiles: a named desired state of Defender (Set-MpPreference values, ASR rule
// modes, global ASR-only exclusions), kept in a JSON file so one vetted baseline
// can be applied identically on another machine, and the built-in presets.
namespace cvn::model
{
inline constexpr int PROFILE_VERSION = 1;

// The refusal of a profile whose "version" this program does not read; {version} is the value in printed form,
// {supported} PROFILE_VERSION. Front ends translate it.
inline constexpr std::string_view PROFILE_VERSION_REFUSED =
    "Profile version {version} is not understood; this program reads version {supported}.";

// A profile written for another version of the format: reading it as this one could apply what it never meant.
// what() is PROFILE_VERSION_REFUSED filled in; version() the value in printed form.
class UnknownProfileVersion : public std::invalid_argument
{
public:
    explicit UnknownProfileVersion(std::string version);
    const std::string& version() const noexcept { return m_version; }

private:
    std::string m_version;
};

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
    // Lenient reading: a missing or wrongly typed section reads as empty, unknown keys are ignored. The version
    // is the exception: a missing or null "version" is PROFILE_VERSION, and any other value that does not
    // convert to it throws UnknownProfileVersion. Throws std::invalid_argument "profile must be a JSON object"
    // for anything but an object.
    static Profile from_json_dict(const json& object);

    // The file's bytes (UTF-8, non-ASCII kept, two-space indent, no final newline); util::save_profile writes
    // them and util::load_profile reads them back. Throws std::invalid_argument when a text in the profile is
    // not UTF-8.
    std::string to_file_text() const;
};

// The four preset keys in order.
std::vector<std::string> preset_names();

// A new preset profile for the machine role; the name is matched in lower case. Throws
// std::invalid_argument "Unknown preset {'name'}; known: [...]" for an unknown name.
Profile get_preset(std::string_view name, bool is_server = false);
} // namespace cvn::model
