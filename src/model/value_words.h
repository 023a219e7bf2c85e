#pragma once

#include "json.h"
#include "model/settings_schema.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The words a person types for a value (a protection on or off, a choice, an ASR mode): English and German
// alike, whatever language the run speaks, in any letter case, umlauts also as ae, oe, ue and ß as ss. No word
// of one value is a word of another value of the same list, in either language. Pure data and functions,
// safe from any thread.
namespace cvn::model
{
struct ValueWords
{
    json value;                  // the feature state (true, false, an integer) or the canonical ASR action name
    std::vector<std::string> en; // folded (see fold_word); the first is the one a message names
    std::vector<std::string> de;
};

// The words of the two feature states of a protection flag: true (on, true, yes, 1; an, ein, ja, wahr) and
// false (off, false, no, 0; aus, nein, falsch).
const std::vector<ValueWords>& switch_words();
// The words of the four ASR modes, in the order Enabled (block), AuditMode (audit), Warn, Disabled.
const std::vector<ValueWords>& asr_mode_words();
// The words of a settable row's values: switch_words for a flag row, one entry per documented value (its
// English and its German label) for an enumeration, none for any other row.
std::vector<ValueWords> setting_words(const Setting& setting);

// A typed word as the tables hold it: white space around it dropped, A-Z and the Latin-1 capitals (Ä, Ö, Ü, ...)
// lowered, everything else as it is.
std::string fold_word(std::string_view text);

// Which of a table's words a lookup takes: the English ones only (files and values read from the machine, which
// are written in English), or both languages (what a person types).
enum class WordLanguages
{
    english,
    any,
};

// The value the word names, or nullopt when no word of the table matches. Never throws.
std::optional<json> value_of_word(const std::vector<ValueWords>& words, std::string_view text,
                                  WordLanguages languages = WordLanguages::any);

// The words a message offers for the table, one per value, in its language ("de" German, any other code
// English).
std::vector<std::string> offered_words(const std::vector<ValueWords>& words, std::string_view lang);
} // namespace cvn::model
