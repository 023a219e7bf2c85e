/*
 * Finds the actions in a batch that, once they enforce, could stop the running program from
 * starting or from driving Defender, and turns each one into a translated warning plus, where
 * possible, a narrow self-exclusion. trigger maps an action to a risk key using only its kind,
 * setting key and new value. assess pairs each key with its texts and builds a mitigation only
 * when excludable_executable finds the packaged executable in a folder only administrators can
 * write. prepare puts the deduplicated mitigations ahead of the batch. own_entries and
 * is_self_guard_entry later pick out those exclusions in Defender's lists by comparing resolved,
 * case-folded paths.
 */
#include "backend/self_guard.h"

#include "backend/asr.h"
#include "backend/defender_backend.h"
#include "i18n.h"
#include "model/asr_rules.h"
#include "model/settings_schema.h"
#include "model/text.h"
#include "platform/folder_security.h"
#include "platform/process_image.h"

#include <QString>

#include <algorithm>
#include <array>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <utility>

namespace cvn::backend::self_guard
{
namespace
{
// Block executable files unless they meet a prevalence, age or trusted-list criterion.
constexpr std::string_view GUID_PREVALENCE = "01443614-cd74-433a-b99e-2ecdc07bfc25";
// Block execution of potentially obfuscated scripts.
constexpr std::string_view GUID_OBFUSCATED = "5beb7efe-fd9a-4556-801d-275e5ffc04cc";

// These are the SelfRisk::key values that trigger returns and that risk_texts and build_mitigation
// switch on; risk_texts gives any key outside these four the cloud-block texts.
constexpr std::string_view RISK_ASR_PREVALENCE = "asr-prevalence";
constexpr std::string_view RISK_ASR_OBFUSCATED = "asr-obfuscated";
constexpr std::string_view RISK_CFA_BLOCK = "cfa-block";
constexpr std::string_view RISK_CLOUD_BLOCK_LEVEL = "cloud-block-level";

// The file names the program ships under, without ".exe".
constexpr std::array<std::string_view, 2> OWN_EXECUTABLE_NAMES{"corvane", "cvn"};

// The lists build_mitigation writes to.
constexpr std::array<std::string_view, 3> GUARD_LISTS{KEY_ASR_EXCLUSION_GLOBAL, KEY_CFA_ALLOWED_APP, "exclusion:path"};

// The setting values that trigger a risk: controlled_folder_access equal to CFA_BLOCK, and
// cloud_block_level equal to either of the two cloud constants. Any other value of those settings
// triggers nothing.
constexpr std::int64_t CFA_BLOCK = 1;
constexpr std::int64_t CLOUD_HIGH_PLUS = 4;
constexpr std::int64_t CLOUD_ZERO_TOLERANCE = 6;

// Only a mode that enforces can lock the program out; a name in another
// spelling or a code counts as what it names, anything unreadable as nothing.
bool enforcing_asr_mode(const std::optional<json>& value)
{
    // An action with no new value cannot enforce anything.
    if (!value)
        return false;
    try
    {
        // normalize_action throws invalid_argument for a value it cannot read, and the catch below
        // turns that into false; only the enabled and warn names count as enforcing.
        const std::string name = model::normalize_action(*value);
        return name == model::ACTION_ENABLED || name == model::ACTION_WARN;
    }
    catch (const std::invalid_argument&)
    {
        return false;
    }
}

// An absent value stays absent; otherwise convert_to_integer decides whether the JSON reads as a
// whole number.
std::optional<std::int64_t> whole_number(const std::optional<json>& value)
{
    return value ? model::convert_to_integer(*value) : std::nullopt;
}

// The risk key an action triggers, or empty.
std::string_view trigger(const Action& action)
{
    // The rule GUID is normalized after the prefix is cut, so a GUID written another way still
    // matches the constants.
    if (action.kind == KIND_ASR && action.setting_key.starts_with(KEY_ASR_PREFIX))
    {
        // The mode is tested before the GUID, so switching either rule to a non-enforcing mode
        // never produces a warning.
        if (!enforcing_asr_mode(action.new_value))
            return {};
        const std::string guid = model::normalize_guid(action.setting_key.substr(KEY_ASR_PREFIX.size()));
        if (guid == GUID_PREVALENCE)
            return RISK_ASR_PREVALENCE;
        if (guid == GUID_OBFUSCATED)
            return RISK_ASR_OBFUSCATED;
        return {};
    }
    if (action.kind == KIND_SET)
    {
        const std::optional<std::int64_t> value = whole_number(action.new_value);
        // A set action whose value is not a whole number triggers no risk.
        if (!value)
            return {};
        if (action.setting_key == "controlled_folder_access" && *value == CFA_BLOCK)
            return RISK_CFA_BLOCK;
        // For example, cloud_block_level set to CLOUD_HIGH_PLUS gives RISK_CLOUD_BLOCK_LEVEL,
        // while any level other than the two constants gives an empty key.
        if (action.setting_key == "cloud_block_level" && (*value == CLOUD_HIGH_PLUS || *value == CLOUD_ZERO_TOLERANCE))
            return RISK_CLOUD_BLOCK_LEVEL;
    }
    return {};
}

// Title and detail of a risk, translated.
std::pair<std::string, std::string> risk_texts(std::string_view key)
{
    if (key == RISK_ASR_PREVALENCE)
        return {i18n::tr("ASR rule 'block untrusted or low-prevalence executables' can block CVN itself."),
                i18n::tr("This rule blocks programs that are new, rare or unsigned - which the CVN build is. "
                         "Once it enforces, CVN may be blocked from starting.")};
    if (key == RISK_ASR_OBFUSCATED)
        return {i18n::tr("ASR rule 'block obfuscated scripts' can interfere with how CVN talks to Defender."),
                i18n::tr("CVN drives Defender via encoded PowerShell. On some systems this rule flags encoded "
                         "commands, which could stop CVN from reading or applying changes.")};
    if (key == RISK_CFA_BLOCK)
        return {i18n::tr("Controlled Folder Access (Block) can stop CVN from writing its own files."),
                i18n::tr("In Block mode only allowed apps may write to protected folders. If a protected folder "
                         "ever covers CVN's data, its snapshot and change-log writes fail.")};
    // Reached for RISK_CLOUD_BLOCK_LEVEL and for any key not matched above.
    return {i18n::tr("A high cloud block level can block the unsigned CVN program."),
            i18n::tr("At High+ or Zero tolerance, Defender blocks unknown files on the cloud verdict; an unsigned, "
                     "low-reputation CVN build can be caught.")};
}

// The self-exclusion that removes the risk for this executable; absent for the
// obfuscated-scripts rule, whose process is powershell.exe.
std::optional<Action> build_mitigation(std::string_view key, const std::string& exe)
{
    // Each mitigation goes into a different list: global ASR exclusions, CFA allowed apps and path
    // exclusions. These are exactly the GUARD_LISTS, so is_self_guard_entry can recognise them
    // later.
    if (key == RISK_ASR_PREVALENCE)
        return add_global_exclusion_action(exe);
    if (key == RISK_CFA_BLOCK)
        return add_cfa_allowed_app_action(exe);
    if (key == RISK_CLOUD_BLOCK_LEVEL)
        return add_exclusion_action("path", exe);
    return std::nullopt;
}

// Returns the mitigation only when is_risky_exclusion accepts it. An invalid_argument from the
// builder or from the check leaves the risk with its warning and no mitigation.
std::optional<Action> mitigation_for(std::string_view key, const std::string& exe)
{
    try
    {
        std::optional<Action> mitigation = build_mitigation(key, exe);
        // An exclusion the check warns about is never added behind the user's back.
        if (mitigation && !is_risky_exclusion(*mitigation))
            return mitigation;
    }
    catch (const std::invalid_argument&)
    {
        // A path the exclusion gate refuses gets no exclusion, only the warning.
    }
    return std::nullopt;
}

// What Defender matches for a path entry, for comparing: resolved like the exclusion check reads it, without
// trailing separators, case-folded (Windows compares file names without case); empty for an entry that names no
// path.
std::string comparison_key(std::string_view entry, const util::ExclusionContext& context)
{
    // check_exclusion resolves the entry the way the exclusion check reads it, so variables and
    // dots are undone before comparing. A resolved text that comes back empty marks an entry that
    // names no path.
    std::string resolved = util::check_exclusion(util::ExclusionList::path, entry, context).resolved;
    // Trailing separators are dropped, so "C:\P\cvn.exe\" and "C:\P\cvn.exe" give the same key. Qt
    // case folding then covers letters beyond ASCII.
    while (!resolved.empty() && (resolved.back() == '\\' || resolved.back() == '/'))
        resolved.pop_back();
    return QString::fromStdString(resolved).toCaseFolded().toStdString();
}

// Picks one ending per risk. The path shown prefers own_executable and falls back to the
// mitigation's string value when that is absent.
std::string closing_sentence(const SelfRisk& risk, const std::optional<std::string>& exe)
{
    if (risk.mitigation)
    {
        std::string path = exe.value_or(std::string());
        if (path.empty() && risk.mitigation->new_value && risk.mitigation->new_value->is_string())
            path = risk.mitigation->new_value->get<std::string>();
        return model::fill(i18n::tr("CVN adds a narrow exclusion for its own program ({exe}) so it keeps working."),
                           {{"exe", path}});
    }
    // No packaged executable means a launcher or development build hosts the code, so the risk can
    // have no mitigation.
    if (!exe)
        return i18n::tr("CVN is not running as its own installed program, so no automatic exclusion is added: "
                        "the program hosting it must not be excluded. If CVN stops working, set this back to "
                        "Audit.");
    if (risk.key == RISK_ASR_OBFUSCATED)
        return i18n::tr("This cannot be excluded safely (it would mean excluding powershell.exe). If CVN stops "
                        "working, set this back to Audit and undo it in an elevated PowerShell.");
    // Reached when the packaged executable exists but this risk still has no mitigation.
    return i18n::tr("CVN runs from a folder that non-administrators can write, so no exclusion is added: it "
                    "would trust whatever replaces the program file. If CVN stops working, set this back to "
                    "Audit.");
}
} // namespace

// Example: an image at "C:\Tools\CVN.EXE" lowers to "cvn.exe", loses ".exe" and matches.
// "cvn-dev.exe" does not match. Requiring more than 4 characters keeps a bare ".exe" from being
// reduced to an empty name. A relative image path is refused outright.
std::optional<std::string> own_executable()
{
    const std::optional<std::filesystem::path> image = platform::process_image_path();
    if (!image || !image->is_absolute())
        return std::nullopt;
    std::string name = model::ascii_lower(model::path_text(image->filename()));
    if (name.size() > 4 && name.ends_with(".exe"))
        name.resize(name.size() - 4);
    if (std::find(OWN_EXECUTABLE_NAMES.begin(), OWN_EXECUTABLE_NAMES.end(), name) == OWN_EXECUTABLE_NAMES.end())
        return std::nullopt;
    return model::path_text(*image);
}

// Both the process image and own_executable are required. The result uses windows_path_text rather
// than path_text because that is the text the exclusion names.
std::optional<std::string> excludable_executable()
{
    const std::optional<std::filesystem::path> image = platform::process_image_path();
    const std::optional<std::string> exe = own_executable();
    if (!image || !exe)
        return std::nullopt;
    // Both count: a writable folder lets anyone swap the file, a writable file
    // lets anyone rewrite it, and either way the exclusion would cover that.
    if (!platform::writable_only_by_admins(image->parent_path()) || !platform::writable_only_by_admins(*image))
        return std::nullopt;
    return platform::windows_path_text(*image);
}

// For a running "C:\P\cvn.exe" this yields "C:\P\corvane.exe" and "C:\P\cvn.exe". Any exception,
// including one from reading the machine context, clears the paths so that nothing is treated as
// the program's own.
OwnEntries own_entries()
{
    OwnEntries own;
    try
    {
        const std::optional<std::filesystem::path> image = platform::process_image_path();
        if (!image || !own_executable())
            return own;
        // The sibling keeps the running image's ".exe" (or its absence, off Windows).
        const std::string name = model::path_text(image->filename());
        // The ".exe" suffix is kept only when the running image has one, so both siblings follow
        // the same spelling.
        const bool with_exe = name.size() > 4 && model::ascii_lower(name).ends_with(".exe");
        for (const std::string_view own_name : OWN_EXECUTABLE_NAMES)
            own.paths.push_back(
                platform::windows_path_text(image->parent_path() / (std::string(own_name) + (with_exe ? ".exe" : ""))));
        own.context = util::machine_exclusion_context();
    }
    catch (const std::exception&)
    {
        own.paths.clear();
    }
    return own;
}

bool is_guard_list(std::string_view setting_key)
{
    return std::find(GUARD_LISTS.begin(), GUARD_LISTS.end(), setting_key) != GUARD_LISTS.end();
}

bool is_self_guard_entry(std::string_view setting_key, std::string_view entry, const OwnEntries& own)
{
    // With no own paths, or with a list the guard never writes, the entry cannot be a
    // self-exclusion and nothing needs resolving.
    if (own.paths.empty() || !is_guard_list(setting_key))
        return false;
    try
    {
        const std::string key = comparison_key(entry, own.context);
        // An entry that resolves to no path never matches, even if an own path also resolved
        // empty.
        if (key.empty())
            return false;
        // Each own path is resolved with the same context, so an entry using a variable that
        // expands to the program's folder still matches.
        return std::any_of(own.paths.begin(), own.paths.end(),
                           [&](const std::string& path) { return comparison_key(path, own.context) == key; });
    }
    catch (const std::exception&)
    {
        return false;
    }
}

std::vector<SelfRisk> assess(const std::vector<Action>& actions)
{
    std::vector<SelfRisk> risks;
    // The nested optional separates "not computed yet" from "computed and absent". The filesystem
    // and rights checks therefore run at most once per call, and only when some action triggers.
    std::optional<std::optional<std::string>> excludable;
    for (const Action& action : actions)
    {
        const std::string_view key = trigger(action);
        if (key.empty())
            continue;
        if (!excludable)
            excludable = excludable_executable();
        auto [title, detail] = risk_texts(key);
        SelfRisk risk{std::string(key), std::move(title), std::move(detail), std::nullopt};
        // Without an excludable executable the risk keeps its warning and gets no mitigation.
        if (*excludable)
            risk.mitigation = mitigation_for(key, **excludable);
        risks.push_back(std::move(risk));
    }
    return risks;
}

std::vector<std::string> describe(const std::vector<SelfRisk>& risks)
{
    std::vector<std::string> blocks;
    if (risks.empty())
        return blocks;
    // Read once here and shared by every block's closing sentence.
    const std::optional<std::string> exe = own_executable();
    for (const SelfRisk& risk : risks)
        blocks.push_back(risk.title + "\n" + risk.detail + "\n" + closing_sentence(risk, exe));
    return blocks;
}

Action mark_self_exclusion(Action mitigation)
{
    // An existing note "x" becomes "x; " followed by SELF_EXCLUSION_NOTE, and an empty note
    // becomes the bare note.
    mitigation.note = mitigation.note.empty() ? std::string(SELF_EXCLUSION_NOTE)
                                              : mitigation.note + "; " + std::string(SELF_EXCLUSION_NOTE);
    if (std::find(mitigation.tags.begin(), mitigation.tags.end(), SELF_PROTECTION_TAG) == mitigation.tags.end())
        mitigation.tags.emplace_back(SELF_PROTECTION_TAG);
    return mitigation;
}

Prepared prepare(const std::vector<Action>& actions)
{
    const std::vector<SelfRisk> risks = assess(actions);
    // A batch with no risks is returned unchanged, with no warnings.
    if (risks.empty())
        return Prepared{actions, {}};

    Prepared prepared;
    std::set<std::string> commands;
    for (const SelfRisk& risk : risks)
    {
        // Mitigations are deduplicated by command text: two actions enabling the prevalence rule
        // add one exclusion. Risks without a mitigation add no action but still get a warning.
        if (risk.mitigation && commands.insert(risk.mitigation->command).second)
            prepared.actions.push_back(mark_self_exclusion(*risk.mitigation));
    }
    // The incoming batch follows the self-exclusions, so the exclusions come ahead of the changes
    // that trigger them.
    prepared.actions.insert(prepared.actions.end(), actions.begin(), actions.end());
    prepared.warnings = describe(risks);
    return prepared;
}
} // namespace cvn::backend::self_guard
