#include "windows.h"

#include "ps_literal.h"

#include <QTimeZone>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <set>

namespace cvn::sim
{
namespace
{
constexpr const char* ADMIN_PLACEHOLDER = "N/A: Must be an administrator to view exclusions";
constexpr const char* TYPE_PREFIX = "Microsoft.PowerShell.Cmdletization.GeneratedTypes.MpPreference.";

std::string lowered(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
    return out;
}

const json& member(const json& object, const char* key)
{
    static const json missing;
    if (!object.is_object())
        return missing;
    const auto it = object.find(key);
    return it == object.end() ? missing : *it;
}

// Dates of the machine file become date values; everything else is kept.
json with_dates(const json& object)
{
    json out = object;
    for (auto it = out.begin(); it != out.end(); ++it)
    {
        if (it.value().is_string())
            if (auto ms = parse_machine_date(it.value().get<std::string>()))
                it.value() = make_date(*ms);
    }
    return out;
}

std::string normalise_registry_path(std::string_view path)
{
    std::string p(path);
    const std::string long_form = "registry::hkey_local_machine\\";
    if (lowered(p).rfind(long_form, 0) == 0)
        p = "HKLM:\\" + p.substr(long_form.size());
    while (p.size() > 6 && p.back() == '\\')
        p.pop_back();
    return lowered(p);
}

std::string native_registry_path(std::string_view path)
{
    std::string p(path);
    if (lowered(p).rfind("hklm:\\", 0) == 0)
        p = "HKEY_LOCAL_MACHINE\\" + p.substr(6);
    return p;
}

// ---------------------------------------------------------------- parameters

enum class PType
{
    Bool,
    Enum,
    Int,
    String,
    StringArray,
    EnumArray,
    Int64Array,
    Switch,
    Any
};

struct EnumType
{
    const char* name;
    std::vector<std::pair<const char*, int>> values;
};

const EnumType MAPS{"MAPSReportingType", {{"Disabled", 0}, {"Basic", 1}, {"Advanced", 2}}};
const EnumType SAMPLES{"SubmitSamplesConsentType",
                       {{"AlwaysPrompt", 0}, {"SendSafeSamples", 1}, {"NeverSend", 2}, {"SendAllSamples", 3}}};
const EnumType CLOUD{"CloudBlockLevelType",
                     {{"Default", 0}, {"Moderate", 1}, {"High", 2}, {"HighPlus", 4}, {"ZeroTolerance", 6}}};
const EnumType PUA{"PUAProtectionType", {{"Disabled", 0}, {"Enabled", 1}, {"AuditMode", 2}}};
const EnumType NP{"EnableNetworkProtectionType", {{"Disabled", 0}, {"Enabled", 1}, {"AuditMode", 2}}};
const EnumType CFA{"ControlledFolderAccessType",
                   {{"Disabled", 0},
                    {"Enabled", 1},
                    {"AuditMode", 2},
                    {"BlockDiskModificationOnly", 3},
                    {"AuditDiskModificationOnly", 4}}};
const EnumType ASR_ACTION{"ASRRuleActionType",
                          {{"Disabled", 0}, {"Enabled", 1}, {"AuditMode", 2}, {"NotConfigured", 5}, {"Warn", 6}}};
const EnumType SCAN_PARAMS{"ScanType", {{"QuickScan", 1}, {"FullScan", 2}}};
const EnumType DAY{"Day",
                   {{"Everyday", 0},
                    {"Sunday", 1},
                    {"Monday", 2},
                    {"Tuesday", 3},
                    {"Wednesday", 4},
                    {"Thursday", 5},
                    {"Friday", 6},
                    {"Saturday", 7},
                    {"Never", 8}}};
const EnumType THREAT_ACTION{
    "ThreatAction",
    {{"Clean", 1}, {"Quarantine", 2}, {"Remove", 3}, {"Allow", 6}, {"UserDefined", 8}, {"NoAction", 9}, {"Block", 10}}};
const EnumType DIRECTION{"ScanDirection", {{"Both", 0}, {"Incoming", 1}, {"Outcoming", 2}}};
const EnumType CHANNEL{
    "UpdatesChannelType",
    {{"NotConfigured", 0}, {"Beta", 2}, {"Preview", 3}, {"Staged", 4}, {"Broad", 5}, {"Delayed", 6}}};

struct ParamSpec
{
    PType type = PType::Any;
    const EnumType* enumeration = nullptr;
    std::int64_t min = 0;
    std::int64_t max = 0;
    const char* type_name = "System.Object";
};

ParamSpec flag()
{
    return {PType::Bool, nullptr, 0, 0, "System.Boolean"};
}

ParamSpec enumeration(const EnumType& e)
{
    return {PType::Enum, &e, 0, 0, nullptr};
}

ParamSpec range(std::int64_t lo, std::int64_t hi, const char* type_name = "System.UInt32")
{
    return {PType::Int, nullptr, lo, hi, type_name};
}

const std::map<std::string, ParamSpec>& parameter_specs()
{
    static const std::map<std::string, ParamSpec> specs = [] {
        std::map<std::string, ParamSpec> m;
        for (const char* name : {"DisableRealtimeMonitoring",
                                 "DisableBehaviorMonitoring",
                                 "DisableIOAVProtection",
                                 "DisableScriptScanning",
                                 "DisableEmailScanning",
                                 "DisableArchiveScanning",
                                 "DisableRemovableDriveScanning",
                                 "DisableScanningNetworkFiles",
                                 "DisableBlockAtFirstSeen",
                                 "AllowNetworkProtectionOnWinServer",
                                 "DisableIntrusionPreventionSystem",
                                 "DisablePrivacyMode",
                                 "DisableCatchupFullScan",
                                 "DisableCatchupQuickScan",
                                 "DisableScanningMappedNetworkDrivesForFullScan",
                                 "DisableRestorePoint",
                                 "DisableAutoExclusions",
                                 "SignatureDisableUpdateOnStartupWithoutEngine",
                                 "CheckForSignaturesBeforeRunningScan",
                                 "UILockdown",
                                 "RandomizeScheduleTaskTimes",
                                 "ScanOnlyIfIdleEnabled",
                                 "EnableLowCpuPriority",
                                 "EnableFileHashComputation",
                                 "EnableFullScanOnBatteryPower",
                                 "DisableTlsParsing",
                                 "DisableHttpParsing",
                                 "DisableDnsParsing",
                                 "DisableDnsOverTcpParsing",
                                 "DisableSshParsing",
                                 "EnableDnsSinkhole",
                                 "AllowNetworkProtectionDownLevel",
                                 "AllowDatagramProcessingOnWinServer",
                                 "DisableDatagramProcessing",
                                 "MeteredConnectionUpdates",
                                 "DisableCpuThrottleOnIdleScans",
                                 "DisableGradualRelease",
                                 "DisableNetworkProtectionPerfTelemetry",
                                 "DisableInboundConnectionFiltering",
                                 "DisableRdpParsing",
                                 "DisableSmtpParsing",
                                 "DisableFtpParsing",
                                 "EnableConvertWarnToBlock",
                                 "ForceUseProxyOnly"})
            m[name] = flag();
        m["MAPSReporting"] = enumeration(MAPS);
        m["SubmitSamplesConsent"] = enumeration(SAMPLES);
        m["CloudBlockLevel"] = enumeration(CLOUD);
        m["PUAProtection"] = enumeration(PUA);
        m["EnableNetworkProtection"] = enumeration(NP);
        m["EnableControlledFolderAccess"] = enumeration(CFA);
        m["ScanParameters"] = enumeration(SCAN_PARAMS);
        m["ScanScheduleDay"] = enumeration(DAY);
        m["RemediationScheduleDay"] = enumeration(DAY);
        m["SignatureScheduleDay"] = enumeration(DAY);
        m["RealTimeScanDirection"] = enumeration(DIRECTION);
        m["PlatformUpdatesChannel"] = enumeration(CHANNEL);
        m["EngineUpdatesChannel"] = enumeration(CHANNEL);
        m["SignaturesUpdatesChannel"] = enumeration(CHANNEL);
        for (const char* name : {"UnknownThreatDefaultAction", "LowThreatDefaultAction", "ModerateThreatDefaultAction",
                                 "HighThreatDefaultAction", "SevereThreatDefaultAction"})
            m[name] = enumeration(THREAT_ACTION);
        m["CloudExtendedTimeout"] = range(0, 50, "System.Int32");
        m["SignatureUpdateInterval"] = range(0, 24);
        m["ScanAvgCPULoadFactor"] = range(5, 100, "System.Byte");
        m["SchedulerRandomizationTime"] = range(1, 23);
        for (const char* name : {"QuarantinePurgeItemsAfterDelay", "ReportingAdditionalActionTimeOut",
                                 "ReportingCriticalFailureTimeOut", "ReportingNonCriticalTimeOut",
                                 "ScanPurgeItemsAfterDelay", "SignatureFirstAuGracePeriod", "SignatureAuGracePeriod",
                                 "SignatureUpdateCatchupInterval", "SignatureBlobUpdateInterval", "ThrottleLimit"})
            m[name] = range(0, 4294967295LL);
        for (const char* name :
             {"SignatureDefinitionUpdateFileSharesSources", "SignatureFallbackOrder", "SharedSignaturesPath",
              "SignatureBlobFileSharesSources", "ProxyPacUrl", "ProxyServer", "ProxyBypass"})
            m[name] = {PType::String, nullptr, 0, 0, "System.String"};
        for (const char* name : {"ExclusionPath", "ExclusionExtension", "ExclusionProcess", "ExclusionIpAddress",
                                 "AttackSurfaceReductionOnlyExclusions", "ControlledFolderAccessAllowedApplications",
                                 "ControlledFolderAccessProtectedFolders", "AttackSurfaceReductionRules_Ids",
                                 "AttackSurfaceReductionRules_RuleSpecificExclusions_Id",
                                 "AttackSurfaceReductionRules_RuleSpecificExclusions"})
            m[name] = {PType::StringArray, nullptr, 0, 0, "System.String[]"};
        m["AttackSurfaceReductionRules_Actions"] = {PType::EnumArray, &ASR_ACTION, 0, 0, nullptr};
        m["ThreatIDDefaultAction_Actions"] = {PType::EnumArray, &THREAT_ACTION, 0, 0, nullptr};
        m["ThreatIDDefaultAction_Ids"] = {PType::Int64Array, nullptr, 0, 0, "System.Int64[]"};
        m["Force"] = {PType::Switch, nullptr, 0, 0, "System.Management.Automation.SwitchParameter"};
        m["AsJob"] = m["Force"];
        return m;
    }();
    return specs;
}

const ParamSpec& spec_for(const std::string& name)
{
    static const ParamSpec any;
    const auto& specs = parameter_specs();
    const auto it = specs.find(name);
    return it == specs.end() ? any : it->second;
}

PsError bind_error(const std::string& cmdlet, const std::string& message, const std::string& error_id)
{
    return PsError(message, cmdlet, "InvalidArgument: (:) [" + cmdlet + "], ParameterBindingException", error_id);
}

std::string value_display(const PsValue& v)
{
    if (v.kind == PsValue::Kind::Array)
        return "System.Object[]";
    return to_text(v);
}

std::int64_t convert_enum(const std::string& cmdlet, const std::string& param, const EnumType& e, const PsValue& v)
{
    const std::string type = std::string(TYPE_PREFIX) + e.name;
    std::string names;
    for (const auto& [n, code] : e.values)
        names += (names.empty() ? "" : ", ") + std::string(n);
    const auto refuse = [&](const std::string& shown, const std::string& inner) {
        return bind_error(cmdlet,
                          "Cannot process argument transformation on parameter '" + param +
                              "'. Cannot convert value \"" + shown + "\" to type \"" + type + "\". Error: \"" + inner +
                              "\"",
                          "ParameterArgumentTransformationError," + cmdlet);
    };
    const auto by_number = [&](std::int64_t n) -> std::int64_t {
        for (const auto& [name, code] : e.values)
            if (code == n)
                return n;
        throw refuse(std::to_string(n), "The value " + std::to_string(n) + " is not valid for the enumeration " +
                                            e.name + ". Valid values are: " + names);
    };
    if (v.kind == PsValue::Kind::Int)
        return by_number(v.integer);
    if (v.kind == PsValue::Kind::String)
    {
        const std::string& t = v.text;
        if (!t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }) && t.size() < 10)
            return by_number(std::stoll(t));
        for (const auto& [name, code] : e.values)
            if (iequals(t, name))
                return code;
        throw refuse(t, "Unable to match the identifier name " + t +
                            " to a valid enumerator name. Specify one of the following enumerator names and try "
                            "again:\r\n" +
                            names);
    }
    throw refuse(value_display(v), "Unable to match the identifier name " + value_display(v) +
                                       " to a valid enumerator name. Specify one of the following enumerator names "
                                       "and try again:\r\n" +
                                       names);
}

// Turns one bound value into the machine's representation of the parameter.
json convert_value(const std::string& cmdlet, const std::string& param, const ParamSpec& spec, const PsValue& v)
{
    const auto transformation = [&](const std::string& shown, const std::string& to, const std::string& inner) {
        return bind_error(cmdlet,
                          "Cannot process argument transformation on parameter '" + param +
                              "'. Cannot convert value \"" + shown + "\" to type \"" + to + "\"." + inner,
                          "ParameterArgumentTransformationError," + cmdlet);
    };
    switch (spec.type)
    {
    case PType::Bool:
    case PType::Switch:
        if (v.kind == PsValue::Kind::Bool)
            return v.boolean;
        if (v.kind == PsValue::Kind::Int)
            return v.integer != 0;
        throw transformation(v.kind == PsValue::Kind::Array ? "System.Object[]" : "System.String", "System.Boolean",
                             " Boolean parameters accept only Boolean values and numbers, such as $True, $False, 1 "
                             "or 0.");
    case PType::Enum:
        return convert_enum(cmdlet, param, *spec.enumeration, v);
    case PType::Int:
    {
        std::int64_t n = 0;
        if (v.kind == PsValue::Kind::Int)
            n = v.integer;
        else if (v.kind == PsValue::Kind::Bool)
            n = v.boolean ? 1 : 0;
        else if (v.kind == PsValue::Kind::String && !v.text.empty() && v.text.size() < 19 &&
                 std::all_of(v.text.begin(), v.text.end(), [](char c) { return c >= '0' && c <= '9'; }))
            n = std::stoll(v.text);
        else
            throw transformation(value_display(v), spec.type_name,
                                 " Error: \"Input string was not in a correct format.\"");
        if (n < spec.min)
            throw bind_error(cmdlet,
                             "Cannot validate argument on parameter '" + param + "'. The " + std::to_string(n) +
                                 " argument is less than the minimum allowed range of " + std::to_string(spec.min) +
                                 ". Supply an argument that is greater than or equal to " + std::to_string(spec.min) +
                                 " and then try the command again.",
                             "ParameterArgumentValidationError," + cmdlet);
        if (n > spec.max)
            throw bind_error(cmdlet,
                             "Cannot validate argument on parameter '" + param + "'. The " + std::to_string(n) +
                                 " argument is greater than the maximum allowed range of " + std::to_string(spec.max) +
                                 ". Supply an argument that is less than or equal to " + std::to_string(spec.max) +
                                 " and then try the command again.",
                             "ParameterArgumentValidationError," + cmdlet);
        return n;
    }
    case PType::String:
        return to_text(v);
    case PType::StringArray:
    case PType::EnumArray:
    case PType::Int64Array:
    {
        if (v.kind == PsValue::Kind::Null)
            throw bind_error(cmdlet, "Cannot bind argument to parameter '" + param + "' because it is null.",
                             "ParameterArgumentValidationErrorNullNotAllowed," + cmdlet);
        std::vector<PsValue> items = v.kind == PsValue::Kind::Array ? v.items : std::vector<PsValue>{v};
        json out = json::array();
        for (const auto& item : items)
        {
            if (spec.type == PType::EnumArray)
                out.push_back(convert_enum(cmdlet, param, *spec.enumeration, item));
            else if (spec.type == PType::Int64Array)
                out.push_back(convert_value(cmdlet, param,
                                            range(std::numeric_limits<std::int64_t>::min(),
                                                  std::numeric_limits<std::int64_t>::max(), "System.Int64"),
                                            item));
            else
            {
                std::string text = to_text(item);
                if (item.kind == PsValue::Kind::Null || text.empty())
                    throw bind_error(cmdlet,
                                     "Cannot validate argument on parameter '" + param +
                                         "'. The argument is null or empty. Provide an argument that is not null or "
                                         "empty, and then try the command again.",
                                     "ParameterArgumentValidationError," + cmdlet);
                out.push_back(std::move(text));
            }
        }
        return out;
    }
    case PType::Any:
        break;
    }
    if (v.kind == PsValue::Kind::Bool)
        return v.boolean;
    if (v.kind == PsValue::Kind::Int)
        return v.integer;
    return to_text(v);
}

struct Bound
{
    std::string name;
    json value;
};

// PowerShell's binding of named arguments: unique prefixes, switches, one
// value per parameter, no positional parameters.
std::vector<Bound> bind_arguments(const Session& session, const std::string& cmdlet, const PsCommand& cmd,
                                  const std::vector<std::string>& available)
{
    std::vector<Bound> bound;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < cmd.arguments.size(); ++i)
    {
        const PsArgument& arg = cmd.arguments[i];
        if (!arg.name)
            throw bind_error(cmdlet,
                             "A positional parameter cannot be found that accepts argument '" +
                                 value_display(*arg.value) + "'.",
                             "PositionalParameterNotFound," + cmdlet);
        std::vector<std::string> matches;
        for (const auto& p : available)
        {
            if (iequals(p, *arg.name))
            {
                matches = {p};
                break;
            }
            if (lowered(p).rfind(lowered(*arg.name), 0) == 0)
                matches.push_back(p);
        }
        if (matches.empty())
            throw bind_error(cmdlet, "A parameter cannot be found that matches parameter name '" + *arg.name + "'.",
                             "NamedParameterNotFound," + cmdlet);
        if (matches.size() > 1)
        {
            std::string list;
            for (const auto& m : matches)
                list += " -" + m;
            throw bind_error(cmdlet,
                             "Parameter cannot be processed because the parameter name '" + *arg.name +
                                 "' is ambiguous. Possible matches include:" + list + ".",
                             "AmbiguousParameter," + cmdlet);
        }
        const std::string& name = matches.front();
        if (!seen.insert(name).second)
            throw bind_error(cmdlet,
                             "Cannot bind parameter because parameter '" + name +
                                 "' is specified more than once. To provide multiple values to parameters that can "
                                 "accept multiple values, use the array syntax. For example, \"-parameter "
                                 "value1,value2,value3\".",
                             "ParameterAlreadyBound," + cmdlet);
        const ParamSpec& spec = spec_for(name);
        std::optional<PsValue> value = arg.value;
        if (!value && spec.type != PType::Switch)
        {
            if (i + 1 < cmd.arguments.size() && !cmd.arguments[i + 1].name)
                value = cmd.arguments[++i].value;
            else
                throw bind_error(cmdlet,
                                 "Missing an argument for parameter '" + name + "'. Specify a parameter of type '" +
                                     (spec.type_name ? spec.type_name : "System.Object") + "' and try again.",
                                 "MissingArgument," + cmdlet);
        }
        Bound b{name, value ? convert_value(cmdlet, name, spec, *value) : json(true)};
        bound.push_back(std::move(b));
    }
    (void)session;
    return bound;
}

bool common_parameter(const std::string& name)
{
    static const std::set<std::string> common = {"Verbose",
                                                 "Debug",
                                                 "ErrorAction",
                                                 "WarningAction",
                                                 "InformationAction",
                                                 "ErrorVariable",
                                                 "WarningVariable",
                                                 "InformationVariable",
                                                 "OutVariable",
                                                 "OutBuffer",
                                                 "PipelineVariable",
                                                 "Force",
                                                 "AsJob",
                                                 "CimSession",
                                                 "ThrottleLimit"};
    return common.count(name) != 0;
}

PsError operation_failed(const std::string& cmdlet, const std::string& code)
{
    return PsError("Operation failed with the following error: " + code, cmdlet,
                   "NotSpecified: (MSFT_MpPreference:root\\Microsoft\\...FT_MpPreference) [" + cmdlet +
                       "], CimException",
                   "HRESULT " + code + "," + cmdlet);
}

bool is_guid(std::string_view text)
{
    std::string t(text);
    if (t.size() == 38 && t.front() == '{' && t.back() == '}')
        t = t.substr(1, 36);
    if (t.size() != 36)
        return false;
    for (std::size_t i = 0; i < t.size(); ++i)
    {
        const char c = ascii_lower(t[i]);
        if (i == 8 || i == 13 || i == 18 || i == 23)
        {
            if (c != '-')
                return false;
        }
        else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

std::string guid_key(std::string_view text)
{
    std::string t = lowered(text);
    if (t.size() == 38 && t.front() == '{')
        t = t.substr(1, 36);
    return t;
}

bool valid_ip(const std::string& text)
{
    // IPv4 (optionally with a prefix length) or IPv6 text; Defender refuses anything else.
    std::string t = text;
    const auto slash = t.find('/');
    if (slash != std::string::npos)
    {
        const std::string prefix = t.substr(slash + 1);
        if (prefix.empty() || prefix.size() > 3 ||
            !std::all_of(prefix.begin(), prefix.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        t = t.substr(0, slash);
    }
    if (t.find(':') != std::string::npos)
        return t.size() >= 2 && std::all_of(t.begin(), t.end(), [](char c) {
                   return (c >= '0' && c <= '9') || (ascii_lower(c) >= 'a' && ascii_lower(c) <= 'f') || c == ':' ||
                          c == '.';
               });
    int parts = 0;
    std::size_t start = 0;
    while (true)
    {
        const auto dot = t.find('.', start);
        const std::string part = t.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (part.empty() || part.size() > 3 ||
            !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            std::stoi(part) > 255)
            return false;
        ++parts;
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return parts == 4;
}

json as_list(const json& value)
{
    if (value.is_array())
        return value;
    if (value.is_null())
        return json::array();
    return json::array({value});
}

bool contains_ci(const json& list, const std::string& text)
{
    for (const auto& item : list)
        if (item.is_string() && iequals(item.get<std::string>(), text))
            return true;
    return false;
}

json& prefs_of(json& machine)
{
    return machine["defender"]["preferences"];
}

json& status_of(json& machine)
{
    return machine["defender"]["status"];
}

void journal(json& machine, const std::string& command, bool elevated, const std::string& note = {})
{
    json entry = json{{"time", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString()},
                      {"command", command},
                      {"elevated", elevated}};
    if (!note.empty())
        entry["note"] = note;
    machine["journal"].push_back(std::move(entry));
}

void require_module(const Session& session, const std::string& cmdlet)
{
    if (!session.defender_module())
        throw command_not_found(cmdlet);
}

void require_admin(const Session& session, const std::string& cmdlet)
{
    if (!session.elevated)
        throw PsError("You don't have enough permissions to perform the requested operation.", cmdlet,
                      "PermissionDenied: (MSFT_MpPreference:root\\Microsoft\\...FT_MpPreference) [" + cmdlet +
                          "], CimException",
                      "HRESULT 0x80070005," + cmdlet);
}

std::vector<std::string> available_parameters(const Session& session, const std::string& cmdlet)
{
    std::vector<std::string> out;
    for (const auto& p : member(member(session.machine, "defender"), "cmdlet_parameters")[cmdlet])
        if (p.is_string())
            out.push_back(p.get<std::string>());
    return out;
}

void check_list_values(const std::string& cmdlet, const std::string& name, const json& values)
{
    for (const auto& v : values)
    {
        const std::string text = v.is_string() ? v.get<std::string>() : v.dump();
        if (name == "ExclusionIpAddress" && !valid_ip(text))
            throw operation_failed(cmdlet, "0x80070057");
        if ((name == "AttackSurfaceReductionRules_Ids" ||
             name == "AttackSurfaceReductionRules_RuleSpecificExclusions_Id") &&
            !is_guid(text))
            throw operation_failed(cmdlet, "0x80070057");
    }
}

const json* find_bound(const std::vector<Bound>& bound, const char* name)
{
    for (const auto& b : bound)
        if (b.name == name)
            return &b.value;
    return nullptr;
}

// Pairs of a two-list parameter group (ids and actions, rule ids and paths):
// equal lengths pair by position, one id pairs with every value.
std::vector<std::pair<json, json>> pairs_of(const std::string& cmdlet, const json* keys, const json* values,
                                            bool values_optional)
{
    std::vector<std::pair<json, json>> out;
    if (!keys && !values)
        return out;
    if (!keys || (!values && !values_optional))
        throw operation_failed(cmdlet, "0x80070057");
    if (!values)
    {
        for (const auto& k : *keys)
            out.emplace_back(k, nullptr);
        return out;
    }
    if (keys->size() == values->size())
    {
        for (std::size_t i = 0; i < keys->size(); ++i)
            out.emplace_back((*keys)[i], (*values)[i]);
        return out;
    }
    if (keys->size() == 1)
    {
        for (const auto& v : *values)
            out.emplace_back((*keys)[0], v);
        return out;
    }
    throw operation_failed(cmdlet, "0x80070057");
}

void set_asr_rule(json& prefs, const std::string& id, const json& action)
{
    json ids = as_list(prefs["AttackSurfaceReductionRules_Ids"]);
    json actions = as_list(prefs["AttackSurfaceReductionRules_Actions"]);
    while (actions.size() < ids.size())
        actions.push_back(0);
    bool found = false;
    for (std::size_t i = 0; i < ids.size(); ++i)
    {
        if (ids[i].is_string() && guid_key(ids[i].get<std::string>()) == guid_key(id))
        {
            actions[i] = action;
            found = true;
        }
    }
    if (!found)
    {
        ids.push_back(id);
        actions.push_back(action);
    }
    prefs["AttackSurfaceReductionRules_Ids"] = ids;
    prefs["AttackSurfaceReductionRules_Actions"] = actions;
}

void remove_asr_rule(json& prefs, const std::string& id)
{
    const json ids = as_list(prefs["AttackSurfaceReductionRules_Ids"]);
    const json actions = as_list(prefs["AttackSurfaceReductionRules_Actions"]);
    json new_ids = json::array();
    json new_actions = json::array();
    for (std::size_t i = 0; i < ids.size(); ++i)
    {
        if (ids[i].is_string() && guid_key(ids[i].get<std::string>()) == guid_key(id))
            continue;
        new_ids.push_back(ids[i]);
        new_actions.push_back(i < actions.size() ? actions[i] : json(0));
    }
    prefs["AttackSurfaceReductionRules_Ids"] = new_ids.empty() ? json(nullptr) : new_ids;
    prefs["AttackSurfaceReductionRules_Actions"] = new_actions.empty() ? json(nullptr) : new_actions;
}

void set_pair_lists(json& prefs, const char* key_field, const char* value_field, const json& keys, const json& values)
{
    prefs[key_field] = keys.empty() ? json(nullptr) : keys;
    prefs[value_field] = values.empty() ? json(nullptr) : values;
}

void apply_mp_preference(Session& session, const std::string& cmdlet, const std::vector<Bound>& bound,
                         const std::string& command_text)
{
    const json* asr_ids = find_bound(bound, "AttackSurfaceReductionRules_Ids");
    const json* asr_actions = find_bound(bound, "AttackSurfaceReductionRules_Actions");
    const json* rse_ids = find_bound(bound, "AttackSurfaceReductionRules_RuleSpecificExclusions_Id");
    const json* rse_paths = find_bound(bound, "AttackSurfaceReductionRules_RuleSpecificExclusions");
    const json* threat_ids = find_bound(bound, "ThreatIDDefaultAction_Ids");
    const json* threat_actions = find_bound(bound, "ThreatIDDefaultAction_Actions");
    for (const auto& b : bound)
        if (b.value.is_array())
            check_list_values(cmdlet, b.name, b.value);
    const bool remove = cmdlet == "Remove-MpPreference";
    const auto asr_pairs = pairs_of(cmdlet, asr_ids, asr_actions, remove);
    const auto rse_pairs = pairs_of(cmdlet, rse_ids, rse_paths, false);
    const auto threat_pairs = pairs_of(cmdlet, threat_ids, threat_actions, remove);

    std::string note;
    session.machine = session.store.modify([&](json& machine) {
        json& prefs = prefs_of(machine);
        const bool tamper = member(status_of(machine), "IsTamperProtected") == json(true) &&
                            member(machine["faults"], "tamper_ignores_writes") == json(true);
        const json guarded = member(machine["defender"], "tamper_guarded");
        for (const auto& b : bound)
        {
            const std::string& name = b.name;
            if (common_parameter(name) || name == "AttackSurfaceReductionRules_Ids" ||
                name == "AttackSurfaceReductionRules_Actions" ||
                name == "AttackSurfaceReductionRules_RuleSpecificExclusions_Id" ||
                name == "AttackSurfaceReductionRules_RuleSpecificExclusions" || name == "ThreatIDDefaultAction_Ids" ||
                name == "ThreatIDDefaultAction_Actions")
                continue;
            if (cmdlet == "Set-MpPreference")
            {
                if (tamper && contains_ci(guarded, name))
                {
                    // Tamper Protection drops the write and reports success.
                    note += (note.empty() ? "" : "; ") + ("ignored by Tamper Protection: " + name);
                    continue;
                }
                prefs[name] = b.value;
                continue;
            }
            json list = as_list(prefs[name]);
            for (const auto& v : b.value)
            {
                const std::string text = v.is_string() ? v.get<std::string>() : v.dump();
                if (!remove)
                {
                    if (!contains_ci(list, text))
                        list.push_back(v);
                }
                else
                {
                    json kept = json::array();
                    for (const auto& item : list)
                        if (!(item.is_string() && iequals(item.get<std::string>(), text)) && item != v)
                            kept.push_back(item);
                    list = kept;
                }
            }
            prefs[name] = list.empty() ? json(nullptr) : list;
        }
        if (cmdlet == "Set-MpPreference")
        {
            if (asr_ids || asr_actions)
            {
                if (!asr_ids || !asr_actions)
                    throw operation_failed(cmdlet, "0x80070057");
                json ids = json::array(), actions = json::array();
                for (const auto& [k, v] : asr_pairs)
                {
                    ids.push_back(k);
                    actions.push_back(v);
                }
                set_pair_lists(prefs, "AttackSurfaceReductionRules_Ids", "AttackSurfaceReductionRules_Actions", ids,
                               actions);
            }
            if (rse_ids || rse_paths)
            {
                json ids = json::array(), paths = json::array();
                for (const auto& [k, v] : rse_pairs)
                {
                    ids.push_back(k);
                    paths.push_back(v);
                }
                set_pair_lists(prefs, "AttackSurfaceReductionRules_RuleSpecificExclusions_Id",
                               "AttackSurfaceReductionRules_RuleSpecificExclusions", ids, paths);
            }
            if (threat_ids || threat_actions)
            {
                json ids = json::array(), actions = json::array();
                for (const auto& [k, v] : threat_pairs)
                {
                    ids.push_back(k);
                    actions.push_back(v);
                }
                set_pair_lists(prefs, "ThreatIDDefaultAction_Ids", "ThreatIDDefaultAction_Actions", ids, actions);
            }
        }
        else
        {
            for (const auto& [k, v] : asr_pairs)
            {
                if (remove)
                    remove_asr_rule(prefs, k.get<std::string>());
                else
                    set_asr_rule(prefs, k.get<std::string>(), v);
            }
            if (!rse_pairs.empty())
            {
                json ids = as_list(prefs["AttackSurfaceReductionRules_RuleSpecificExclusions_Id"]);
                json paths = as_list(prefs["AttackSurfaceReductionRules_RuleSpecificExclusions"]);
                for (const auto& [k, v] : rse_pairs)
                {
                    const std::string id = k.get<std::string>();
                    const std::string path = v.get<std::string>();
                    std::size_t at = ids.size();
                    for (std::size_t i = 0; i < ids.size() && i < paths.size(); ++i)
                        if (ids[i].is_string() && guid_key(ids[i].get<std::string>()) == guid_key(id) &&
                            paths[i].is_string() && iequals(paths[i].get<std::string>(), path))
                            at = i;
                    if (!remove && at == ids.size())
                    {
                        ids.push_back(id);
                        paths.push_back(path);
                    }
                    else if (remove && at < ids.size())
                    {
                        ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(at));
                        paths.erase(paths.begin() + static_cast<std::ptrdiff_t>(at));
                    }
                }
                set_pair_lists(prefs, "AttackSurfaceReductionRules_RuleSpecificExclusions_Id",
                               "AttackSurfaceReductionRules_RuleSpecificExclusions", ids, paths);
            }
            if (!threat_pairs.empty())
            {
                json ids = as_list(prefs["ThreatIDDefaultAction_Ids"]);
                json actions = as_list(prefs["ThreatIDDefaultAction_Actions"]);
                for (const auto& [k, v] : threat_pairs)
                {
                    std::size_t at = ids.size();
                    for (std::size_t i = 0; i < ids.size(); ++i)
                        if (ids[i] == k)
                            at = i;
                    if (remove && at < ids.size())
                    {
                        ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(at));
                        if (at < actions.size())
                            actions.erase(actions.begin() + static_cast<std::ptrdiff_t>(at));
                    }
                    else if (!remove && at < ids.size())
                        actions[at] = v;
                    else if (!remove)
                    {
                        ids.push_back(k);
                        actions.push_back(v);
                    }
                }
                set_pair_lists(prefs, "ThreatIDDefaultAction_Ids", "ThreatIDDefaultAction_Actions", ids, actions);
            }
        }
        journal(machine, command_text, session.elevated, note);
    });
}

std::string bump_version(const std::string& version)
{
    const auto dot = version.rfind('.');
    if (dot == std::string::npos)
        return version;
    const auto head = version.rfind('.', dot - 1);
    if (head == std::string::npos)
        return version;
    const std::string build = version.substr(head + 1, dot - head - 1);
    if (build.empty() || !std::all_of(build.begin(), build.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return version;
    return version.substr(0, head + 1) + std::to_string(std::stoll(build) + 1) + version.substr(dot);
}

void update_signatures(Session& session, const std::string& command_text)
{
    if (const std::string failure = session.fault_text("signature_update_error", ""); !failure.empty())
        throw PsError(failure, "Update-MpSignature",
                      "NotSpecified: (MSFT_MpSignature:Root\\Microsoft\\...SFT_MpSignature) [Update-MpSignature], "
                      "CimException",
                      "HRESULT 0x80070652,Update-MpSignature");
    session.machine = session.store.modify([&](json& machine) {
        json& status = status_of(machine);
        const std::string now =
            QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'")).toStdString();
        for (const char* family : {"Antivirus", "Antispyware", "NIS"})
        {
            const std::string prefix = family;
            status[prefix + "SignatureLastUpdated"] = now;
            status[prefix + "SignatureAge"] = 0;
            if (status[prefix + "SignatureVersion"].is_string())
                status[prefix + "SignatureVersion"] =
                    bump_version(status[prefix + "SignatureVersion"].get<std::string>());
        }
        status["DefenderSignaturesOutOfDate"] = false;
        journal(machine, command_text, session.elevated);
    });
}

// A scan "finishes" at once: the status shows it as the latest of its kind.
void record_scan(Session& session, const std::string& type, const std::string& path, const std::string& command_text,
                 const std::string& note = {})
{
    session.machine = session.store.modify([&](json& machine) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const auto text = [](const QDateTime& t) {
            return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'")).toStdString();
        };
        json& status = status_of(machine);
        if (note.empty() && (type == "quick" || type == "full"))
        {
            const std::string kind = type == "quick" ? "QuickScan" : "FullScan";
            status[kind + "StartTime"] = text(now);
            status[kind + "EndTime"] = text(now.addSecs(1));
            status[kind + "Age"] = 0;
            status[kind + "Overdue"] = false;
            status[kind + "SignatureVersion"] = status["AntivirusSignatureVersion"];
            status[std::string(type == "quick" ? "LastQuickScanSource" : "LastFullScanSource")] = 1;
        }
        json scan = json{{"time", text(now)}, {"type", type}};
        if (!path.empty())
            scan["path"] = path;
        if (!note.empty())
            scan["note"] = note;
        machine["defender"]["scans"].push_back(std::move(scan));
        journal(machine, command_text, session.elevated, note);
    });
}

// MpCmdRun's own argument syntax, as the program passes it through Start-Process.
void mpcmdrun_scan(Session& session, const std::string& arguments, const std::string& command_text)
{
    std::vector<std::string> tokens;
    std::string current;
    bool quoted = false;
    for (char c : arguments)
    {
        if (c == '"')
        {
            quoted = !quoted;
            continue;
        }
        if (c == ' ' && !quoted)
        {
            if (!current.empty())
                tokens.push_back(current);
            current.clear();
            continue;
        }
        current += c;
    }
    if (!current.empty())
        tokens.push_back(current);
    std::string type;
    std::string file;
    bool scan = false;
    std::string bad;
    for (std::size_t i = 0; i < tokens.size(); ++i)
    {
        const std::string t = lowered(tokens[i]);
        if (t == "-scan")
            scan = true;
        else if (t == "-scantype" && i + 1 < tokens.size())
            type = tokens[++i];
        else if (t == "-file" && i + 1 < tokens.size())
            file = tokens[++i];
        else
            bad = tokens[i];
    }
    // Start-Process does not wait: whatever MpCmdRun thinks of its arguments,
    // the command itself succeeds. The journal keeps the refusal.
    std::string note;
    std::string kind = type == "1" ? "quick" : type == "2" ? "full" : type == "3" ? "custom" : "";
    if (!scan || kind.empty() || !bad.empty() || (kind == "custom" && file.empty()))
        note = "MpCmdRun refused its arguments: " + arguments;
    record_scan(session, kind.empty() ? "invalid" : kind, file, command_text, note);
}
} // namespace

PsError::PsError(const std::string& message, std::string command, std::string category, std::string error_id)
    : std::runtime_error(message), m_command(std::move(command)), m_category(std::move(category)),
      m_error_id(std::move(error_id))
{}

std::string PsError::record() const
{
    std::string out;
    if (!m_command.empty())
        out += m_command + " : ";
    out += what();
    out += "\r\n    + CategoryInfo          : " + m_category;
    out += "\r\n    + FullyQualifiedErrorId : " + m_error_id + "\r\n \r\n";
    return out;
}

PsError command_not_found(const std::string& name)
{
    return PsError("The term '" + name +
                       "' is not recognized as the name of a cmdlet, function, script file, or operable program. "
                       "Check the spelling of the name, or if a path was included, verify that the path is correct "
                       "and try again.",
                   name, "ObjectNotFound: (" + name + ":String) [], CommandNotFoundException",
                   "CommandNotFoundException");
}

void Session::load()
{
    machine = store.load();
}

bool Session::constrained_language() const
{
    return iequals(member(member(machine, "powershell"), "language_mode").is_string()
                       ? member(member(machine, "powershell"), "language_mode").get<std::string>()
                       : std::string("FullLanguage"),
                   "ConstrainedLanguage");
}

bool Session::defender_module() const
{
    return member(member(machine, "defender"), "module_available") != json(false);
}

const json& Session::faults() const
{
    return member(machine, "faults");
}

std::string Session::fault_text(const char* key, const char* fallback) const
{
    const json& v = member(faults(), key);
    return v.is_string() ? v.get<std::string>() : std::string(fallback);
}

QDateTime now_utc()
{
    return QDateTime::currentDateTimeUtc();
}

std::optional<std::int64_t> parse_machine_date(const std::string& text)
{
    // Only the exact UTC form counts, so no exclusion path can pass for a date.
    if (text.size() < 20 || text.back() != 'Z' || text[4] != '-' || text[7] != '-' || text[10] != 'T')
        return std::nullopt;
    const QDateTime t = QDateTime::fromString(QString::fromStdString(text), Qt::ISODateWithMs);
    if (!t.isValid())
        return std::nullopt;
    return t.toMSecsSinceEpoch();
}

json get_mp_computer_status(const Session& session)
{
    require_module(session, "Get-MpComputerStatus");
    json status = with_dates(member(member(session.machine, "defender"), "status"));
    if (member(session.faults(), "passive_mode") == json(true))
        status["AMRunningMode"] = "Passive Mode";
    return status;
}

json get_mp_preference(const Session& session)
{
    require_module(session, "Get-MpPreference");
    json prefs = with_dates(member(member(session.machine, "defender"), "preferences"));
    if (!session.elevated)
    {
        for (const auto& field : member(member(session.machine, "defender"), "admin_gated"))
            if (field.is_string())
                prefs[field.get<std::string>()] = json::array({ADMIN_PLACEHOLDER});
    }
    else if (member(session.faults(), "lists_hidden_from_admins") == json(true))
    {
        // The policy that hides the exclusion lists from local administrators as well.
        for (const char* field : {"ExclusionPath", "ExclusionProcess", "ExclusionExtension", "ExclusionIpAddress"})
            prefs[field] = json::array({ADMIN_PLACEHOLDER});
    }
    return prefs;
}

json select_properties(const json& object, const std::vector<std::string>& names)
{
    json out = json::object();
    for (const auto& name : names)
    {
        bool found = false;
        if (object.is_object())
        {
            for (auto it = object.begin(); it != object.end(); ++it)
            {
                if (iequals(it.key(), name))
                {
                    out[it.key()] = it.value();
                    found = true;
                    break;
                }
            }
        }
        if (!found)
            out[name] = nullptr;
    }
    return out;
}

bool registry_key_exists(const Session& session, std::string_view path)
{
    const std::string wanted = normalise_registry_path(path);
    for (auto it = member(session.machine, "registry").begin(); it != member(session.machine, "registry").end(); ++it)
    {
        const std::string key = normalise_registry_path(it.key());
        if (key == wanted || key.rfind(wanted + "\\", 0) == 0)
            return true;
    }
    return false;
}

const json* registry_values(const Session& session, std::string_view path)
{
    const std::string wanted = normalise_registry_path(path);
    const json& reg = member(session.machine, "registry");
    for (auto it = reg.begin(); it != reg.end(); ++it)
        if (normalise_registry_path(it.key()) == wanted)
            return (it.value().is_object() && !it.value().empty()) ? &it.value() : nullptr;
    return nullptr;
}

json registry_value(const Session& session, std::string_view path, std::string_view name)
{
    if (!registry_key_exists(session, path))
        throw PsError("Cannot find path '" + std::string(path) + "' because it does not exist.", "Get-ItemProperty",
                      "ObjectNotFound: (" + std::string(path) + ":String) [Get-ItemProperty], ItemNotFoundException",
                      "PathNotFound,Microsoft.PowerShell.Commands.GetItemPropertyCommand");
    if (const json* values = registry_values(session, path))
        for (auto it = values->begin(); it != values->end(); ++it)
            if (iequals(it.key(), name))
                return it.value();
    throw PsError("Property " + std::string(name) + " does not exist at path " + native_registry_path(path) + ".",
                  "Get-ItemProperty",
                  "InvalidArgument: (" + std::string(name) + ":String) [Get-ItemProperty], PSArgumentException",
                  "System.Management.Automation.PSArgumentException,Microsoft.PowerShell.Commands."
                  "GetItemPropertyCommand");
}

std::vector<json> get_win_events(const Session& session, std::string_view log, const std::vector<std::int64_t>& ids,
                                 std::int64_t max_events)
{
    std::vector<std::pair<std::int64_t, json>> hits;
    std::int64_t position = 0;
    for (const auto& stored : member(session.machine, "events"))
    {
        // The log numbers its records in the order they were written; an event may carry its own number.
        ++position;
        json e = stored;
        if (!member(e, "record_id").is_number_integer())
            e["record_id"] = 4000 + position;
        const json& id = member(e, "id");
        if (!id.is_number_integer() || !member(e, "log").is_string() ||
            !iequals(member(e, "log").get<std::string>(), log))
            continue;
        if (!ids.empty() && std::find(ids.begin(), ids.end(), id.get<std::int64_t>()) == ids.end())
            continue;
        const json& time = member(e, "time");
        const auto ms = time.is_string() ? parse_machine_date(time.get<std::string>()) : std::nullopt;
        hits.emplace_back(ms.value_or(0), e);
    }
    std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<json> out;
    for (const auto& [ms, e] : hits)
    {
        if (max_events > 0 && static_cast<std::int64_t>(out.size()) >= max_events)
            break;
        out.push_back(e);
    }
    return out;
}

std::string event_time_round_trip(const json& event)
{
    const json& time = member(event, "time");
    const auto ms = time.is_string() ? parse_machine_date(time.get<std::string>()) : std::nullopt;
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms.value_or(0), QTimeZone::systemTimeZone());
    const int offset = local.offsetFromUtc();
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    // .NET's round-trip form carries seven fractional digits.
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString() + "0000" + zone;
}

const json& get_process_mitigation(const Session& session)
{
    const json& m = member(session.machine, "process_mitigation");
    if (!m.is_object())
        throw command_not_found("Get-ProcessMitigation");
    return m;
}

const json& get_device_guard(const Session& session)
{
    const json& dg = member(session.machine, "device_guard");
    if (dg.is_string())
        throw PsError(
            dg.get<std::string>(), "Get-CimInstance",
            "OperationTimeout: (root\\Microsoft\\...Win32_DeviceGuard:String) [Get-CimInstance], CimException",
            "HRESULT 0x80338029,Microsoft.Management.Infrastructure.CimCmdlets.GetCimInstanceCommand");
    if (!dg.is_object())
        throw PsError("Invalid class ", "Get-CimInstance",
                      "MetadataError: (root\\Microsoft\\...Win32_DeviceGuard:String) [Get-CimInstance], CimException",
                      "HRESULT 0x80041010,Microsoft.Management.Infrastructure.CimCmdlets.GetCimInstanceCommand");
    return dg;
}

bool file_exists(const Session& session, const std::string& path)
{
    const json& files = member(session.machine, "files");
    for (auto it = files.begin(); it != files.end(); ++it)
        if (iequals(it.key(), path))
            return true;
    return false;
}

json authenticode(const Session& session, const std::string& path)
{
    const json& files = member(session.machine, "files");
    for (auto it = files.begin(); it != files.end(); ++it)
        if (iequals(it.key(), path))
            return it.value();
    throw PsError("Cannot find path '" + path + "' because it does not exist.", "Get-AuthenticodeSignature",
                  "ObjectNotFound: (" + path + ":String) [Get-AuthenticodeSignature], ItemNotFoundException",
                  "FileNotFound,Microsoft.PowerShell.Commands.GetAuthenticodeSignatureCommand");
}

std::vector<std::string> command_parameters(const Session& session, const std::string& cmdlet)
{
    if (!session.defender_module())
        throw command_not_found(cmdlet);
    const json& params = member(member(session.machine, "defender"), "cmdlet_parameters");
    for (auto it = params.begin(); it != params.end(); ++it)
        if (iequals(it.key(), cmdlet))
        {
            std::vector<std::string> out;
            for (const auto& p : it.value())
                if (p.is_string())
                    out.push_back(p.get<std::string>());
            return out;
        }
    throw command_not_found(cmdlet);
}

void run_write_command(Session& session, std::string_view command_text)
{
    const std::string text(command_text);
    // The program's scan: MpCmdRun started in the background.
    if (auto m = match_template(
            text,
            "Start-Process (Join-Path ([Environment]::GetFolderPath(%S)) %S) -ArgumentList %S -WindowStyle Hidden"))
    {
        if (!iequals((*m)[0].text, "ProgramFiles") || !iequals((*m)[1].text, "Windows Defender\\MpCmdRun.exe"))
            throw PsError("This command cannot be run due to the error: The system cannot find the file specified.",
                          "Start-Process", "InvalidOperation: (:) [Start-Process], InvalidOperationException",
                          "InvalidOperationException,Microsoft.PowerShell.Commands.StartProcessCommand");
        if (!session.defender_module())
            throw PsError("This command cannot be run due to the error: The system cannot find the file specified.",
                          "Start-Process", "InvalidOperation: (:) [Start-Process], InvalidOperationException",
                          "InvalidOperationException,Microsoft.PowerShell.Commands.StartProcessCommand");
        mpcmdrun_scan(session, (*m)[2].text, text);
        return;
    }
    PsCommand cmd;
    try
    {
        cmd = parse_command(text);
    }
    catch (const PsParseError& e)
    {
        throw PsError(e.what(), {}, "ParserError: (:) [], ParentContainsErrorRecordException", "ParseException");
    }
    const auto is = [&](const char* name) { return iequals(cmd.name, name); };
    if (is("Set-MpPreference") || is("Add-MpPreference") || is("Remove-MpPreference"))
    {
        const std::string cmdlet = is("Set-MpPreference")   ? "Set-MpPreference"
                                   : is("Add-MpPreference") ? "Add-MpPreference"
                                                            : "Remove-MpPreference";
        require_module(session, cmdlet);
        const std::vector<Bound> bound = bind_arguments(session, cmdlet, cmd, available_parameters(session, cmdlet));
        require_admin(session, cmdlet);
        apply_mp_preference(session, cmdlet, bound, text);
        return;
    }
    if (is("Update-MpSignature"))
    {
        require_module(session, "Update-MpSignature");
        std::vector<std::string> params = {"UpdateSource", "AsJob", "CimSession", "ThrottleLimit"};
        for (const char* c : {"Verbose", "Debug", "ErrorAction", "WarningAction", "InformationAction", "ErrorVariable",
                              "WarningVariable", "InformationVariable", "OutVariable", "OutBuffer", "PipelineVariable"})
            params.emplace_back(c);
        bind_arguments(session, "Update-MpSignature", cmd, params);
        require_admin(session, "Update-MpSignature");
        update_signatures(session, text);
        return;
    }
    if (is("Start-MpScan"))
    {
        require_module(session, "Start-MpScan");
        std::vector<std::string> params = {"ScanPath",   "ScanType",      "AsJob",
                                           "CimSession", "ThrottleLimit", "ErrorAction"};
        const std::vector<Bound> bound = bind_arguments(session, "Start-MpScan", cmd, params);
        std::string type = "quick";
        std::string path;
        for (const auto& b : bound)
        {
            if (b.name == "ScanType")
            {
                const std::string t = b.value.is_string() ? lowered(b.value.get<std::string>()) : b.value.dump();
                if (t == "quickscan" || t == "1")
                    type = "quick";
                else if (t == "fullscan" || t == "2")
                    type = "full";
                else if (t == "customscan" || t == "3")
                    type = "custom";
                else
                    throw bind_error("Start-MpScan",
                                     "Cannot process argument transformation on parameter 'ScanType'. Cannot convert "
                                     "value \"" +
                                         (b.value.is_string() ? b.value.get<std::string>() : b.value.dump()) +
                                         "\" to type \"" + TYPE_PREFIX +
                                         "ScanType\". Error: \"Unable to match the identifier name to a valid "
                                         "enumerator name. Specify one of the following enumerator names and try "
                                         "again:\r\nQuickScan, FullScan, CustomScan\"",
                                     "ParameterArgumentTransformationError,Start-MpScan");
            }
            if (b.name == "ScanPath")
                path = b.value.is_string() ? b.value.get<std::string>() : b.value.dump();
        }
        if (type == "custom" && path.empty())
            throw operation_failed("Start-MpScan", "0x80508023");
        require_admin(session, "Start-MpScan");
        record_scan(session, type, path, text);
        return;
    }
    throw command_not_found(cmd.name);
}
} // namespace cvn::sim
