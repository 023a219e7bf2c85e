#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The one exclusion check. An exclusion is the one thing this program writes that can silently open a
// machine, so every entry that is about to become one (builders, the plan engine, profile import, learning
// proposals, event remedies, the fleet script and its PowerShell twin) is first read the way Defender will
// read it and judged: refused outright (no override), warned (the user must confirm the named risk), or fine.
namespace cvn::util
{
// The list an entry is meant for; each judges by its own rules.
enum class ExclusionList
{
    path,                 // ExclusionPath: a file or folder
    process,              // ExclusionProcess: a full path or an image name
    extension,            // ExclusionExtension
    ip,                   // ExclusionIpAddress
    asr,                  // a global or per-rule ASR exclusion (a file or folder)
    cfa_allowed_app,      // ControlledFolderAccessAllowedApplications (a program file)
    cfa_protected_folder, // ControlledFolderAccessProtectedFolders: protects, so only what cannot work is refused
};

enum class Verdict
{
    fine,
    warn,
    refuse,
};

// "fine", "warn", "refuse".
std::string_view verdict_name(Verdict verdict);

// The reason codes, stable across the program, the fleet script and the shared table of test cases.
//
// How wildcards are judged. An entry with "*" or "?" in any segment is judged against every folder and file it
// can match, the way Defender expands it: "*" stands for any run of characters within one segment, "?" for one,
// and a folder pattern takes everything below what it matches. A last segment whose name part is nothing but
// wildcards ("*", "*.*", "*.exe", "*.log") takes the folder's whole content, so "C:\Program Files\*" is
// judged as C:\Program Files itself. For the lists that act on programs (process exclusions, ASR exclusions,
// allowed apps), a last segment that matches every program ("*", "*.*", "*.exe", "*.ex?") is judged by the
// folders it reaches: every program of the Windows folder, System32 or SysWOW64 (C:\Windows\*,
// C:\Windows\System32\*.exe, %SystemRoot%\SysWOW64\*, C:\Windows\*\*.exe) is refused as a process
// exclusion or allowed app, and warned as a code runner as an ASR exclusion (the same ASR exclusion of the
// folder itself is a warned system folder); the programs of the folders Windows keeps its other interpreters
// in (WINDOWS_INTERPRETER_HOMES) are warned as code runners. Any other name pattern ("c?d.exe",
// "powershell*.exe", "mshta.ex?") is matched against CODE_RUNNERS and ABUSED_PROCESSES with the same wildcard
// rules, wherever it lies. Reasons of a wildcard entry name what it matches.
//
// Refusals:
inline constexpr std::string_view CODE_CONTROL_CHARACTER = "control-character";
inline constexpr std::string_view CODE_INVALID_TEXT = "invalid-text";
inline constexpr std::string_view CODE_EMPTY = "empty";
inline constexpr std::string_view CODE_EVERYTHING = "everything";
inline constexpr std::string_view CODE_RELATIVE = "relative";
inline constexpr std::string_view CODE_UNKNOWN_VARIABLE = "unknown-variable";
inline constexpr std::string_view CODE_SYSTEM_DRIVE = "system-drive";
inline constexpr std::string_view CODE_WILDCARD_DRIVE = "wildcard-drive";
inline constexpr std::string_view CODE_DEVICE_PATH = "device-path";
inline constexpr std::string_view CODE_SERVER_ROOT = "server-root";
inline constexpr std::string_view CODE_ADMIN_SHARE = "admin-share";
inline constexpr std::string_view CODE_PROCESS_WILDCARD = "process-wildcard";
inline constexpr std::string_view CODE_NOT_AN_EXTENSION = "not-an-extension";
inline constexpr std::string_view CODE_NOT_AN_ADDRESS = "not-an-address";
// Every program of the Windows folder, System32 or SysWOW64 as a process exclusion or allowed app.
inline constexpr std::string_view CODE_SYSTEM_PROGRAMS = "system-programs";
// An IPv4 range shorter than /8, an IPv6 range shorter than /16, or an IPv6 range that holds more than an IPv4
// /8 in its IPv4-mapped or -translated form (EMBEDDED_IPV4_PREFIXES).
inline constexpr std::string_view CODE_HUGE_RANGE = "huge-range";
// Entries of one address list that together cover every IPv4 or every IPv6 address (check_address_list).
inline constexpr std::string_view CODE_WHOLE_FAMILY = "whole-family";
// Warnings:
inline constexpr std::string_view CODE_DRIVE_ROOT = "drive-root";
inline constexpr std::string_view CODE_IMAGE_NAME = "image-name";
inline constexpr std::string_view CODE_SYSTEM_FOLDER = "system-folder";
inline constexpr std::string_view CODE_USER_WRITABLE = "user-writable";
inline constexpr std::string_view CODE_CODE_RUNNER = "code-runner";
inline constexpr std::string_view CODE_EXECUTABLE_EXTENSION = "executable-extension";
// One of this program's own additions to Microsoft's extensions (CVN_EXTENSIONS).
inline constexpr std::string_view CODE_CVN_EXTENSION = "cvn-extension";
// An 8.3 short name ("LONGNA~1") that is not the standard short form of a known folder (STANDARD_SHORT_NAMES):
// it may stand for any folder whose name starts so, and is judged as that pattern as well.
inline constexpr std::string_view CODE_SHORT_NAME = "short-name";
// An IPv4 range of /8 to /15 or an IPv6 range of /16 to /31 (or their IPv4-mapped and -translated forms).
inline constexpr std::string_view CODE_WIDE_RANGE = "wide-range";

// Programs that run whatever script, library or command they are handed. As an exclusion or allowed app
// they let anything through; as a learning proposal they are never pre-selected. Lower case.
inline constexpr std::string_view CODE_RUNNERS[]{"addinprocess.exe",
                                                 "addinprocess32.exe",
                                                 "addinutil.exe",
                                                 "bash.exe",
                                                 "bginfo.exe",
                                                 "bitsadmin.exe",
                                                 "cdb.exe",
                                                 "certutil.exe",
                                                 "cmd.exe",
                                                 "cmstp.exe",
                                                 "csc.exe",
                                                 "cscript.exe",
                                                 "csi.exe",
                                                 "dbghost.exe",
                                                 "dbgsvc.exe",
                                                 "dnx.exe",
                                                 "dotnet.exe",
                                                 "fsi.exe",
                                                 "fsianycpu.exe",
                                                 "hh.exe",
                                                 "installutil.exe",
                                                 "java.exe",
                                                 "javaw.exe",
                                                 "jsc.exe",
                                                 "kd.exe",
                                                 "msbuild.exe",
                                                 "mshta.exe",
                                                 "msiexec.exe",
                                                 "msxsl.exe",
                                                 "node.exe",
                                                 "ntkd.exe",
                                                 "ntsd.exe",
                                                 "powershell.exe",
                                                 "powershell_ise.exe",
                                                 "presentationhost.exe",
                                                 "psexec.exe",
                                                 "pwsh.exe",
                                                 "python.exe",
                                                 "pythonw.exe",
                                                 "rcsi.exe",
                                                 "regasm.exe",
                                                 "regsvcs.exe",
                                                 "regsvr32.exe",
                                                 "rundll32.exe",
                                                 "schtasks.exe",
                                                 "vbc.exe",
                                                 "windbg.exe",
                                                 "wmic.exe",
                                                 "wscript.exe",
                                                 "wsl.exe"};

// The other processes Microsoft's list of common exclusion mistakes names (applications attacks abuse, and
// libraries that host PowerShell). Lower case.
inline constexpr std::string_view ABUSED_PROCESSES[]{
    "acrord32.exe", "excel.exe",    "iexplore.exe", "lxssmanager.dll",
    "outlook.exe",  "powerpnt.exe", "svchost.exe",  "system.management.automation.dll",
    "winword.exe",  "wuauclt.exe"};

// The file extensions Microsoft's list of common exclusion mistakes names: programs, scripts, archives and
// the file types attacks use (a compressed kernel module is "ko.gz", which neither "ko" nor "gz" matches as a
// whole). Lower case, without the dot.
inline constexpr std::string_view EXECUTABLE_EXTENSIONS[]{
    "7z",  "bat",  "bin", "cab", "cmd",  "com", "cpl", "dll", "exe",   "fla", "gif", "gz",  "hta",
    "inf", "java", "jar", "job", "jpeg", "jpg", "js",  "ko",  "ko.gz", "msi", "ocx", "png", "ps1",
    "py",  "rar",  "reg", "scr", "sys",  "tar", "tmp", "url", "vbe",   "vbs", "wsf", "zip"};

// This program's own additions: PowerShell modules, shortcuts, program information files and management
// consoles run code just as well. Lower case, without the dot.
inline constexpr std::string_view CVN_EXTENSIONS[]{"lnk", "msc", "pif", "psm1"};

// Folders under the Windows folder that every user can write to: files dropped there run as if they were part
// of Windows. Relative to the Windows folder.
inline constexpr std::string_view WINDOWS_USER_WRITABLE[]{
    "Temp",
    "Tasks",
    "Tracing",
    "Registration\\CRMLog",
    "System32\\Tasks",
    "System32\\Tasks_Migrated",
    "System32\\spool\\PRINTERS",
    "System32\\spool\\SERVERS",
    "System32\\spool\\drivers\\color",
    "System32\\FxsTmp",
    "System32\\com\\dmp",
    "System32\\Microsoft\\Crypto\\RSA\\MachineKeys",
    "SysWOW64\\Tasks",
    "SysWOW64\\FxsTmp",
    "SysWOW64\\com\\dmp",
    "SysWOW64\\Microsoft\\Crypto\\RSA\\MachineKeys",
    "debug\\WIA",
    "PLA\\Reports",
    "PLA\\Rules",
    "PLA\\Templates",
};

// Folders under the Windows folder that are the heart of it: warned like the Windows folder itself.
inline constexpr std::string_view WINDOWS_SYSTEM[]{"System32", "SysWOW64"};
// Folders under the Windows folder that Microsoft names as never to be excluded: warned with all below them.
inline constexpr std::string_view WINDOWS_NEVER[]{"Prefetch", "System32\\spool", "System32\\CatRoot2"};

// Folders under the Windows folder that hold interpreters beyond the Windows folder, System32 and SysWOW64
// themselves (PowerShell, WMIC, the .NET compilers and MSBuild): a pattern that matches every program there
// is a code runner. "*" stands for any one folder.
inline constexpr std::string_view WINDOWS_INTERPRETER_HOMES[]{
    "System32\\WindowsPowerShell\\v1.0", "SysWOW64\\WindowsPowerShell\\v1.0", "System32\\wbem", "SysWOW64\\wbem",
    "Microsoft.NET\\Framework\\*",       "Microsoft.NET\\Framework64\\*"};

// Where an 8.3 short name is the standard one and what it stands for: in the root of the system drive
// ("drive") or in a user profile ("profile"). A short name anywhere else is CODE_SHORT_NAME.
struct ShortName
{
    std::string_view under;
    std::string_view short_name;
    std::string_view long_name;
};
inline constexpr ShortName STANDARD_SHORT_NAMES[]{{"drive", "PROGRA~1", "Program Files"},
                                                  {"drive", "PROGRA~2", "Program Files (x86)"},
                                                  {"drive", "PROGRA~3", "ProgramData"},
                                                  {"profile", "DOCUME~1", "Documents"},
                                                  {"profile", "DOWNLO~1", "Downloads"}};

// The IPv6 prefixes that carry an IPv4 address in their last 32 bits (IPv4-mapped, IPv4-translated and the
// NAT64 well-known prefix): a range inside one is judged by the IPv4 range it stands for.
inline constexpr std::string_view EMBEDDED_IPV4_PREFIXES[]{"::ffff:0:0/96", "::ffff:0:0:0/96", "64:ff9b::/96"};

// Whether a path's file name (after the last "\" or "/") is one of CODE_RUNNERS, in any letter case.
bool is_code_runner(std::string_view path);

// The facts of the machine the entry is judged against.
struct ExclusionContext
{
    // LocalSystem's environment (platform::system_environment): names compared without letter case.
    std::vector<std::pair<std::string, std::string>> environment;
    // Folders known beyond what the environment names: the current user's profile and temporary folder.
    std::vector<std::string> user_profiles;
    std::vector<std::string> temp_folders;
};

// A Windows path as Windows resolves it, for comparing: "/" as "\\", the \\?\, \??\ and \\.\ prefixes dropped,
// \\?\UNC\ and administrative shares (\\server\C$, ADMIN$, PRINT$) mapped, NTFS stream suffixes (::$DATA,
// ::$INDEX_ALLOCATION) removed, "." and ".." collapsed, trailing dots and blanks removed from each segment and
// share name, the drive letter in lower case. Variables are not expanded. Text that names no
// drive or share path comes back trimmed with its slashes turned. Never throws.
std::string normalize_windows_path(std::string_view path);

// This machine's facts: the platform's system environment and known folders. Never throws.
ExclusionContext machine_exclusion_context();

// The facts of a standard 64-bit Windows installation on C: (what LocalSystem's environment holds there):
// how an entry is judged for machines this one cannot see, such as the targets of a fleet script.
const ExclusionContext& standard_exclusion_context();

struct ExclusionVerdict
{
    Verdict verdict = Verdict::fine;
    // The refusal's code, or every warning's code in order; empty when fine.
    std::vector<std::string> codes;
    // For people, translated: what is wrong with the entry, each reason after the quoted entry
    // ("'D:\' is a whole drive: ..."); empty when fine.
    std::string message;
    // What Defender will match: the path with its variables expanded, its notation undone and its dots
    // collapsed; the extension without its dot; the address as given. Empty when refused before that.
    std::string resolved;
};

// What a code says about an entry, translated, as the messages put it after the quoted entry ("covers the whole
// system drive"). A non-empty `detail` follows the text of CODE_UNKNOWN_VARIABLE (the variable's name), of
// CODE_WHOLE_FAMILY in its place ("IPv4"), and of every other code in parentheses (what a wildcard entry
// matches, the share of the address space a range covers). Without a detail the text is the start of the one
// with it, CODE_WHOLE_FAMILY aside.
std::string exclusion_reason_text(std::string_view code, const std::string& detail = {});

// Judges one entry for a list. The entry is judged as it will be written (trim_entry of util/paths.h); nothing
// here changes what is written. Never throws (beyond allocation failure); thread-safe.
ExclusionVerdict check_exclusion(ExclusionList list, std::string_view entry, const ExclusionContext& context);
// The same against this machine's facts.
ExclusionVerdict check_exclusion(ExclusionList list, std::string_view entry);

// What an address list becomes when it grows, judged as a whole.
struct AddressListVerdict
{
    Verdict verdict = Verdict::fine; // fine or refuse
    // CODE_WHOLE_FAMILY when refused; empty when fine.
    std::vector<std::string> codes;
    // The entries that together cover the family, in list order (the listed ones first), as given: each one
    // that no other entry of the list contains. Empty when fine.
    std::vector<std::string> entries;
    // For people, translated: the quoted entries (the first ADDRESS_LIST_SHOWN of them, then how many more) and
    // the family they cover; empty when fine.
    std::string message;
};
inline constexpr std::size_t ADDRESS_LIST_SHOWN = 8;

// Judges the address list `listed` plus `added`: refused when their well-formed entries together cover every
// IPv4 address (IPv4-mapped and -translated IPv6 ranges count for what they stand for) or every IPv6 address
// while `listed` alone does not (a list that is already open is not made worse by growing). IPv6 is judged
// first, so a range that holds the IPv4-mapped block is named for the IPv6 addresses it covers when it does.
// Entries that are no address are left out; each entry's own verdict is check_exclusion's. For a whole list,
// pass it as `added` with nothing `listed`. Never throws (beyond allocation failure); thread-safe.
AddressListVerdict check_address_list(const std::vector<std::string>& listed, const std::vector<std::string>& added);

// An entry the check refuses: an invalid-argument error like the builders' other refusals; what() is the
// translated message.
class ExclusionRefused : public std::invalid_argument
{
public:
    using std::invalid_argument::invalid_argument;
};

// What an add builder writes and what the check said about it.
struct GatedTarget
{
    std::string value;
    ExclusionVerdict verdict;
};

// The gate of every add builder for an exclusion-type value. Path-like lists first pass
// require_exclusion_target (report notation removed, EmptyExclusionTarget when nothing is left); extensions
// and addresses are trimmed by trim_entry. Then the check: a refusal throws ExclusionRefused ("exclusion target 'C:\'
// covers the whole system drive"); a warning comes back in the verdict for the builder to mark.
GatedTarget gate_exclusion_target(ExclusionList list, const std::optional<std::string>& text);
// The gate's judgement without the throw, for callers that name a refused entry and go on with the rest: what it
// would write, and the verdict (nothing left to write is a refusal with CODE_EMPTY).
GatedTarget judge_exclusion_target(ExclusionList list, const std::optional<std::string>& text);

// The tag a warned entry's action carries (its note names the risk), so every front end can ask for a
// conscious confirmation.
inline constexpr std::string_view RISKY_EXCLUSION_TAG = "risky-exclusion";
} // namespace cvn::util
