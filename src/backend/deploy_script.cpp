#include "backend/deploy_script.h"

#include "backend/policy.h"
#include "backend/powershell.h"
#include "model/asr_rules.h"
#include "model/settings_schema.h"
#include "model/text.h"
#include "util/atomic_file.h"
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

// The target machines' system drive is C: almost everywhere, whatever drive this machine boots from, so
// C: as a whole is refused in every spelling on top of the program's own exclusion gate.
bool is_c_drive_root(std::string_view entry)
{
    if (entry.size() < 2 || entry.size() > 3 || (entry[0] != 'c' && entry[0] != 'C') || entry[1] != ':')
        return false;
    return entry.size() == 2 || entry[2] == '\\' || entry[2] == '/';
}

std::string clean_entry(std::string_view entry, std::string_view label)
{
    const std::string label_text(label);
    if (!model::is_valid_utf8(entry))
        throw ScriptExportError(label_text + ": entry is not valid UTF-8");
    const std::string trimmed = model::trim_space(entry);
    if (trimmed.empty())
        throw ScriptExportError(label_text + ": empty entry");
    if (model::has_control_or_line_break(trimmed))
        throw ScriptExportError(label_text + ": control character or line break in " + in_single_quotes(trimmed));
    if (util::blanket_target_reason(trimmed) || is_c_drive_root(trimmed))
        throw ScriptExportError(label_text + ": " + in_single_quotes(trimmed) +
                                " would blanket the whole system drive - remove it from the reference machine first");
    return trimmed;
}

std::vector<std::string> clean_list(const std::vector<std::string>& entries, std::string_view label)
{
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const std::string& entry : entries)
    {
        std::string cleaned = clean_entry(entry, label);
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

    bool empty() const { return lists.empty() && pairs.empty(); }
};

CleanAdditions clean_additions(const model::Additions& additions)
{
    CleanAdditions out;
    for (const model::AdditionKind& kind : model::ADDITION_LIST_KINDS)
    {
        std::vector<std::string> values = clean_list(additions.*kind.member, kind.label);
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
        std::string cleaned = clean_entry(path, model::RULE_EXCLUSION_LABEL);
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
                  "\n"
                  "    LOG: appended to %ProgramData%\\Corvane\\deploy.log\n"
                  "    (the folder is created for Administrators and SYSTEM only; the file is skipped when\n"
                  "    the folder or file is a link or is owned by anyone else).\n"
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
                      "    missing; this script never removes anything.");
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
    [int]$VerifyDelaySeconds = 2
)

Set-StrictMode -Version 2.0
$ErrorActionPreference = 'Stop'
$script:LogFileOk = $true
$script:LogFileChecked = $false
$script:PolicyCache = @{}
# BUILTIN\Administrators and LocalSystem: the only owners a log folder or file may have.
$script:TrustedOwners = @('S-1-5-32-544', 'S-1-5-18')

function Test-CvnTrustedItem {
    # SYSTEM writes the log, so a folder or file that a user controls (or a link a user planted) could aim
    # those writes anywhere. Only items owned by Administrators or SYSTEM that are no reparse point pass.
    param([string]$Path)
    $item = Get-Item -LiteralPath $Path -Force -ErrorAction Stop
    if ($item.Attributes -band [System.IO.FileAttributes]::ReparsePoint) {
        return $false
    }
    $owner = (Get-Acl -LiteralPath $Path).GetOwner([System.Security.Principal.SecurityIdentifier]).Value
    return ($script:TrustedOwners -contains $owner)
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
try {
    $isServer = ((Get-CimInstance -ClassName Win32_OperatingSystem -ErrorAction Stop).ProductType -ne 1)
} catch {
    Write-Log 'Machine role unknown - treating as workstation.' 'WARN'
}
)PS";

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

    foreach ($list in $AddLists) {
        $live = Get-CvnPrefList $prefs $list['Param']
        foreach ($entry in $list['Values']) {
            try {
                if (Test-CvnListed -Live $live -Entry $entry) {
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
                    if (Test-CvnRuleExclusionListed -Ids $liveIds -Paths $livePaths -Guid $pair['Guid'] -Path $pair['Path']) {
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
    out.add_block(ENGINE_AND_RUN);

    const std::string& text = out.text();
    for (unsigned char c : text)
    {
        if (c < 0x20 && c != '\r' && c != '\n')
            throw ScriptExportError(std::string(CONTROL_CHARACTER_ERROR));
    }
    return text;
}

void write_deploy_script(const std::filesystem::path& path, std::string_view text)
{
    std::string bytes = "\xEF\xBB\xBF";
    bytes += text;
    util::write_file_atomic(path, bytes);
}
} // namespace cvn::backend
