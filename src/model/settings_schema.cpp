#include "model/settings_schema.h"

#include "model/repr.h"
#include "model/value_words.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <unordered_map>

namespace cvn::model
{
void throw_missing_msdocs_url(std::string_view key)
{
    throw std::invalid_argument("Setting '" + std::string(key) + "' has no msdocs_url (doctrine violation)");
}

// ---------------------------------------------------------------------------------------------------------
// The catalog
// ---------------------------------------------------------------------------------------------------------

namespace
{
constexpr EnumValue MAPS_VALUES[] = {{0, "Disabled"}, {1, "Basic"}, {2, "Advanced"}};

constexpr EnumValue SUBMIT_SAMPLES_VALUES[] = {
    {0, "Always prompt"},
    {1, "Send safe samples automatically"},
    {2, "Never send"},
    {3, "Send all samples automatically"},
};

constexpr EnumValue CLOUD_BLOCK_VALUES[] = {
    {0, "Default"}, {1, "Moderate"}, {2, "High"}, {4, "High+"}, {6, "Zero tolerance"},
};
// Moderate only gives verdicts for high-confidence detections, so it sits between Default and High.
constexpr std::int64_t CLOUD_BLOCK_HARDNESS[] = {0, 1, 2, 4, 6};

// Shared by PUA protection, Network Protection and Controlled Folder Access.
constexpr EnumValue DISABLED_BLOCK_AUDIT_VALUES[] = {{0, "Disabled"}, {1, "Block"}, {2, "Audit"}};

// Controlled Folder Access also knows two disk-sector-only modes. A machine may report them, so they are
// named wherever a value is shown, but the program neither offers nor writes them: they leave the protected
// folders themselves unguarded, which no hardening step should choose, and keeping them out of the values
// keeps the Disabled < Audit < Block strength order intact.
constexpr EnumValue CFA_DISPLAY_ONLY_VALUES[] = {
    {3, "Block disk modification only"},
    {4, "Audit disk modification only"},
};

constexpr EnumValue SMART_APP_CONTROL_VALUES[] = {{0, "Off"}, {1, "Enforce"}, {2, "Evaluation"}};

constexpr std::string_view GET_MP_COMPUTER_STATUS_URL =
    "https://learn.microsoft.com/en-us/powershell/module/defender/get-mpcomputerstatus";

constexpr SettingFields disable_flag(std::string_view key, std::string_view label, std::string_view param,
                                     std::string_view url, std::string_view note = {})
{
    return SettingFields{.key = key,
                         .label = label,
                         .category = CAT_REALTIME,
                         .kind = KIND_DISABLE_FLAG,
                         .msdocs_url = url,
                         .param = param,
                         .pref_key = param,
                         .recommended = true,
                         .note = note};
}
} // namespace

constexpr std::array<Setting, SETTINGS_COUNT> SETTINGS = {{
    Setting{disable_flag("realtime_monitoring", "Real-time protection", "DisableRealtimeMonitoring",
                         "https://learn.microsoft.com/en-us/powershell/module/defender/"
                         "set-mppreference#-disablerealtimemonitoring")},
    Setting{disable_flag("behavior_monitoring", "Behavior monitoring", "DisableBehaviorMonitoring",
                         "https://learn.microsoft.com/en-us/powershell/module/defender/"
                         "set-mppreference#-disablebehaviormonitoring")},
    Setting{disable_flag("ioav_protection", "Downloaded files & attachments scan (IOAV)", "DisableIOAVProtection",
                         "https://learn.microsoft.com/en-us/powershell/module/defender/"
                         "set-mppreference#-disableioavprotection")},
    Setting{disable_flag("script_scanning", "Script scanning", "DisableScriptScanning",
                         "https://learn.microsoft.com/en-us/powershell/module/defender/"
                         "set-mppreference#-disablescriptscanning")},
    Setting{disable_flag("email_scanning", "E-mail scanning", "DisableEmailScanning",
                         "https://learn.microsoft.com/en-us/powershell/module/defender/"
                         "set-mppreference#-disableemailscanning",
                         "Off by default in Windows; hardened turns it on.")},
    Setting{disable_flag("archive_scanning", "Archive scanning", "DisableArchiveScanning",
                         "https://learn.microsoft.com/en-us/powershell/module/defender/"
                         "set-mppreference#-disablearchivescanning")},
    Setting{disable_flag("removable_drive_scanning", "Removable drive (USB) scanning", "DisableRemovableDriveScanning",
                         "https://learn.microsoft.com/en-us/powershell/module/defender/"
                         "set-mppreference#-disableremovabledrivescanning")},
    Setting{disable_flag("scan_network_files", "Scanning of network files", "DisableScanningNetworkFiles",
                         "https://learn.microsoft.com/en-us/powershell/module/defender/"
                         "set-mppreference#-disablescanningnetworkfiles")},
    Setting{disable_flag("block_at_first_seen", "Block At First Seen", "DisableBlockAtFirstSeen",
                         "https://learn.microsoft.com/en-us/powershell/module/defender/"
                         "set-mppreference#-disableblockatfirstseen")},
    Setting{SettingFields{.key = "maps_reporting",
                          .label = "MAPS (cloud-delivered protection)",
                          .category = CAT_CLOUD,
                          .kind = KIND_ENUM,
                          .msdocs_url = "https://learn.microsoft.com/en-us/powershell/module/defender/"
                                        "set-mppreference#-mapsreporting",
                          .param = "MAPSReporting",
                          .pref_key = "MAPSReporting",
                          .values = MAPS_VALUES,
                          .recommended = std::int64_t{2}}},
    Setting{SettingFields{.key = "submit_samples_consent",
                          .label = "Automatic sample submission",
                          .category = CAT_CLOUD,
                          .kind = KIND_ENUM,
                          .msdocs_url = "https://learn.microsoft.com/en-us/powershell/module/defender/"
                                        "set-mppreference#-submitsamplesconsent",
                          .param = "SubmitSamplesConsent",
                          .pref_key = "SubmitSamplesConsent",
                          .values = SUBMIT_SAMPLES_VALUES,
                          .recommended = std::int64_t{1}}},
    Setting{SettingFields{.key = "cloud_block_level",
                          .label = "Cloud protection block level",
                          .category = CAT_CLOUD,
                          .kind = KIND_ENUM,
                          .msdocs_url = "https://learn.microsoft.com/en-us/powershell/module/defender/"
                                        "set-mppreference#-cloudblocklevel",
                          .param = "CloudBlockLevel",
                          .pref_key = "CloudBlockLevel",
                          .values = CLOUD_BLOCK_VALUES,
                          .hardness = CLOUD_BLOCK_HARDNESS,
                          .recommended = std::int64_t{2}}},
    Setting{SettingFields{.key = "cloud_extended_timeout",
                          .label = "Cloud extended timeout (seconds)",
                          .category = CAT_CLOUD,
                          .kind = KIND_INT_RANGE,
                          .msdocs_url = "https://learn.microsoft.com/en-us/powershell/module/defender/"
                                        "set-mppreference#-cloudextendedtimeout",
                          .param = "CloudExtendedTimeout",
                          .pref_key = "CloudExtendedTimeout",
                          .int_min = 0,
                          .int_max = 50,
                          .recommended = std::int64_t{50}}},
    Setting{SettingFields{.key = "pua_protection",
                          .label = "Potentially Unwanted Application (PUA) protection",
                          .category = CAT_CLOUD,
                          .kind = KIND_ENUM,
                          .msdocs_url = "https://learn.microsoft.com/en-us/powershell/module/defender/"
                                        "set-mppreference#-puaprotection",
                          .param = "PUAProtection",
                          .pref_key = "PUAProtection",
                          .values = DISABLED_BLOCK_AUDIT_VALUES,
                          .recommended = std::int64_t{1}}},
    Setting{SettingFields{.key = "network_protection",
                          .label = "Network Protection",
                          .category = CAT_CLOUD,
                          .kind = KIND_ENUM,
                          .msdocs_url = "https://learn.microsoft.com/en-us/powershell/module/defender/"
                                        "set-mppreference#-enablenetworkprotection",
                          .param = "EnableNetworkProtection",
                          .pref_key = "EnableNetworkProtection",
                          .values = DISABLED_BLOCK_AUDIT_VALUES,
                          .recommended = std::int64_t{1}}},
    Setting{
        SettingFields{.key = "controlled_folder_access",
                      .label = "Controlled Folder Access (CFA)",
                      .category = CAT_CFA,
                      .kind = KIND_ENUM,
                      .msdocs_url = "https://learn.microsoft.com/en-us/powershell/module/defender/"
                                    "set-mppreference#-enablecontrolledfolderaccess",
                      .param = "EnableControlledFolderAccess",
                      .pref_key = "EnableControlledFolderAccess",
                      .values = DISABLED_BLOCK_AUDIT_VALUES,
                      .display_values = CFA_DISPLAY_ONLY_VALUES,
                      .recommended = std::int64_t{1},
                      .note = "Block is recommended, but it can break legitimate apps - allow-list them first (or "
                              "run Audit while tuning). The shipped ASR presets deliberately baseline CFA at Audit; "
                              "the ASR-Block-CFA and Aggressive presets take it to Block."}},
    Setting{SettingFields{.key = "tamper_protection",
                          .label = "Tamper Protection",
                          .category = CAT_READONLY,
                          .kind = KIND_READONLY,
                          .msdocs_url = "https://learn.microsoft.com/en-us/defender-endpoint/"
                                        "prevent-changes-to-security-settings-with-tamper-protection",
                          .source = SRC_MP_STATUS,
                          .param = "IsTamperProtected",
                          .pref_key = "IsTamperProtected",
                          .note = "Never manipulated by CVN - shown only."}},
    Setting{SettingFields{.key = "am_running_mode",
                          .label = "Antimalware running mode",
                          .category = CAT_READONLY,
                          .kind = KIND_READONLY,
                          .msdocs_url = GET_MP_COMPUTER_STATUS_URL,
                          .source = SRC_MP_STATUS,
                          .param = "AMRunningMode",
                          .pref_key = "AMRunningMode",
                          .note = "Normal / Passive / EDR Block. In passive mode many Set-* options have no effect."}},
    Setting{SettingFields{.key = "real_time_protection_status",
                          .label = "Real-time protection (status)",
                          .category = CAT_READONLY,
                          .kind = KIND_READONLY,
                          .msdocs_url = GET_MP_COMPUTER_STATUS_URL,
                          .source = SRC_MP_STATUS,
                          .param = "RealTimeProtectionEnabled",
                          .pref_key = "RealTimeProtectionEnabled"}},
    Setting{SettingFields{.key = "smart_app_control",
                          .label = "Smart App Control",
                          .category = CAT_READONLY,
                          .kind = KIND_READONLY,
                          .msdocs_url = "https://learn.microsoft.com/en-us/windows/security/application-security/"
                                        "application-control/app-control-for-business/appcontrol",
                          .source = SRC_REGISTRY,
                          .param = "HKLM:\\SYSTEM\\CurrentControlSet\\Control\\CI\\Policy\\"
                                   "VerifiedAndReputablePolicyState",
                          .pref_key = "VerifiedAndReputablePolicyState",
                          .values = SMART_APP_CONTROL_VALUES,
                          .note = "Read-only; never manipulated by CVN."}},
    Setting{SettingFields{.key = "credential_guard",
                          .label = "Credential Guard",
                          .category = CAT_READONLY,
                          .kind = KIND_READONLY,
                          .msdocs_url = "https://learn.microsoft.com/en-us/windows/security/identity-protection/"
                                        "credential-guard/",
                          .source = SRC_DEVICEGUARD,
                          .pref_key = "credential_guard_running",
                          .note = "Virtualization-based security; read-only."}},
    Setting{SettingFields{.key = "hvci",
                          .label = "Memory Integrity (HVCI)",
                          .category = CAT_READONLY,
                          .kind = KIND_READONLY,
                          .msdocs_url = "https://learn.microsoft.com/en-us/windows/security/hardware-security/"
                                        "enable-virtualization-based-protection-of-code-integrity",
                          .source = SRC_DEVICEGUARD,
                          .pref_key = "hvci_running",
                          .note = "Virtualization-based security; read-only."}},
}};

// German labels, in Microsoft's German Windows terminology.
constexpr std::array<SettingLabelDe, SETTINGS_COUNT> SETTING_LABELS_DE = {{
    {"realtime_monitoring", "Echtzeitschutz"},
    {"behavior_monitoring", "Verhaltensüberwachung"},
    {"ioav_protection", "Überprüfung heruntergeladener Dateien und Anlagen (IOAV)"},
    {"script_scanning", "Skript-Überprüfung"},
    {"email_scanning", "E-Mail-Überprüfung"},
    {"archive_scanning", "Archiv-Überprüfung"},
    {"removable_drive_scanning", "Wechseldatenträger-Überprüfung (USB)"},
    {"scan_network_files", "Überprüfung von Netzwerkdateien"},
    {"block_at_first_seen", "Blockieren beim ersten Erkennen"},
    {"maps_reporting", "MAPS (cloudbasierter Schutz)"},
    {"submit_samples_consent", "Automatische Übermittlung von Beispielen"},
    {"cloud_block_level", "Cloudschutzstufe"},
    {"cloud_extended_timeout", "Erweitertes Cloud-Timeout (Sekunden)"},
    {"pua_protection", "Schutz vor potenziell unerwünschten Anwendungen (PUA)"},
    {"network_protection", "Netzwerkschutz"},
    {"controlled_folder_access", "Überwachter Ordnerzugriff (CFA)"},
    {"tamper_protection", "Manipulationsschutz"},
    {"am_running_mode", "Antimalware-Ausführungsmodus"},
    {"real_time_protection_status", "Echtzeitschutz (Status)"},
    {"smart_app_control", "Smart App Control"},
    {"credential_guard", "Credential Guard"},
    {"hvci", "Speicherintegrität (HVCI)"},
}};

constexpr std::array<EnumValueLabelDe, 26> ENUM_VALUE_LABELS_DE = {{
    {"maps_reporting", 0, "Deaktiviert"},
    {"maps_reporting", 1, "Einfach"},
    {"maps_reporting", 2, "Erweitert"},
    {"submit_samples_consent", 0, "Immer nachfragen"},
    {"submit_samples_consent", 1, "Sichere Beispiele automatisch senden"},
    {"submit_samples_consent", 2, "Nie senden"},
    {"submit_samples_consent", 3, "Alle Beispiele automatisch senden"},
    {"cloud_block_level", 0, "Standard"},
    {"cloud_block_level", 1, "Mittel"},
    {"cloud_block_level", 2, "Hoch"},
    {"cloud_block_level", 4, "Hoch Plus"},
    {"cloud_block_level", 6, "Null-Toleranz"},
    {"pua_protection", 0, "Deaktiviert"},
    {"pua_protection", 1, "Blockieren"},
    {"pua_protection", 2, "Überwachungsmodus"},
    {"network_protection", 0, "Deaktiviert"},
    {"network_protection", 1, "Blockieren"},
    {"network_protection", 2, "Überwachungsmodus"},
    {"controlled_folder_access", 0, "Deaktiviert"},
    {"controlled_folder_access", 1, "Blockieren"},
    {"controlled_folder_access", 2, "Überwachungsmodus"},
    {"controlled_folder_access", 3, "Nur Datenträgeränderungen blockieren"},
    {"controlled_folder_access", 4, "Nur Datenträgeränderungen überwachen"},
    {"smart_app_control", 0, "Aus"},
    {"smart_app_control", 1, "Erzwingen"},
    {"smart_app_control", 2, "Auswertung"},
}};

// ---------------------------------------------------------------------------------------------------------
// Catalog checks. They run at compile time over the catalog above, so a broken row does not build, and at
// run time through check_settings/validate_catalog.
// ---------------------------------------------------------------------------------------------------------

namespace
{
constexpr std::string_view LEARN_EN_US = "https://learn.microsoft.com/en-us/";

constexpr std::string lower_ascii(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

constexpr std::string decimal(std::int64_t value)
{
    const bool negative = value < 0;
    // Unsigned arithmetic keeps the most negative value representable.
    std::uint64_t magnitude =
        negative ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::string out;
    do
    {
        out.insert(out.begin(), static_cast<char>('0' + magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative)
        out.insert(out.begin(), '-');
    return out;
}

constexpr bool is_lower_snake(std::string_view key)
{
    if (key.empty() || key.front() == '_' || key.back() == '_')
        return false;
    char previous = 0;
    for (char c : key)
    {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok || (c == '_' && previous == '_'))
            return false;
        previous = c;
    }
    return true;
}

template <typename Range> constexpr bool contains(const Range& range, std::string_view item)
{
    for (const auto& candidate : range)
        if (candidate == item)
            return true;
    return false;
}

constexpr const EnumValue* find_value(std::span<const EnumValue> values, std::int64_t value)
{
    for (const EnumValue& candidate : values)
        if (candidate.value == value)
            return &candidate;
    return nullptr;
}

constexpr const EnumValue* find_label(std::span<const EnumValue> values, std::string_view label)
{
    for (const EnumValue& candidate : values)
        if (candidate.label == label)
            return &candidate;
    return nullptr;
}

constexpr const SettingLabelDe* find_german_label(std::string_view key)
{
    for (const SettingLabelDe& entry : SETTING_LABELS_DE)
        if (entry.key == key)
            return &entry;
    return nullptr;
}

constexpr const EnumValueLabelDe* find_german_value_label(std::string_view key, std::int64_t value)
{
    for (const EnumValueLabelDe& entry : ENUM_VALUE_LABELS_DE)
        if (entry.key == key && entry.value == value)
            return &entry;
    return nullptr;
}

constexpr void check_row(const Setting& row, std::vector<std::string>& problems)
{
    const std::string who = "Setting '" + std::string(row.key) + "': ";
    auto problem = [&](std::string text) { problems.push_back(who + text); };

    if (!is_lower_snake(row.key))
        problem("key is not lower-case words joined by underscores");
    if (row.label.empty())
        problem("has no English label");
    if (row.msdocs_url.empty())
        problem("has no msdocs_url");
    else if (!row.msdocs_url.starts_with(LEARN_EN_US))
        problem("documentation link is not an en-us Microsoft Learn page: " + std::string(row.msdocs_url));
    if (!contains(std::array{CAT_REALTIME, CAT_CLOUD, CAT_CFA, CAT_READONLY}, row.category))
        problem("unknown category '" + std::string(row.category) + "'");
    if (!contains(std::array{KIND_DISABLE_FLAG, KIND_ENUM, KIND_INT_RANGE, KIND_READONLY}, row.kind))
        problem("unknown kind '" + std::string(row.kind) + "'");
    if (!contains(std::array{SRC_MP_PREF, SRC_MP_STATUS, SRC_REGISTRY, SRC_DEVICEGUARD}, row.source))
        problem("unknown source '" + std::string(row.source) + "'");
    if (row.pref_key.empty())
        problem("has no pref_key");

    if (row.settable())
    {
        if (row.param.empty())
            problem("settable row has no Set-MpPreference parameter");
        else if (row.msdocs_url != std::string(SET_MP_PREFERENCE_URL) + "#-" + lower_ascii(row.param))
            problem("documentation link is not the Set-MpPreference page anchored at #-" + lower_ascii(row.param));
        if (row.source != SRC_MP_PREF)
            problem("settable row is not read from MpPreference");
        if (row.pref_key != row.param)
            problem("pref_key differs from the parameter");
        if (row.category == CAT_READONLY)
            problem("settable row in the read-only category");
        if (!row.has_recommendation())
            problem("settable row has no recommendation");
    }
    else
    {
        if (row.has_recommendation())
            problem("read-only row carries a recommendation");
        if (row.category != CAT_READONLY)
            problem("read-only row outside the read-only category");
    }

    if (row.kind == KIND_DISABLE_FLAG)
    {
        if (!std::holds_alternative<bool>(row.recommended))
            problem("flag row needs a boolean recommendation");
        if (!row.values.empty() || !row.display_values.empty())
            problem("flag row lists values");
    }
    if (row.kind == KIND_ENUM)
    {
        if (row.values.empty())
            problem("enum row has no values");
        if (const auto* recommended = std::get_if<std::int64_t>(&row.recommended))
        {
            if (!find_value(row.values, *recommended))
                problem("recommended value " + decimal(*recommended) + " is not a documented value");
        }
        else
            problem("enum row needs an integer recommendation");
        if (!row.hardness.empty())
        {
            if (row.hardness.size() != row.values.size())
                problem("hardness does not order every value");
            for (std::int64_t value : row.hardness)
                if (!find_value(row.values, value))
                    problem("hardness names the undocumented value " + decimal(value));
        }
    }
    else if (!row.hardness.empty())
        problem("hardness on a row that is not an enum");
    if (row.kind == KIND_INT_RANGE)
    {
        if (!row.int_min || !row.int_max)
            problem("range row needs int_min and int_max");
        else if (*row.int_min > *row.int_max)
            problem("int_min is above int_max");
        const auto* recommended = std::get_if<std::int64_t>(&row.recommended);
        if (!recommended)
            problem("range row needs an integer recommendation");
        else if (row.int_min && row.int_max && (*recommended < *row.int_min || *recommended > *row.int_max))
            problem("recommended value " + decimal(*recommended) + " is out of range");
    }

    for (std::size_t i = 0; i < row.values.size(); ++i)
        for (std::size_t j = i + 1; j < row.values.size(); ++j)
            if (row.values[i].value == row.values[j].value)
                problem("value " + decimal(row.values[i].value) + " is listed twice");
    for (const EnumValue& shown : row.display_values)
        if (find_value(row.values, shown.value))
            problem("display-only value " + decimal(shown.value) + " is also a writable value");

    if (!find_german_label(row.key))
        problem("has no German label");
    for (const std::span<const EnumValue> list : {row.values, row.display_values})
        for (const EnumValue& value : list)
        {
            if (value.label.empty())
                problem("value " + decimal(value.value) + " has no English label");
            if (!find_german_value_label(row.key, value.value))
                problem("value " + decimal(value.value) + " has no German label");
        }
}

constexpr std::vector<std::string> collect_problems(std::span<const Setting> rows)
{
    std::vector<std::string> problems;
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        check_row(rows[i], problems);
        for (std::size_t j = 0; j < i; ++j)
        {
            if (rows[j].key == rows[i].key)
                problems.push_back("Setting '" + std::string(rows[i].key) + "': key is used twice");
            if (rows[i].settable() && rows[j].settable() && !rows[i].param.empty() && rows[j].param == rows[i].param)
                problems.push_back("Setting '" + std::string(rows[i].key) + "': parameter " +
                                   std::string(rows[i].param) + " is used twice");
        }
    }
    return problems;
}

constexpr const Setting* find_key(std::string_view key)
{
    for (const Setting& row : SETTINGS)
        if (row.key == key)
            return &row;
    return nullptr;
}

constexpr std::vector<std::string> collect_catalog_problems()
{
    std::vector<std::string> problems = collect_problems(SETTINGS);
    for (std::size_t i = 0; i < SETTINGS.size(); ++i)
        if (SETTINGS[i].settable() != (i < SETTABLE_COUNT))
            problems.push_back("Setting '" + std::string(SETTINGS[i].key) +
                               "': settable rows must come first, read-only rows last");
    for (const SettingLabelDe& entry : SETTING_LABELS_DE)
    {
        if (!find_key(entry.key))
            problems.push_back("German label for unknown key '" + std::string(entry.key) + "'");
        if (find_german_label(entry.key) != &entry)
            problems.push_back("German label for '" + std::string(entry.key) + "' is listed twice");
        if (entry.label.empty())
            problems.push_back("German label for '" + std::string(entry.key) + "' is empty");
    }
    for (const EnumValueLabelDe& entry : ENUM_VALUE_LABELS_DE)
    {
        const Setting* row = find_key(entry.key);
        if (!row || (!find_value(row->values, entry.value) && !find_value(row->display_values, entry.value)))
            problems.push_back("German value label for unknown value " + decimal(entry.value) + " of '" +
                               std::string(entry.key) + "'");
        if (find_german_value_label(entry.key, entry.value) != &entry)
            problems.push_back("German value label for " + decimal(entry.value) + " of '" + std::string(entry.key) +
                               "' is listed twice");
        if (entry.label.empty())
            problems.push_back("German value label for " + decimal(entry.value) + " of '" + std::string(entry.key) +
                               "' is empty");
    }
    return problems;
}

// A failure here names no row; validate_catalog() (or the catalog test) lists what is wrong. Clang before 15
// cannot evaluate libstdc++'s strings at compile time (the fuzz build uses it); the other compilers check.
#if !defined(__clang__) || __clang_major__ >= 15
static_assert(collect_catalog_problems().empty(), "the settings catalog or its German tables are inconsistent");
#endif
} // namespace

std::vector<std::string> check_settings(std::span<const Setting> rows)
{
    return collect_problems(rows);
}

std::vector<std::string> validate_catalog()
{
    return collect_catalog_problems();
}

// ---------------------------------------------------------------------------------------------------------
// Lookups
// ---------------------------------------------------------------------------------------------------------

json Setting::recommended_state() const
{
    if (const auto* flag = std::get_if<bool>(&recommended))
        return *flag;
    if (const auto* number = std::get_if<std::int64_t>(&recommended))
        return *number;
    return nullptr;
}

std::string Setting::label_for_value(std::int64_t value) const
{
    if (const EnumValue* found = find_value(values, value))
        return std::string(found->label);
    if (const EnumValue* found = find_value(display_values, value))
        return std::string(found->label);
    return std::to_string(value);
}

std::optional<std::string> setting_label_de(std::string_view key)
{
    if (const SettingLabelDe* entry = find_german_label(key))
        return std::string(entry->label);
    return std::nullopt;
}

std::optional<std::string> enum_value_label_de(std::string_view key, std::int64_t value)
{
    if (const EnumValueLabelDe* entry = find_german_value_label(key, value))
        return std::string(entry->label);
    return std::nullopt;
}

namespace
{
using Index = std::unordered_map<std::string_view, const Setting*>;

const Index& key_index()
{
    static const Index index = [] {
        Index built;
        for (const Setting& row : SETTINGS)
            built.emplace(row.key, &row);
        return built;
    }();
    return index;
}

const Index& param_index()
{
    static const Index index = [] {
        Index built;
        for (const Setting& row : SETTINGS)
            if (row.settable() && !row.param.empty())
                built.emplace(row.param, &row);
        return built;
    }();
    return index;
}
} // namespace

const Setting* setting_by_key(std::string_view key)
{
    const Index& index = key_index();
    const auto found = index.find(key);
    return found == index.end() ? nullptr : found->second;
}

const Setting* setting_by_param(std::string_view param)
{
    const Index& index = param_index();
    const auto found = index.find(param);
    return found == index.end() ? nullptr : found->second;
}

std::span<const Setting> settable_settings()
{
    return std::span<const Setting>(SETTINGS).first(SETTABLE_COUNT);
}

// ---------------------------------------------------------------------------------------------------------
// Conversions
// ---------------------------------------------------------------------------------------------------------

namespace
{
constexpr std::string_view WHITE_SPACE = " \t\n\v\f\r";

std::string_view trim(std::string_view text)
{
    const auto first = text.find_first_not_of(WHITE_SPACE);
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(WHITE_SPACE);
    return text.substr(first, last - first + 1);
}

std::optional<std::int64_t> parse_decimal(std::string_view text)
{
    text = trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-'))
    {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!negative)
    {
        if (magnitude > max)
            return std::nullopt;
        return static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > max + 1)
        return std::nullopt;
    if (magnitude == max + 1)
        return std::numeric_limits<std::int64_t>::min();
    return -static_cast<std::int64_t>(magnitude);
}

std::optional<bool> read_flag(const json& value)
{
    switch (value.type())
    {
    case json::value_t::boolean:
        return value.get<bool>();
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
        if (value == 0)
            return false;
        if (value == 1)
            return true;
        return std::nullopt;
    case json::value_t::string:
    {
        // Files and the machine write their flags in English; an empty text is the flag left unset.
        const std::string& text = value.get_ref<const std::string&>();
        if (trim(text).empty())
            return false;
        if (const auto flag = value_of_word(switch_words(), text, WordLanguages::english))
            return flag->get<bool>();
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// The truth value of a desired feature state for a flag row. A number counts by being non-zero; everything
// else must read as a strict flag, so absent, lists and words such as "false" never turn into "on".
bool desired_truth(const json& desired)
{
    if (desired.is_number_integer() || desired.is_number_unsigned())
        return desired != 0;
    if (desired.is_number_float() && !std::isnan(desired.get<double>()))
        return desired.get<double>() != 0.0;
    return strict_bool(desired);
}

[[noreturn]] void refuse_bool(const Setting& setting, const json& value)
{
    throw std::invalid_argument(std::string(setting.key) + ": expected an integer value, got bool " + repr(value));
}

std::int64_t require_integer(const Setting& setting, const json& value)
{
    if (value.is_boolean())
        refuse_bool(setting, value);
    const auto number = convert_to_integer(value);
    if (!number)
        throw std::invalid_argument(std::string(setting.key) + ": expected an integer value, got " + repr(value));
    return *number;
}

bool absent(const json& value)
{
    return value.is_null() || value.is_discarded();
}
} // namespace

std::optional<std::int64_t> convert_to_integer(const json& value)
{
    switch (value.type())
    {
    case json::value_t::boolean:
        return value.get<bool>() ? 1 : 0;
    case json::value_t::number_integer:
        return value.get<std::int64_t>();
    case json::value_t::number_unsigned:
    {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    case json::value_t::number_float:
    {
        const double number = value.get<double>();
        // -2^63 is exact as a double; 2^63 is the first value past the range.
        constexpr double low = -9223372036854775808.0;
        constexpr double high = 9223372036854775808.0;
        if (!std::isfinite(number) || std::trunc(number) != number || number < low || number >= high)
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    case json::value_t::string:
        return parse_decimal(value.get_ref<const std::string&>());
    default:
        return std::nullopt;
    }
}

bool same_feature_state(const json& a, const json& b)
{
    if (a.is_null() || b.is_null())
        return a.is_null() && b.is_null();
    if (a.is_boolean() || b.is_boolean())
        return a.is_boolean() && b.is_boolean() && a.get<bool>() == b.get<bool>();
    if (a.is_number() && b.is_number())
    {
        if (a.is_number_float() || b.is_number_float())
            return a.get<double>() == b.get<double>();
        if (a.is_number_unsigned() && b.is_number_unsigned())
            return a.get<std::uint64_t>() == b.get<std::uint64_t>();
        if (a.is_number_unsigned() || b.is_number_unsigned())
        {
            // An unsigned value above the signed range never equals a signed one.
            const json& u = a.is_number_unsigned() ? a : b;
            const json& s = a.is_number_unsigned() ? b : a;
            const auto sv = s.get<std::int64_t>();
            return sv >= 0 && static_cast<std::uint64_t>(sv) == u.get<std::uint64_t>();
        }
        return a.get<std::int64_t>() == b.get<std::int64_t>();
    }
    const auto ai = convert_to_integer(a);
    const auto bi = convert_to_integer(b);
    if (ai && bi)
        return *ai == *bi;
    return a == b;
}

bool strict_bool(const json& value)
{
    if (const auto flag = read_flag(value))
        return *flag;
    throw std::invalid_argument("cannot interpret " + repr(value) + " as a boolean flag value");
}

json desired_param_value(const Setting& setting, const json& desired)
{
    if (setting.kind == KIND_DISABLE_FLAG)
        return !desired_truth(desired);
    if (setting.kind == KIND_ENUM)
    {
        const std::int64_t value = require_integer(setting, desired);
        if (!setting.values.empty() && !find_value(setting.values, value))
            throw std::invalid_argument(std::string(setting.key) + ": " + std::to_string(value) +
                                        " is not an allowed value");
        return value;
    }
    if (setting.kind == KIND_INT_RANGE)
    {
        const std::int64_t value = require_integer(setting, desired);
        if (setting.int_min && value < *setting.int_min)
            throw std::invalid_argument(std::string(setting.key) + ": " + std::to_string(value) + " < min " +
                                        std::to_string(*setting.int_min));
        if (setting.int_max && value > *setting.int_max)
            throw std::invalid_argument(std::string(setting.key) + ": " + std::to_string(value) + " > max " +
                                        std::to_string(*setting.int_max));
        return value;
    }
    throw std::invalid_argument(std::string(setting.key) + ": not a settable kind (" + std::string(setting.kind) + ")");
}

json param_value_to_feature_state(const Setting& setting, const json& param_value)
{
    if (setting.kind == KIND_DISABLE_FLAG)
    {
        // A stored flag is written as it stands, so only a JSON boolean says which way: "false" and 0 are
        // how a hand-edited file goes wrong, not a second spelling.
        if (!param_value.is_boolean())
            throw std::invalid_argument(std::string(setting.param) + ": expected a JSON boolean (true or false), got " +
                                        repr(param_value));
        return !param_value.get<bool>();
    }
    if (param_value.is_boolean())
        refuse_bool(setting, param_value);
    if (const auto number = convert_to_integer(param_value))
        return *number;
    return param_value;
}

json current_feature_state(const Setting& setting, const json& raw_value)
{
    if (absent(raw_value))
        return nullptr;
    if (setting.kind == KIND_DISABLE_FLAG)
    {
        if (raw_value.is_array() || raw_value.is_object() || raw_value.is_binary())
            return nullptr;
        if (raw_value.is_string() && trim(raw_value.get_ref<const std::string&>()).empty())
            return nullptr;
        if (const auto flag = read_flag(raw_value))
            return !*flag;
        // What is left is a number other than 0 and 1 or a word: the flag reads as set.
        return false;
    }
    if (setting.kind == KIND_ENUM || setting.kind == KIND_INT_RANGE)
    {
        if (const auto number = convert_to_integer(raw_value))
            return *number;
        return raw_value;
    }
    return raw_value;
}

std::optional<bool> meets_recommendation(const Setting& setting, const json& current)
{
    if (!setting.has_recommendation() || absent(current))
        return std::nullopt;
    const json recommended = setting.recommended_state();

    const bool ordered_enum = setting.kind == KIND_ENUM && !setting.hardness.empty();
    if (setting.kind == KIND_INT_RANGE || ordered_enum)
    {
        const auto have = convert_to_integer(current);
        const auto want = convert_to_integer(recommended);
        if (!have || !want)
            return std::nullopt;
        if (setting.kind == KIND_INT_RANGE)
            return *have >= *want;
        const auto begin = setting.hardness.begin();
        const auto end = setting.hardness.end();
        const auto have_at = std::find(begin, end, *have);
        const auto want_at = std::find(begin, end, *want);
        if (have_at != end && want_at != end)
            return have_at >= want_at;
        return *have == *want;
    }

    if (current.is_boolean() || recommended.is_boolean())
        return current.is_boolean() && recommended.is_boolean() && current == recommended;
    const auto have = convert_to_integer(current);
    const auto want = convert_to_integer(recommended);
    if (have && want)
        return *have == *want;
    return current == recommended;
}

std::optional<std::vector<std::int64_t>> upgrade_order(const Setting& setting)
{
    if (setting.kind != KIND_ENUM)
        return std::nullopt;
    if (!setting.hardness.empty())
        return std::vector<std::int64_t>(setting.hardness.begin(), setting.hardness.end());
    if (setting.values.size() != 3)
        return std::nullopt;
    const EnumValue* disabled = find_label(setting.values, "Disabled");
    if (!disabled)
        return std::nullopt;
    // Audit observes without blocking, so it lies between off and Block although its number is higher.
    const EnumValue* audit = find_label(setting.values, "Audit");
    const EnumValue* block = find_label(setting.values, "Block");
    if (audit && block)
        return std::vector<std::int64_t>{disabled->value, audit->value, block->value};
    // Advanced reporting is a superset of Basic.
    const EnumValue* basic = find_label(setting.values, "Basic");
    const EnumValue* advanced = find_label(setting.values, "Advanced");
    if (basic && advanced)
        return std::vector<std::int64_t>{disabled->value, basic->value, advanced->value};
    return std::nullopt;
}

std::string_view setting_posture(const Setting& setting, const json& current)
{
    if (!setting.has_recommendation())
        return POSTURE_READONLY;
    if (absent(current))
        return POSTURE_WARN;
    if (meets_recommendation(setting, current) == true)
        return POSTURE_GOOD;
    if (setting.kind == KIND_ENUM && !current.is_boolean())
    {
        const EnumValue* audit = find_label(setting.values, "Audit");
        const auto have = convert_to_integer(current);
        if (audit && have && *have == audit->value)
            return POSTURE_AUDIT;
    }
    return POSTURE_BAD;
}

json status_recommendation(const Setting& setting)
{
    if (setting.key == "tamper_protection")
        return true;
    return nullptr;
}

std::optional<std::string_view> status_posture(const Setting& setting, const json& current)
{
    const json recommended = status_recommendation(setting);
    if (!recommended.is_boolean() || !current.is_boolean())
        return std::nullopt;
    return current == recommended ? POSTURE_GOOD : POSTURE_BAD;
}
} // namespace cvn::model
