#pragma once

#include "json.h"

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The data side of the fleet deployment script: the entries an administrator chose to embed, taken from a
// machine's state, and the text rules the script's header needs. The renderer itself needs the policy
// registry map and the exclusion gate, so it lives in backend/deploy_script.h.
namespace cvn::model
{
// The profile cannot be rendered as a safe fleet script; the message is shown to the user unchanged.
class ScriptExportError : public std::invalid_argument
{
public:
    using std::invalid_argument::invalid_argument;
};

// One (rule GUID, path) pair of a per-rule ASR exclusion, as given (neither part cleaned yet).
using RuleExclusionPair = std::pair<std::string, std::string>;

// The reviewed allow-list and exclusion entries an administrator embeds in a fleet script. The script only
// ever adds them, never removes anything.
struct Additions
{
    std::vector<std::string> cfa_protected;
    std::vector<std::string> cfa_allowed;
    std::vector<std::string> exclusion_paths;
    std::vector<std::string> exclusion_extensions;
    std::vector<std::string> exclusion_processes;
    std::vector<std::string> exclusion_ips;
    std::vector<std::string> asr_only_exclusions;
    std::vector<RuleExclusionPair> asr_rule_exclusions;

    // The number of entries over all eight lists.
    std::size_t total() const;
};

// One list kind of Additions: its member, the Defender parameter it is added to, and its label in messages
// and in the script.
struct AdditionKind
{
    std::vector<std::string> Additions::*member;
    std::string_view param;
    std::string_view label;
};

// The seven plain list kinds, in the order the script processes them everywhere.
inline constexpr std::array<AdditionKind, 7> ADDITION_LIST_KINDS{{
    {&Additions::cfa_protected, "ControlledFolderAccessProtectedFolders", "CFA protected folder"},
    {&Additions::cfa_allowed, "ControlledFolderAccessAllowedApplications", "CFA allowed app"},
    {&Additions::exclusion_paths, "ExclusionPath", "Exclusion path"},
    {&Additions::exclusion_extensions, "ExclusionExtension", "Exclusion extension"},
    {&Additions::exclusion_processes, "ExclusionProcess", "Exclusion process"},
    {&Additions::exclusion_ips, "ExclusionIpAddress", "Exclusion IP address"},
    {&Additions::asr_only_exclusions, "AttackSurfaceReductionOnlyExclusions", "ASR-only exclusion"},
}};
inline constexpr std::string_view RULE_EXCLUSION_LABEL = "ASR per-rule exclusion";

// Which lists additions_from_state takes from the state; every list is opted out by default.
struct AdditionsSelection
{
    bool cfa_protected = false;
    bool cfa_allowed = false;
    bool exclusion_paths = false;
    bool exclusion_extensions = false;
    bool exclusion_processes = false;
    bool exclusion_ips = false;
    bool asr_only_exclusions = false;
    bool asr_rule_exclusions = false;
};

// The opted-in lists of a machine state in its JSON form (serializable_state): "exclusions" path, extension,
// process and ip; "cfa" protected_folders and allowed_apps; "asr_global_exclusions"; and the
// "asr_rule_exclusions" rows that are maps with a non-empty "guid" and "path". Anything that is not a map or
// a list reads as empty; every entry is converted to text. Nothing is cleaned here. Never throws.
Additions additions_from_state(const json& state, const AdditionsSelection& selection = {});

// The text on one line: every run of white space (line breaks and the Unicode spaces included) becomes one
// blank, the ends are trimmed; invalid UTF-8 becomes U+FFFD. Never throws.
std::string single_line(std::string_view text);

// The text without white space (as single_line knows it) at either end. Never throws.
std::string trim_space(std::string_view text);

// Whether the text holds a character below code 32, DEL, or one that starts a new line in an editor (NEL,
// the line and paragraph separators). Never throws.
bool has_control_or_line_break(std::string_view text);

// single_line, and every "#>" becomes "# >", so the text can neither close a PowerShell block comment nor
// start a new line in it. Never throws.
std::string comment_safe(std::string_view text);
} // namespace cvn::model
