#pragma once

#include "model/profiles.h"
#include "model/script_export.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The fleet deployment script: one self-contained Windows PowerShell 5.1 script that brings any machine to a
// profile's baseline and only ever strengthens it. Generated from the same catalogs and policy registry map
// the program uses, so it cannot disagree with what the program would do on the machine itself.
namespace cvn::backend
{
// Refusal messages of the renderer (the entry-cleaning ones start with the entry's kind label).
inline constexpr std::string_view PROFILES_DIFFER_ERROR =
    "desktop and server profile differ in mpPreference - not exportable as one fleet script";
inline constexpr std::string_view PROFILE_EXCLUSIONS_ERROR =
    "the profile contains ASR exclusions - exclusions WEAKEN protection and are never exported silently; review "
    "them into Additions instead";
inline constexpr std::string_view CONTROL_CHARACTER_ERROR = "control character in generated script";

// The exit codes of the generated script.
inline constexpr int DEPLOY_EXIT_CONVERGED = 0;
inline constexpr int DEPLOY_EXIT_NOT_EFFECTIVE = 1;
inline constexpr int DEPLOY_EXIT_NO_DEFENDER = 2;
inline constexpr int DEPLOY_EXIT_NOT_ADMIN = 3;

// The fleet script for `profile` on workstations and `server_profile` (absent: the same) on servers, with
// the embedded `additions`. CR LF line ends, ASCII apart from embedded values. A pure function; thread-safe.
// Throws model::ScriptExportError when the profiles cannot make a safe script (differing preferences,
// profile exclusions, an unclean entry, an invalid rule GUID, a control character), and the catalog's
// std::invalid_argument when a profile value is not acceptable to the catalog.
std::string render_deploy_script(const model::Profile& profile, const std::optional<model::Profile>& server_profile,
                                 std::string_view version, std::string_view generated_on,
                                 const std::optional<model::Additions>& additions = std::nullopt);

// The risks of the embedded entries the exclusion check warns about, one text per entry ("Exclusion path:
// 'D:\' is a whole drive: ..."), in the order the script embeds them; a front end asks for a conscious
// confirmation before it writes such a script. Throws like render_deploy_script for an entry it refuses.
std::vector<std::string> embedded_entry_warnings(const model::Additions& additions);

// Writes the script as UTF-8 with a byte-order mark (Windows PowerShell reads a file without one in the ANSI
// code page) through a temporary file in the same folder renamed over `path`, so a reader never sees half a
// script. Throws std::system_error naming the file when it cannot; no temporary file is left behind.
void write_deploy_script(const std::filesystem::path& path, std::string_view text);
} // namespace cvn::backend
