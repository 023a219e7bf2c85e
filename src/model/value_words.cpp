#include "model/value_words.h"

#include "model/asr_rules.h"

namespace cvn::model
{
namespace
{
constexpr std::string_view WHITE_SPACE = " \t\n\v\f\r";

// The spelling of a word without umlauts and ß, as a keyboard without them writes it.
std::string without_umlauts(std::string_view word)
{
    std::string out;
    out.reserve(word.size() + 4);
    for (std::size_t i = 0; i < word.size(); ++i)
    {
        if (word[i] == '\xC3' && i + 1 < word.size())
        {
            const char next = word[i + 1];
            const char* replacement = next == '\xA4'   ? "ae"
                                      : next == '\xB6' ? "oe"
                                      : next == '\xBC' ? "ue"
                                      : next == '\x9F' ? "ss"
                                                       : nullptr;
            if (replacement != nullptr)
            {
                out += replacement;
                ++i;
                continue;
            }
        }
        out += word[i];
    }
    return out;
}

bool names(const std::vector<std::string>& list, const std::string& word)
{
    for (const std::string& w : list)
    {
        if (word == w || word == without_umlauts(w))
            return true;
    }
    return false;
}
} // namespace

const std::vector<ValueWords>& switch_words()
{
    static const std::vector<ValueWords> words{
        {true, {"on", "true", "yes", "1"}, {"an", "ein", "ja", "wahr"}},
        {false, {"off", "false", "no", "0"}, {"aus", "nein", "falsch"}},
    };
    return words;
}

const std::vector<ValueWords>& asr_mode_words()
{
    static const std::vector<ValueWords> words{
        {ACTION_ENABLED, {"block", "enabled", "enable", "on"}, {"blockieren", "aktiviert", "aktivieren", "an", "ein"}},
        {ACTION_AUDIT, {"audit", "auditmode"}, {"\u00fcberwachen", "\u00fcberwachung", "\u00fcberwachungsmodus"}},
        {ACTION_WARN, {"warn"}, {"warnen", "warnung"}},
        {ACTION_DISABLED, {"disabled", "disable", "off"}, {"deaktiviert", "deaktivieren", "aus"}},
    };
    return words;
}

std::vector<ValueWords> setting_words(const Setting& setting)
{
    if (setting.kind == KIND_DISABLE_FLAG)
        return switch_words();
    std::vector<ValueWords> words;
    if (setting.kind != KIND_ENUM)
        return words;
    for (const EnumValue& v : setting.values)
    {
        ValueWords entry{v.value, {fold_word(v.label)}, {}};
        if (const auto de = enum_value_label_de(setting.key, v.value))
            entry.de.push_back(fold_word(*de));
        words.push_back(std::move(entry));
    }
    return words;
}

std::string fold_word(std::string_view text)
{
    const auto first = text.find_first_not_of(WHITE_SPACE);
    if (first == std::string_view::npos)
        return {};
    text = text.substr(first, text.find_last_not_of(WHITE_SPACE) - first + 1);
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i)
    {
        if (out[i] >= 'A' && out[i] <= 'Z')
            out[i] = static_cast<char>(out[i] - 'A' + 'a');
        // U+00C0 to U+00DE but the multiplication sign: their small letters lie 0x20 above.
        else if (out[i] == '\xC3' && i + 1 < out.size())
        {
            const auto next = static_cast<unsigned char>(out[i + 1]);
            if (next >= 0x80 && next <= 0x9E && next != 0x97)
                out[i + 1] = static_cast<char>(next + 0x20);
            ++i;
        }
    }
    return out;
}

std::optional<json> value_of_word(const std::vector<ValueWords>& words, std::string_view text, WordLanguages languages)
{
    const std::string word = fold_word(text);
    for (const ValueWords& entry : words)
    {
        if (names(entry.en, word) || (languages == WordLanguages::any && names(entry.de, word)))
            return entry.value;
    }
    return std::nullopt;
}

std::vector<std::string> offered_words(const std::vector<ValueWords>& words, std::string_view lang)
{
    std::vector<std::string> out;
    for (const ValueWords& entry : words)
    {
        const std::vector<std::string>& list = lang == "de" && !entry.de.empty() ? entry.de : entry.en;
        if (!list.empty())
            out.push_back(list.front());
    }
    return out;
}
} // namespace cvn::model
