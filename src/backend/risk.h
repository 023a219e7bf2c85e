#pragma once

#include "backend/powershell.h"
#include "json.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How risky an exclusion proposal is, from two signals: the Authenticode signature of the file behind it and the
// trust class of the folder it lives in. A check that failed is never read optimistically, and a file that has
// vanished since it ran is the most suspicious case of all.
namespace cvn::backend
{
// Risk tiers; only the low tier may ever be pre-selected.
inline constexpr std::string_view TIER_LOW = "low";
inline constexpr std::string_view TIER_MEDIUM = "medium";
inline constexpr std::string_view TIER_HIGH = "high";

// Signature statuses.
inline constexpr std::string_view SIG_VALID = "valid";
inline constexpr std::string_view SIG_UNSIGNED = "unsigned";
inline constexpr std::string_view SIG_FILE_MISSING = "file_missing";
inline constexpr std::string_view SIG_CHECK_FAILED = "check_failed";

// Path trust classes.
inline constexpr std::string_view TRUST_TRUSTED = "trusted";
inline constexpr std::string_view TRUST_NEUTRAL = "neutral";
inline constexpr std::string_view TRUST_SUSPICIOUS = "suspicious";

// The per-path result of the signature batch.
struct SignatureRecord
{
    std::string status = std::string(SIG_CHECK_FAILED);
    std::optional<std::string> signer;

    friend bool operator==(const SignatureRecord&, const SignatureRecord&) = default;
};

// The roots path trust is measured against, in test order. Each entry is a folder as text (any spelling).
struct TrustRoots
{
    std::vector<std::string> suspicious;
    std::vector<std::string> trusted;
};

// The roots named by an environment map (variable names in any letter case, empty values skipped): trusted
// PROGRAMFILES, PROGRAMFILES(X86), PROGRAMW6432, SYSTEMROOT; suspicious TEMP, TMP, USERPROFILE\Downloads,
// USERPROFILE\AppData\Local\Temp, PUBLIC, then the user-writable folders under SYSTEMROOT
// (util::WINDOWS_USER_WRITABLE). Never throws.
TrustRoots trust_roots_from_environment(const Environment& environment);

// The roots of this machine, all from the system's known folders (which the user's environment cannot
// redirect): the installation folders trusted; the user's temporary folder, Downloads, AppData\Local\Temp,
// the Public folder and the user-writable folders under the Windows folder suspicious. Never throws.
TrustRoots system_trust_roots();

// TRUST_SUSPICIOUS when the path lies under a suspicious root (tested first), TRUST_TRUSTED under a trusted
// root, TRUST_NEUTRAL otherwise and for an absent or blank path. Path and roots are compared as Windows
// resolves them (util::normalize_windows_path: "." and "..", namespace prefixes and trailing dots undone, so
// "C:\Program Files\..\Users\x\Downloads\a.exe" is in Downloads), ignoring letter case; a root matches
// only at a folder boundary. Never throws.
std::string classify_path_trust(const std::optional<std::string>& path, const TrustRoots& roots);
// The same against the roots an environment map names.
std::string classify_path_trust(const std::optional<std::string>& path, const Environment& environment);
// The same against this machine's roots (system_trust_roots).
std::string classify_path_trust(const std::optional<std::string>& path);

// The SIG_ value of an Authenticode status as the batch reports it (trimmed, any case): Valid, NotSigned and the
// batch's own "missing"; everything else, "error" and absent included, is SIG_CHECK_FAILED.
std::string map_signature_status(const json& status);

// The signature batch script for these paths (CR LF line ends), every path a single-quoted literal.
std::string signature_script(const std::vector<std::string>& paths);

// One record for every distinct non-empty path. With FETCH the paths are checked in as few PowerShell runs as
// the command-line limit allows; otherwise raw (JSON text, a list or a single map) is the batch output and
// nothing runs. Every failure (no PowerShell, time-out, non-zero exit, output that is not a list of rows, a path
// missing from the output or one too long to check) leaves SIG_CHECK_FAILED; rows match their path exactly.
// Never throws for PowerShell trouble.
std::map<std::string, SignatureRecord> signature_statuses(const std::vector<std::string>& paths,
                                                          const Raw& raw = FETCH);

// The tier of a signature status and a path trust class: suspicious or an unverifiable file is high, valid
// and trusted is low, everything else medium.
std::string assess(std::string_view signature, std::string_view path_trust);

// assess, except that a code runner (util::CODE_RUNNERS: script hosts, MSBuild, installutil, regsvr32, ...) is
// always high: excluding one excludes whatever it is made to run.
std::string assess_path(std::string_view signature, std::string_view path_trust, std::string_view path);

// The trust class once the folder's rights are known: a path that would be trusted but whose folder
// non-administrators can write (platform::windows_folder_writable_by_others says so) is only neutral, since
// anyone could have put the file there. Every other class, and a folder whose rights cannot be told, stays.
std::string trust_with_folder_rights(std::string_view path_trust, std::string_view path);
} // namespace cvn::backend
