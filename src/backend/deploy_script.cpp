#include "backend/deploy_script.h"

#include "backend/events.h"
#include "backend/policy.h"
#include "backend/powershell.h"
#include "model/asr_rules.h"
#include "model/settings_schema.h"
#include "model/text.h"
#include "util/atomic_file.h"
#include "util/exclusion_check.h"
#include "util/paths.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <system_error>

#ifndef CVN_UPDATE_HOST
#define CVN_UPDATE_HOST "www.corvane.example"
#endif

namespace cvn::backend
{
namespace
{
using model::ScriptExportError;

constexpr std::string_view CRLF = "\r\n";

// ---- Entry cleaning ----

std::string in_single_quotes(std::string_view text)
{
    return "'" + std::string(text) + "'";
}

// The comparison key of an entry: trailing separators removed, lower case.
std::string entry_key(std::string_view entry)
{
    std::size_t end = entry.size();
    while (end > 0 && (entry[end - 1] == '\\' || entry[end - 1] == '/'))
        --end;
    return model::ascii_lower(std::string(entry.substr(0, end)));
}

// How the exclusion check judges each list's entries.
util::ExclusionList list_of(std::string_view param)
{
    if (param == "ControlledFolderAccessProtectedFolders")
        return util::ExclusionList::cfa_protected_folder;
    if (param == "ControlledFolderAccessAllowedApplications")
        return util::ExclusionList::cfa_allowed_app;
    if (param == "ExclusionProcess")
        return util::ExclusionList::process;
    if (param == "ExclusionExtension")
        return util::ExclusionList::extension;
    if (param == "ExclusionIpAddress")
        return util::ExclusionList::ip;
    if (param == "ExclusionPath")
        return util::ExclusionList::path;
    return util::ExclusionList::asr;
}

// The entries are judged for a standard target, whatever this machine looks like: the script runs on many
// machines, and its own twin of the check judges each entry again on the target before adding it.
std::string clean_entry(std::string_view entry, std::string_view label, util::ExclusionList list,
                        std::vector<std::string>& warnings)
{
    const std::string label_text(label);
    if (!model::is_valid_utf8(entry))
        throw ScriptExportError(label_text + ": entry is not valid UTF-8");
    const std::string trimmed = util::trim_entry(entry);
    if (trimmed.empty())
        throw ScriptExportError(label_text + ": empty entry");
    if (model::has_control_or_line_break(trimmed))
        throw ScriptExportError(label_text + ": control character or line break in " + in_single_quotes(trimmed));
    const util::ExclusionVerdict verdict = util::check_exclusion(list, trimmed, util::standard_exclusion_context());
    if (verdict.verdict == util::Verdict::refuse)
        throw ScriptExportError(label_text + ": " + verdict.message + " - remove it from the reference machine first");
    if (verdict.verdict == util::Verdict::warn)
        warnings.push_back(label_text + ": " + verdict.message);
    return trimmed;
}

std::vector<std::string> clean_list(const std::vector<std::string>& entries, std::string_view label,
                                    util::ExclusionList list, std::vector<std::string>& warnings)
{
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const std::string& entry : entries)
    {
        std::string cleaned = clean_entry(entry, label, list, warnings);
        if (seen.insert(entry_key(cleaned)).second)
            out.push_back(std::move(cleaned));
    }
    return out;
}

struct CleanList
{
    std::string_view label;
    std::string_view param;
    std::vector<std::string> values;
};

struct CleanAdditions
{
    std::vector<CleanList> lists;
    std::vector<model::RuleExclusionPair> pairs;
    // The risks of the entries the check warned about, one per entry.
    std::vector<std::string> warnings;

    bool empty() const { return lists.empty() && pairs.empty(); }
};

CleanAdditions clean_additions(const model::Additions& additions)
{
    CleanAdditions out;
    for (const model::AdditionKind& kind : model::ADDITION_LIST_KINDS)
    {
        std::vector<std::string> values =
            clean_list(additions.*kind.member, kind.label, list_of(kind.param), out.warnings);
        if (list_of(kind.param) == util::ExclusionList::ip)
        {
            // Each range may pass alone and the list still open a whole address family.
            const util::AddressListVerdict whole = util::check_address_list({}, values);
            if (whole.verdict == util::Verdict::refuse)
                throw ScriptExportError(std::string(kind.label) + ": " + whole.message +
                                        " - remove them from the reference machine first");
        }
        if (!values.empty())
            out.lists.push_back({kind.label, kind.param, std::move(values)});
    }
    std::set<std::pair<std::string, std::string>> seen;
    for (const auto& [guid, path] : additions.asr_rule_exclusions)
    {
        const std::string canonical = model::normalize_guid(guid);
        if (!model::is_valid_guid_format(canonical))
            throw ScriptExportError(std::string(model::RULE_EXCLUSION_LABEL) + ": invalid rule GUID " +
                                    in_single_quotes(guid));
        std::string cleaned = clean_entry(path, model::RULE_EXCLUSION_LABEL, util::ExclusionList::asr, out.warnings);
        if (seen.emplace(canonical, entry_key(cleaned)).second)
            out.pairs.emplace_back(canonical, std::move(cleaned));
    }
    return out;
}

// ---- Targets ----

constexpr std::string_view ROW_FLAG = "flag";
constexpr std::string_view ROW_ATLEAST = "atleast";
constexpr std::string_view ROW_ORDER = "order";
constexpr std::string_view ROW_EXACT = "exact";

struct SettingRow
{
    const model::Setting* setting = nullptr;
    std::string_view kind;
    json target;
    // Weakest to strongest for "order" rows; every value the catalog knows for "exact" rows.
    std::vector<std::int64_t> values;
};

struct AsrRow
{
    std::string guid;
    std::string name;
    std::string desktop;
    std::string server;
};

bool same_preferences(const json& a, const json& b)
{
    if (!a.is_object() || !b.is_object())
        return a == b;
    if (a.size() != b.size())
        return false;
    for (const auto& item : a.items())
    {
        const auto it = b.find(item.key());
        if (it == b.end() || *it != item.value())
            return false;
    }
    return true;
}

std::vector<SettingRow> settings_rows(const json& preferences, std::vector<std::string>& omitted)
{
    std::vector<SettingRow> rows;
    if (!preferences.is_object())
        return rows;
    for (const auto& item : preferences.items())
    {
        const std::string& param = item.key();
        const model::Setting* setting = model::setting_by_param(param);
        if (!setting)
        {
            omitted.push_back(param + " (not in the CVN catalog)");
            continue;
        }
        // The catalog validates every value and refuses what it cannot write.
        const json target =
            model::desired_param_value(*setting, model::param_value_to_feature_state(*setting, item.value()));
        if (setting->kind == model::KIND_DISABLE_FLAG)
        {
            if (target != json(false))
            {
                omitted.push_back(param + " (would turn a protection OFF)");
                continue;
            }
            rows.push_back({setting, ROW_FLAG, json(false), {}});
        }
        else if (setting->kind == model::KIND_INT_RANGE)
        {
            rows.push_back({setting, ROW_ATLEAST, target, {}});
        }
        else
        {
            const std::int64_t value = target.get<std::int64_t>();
            const auto order = model::upgrade_order(*setting);
            if (order && std::find(order->begin(), order->end(), value) != order->end())
            {
                rows.push_back({setting, ROW_ORDER, target, *order});
                continue;
            }
            // Without a strength order there is no telling a stronger value from a weaker one, so only the
            // catalog's recommendation is ever written exactly.
            const json recommended = model::desired_param_value(*setting, setting->recommended_state());
            if (target != recommended)
            {
                omitted.push_back(param + " (no strength order - only the recommended value " + recommended.dump() +
                                  " is exported)");
                continue;
            }
            SettingRow row{setting, ROW_EXACT, target, {}};
            for (const auto list : {setting->values, setting->display_values})
                for (const model::EnumValue& v : list)
                    row.values.push_back(v.value);
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

std::string server_action_for(const std::optional<model::Profile>& server, const std::string& guid,
                              const json& fallback)
{
    if (server && server->asr_rules.is_object())
    {
        for (const auto& item : server->asr_rules.items())
            if (model::normalize_guid(item.key()) == guid)
                return model::normalize_action(item.value());
    }
    return model::normalize_action(fallback);
}

std::vector<AsrRow> asr_rows(const model::Profile& desktop, const std::optional<model::Profile>& server)
{
    std::vector<AsrRow> rows;
    if (!desktop.asr_rules.is_object())
        return rows;
    for (const auto& item : desktop.asr_rules.items())
    {
        const auto rule = model::rule_by_guid(item.key());
        if (!rule)
            continue;
        AsrRow row;
        row.guid = rule->guid;
        row.name = "#" + std::to_string(rule->number) + " " + rule->name;
        row.desktop = model::normalize_action(item.value());
        row.server = server_action_for(server, rule->guid, item.value());
        // What should stay off in both roles is never touched.
        if (row.desktop == model::ACTION_DISABLED && row.server == model::ACTION_DISABLED)
            continue;
        rows.push_back(std::move(row));
    }
    return rows;
}

// ---- Emitting ----

class Lines
{
public:
    void add(std::string_view text)
    {
        m_text += text;
        m_text += CRLF;
    }
    // Fixed PowerShell written with plain line feeds; every line gets its CR LF here.
    void add_block(std::string_view block)
    {
        std::size_t start = 0;
        while (start < block.size())
        {
            const std::size_t end = block.find('\n', start);
            const std::size_t stop = end == std::string_view::npos ? block.size() : end;
            add(block.substr(start, stop - start));
            start = stop + 1;
        }
    }
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

std::string join(const std::vector<std::string>& parts, std::string_view separator)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i)
    {
        if (i)
            out += separator;
        out += parts[i];
    }
    return out;
}

std::string int_array(const std::vector<std::int64_t>& values)
{
    std::vector<std::string> items;
    for (std::int64_t v : values)
        items.push_back(std::to_string(v));
    return "@(" + join(items, ", ") + ")";
}

std::string text_array(const std::vector<std::string>& values)
{
    std::vector<std::string> items;
    for (const std::string& v : values)
        items.push_back(ps_quote(v));
    return "@(" + join(items, ", ") + ")";
}

template <std::size_t N> std::vector<std::string> texts(const std::string_view (&list)[N])
{
    return std::vector<std::string>(std::begin(list), std::end(list));
}

// The list names the script's twin of the check knows.
std::string_view list_name(util::ExclusionList list)
{
    switch (list)
    {
    case util::ExclusionList::path:
        return "path";
    case util::ExclusionList::process:
        return "process";
    case util::ExclusionList::extension:
        return "extension";
    case util::ExclusionList::ip:
        return "ip";
    case util::ExclusionList::asr:
        return "asr";
    case util::ExclusionList::cfa_allowed_app:
        return "cfa_allowed_app";
    case util::ExclusionList::cfa_protected_folder:
        return "cfa_protected_folder";
    }
    return "path";
}

using Entries = std::vector<std::pair<std::string_view, std::string>>;

void add_array(Lines& out, std::string_view name, const std::vector<Entries>& elements)
{
    out.add("$" + std::string(name) + " = @(");
    for (const Entries& element : elements)
    {
        std::vector<std::string> parts;
        for (const auto& [key, value] : element)
            parts.push_back(std::string(key) + "=" + value);
        out.add("    @{ " + join(parts, "; ") + " }");
    }
    out.add(")");
}

std::string plural_entries(std::size_t n)
{
    return std::to_string(n) + (n == 1 ? " entry" : " entries");
}

void add_header(Lines& out, const model::Profile& profile, std::string_view version, std::string_view generated_on,
                const CleanAdditions& additions, const std::vector<std::string>& omitted)
{
    out.add("#Requires -Version 5.1");
    out.add("<#");
    out.add("    CVN fleet deployment script - " + model::comment_safe(profile.name));
    out.add("    Generated by Corvane V" + model::comment_safe(version) + " on " + model::comment_safe(generated_on) +
            ".");
    out.add("    Publisher: Corvane - https://" CVN_UPDATE_HOST "/");
    out.add_block("\n"
                  "    PURPOSE: converges Microsoft Defender Antivirus on this machine to the profile\n"
                  "    named above. Monotone: every step only strengthens. A setting or ASR rule already\n"
                  "    at or above its target is kept and never downgraded, protections are only\n"
                  "    switched on, and no exclusions are written unless they are embedded below.\n"
                  "\n"
                  "    DEPLOYMENT (GPO): Computer Configuration > Policies > Windows Settings > Scripts >\n"
                  "    Startup > PowerShell Scripts. Runs as SYSTEM without interaction; idempotent and\n"
                  "    safe at every boot. Script execution must be allowed through the 'Turn on Script\n"
                  "    Execution' policy, or the file must be signed.\n"
                  "\n"
                  "    USAGE:  .\\deploy.ps1 [-DryRun] [-LogPath <file>]\n"
                  "    -DryRun   only report what WOULD change; write nothing.\n"
                  "    -LogPath  the log file instead of the default below.\n"
                  "    -ReadyAttempts <n> -ReadyDelaySeconds <s>  Defender readiness checks (default 3, 10 s apart).\n"
                  "    -VerifyDelaySeconds <s>  pause before the verification pass (default 2).\n"
                  "    -AllowNetworkProtectionOnServer  on Windows Server, also set the opt-in without which\n"
                  "              Defender ignores Network Protection: AllowNetworkProtectionOnWinServer, and on\n"
                  "              Windows Server 2016 and 2012 R2 AllowNetworkProtectionDownLevel as well. Off by\n"
                  "              default: without it a missing opt-in is logged as SKIP with the command that\n"
                  "              sets it. AllowDatagramProcessingOnWinServer is never set (Microsoft advises\n"
                  "              against it on domain controllers, DNS, file, SQL Server and Exchange servers).\n"
                  "\n"
                  "    LOG: appended to %ProgramData%\\Corvane\\deploy.log\n"
                  "    (the folder is created for Administrators and SYSTEM only; the file is skipped when\n"
                  "    the folder or file is a link, is owned by anyone else or lets anyone else write).\n"
                  "\n"
                  "    EXIT CODES:\n"
                  "      0 = converged (or nothing to do)\n"
                  "      1 = a write failed or did not take effect (Tamper Protection/policy), or a\n"
                  "          live value was not understood and left alone (not converged)\n"
                  "      2 = Defender PowerShell module unavailable\n"
                  "      3 = not running with admin rights\n"
                  "\n"
                  "    HONESTY: values enforced by GPO/Intune are detected via the documented policy\n"
                  "    registry locations and skipped as 'managed'.");
    if (!additions.empty())
    {
        out.add_block("\n"
                      "    EMBEDDED ALLOW-LIST / EXCLUSION ENTRIES: reviewed and exported by the administrator.\n"
                      "    They weaken detection where they apply. Each entry is added on a target if it is\n"
                      "    missing; this script never removes anything. Each is judged again on the target\n"
                      "    (with its own system variables): one that would blanket it is never added and is\n"
                      "    logged as REFUSED (exit code 1). So are new address ranges that, with the ranges the\n"
                      "    target lists already, would cover every IPv4 or every IPv6 address.");
        for (const CleanList& list : additions.lists)
            out.add("      - " + std::string(list.label) + ": " + plural_entries(list.values.size()));
        if (!additions.pairs.empty())
            out.add("      - " + std::string(model::RULE_EXCLUSION_LABEL) + ": " +
                    plural_entries(additions.pairs.size()));
    }
    if (!omitted.empty())
    {
        out.add("");
        out.add("    OMITTED from this profile (would weaken - never exported):");
        for (const std::string& item : omitted)
            out.add("      - " + model::comment_safe(item));
    }
    out.add("#>");
}

// The fixed start of the body: parameters and the helpers the preconditions need.
constexpr std::string_view PARAMS_AND_HELPERS = R"PS([CmdletBinding()]
param(
    [switch]$DryRun,
    [string]$LogPath = "$env:ProgramData\Corvane\deploy.log",
    [ValidateRange(1, 100)]
    [int]$ReadyAttempts = 3,
    [ValidateRange(0, 3600)]
    [int]$ReadyDelaySeconds = 10,
    [ValidateRange(0, 3600)]
    [int]$VerifyDelaySeconds = 2,
    [switch]$AllowNetworkProtectionOnServer
)

Set-StrictMode -Version 2.0
$ErrorActionPreference = 'Stop'
$script:LogFileOk = $true
$script:LogFileChecked = $false
$script:PolicyCache = @{}
$script:CvnSystemEnvironment = $null
$script:CvnEmbeddedBlocks = $null
# BUILTIN\Administrators and LocalSystem: the only owners a log folder or file may have.
$script:TrustedOwners = @('S-1-5-32-544', 'S-1-5-18')
# Who else may hold a right to change a log folder or file: TrustedInstaller, and CREATOR OWNER (a placeholder
# that grants nothing on the item itself).
$script:TrustedWriters = @('S-1-5-32-544', 'S-1-5-18', 'S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464', 'S-1-3-0')
# Write or append data, delete, delete children, change the access list or the owner, generic write or all.
$script:ChangingRights = 0x500D0046

function Test-CvnTrustedItem {
    # SYSTEM writes the log, so a folder or file that a user controls (or a link a user planted) could aim
    # those writes anywhere. Only items that are no reparse point, are owned by Administrators or SYSTEM and
    # give no one else a right to change them pass, as the program judges its own result files.
    param([string]$Path)
    $item = Get-Item -LiteralPath $Path -Force -ErrorAction Stop
    if ($item.Attributes -band [System.IO.FileAttributes]::ReparsePoint) {
        return $false
    }
    $acl = Get-Acl -LiteralPath $Path
    $owner = $acl.GetOwner([System.Security.Principal.SecurityIdentifier]).Value
    if (-not ($script:TrustedOwners -contains $owner)) {
        return $false
    }
    foreach ($rule in $acl.GetAccessRules($true, $true, [System.Security.Principal.SecurityIdentifier])) {
        # Inherit-only entries apply to items created later, not to this one.
        if ([string]$rule.AccessControlType -ne 'Allow' -or ([int]$rule.PropagationFlags -band 2) -ne 0) {
            continue
        }
        if (([int]$rule.FileSystemRights -band $script:ChangingRights) -eq 0) {
            continue
        }
        if (-not ($script:TrustedWriters -contains $rule.IdentityReference.Value)) {
            return $false
        }
    }
    return $true
}

function Initialize-CvnLogFile {
    # Decides once whether file logging may run. A missing folder is created for Administrators and SYSTEM
    # only, with nothing inherited from its parent; an existing folder and file must pass Test-CvnTrustedItem.
    param([string]$Path)
    $dir = [System.IO.Path]::GetDirectoryName($Path)
    if ([string]::IsNullOrEmpty($dir)) {
        return $false
    }
    if (-not (Test-Path -LiteralPath $dir)) {
        $null = New-Item -ItemType Directory -Path $dir -ErrorAction Stop
        $acl = Get-Acl -LiteralPath $dir
        $acl.SetSecurityDescriptorSddlForm('D:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)', [System.Security.AccessControl.AccessControlSections]::Access)
        Set-Acl -LiteralPath $dir -AclObject $acl
    }
    if (-not (Test-CvnTrustedItem -Path $dir)) {
        return $false
    }
    if ((Test-Path -LiteralPath $Path) -and -not (Test-CvnTrustedItem -Path $Path)) {
        return $false
    }
    return $true
}

function Write-Log {
    param([string]$Message, [string]$Level = 'INFO')
    $line = '{0} [{1}] [{2}] {3}' -f (Get-Date -Format 'yyyy-MM-dd HH:mm:ss'), $env:COMPUTERNAME, $Level, $Message
    # The console, never the pipeline: a log line must not become part of a function's result.
    [Console]::Out.WriteLine($line)
    if (-not $script:LogFileOk) {
        return
    }
    try {
        if (-not $script:LogFileChecked) {
            $script:LogFileChecked = $true
            $script:LogFileOk = [bool](Initialize-CvnLogFile -Path $LogPath)
            if (-not $script:LogFileOk) {
                return
            }
        }
        Add-Content -LiteralPath $LogPath -Value $line -Encoding ASCII
    } catch {
        # Trouble with the file never stops the run; the console still gets every line.
        $script:LogFileOk = $false
    }
}

function ConvertTo-CvnName {
    # Registry value names compare without braces and letter case, so a GUID matches in either spelling.
    param([string]$Name)
    return $Name.Trim().Trim('{', '}').Trim().ToLowerInvariant()
}

function Read-CvnPolicyKey {
    # One read per key and pass. State 'missing' (no such key: nothing managed there), 'error' (unknown:
    # counts as managed) or 'ok' with the key's values.
    param([string]$Path)
    if ($script:PolicyCache.ContainsKey($Path)) {
        return $script:PolicyCache[$Path]
    }
    try {
        $entry = @{ State = 'ok'; Values = (Get-ItemProperty -LiteralPath $Path -ErrorAction Stop) }
    } catch [System.Management.Automation.ItemNotFoundException] {
        $entry = @{ State = 'missing'; Values = $null }
    } catch {
        $entry = @{ State = 'error'; Values = $null }
    }
    $script:PolicyCache[$Path] = $entry
    return $entry
}

function Get-CvnPolicyProperty {
    # The value named $Name (braces and letter case ignored) of a key read, or $null.
    param($Values, [string]$Name)
    if ($null -eq $Values) {
        return $null
    }
    $wanted = ConvertTo-CvnName $Name
    foreach ($property in $Values.PSObject.Properties) {
        if ((ConvertTo-CvnName $property.Name) -eq $wanted -and $null -ne $property.Value) {
            return $property
        }
    }
    return $null
}

function Test-PolicyValue {
    # Fails closed: only a key that does not exist means unmanaged; a key that cannot be read means managed.
    param([string]$Path, [string]$Name)
    if ([string]::IsNullOrEmpty($Path) -or [string]::IsNullOrEmpty($Name)) {
        return $false
    }
    $key = Read-CvnPolicyKey -Path $Path
    if ($key['State'] -eq 'missing') {
        return $false
    }
    if ($key['State'] -ne 'ok') {
        return $true
    }
    return ($null -ne (Get-CvnPolicyProperty -Values $key['Values'] -Name $Name))
}

function Test-CvnIntuneAsrRule {
    # Intune sets rule modes in one value, 'guid=code|guid=code'. A value that cannot be read or parsed makes
    # every rule count as managed.
    param([string]$Guid)
    $key = Read-CvnPolicyKey -Path $MdmPolicyPath
    if ($key['State'] -eq 'missing') {
        return $false
    }
    if ($key['State'] -ne 'ok') {
        return $true
    }
    $property = Get-CvnPolicyProperty -Values $key['Values'] -Name 'AttackSurfaceReductionRules'
    if ($null -eq $property) {
        return $false
    }
    if ($property.Value -isnot [string]) {
        return $true
    }
    $wanted = ConvertTo-CvnName $Guid
    $found = $false
    foreach ($piece in $property.Value.Split('|')) {
        $piece = $piece.Trim()
        if ($piece.Length -eq 0) {
            continue
        }
        $eq = $piece.IndexOf('=')
        if ($eq -lt 0) {
            return $true
        }
        $name = ConvertTo-CvnName $piece.Substring(0, $eq)
        $code = $piece.Substring($eq + 1).Trim()
        if ($name -notmatch '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$' -or $code -notmatch '^[0-9]+$') {
            return $true
        }
        if ($name -eq $wanted) {
            $found = $true
        }
    }
    return $found
}

# --- Preconditions ---
function Test-CvnAdministrator {
    try {
        $principal = [Security.Principal.WindowsPrincipal][Security.Principal.WindowsIdentity]::GetCurrent()
        return [bool]$principal.IsInRole([Security.Principal.WindowsBuiltInRole]::Administrator)
    } catch {
        return $false
    }
}

function Test-CvnDefenderReady {
    # Early in the boot the module can be present while the Defender service does not answer yet.
    if ($null -eq (Get-Command Get-MpPreference -ErrorAction SilentlyContinue)) {
        return $false
    }
    try {
        $null = Get-MpPreference -ErrorAction Stop
        return $true
    } catch {
        return $false
    }
}

if (-not (Test-CvnAdministrator)) {
    Write-Log 'Administrator rights required (GPO startup scripts run as SYSTEM and are fine).' 'ERROR'
    exit 3
}

$ready = $false
for ($attempt = 1; $attempt -le $ReadyAttempts; $attempt++) {
    if (Test-CvnDefenderReady) {
        $ready = $true
        break
    }
    if ($attempt -lt $ReadyAttempts) {
        Start-Sleep -Seconds $ReadyDelaySeconds
    }
}
if (-not $ready) {
    Write-Log 'Defender PowerShell module not available - nothing done.' 'ERROR'
    exit 2
}

$isServer = $false
# The build decides which opt-ins Network Protection needs on a server; $null when it cannot be read.
$osBuild = $null
try {
    $os = Get-CimInstance -ClassName Win32_OperatingSystem -ErrorAction Stop
    $isServer = ($os.ProductType -ne 1)
    $buildProperty = $os.PSObject.Properties['BuildNumber']
    $buildNumber = [long]0
    if ($null -ne $buildProperty -and [long]::TryParse([string]$buildProperty.Value, [ref]$buildNumber)) {
        $osBuild = $buildNumber
    }
} catch {
    Write-Log 'Machine role unknown - treating as workstation.' 'WARN'
}
)PS";

// The exclusion check again on the target, with its own facts: the PowerShell twin of util::check_exclusion.
constexpr std::string_view EXCLUSION_CHECK = R"PS(
# --- Exclusion check ----------------------------------------------------------
# The program judged every embedded entry before it wrote this script. Defender expands an entry's variables
# with the environment of LocalSystem on the machine it runs on, so each entry is judged again here, with this
# machine's own facts and the same rules: an entry refused here is never added.

function Get-CvnRegistryValues {
    param([string]$Path)
    try {
        return (Get-ItemProperty -LiteralPath $Path -ErrorAction Stop)
    } catch {
        return $null
    }
}

function Get-CvnPropertyText {
    param($Values, [string]$Name)
    if ($null -eq $Values) {
        return ''
    }
    $property = $Values.PSObject.Properties[$Name]
    if ($null -eq $property -or $null -eq $property.Value) {
        return ''
    }
    return [string]$property.Value
}

function Get-CvnSystemEnvironment {
    # LocalSystem's environment, from the registry: the machine's system variables and LocalSystem's own
    # profile, never the variables of whoever runs this script. Each key is read once.
    $environment = @{}
    $nt = Get-CvnRegistryValues 'HKLM:\SOFTWARE\Microsoft\Windows NT\CurrentVersion'
    $windows = Get-CvnPropertyText $nt 'SystemRoot'
    if ($windows.Length -gt 0) {
        $environment['SystemRoot'] = $windows
        $environment['windir'] = $windows
        if ($windows.Length -ge 2 -and $windows[1] -eq ':') {
            $environment['SystemDrive'] = $windows.Substring(0, 2)
        }
    }
    $session = Get-CvnRegistryValues 'HKLM:\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
    if ($null -ne $session) {
        foreach ($property in $session.PSObject.Properties) {
            if (@('PSPath', 'PSParentPath', 'PSChildName', 'PSDrive', 'PSProvider', 'SystemRoot', 'SystemDrive') -contains $property.Name) {
                continue
            }
            if ($null -ne $property.Value -and ([string]$property.Value).Length -gt 0) {
                $environment[$property.Name] = [string]$property.Value
            }
        }
    }
    $current = Get-CvnRegistryValues 'HKLM:\SOFTWARE\Microsoft\Windows\CurrentVersion'
    $profiles = Get-CvnRegistryValues 'HKLM:\SOFTWARE\Microsoft\Windows NT\CurrentVersion\ProfileList'
    $system = Get-CvnRegistryValues 'HKLM:\SOFTWARE\Microsoft\Windows NT\CurrentVersion\ProfileList\S-1-5-18'
    $names = @(
        @($current, 'ProgramFilesDir', 'ProgramFiles'),
        @($current, 'ProgramFilesDir (x86)', 'ProgramFiles(x86)'),
        @($current, 'ProgramW6432Dir', 'ProgramW6432'),
        @($current, 'CommonFilesDir', 'CommonProgramFiles'),
        @($current, 'CommonFilesDir (x86)', 'CommonProgramFiles(x86)'),
        @($current, 'CommonW6432Dir', 'CommonProgramW6432'),
        @($profiles, 'ProgramData', 'ProgramData'),
        @($profiles, 'ProgramData', 'ALLUSERSPROFILE'),
        @($profiles, 'Public', 'PUBLIC'),
        @($system, 'ProfileImagePath', 'USERPROFILE'))
    foreach ($entry in $names) {
        $value = Get-CvnPropertyText $entry[0] $entry[1]
        if ($value.Length -gt 0) {
            $environment[$entry[2]] = $value
        }
    }
    if ($environment.ContainsKey('USERPROFILE')) {
        $environment['APPDATA'] = $environment['USERPROFILE'] + '\AppData\Roaming'
        $environment['LOCALAPPDATA'] = $environment['USERPROFILE'] + '\AppData\Local'
    }
    return $environment
}

function Get-CvnVariable {
    param($Environment, [string]$Name)
    if ($null -ne $Environment -and $Environment.ContainsKey($Name) -and $null -ne $Environment[$Name]) {
        return [string]$Environment[$Name]
    }
    return ''
}

function Test-CvnLetter {
    param($Char)
    return ([string]$Char -cmatch '^[A-Za-z]$')
}

function Test-CvnWildcard {
    param([string]$Text)
    return ($Text.IndexOfAny([char[]]@('*', '?')) -ge 0)
}

function Test-CvnWholeWildcard {
    # Nothing but wildcards (and dots): '*', '**', '?', '*.*'.
    param([string]$Text)
    return ((Test-CvnWildcard $Text) -and $Text.Trim([char[]]@('*', '?', '.')).Length -eq 0)
}

function Test-CvnWildcardMatch {
    # Defender's wildcards within one segment, without letter case: '*' any run of characters, '?' one.
    param([string]$Pattern, [string]$Text)
    $p = $Pattern.ToLowerInvariant()
    $t = $Text.ToLowerInvariant()
    $i = 0
    $j = 0
    $star = -1
    $resume = 0
    while ($j -lt $t.Length) {
        if ($i -lt $p.Length -and ($p[$i] -eq [char]'?' -or $p[$i] -ceq $t[$j])) {
            $i++
            $j++
        } elseif ($i -lt $p.Length -and $p[$i] -eq [char]'*') {
            $star = $i
            $i++
            $resume = $j
        } elseif ($star -ge 0) {
            $i = $star + 1
            $resume++
            $j = $resume
        } else {
            return $false
        }
    }
    while ($i -lt $p.Length -and $p[$i] -eq [char]'*') {
        $i++
    }
    return ($i -eq $p.Length)
}

function Test-CvnUnsafeText {
    # Control characters, line and paragraph separators and the bidirectional overrides and isolates.
    param([string]$Text)
    foreach ($c in $Text.ToCharArray()) {
        $n = [int]$c
        if ($n -lt 0x20 -or ($n -ge 0x7F -and $n -le 0x9F) -or $n -eq 0x2028 -or $n -eq 0x2029 -or ($n -ge 0x202A -and $n -le 0x202E) -or ($n -ge 0x2066 -and $n -le 0x2069)) {
            return $true
        }
    }
    return $false
}

function Test-CvnInvalidText {
    # A lone surrogate is no character at all.
    param([string]$Text)
    for ($k = 0; $k -lt $Text.Length; $k++) {
        if ([char]::IsHighSurrogate($Text[$k])) {
            if ($k + 1 -ge $Text.Length -or -not [char]::IsLowSurrogate($Text[$k + 1])) {
                return $true
            }
            $k++
        } elseif ([char]::IsLowSurrogate($Text[$k])) {
            return $true
        }
    }
    return $false
}

function Get-CvnSegments {
    # The segments after a root as Windows resolves them: empty ones and '.' dropped, '..' taking one back
    # (never above the root), a stream suffix cut off, trailing dots and blanks removed.
    param([string]$Rest, $Start)
    $segments = New-Object System.Collections.ArrayList
    if ($null -ne $Start) {
        foreach ($s in $Start) {
            [void]$segments.Add($s)
        }
    }
    foreach ($raw in $Rest.Split([char]'\')) {
        # A stream (':$DATA', '::$INDEX_ALLOCATION', ':name') names the file or folder it belongs to.
        $colon = $raw.IndexOf(':')
        if ($colon -ge 0) {
            $raw = $raw.Substring(0, $colon)
        }
        $segment = $raw.TrimEnd(' ')
        if ($segment.Length -eq 0 -or $segment -eq '.') {
            continue
        }
        if ($segment -eq '..') {
            if ($segments.Count -gt 0) {
                $segments.RemoveAt($segments.Count - 1)
            }
            continue
        }
        $segment = $segment.TrimEnd([char[]]@('.', ' '))
        if ($segment.Length -gt 0) {
            [void]$segments.Add($segment)
        }
    }
    return ,$segments
}

function ConvertTo-CvnFolder {
    # A drive path of the machine's layout, or $null.
    param([string]$Text, [string]$Code, [bool]$AppHome)
    $t = (ConvertTo-CvnTrimmed $Text).Replace('/', '\')
    if ($t.Length -lt 2 -or $t[1] -ne ':' -or -not (Test-CvnLetter $t[0])) {
        return $null
    }
    return @{ Drive = $t.Substring(0, 2).ToLowerInvariant(); Segments = (Get-CvnSegments $t.Substring(2) $null); Code = $Code; AppHome = $AppHome }
}

function Get-CvnChildFolder {
    param($Parent, [string]$Relative, [string]$Code, [bool]$AppHome)
    return @{ Drive = $Parent['Drive']; Segments = (Get-CvnSegments $Relative $Parent['Segments']); Code = $Code; AppHome = $AppHome }
}
)PS";

// The machine's layout and the entry's path as the twin reads them.
constexpr std::string_view LAYOUT_CHECK = R"PS(
function Get-CvnLayout {
    # The folders an entry is compared with, in the program's order; a machine that reports nothing is judged
    # as the standard layout.
    param($Environment)
    $drive = Get-CvnVariable $Environment 'SystemDrive'
    if (-not ($drive.Length -eq 2 -and $drive[1] -eq ':' -and (Test-CvnLetter $drive[0]))) {
        $root = Get-CvnVariable $Environment 'SystemRoot'
        if ($root.Length -ge 2 -and $root[1] -eq ':' -and (Test-CvnLetter $root[0])) {
            $drive = $root.Substring(0, 2)
        } else {
            $drive = 'C:'
        }
    }
    $windows = Get-CvnVariable $Environment 'SystemRoot'
    if ($windows.Length -eq 0) {
        $windows = Get-CvnVariable $Environment 'windir'
    }
    if ($windows.Length -eq 0) {
        $windows = $drive + '\Windows'
    }
    $public = Get-CvnVariable $Environment 'PUBLIC'
    if ($public.Length -eq 0) {
        $public = $drive + '\Users\Public'
    }
    $system = New-Object System.Collections.ArrayList
    $areas = New-Object System.Collections.ArrayList
    $profiles = New-Object System.Collections.ArrayList
    $programs = New-Object System.Collections.ArrayList
    $homes = New-Object System.Collections.ArrayList
    $defaults = @(
        @('SystemRoot', $windows),
        @('ProgramFiles', ($drive + '\Program Files')),
        @('ProgramFiles(x86)', ($drive + '\Program Files (x86)')),
        @('ProgramW6432', ''),
        @('ProgramData', ($drive + '\ProgramData')),
        @('ALLUSERSPROFILE', ''))
    foreach ($pair in $defaults) {
        $value = Get-CvnVariable $Environment $pair[0]
        if ($pair[0] -eq 'SystemRoot') {
            $value = $windows
        } elseif ($value.Length -eq 0) {
            $value = $pair[1]
        }
        $folder = ConvertTo-CvnFolder $value 'system-folder' $false
        if ($null -ne $folder) {
            [void]$system.Add($folder)
        }
    }
    $publicFolder = ConvertTo-CvnFolder $public '' $false
    if ($null -ne $publicFolder -and $publicFolder['Segments'].Count -gt 0) {
        $users = @{ Drive = $publicFolder['Drive']; Segments = (Get-CvnSegments '..' $publicFolder['Segments']); Code = 'system-folder'; AppHome = $false }
        [void]$system.Add($users)
        $profileFolder = Get-CvnChildFolder $users '*' 'system-folder' $false
        [void]$profiles.Add($profileFolder)
        [void]$system.Add($profileFolder)
        [void]$areas.Add((Get-CvnChildFolder $profileFolder 'AppData\Local\Temp' 'user-writable' $false))
        [void]$areas.Add((Get-CvnChildFolder $profileFolder 'AppData' 'user-writable' $true))
        [void]$areas.Add((Get-CvnChildFolder $profileFolder 'Downloads' 'user-writable' $false))
    }
    foreach ($value in @($public, (Get-CvnVariable $Environment 'TEMP'), (Get-CvnVariable $Environment 'TMP'), ($drive + '\Temp'))) {
        $folder = ConvertTo-CvnFolder $value 'user-writable' $false
        if ($null -ne $folder) {
            [void]$areas.Add($folder)
        }
    }
    $windowsFolder = ConvertTo-CvnFolder $windows '' $false
    if ($null -ne $windowsFolder) {
        [void]$programs.Add((Get-CvnChildFolder $windowsFolder '' 'code-runner' $false))
        foreach ($relative in $CvnWindowsSystem) {
            [void]$system.Add((Get-CvnChildFolder $windowsFolder $relative 'system-folder' $false))
            [void]$programs.Add((Get-CvnChildFolder $windowsFolder $relative 'code-runner' $false))
        }
        foreach ($relative in $CvnWindowsUserWritable) {
            [void]$areas.Add((Get-CvnChildFolder $windowsFolder $relative 'user-writable' $false))
        }
        foreach ($relative in $CvnWindowsNever) {
            [void]$areas.Add((Get-CvnChildFolder $windowsFolder $relative 'system-folder' $false))
        }
        foreach ($relative in $CvnInterpreterHomes) {
            [void]$homes.Add((Get-CvnChildFolder $windowsFolder $relative 'code-runner' $false))
        }
    }
    return @{ SystemDrive = $drive.ToLowerInvariant(); Windows = $windows; System = $system; Areas = $areas; Profiles = $profiles; Programs = $programs; Homes = $homes }
}

function Test-CvnSameSegments {
    param($A, $B)
    if ($A.Count -ne $B.Count) {
        return $false
    }
    for ($k = 0; $k -lt $A.Count; $k++) {
        if (-not [string]::Equals($A[$k], $B[$k], [System.StringComparison]::Ordinal)) {
            return $false
        }
    }
    return $true
}

function ConvertTo-CvnWinPath {
    # The entry as Defender resolves it: @{ Root; Drive; Admin; Segments } or @{ Refusal = code }.
    param([string]$Text, $Layout)
    $t = $Text.Replace('/', '\')
    for ($round = 0; $round -lt 8; $round++) {
        $low = $t.ToLowerInvariant()
        if ($low.StartsWith('\\?\unc\', [System.StringComparison]::Ordinal)) {
            $t = '\\' + $t.Substring(8)
        } elseif ($low.StartsWith('\\?\', [System.StringComparison]::Ordinal) -or $low.StartsWith('\??\', [System.StringComparison]::Ordinal) -or $low.StartsWith('\\.\', [System.StringComparison]::Ordinal)) {
            $t = $t.Substring(4)
        } else {
            break
        }
    }
    $low = $t.ToLowerInvariant()
    if ($low.StartsWith('globalroot', [System.StringComparison]::Ordinal) -or $low.StartsWith('\globalroot', [System.StringComparison]::Ordinal) -or $low.StartsWith('\device\', [System.StringComparison]::Ordinal) -or $low -eq '\device' -or $low.StartsWith('volume{', [System.StringComparison]::Ordinal)) {
        return @{ Refusal = 'device-path' }
    }
    if ($t.Trim([char[]]@('*', '?', '.', '\', ' ')).Length -eq 0 -and ((Test-CvnWildcard $t) -or $t.Contains('\'))) {
        return @{ Refusal = 'everything' }
    }
    if ($t.Length -ge 2 -and $t[1] -eq ':' -and (Test-CvnLetter $t[0])) {
        return @{ Root = 'drive'; Drive = $t.Substring(0, 2).ToLowerInvariant(); Admin = $false; Segments = (Get-CvnSegments $t.Substring(2) $null) }
    }
    $colon = $t.IndexOf(':')
    $separator = $t.IndexOf('\')
    if ($colon -ge 0 -and ($separator -lt 0 -or $separator -gt $colon) -and (Test-CvnWildcard $t.Substring(0, $colon))) {
        return @{ Refusal = 'wildcard-drive' }
    }
    if ($t.StartsWith('\\', [System.StringComparison]::Ordinal)) {
        $rest = $t.Substring(2)
        $serverEnd = $rest.IndexOf('\')
        if ($serverEnd -lt 0) {
            $serverEnd = $rest.Length
        }
        $server = $rest.Substring(0, $serverEnd)
        $after = ''
        if ($serverEnd -lt $rest.Length) {
            $after = $rest.Substring($serverEnd + 1)
        }
        $shareEnd = $after.IndexOf('\')
        if ($shareEnd -lt 0) {
            $shareEnd = $after.Length
        }
        $share = ConvertTo-CvnTrimmed $after.Substring(0, $shareEnd)
        if ((Test-CvnWildcard $server) -or (Test-CvnWildcard $share)) {
            return @{ Refusal = 'wildcard-drive' }
        }
        if ($share -ne '.' -and $share -ne '..') {
            # Windows drops trailing dots and blanks from a share name as from any other: 'C$.' is C$.
            $share = $share.TrimEnd([char[]]@('.', ' '))
        }
        if ((ConvertTo-CvnTrimmed $server).Length -eq 0 -or $share.Length -eq 0 -or $share -eq '.' -or $share -eq '..') {
            return @{ Refusal = 'server-root' }
        }
        $below = ''
        if ($shareEnd -lt $after.Length) {
            $below = $after.Substring($shareEnd + 1)
        }
        $shareLow = $share.ToLowerInvariant()
        if ($shareLow.Length -eq 2 -and (Test-CvnLetter $shareLow[0]) -and $shareLow[1] -eq '$') {
            # An administrative share is the whole drive of that server.
            return @{ Root = 'drive'; Drive = ($shareLow.Substring(0, 1) + ':'); Admin = $true; Segments = (Get-CvnSegments $below $null) }
        }
        if ($shareLow -eq 'ipc$') {
            # The share of named pipes: no folder at all, and never something to exclude.
            return @{ Refusal = 'admin-share' }
        }
        if ($shareLow -eq 'admin$' -or $shareLow -eq 'print$') {
            # ADMIN$ is the Windows folder, PRINT$ its printer drivers.
            $windows = ConvertTo-CvnFolder $Layout['Windows'] '' $false
            $start = New-Object System.Collections.ArrayList
            $drive = $Layout['SystemDrive']
            if ($null -ne $windows) {
                $start = $windows['Segments']
                $drive = $windows['Drive']
            }
            if ($shareLow -eq 'print$') {
                $start = Get-CvnSegments 'System32\spool\drivers' $start
            }
            $segments = Get-CvnSegments $below $start
            if (Test-CvnSameSegments $segments $start) {
                $segments = New-Object System.Collections.ArrayList
            }
            return @{ Root = 'drive'; Drive = $drive; Admin = $true; Segments = $segments }
        }
        return @{ Root = 'unc'; Drive = ''; Admin = $false; Segments = (Get-CvnSegments $below $null) }
    }
    $root = 'relative'
    if ($t.StartsWith('\', [System.StringComparison]::Ordinal)) {
        $root = 'rooted'
    }
    return @{ Root = $root; Drive = ''; Admin = $false; Segments = (Get-CvnSegments $t $null) }
}
)PS";

// The twin's judging of one entry. (MSVC takes no string literal beyond 16 KB, so the twin comes in parts.)
constexpr std::string_view ENTRY_CHECK = R"PS(
function Test-CvnSegmentMatch {
    param([string]$Entry, [string]$Folder)
    return ($Folder -eq '*' -or (Test-CvnWildcardMatch $Entry $Folder))
}

function Test-CvnReaches {
    # What the entry's segments match reaches the folder: the folder is one of them or lies below one.
    param([string]$Drive, $Segments, $Folder)
    if ($Drive -ne $Folder['Drive'] -or $Segments.Count -gt $Folder['Segments'].Count) {
        return $false
    }
    for ($k = 0; $k -lt $Segments.Count; $k++) {
        if (-not (Test-CvnSegmentMatch $Segments[$k] $Folder['Segments'][$k])) {
            return $false
        }
    }
    return $true
}

function Test-CvnLiesIn {
    # The entry lies in the folder (or is it).
    param($Path, $Folder)
    if ($Path['Drive'] -ne $Folder['Drive'] -or $Path['Segments'].Count -lt $Folder['Segments'].Count) {
        return $false
    }
    for ($k = 0; $k -lt $Folder['Segments'].Count; $k++) {
        if (-not (Test-CvnSegmentMatch $Path['Segments'][$k] $Folder['Segments'][$k])) {
            return $false
        }
    }
    return $true
}

function Test-CvnContentWildcard {
    # A last segment whose name part is nothing but wildcards, one '*' among them: every file of its folder,
    # or of one type ('*', '*.*', '*.exe').
    param([string]$Segment)
    $stem = $Segment
    $dot = $Segment.LastIndexOf('.')
    if ($dot -ge 0) {
        $stem = $Segment.Substring(0, $dot)
    }
    return ($stem.Length -gt 0 -and $stem.Trim([char[]]@('*', '?')).Length -eq 0 -and $stem.Contains('*'))
}

function Test-CvnAllPrograms {
    # A last segment that matches every program: '*', '*.*', '*.exe', '*.ex?'.
    param([string]$Segment)
    if (-not (Test-CvnContentWildcard $Segment)) {
        return $false
    }
    $dot = $Segment.LastIndexOf('.')
    return ($dot -lt 0 -or (Test-CvnWildcardMatch $Segment.Substring($dot + 1) 'exe'))
}

function Test-CvnShortName {
    # An 8.3 short name: one to six characters, '~', digits (eight at most so far), at most a short extension.
    param([string]$Segment)
    $match = [regex]::Match($Segment, '^([\x21-\x7E-[.~*?]]{1,6})~([0-9]+)(\.[\x21-\x7E-[.~*?]]{1,3})?$')
    return ($match.Success -and ($match.Groups[1].Length + 1 + $match.Groups[2].Length) -le 8)
}

function Resolve-CvnShortNames {
    # Replaces the standard short names in the path's segments by their long names (in Shown as well) and every
    # other one, in the segments only, by the pattern of the names it may stand for ('LONGNA~1' as 'LONGNA*').
    param($Path, $Layout)
    $segments = $Path['Segments']
    $shown = New-Object System.Collections.ArrayList
    foreach ($s in $segments) {
        [void]$shown.Add($s)
    }
    $unresolved = $false
    for ($i = 0; $i -lt $segments.Count; $i++) {
        $segment = [string]$segments[$i]
        if (-not (Test-CvnShortName $segment)) {
            continue
        }
        $parent = @()
        if ($i -gt 0) {
            $parent = @($segments[0..($i - 1)])
        }
        $inProfile = $false
        foreach ($profileFolder in $Layout['Profiles']) {
            if ($profileFolder['Segments'].Count -eq $i -and (Test-CvnReaches $Path['Drive'] $parent $profileFolder)) {
                $inProfile = $true
            }
        }
        $long = $null
        foreach ($known in $CvnShortNames) {
            $here = $inProfile
            if ($known[0] -eq 'drive') {
                $here = ($i -eq 0 -and $Path['Drive'] -eq $Layout['SystemDrive'])
            }
            if ($here -and [string]::Equals($segment, $known[1], [System.StringComparison]::OrdinalIgnoreCase)) {
                $long = $known[2]
            }
        }
        if ($null -ne $long) {
            $segments[$i] = $long
            $shown[$i] = $long
            continue
        }
        $segments[$i] = $segment.Substring(0, $segment.IndexOf('~')) + '*'
        $unresolved = $true
    }
    return @{ Unresolved = $unresolved; Shown = $shown }
}

function Test-CvnRiskyProcess {
    # Whether a name (or a name pattern) matches one of the code runners or abused programs.
    param([string]$Name)
    foreach ($runner in @($CvnCodeRunners + $CvnAbusedProcesses)) {
        if (Test-CvnWildcardMatch $Name $runner) {
            return $true
        }
    }
    return $false
}

function Get-CvnProgramFindings {
    # The lists that act on programs: the last segment is a program, or a pattern of programs.
    param([string]$List, $Path, $Layout, $Findings)
    $segments = $Path['Segments']
    if ($segments.Count -eq 0) {
        return
    }
    $name = ([string]$segments[$segments.Count - 1]).ToLowerInvariant()
    if (Test-CvnAllPrograms $name) {
        # Every program of a folder: what counts is which folders it reaches.
        if ($Path['Root'] -ne 'drive') {
            return
        }
        $folder = @()
        if ($segments.Count -gt 1) {
            $folder = @($segments[0..($segments.Count - 2)])
        }
        foreach ($programs in $Layout['Programs']) {
            if (-not (Test-CvnReaches $Path['Drive'] $folder $programs)) {
                continue
            }
            if ($List -ne 'asr') {
                if ($null -eq $Findings['Refusal']) {
                    $Findings['Refusal'] = 'system-programs'
                }
                return
            }
            Add-CvnWarning $Findings 'code-runner'
        }
        foreach ($interpreterHome in $Layout['Homes']) {
            if (Test-CvnReaches $Path['Drive'] $folder $interpreterHome) {
                Add-CvnWarning $Findings 'code-runner'
            }
        }
        return
    }
    if (Test-CvnRiskyProcess $name) {
        Add-CvnWarning $Findings 'code-runner'
    }
}

function Get-CvnPathFindings {
    param([string]$List, [string]$Entry, $Environment, $Findings)
    $expanded = New-Object System.Text.StringBuilder
    $pos = 0
    while ($pos -lt $Entry.Length) {
        $open = $Entry.IndexOf('%', $pos)
        if ($open -lt 0) {
            break
        }
        $close = $Entry.IndexOf('%', $open + 1)
        if ($close -lt 0) {
            break
        }
        [void]$expanded.Append($Entry.Substring($pos, $open - $pos))
        $name = $Entry.Substring($open + 1, $close - $open - 1)
        if ($name.Length -eq 0 -or $name.IndexOfAny([char[]]@('\', '/')) -ge 0) {
            [void]$expanded.Append('%')
            $pos = $open + 1
            continue
        }
        $value = Get-CvnVariable $Environment $name
        if ($value.Length -eq 0) {
            $Findings['Refusal'] = 'unknown-variable'
            return
        }
        [void]$expanded.Append($value)
        $pos = $close + 1
    }
    [void]$expanded.Append($Entry.Substring($pos))
    $text = $expanded.ToString()
    $layout = Get-CvnLayout $Environment
    $path = ConvertTo-CvnWinPath $text $layout
    if ($path.ContainsKey('Refusal')) {
        $Findings['Refusal'] = $path['Refusal']
        return
    }
    $actsOnProcess = @('process', 'asr', 'cfa_allowed_app') -contains $List
    $segments = $path['Segments']
    if ($path['Root'] -eq 'relative' -or $path['Root'] -eq 'rooted') {
        $bare = $path['Root'] -eq 'relative' -and $segments.Count -eq 1 -and $text.IndexOfAny([char[]]@('\', '/')) -lt 0
        if ($List -ne 'process' -or -not $bare) {
            $Findings['Refusal'] = 'relative'
            return
        }
        if (Test-CvnWildcard $text) {
            $Findings['Refusal'] = 'process-wildcard'
            return
        }
        Add-CvnWarning $Findings 'image-name'
        if (Test-CvnRiskyProcess ([string]$segments[0])) {
            Add-CvnWarning $Findings 'code-runner'
        }
        return
    }
    $shortUnresolved = $false
    if ($path['Root'] -eq 'drive') {
        $shortUnresolved = (Resolve-CvnShortNames $path $layout)['Unresolved']
        $isSystem = $path['Drive'] -eq $layout['SystemDrive']
        $whole = $segments.Count -eq 0 -or (Test-CvnWholeWildcard $segments[0])
        if ($path['Admin'] -and $segments.Count -eq 0) {
            $Findings['Refusal'] = 'admin-share'
            return
        }
        if ($whole -and $isSystem) {
            $Findings['Refusal'] = 'system-drive'
            return
        }
        if ($List -eq 'cfa_protected_folder') {
            return
        }
        if ($whole) {
            Add-CvnWarning $Findings 'drive-root'
            return
        }
        # A last segment that takes the whole content of its folder ('*', '*.*', '*.exe') is that folder.
        $content = New-Object System.Collections.ArrayList
        foreach ($s in $segments) {
            [void]$content.Add($s)
        }
        while ($content.Count -gt 0 -and (Test-CvnContentWildcard $content[$content.Count - 1])) {
            $content.RemoveAt($content.Count - 1)
        }
        foreach ($folder in $layout['System']) {
            if ((Test-CvnReaches $path['Drive'] $segments $folder) -or (Test-CvnReaches $path['Drive'] $content $folder)) {
                Add-CvnWarning $Findings $folder['Code']
            }
        }
        $last = $segments[$segments.Count - 1]
        $singleFile = $List -eq 'cfa_allowed_app' -and -not (Test-CvnWildcard $last) -and $last.Contains('.')
        foreach ($folder in $layout['Areas']) {
            if (($folder['AppHome'] -and $singleFile) -or -not (Test-CvnLiesIn $path $folder)) {
                continue
            }
            Add-CvnWarning $Findings $folder['Code']
        }
    }
    if ($actsOnProcess) {
        Get-CvnProgramFindings $List $path $layout $Findings
    }
    if ($shortUnresolved) {
        Add-CvnWarning $Findings 'short-name'
    }
}

function Add-CvnWarning {
    param($Findings, [string]$Code)
    if (-not ($Findings['Warnings'] -contains $Code)) {
        [void]$Findings['Warnings'].Add($Code)
    }
}

function Get-CvnExtensionFindings {
    param([string]$Entry, $Findings)
    # '.exe', '*.exe', 'exe.' and '*.*.exe' are all the extension exe.
    $extension = $Entry
    while ($true) {
        if ($extension.StartsWith('*.', [System.StringComparison]::Ordinal)) {
            $extension = $extension.Substring(2)
        } elseif ($extension.StartsWith('.', [System.StringComparison]::Ordinal)) {
            $extension = $extension.Substring(1)
        } else {
            break
        }
    }
    $extension = $extension.TrimEnd('.')
    if ($extension.Length -eq 0) {
        $Findings['Refusal'] = 'empty'
        return
    }
    if ($extension.Trim([char[]]@('*', '?', '.')).Length -eq 0) {
        $Findings['Refusal'] = 'everything'
        return
    }
    if ($extension.IndexOfAny([char[]]@('\', '/', ':')) -ge 0) {
        $Findings['Refusal'] = 'not-an-extension'
        return
    }
    foreach ($risky in $CvnExecutableExtensions) {
        if (Test-CvnWildcardMatch $extension $risky) {
            Add-CvnWarning $Findings 'executable-extension'
        }
    }
    foreach ($own in $CvnOwnExtensions) {
        if (Test-CvnWildcardMatch $extension $own) {
            Add-CvnWarning $Findings 'cvn-extension'
        }
    }
}

function Get-CvnExclusionVerdict {
    # 'refuse' with one code, 'warn' with every risk's code, or 'fine': the program's own rules for one entry
    # of a list ('path', 'process', 'extension', 'ip', 'asr', 'cfa_allowed_app', 'cfa_protected_folder').
    param([string]$List, [string]$Entry, $Environment)
    $findings = @{ Refusal = $null; Warnings = (New-Object System.Collections.ArrayList) }
    $text = ConvertTo-CvnTrimmed $Entry
    if (Test-CvnInvalidText $Entry) {
        $findings['Refusal'] = 'invalid-text'
    } elseif (Test-CvnUnsafeText $text) {
        $findings['Refusal'] = 'control-character'
    } elseif ($text.Length -eq 0) {
        $findings['Refusal'] = 'empty'
    } elseif ($List -eq 'extension') {
        Get-CvnExtensionFindings $text $findings
    } elseif ($List -eq 'ip') {
        Get-CvnAddressFindings $text $findings
    } else {
        Get-CvnPathFindings $List $text $Environment $findings
    }
    if ($null -ne $findings['Refusal']) {
        return @{ Verdict = 'refuse'; Codes = @($findings['Refusal']) }
    }
    if ($findings['Warnings'].Count -gt 0) {
        return @{ Verdict = 'warn'; Codes = @($findings['Warnings']) }
    }
    return @{ Verdict = 'fine'; Codes = @() }
})PS";

// The address part of the twin: ranges judged by their size, and an address list judged as a whole.
constexpr std::string_view ADDRESS_CHECK = R"PS(
function ConvertTo-CvnBits {
    param([int]$Value, [int]$Width)
    return [Convert]::ToString($Value, 2).PadLeft($Width, '0')
}

function Get-CvnIPv4Bits {
    # The 32 bits of a dotted IPv4 address, or $null.
    param([string]$Text)
    $parts = $Text.Split([char]'.')
    if ($parts.Count -ne 4) {
        return $null
    }
    $bits = ''
    foreach ($part in $parts) {
        if ($part -cnotmatch '^(0|[1-9][0-9]{0,2})$' -or [int]$part -gt 255) {
            return $null
        }
        $bits += ConvertTo-CvnBits ([int]$part) 8
    }
    return $bits
}

function Get-CvnIPv6SideBits {
    # The bits of one side of '::', the last group possibly a dotted IPv4 address; $null for anything else.
    param([string]$Side, [bool]$LastSide)
    if ($Side.Length -eq 0) {
        return ''
    }
    $bits = ''
    $parts = $Side.Split([char]':')
    for ($k = 0; $k -lt $parts.Count; $k++) {
        $final = $k -eq $parts.Count - 1
        if ($final -and $LastSide -and $parts[$k].Contains('.')) {
            $v4 = Get-CvnIPv4Bits $parts[$k]
            if ($null -eq $v4) {
                return $null
            }
            $bits += $v4
        } elseif ($parts[$k] -cmatch '^[0-9a-fA-F]{1,4}$') {
            $bits += ConvertTo-CvnBits ([Convert]::ToInt32($parts[$k], 16)) 16
        } else {
            return $null
        }
    }
    return $bits
}

function Get-CvnIPv6Bits {
    # The 128 bits of an IPv6 address in text form, or $null (a zone index included).
    param([string]$Text)
    $gap = $Text.IndexOf('::')
    if ($gap -lt 0) {
        $bits = Get-CvnIPv6SideBits $Text $true
        if ($null -eq $bits -or $bits.Length -ne 128) {
            return $null
        }
        return $bits
    }
    if ($Text.IndexOf('::', $gap + 1) -ge 0) {
        return $null
    }
    $left = Get-CvnIPv6SideBits $Text.Substring(0, $gap) $false
    $right = Get-CvnIPv6SideBits $Text.Substring($gap + 2) $true
    if ($null -eq $left -or $null -eq $right -or ($left.Length + $right.Length) -gt 112) {
        return $null
    }
    return ($left + ('0' * (128 - $left.Length - $right.Length)) + $right)
}

function Get-CvnAddressRange {
    # An address or range as the bits of its prefix: @{ V4; Bits }, or @{ Refusal = code }.
    param([string]$Text)
    $address = $Text
    $prefix = -1
    $slash = $address.IndexOf('/')
    if ($slash -ge 0) {
        $digits = $address.Substring($slash + 1)
        if ($digits -cnotmatch '^(0|[1-9][0-9]{0,2})$') {
            return @{ Refusal = 'not-an-address' }
        }
        $prefix = [int]$digits
        $address = $address.Substring(0, $slash)
    }
    $v4 = $true
    $bits = Get-CvnIPv4Bits $address
    if ($null -eq $bits) {
        $v4 = $false
        $bits = Get-CvnIPv6Bits $address
    }
    if ($null -eq $bits -or $prefix -gt $bits.Length) {
        return @{ Refusal = 'not-an-address' }
    }
    if ($prefix -ge 0) {
        $bits = $bits.Substring(0, $prefix)
    }
    return @{ V4 = $v4; Bits = $bits }
}

function Get-CvnEmbeddedIPv4 {
    # The IPv4 range an IPv6 range stands for: '' (all of IPv4) for one that holds a whole IPv4-mapped or
    # -translated block, the rest of its prefix for one inside a block; $null for any other.
    param($Range)
    if ($Range['V4']) {
        return $null
    }
    if ($null -eq $script:CvnEmbeddedBlocks) {
        $script:CvnEmbeddedBlocks = @(foreach ($text in $CvnEmbeddedIPv4) { (Get-CvnAddressRange $text)['Bits'] })
    }
    foreach ($block in $script:CvnEmbeddedBlocks) {
        if ($block.StartsWith($Range['Bits'], [System.StringComparison]::Ordinal)) {
            return ''
        }
        if ($Range['Bits'].StartsWith($block, [System.StringComparison]::Ordinal)) {
            return $Range['Bits'].Substring($block.Length)
        }
    }
    return $null
}

function Set-CvnSizeFindings {
    # Refused below /8 (IPv4) or /16 (IPv6), warned below /16 or /32.
    param([bool]$V4, [int]$Prefix, $Findings)
    $refuseBelow = 16
    $warnBelow = 32
    if ($V4) {
        $refuseBelow = 8
        $warnBelow = 16
    }
    if ($Prefix -lt $refuseBelow) {
        if ($null -eq $Findings['Refusal']) {
            $Findings['Refusal'] = 'huge-range'
        }
    } elseif ($Prefix -lt $warnBelow) {
        Add-CvnWarning $Findings 'wide-range'
    }
}

function Get-CvnAddressFindings {
    param([string]$Entry, $Findings)
    $range = Get-CvnAddressRange $Entry
    if ($range.ContainsKey('Refusal')) {
        $Findings['Refusal'] = $range['Refusal']
        return
    }
    if ($range['Bits'].Length -eq 0) {
        $Findings['Refusal'] = 'everything'
        return
    }
    $v4 = Get-CvnEmbeddedIPv4 $range
    if (-not $range['V4'] -and $range['Bits'].Length -lt 16) {
        Set-CvnSizeFindings $false $range['Bits'].Length $Findings
    } elseif ($null -ne $v4 -and $v4.Length -eq 0) {
        $Findings['Refusal'] = 'huge-range'
    } elseif ($null -ne $v4) {
        Set-CvnSizeFindings $true $v4.Length $Findings
    } else {
        Set-CvnSizeFindings $range['V4'] $range['Bits'].Length $Findings
    }
}

function Test-CvnSpaceCovered {
    # Whether the ranges (prefix bits) together cover every address of their family; depth first, each step
    # keeping only the ranges below it.
    param($Ranges)
    $stack = New-Object System.Collections.Stack
    $stack.Push(@('', @($Ranges)))
    while ($stack.Count -gt 0) {
        $item = $stack.Pop()
        $node = [string]$item[0]
        $covered = $false
        $below = New-Object System.Collections.ArrayList
        foreach ($r in $item[1]) {
            if ($node.StartsWith($r, [System.StringComparison]::Ordinal)) {
                $covered = $true
                break
            }
            if ($r.StartsWith($node, [System.StringComparison]::Ordinal)) {
                [void]$below.Add($r)
            }
        }
        if ($covered) {
            continue
        }
        if ($below.Count -eq 0) {
            return $false
        }
        $stack.Push(@(($node + '1'), $below.ToArray()))
        $stack.Push(@(($node + '0'), $below.ToArray()))
    }
    return $true
}

function Get-CvnAddressListVerdict {
    # An address list that grows, judged as a whole: 'refuse' when the listed and the added entries together
    # cover every IPv6 or every IPv4 address (IPv4-mapped and -translated ranges counting for what they stand
    # for) while the listed ones alone do not, with the entries that no other one contains; else 'fine'.
    param($Listed, $Added)
    $listedItems = @()
    if ($null -ne $Listed) {
        $listedItems = @($Listed)
    }
    $addedItems = @()
    if ($null -ne $Added) {
        $addedItems = @($Added)
    }
    $entries = New-Object System.Collections.ArrayList
    $parts = @((New-Object System.Collections.ArrayList), (New-Object System.Collections.ArrayList))
    foreach ($item in @($listedItems + $addedItems)) {
        $index = $entries.Count
        [void]$entries.Add([string]$item)
        $range = Get-CvnAddressRange (ConvertTo-CvnTrimmed ([string]$item))
        if ($range.ContainsKey('Refusal')) {
            continue
        }
        $family = 1
        if ($range['V4']) {
            $family = 0
        }
        [void]$parts[$family].Add(@{ Entry = $index; Bits = $range['Bits'] })
        $v4 = Get-CvnEmbeddedIPv4 $range
        if ($null -ne $v4) {
            [void]$parts[0].Add(@{ Entry = $index; Bits = $v4 })
        }
    }
    foreach ($family in @(1, 0)) {
        $all = @(foreach ($part in $parts[$family]) { $part['Bits'] })
        $before = @(foreach ($part in $parts[$family]) { if ($part['Entry'] -lt $listedItems.Count) { $part['Bits'] } })
        if (-not (Test-CvnSpaceCovered $all) -or (Test-CvnSpaceCovered $before)) {
            continue
        }
        $named = New-Object System.Collections.ArrayList
        for ($i = 0; $i -lt $parts[$family].Count; $i++) {
            $part = $parts[$family][$i]
            $inside = $false
            for ($j = 0; $j -lt $parts[$family].Count -and -not $inside; $j++) {
                $other = $parts[$family][$j]['Bits']
                $inside = $j -ne $i -and $part['Bits'].StartsWith($other, [System.StringComparison]::Ordinal) -and ($other.Length -lt $part['Bits'].Length -or $j -lt $i)
            }
            if (-not $inside -and -not $named.Contains($part['Entry'])) {
                [void]$named.Add($part['Entry'])
            }
        }
        $named.Sort()
        return @{ Verdict = 'refuse'; Codes = @('whole-family'); Entries = @(foreach ($index in $named) { $entries[$index] }) }
    }
    return @{ Verdict = 'fine'; Codes = @(); Entries = @() }
}

function ConvertTo-CvnTrimmed {
    # The one trimming rule of every entry: the program's blanks of every kind at both ends.
    param([string]$Text)
    return $Text.Trim([char[]]$CvnEntryBlanks)
})PS";

// The fixed engine and run, after the generated targets.
constexpr std::string_view ENGINE_AND_RUN = R"PS(
function ConvertTo-CvnInt {
    # Defender hands out [byte], [uint32] and the like; tables and comparisons need [int]. $null when the value
    # is no whole number.
    param($Value)
    if ($null -eq $Value -or $Value -is [bool]) {
        return $null
    }
    $number = [long]0
    if (-not [long]::TryParse([string]$Value, [ref]$number)) {
        return $null
    }
    if ($number -lt [int]::MinValue -or $number -gt [int]::MaxValue) {
        return $null
    }
    return [int]$number
}

function Get-CvnPosition {
    param($List, $Value)
    for ($i = 0; $i -lt $List.Count; $i++) {
        if ($null -ne $Value -and $List[$i] -eq $Value) {
            return $i
        }
    }
    return -1
}

function Get-CvnPrefList {
    # A list preference as an array; empty when the property is absent or null.
    param($Prefs, [string]$Name)
    $property = $Prefs.PSObject.Properties[$Name]
    if ($null -eq $property -or $null -eq $property.Value) {
        return ,@()
    }
    return ,@($property.Value)
}

function Get-CvnVerdict {
    # 'write', 'ok', 'stronger' or 'unknown'. A live value the target does not understand is never
    # overwritten: it may be a newer, stronger mode.
    param($Row, $Live)
    switch ($Row['Kind']) {
        'flag' {
            if ($Live -is [bool]) {
                if ($Live) { return 'write' }
                return 'ok'
            }
            $number = ConvertTo-CvnInt $Live
            if ($number -eq 0) { return 'ok' }
            if ($number -eq 1) { return 'write' }
            return 'unknown'
        }
        'atleast' {
            $number = ConvertTo-CvnInt $Live
            if ($null -eq $number) { return 'unknown' }
            if ($number -lt $Row['Target']) { return 'write' }
            if ($number -gt $Row['Target']) { return 'stronger' }
            return 'ok'
        }
        'order' {
            $livePosition = Get-CvnPosition $Row['Order'] (ConvertTo-CvnInt $Live)
            $targetPosition = Get-CvnPosition $Row['Order'] $Row['Target']
            if ($livePosition -lt 0) { return 'unknown' }
            if ($livePosition -lt $targetPosition) { return 'write' }
            if ($livePosition -gt $targetPosition) { return 'stronger' }
            return 'ok'
        }
        'exact' {
            $number = ConvertTo-CvnInt $Live
            if ((Get-CvnPosition $Row['Known'] $number) -lt 0) { return 'unknown' }
            if ($number -ne $Row['Target']) { return 'write' }
            return 'ok'
        }
    }
    throw ('unknown row kind ' + $Row['Kind'])
}

function Test-CvnListed {
    # Whether a live list holds the entry, letter case and trailing separators aside.
    param($Live, [string]$Entry)
    $wanted = $Entry.TrimEnd('\', '/')
    foreach ($item in $Live) {
        if ($null -ne $item -and [string]::Equals(([string]$item).TrimEnd('\', '/'), $wanted, [System.StringComparison]::OrdinalIgnoreCase)) {
            return $true
        }
    }
    return $false
}

function Test-CvnRuleExclusionListed {
    param($Ids, $Paths, [string]$Guid, [string]$Path)
    $wanted = $Path.TrimEnd('\', '/')
    $count = [Math]::Min($Ids.Count, $Paths.Count)
    for ($i = 0; $i -lt $count; $i++) {
        if ($null -eq $Ids[$i] -or $null -eq $Paths[$i]) {
            continue
        }
        if ((ConvertTo-CvnName ([string]$Ids[$i])) -eq $Guid -and [string]::Equals(([string]$Paths[$i]).TrimEnd('\', '/'), $wanted, [System.StringComparison]::OrdinalIgnoreCase)) {
            return $true
        }
    }
    return $false
}

function Invoke-CvnServerOptIn {
    # Windows Server ignores Network Protection's Block and Audit until its opt-in is on. It is set only when the
    # administrator asked for it with -AllowNetworkProtectionOnServer; otherwise a missing one is named with the
    # command that sets it. Datagram processing is never touched.
    param($Prefs, $Counters, [bool]$Apply, [bool]$LogAll)
    $names = @()
    if ($null -eq $osBuild) {
        if ($LogAll) { Write-Log ('Windows build unknown - ' + $NpOptIn['DownLevel'] + ' (Windows Server 2016 and 2012 R2) not judged.') 'WARN' }
    } elseif ($osBuild -le $NpOptIn['DownLevelLastBuild']) {
        $names += $NpOptIn['DownLevel']
    }
    $names += $NpOptIn['OnServer']
    foreach ($name in $names) {
        $label = 'Network Protection server opt-in ' + $name
        try {
            $property = $Prefs.PSObject.Properties[$name]
            if ($null -eq $property -or $null -eq $property.Value) {
                $Counters.Skipped++
                if ($LogAll) { Write-Log ('SKIP (not supported on this platform): ' + $label) }
                continue
            }
            $on = $null
            if ($property.Value -is [bool]) {
                $on = $property.Value
            } else {
                $number = ConvertTo-CvnInt $property.Value
                if ($number -eq 0) { $on = $false }
                if ($number -eq 1) { $on = $true }
            }
            if ($null -eq $on) {
                $Counters.Unknown++
                if ($LogAll) { Write-Log ('KEEP (value not understood - left alone): ' + $label + ' = ' + [string]$property.Value) 'WARN' }
            } elseif ($on) {
                $Counters.Ok++
            } elseif (-not $AllowNetworkProtectionOnServer) {
                $Counters.Skipped++
                if ($LogAll) { Write-Log ('SKIP (Network Protection is not enforced on this server while ' + $name + ' is off; run with -AllowNetworkProtectionOnServer or: Set-MpPreference -' + $name + ' $true)') 'WARN' }
            } elseif ($Apply) {
                $arguments = @{ $name = $true }
                $null = Set-MpPreference @arguments -ErrorAction Stop
                $Counters.Changed++
                Write-Log ('SET ' + $label + ' -> True')
            } else {
                [void]$Counters.Pending.Add($label)
            }
        } catch {
            $Counters.Failed++
            Write-Log ('FAILED ' + $label + ': ' + $_.Exception.Message) 'ERROR'
        }
    }
}

function Invoke-CvnDeploy {
    # One pass over every target. With $Apply it writes what is below target, otherwise it only lists it in
    # Pending. Returns the counter table and nothing else.
    param([bool]$Apply, [bool]$LogAll)
    $counters = @{ Changed = 0; Ok = 0; Kept = 0; Managed = 0; Skipped = 0; Failed = 0; Unknown = 0; Pending = (New-Object System.Collections.ArrayList) }
    $script:PolicyCache = @{}
    $prefs = Get-MpPreference

    foreach ($row in $Settings) {
        try {
            if ((Test-PolicyValue -Path $row['PolicyPath'] -Name $row['PolicyName']) -or (Test-PolicyValue -Path $MdmPolicyPath -Name $row['MdmName'])) {
                $counters.Managed++
                if ($LogAll) { Write-Log ('SKIP (managed by GPO/Intune): ' + $row['Label']) }
                continue
            }
            $property = $prefs.PSObject.Properties[$row['Param']]
            if ($null -eq $property -or $null -eq $property.Value) {
                $counters.Skipped++
                if ($LogAll) { Write-Log ('SKIP (not supported on this platform): ' + $row['Label']) }
                continue
            }
            $verdict = Get-CvnVerdict -Row $row -Live $property.Value
            if ($verdict -eq 'stronger') {
                $counters.Kept++
                if ($LogAll) { Write-Log ('KEEP (already stronger than target): ' + $row['Label']) }
            } elseif ($verdict -eq 'unknown') {
                $counters.Unknown++
                if ($LogAll) { Write-Log ('KEEP (value not understood - left alone): ' + $row['Label'] + ' = ' + [string]$property.Value) 'WARN' }
            } elseif ($verdict -eq 'ok') {
                $counters.Ok++
            } elseif ($Apply) {
                $arguments = @{ $row['Param'] = $row['Target'] }
                $null = Set-MpPreference @arguments -ErrorAction Stop
                $counters.Changed++
                Write-Log ('SET ' + $row['Label'] + ' -> ' + $row['Target'])
            } else {
                [void]$counters.Pending.Add($row['Label'])
            }
        } catch {
            $counters.Failed++
            Write-Log ('FAILED ' + $row['Label'] + ': ' + $_.Exception.Message) 'ERROR'
        }
    }

    if ($isServer -and $NpOptIn['Wanted']) {
        Invoke-CvnServerOptIn -Prefs $prefs -Counters $counters -Apply $Apply -LogAll $LogAll
    }

    $liveRules = @{}
    $ids = Get-CvnPrefList $prefs 'AttackSurfaceReductionRules_Ids'
    $actions = Get-CvnPrefList $prefs 'AttackSurfaceReductionRules_Actions'
    for ($i = 0; $i -lt [Math]::Min($ids.Count, $actions.Count); $i++) {
        if ($null -ne $ids[$i]) {
            $liveRules[(ConvertTo-CvnName ([string]$ids[$i]))] = ConvertTo-CvnInt $actions[$i]
        }
    }

    foreach ($rule in $AsrRules) {
        try {
            $target = $rule['Desktop']
            if ($isServer) { $target = $rule['Server'] }
            if ($target -eq 'Disabled') {
                # Off for this role: never touched.
                $counters.Skipped++
                continue
            }
            if ((Test-PolicyValue -Path $AsrPolicyPath -Name $rule['Guid']) -or (Test-CvnIntuneAsrRule -Guid $rule['Guid'])) {
                $counters.Managed++
                if ($LogAll) { Write-Log ('SKIP (ASR rule managed by policy): ' + $rule['Name']) }
                continue
            }
            $liveCode = 0
            if ($liveRules.ContainsKey($rule['Guid'])) { $liveCode = $liveRules[$rule['Guid']] }
            if ($null -eq $liveCode -or -not $AsrRank.ContainsKey($liveCode)) {
                $counters.Unknown++
                if ($LogAll) { Write-Log ('KEEP (ASR mode not understood - left alone): ' + $rule['Name'] + ' = ' + [string]$liveCode) 'WARN' }
                continue
            }
            $liveRank = $AsrRank[$liveCode]
            $targetRank = $AsrRank[$AsrCode[$target]]
            if ($liveRank -gt $targetRank) {
                $counters.Kept++
                if ($LogAll) { Write-Log ('KEEP (already stronger than target): ASR ' + $rule['Name']) }
            } elseif ($liveRank -eq $targetRank) {
                $counters.Ok++
            } elseif ($Apply) {
                $null = Add-MpPreference -AttackSurfaceReductionRules_Ids $rule['Guid'] -AttackSurfaceReductionRules_Actions $target -ErrorAction Stop
                $counters.Changed++
                Write-Log ('SET ASR ' + $rule['Name'] + ' -> ' + $target)
            } else {
                [void]$counters.Pending.Add('ASR ' + $rule['Name'])
            }
        } catch {
            $counters.Failed++
            Write-Log ('FAILED ASR ' + $rule['Name'] + ': ' + $_.Exception.Message) 'ERROR'
        }
    }

    if (($AddLists.Count + $AsrRuleExcl.Count) -gt 0 -and $null -eq $script:CvnSystemEnvironment) {
        $script:CvnSystemEnvironment = Get-CvnSystemEnvironment
    }
    foreach ($list in $AddLists) {
        $live = Get-CvnPrefList $prefs $list['Param']
        # Ranges that each pass may still open a whole address family together with what this machine lists:
        # then none of the new ones is added.
        $together = @()
        if ($CvnParamList[$list['Param']] -eq 'ip') {
            $pending = New-Object System.Collections.ArrayList
            foreach ($entry in $list['Values']) {
                $judged = Get-CvnExclusionVerdict -List 'ip' -Entry $entry -Environment $script:CvnSystemEnvironment
                if ($judged['Verdict'] -ne 'refuse' -and -not (Test-CvnListed -Live $live -Entry $entry)) {
                    [void]$pending.Add($entry)
                }
            }
            if ((Get-CvnAddressListVerdict -Listed $live -Added $pending)['Verdict'] -eq 'refuse') {
                $together = $pending.ToArray()
            }
        }
        foreach ($entry in $list['Values']) {
            try {
                $judged = Get-CvnExclusionVerdict -List $CvnParamList[$list['Param']] -Entry $entry -Environment $script:CvnSystemEnvironment
                if ($judged['Verdict'] -eq 'refuse') {
                    # What Defender would make of it here opens the machine: never added.
                    $counters.Failed++
                    if ($LogAll) { Write-Log ('REFUSED ' + $list['Kind'] + ': ' + $entry + ' (' + $judged['Codes'][0] + ')') 'ERROR' }
                } elseif ($together -contains $entry) {
                    $counters.Failed++
                    if ($LogAll) { Write-Log ('REFUSED ' + $list['Kind'] + ': ' + $entry + ' (whole-family)') 'ERROR' }
                } elseif (Test-CvnListed -Live $live -Entry $entry) {
                    $counters.Ok++
                } elseif ($Apply) {
                    $arguments = @{ $list['Param'] = $entry }
                    $null = Add-MpPreference @arguments -ErrorAction Stop
                    $counters.Changed++
                    Write-Log ('ADD ' + $list['Kind'] + ': ' + $entry)
                } else {
                    [void]$counters.Pending.Add($list['Kind'] + ': ' + $entry)
                }
            } catch {
                $counters.Failed++
                Write-Log ('FAILED ADD ' + $list['Kind'] + ' ' + $entry + ': ' + $_.Exception.Message) 'ERROR'
            }
        }
    }

    if ($AsrRuleExcl.Count -gt 0) {
        $supported = $false
        try {
            $supported = (Get-Command Add-MpPreference -ErrorAction Stop).Parameters.ContainsKey('AttackSurfaceReductionRules_RuleSpecificExclusions_Id')
        } catch {
            $supported = $false
        }
        if (-not $supported) {
            $counters.Skipped += $AsrRuleExcl.Count
            if ($LogAll) { Write-Log 'SKIP (ASR per-rule exclusions not supported on this platform)' }
        } else {
            $liveIds = Get-CvnPrefList $prefs 'AttackSurfaceReductionRules_RuleSpecificExclusions_Id'
            $livePaths = Get-CvnPrefList $prefs 'AttackSurfaceReductionRules_RuleSpecificExclusions'
            foreach ($pair in $AsrRuleExcl) {
                try {
                    $judged = Get-CvnExclusionVerdict -List 'asr' -Entry $pair['Path'] -Environment $script:CvnSystemEnvironment
                    if ($judged['Verdict'] -eq 'refuse') {
                        $counters.Failed++
                        if ($LogAll) { Write-Log ('REFUSED ASR per-rule exclusion ' + $pair['Guid'] + ': ' + $pair['Path'] + ' (' + $judged['Codes'][0] + ')') 'ERROR' }
                    } elseif (Test-CvnRuleExclusionListed -Ids $liveIds -Paths $livePaths -Guid $pair['Guid'] -Path $pair['Path']) {
                        $counters.Ok++
                    } elseif ($Apply) {
                        $null = Add-MpPreference -AttackSurfaceReductionRules_RuleSpecificExclusions_Id $pair['Guid'] -AttackSurfaceReductionRules_RuleSpecificExclusions $pair['Path'] -ErrorAction Stop
                        $counters.Changed++
                        Write-Log ('ADD ASR per-rule exclusion (' + $pair['Guid'] + '): ' + $pair['Path'])
                    } else {
                        [void]$counters.Pending.Add('ASR per-rule exclusion ' + $pair['Guid'] + ': ' + $pair['Path'])
                    }
                } catch {
                    $counters.Failed++
                    Write-Log ('FAILED ADD ASR per-rule exclusion ' + $pair['Guid'] + ' ' + $pair['Path'] + ': ' + $_.Exception.Message) 'ERROR'
                }
            }
        }
    }
    return $counters
}

$role = 'workstation'
if ($isServer) { $role = 'server' }
$startLine = 'Start ' + $ProfileName + ' (CVN V' + $CvnVersion + ' export) on ' + $env:COMPUTERNAME + ', role: ' + $role
if ($DryRun) { $startLine += ', DRY RUN' }
Write-Log $startLine

$exitCode = 0
$result = Invoke-CvnDeploy -Apply (-not $DryRun) -LogAll $true
if ($DryRun) {
    foreach ($item in $result.Pending) {
        Write-Log ('WOULD SET: ' + $item)
    }
    Write-Log ('Dry run: {0} change(s) pending, {1} ok, {2} kept stronger, {3} managed, {4} skipped, {5} not understood.' -f $result.Pending.Count, $result.Ok, $result.Kept, $result.Managed, $result.Skipped, $result.Unknown)
} else {
    # A value left alone because it was not understood means this machine did not converge.
    if ($result.Failed -gt 0 -or $result.Unknown -gt 0) {
        $exitCode = 1
    }
    if ($result.Changed -gt 0) {
        # Give Defender a moment, then read everything again: a write that was accepted but did not stick
        # (Tamper Protection, a policy applied meanwhile) must not pass as a success.
        Start-Sleep -Seconds $VerifyDelaySeconds
        $check = Invoke-CvnDeploy -Apply $false -LogAll $false
        foreach ($item in $check.Pending) {
            Write-Log ('NOT EFFECTIVE (Tamper Protection or policy?): ' + $item) 'ERROR'
            $exitCode = 1
        }
        if ($check.Failed -gt 0) {
            $exitCode = 1
        }
    }
    Write-Log ('Done: {0} changed, {1} ok, {2} kept stronger, {3} managed, {4} skipped, {5} failed, {6} not understood. Exit {7}' -f $result.Changed, $result.Ok, $result.Kept, $result.Managed, $result.Skipped, $result.Failed, $result.Unknown, $exitCode)
}
exit $exitCode)PS";

void add_targets(Lines& out, const model::Profile& profile, std::string_view version,
                 const std::vector<SettingRow>& settings, const std::vector<AsrRow>& rules,
                 const CleanAdditions& additions)
{
    out.add("");
    out.add("# --- Targets (generated from the CVN catalog - do not edit by hand) --------");
    out.add("$ProfileName = " + ps_quote(model::single_line(profile.name)));
    out.add("$CvnVersion = " + ps_quote(model::single_line(version)));
    out.add("$MdmPolicyPath = " + ps_quote(MDM_POLICY_PATH));
    out.add("$AsrPolicyPath = " + ps_quote(ASR_RULES_POLICY_PATH));

    std::vector<Entries> setting_elements;
    for (const SettingRow& row : settings)
    {
        const std::string key(row.setting->key);
        Entries e;
        e.emplace_back("Param", ps_quote(row.setting->param));
        e.emplace_back("Label", ps_quote(row.setting->label));
        e.emplace_back("Kind", ps_quote(row.kind));
        e.emplace_back("Target", ps_quote(row.target));
        if (row.kind == ROW_ORDER)
            e.emplace_back("Order", int_array(row.values));
        if (row.kind == ROW_EXACT)
            e.emplace_back("Known", int_array(row.values));
        const auto gpo = policy::gpo_source_for(key);
        e.emplace_back("PolicyPath", ps_quote(gpo ? gpo->first : std::string()));
        e.emplace_back("PolicyName", ps_quote(gpo ? gpo->second : std::string()));
        e.emplace_back("MdmName", ps_quote(policy::mdm_name_for(key).value_or(std::string())));
        setting_elements.push_back(std::move(e));
    }
    add_array(out, "Settings", setting_elements);
    // Network Protection's opt-in on servers, wanted where the baseline runs it in Block or Audit.
    bool np_wanted = false;
    for (const SettingRow& row : settings)
    {
        if (row.setting->key == "network_protection" && row.target.is_number_integer())
            np_wanted = row.target == 1 || row.target == 2;
    }
    out.add("$NpOptIn = @{ Wanted = " + ps_quote(np_wanted) + "; OnServer = " + ps_quote(NP_SERVER_OPTIN_PARAM) +
            "; DownLevel = " + ps_quote(NP_DOWNLEVEL_OPTIN_PARAM) +
            "; DownLevelLastBuild = " + std::to_string(NP_DOWNLEVEL_LAST_BUILD) + " }");

    std::vector<Entries> rule_elements;
    for (const AsrRow& row : rules)
        rule_elements.push_back({{"Guid", ps_quote(row.guid)},
                                 {"Name", ps_quote(row.name)},
                                 {"Desktop", ps_quote(row.desktop)},
                                 {"Server", ps_quote(row.server)}});
    add_array(out, "AsrRules", rule_elements);

    std::vector<Entries> list_elements;
    for (const CleanList& list : additions.lists)
        list_elements.push_back(
            {{"Kind", ps_quote(list.label)}, {"Param", ps_quote(list.param)}, {"Values", text_array(list.values)}});
    add_array(out, "AddLists", list_elements);

    std::vector<Entries> pair_elements;
    for (const auto& [guid, path] : additions.pairs)
        pair_elements.push_back({{"Guid", ps_quote(guid)}, {"Path", ps_quote(path)}});
    add_array(out, "AsrRuleExcl", pair_elements);

    // Strength by code, weakest first: the codes themselves do not order by strength (Audit 2 > Block 1).
    std::vector<std::string> ranks;
    for (int rank = 0; rank < static_cast<int>(model::ACTION_TO_INT.size()); ++rank)
        for (const model::ActionCode& action : model::ACTION_TO_INT)
            if (model::action_rank(action.name) == rank)
                ranks.push_back(std::to_string(action.code) + " = " + std::to_string(rank));
    out.add("$AsrRank = @{ " + join(ranks, "; ") + " }");
    std::vector<std::string> codes;
    for (const model::ActionCode& action : model::ACTION_TO_INT)
        codes.push_back(ps_quote(action.name) + " = " + std::to_string(action.code));
    out.add("$AsrCode = @{ " + join(codes, "; ") + " }");

    // The exclusion check's lists, from the program's own constants so both sides judge alike.
    out.add("$CvnCodeRunners = " + text_array(texts(util::CODE_RUNNERS)));
    out.add("$CvnAbusedProcesses = " + text_array(texts(util::ABUSED_PROCESSES)));
    out.add("$CvnExecutableExtensions = " + text_array(texts(util::EXECUTABLE_EXTENSIONS)));
    out.add("$CvnOwnExtensions = " + text_array(texts(util::CVN_EXTENSIONS)));
    out.add("$CvnInterpreterHomes = " + text_array(texts(util::WINDOWS_INTERPRETER_HOMES)));
    std::vector<std::string> short_names;
    for (const util::ShortName& known : util::STANDARD_SHORT_NAMES)
        short_names.push_back(
            text_array({std::string(known.under), std::string(known.short_name), std::string(known.long_name)}));
    out.add("$CvnShortNames = @(" + join(short_names, ", ") + ")");
    out.add("$CvnEmbeddedIPv4 = " + text_array(texts(util::EMBEDDED_IPV4_PREFIXES)));
    std::vector<std::int64_t> blanks(std::begin(util::ENTRY_BLANKS), std::end(util::ENTRY_BLANKS));
    out.add("$CvnEntryBlanks = " + int_array(blanks));
    out.add("$CvnWindowsSystem = " + text_array(texts(util::WINDOWS_SYSTEM)));
    out.add("$CvnWindowsUserWritable = " + text_array(texts(util::WINDOWS_USER_WRITABLE)));
    out.add("$CvnWindowsNever = " + text_array(texts(util::WINDOWS_NEVER)));
    std::vector<std::string> lists;
    for (const model::AdditionKind& kind : model::ADDITION_LIST_KINDS)
        lists.push_back(ps_quote(kind.param) + " = " + ps_quote(list_name(list_of(kind.param))));
    out.add("$CvnParamList = @{ " + join(lists, "; ") + " }");
}
} // namespace

std::string render_deploy_script(const model::Profile& profile, const std::optional<model::Profile>& server_profile,
                                 std::string_view version, std::string_view generated_on,
                                 const std::optional<model::Additions>& additions)
{
    const model::Profile& server = server_profile ? *server_profile : profile;
    if (!same_preferences(profile.mp_preference, server.mp_preference))
        throw ScriptExportError(std::string(PROFILES_DIFFER_ERROR));
    if (!profile.asr_only_exclusions.empty() || !server.asr_only_exclusions.empty())
        throw ScriptExportError(std::string(PROFILE_EXCLUSIONS_ERROR));

    const CleanAdditions clean = clean_additions(additions.value_or(model::Additions{}));
    std::vector<std::string> omitted;
    const std::vector<SettingRow> settings = settings_rows(profile.mp_preference, omitted);
    const std::vector<AsrRow> rules = asr_rows(profile, server_profile);

    Lines out;
    add_header(out, profile, version, generated_on, clean, omitted);
    out.add_block(PARAMS_AND_HELPERS);
    add_targets(out, profile, version, settings, rules, clean);
    out.add_block(EXCLUSION_CHECK);
    out.add_block(LAYOUT_CHECK);
    out.add_block(ENTRY_CHECK);
    out.add_block(ADDRESS_CHECK);
    out.add_block(ENGINE_AND_RUN);

    const std::string& text = out.text();
    for (unsigned char c : text)
    {
        if (c < 0x20 && c != '\r' && c != '\n')
            throw ScriptExportError(std::string(CONTROL_CHARACTER_ERROR));
    }
    return text;
}

std::vector<std::string> embedded_entry_warnings(const model::Additions& additions)
{
    return clean_additions(additions).warnings;
}

void write_deploy_script(const std::filesystem::path& path, std::string_view text)
{
    std::string bytes = "\xEF\xBB\xBF";
    bytes += text;
    util::write_file_atomic(path, bytes);
}
} // namespace cvn::backend
