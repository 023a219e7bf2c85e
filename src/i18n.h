#pragma once

#include "json.h"
#include "model/settings_schema.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// The language layer: which of English and German is active, the persisted
// choice, and the lookups that translate user-visible text. English is the
// source language; a missing German entry always falls back to the English
// text. Every function here is thread-safe.
namespace cvn::i18n
{
// The language codes the program speaks, in menu order.
inline constexpr std::array<std::string_view, 2> SUPPORTED{"en", "de"};

// The one translation context of the German catalog (translations/cvn_de.ts).
inline constexpr std::string_view TR_CONTEXT = "cvn";

// The per-user config.json in the data folder (app_data_dir). Creates the
// folder when missing; throws std::filesystem::filesystem_error when it cannot.
std::filesystem::path config_path();

// What a read of config.json found: no file (or no data folder), a file that
// cannot be used (unreadable, not JSON, not a JSON object), or its object.
enum class ConfigStatus
{
    missing,
    unreadable,
    read,
};
struct ConfigFile
{
    ConfigStatus status = ConfigStatus::missing;
    json value = json::object(); // the file's object when read, else empty
};
ConfigFile load_config();

// The contents of config.json; an empty object when the file is missing,
// unreadable, not JSON or not a JSON object. Never throws.
json read_config();

// config.json cannot be read, so a writer that must keep its other keys
// refuses and leaves the file byte-identical; what() is for the user.
class ConfigUnreadable : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Replaces config.json with the object (two-space indentation, UTF-8) through
// the one atomic writer. Every writer of the file goes through here. Throws
// std::invalid_argument for a non-object, std::system_error or
// std::filesystem::filesystem_error when the file cannot be written.
void write_config(const json& config);

// The object a writer starts from: the file's object, an empty one when there
// is no file. Throws ConfigUnreadable (translated, naming the file) when the
// file exists but cannot be used.
json config_for_update();

// "de" when the primary language of a Windows UI language identifier
// (identifier & 0xFF) is German (7), "en" for every other value or none.
std::string lang_for_ui_language(std::optional<unsigned short> ui_language);

// The active language, "en" or "de": CVN_LANG (trimmed, any case) when it names
// a supported code, consulted on every call; otherwise the value resolved once
// per process from config.json's "language", else the Windows UI language.
// Never throws.
std::string current_lang();

// Stores lang (trimmed, any case) as config.json's "language", keeping every
// other key, and makes it the active language of this process. Throws
// std::invalid_argument naming the value and the supported codes for an
// unsupported code, and ConfigUnreadable for a file that exists but cannot be
// used (in both cases the file is left alone); write errors propagate.
void set_language(std::string_view lang);

// text in the active language: the German catalog's entry for exactly this
// text when German is active and one exists, otherwise text itself. Translate
// the fixed template first and fill in placeholders afterwards, for example
// tr("Overview").
std::string tr(std::string_view text);
// The same for a u8"..." literal, which C++20 types as char8_t.
std::string tr(std::u8string_view text);
// text in the given language ("de" looks it up, any other code returns it unchanged), whatever language is
// active: for content built for a language on purpose, such as the help of both languages.
std::string translate(std::string_view text, std::string_view lang);

// The German label of the setting key when German is active and the settings
// catalog has one, otherwise en_label.
std::string setting_label(std::string_view key, std::string_view en_label);

// The German label of the integer value of the setting's enumeration when
// German is active and one exists, otherwise en_label.
std::string enum_value_label(std::string_view setting_key, std::int64_t value, std::string_view en_label);

// The German name of the ASR rule with this GUID (any spelling normalize_guid
// accepts) when German is active and the rule is in the catalog, otherwise en_name.
std::string asr_rule_name(std::string_view guid, std::string_view en_name);

// Test hooks. The first forgets the resolved language so the next
// current_lang resolves it again; the second replaces the operating-system
// call that reports the UI language (nullptr restores the real call).
void reset_language_cache_for_tests();
using UiLanguageSource = std::optional<unsigned short> (*)();
void set_ui_language_source_for_tests(UiLanguageSource source);
// A feature state in the setting's own words: on or off, a value's label, a number; "unknown" for null.
std::string feature_state_text(const model::Setting& setting, const json& value);
// An ASR mode name in words ("Block", "Audit", ...); "unknown" for a mode that was not read.
std::string asr_mode_text(const json& action);
// The mark beside each of the program's own self-lockout exclusions wherever a list or report shows one.
std::string self_guard_mark(); // "CVN's own: keeps Defender from blocking this program"
// The one text for a value that counts as managed only because the policy could not be read: "policy state
// unknown (the policy read failed: {reason}) - not written"; without a reason "policy state unknown - not
// written".
std::string policy_unknown_text(std::string_view reason);
} // namespace cvn::i18n
