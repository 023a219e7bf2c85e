// The demo machine, and with it the layout of every machine file:
//
// {
//   "format": "cvn-sim-machine", "version": 1, "computer_name": text,
//   "powershell": {"version": text, "language_mode": "FullLanguage" | "ConstrainedLanguage",
//                  "utf8_bom": whether UTF-8 output starts with a byte-order mark},
//   "defender": {
//     "module_available": false plays a machine without the Defender module,
//     "status": the Get-MpComputerStatus object, "preferences": the Get-MpPreference object
//               (in both, text of the form 2024-03-01T14:05:09Z is a date),
//     "admin_gated": the list preferences shown as the placeholder without elevation,
//     "tamper_guarded": the Set-MpPreference parameters Tamper Protection guards,
//     "cmdlet_parameters": {"Set-MpPreference" | "Add-MpPreference" | "Remove-MpPreference": [names]},
//     "scans": the scans started, oldest first},
//   "registry": {"HKLM:\\path": {value name: data}}: a key exists when it or a key below it is listed,
//   "device_guard": {"SecurityServicesRunning": [ints]}, null when the class is missing, or a text: the
//                   query fails with that message (the state is then unknown),
//   "process_mitigation": Get-ProcessMitigation -System ({"Dep": {"Enable": "ON"}, ...}) or null
//                         when the cmdlet is missing,
//   "events": [{"log": name, "id": int, "time": UTC text, "data": {field: text}}],
//   "event_channels": {log name: {"enabled": false plays a disabled log}}: the event logs that exist (optional;
//                     without it Defender's operational log exists and is enabled, and no other),
//   "files": {"C:\\path": {"status": Authenticode status, "signer": subject or null}}: the files
//            that exist,
//   "known_folders": {"program_files", "program_files_x86", "program_files_x64", "windows",
//                     "user_profile", "public", "temp": Windows path}: what the shell's known-folder and
//                     temp-path calls report (optional; without it the program knows no folders),
//   "dos_devices": {"C:": NT device target}: the QueryDosDeviceW map (optional; without it none),
//   "system_environment": {name: value}: the machine's system variables and LocalSystem's profile values, as
//                         the registry holds them, expanded (optional; without it the program knows none),
//   "faults": {
//     "tamper_ignores_writes": with IsTamperProtected, writes to tamper_guarded succeed but change nothing,
//     "passive_mode": Defender runs passive (writes stored, not enforced),
//     "lists_hidden_from_admins": the policy that hides the exclusion lists from local administrators too: an
//                                 elevated read shows the placeholder in the four Exclusion* lists,
//     "failing_sections": {bulk-read section key: exception message},
//     "slow_sections": {bulk-read section key: seconds}, "hanging_sections": [bulk-read section key]:
//                      the section answers late or never (honoured only in test runs, CVN_TEST set),
//     "uac": "accept" | "decline" | "hang",
//     "elevated_delay": seconds the accepted UAC prompt takes before the elevated side runs (test runs only),
//     "record_bulk_reads": true appends each bulk read's section keys to "bulk_reads" (test runs only),
//     "result_file": "ok" | "wrong_nonce" | "foreign_owner" | "world_writable" | "missing",
//     "payload_file": "ok" | "changed_after_launch": another process of the user changes a large
//                     transaction's script file before the elevated side reads it},
//   "journal": every write command applied, oldest first
// }
#include "machine.h"

namespace cvn::sim
{
namespace
{
const char* const ASR_LSASS = "9e6c4e1f-7d60-472f-ba1a-a39ef669e4b2";
const char* const ASR_OFFICE_CHILD = "d4f940ab-401b-4efc-aadc-ad5f3c50688a";
const char* const ASR_OFFICE_EXE = "3b576869-a4ec-4529-8536-b80a7769e899";
const char* const ASR_EMAIL_EXE = "be9ba2d9-53ea-4cdc-84e5-9b1eeee46550";
const char* const ASR_OBFUSCATED = "5beb7efe-fd9a-4556-801d-275e5ffc04cc";
const char* const ASR_DRIVERS = "56a863a9-875e-4185-98a7-b882c64b5ce5";
const char* const ASR_MACRO_API = "92e97fa1-2edf-4476-bdd6-9dd0b4dddc7b";
const char* const ASR_SCRIPT_DOWNLOAD = "d3e037e1-3eb8-44c8-a917-57927947596d";

const char* const LOG = "Microsoft-Windows-Windows Defender/Operational";
const char* const USER = "DESKTOP-7K2M9QF\\jmeyer";
const char* const PRODUCT = "Microsoft Defender Antivirus";
const char* const VERSION = "4.18.24090.11";
const char* const ENGINE = "1.1.24090.11";
const char* const SIGS = "1.421.1432.0";

const char* const MS_SIGNER = "CN=Microsoft Corporation, O=Microsoft Corporation, L=Redmond, S=Washington, C=US";

std::string iso(const QDateTime& t)
{
    return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'")).toStdString();
}

std::string iso_ms(const QDateTime& t)
{
    return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz'Z'")).toStdString();
}

json common_parameters()
{
    return json::array({"Verbose", "Debug", "ErrorAction", "WarningAction", "InformationAction", "ErrorVariable",
                        "WarningVariable", "InformationVariable", "OutVariable", "OutBuffer", "PipelineVariable"});
}

json list_parameters()
{
    return json::array({"ExclusionPath", "ExclusionExtension", "ExclusionProcess", "ExclusionIpAddress",
                        "ThreatIDDefaultAction_Ids", "ThreatIDDefaultAction_Actions",
                        "AttackSurfaceReductionOnlyExclusions", "ControlledFolderAccessAllowedApplications",
                        "ControlledFolderAccessProtectedFolders", "AttackSurfaceReductionRules_Ids",
                        "AttackSurfaceReductionRules_Actions", "AttackSurfaceReductionRules_RuleSpecificExclusions_Id",
                        "AttackSurfaceReductionRules_RuleSpecificExclusions", "Force", "CimSession", "ThrottleLimit",
                        "AsJob"});
}

json set_parameters()
{
    json names = json::array({"ExclusionPath",
                              "ExclusionExtension",
                              "ExclusionProcess",
                              "ExclusionIpAddress",
                              "RealTimeScanDirection",
                              "QuarantinePurgeItemsAfterDelay",
                              "RemediationScheduleDay",
                              "RemediationScheduleTime",
                              "ReportingAdditionalActionTimeOut",
                              "ReportingCriticalFailureTimeOut",
                              "ReportingNonCriticalTimeOut",
                              "ScanAvgCPULoadFactor",
                              "CheckForSignaturesBeforeRunningScan",
                              "ScanPurgeItemsAfterDelay",
                              "ScanOnlyIfIdleEnabled",
                              "ScanParameters",
                              "ScanScheduleDay",
                              "ScanScheduleQuickScanTime",
                              "ScanScheduleTime",
                              "SignatureFirstAuGracePeriod",
                              "SignatureAuGracePeriod",
                              "SignatureDefinitionUpdateFileSharesSources",
                              "SignatureDisableUpdateOnStartupWithoutEngine",
                              "SignatureFallbackOrder",
                              "SharedSignaturesPath",
                              "SignatureScheduleDay",
                              "SignatureScheduleTime",
                              "SignatureUpdateCatchupInterval",
                              "SignatureUpdateInterval",
                              "SignatureBlobUpdateInterval",
                              "SignatureBlobFileSharesSources",
                              "MeteredConnectionUpdates",
                              "AllowNetworkProtectionOnWinServer",
                              "DisableDatagramProcessing",
                              "DisableCpuThrottleOnIdleScans",
                              "MAPSReporting",
                              "SubmitSamplesConsent",
                              "DisableAutoExclusions",
                              "DisablePrivacyMode",
                              "RandomizeScheduleTaskTimes",
                              "SchedulerRandomizationTime",
                              "DisableBehaviorMonitoring",
                              "DisableIntrusionPreventionSystem",
                              "DisableIOAVProtection",
                              "DisableRealtimeMonitoring",
                              "DisableScriptScanning",
                              "DisableArchiveScanning",
                              "DisableCatchupFullScan",
                              "DisableCatchupQuickScan",
                              "DisableEmailScanning",
                              "DisableRemovableDriveScanning",
                              "DisableRestorePoint",
                              "DisableScanningMappedNetworkDrivesForFullScan",
                              "DisableScanningNetworkFiles",
                              "UILockdown",
                              "ThreatIDDefaultAction_Ids",
                              "ThreatIDDefaultAction_Actions",
                              "UnknownThreatDefaultAction",
                              "LowThreatDefaultAction",
                              "ModerateThreatDefaultAction",
                              "HighThreatDefaultAction",
                              "SevereThreatDefaultAction",
                              "DisableBlockAtFirstSeen",
                              "PUAProtection",
                              "CloudBlockLevel",
                              "CloudExtendedTimeout",
                              "EnableNetworkProtection",
                              "EnableControlledFolderAccess",
                              "AttackSurfaceReductionOnlyExclusions",
                              "ControlledFolderAccessAllowedApplications",
                              "ControlledFolderAccessProtectedFolders",
                              "AttackSurfaceReductionRules_Ids",
                              "AttackSurfaceReductionRules_Actions",
                              "AttackSurfaceReductionRules_RuleSpecificExclusions_Id",
                              "AttackSurfaceReductionRules_RuleSpecificExclusions",
                              "EnableLowCpuPriority",
                              "EnableFileHashComputation",
                              "EnableFullScanOnBatteryPower",
                              "ProxyPacUrl",
                              "ProxyServer",
                              "ProxyBypass",
                              "ForceUseProxyOnly",
                              "DisableTlsParsing",
                              "DisableHttpParsing",
                              "DisableDnsParsing",
                              "DisableDnsOverTcpParsing",
                              "DisableSshParsing",
                              "PlatformUpdatesChannel",
                              "EngineUpdatesChannel",
                              "SignaturesUpdatesChannel",
                              "DisableGradualRelease",
                              "AllowNetworkProtectionDownLevel",
                              "AllowDatagramProcessingOnWinServer",
                              "EnableDnsSinkhole",
                              "DisableNetworkProtectionPerfTelemetry",
                              "DisableInboundConnectionFiltering",
                              "DisableRdpParsing",
                              "DisableSmtpParsing",
                              "DisableFtpParsing",
                              "EnableConvertWarnToBlock",
                              "Force",
                              "CimSession",
                              "ThrottleLimit",
                              "AsJob"});
    for (const auto& p : common_parameters())
        names.push_back(p);
    return names;
}

json with_common(json names)
{
    for (const auto& p : common_parameters())
        names.push_back(p);
    return names;
}

json status(const QDateTime& now)
{
    const QDateTime sigs = now.addSecs(-3 * 3600 - 17 * 60);
    const QDateTime quick = now.addSecs(-19 * 3600);
    return json{{"AMEngineVersion", ENGINE},
                {"AMProductVersion", VERSION},
                {"AMRunningMode", "Normal"},
                {"AMServiceEnabled", true},
                {"AMServiceVersion", VERSION},
                {"AntispywareEnabled", true},
                {"AntispywareSignatureAge", 0},
                {"AntispywareSignatureLastUpdated", iso(sigs)},
                {"AntispywareSignatureVersion", SIGS},
                {"AntivirusEnabled", true},
                {"AntivirusSignatureAge", 0},
                {"AntivirusSignatureLastUpdated", iso(sigs)},
                {"AntivirusSignatureVersion", SIGS},
                {"BehaviorMonitorEnabled", true},
                {"ComputerID", "5C1A4B1E-2F7D-4E0A-9C3B-8D6E1F2A7B90"},
                {"ComputerState", 0},
                {"DefenderSignaturesOutOfDate", false},
                {"DeviceControlDefaultEnforcement", "N/A"},
                {"DeviceControlPoliciesLastUpdated", iso(now.addDays(-12))},
                {"DeviceControlState", "Disabled"},
                {"FullScanAge", 4294967295LL},
                {"FullScanEndTime", nullptr},
                {"FullScanOverdue", false},
                {"FullScanRequired", false},
                {"FullScanSignatureVersion", nullptr},
                {"FullScanStartTime", nullptr},
                {"InitializationProgress", "ServiceStartedSuccessfully"},
                {"IoavProtectionEnabled", true},
                {"IsTamperProtected", true},
                {"IsVirtualMachine", false},
                {"LastFullScanSource", 0},
                {"LastQuickScanSource", 2},
                {"NISEnabled", true},
                {"NISEngineVersion", ENGINE},
                {"NISSignatureAge", 0},
                {"NISSignatureLastUpdated", iso(sigs)},
                {"NISSignatureVersion", SIGS},
                {"OnAccessProtectionEnabled", true},
                {"ProductStatus", 524288},
                {"QuickScanAge", 0},
                {"QuickScanEndTime", iso(quick.addSecs(254))},
                {"QuickScanOverdue", false},
                {"QuickScanSignatureVersion", "1.421.1380.0"},
                {"QuickScanStartTime", iso(quick)},
                {"RealTimeProtectionEnabled", true},
                {"RealTimeScanDirection", 0},
                {"RebootRequired", false},
                {"SmartAppControlExpiration", nullptr},
                {"SmartAppControlState", "Off"},
                {"TamperProtectionSource", "UI"},
                {"TDTCapable", "N/A"},
                {"TDTMode", "N/A"},
                {"TDTSiloType", "N/A"},
                {"TDTStatus", "N/A"},
                {"TDTTelemetry", "N/A"},
                {"TroubleShootingDailyMaxQuota", 1},
                {"TroubleShootingDailyQuotaLeft", 1},
                {"TroubleShootingEndTime", nullptr},
                {"TroubleShootingExpirationLeft", nullptr},
                {"TroubleShootingMode", "Off"},
                {"TroubleShootingModeSource", "N/A"},
                {"TroubleShootingQuotaResetTime", nullptr},
                {"TroubleShootingStartTime", nullptr}};
}

json preferences()
{
    return json{
        {"AllowDatagramProcessingOnWinServer", false},
        {"AllowNetworkProtectionDownLevel", false},
        {"AllowNetworkProtectionOnWinServer", false},
        {"AllowSwitchToAsyncInspection", true},
        {"AttackSurfaceReductionOnlyExclusions", json::array({"C:\\Tools\\Sysinternals\\procdump64.exe"})},
        {"AttackSurfaceReductionRules_Actions", json::array({1, 1, 2, 1, 2, 1, 6, 1})},
        {"AttackSurfaceReductionRules_Ids",
         json::array({ASR_LSASS, ASR_OFFICE_CHILD, ASR_OFFICE_EXE, ASR_EMAIL_EXE, ASR_OBFUSCATED, ASR_DRIVERS,
                      ASR_MACRO_API, ASR_SCRIPT_DOWNLOAD})},
        {"AttackSurfaceReductionRules_RuleSpecificExclusions",
         json::array({"C:\\Program Files\\Microsoft Office\\root\\Office16\\MSACCESS.EXE"})},
        {"AttackSurfaceReductionRules_RuleSpecificExclusions_Id", json::array({ASR_OFFICE_CHILD})},
        {"CheckForSignaturesBeforeRunningScan", false},
        {"CloudBlockLevel", 0},
        {"CloudExtendedTimeout", 0},
        {"ComputerID", "5C1A4B1E-2F7D-4E0A-9C3B-8D6E1F2A7B90"},
        {"ControlledFolderAccessAllowedApplications", json::array({"C:\\Program Files\\Notepad++\\notepad++.exe"})},
        {"ControlledFolderAccessProtectedFolders", json::array({"D:\\Projects"})},
        {"DisableArchiveScanning", false},
        {"DisableAutoExclusions", false},
        {"DisableBehaviorMonitoring", false},
        {"DisableBlockAtFirstSeen", false},
        {"DisableCatchupFullScan", true},
        {"DisableCatchupQuickScan", true},
        {"DisableCpuThrottleOnIdleScans", true},
        {"DisableDatagramProcessing", false},
        {"DisableDnsOverTcpParsing", false},
        {"DisableDnsParsing", false},
        {"DisableEmailScanning", true},
        {"DisableFtpParsing", false},
        {"DisableGradualRelease", false},
        {"DisableHttpParsing", false},
        {"DisableInboundConnectionFiltering", false},
        {"DisableIOAVProtection", false},
        {"DisableNetworkProtectionPerfTelemetry", false},
        {"DisablePrivacyMode", false},
        {"DisableRdpParsing", false},
        {"DisableRealtimeMonitoring", false},
        {"DisableRemovableDriveScanning", true},
        {"DisableRestorePoint", true},
        {"DisableScanningMappedNetworkDrivesForFullScan", true},
        {"DisableScanningNetworkFiles", false},
        {"DisableScriptScanning", false},
        {"DisableSmtpParsing", false},
        {"DisableSshParsing", false},
        {"DisableTlsParsing", false},
        {"EnableControlledFolderAccess", 2},
        {"EnableConvertWarnToBlock", false},
        {"EnableDnsSinkhole", true},
        {"EnableFileHashComputation", false},
        {"EnableFullScanOnBatteryPower", false},
        {"EnableLowCpuPriority", false},
        {"EnableNetworkProtection", 1},
        {"EngineUpdatesChannel", 0},
        {"ExclusionExtension", json::array({".vhdx", ".iso"})},
        {"ExclusionIpAddress", nullptr},
        {"ExclusionPath", json::array({"C:\\Users\\jmeyer\\source\\repos\\build-cache", "D:\\VMs"})},
        {"ExclusionProcess", json::array({"C:\\Program Files\\Docker\\Docker\\resources\\vpnkit.exe"})},
        {"ForceUseProxyOnly", false},
        {"HighThreatDefaultAction", 0},
        {"IntelTDTEnabled", nullptr},
        {"LowThreatDefaultAction", 0},
        {"MAPSReporting", 2},
        {"MeteredConnectionUpdates", false},
        {"ModerateThreatDefaultAction", 0},
        {"PlatformUpdatesChannel", 0},
        {"ProxyBypass", ""},
        {"ProxyPacUrl", ""},
        {"ProxyServer", ""},
        {"PUAProtection", 1},
        {"QuarantinePurgeItemsAfterDelay", 90},
        {"RandomizeScheduleTaskTimes", true},
        {"RealTimeScanDirection", 0},
        {"RemediationScheduleDay", 0},
        {"ReportingAdditionalActionTimeOut", 10080},
        {"ReportingCriticalFailureTimeOut", 10080},
        {"ReportingNonCriticalTimeOut", 1440},
        {"ScanAvgCPULoadFactor", 50},
        {"ScanOnlyIfIdleEnabled", true},
        {"ScanParameters", 1},
        {"ScanPurgeItemsAfterDelay", 15},
        {"ScanScheduleDay", 0},
        {"ScanScheduleOffset", 120},
        {"SchedulerRandomizationTime", 4},
        {"SevereThreatDefaultAction", 0},
        {"SharedSignaturesPath", ""},
        {"SignatureAuGracePeriod", 0},
        {"SignatureBlobFileSharesSources", ""},
        {"SignatureBlobUpdateInterval", 60},
        {"SignatureDefinitionUpdateFileSharesSources", ""},
        {"SignatureDisableUpdateOnStartupWithoutEngine", false},
        {"SignatureFallbackOrder", "MicrosoftUpdateServer|MMPC"},
        {"SignatureFirstAuGracePeriod", 120},
        {"SignatureScheduleDay", 8},
        {"SignaturesUpdatesChannel", 0},
        {"SignatureUpdateCatchupInterval", 1},
        {"SignatureUpdateInterval", 0},
        {"SubmitSamplesConsent", 1},
        {"ThreatIDDefaultAction_Actions", nullptr},
        {"ThreatIDDefaultAction_Ids", nullptr},
        {"UILockdown", false},
        {"UnknownThreatDefaultAction", 0}};
}

json registry()
{
    return json{{"HKLM:\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                 {{"SystemRoot", "C:\\WINDOWS"},
                  {"BuildBranch", "ni_release"},
                  {"CurrentBuild", "22631"},
                  {"CurrentBuildNumber", "22631"},
                  {"CurrentMajorVersionNumber", 10},
                  {"CurrentMinorVersionNumber", 0},
                  {"CurrentType", "Multiprocessor Free"},
                  {"CurrentVersion", "6.3"},
                  // The registry keeps saying Windows 10 on Windows 11.
                  {"DisplayVersion", "23H2"},
                  {"EditionID", "Professional"},
                  {"InstallationType", "Client"},
                  {"ProductName", "Windows 10 Pro"},
                  {"ReleaseId", "2009"},
                  {"RegisteredOwner", "Jana Meyer"},
                  {"UBR", 4602}}},
                {"HKLM:\\SYSTEM\\CurrentControlSet\\Control\\ProductOptions",
                 {{"ProductType", "WinNT"}, {"ProductSuite", json::array({"Terminal Server"})}}},
                {"HKLM:\\SYSTEM\\CurrentControlSet\\Control\\CI\\Policy", {{"VerifiedAndReputablePolicyState", 0}}},
                // The one value Group Policy manages on this workstation.
                {"HKLM:\\SOFTWARE\\Policies\\Microsoft\\Windows Defender", {{"PUAProtection", 1}}},
                // Present on every Windows, without values: reads as no key data at all.
                {"HKLM:\\SOFTWARE\\Policies\\Microsoft\\Windows Defender\\Policy Manager", json::object()}};
}

json event(int id, const QDateTime& t, json data)
{
    return json{{"log", LOG}, {"id", id}, {"time", iso_ms(t)}, {"data", std::move(data)}};
}

json asr_event(int id, const QDateTime& t, const std::string& rule, const std::string& path, const std::string& process,
               const std::string& cmdline = {})
{
    return event(id, t,
                 json{{"Product Name", PRODUCT},
                      {"Product Version", VERSION},
                      {"Unused", ""},
                      {"ID", rule},
                      {"Detection Time", iso_ms(t.addMSecs(-412))},
                      {"Unused2", ""},
                      {"Unused3", ""},
                      {"User", USER},
                      {"Path", path},
                      {"Process Name", process},
                      {"Target Commandline", cmdline},
                      {"Parent Commandline", ""},
                      {"Involved File", ""},
                      {"Inherited Parent Process", ""},
                      {"Security intelligence Version", SIGS},
                      {"Engine Version", ENGINE},
                      {"Product Version2", VERSION}});
}

json cfa_event(int id, const QDateTime& t, const std::string& path, const std::string& process)
{
    return event(id, t,
                 json{{"Product Name", PRODUCT},
                      {"Product Version", VERSION},
                      {"Unused", ""},
                      {"ID", "6"},
                      {"Detection Time", iso_ms(t.addMSecs(-230))},
                      {"Unused2", ""},
                      {"Unused3", ""},
                      {"User", USER},
                      {"Path", path},
                      {"Process Name", process},
                      {"Security intelligence Version", SIGS},
                      {"Engine Version", ENGINE}});
}

json threat_event(int id, const QDateTime& t, const std::string& threat, const std::string& severity,
                  const std::string& category, const std::string& path, const std::string& process,
                  const std::string& action)
{
    return event(id, t,
                 json{{"Product Name", PRODUCT},
                      {"Product Version", VERSION},
                      {"Detection ID", "{4B1C7E2A-0F3D-4C8B-9E6A-1D2F3A4B5C6D}"},
                      {"Detection Time", iso_ms(t.addMSecs(-1800))},
                      {"Unused", ""},
                      {"Unused2", ""},
                      {"Threat ID", "2147519003"},
                      {"Threat Name", threat},
                      {"Severity ID", severity == "Severe" ? "5" : "4"},
                      {"Severity Name", severity},
                      {"Category ID", "8"},
                      {"Category Name", category},
                      {"FWLink", "https://go.microsoft.com/fwlink/?linkid=37020&name=" + threat},
                      {"Status Code", id == 1116 ? "1" : "3"},
                      {"Status Description", ""},
                      {"State", id == 1116 ? "1" : "2"},
                      {"Source ID", "3"},
                      {"Source Name", "Real-Time Protection"},
                      {"Process Name", process},
                      {"Detection User", USER},
                      {"Unused3", ""},
                      {"Path", path},
                      {"Origin ID", "4"},
                      {"Origin Name", "Internet"},
                      {"Execution ID", "1"},
                      {"Execution Name", "Suspended"},
                      {"Type ID", "0"},
                      {"Type Name", "Concrete"},
                      {"Pre Execution Status", "0"},
                      {"Action ID", id == 1116 ? "9" : "2"},
                      {"Action Name", action},
                      {"Unused4", ""},
                      {"Error Code", "0x00000000"},
                      {"Error Description", "The operation completed successfully. "},
                      {"Unused5", ""},
                      {"Post Clean Status", "0"},
                      {"Additional Actions ID", "0"},
                      {"Additional Actions String", "No additional actions required"},
                      {"Remediation User", id == 1116 ? "" : "NT AUTHORITY\\SYSTEM"},
                      {"Unused6", ""},
                      {"Security intelligence Version", "AV: " + std::string(SIGS) + ", AS: " + SIGS},
                      {"Engine Version", "AM: " + std::string(ENGINE) + ", NIS: " + ENGINE}});
}

json np_event(int id, const QDateTime& t, const std::string& destination, const std::string& process)
{
    return event(id, t,
                 json{{"Product Name", PRODUCT},
                      {"Product Version", VERSION},
                      {"ID", "7"},
                      {"Detection Time", iso_ms(t.addMSecs(-95))},
                      {"User", USER},
                      {"Destination", destination},
                      {"Process Name", process}});
}

json events(const QDateTime& now)
{
    const auto ago = [&](int minutes) { return now.addSecs(-60LL * minutes); };
    const std::string word = "C:\\Program Files\\Microsoft Office\\root\\Office16\\WINWORD.EXE";
    const std::string excel = "C:\\Program Files\\Microsoft Office\\root\\Office16\\EXCEL.EXE";
    const std::string outlook = "C:\\Program Files\\Microsoft Office\\root\\Office16\\OUTLOOK.EXE";
    const std::string ps = "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";
    const std::string wscript = "C:\\Windows\\System32\\wscript.exe";
    const std::string chrome = "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe";
    const std::string edge = "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe";
    json list = json::array();
    // Attack Surface Reduction.
    list.push_back(asr_event(1121, ago(38), ASR_LSASS, "C:\\Windows\\System32\\lsass.exe",
                             "C:\\Users\\jmeyer\\AppData\\Local\\Temp\\pd\\procdump64.exe"));
    list.push_back(
        asr_event(1122, ago(95), ASR_OFFICE_EXE, "C:\\Users\\jmeyer\\AppData\\Local\\Temp\\~WRF0003.exe", word));
    list.push_back(asr_event(1121, ago(180), ASR_OFFICE_CHILD, "C:\\Windows\\System32\\cmd.exe", word,
                             "cmd.exe /c start https://contoso.example/report"));
    list.push_back(asr_event(1122, ago(260), ASR_OBFUSCATED, "C:\\Users\\jmeyer\\Downloads\\setup-helper.ps1", ps,
                             "powershell.exe -ExecutionPolicy Bypass -File setup-helper.ps1"));
    list.push_back(asr_event(1121, ago(410), ASR_MACRO_API,
                             "C:\\Users\\jmeyer\\Documents\\Rechnung_2025-11.docm->word/vbaProject.bin", word));
    list.push_back(asr_event(
        1121, ago(720), ASR_EMAIL_EXE,
        "C:\\Users\\jmeyer\\AppData\\Local\\Microsoft\\Windows\\INetCache\\Content.Outlook\\Q2W3E4R5\\invoice.exe",
        outlook));
    list.push_back(asr_event(1121, ago(1300), ASR_DRIVERS, "C:\\Windows\\System32\\drivers\\RTCore64.sys",
                             "C:\\Program Files (x86)\\MSI Afterburner\\MSIAfterburner.exe"));
    list.push_back(
        asr_event(1122, ago(1900), ASR_OFFICE_EXE, "C:\\Users\\jmeyer\\AppData\\Local\\Temp\\export.exe", excel));
    list.push_back(asr_event(1122, ago(2600), "{5BEB7EFE-FD9A-4556-801D-275E5FFC04CC}",
                             "C:\\Users\\jmeyer\\AppData\\Roaming\\Sync\\login.vbs", wscript));
    list.push_back(asr_event(1121, ago(3900), ASR_SCRIPT_DOWNLOAD, "C:\\Users\\jmeyer\\Downloads\\update.js", wscript));
    list.push_back(asr_event(1122, ago(5200), ASR_OFFICE_EXE, "\\Device\\HarddiskVolume3\\Tools\\build\\packer.exe",
                             "\\Device\\HarddiskVolume3\\Tools\\build\\make.exe"));
    list.push_back(asr_event(1121, ago(8800), ASR_LSASS, "C:\\Windows\\System32\\lsass.exe",
                             "C:\\Program Files\\Vendor\\Agent\\collector.exe"));
    // Controlled Folder Access, in audit mode on this machine (one block from before).
    list.push_back(cfa_event(1124, ago(55), "C:\\Users\\jmeyer\\Documents\\notes\\todo.md",
                             "C:\\Users\\jmeyer\\AppData\\Local\\Programs\\Python\\Python312\\python.exe"));
    list.push_back(cfa_event(1124, ago(240), "C:\\Users\\jmeyer\\Pictures\\2025\\IMG_0412.xcf",
                             "C:\\Program Files\\GIMP 2\\bin\\gimp-2.10.exe"));
    list.push_back(cfa_event(1124, ago(600), "C:\\Users\\jmeyer\\Desktop\\archive\\backup.7z",
                             "C:\\Users\\jmeyer\\AppData\\Local\\Temp\\7zO4A1B\\unpack.exe"));
    list.push_back(cfa_event(1124, ago(1500), "D:\\Projects\\corvane-notes\\plan.docx", word));
    list.push_back(cfa_event(1124, ago(2900), "C:\\Users\\jmeyer\\Documents\\Budget.xlsx",
                             "C:\\Users\\jmeyer\\AppData\\Local\\Programs\\Sync\\SyncClient.exe"));
    list.push_back(cfa_event(1124, ago(4400), "C:\\Users\\jmeyer\\Music\\playlist.m3u",
                             "C:\\Program Files\\foobar2000\\foobar2000.exe"));
    list.push_back(cfa_event(1123, ago(9800), "C:\\Users\\jmeyer\\Documents\\Steuer\\2024.pdf",
                             "C:\\Users\\jmeyer\\AppData\\Local\\Temp\\pdfconv\\pdfconv.exe"));
    list.push_back(cfa_event(1123, ago(11200), "C:\\Users\\jmeyer\\Pictures\\family.jpg",
                             "\\Device\\HarddiskVolume3\\PortableApps\\ImageTool\\imagetool.exe"));
    // Threat detections: an EICAR test, a developer's own build and a potentially unwanted app.
    list.push_back(threat_event(1117, ago(130), "Virus:DOS/EICAR_Test_File", "Severe", "Virus",
                                "file:_C:\\Users\\jmeyer\\Downloads\\eicar.com.txt", chrome, "Quarantine"));
    list.push_back(threat_event(1116, ago(131), "Virus:DOS/EICAR_Test_File", "Severe", "Virus",
                                "file:_C:\\Users\\jmeyer\\Downloads\\eicar.com.txt", chrome, "Not Applicable"));
    list.push_back(threat_event(1117, ago(3050), "Trojan:Win32/Wacatac.B!ml", "Severe", "Trojan",
                                "file:_C:\\Users\\jmeyer\\source\\repos\\mytool\\bin\\Release\\mytool.exe",
                                "C:\\Program Files\\Microsoft Visual Studio\\2022\\Community\\MSBuild\\Current\\Bin"
                                "\\MSBuild.exe",
                                "Quarantine"));
    list.push_back(threat_event(1116, ago(3051), "Trojan:Win32/Wacatac.B!ml", "Severe", "Trojan",
                                "file:_C:\\Users\\jmeyer\\source\\repos\\mytool\\bin\\Release\\mytool.exe",
                                "C:\\Program Files\\Microsoft Visual Studio\\2022\\Community\\MSBuild\\Current\\Bin"
                                "\\MSBuild.exe",
                                "Not Applicable"));
    list.push_back(threat_event(1116, ago(7000), "PUA:Win32/Presenoker", "Low", "Potentially Unwanted Software",
                                "file:_C:\\Users\\jmeyer\\Downloads\\FreePDFSetup.exe", edge, "Not Applicable"));
    list.push_back(threat_event(1117, ago(6999), "PUA:Win32/Presenoker", "Low", "Potentially Unwanted Software",
                                "file:_C:\\Users\\jmeyer\\Downloads\\FreePDFSetup.exe", edge, "Quarantine"));
    // Network Protection blocks, and audits from the time it ran in audit mode.
    list.push_back(np_event(1126, ago(20), "smartscreentestratings2.net", edge));
    list.push_back(np_event(1126, ago(310), "login-micros0ft-support.example", chrome));
    list.push_back(np_event(1126, ago(1440), "203.0.113.45", "C:\\Users\\jmeyer\\AppData\\Local\\Temp\\dl\\agent.exe"));
    list.push_back(np_event(1126, ago(3300), "cdn.freedownloads.example", chrome));
    list.push_back(np_event(1125, ago(10400), "tracker.adnetwork.example", chrome));
    list.push_back(np_event(1125, ago(10500), "198.51.100.7", "C:\\Program Files\\Mozilla Firefox\\firefox.exe"));
    list.push_back(np_event(1125, ago(10800), "updates.oldtool.example", "C:\\Program Files\\OldTool\\tool.exe"));
    // Other operational events the program does not read.
    list.push_back(event(1000, ago(19 * 60), json{{"Product Name", PRODUCT}, {"Scan Type", "Antimalware"}}));
    list.push_back(event(1001, ago(19 * 60 - 4), json{{"Product Name", PRODUCT}, {"Scan Type", "Antimalware"}}));
    list.push_back(
        event(2000, ago(197), json{{"Product Name", PRODUCT}, {"Current security intelligence Version", SIGS}}));
    return list;
}

json files()
{
    const json ms = json{{"status", "Valid"}, {"signer", MS_SIGNER}};
    const json unsigned_file = json{{"status", "NotSigned"}, {"signer", nullptr}};
    return json{
        {"C:\\Program Files\\Microsoft Office\\root\\Office16\\WINWORD.EXE", ms},
        {"C:\\Program Files\\Microsoft Office\\root\\Office16\\EXCEL.EXE", ms},
        {"C:\\Program Files\\Microsoft Office\\root\\Office16\\OUTLOOK.EXE", ms},
        {"C:\\Program Files\\Microsoft Office\\root\\Office16\\MSACCESS.EXE", ms},
        {"C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe", ms},
        {"C:\\Windows\\System32\\wscript.exe", ms},
        {"C:\\Windows\\System32\\cmd.exe", ms},
        {"C:\\Users\\jmeyer\\AppData\\Local\\Temp\\pd\\procdump64.exe", ms},
        {"C:\\Tools\\Sysinternals\\procdump64.exe", ms},
        {"C:\\Program Files\\Notepad++\\notepad++.exe",
         {{"status", "Valid"}, {"signer", "CN=\"Notepad++\", O=\"Notepad++\", L=Saint Cloud, S=Ile-de-France, C=FR"}}},
        {"C:\\Users\\jmeyer\\AppData\\Local\\Programs\\Python\\Python312\\python.exe",
         {{"status", "Valid"},
          {"signer", "CN=Python Software Foundation, O=Python Software Foundation, L=Beaverton, S=Oregon, C=US"}}},
        {"C:\\Program Files\\GIMP 2\\bin\\gimp-2.10.exe", unsigned_file},
        {"C:\\Program Files (x86)\\MSI Afterburner\\MSIAfterburner.exe",
         {{"status", "Valid"},
          {"signer", "CN=Micro-Star International CO., LTD., O=Micro-Star International CO., "
                     "LTD., L=New Taipei City, C=TW"}}},
        {"C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe",
         {{"status", "Valid"}, {"signer", "CN=Google LLC, O=Google LLC, L=Mountain View, S=California, C=US"}}},
        {"C:\\Users\\jmeyer\\AppData\\Local\\Temp\\7zO4A1B\\unpack.exe", unsigned_file},
        {"C:\\Users\\jmeyer\\AppData\\Local\\Programs\\Sync\\SyncClient.exe",
         {{"status", "NotTrusted"}, {"signer", "CN=Sync Labs Test Certificate"}}},
        {"C:\\Users\\jmeyer\\Downloads\\setup-helper.ps1", {{"status", "HashMismatch"}, {"signer", nullptr}}},
        {"C:\\Users\\jmeyer\\Downloads\\update.js", unsigned_file},
        {"C:\\Users\\jmeyer\\source\\repos\\mytool\\bin\\Release\\mytool.exe", unsigned_file},
        {"C:\\Program Files\\Vendor\\Agent\\collector.exe",
         {{"status", "Valid"}, {"signer", "CN=Vendor Software GmbH, O=Vendor Software GmbH, L=Berlin, C=DE"}}},
        {"C:\\Users\\jmeyer\\Documents\\Rechnung_2025-11.docm", unsigned_file}};
}
// What the registry of a standard 64-bit Windows 11 install gives LocalSystem.
json system_environment()
{
    return json{{"SystemRoot", "C:\\Windows"},
                {"windir", "C:\\Windows"},
                {"SystemDrive", "C:"},
                {"ComSpec", "C:\\Windows\\system32\\cmd.exe"},
                {"DriverData", "C:\\Windows\\System32\\Drivers\\DriverData"},
                {"NUMBER_OF_PROCESSORS", "8"},
                {"OS", "Windows_NT"},
                {"Path", "C:\\Windows\\system32;C:\\Windows;C:\\Windows\\System32\\Wbem;"
                         "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\"},
                {"PATHEXT", ".COM;.EXE;.BAT;.CMD;.VBS;.VBE;.JS;.JSE;.WSF;.WSH;.MSC"},
                {"PROCESSOR_ARCHITECTURE", "AMD64"},
                {"PSModulePath", "C:\\Windows\\system32\\WindowsPowerShell\\v1.0\\Modules\\"},
                {"TEMP", "C:\\Windows\\TEMP"},
                {"TMP", "C:\\Windows\\TEMP"},
                {"USERNAME", "SYSTEM"},
                {"ProgramFiles", "C:\\Program Files"},
                {"ProgramFiles(x86)", "C:\\Program Files (x86)"},
                {"ProgramW6432", "C:\\Program Files"},
                {"CommonProgramFiles", "C:\\Program Files\\Common Files"},
                {"CommonProgramFiles(x86)", "C:\\Program Files (x86)\\Common Files"},
                {"CommonProgramW6432", "C:\\Program Files\\Common Files"},
                {"ProgramData", "C:\\ProgramData"},
                {"ALLUSERSPROFILE", "C:\\ProgramData"},
                {"PUBLIC", "C:\\Users\\Public"},
                {"USERPROFILE", "C:\\Windows\\system32\\config\\systemprofile"},
                {"APPDATA", "C:\\Windows\\system32\\config\\systemprofile\\AppData\\Roaming"},
                {"LOCALAPPDATA", "C:\\Windows\\system32\\config\\systemprofile\\AppData\\Local"},
                {"COMPUTERNAME", "DESKTOP-7K2M9QF"}};
}
} // namespace

json demo_machine(const QDateTime& now)
{
    json machine = json::object();
    machine["format"] = "cvn-sim-machine";
    machine["version"] = 1;
    machine["computer_name"] = "DESKTOP-7K2M9QF";
    // Win32_ComputerSystem of a machine in a workgroup: Windows reports the workgroup in Domain as well.
    machine["computer_system"] = {
        {"Name", "DESKTOP-7K2M9QF"}, {"Domain", "WORKGROUP"}, {"PartOfDomain", false}, {"Workgroup", "WORKGROUP"}};
    machine["powershell"] = json{{"version", "5.1.22621.4391"}, {"language_mode", "FullLanguage"}, {"utf8_bom", true}};
    machine["defender"] =
        json{{"module_available", true},
             {"status", status(now)},
             {"preferences", preferences()},
             {"admin_gated",
              json::array({"ExclusionPath", "ExclusionProcess", "ExclusionExtension", "ExclusionIpAddress",
                           "AttackSurfaceReductionOnlyExclusions", "AttackSurfaceReductionRules_RuleSpecificExclusions",
                           "AttackSurfaceReductionRules_RuleSpecificExclusions_Id",
                           "ControlledFolderAccessAllowedApplications", "ControlledFolderAccessProtectedFolders"})},
             {"tamper_guarded",
              json::array({"DisableRealtimeMonitoring", "DisableBehaviorMonitoring", "DisableIOAVProtection",
                           "DisableArchiveScanning", "DisableBlockAtFirstSeen", "MAPSReporting"})},
             {"cmdlet_parameters",
              {{"Set-MpPreference", set_parameters()},
               {"Add-MpPreference", with_common(list_parameters())},
               {"Remove-MpPreference", with_common(list_parameters())}}},
             {"scans", json::array()}};
    machine["registry"] = registry();
    machine["device_guard"] = json{{"SecurityServicesRunning", json::array({2})}};
    machine["process_mitigation"] = json{
        {"Dep", {{"Enable", "ON"}, {"EmulateAtlThunks", "NOTSET"}}},
        {"Aslr",
         {{"BottomUp", "ON"}, {"ForceRelocateImages", "NOTSET"}, {"RequireInfo", "NOTSET"}, {"HighEntropy", "ON"}}},
        {"StrictHandle", {{"Enable", "NOTSET"}}},
        {"CFG", {{"Enable", "ON"}, {"SuppressExports", "NOTSET"}, {"StrictControlFlowGuard", "NOTSET"}}},
        {"SEHOP", {{"Enable", "ON"}, {"TelemetryOnly", "NOTSET"}, {"Audit", "NOTSET"}}},
        {"Heap", {{"TerminateOnError", "ON"}}}};
    machine["known_folders"] = json{{"program_files", "C:\\Program Files"},
                                    {"program_files_x86", "C:\\Program Files (x86)"},
                                    {"program_files_x64", "C:\\Program Files"},
                                    {"windows", "C:\\Windows"},
                                    {"user_profile", "C:\\Users\\jmeyer"},
                                    {"public", "C:\\Users\\Public"},
                                    {"temp", "C:\\Users\\jmeyer\\AppData\\Local\\Temp"}};
    machine["dos_devices"] = json{{"C:", "\\Device\\HarddiskVolume3"}, {"D:", "\\Device\\HarddiskVolume5"}};
    machine["system_environment"] = system_environment();
    machine["events"] = events(now);
    machine["files"] = files();
    machine["faults"] = json{{"tamper_ignores_writes", true},
                             {"passive_mode", false},
                             {"failing_sections", json::object()},
                             {"uac", "accept"},
                             {"result_file", "ok"}};
    machine["journal"] = json::array();
    return machine;
}

json demo_server_machine(const QDateTime& now, int release)
{
    struct Release
    {
        int year;
        const char* build;
        const char* display_version; // nullptr: the registry of that release has no DisplayVersion
        const char* powershell;
    };
    static constexpr Release RELEASES[] = {{2016, "14393", nullptr, "5.1.14393.7426"},
                                           {2019, "17763", nullptr, "5.1.17763.6414"},
                                           {2022, "20348", "21H2", "5.1.20348.2849"}};
    const Release* chosen = nullptr;
    for (const Release& r : RELEASES)
    {
        if (r.year == release)
            chosen = &r;
    }
    if (chosen == nullptr)
        throw MachineError("no server demo machine for Windows Server " + std::to_string(release) +
                           " (2016, 2019 or 2022)");

    json machine = demo_machine(now);
    const std::string name = "SRV-CORE-" + std::to_string(chosen->year % 100);
    machine["computer_name"] = name;
    machine["computer_system"] = {
        {"Name", name}, {"Domain", "corp.example"}, {"PartOfDomain", true}, {"Workgroup", nullptr}};
    machine["powershell"]["version"] = chosen->powershell;
    json& version = machine["registry"]["HKLM:\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"];
    version["SystemRoot"] = "C:\\Windows";
    version["CurrentBuild"] = chosen->build;
    version["CurrentBuildNumber"] = chosen->build;
    version["EditionID"] = "ServerDatacenter";
    version["InstallationType"] = "Server Core";
    version["ProductName"] = "Windows Server " + std::to_string(chosen->year) + " Datacenter";
    version["RegisteredOwner"] = "Windows User";
    version["UBR"] = 6414;
    if (chosen->display_version != nullptr)
        version["DisplayVersion"] = chosen->display_version;
    else
        version.erase("DisplayVersion");
    version.erase("BuildBranch");
    machine["registry"]["HKLM:\\SYSTEM\\CurrentControlSet\\Control\\ProductOptions"] = {
        {"ProductType", "ServerNT"}, {"ProductSuite", json::array({"Enterprise", "Terminal Server"})}};
    // No Smart App Control on servers; no Group Policy value on this one.
    machine["registry"].erase("HKLM:\\SYSTEM\\CurrentControlSet\\Control\\CI\\Policy");
    machine["registry"].erase("HKLM:\\SOFTWARE\\Policies\\Microsoft\\Windows Defender");
    machine["registry"]["HKLM:\\SOFTWARE\\Policies\\Microsoft\\Windows Defender\\Policy Manager"] = json::object();
    machine["device_guard"] = json{{"SecurityServicesRunning", json::array()}};

    // Network Protection set to Block, with both Windows Server opt-ins at their default (off): Defender stores
    // the mode and ignores it. A server runs no Office or browser, so only the events of the server are kept.
    json& prefs = machine["defender"]["preferences"];
    prefs["EnableNetworkProtection"] = 1;
    prefs["AllowNetworkProtectionOnWinServer"] = false;
    prefs["AllowNetworkProtectionDownLevel"] = false;
    prefs["AllowDatagramProcessingOnWinServer"] = false;
    prefs["EnableControlledFolderAccess"] = 0;
    prefs["DisableEmailScanning"] = false;
    prefs["AttackSurfaceReductionRules_Ids"] = json::array({ASR_LSASS, ASR_DRIVERS, ASR_OBFUSCATED});
    prefs["AttackSurfaceReductionRules_Actions"] = json::array({1, 1, 2});
    prefs["AttackSurfaceReductionRules_RuleSpecificExclusions"] = json::array();
    prefs["AttackSurfaceReductionRules_RuleSpecificExclusions_Id"] = json::array();
    prefs["AttackSurfaceReductionOnlyExclusions"] = json::array();
    prefs["ControlledFolderAccessAllowedApplications"] = json::array();
    prefs["ControlledFolderAccessProtectedFolders"] = json::array();
    prefs["ExclusionExtension"] = json::array({".vhdx"});
    prefs["ExclusionPath"] = json::array({"D:\\Backups"});
    prefs["ExclusionProcess"] = json::array();
    machine["defender"]["status"]["IsTamperProtected"] = false;
    machine["defender"]["status"]["TamperProtectionSource"] = "N/A";
    machine["defender"]["status"]["SmartAppControlState"] = nullptr;
    json events = json::array();
    for (const json& e : machine["events"])
    {
        const int id = e.value("id", 0);
        if (id == 1000 || id == 1001 || id == 2000)
            events.push_back(e);
    }
    machine["events"] = std::move(events);
    machine["known_folders"]["user_profile"] = "C:\\Users\\Administrator";
    machine["known_folders"]["temp"] = "C:\\Users\\Administrator\\AppData\\Local\\Temp";
    machine["system_environment"]["COMPUTERNAME"] = name;
    return machine;
}
} // namespace cvn::sim
