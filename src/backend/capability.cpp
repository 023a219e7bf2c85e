#include "backend/capability.h"

#include "platform/elevation.h"

#include <algorithm>
#include <cctype>

namespace cvn::backend
{
namespace
{
std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string trimmed_lower(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return lower(text);
}

const json& member(const json& probe, const char* key)
{
    static const json missing;
    const auto it = probe.find(key);
    return it == probe.end() ? missing : *it;
}

// A probe text; numbers keep their digits, anything else (missing, null, lists) is empty.
std::string text_of(const json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_number())
        return value.dump();
    return {};
}

// An integer from a number or digit text. A boolean is no integer here: taking true for 1 would report
// Credential Guard running, or a workstation, out of nothing.
std::optional<std::int64_t> integer_of(const json& value)
{
    if (value.is_boolean())
        return std::nullopt;
    return model::convert_to_integer(value);
}

std::set<std::string> text_set(const json& value)
{
    std::set<std::string> out;
    if (value.is_string())
        out.insert(value.get<std::string>());
    else if (value.is_array())
        for (const auto& element : value)
            if (element.is_string())
                out.insert(element.get<std::string>());
    return out;
}

bool contains(const std::vector<std::int64_t>& values, std::int64_t wanted)
{
    return std::find(values.begin(), values.end(), wanted) != values.end();
}

// Each probe step has its own try/catch so one failing step never spoils the others. OS facts come from the
// registry, which answers in milliseconds, not from a WMI query of the OS class, which can stall; the one WMI
// query left (Device Guard) is bounded so it cannot use up the time-out of the whole bulk read.
constexpr const char* DETECT_LINES[] = {
    "# CVN-CAPABILITY-PROBE",
    "$r = [ordered]@{}",
    "try {",
    "    $cv = Get-ItemProperty -LiteralPath 'HKLM:\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion' "
    "-ErrorAction Stop",
    "    $build = \"$($cv.CurrentBuildNumber)\"",
    "    $version = \"$($cv.CurrentMajorVersionNumber).$($cv.CurrentMinorVersionNumber).$($cv.CurrentBuildNumber)\"",
    "    $caption = \"$($cv.ProductName)\"",
    "    if ([int]$build -ge 22000) { $caption = $caption -creplace 'Windows 10', 'Windows 11' }",
    "    if (\"$($cv.DisplayVersion)\" -ne '') { $caption = $caption + ' (' + $cv.DisplayVersion + ')' }",
    "    $edition = \"$($cv.EditionID)\"",
    "    $r['OsBuild'] = $build",
    "    $r['OsVersion'] = $version",
    "    $r['OsCaption'] = $caption",
    "    $r['EditionID'] = $edition",
    "} catch {",
    "    $r['OsError'] = $true",
    "    $r['EditionID'] = ''",
    "}",
    "try {",
    "    $pt = \"$((Get-ItemProperty -LiteralPath 'HKLM:\\SYSTEM\\CurrentControlSet\\Control\\ProductOptions' "
    "-ErrorAction Stop).ProductType)\"",
    "    if ($pt -eq 'WinNT') { $r['ProductType'] = 1 }",
    "    elseif ($pt -eq 'LanmanNT') { $r['ProductType'] = 2 }",
    "    elseif ($pt -eq 'ServerNT') { $r['ProductType'] = 3 }",
    "    else { $r['ProductType'] = $null }",
    "} catch {",
    "    $r['ProductType'] = $null",
    "}",
    "try { $r['PSVersion'] = \"$($PSVersionTable.PSVersion)\" } catch { $r['PSVersion'] = '' }",
    "try { $r['LanguageMode'] = \"$($ExecutionContext.SessionState.LanguageMode)\" } catch { $r['LanguageMode'] = '' "
    "}",
    "try {",
    "    $st = Get-MpComputerStatus -ErrorAction Stop",
    "    $r['DefenderAvailable'] = $true",
    "    $r['AMProductVersion'] = \"$($st.AMProductVersion)\"",
    "    $r['AMRunningMode'] = \"$($st.AMRunningMode)\"",
    "    $r['IsTamperProtected'] = $st.IsTamperProtected",
    "} catch {",
    "    $r['DefenderAvailable'] = $false",
    "}",
    "try { $r['SetMpParams'] = @((Get-Command Set-MpPreference -ErrorAction Stop).Parameters.Keys) } catch { "
    "$r['SetMpParams'] = @() }",
    "try { $r['AddMpParams'] = @((Get-Command Add-MpPreference -ErrorAction Stop).Parameters.Keys) } catch { "
    "$r['AddMpParams'] = @() }",
    "try {",
    "    $cs = Get-CimInstance -ClassName Win32_ComputerSystem -OperationTimeoutSec 10 -ErrorAction Stop",
    "    $r['ComputerName'] = \"$($cs.Name)\"",
    "    $r['Domain'] = \"$($cs.Domain)\"",
    "    $r['PartOfDomain'] = $cs.PartOfDomain",
    "    $r['Workgroup'] = \"$($cs.Workgroup)\"",
    "} catch {",
    "    $r['ComputerName'] = $null",
    "}",
    "try {",
    "    $dg = Get-CimInstance -Namespace 'root\\Microsoft\\Windows\\DeviceGuard' -ClassName Win32_DeviceGuard "
    "-OperationTimeoutSec 10 -ErrorAction Stop",
    "    if ($null -ne $dg) { $r['SecurityServicesRunning'] = @($dg.SecurityServicesRunning) }",
    "    else { $r['SecurityServicesRunning'] = @() }",
    "} catch {",
    "    if (\"$($_.Exception.NativeErrorCode)\" -in @('InvalidClass','InvalidNamespace')) { "
    "$r['SecurityServicesRunning'] = @() }",
    "    else { $r['SecurityServicesRunning'] = $null; $r['DeviceGuardError'] = \"$($_.Exception.Message)\" }",
    "}",
    "$r",
};

std::string join_crlf()
{
    std::string script;
    for (const char* line : DETECT_LINES)
    {
        if (!script.empty())
            script += "\r\n";
        script += line;
    }
    return script;
}
} // namespace

bool CapabilityProfile::is_passive() const
{
    const std::string mode = lower(am_running_mode);
    return mode.find("passive") != std::string::npos || mode.find("edr block") != std::string::npos;
}

bool CapabilityProfile::is_constrained_language() const
{
    return trimmed_lower(language_mode) == "constrainedlanguage";
}

std::optional<bool> CapabilityProfile::credential_guard_running() const
{
    if (!security_services_running)
        return std::nullopt;
    return contains(*security_services_running, 1);
}

std::optional<bool> CapabilityProfile::hvci_running() const
{
    if (!security_services_running)
        return std::nullopt;
    return contains(*security_services_running, 2);
}

bool CapabilityProfile::has_set_param(std::string_view param) const
{
    if (set_mp_params.empty())
        return defender_available;
    return set_mp_params.find(std::string(param)) != set_mp_params.end();
}

bool CapabilityProfile::supports_rule_specific_exclusions() const
{
    return std::any_of(
        RULE_SPECIFIC_EXCLUSION_PARAMS.begin(), RULE_SPECIFIC_EXCLUSION_PARAMS.end(),
        [&](std::string_view param) { return add_mp_params.find(std::string(param)) != add_mp_params.end(); });
}

std::string_view CapabilityProfile::setting_state(const model::Setting& setting, const PolicyInfo* policy) const
{
    if (!setting.settable())
        return STATE_READONLY;
    if (policy != nullptr && policy->is_managed(setting.key))
        return STATE_MANAGED;
    if (setting.source == model::SRC_MP_PREF && !has_set_param(setting.param))
        return STATE_UNSUPPORTED;
    return STATE_AVAILABLE;
}

std::string_view CapabilityProfile::setting_state(const model::Setting& setting, const PolicyInfo& policy) const
{
    return setting_state(setting, &policy);
}

json CapabilityProfile::to_dict() const
{
    const auto optional_json = [](const auto& value) { return value ? json(*value) : json(nullptr); };
    json d = json::object();
    d["powershell_available"] = powershell_available;
    d["language_mode"] = language_mode;
    d["is_constrained_language"] = is_constrained_language();
    d["defender_available"] = defender_available;
    d["is_elevated"] = is_elevated;
    d["computer_name"] = optional_json(computer_name);
    d["domain"] = optional_json(domain);
    d["part_of_domain"] = optional_json(part_of_domain);
    d["workgroup"] = optional_json(workgroup);
    d["os_caption"] = os_caption;
    d["os_version"] = os_version;
    d["os_build"] = optional_json(os_build);
    d["edition_id"] = edition_id;
    d["product_type"] = optional_json(product_type);
    d["is_server"] = is_server;
    d["ps_version"] = ps_version;
    d["am_product_version"] = am_product_version;
    d["am_running_mode"] = am_running_mode;
    d["is_tamper_protected"] = optional_json(is_tamper_protected);
    d["is_passive"] = is_passive();
    d["credential_guard_running"] = optional_json(credential_guard_running());
    d["hvci_running"] = optional_json(hvci_running());
    d["supports_rule_specific_exclusions"] = supports_rule_specific_exclusions();
    d["set_mp_param_count"] = set_mp_params.size();
    d["errors"] = errors;
    return d;
}

namespace capability
{
const std::string DETECT_SCRIPT = join_crlf();

bool is_elevated()
{
    return platform::is_elevated();
}

std::optional<bool> read_flag(const json& value)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number_integer())
        return value.get<std::int64_t>() != 0;
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() != 0;
    if (value.is_number_float())
        return value.get<double>() != 0.0;
    if (value.is_string())
    {
        const std::string text = trimmed_lower(value.get<std::string>());
        if (text == "true" || text == "1")
            return true;
        if (text == "false" || text == "0")
            return false;
    }
    return std::nullopt;
}

CapabilityProfile detect(const Raw& raw)
{
    CapabilityProfile profile;
    profile.is_elevated = is_elevated();
    const json probe = is_fetch(raw) ? try_run_json(DETECT_SCRIPT, JsonOptions{.depth = 4}) : std::get<json>(raw);
    if (!probe.is_object())
    {
        profile.errors.emplace_back(PROBE_FAILED_ERROR);
        return profile;
    }
    profile.powershell_available = true;

    const auto text_or_absent = [&probe](const char* key) -> std::optional<std::string> {
        const std::string text = text_of(member(probe, key));
        return text.empty() ? std::nullopt : std::optional<std::string>(text);
    };
    profile.computer_name = text_or_absent("ComputerName");
    if (profile.computer_name)
    {
        profile.part_of_domain = read_flag(member(probe, "PartOfDomain"));
        // Windows names the workgroup in Domain as well when the machine is in none; only a joined one has a
        // domain, only one in a workgroup a workgroup.
        if (profile.part_of_domain == true)
            profile.domain = text_or_absent("Domain");
        else
            profile.workgroup = text_or_absent("Workgroup");
    }
    profile.os_caption = text_of(member(probe, "OsCaption"));
    profile.os_version = text_of(member(probe, "OsVersion"));
    profile.os_build = integer_of(member(probe, "OsBuild"));
    profile.product_type = integer_of(member(probe, "ProductType"));
    profile.is_server = profile.product_type == 2 || profile.product_type == 3;
    if (member(probe, "OsError") == true)
        profile.errors.emplace_back(OS_INFO_ERROR);

    profile.edition_id = text_of(member(probe, "EditionID"));
    profile.ps_version = text_of(member(probe, "PSVersion"));
    profile.language_mode = text_of(member(probe, "LanguageMode"));

    if (member(probe, "DefenderAvailable") == true)
    {
        profile.defender_available = true;
        profile.am_product_version = text_of(member(probe, "AMProductVersion"));
        profile.am_running_mode = text_of(member(probe, "AMRunningMode"));
        profile.is_tamper_protected = read_flag(member(probe, "IsTamperProtected"));
    }
    else
    {
        profile.errors.emplace_back(DEFENDER_MISSING_ERROR);
    }

    profile.set_mp_params = text_set(member(probe, "SetMpParams"));
    profile.add_mp_params = text_set(member(probe, "AddMpParams"));

    // No member, or null: the query failed and the state is unknown.
    const json& services = member(probe, "SecurityServicesRunning");
    if (const json& dg_error = member(probe, "DeviceGuardError"); services.is_null() && !dg_error.is_null())
        profile.errors.push_back(std::string(DEVICE_GUARD_ERROR) + text_of(dg_error));
    if (!services.is_null())
    {
        const json service_list = services.is_array() ? services : json::array({services});
        profile.security_services_running.emplace();
        for (const auto& element : service_list)
            if (const auto code = integer_of(element))
                profile.security_services_running->push_back(*code);
    }
    return profile;
}
} // namespace capability
} // namespace cvn::backend
