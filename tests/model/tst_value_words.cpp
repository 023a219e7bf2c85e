// cvn-test-label: unit
// The words a person types for a value: English and German alike in any run, any letter case, umlauts also
// spelled out; no word that could name two values; files and machine values still read in English only.
#include "model/value_words.h"

#include "cvn_test.h"
#include "model/asr_rules.h"
#include "model/settings_schema.h"

#include <QStringList>
#include <QTest>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using cvn::json;
using cvn::model::ValueWords;

namespace
{
// The table of a setting key, or of the ASR modes for "asr".
std::vector<ValueWords> table(const QString& list)
{
    if (list == QLatin1String("asr"))
        return cvn::model::asr_mode_words();
    const cvn::model::Setting* row = cvn::model::setting_by_key(list.toStdString());
    return row ? cvn::model::setting_words(*row) : std::vector<ValueWords>{};
}

// Every list a person types a value word into.
QStringList every_list()
{
    QStringList lists{QStringLiteral("asr")};
    for (const cvn::model::Setting& s : cvn::model::settable_settings())
    {
        if (!cvn::model::setting_words(s).empty())
            lists << QString::fromStdString(std::string(s.key));
    }
    return lists;
}

// What a word of the table stands for once folded, in every spelling the lookup takes.
std::vector<std::string> spellings(const std::string& word)
{
    std::string plain;
    for (std::size_t i = 0; i < word.size(); ++i)
    {
        const std::string two = word.substr(i, 2);
        if (two == "\xc3\xa4" || two == "\xc3\xb6" || two == "\xc3\xbc" || two == "\xc3\x9f")
        {
            plain += two == "\xc3\xa4" ? "ae" : two == "\xc3\xb6" ? "oe" : two == "\xc3\xbc" ? "ue" : "ss";
            ++i;
        }
        else
            plain += word[i];
    }
    return plain == word ? std::vector<std::string>{word} : std::vector<std::string>{word, plain};
}
} // namespace

class TestValueWords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void words_name_their_value_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("value"); // JSON, or empty when the word names nothing
        // Protection flags: the feature state.
        QTest::addRow("on") << "realtime_monitoring"
                            << "on"
                            << "true";
        QTest::addRow("an") << "realtime_monitoring"
                            << "an"
                            << "true";
        QTest::addRow("ein, capitals") << "email_scanning"
                                       << "EIN"
                                       << "true";
        QTest::addRow("ja") << "email_scanning"
                            << "Ja"
                            << "true";
        QTest::addRow("wahr") << "email_scanning"
                              << "wahr"
                              << "true";
        QTest::addRow("aus") << "email_scanning"
                             << "aus"
                             << "false";
        QTest::addRow("nein") << "email_scanning"
                              << "Nein"
                              << "false";
        QTest::addRow("falsch, padded") << "email_scanning"
                                        << " falsch "
                                        << "false";
        QTest::addRow("0") << "email_scanning"
                           << "0"
                           << "false";
        QTest::addRow("a sentence is no word") << "email_scanning"
                                               << "ein aus"
                                               << "";
        // Choices: the English and the German label of each value.
        QTest::addRow("High") << "cloud_block_level"
                              << "high"
                              << "2";
        QTest::addRow("Hoch") << "cloud_block_level"
                              << "hoch"
                              << "2";
        QTest::addRow("HOCH") << "cloud_block_level"
                              << "HOCH"
                              << "2";
        QTest::addRow("Hoch Plus") << "cloud_block_level"
                                   << "hoch plus"
                                   << "4";
        QTest::addRow("Mittel") << "cloud_block_level"
                                << "Mittel"
                                << "1";
        QTest::addRow("Standard") << "cloud_block_level"
                                  << "standard"
                                  << "0";
        QTest::addRow("Null-Toleranz") << "cloud_block_level"
                                       << "null-toleranz"
                                       << "6";
        QTest::addRow("Zero tolerance") << "cloud_block_level"
                                        << "Zero Tolerance"
                                        << "6";
        QTest::addRow("hoch+ is no label") << "cloud_block_level"
                                           << "hoch+"
                                           << "";
        QTest::addRow("Einfach") << "maps_reporting"
                                 << "einfach"
                                 << "1";
        QTest::addRow("Erweitert") << "maps_reporting"
                                   << "Erweitert"
                                   << "2";
        QTest::addRow("Immer nachfragen") << "submit_samples_consent"
                                          << "immer nachfragen"
                                          << "0";
        QTest::addRow("Sichere Beispiele automatisch senden") << "submit_samples_consent"
                                                              << "Sichere Beispiele automatisch senden"
                                                              << "1";
        QTest::addRow("Nie senden") << "submit_samples_consent"
                                    << "nie senden"
                                    << "2";
        QTest::addRow("Alle Beispiele automatisch senden") << "submit_samples_consent"
                                                           << "alle beispiele automatisch senden"
                                                           << "3";
        QTest::addRow("Blockieren") << "pua_protection"
                                    << "blockieren"
                                    << "1";
        QTest::addRow("Deaktiviert") << "network_protection"
                                     << "deaktiviert"
                                     << "0";
        QTest::addRow("\u00dcberwachungsmodus, capital umlaut") << "controlled_folder_access"
                                                                << "\u00dcBERWACHUNGSMODUS"
                                                                << "2";
        QTest::addRow("ueberwachungsmodus") << "controlled_folder_access"
                                            << "ueberwachungsmodus"
                                            << "2";
        QTest::addRow("a display-only value is no choice") << "controlled_folder_access"
                                                           << "nur datentr\u00e4ger\u00e4nderungen blockieren"
                                                           << "";
        QTest::addRow("no words for a number range") << "cloud_extended_timeout"
                                                     << "hoch"
                                                     << "";
        // ASR modes: the canonical name.
        QTest::addRow("block") << "asr"
                               << "block"
                               << "\"Enabled\"";
        QTest::addRow("blockieren") << "asr"
                                    << "Blockieren"
                                    << "\"Enabled\"";
        QTest::addRow("aktiviert") << "asr"
                                   << "aktiviert"
                                   << "\"Enabled\"";
        QTest::addRow("aktivieren") << "asr"
                                    << "aktivieren"
                                    << "\"Enabled\"";
        QTest::addRow("an as a mode") << "asr"
                                      << "an"
                                      << "\"Enabled\"";
        QTest::addRow("\u00fcberwachen") << "asr"
                                         << "\u00fcberwachen"
                                         << "\"AuditMode\"";
        QTest::addRow("ueberwachen") << "asr"
                                     << "ueberwachen"
                                     << "\"AuditMode\"";
        QTest::addRow("\u00dcberwachung") << "asr"
                                          << "\u00dcberwachung"
                                          << "\"AuditMode\"";
        QTest::addRow("\u00fcberwachungsmodus") << "asr"
                                                << "\u00fcberwachungsmodus"
                                                << "\"AuditMode\"";
        QTest::addRow("auditmode") << "asr"
                                   << "AuditMode"
                                   << "\"AuditMode\"";
        QTest::addRow("warnen") << "asr"
                                << "warnen"
                                << "\"Warn\"";
        QTest::addRow("warnung") << "asr"
                                 << "Warnung"
                                 << "\"Warn\"";
        QTest::addRow("deaktiviert") << "asr"
                                     << "deaktiviert"
                                     << "\"Disabled\"";
        QTest::addRow("deaktivieren") << "asr"
                                      << "deaktivieren"
                                      << "\"Disabled\"";
        QTest::addRow("aus as a mode") << "asr"
                                       << "AUS"
                                       << "\"Disabled\"";
        // Neither language has these: "blocked" is refused in English, so is its German twin.
        QTest::addRow("blockiert") << "asr"
                                   << "blockiert"
                                   << "";
        QTest::addRow("uberwachen without the e") << "asr"
                                                  << "uberwachen"
                                                  << "";
        QTest::addRow("spelled-out form read back") << "realtime_monitoring"
                                                    << "tr\u00fc"
                                                    << "";
        QTest::addRow("empty") << "asr"
                               << ""
                               << "";
    }
    void words_name_their_value()
    {
        QFETCH(QString, list);
        QFETCH(QString, word);
        QFETCH(QString, value);
        const std::optional<json> found = cvn::model::value_of_word(table(list), word.toStdString());
        if (value.isEmpty())
            QVERIFY2(!found, found ? found->dump().c_str() : "");
        else
        {
            QVERIFY(found.has_value());
            CVN_COMPARE_JSON(*found, json::parse(value.toStdString()));
        }
    }

    // A German word that is another value's English word (or the other way round) would turn a typed choice
    // into its opposite; every list is checked, in every spelling the lookup takes.
    void no_word_names_two_values_data()
    {
        QTest::addColumn<QString>("list");
        for (const QString& list : every_list())
            QTest::addRow("%s", qPrintable(list)) << list;
    }
    void no_word_names_two_values()
    {
        QFETCH(QString, list);
        const std::vector<ValueWords> words = table(list);
        QVERIFY(words.size() >= 2);
        std::map<std::string, std::string> owner; // spelling -> value
        for (const ValueWords& entry : words)
        {
            QVERIFY2(!entry.en.empty() && !entry.de.empty(), entry.value.dump().c_str());
            std::vector<std::string> all = entry.en;
            all.insert(all.end(), entry.de.begin(), entry.de.end());
            for (const std::string& word : all)
            {
                QCOMPARE(cvn::model::fold_word(word), word);
                for (const std::string& spelling : spellings(word))
                {
                    const auto [at, added] = owner.emplace(spelling, entry.value.dump());
                    QVERIFY2(added || at->second == entry.value.dump(),
                             qPrintable(QString::fromStdString("'" + spelling + "' names " + at->second + " and " +
                                                               entry.value.dump())));
                    // What the lookup finds is the entry itself.
                    CVN_COMPARE_JSON(cvn::model::value_of_word(words, spelling).value_or(json()), entry.value);
                }
            }
        }
    }

    void messages_offer_the_words_of_the_language_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QStringList>("offered");
        QTest::addRow("ASR modes, English") << "asr"
                                            << "en" << QStringList{"block", "audit", "warn", "disabled"};
        QTest::addRow("ASR modes, German")
            << "asr"
            << "de" << QStringList{"blockieren", "\u00fcberwachen", "warnen", "deaktiviert"};
        QTest::addRow("flags, English") << "email_scanning"
                                        << "en" << QStringList{"on", "off"};
        QTest::addRow("flags, German") << "email_scanning"
                                       << "de" << QStringList{"an", "aus"};
        QTest::addRow("choices, German") << "maps_reporting"
                                         << "de" << QStringList{"deaktiviert", "einfach", "erweitert"};
    }
    void messages_offer_the_words_of_the_language()
    {
        QFETCH(QString, list);
        QFETCH(QString, lang);
        QFETCH(QStringList, offered);
        QStringList got;
        for (const std::string& word : cvn::model::offered_words(table(list), lang.toStdString()))
            got << QString::fromStdString(word);
        QCOMPARE(got, offered);
    }

    // Files and the machine are written in English: a German word there is no value.
    void stored_values_stay_english_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addRow("aus") << "aus";
        QTest::addRow("blockieren") << "blockieren";
        QTest::addRow("ja") << "ja";
    }
    void stored_values_stay_english()
    {
        QFETCH(QString, word);
        const std::string text = word.toStdString();
        QVERIFY(!cvn::model::value_of_word(cvn::model::switch_words(), text, cvn::model::WordLanguages::english));
        QVERIFY(!cvn::model::value_of_word(cvn::model::asr_mode_words(), text, cvn::model::WordLanguages::english));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, cvn::model::normalize_action(text));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, cvn::model::strict_bool(json(text)));
    }
};

QTEST_GUILESS_MAIN(TestValueWords)
#include "tst_value_words.moc"
