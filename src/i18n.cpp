#include "i18n.h"

#include "model/asr_rules.h"
#include "model/repr.h"
#include "model/settings_schema.h"
#include "model/text.h"
#include "platform/ui_language.h"
#include "util/app_data.h"
#include "util/atomic_file.h"

#include <QString>
#include <QTranslator>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace cvn::i18n
{
namespace
{
constexpr std::uint16_t LANG_GERMAN_PRIMARY = 7;
constexpr const char* GERMAN_CATALOG = ":/i18n/cvn_de.qm";

std::mutex g_cache_mutex;
std::optional<std::string> g_cache;
std::atomic<UiLanguageSource> g_ui_language_source{nullptr};

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Trimmed and lower-cased, the form every language code is compared in.
std::string normalized_code(std::string_view text)
{
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    std::string out(text);
    for (char& c : out)
    {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool is_supported(std::string_view code)
{
    return std::find(SUPPORTED.begin(), SUPPORTED.end(), code) != SUPPORTED.end();
}

std::optional<std::string> language_from_environment()
{
    const std::string code = normalized_code(qEnvironmentVariable("CVN_LANG").toStdString());
    if (is_supported(code))
        return code;
    return std::nullopt;
}

std::optional<std::string> language_from_config()
{
    const json config = read_config();
    const auto it = config.find("language");
    // A number, list or map never converts to a supported code, so only text counts.
    if (it == config.end() || !it->is_string())
        return std::nullopt;
    const std::string code = normalized_code(it->get_ref<const std::string&>());
    if (is_supported(code))
        return code;
    return std::nullopt;
}

std::string language_from_system()
{
    const UiLanguageSource source = g_ui_language_source.load();
    return lang_for_ui_language(source != nullptr ? source() : platform::user_default_ui_language());
}

std::string supported_list()
{
    json codes = json::array();
    for (std::string_view code : SUPPORTED)
        codes.push_back(std::string(code));
    return model::repr(codes);
}

// Loaded on first use and kept for the life of the process; translate() is
// a const lookup, so concurrent callers need no lock.
const QTranslator* german_catalog()
{
    static const std::unique_ptr<QTranslator> catalog = [] {
        auto translator = std::make_unique<QTranslator>();
        if (!translator->load(QString::fromLatin1(GERMAN_CATALOG)))
            translator.reset();
        return translator;
    }();
    return catalog.get();
}

bool german_active()
{
    return current_lang() == "de";
}
} // namespace

std::filesystem::path config_path()
{
    return util::app_data_dir() / "config.json";
}

ConfigFile load_config()
{
    std::filesystem::path path;
    try
    {
        path = config_path();
    }
    catch (const std::exception&)
    {
        // A data folder that cannot be created holds no file.
        return {};
    }
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found)
        return {};
    if (ec || status.type() != std::filesystem::file_type::regular)
        return {ConfigStatus::unreadable, json::object()};
    std::optional<json> parsed = try_parse_json_file(path, JSON_CONFIG);
    if (!parsed || !parsed->is_object())
        return {ConfigStatus::unreadable, json::object()};
    return {ConfigStatus::read, std::move(*parsed)};
}

json read_config()
{
    return load_config().value;
}

void write_config(const json& config)
{
    if (!config.is_object())
        throw std::invalid_argument("the configuration must be a JSON object");
    util::write_file_atomic(config_path(), config.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
}

json config_for_update()
{
    ConfigFile file = load_config();
    if (file.status == ConfigStatus::unreadable)
    {
        std::string path;
        try
        {
            path = model::repr_text(model::path_text(config_path()));
        }
        catch (const std::exception&)
        {
            path = "config.json";
        }
        throw ConfigUnreadable(
            model::fill(tr("The settings file {path} cannot be read (damaged or not a JSON object); it "
                           "was left unchanged and nothing was saved."),
                        {{"path", path}}));
    }
    return std::move(file.value);
}

std::string lang_for_ui_language(std::optional<unsigned short> ui_language)
{
    if (ui_language && (*ui_language & 0xFFu) == LANG_GERMAN_PRIMARY)
        return "de";
    return "en";
}

std::string current_lang()
{
    if (auto code = language_from_environment())
        return *code;
    const std::lock_guard<std::mutex> lock(g_cache_mutex);
    if (!g_cache)
    {
        auto from_file = language_from_config();
        g_cache = from_file ? *from_file : language_from_system();
    }
    return *g_cache;
}

void set_language(std::string_view lang)
{
    const std::string code = normalized_code(lang);
    if (!is_supported(code))
        throw std::invalid_argument("Unsupported language " + model::repr_text(lang) +
                                    " (supported: " + supported_list() + ")");
    json config = config_for_update();
    config["language"] = code;
    write_config(config);
    const std::lock_guard<std::mutex> lock(g_cache_mutex);
    g_cache = code;
}

std::string tr(std::string_view text)
{
    return translate(text, current_lang());
}

std::string translate(std::string_view text, std::string_view lang)
{
    if (lang != "de")
        return std::string(text);
    const QTranslator* catalog = german_catalog();
    if (catalog == nullptr)
        return std::string(text);
    const std::string source(text);
    const std::string context(TR_CONTEXT);
    const QString translated = catalog->translate(context.c_str(), source.c_str());
    if (translated.isEmpty())
        return source;
    return translated.toStdString();
}

std::string tr(std::u8string_view text)
{
    return tr(std::string_view(std::string(text.begin(), text.end())));
}

std::string setting_label(std::string_view key, std::string_view en_label)
{
    if (german_active())
    {
        if (auto label = model::setting_label_de(key))
            return *label;
    }
    return std::string(en_label);
}

std::string enum_value_label(std::string_view setting_key, std::int64_t value, std::string_view en_label)
{
    if (german_active())
    {
        if (auto label = model::enum_value_label_de(setting_key, value))
            return *label;
    }
    return std::string(en_label);
}

std::string asr_rule_name(std::string_view guid, std::string_view en_name)
{
    if (german_active())
    {
        if (auto name = model::asr_rule_name_de(guid))
            return *name;
    }
    return std::string(en_name);
}

void reset_language_cache_for_tests()
{
    const std::lock_guard<std::mutex> lock(g_cache_mutex);
    g_cache.reset();
}

void set_ui_language_source_for_tests(UiLanguageSource source)
{
    g_ui_language_source.store(source);
}

std::string feature_state_text(const model::Setting& setting, const json& value)
{
    if (value.is_null())
        return tr("unknown");
    if (value.is_boolean())
        return value.get<bool>() ? tr("on") : tr("off");
    if (const auto number = model::convert_to_integer(value); number && !value.is_string())
    {
        if (setting.kind == model::KIND_INT_RANGE)
            return std::to_string(*number);
        if (!setting.values.empty() || !setting.display_values.empty())
            return i18n::enum_value_label(setting.key, *number, setting.label_for_value(*number));
        return std::to_string(*number);
    }
    return value.is_string() ? value.get<std::string>() : value.dump();
}

std::string asr_mode_text(const json& action)
{
    const std::string name = action.is_string() ? action.get<std::string>() : action.is_null() ? "" : action.dump();
    if (const auto label = model::action_label(name))
        return tr(*label);
    if (name.empty() || name == "Unknown")
        return tr("unknown");
    return name;
}

std::string self_guard_mark()
{
    return tr("CVN's own: keeps Defender from blocking this program");
}

std::string policy_unknown_text(std::string_view reason)
{
    if (reason.empty())
        return tr("policy state unknown - not written");
    return model::fill(tr("policy state unknown (the policy read failed: {reason}) - not written"),
                       {{"reason", std::string(reason)}});
}

} // namespace cvn::i18n
