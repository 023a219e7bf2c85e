#pragma once

#include "json.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace cvn::model
{
// Category codes.
inline constexpr std::string_view CAT_REALTIME = "realtime";
inline constexpr std::string_view CAT_CLOUD = "cloud";
inline constexpr std::string_view CAT_CFA = "cfa";
inline constexpr std::string_view CAT_READONLY = "readonly";

struct CategoryLabel
{
    std::string_view code;
    std::string_view label;
};
// English display labels of the category codes, in display order.
inline constexpr std::array<CategoryLabel, 4> CATEGORY_LABELS = {{
    {CAT_REALTIME, "Realtime & scan surfaces"},
    {CAT_CLOUD, "Cloud & advanced protection"},
    {CAT_CFA, "Controlled Folder Access"},
    {CAT_READONLY, "Read-only status"},
}};

// Kinds: how a row's parameter relates to the feature state the user sees.
inline constexpr std::string_view KIND_DISABLE_FLAG = "disable_flag";
inline constexpr std::string_view KIND_ENUM = "enum";
inline constexpr std::string_view KIND_INT_RANGE = "int_range";
inline constexpr std::string_view KIND_READONLY = "readonly";

// Sources: where a row's current value is read from.
inline constexpr std::string_view SRC_MP_PREF = "MpPreference";
inline constexpr std::string_view SRC_MP_STATUS = "MpComputerStatus";
inline constexpr std::string_view SRC_REGISTRY = "registry";
inline constexpr std::string_view SRC_DEVICEGUARD = "deviceguard";

// Postures: the traffic light of one setting.
inline constexpr std::string_view POSTURE_GOOD = "good";
inline constexpr std::string_view POSTURE_AUDIT = "audit";
inline constexpr std::string_view POSTURE_BAD = "bad";
inline constexpr std::string_view POSTURE_WARN = "warn";
inline constexpr std::string_view POSTURE_READONLY = "readonly";

// Every settable row links to this page, anchored at "#-" followed by its parameter in lower case.
inline constexpr std::string_view SET_MP_PREFERENCE_URL =
    "https://learn.microsoft.com/en-us/powershell/module/defender/set-mppreference";

// One documented value of an enumerated parameter.
struct EnumValue
{
    std::int64_t value = 0;
    std::string_view label{}; // English display label
};

// The recommended feature state: absent (read-only rows), a boolean (flags) or an integer.
using Recommended = std::variant<std::monostate, bool, std::int64_t>;

// The fields of one catalog row, as written in the catalog; a Setting is built from it.
struct SettingFields
{
    std::string_view key{};
    std::string_view label{};
    std::string_view category{};
    std::string_view kind{};
    std::string_view msdocs_url{};
    std::string_view source = SRC_MP_PREF;
    std::string_view param{};
    std::string_view pref_key{};
    std::span<const EnumValue> values{};
    // Documented values that are shown with their label but never offered or accepted for writing.
    std::span<const EnumValue> display_values{};
    std::optional<std::int64_t> int_min{};
    std::optional<std::int64_t> int_max{};
    std::span<const std::int64_t> hardness{};
    Recommended recommended{};
    std::string_view min_platform{};
    std::string_view note{};
};

// Throws std::invalid_argument "Setting '{key}' has no msdocs_url (doctrine violation)".
[[noreturn]] void throw_missing_msdocs_url(std::string_view key);

// One catalog row. Building one without a documentation link throws std::invalid_argument, and in a
// constant expression (the catalog itself) it does not compile. The text fields view static data.
struct Setting
{
    constexpr explicit Setting(const SettingFields& fields)
        : key(fields.key), label(fields.label), category(fields.category), kind(fields.kind),
          msdocs_url(fields.msdocs_url), source(fields.source), param(fields.param), pref_key(fields.pref_key),
          values(fields.values), display_values(fields.display_values), int_min(fields.int_min),
          int_max(fields.int_max), hardness(fields.hardness), recommended(fields.recommended),
          min_platform(fields.min_platform), note(fields.note)
    {
        if (msdocs_url.empty())
            throw_missing_msdocs_url(key);
    }

    std::string_view key;
    std::string_view label;
    std::string_view category;
    std::string_view kind;
    std::string_view msdocs_url;
    std::string_view source;
    std::string_view param;
    std::string_view pref_key;
    std::span<const EnumValue> values;
    std::span<const EnumValue> display_values;
    std::optional<std::int64_t> int_min;
    std::optional<std::int64_t> int_max;
    std::span<const std::int64_t> hardness;
    Recommended recommended;
    std::string_view min_platform;
    std::string_view note;

    // True unless the row is read-only.
    constexpr bool settable() const { return kind != KIND_READONLY; }
    // True when the row carries a recommendation (every settable row does).
    constexpr bool has_recommendation() const { return !std::holds_alternative<std::monostate>(recommended); }
    // The recommendation as a feature state: true/false, an integer, or null when absent.
    json recommended_state() const;
    // The English label of the first value (documented or display-only) equal to `value`, else its decimal text.
    std::string label_for_value(std::int64_t value) const;
};

inline constexpr std::size_t SETTINGS_COUNT = 22;
inline constexpr std::size_t SETTABLE_COUNT = 16;

// The catalog in catalog order: the 16 settable rows, then the 6 read-only rows. Constant data, initialised
// at compile time; safe to read from any thread, at any time, including before main.
extern const std::array<Setting, SETTINGS_COUNT> SETTINGS;

// German labels beside the catalog: one per key, and one per (key, value) of every row with values.
struct SettingLabelDe
{
    std::string_view key;
    std::string_view label;
};
struct EnumValueLabelDe
{
    std::string_view key;
    std::int64_t value;
    std::string_view label;
};
extern const std::array<SettingLabelDe, SETTINGS_COUNT> SETTING_LABELS_DE;
extern const std::array<EnumValueLabelDe, 26> ENUM_VALUE_LABELS_DE;

// The German label of a setting key, or absent when the key has none.
std::optional<std::string> setting_label_de(std::string_view key);
// The German label of one value of a setting, or absent when there is none.
std::optional<std::string> enum_value_label_de(std::string_view key, std::int64_t value);

// The row with this key, or nullptr. Pointers stay valid for the life of the program.
const Setting* setting_by_key(std::string_view key);
// The settable row whose Set-MpPreference parameter is exactly `param` (case-sensitive), or nullptr.
const Setting* setting_by_param(std::string_view param);
// The 16 settable rows in catalog order.
std::span<const Setting> settable_settings();

// Integer conversion: integers unchanged, booleans as 0/1, integral finite floats in range, text of ASCII
// digits with an optional sign and surrounding white space. Anything else (absent, lists, 2.9, "2.5",
// overflowing numbers or text) gives absent. Never throws.
std::optional<std::int64_t> convert_to_integer(const json& value);

// Strict reading of a Disable... flag: booleans, the numbers 0 and 1, and the texts (trimmed, any case)
// true/1/yes/on and false/0/no/off/empty. Anything else throws std::invalid_argument
// "cannot interpret {value} as a boolean flag value" with the value in printed form.
bool strict_bool(const json& value);

// The parameter value to write for a desired feature state. Flag rows: the negation of `desired`, which must
// be a boolean, a number or a strict flag text (absent is refused). Integer rows: the integer, refusing
// booleans, non-integers, undocumented values and values out of range. Read-only rows are refused.
// Every refusal throws std::invalid_argument with a message naming the key.
json desired_param_value(const Setting& setting, const json& desired);

// The feature state that a stored parameter value (a profile's "mpPreference") stands for. Flag rows: the
// negation of a JSON boolean; anything else (the text "true", 0, null) throws std::invalid_argument "{param}:
// expected a JSON boolean (true or false), got {value}" with the value in printed form. Other rows: booleans
// throw std::invalid_argument; otherwise the integer, or the value unchanged when it does not convert
// (validated later on writing).
json param_value_to_feature_state(const Setting& setting, const json& param_value);

// The feature state for a raw value read from the machine. Never throws. Absent stays absent (unknown); so do
// an empty text, a list and a map in a flag field, since a failed or odd read must not look like "feature on".
// Another unreadable flag value counts as the flag being set (feature off).
json current_feature_state(const Setting& setting, const json& raw_value);

// Strict sameness of two feature-state values, null standing for absent: absent equals only absent; a
// boolean equals only a boolean of the same value (true is never 1); two numbers compare numerically (1
// equals 1.0, fractions are not cut); otherwise equal when both convert to the same integer ("2" equals 2),
// or, when either does not convert, when they are equal as they are. The plan's "unchanged" and the
// post-write check share it, so a mixed-type mismatch is never called applied.
bool same_feature_state(const json& a, const json& b);

// Whether the feature state `current` is at least as hardened as the recommendation; absent when unknown
// (no recommendation, absent current, or a value that does not convert where an order is needed).
std::optional<bool> meets_recommendation(const Setting& setting, const json& current);

// The weakest-to-strongest order of an enum row's values for "only ever strengthen" logic, or absent when
// there is no documented order. Consumers count a value outside the order as the weakest.
std::optional<std::vector<std::int64_t>> upgrade_order(const Setting& setting);

// The traffic light of one setting: "readonly", "warn" (unknown), "good", "audit" (observing, not blocking)
// or "bad".
std::string_view setting_posture(const Setting& setting, const json& current);

// The value a read-only row is judged against although the program never writes it: on (true) for Tamper
// Protection, whose being off leaves every other protection open to silent weakening; null for a row that is
// only shown. It never makes a row settable, nor part of a profile or plan.
json status_recommendation(const Setting& setting);

// The posture of a read-only row with a status recommendation: "good" when the row reads as recommended, "bad"
// when it reads otherwise; absent when the row has none or its value is not a boolean, so a machine where the
// feature is unknown or not available is neither counted nor shown as off.
std::optional<std::string_view> status_posture(const Setting& setting, const json& current);

// Every problem found in these rows: missing or misplaced documentation links, bad codes, missing German
// labels, inconsistent values and recommendations, duplicate keys or parameters. Empty when sound.
std::vector<std::string> check_settings(std::span<const Setting> rows);

// The problems of the whole catalog and its German tables; empty when sound. The program calls it at start
// and refuses to run when it reports anything.
std::vector<std::string> validate_catalog();
} // namespace cvn::model
