#include "model/asr_rules.h"

#include "model/repr.h"
#include "model/text.h"
#include "model/value_words.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace cvn::model
{
namespace
{
struct RuleRow
{
    int number;
    std::string_view guid;
    std::string_view name;
    std::string_view name_de;
    std::string_view category;
    std::string_view recommended;
    bool preview;
    bool server_only;
    bool noisy;
    std::string_view note;
};

constexpr std::string_view PREVIEW_NOTE = "Preview - not for production.";

// The one source of the catalog; the English records and the German name
// table are both derived from it, so they cannot drift apart.
constexpr std::array<RuleRow, 19> RULES{{
    {1, "56a863a9-875e-4185-98a7-b882c64b5ce5", "Block abuse of exploited vulnerable signed drivers",
     "Blockieren des Missbrauchs von anfälligen signierten Treibern", "Standard", ACTION_ENABLED, false, false, false,
     ""},
    {2, "9e6c4e1f-7d60-472f-ba1a-a39ef669e4b2", "Block credential stealing from LSASS (lsass.exe)",
     "Blockieren des Diebstahls von Anmeldeinformationen aus LSASS (lsass.exe)", "Standard", ACTION_ENABLED, false,
     false, true, "Loudest rule - legit Windows services open lsass; audit before enforcing."},
    {3, "e6db77e5-3df2-4cf1-b95a-636979351e5b", "Block persistence through WMI event subscription",
     "Persistenz durch WMI-Ereignisabonnement blockieren", "Standard", ACTION_ENABLED, false, false, false, ""},
    {4, "d4f940ab-401b-4efc-aadc-ad5f3c50688a", "Block all Office apps from creating child processes",
     "Alle Office-Anwendungen am Erstellen von untergeordneten Prozessen hindern", "Office", ACTION_ENABLED, false,
     false, false, ""},
    {5, "3b576869-a4ec-4529-8536-b80a7769e899", "Block Office apps from creating executable content",
     "Office-Anwendungen am Erstellen ausführbarer Inhalte hindern", "Office", ACTION_ENABLED, false, false, false, ""},
    {6, "75668c1f-73b5-4cf0-bb93-3ecf5cb7cc84", "Block Office apps from injecting code into other processes",
     "Office-Anwendungen am Einschleusen von Code in andere Prozesse hindern", "Office", ACTION_ENABLED, false, false,
     false, ""},
    {7, "92e97fa1-2edf-4476-bdd6-9dd0b4dddc7b", "Block Win32 API calls from Office macros",
     "Win32-API-Aufrufe von Office-Makros blockieren", "Office", ACTION_ENABLED, false, false, false, ""},
    {8, "26190899-1602-49e8-8b27-eb1d0a1ce869",
     "Block Office communication app (Outlook) from creating child processes",
     "Office-Kommunikationsanwendung (Outlook) am Erstellen von untergeordneten Prozessen hindern", "Office",
     ACTION_ENABLED, false, false, false, ""},
    {9, "be9ba2d9-53ea-4cdc-84e5-9b1eeee46550", "Block executable content from email client and webmail",
     "Ausführbare Inhalte aus E-Mail-Client und Webmail blockieren", "Mail", ACTION_ENABLED, false, false, false, ""},
    {10, "7674ba52-37eb-4a4f-a9a1-f0f9a1619a2c", "Block Adobe Reader from creating child processes",
     "Adobe Reader am Erstellen von untergeordneten Prozessen hindern", "PDF", ACTION_ENABLED, false, false, false, ""},
    {11, "5beb7efe-fd9a-4556-801d-275e5ffc04cc", "Block execution of potentially obfuscated scripts",
     "Ausführung potenziell verschleierter Skripts blockieren", "Scripts", ACTION_ENABLED, false, false, false, ""},
    {12, "d3e037e1-3eb8-44c8-a917-57927947596d", "Block JS/VBScript from launching downloaded executable content",
     "JavaScript/VBScript am Starten heruntergeladener ausführbarer Inhalte hindern", "Scripts", ACTION_ENABLED, false,
     false, false, ""},
    {13, "b2b3f03d-6a65-4f7b-a9c7-1c7ef74a9ba4", "Block untrusted and unsigned processes that run from USB",
     "Nicht vertrauenswürdige und nicht signierte Prozesse, die von USB ausgeführt werden, blockieren", "USB",
     ACTION_ENABLED, false, false, false, ""},
    {14, "c1db55ab-c21a-4637-bb3f-a12568109d35", "Use advanced protection against ransomware",
     "Erweiterten Schutz vor Ransomware verwenden", "Ransomware", ACTION_ENABLED, false, false, false, ""},
    {15, "01443614-cd74-433a-b99e-2ecdc07bfc25", "Block executable files unless prevalence/age/trusted-list",
     "Ausführbare Dateien blockieren, außer bei Verbreitung, Alter oder vertrauenswürdiger Liste", "Aggressive",
     ACTION_AUDIT, false, false, false, "Blocks your own fresh builds - audit on a dev machine."},
    {16, "d1e49aac-8f56-4280-b9ba-993a6d77406c", "Block process creations from PSExec and WMI commands",
     "Erstellung von Prozessen durch PSExec- und WMI-Befehle blockieren", "Admin-risk", ACTION_AUDIT, false, false,
     false, "Interferes with remote administration."},
    {17, "33ddedf1-c6e0-47cb-833e-de6133960387", "Block rebooting machine in Safe Mode",
     "Neustart des Rechners im abgesicherten Modus blockieren", "Preview", ACTION_AUDIT, true, false, false,
     PREVIEW_NOTE},
    {18, "c0033c00-d16d-4114-a5a0-dc9b3a7d2ceb", "Block use of copied or impersonated system tools",
     "Blockieren der Verwendung kopierter oder imitierter Systemtools", "Preview", ACTION_AUDIT, true, false, false,
     PREVIEW_NOTE},
    {19, "a8f5898e-1dc8-49a9-9878-85004b8a61e6", "Block Webshell creation for Servers",
     "Webshellerstellung für Server blockieren", "Server-only", ACTION_DISABLED, false, true, false,
     "Server workloads only; not applicable on desktop."},
}};

// Proposed exclusions for these rules are offered but never ticked in advance.
constexpr std::array<int, 11> SENSITIVE_EXCLUSION_NUMBERS{2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 16};

struct ActionRank
{
    std::string_view name;
    int rank;
};
constexpr std::array<ActionRank, 4> ACTION_RANK{{
    {ACTION_DISABLED, 0},
    {ACTION_AUDIT, 1},
    {ACTION_WARN, 2},
    {ACTION_ENABLED, 3},
}};

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

// ASCII digits with an optional leading minus; absent for anything else or
// for a value outside 64 bits.
std::optional<std::int64_t> parse_integer(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && text.front() == '-')
    {
        negative = true;
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    // Accumulate as a negative number so that the minimum value fits too.
    std::int64_t value = 0;
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = c - '0';
        if (value < (min + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative)
    {
        if (value == min)
            return std::nullopt;
        value = -value;
    }
    return value;
}

std::string unknown_code_message(std::string_view code_text)
{
    return "Unknown ASR action code: " + std::string(code_text);
}

std::string normalize_text_action(std::string_view original)
{
    // The English words hold every canonical name in any case; the German ones are for what a person types.
    if (const auto name = value_of_word(asr_mode_words(), original, WordLanguages::english))
        return name->get<std::string>();
    const std::string text = model::ascii_lower(trim(original));
    if (const auto code = parse_integer(text))
    {
        if (auto name = int_to_action(*code))
            return *name;
    }
    throw std::invalid_argument("Unknown ASR action: " + repr_text(original));
}

int rank_of_canonical(std::string_view name)
{
    for (const auto& entry : ACTION_RANK)
    {
        if (entry.name == name)
            return entry.rank;
    }
    return 0;
}

const RuleRow* row_by_guid(std::string_view guid)
{
    const std::string key = normalize_guid(guid);
    for (const auto& row : RULES)
    {
        if (row.guid == key)
            return &row;
    }
    return nullptr;
}

bool is_hex_lower(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

AsrRule make_rule(const RuleRow& row)
{
    AsrRule rule;
    rule.number = row.number;
    rule.guid = std::string(row.guid);
    rule.name = std::string(row.name);
    rule.category = std::string(row.category);
    rule.recommended = std::string(row.recommended);
    rule.preview = row.preview;
    rule.server_only = row.server_only;
    rule.noisy = row.noisy;
    rule.note = std::string(row.note);
    return rule;
}

template <typename Choose> AsrActionMap baseline(Choose choose)
{
    AsrActionMap result;
    result.reserve(RULES.size());
    for (const auto& row : RULES)
        result.emplace_back(std::string(row.guid), std::string(choose(row)));
    return result;
}
} // namespace

constexpr std::array<AsrRuleNameDe, 19> ASR_RULE_NAMES_DE = [] {
    std::array<AsrRuleNameDe, 19> names{};
    for (std::size_t i = 0; i < RULES.size(); ++i)
        names[i] = {RULES[i].guid, RULES[i].name_de};
    return names;
}();

constexpr std::array<CategoryNameDe, 11> CATEGORIES_DE{{
    {"Standard", "Standard"},
    {"Office", "Office"},
    {"Mail", "E-Mail"},
    {"PDF", "PDF"},
    {"Scripts", "Skripte"},
    {"USB", "USB"},
    {"Ransomware", "Ransomware"},
    {"Aggressive", "Aggressiv"},
    {"Admin-risk", "Admin-Risiko"},
    {"Preview", "Vorschau"},
    {"Server-only", "Nur Server"},
}};

std::optional<int> action_to_int(std::string_view name)
{
    for (const auto& entry : ACTION_TO_INT)
    {
        if (entry.name == name)
            return entry.code;
    }
    return std::nullopt;
}

std::optional<std::string> int_to_action(std::int64_t code)
{
    for (const auto& entry : ACTION_TO_INT)
    {
        if (entry.code == code)
            return std::string(entry.name);
    }
    return std::nullopt;
}

std::optional<std::string> action_label(std::string_view name)
{
    for (const auto& entry : ACTION_LABELS)
    {
        if (entry.name == name)
            return std::string(entry.label);
    }
    return std::nullopt;
}

std::string AsrRule::guid_lower() const
{
    return model::ascii_lower(guid);
}

std::string AsrRule::docs_url() const
{
    return std::string(ASR_DOCS_URL);
}

const std::vector<AsrRule>& asr_rules()
{
    static const std::vector<AsrRule> rules = [] {
        std::vector<AsrRule> out;
        out.reserve(RULES.size());
        for (const auto& row : RULES)
            out.push_back(make_rule(row));
        return out;
    }();
    return rules;
}

std::optional<std::string> asr_rule_name_de(std::string_view guid)
{
    const std::string key = normalize_guid(guid);
    for (const auto& entry : ASR_RULE_NAMES_DE)
    {
        if (entry.guid == key)
            return std::string(entry.name);
    }
    return std::nullopt;
}

std::optional<std::string> category_name_de(std::string_view category)
{
    for (const auto& entry : CATEGORIES_DE)
    {
        if (entry.category == category)
            return std::string(entry.name);
    }
    return std::nullopt;
}

std::string normalize_action(const json& action)
{
    if (action.is_boolean())
        throw std::invalid_argument("action must be a name or int code, not bool");
    if (action.is_number_integer())
    {
        if (action.is_number_unsigned() &&
            action.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw std::invalid_argument(unknown_code_message(action.dump()));
        return normalize_action(action.get<std::int64_t>());
    }
    if (action.is_string())
        return normalize_text_action(action.get_ref<const std::string&>());
    // Floats, null, lists and maps are text that names no action.
    throw std::invalid_argument("Unknown ASR action: " + repr(action));
}

std::string normalize_action(std::string_view action)
{
    return normalize_text_action(action);
}

std::string normalize_action(const std::string& action)
{
    return normalize_text_action(action);
}

std::string normalize_action(const char* action)
{
    return normalize_text_action(action == nullptr ? std::string_view() : std::string_view(action));
}

std::string normalize_action(std::int64_t code)
{
    if (auto name = int_to_action(code))
        return *name;
    throw std::invalid_argument(unknown_code_message(std::to_string(code)));
}

std::string normalize_action(int code)
{
    return normalize_action(static_cast<std::int64_t>(code));
}

int action_rank(const json& action)
{
    return rank_of_canonical(normalize_action(action));
}

int action_rank(std::string_view action)
{
    return rank_of_canonical(normalize_action(action));
}

int action_rank(const std::string& action)
{
    return rank_of_canonical(normalize_action(action));
}

int action_rank(const char* action)
{
    return rank_of_canonical(normalize_action(action));
}

int action_rank(std::int64_t code)
{
    return rank_of_canonical(normalize_action(code));
}

int action_rank(int code)
{
    return rank_of_canonical(normalize_action(code));
}

std::string normalize_guid(std::string_view guid)
{
    std::string_view text = trim(guid);
    while (!text.empty() && (text.front() == '{' || text.front() == '}'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == '{' || text.back() == '}'))
        text.remove_suffix(1);
    return model::ascii_lower(trim(text));
}

bool is_valid_guid_format(std::string_view guid)
{
    const std::string text = normalize_guid(guid);
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const bool hyphen_position = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen_position ? text[i] != '-' : !is_hex_lower(text[i]))
            return false;
    }
    return true;
}

std::optional<AsrRule> rule_by_guid(std::string_view guid)
{
    if (const RuleRow* row = row_by_guid(guid))
        return asr_rules()[static_cast<std::size_t>(row->number - 1)];
    return std::nullopt;
}

std::optional<AsrRule> rule_by_number(std::int64_t number)
{
    const auto& rules = asr_rules();
    if (number < 1 || number > static_cast<std::int64_t>(rules.size()))
        return std::nullopt;
    return rules[static_cast<std::size_t>(number - 1)];
}

bool is_known_guid(std::string_view guid)
{
    return row_by_guid(guid) != nullptr;
}

bool exclusion_never_preselect(std::string_view guid)
{
    const RuleRow* row = row_by_guid(guid);
    return row != nullptr && std::find(SENSITIVE_EXCLUSION_NUMBERS.begin(), SENSITIVE_EXCLUSION_NUMBERS.end(),
                                       row->number) != SENSITIVE_EXCLUSION_NUMBERS.end();
}

AsrActionMap hardened_actions(bool is_server)
{
    return baseline([is_server](const RuleRow& row) {
        if (row.server_only)
            return is_server ? ACTION_ENABLED : ACTION_DISABLED;
        return row.recommended;
    });
}

AsrActionMap aggressive_actions(bool is_server)
{
    return baseline([is_server](const RuleRow& row) {
        if (row.server_only)
            return is_server ? ACTION_ENABLED : ACTION_DISABLED;
        if (row.preview)
            return ACTION_AUDIT;
        return ACTION_ENABLED;
    });
}

AsrActionMap audit_actions(bool is_server)
{
    return baseline([is_server](const RuleRow& row) {
        if (row.server_only)
            return is_server ? ACTION_AUDIT : ACTION_DISABLED;
        return ACTION_AUDIT;
    });
}

std::string posture_severity(const json& asr_config, bool is_server)
{
    if (!asr_config.is_array())
        return "warn";
    const AsrActionMap recommended = hardened_actions(is_server);
    std::string result = "good";
    for (const json& row : asr_config)
    {
        if (!row.is_object())
            continue;
        const auto known = row.find("known");
        if (known == row.end() || !known->is_boolean() || !known->get<bool>())
            continue;
        const auto guid = row.find("guid");
        if (guid == row.end() || !guid->is_string())
            continue;
        const std::string key = normalize_guid(guid->get_ref<const std::string&>());
        const auto wanted = std::find_if(recommended.begin(), recommended.end(),
                                         [&key](const auto& entry) { return entry.first == key; });
        const int wanted_rank = wanted == recommended.end() ? 0 : rank_of_canonical(wanted->second);
        if (wanted_rank == 0)
            continue;
        const auto action = row.find("action");
        const bool canonical = action != row.end() && action->is_string() &&
                               std::find(VALID_ACTIONS.begin(), VALID_ACTIONS.end(),
                                         action->get_ref<const std::string&>()) != VALID_ACTIONS.end();
        if (!canonical)
        {
            // An unknown mode is never shown green.
            result = "warn";
            continue;
        }
        const int current_rank = rank_of_canonical(action->get_ref<const std::string&>());
        if (current_rank == 0)
            return "bad";
        if (current_rank < wanted_rank)
            result = "warn";
    }
    return result;
}
} // namespace cvn::model
