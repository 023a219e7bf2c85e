// cvn-test-label: unit
#include "i18n.h"

#include "cvn_test.h"
#include "model/asr_rules.h"
#include "test_paths.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QXmlStreamReader>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using cvn::json;
namespace i18n = cvn::i18n;

namespace
{
// Converts UTF-8 std::string results to QString so that QCOMPARE failures print both sides as
// readable text.
QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

// What the fake operating system reports as the UI language.
std::optional<unsigned short> g_fake_ui_language;
// Installed through set_ui_language_source_for_tests in init, so i18n asks this function instead
// of the system. An empty optional stands for a failed system call, which is the form the -1 rows
// below produce.
std::optional<unsigned short> fake_ui_language()
{
    return g_fake_ui_language;
}

// Creates any missing parent folders, then truncates an existing file so that each fixture fully
// replaces earlier contents. Binary mode keeps the bytes exact, including the invalid UTF-8
// sequence written by one test.
void write_bytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// ---- The German catalog as translators edit it ----------------------------

struct CatalogEntry
{
    // The English text used as the lookup key. The matching German text is stored in translation
    // below.
    std::string source;
    std::string translation;
};

// Entries keeps the accepted pairs in file order. Problems collects one message per rejected
// message element plus any XML error, so a failing test can report the first one.
struct Catalog
{
    std::vector<CatalogEntry> entries;
    std::vector<std::string> problems;
};

// Streams the .ts XML from the source tree. Context, source, translation and type carry state from
// start elements until the closing message element decides whether the entry is accepted.
Catalog read_catalog()
{
    Catalog catalog;
    QFile file(QString::fromUtf8(CVN_SOURCE_DIR "/translations/cvn_de.ts"));
    // An unopenable file yields an empty catalog with one problem, so catalog_is_well_formed fails
    // with that message rather than only on the empty entry list.
    if (!file.open(QIODevice::ReadOnly))
    {
        catalog.problems.push_back("cannot open translations/cvn_de.ts");
        return catalog;
    }
    QXmlStreamReader xml(&file);
    // Context is not cleared per message; it keeps the text of the last name element, which in a
    // .ts file names the enclosing context.
    QString context;
    QString source;
    QString translation;
    QString type;
    while (!xml.atEnd())
    {
        xml.readNext();
        if (xml.isStartElement())
        {
            // readElementText consumes the element through its end tag, so the loop never sees
            // that element's text or end event. A message start clears source, translation and
            // type, so a message without a translation element reaches the checks with an empty
            // translation.
            if (xml.name() == QLatin1String("name"))
                context = xml.readElementText();
            else if (xml.name() == QLatin1String("message"))
                source = translation = type = QString();
            else if (xml.name() == QLatin1String("source"))
            {
                // A union merge that loses the lines between two entries leaves one message with two sources.
                if (!source.isEmpty())
                    catalog.problems.push_back("entry with a second source: " + source.toStdString());
                source = xml.readElementText();
            }
            else if (xml.name() == QLatin1String("translation"))
            {
                // Any non-empty type attribute, such as Qt Linguist's unfinished, makes the entry
                // a problem when its message closes.
                type = xml.attributes().value(QLatin1String("type")).toString();
                translation = xml.readElementText();
            }
        }
        else if (xml.isEndElement() && xml.name() == QLatin1String("message"))
        {
            // The checks run in order: wrong context, then a type mark, then an empty translation.
            // Only the first matching problem is recorded, and only a message passing all three
            // becomes an entry. Example: a cvn message marked unfinished gives "entry marked
            // unfinished: <source>".
            if (context != QLatin1String("cvn"))
                catalog.problems.push_back("entry outside the context cvn: " + source.toStdString());
            else if (!type.isEmpty())
                catalog.problems.push_back("entry marked " + type.toStdString() + ": " + source.toStdString());
            else if (translation.isEmpty())
                catalog.problems.push_back("entry without translation: " + source.toStdString());
            else
                catalog.entries.push_back({source.toStdString(), translation.toStdString()});
        }
    }
    // An XML error ends the atEnd loop early, and its message is appended after any entry problems
    // found before it.
    if (xml.hasError())
        catalog.problems.push_back("XML error: " + xml.errorString().toStdString());
    return catalog;
}

// ---- The literals the sources pass to tr -----------------------------------

struct TrLiteral
{
    // 1-based line of the start of the tr call, filled in by scan_tr_literals.
    int line = 0;
    std::string text;
    std::string problem; // empty when the argument is one plain string literal
};

// Appends the decoded bytes of the literal whose body starts at pos; returns
// the position after the closing quote, or npos for an escape this scanner
// does not decode.
std::size_t decode_literal(const std::string& src, std::size_t pos, std::string& out)
{
    // The loop stops at an unescaped quote. An escaped quote is consumed by the switch below, so
    // it never ends the literal.
    while (pos < src.size() && src[pos] != '"')
    {
        char c = src[pos++];
        // A literal cannot span a raw line break, so a newline means the text is not one complete
        // literal.
        if (c == '\n')
            return std::string::npos;
        if (c != '\\')
        {
            out += c;
            continue;
        }
        // A backslash as the last byte has no escape character to read.
        if (pos >= src.size())
            return std::string::npos;
        c = src[pos++];
        switch (c)
        {
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
        case '"':
        case '\'':
        case '?':
            out += c;
            break;
        default:
            return std::string::npos;
        }
    }
    // Running off the end without a closing quote is a failure. Otherwise the result points one
    // past the quote, where the caller looks for another literal or the closing parenthesis.
    return pos < src.size() ? pos + 1 : std::string::npos;
}

// Finds every call of the form tr("...") or tr(u8"...") in a C++ source text.
// A call is located by the regular expression \btr\(\s*(u8)?" (so i18n::tr(
// and cvn::i18n::tr( count, str(" does not); the literal is then decoded,
// adjacent literals are joined as the compiler joins them, and anything but
// a closing parenthesis after them is reported as a problem, because a text
// built before translation can have no catalog entry. tr over a variable is
// a dynamic lookup and not seen here.
std::vector<TrLiteral> scan_tr_literals(const std::string& src)
{
    // Static, so it is compiled once. The match ends on the opening quote, so tr(text) never
    // matches and no literal is reported for it.
    static const std::regex call("\\btr\\(\\s*(u8)?\"");
    std::vector<TrLiteral> found;
    for (auto it = std::sregex_iterator(src.begin(), src.end(), call); it != std::sregex_iterator(); ++it)
    {
        const std::size_t start = static_cast<std::size_t>(it->position(0));
        TrLiteral literal;
        literal.line =
            1 + static_cast<int>(std::count(src.begin(), src.begin() + static_cast<std::ptrdiff_t>(start), '\n'));
        // The match position plus its length lands just after the opening quote, where the literal
        // body begins.
        std::size_t pos = decode_literal(src, start + static_cast<std::size_t>(it->length(0)), literal.text);
        // Repeats for each adjacent literal, skipping whitespace and newlines between them.
        // Example: "Realtime " followed on the next line by "&& Cloud" decodes to "Realtime &&
        // Cloud".
        while (pos != std::string::npos)
        {
            while (pos < src.size() && std::isspace(static_cast<unsigned char>(src[pos])))
                ++pos;
            // The whitespace loop stops at src.size() at most, so compare never starts beyond the
            // end. At the end it compares against an empty substring, matches neither prefix, and
            // the loop breaks.
            if (src.compare(pos, 3, "u8\"") == 0)
                pos = decode_literal(src, pos + 3, literal.text);
            else if (src.compare(pos, 1, "\"") == 0)
                pos = decode_literal(src, pos + 1, literal.text);
            else
                break;
        }
        // A decode failure takes precedence over a bad argument, and the text keeps whatever was
        // decoded before it. Example: tr("Count: " + n) stops at '+', giving the text "Count: "
        // and the argument problem. Every match is kept, problem or not, so the caller can report
        // its line.
        if (pos == std::string::npos)
            literal.problem = "a string literal this check cannot decode";
        else if (pos >= src.size() || src[pos] != ')')
            literal.problem = "an argument that is not one string literal";
        found.push_back(literal);
    }
    return found;
}
} // namespace

// Each test gets a fresh data folder and clean language state from init and cleanup. This matters
// because i18n caches the resolved language per process and reads CVN_LANG from the environment,
// so values from an earlier test would otherwise leak into the next.
class TestI18n : public QObject
{
    Q_OBJECT

private:
    // Recreated in every init and released in cleanup. config_path_in_data_folder checks that i18n
    // places config.json inside this folder.
    std::unique_ptr<cvn::test::DataFolder> m_folder;

    std::filesystem::path config_file() const { return m_folder->path() / "Corvane" / "config.json"; }
    // An empty fixture name means no config file at all, which several rows use for the missing
    // case. Otherwise tests/data/i18n/<fixture> is copied byte for byte.
    void install_config(const QString& fixture)
    {
        if (!fixture.isEmpty())
            write_bytes(config_file(), cvn::test::read_file(cvn::test::data_file("i18n/" + fixture.toStdString())));
    }

private Q_SLOTS:
    // Clears the environment variable and the fake UI language, installs the fake source, and then
    // drops the cache, so the first current_lang call of each test resolves afresh from the
    // sources that test sets up.
    void init()
    {
        m_folder = std::make_unique<cvn::test::DataFolder>();
        qunsetenv("CVN_LANG");
        g_fake_ui_language.reset();
        i18n::set_ui_language_source_for_tests(&fake_ui_language);
        i18n::reset_language_cache_for_tests();
    }
    // Passing nullptr restores the real UI-language source, and the cache is dropped again before
    // the folder goes away.
    void cleanup()
    {
        qunsetenv("CVN_LANG");
        i18n::set_ui_language_source_for_tests(nullptr);
        i18n::reset_language_cache_for_tests();
        m_folder.reset();
    }

    void config_path_in_data_folder()
    {
        // The SUPPORTED order en, de is the same order that set_language's error message lists in
        // set_language_message.
        QCOMPARE(q(i18n::config_path().string()), q(config_file().string()));
        QCOMPARE(i18n::SUPPORTED.size(), std::size_t(2));
        QVERIFY(i18n::SUPPORTED[0] == "en" && i18n::SUPPORTED[1] == "de");
    }

    // Every German variant, including the one without a sublanguage, is expected to give de.
    // Everything else, including Romansh (Switzerland), zero and a failed call, gives en.
    void ui_language_decision_data()
    {
        QTest::addColumn<int>("ui_language"); // -1: the call failed
        QTest::addColumn<QString>("expected");
        QTest::addRow("German (Germany)") << 0x0407 << "de";
        QTest::addRow("Swiss German") << 0x0807 << "de";
        QTest::addRow("Austrian German") << 0x0C07 << "de";
        QTest::addRow("German, no sublanguage") << 0x0007 << "de";
        QTest::addRow("US English") << 0x0409 << "en";
        QTest::addRow("British English") << 0x0809 << "en";
        QTest::addRow("Romansh (Switzerland)") << 0x0417 << "en";
        QTest::addRow("zero") << 0 << "en";
        QTest::addRow("failed call") << -1 << "en";
    }
    void ui_language_decision()
    {
        QFETCH(int, ui_language);
        QFETCH(QString, expected);
        // -1 becomes nullopt, the form a failed system call takes.
        const auto id = ui_language < 0 ? std::nullopt : std::optional<unsigned short>(ui_language);
        QCOMPARE(q(i18n::lang_for_ui_language(id)), expected);
    }

    // Environment, then config.json, then the Windows UI language.
    void resolution_order_data()
    {
        QTest::addColumn<bool>("env_set");
        QTest::addColumn<QString>("env");
        QTest::addColumn<QString>("fixture"); // config.json from tests/data/i18n, or none
        QTest::addColumn<int>("ui_language"); // -1: the call fails
        QTest::addColumn<QString>("expected");
        // A false env_set leaves CVN_LANG unset, while true with "" sets it to an empty value; the
        // "empty env ignored" row depends on that difference. The row names describe what each
        // fixture holds.
        QTest::addRow("nothing anywhere") << false << ""
                                          << "" << -1 << "en";
        QTest::addRow("system German") << false << ""
                                       << "" << 0x0407 << "de";
        QTest::addRow("system Swiss German") << false << ""
                                             << "" << 0x0807 << "de";
        QTest::addRow("system US English") << false << ""
                                           << "" << 0x0409 << "en";
        QTest::addRow("file de over system English") << false << ""
                                                     << "config_de.json" << 0x0409 << "de";
        QTest::addRow("file en over system German") << false << ""
                                                    << "config_en.json" << 0x0407 << "en";
        QTest::addRow("file value trimmed and lower-cased") << false << ""
                                                            << "config_blank_caps.json" << 0x0409 << "de";
        QTest::addRow("file fr falls back to system German") << false << ""
                                                             << "config_fr.json" << 0x0407 << "de";
        QTest::addRow("file fr falls back to system English") << false << ""
                                                              << "config_fr.json" << 0x0409 << "en";
        QTest::addRow("file array falls back to system") << false << ""
                                                         << "config_array.json" << 0x0407 << "de";
        QTest::addRow("file array is no German choice") << false << ""
                                                        << "config_array.json" << -1 << "en";
        QTest::addRow("file number falls back") << false << ""
                                                << "config_number.json" << 0x0407 << "de";
        QTest::addRow("broken file falls back") << false << ""
                                                << "config_broken.json" << 0x0407 << "de";
        // The rows together require values to be trimmed and lower-cased (" DE " gives de). An
        // unsupported, non-string or unparsable value is skipped, and resolution falls through to
        // the next source. Example: env fr with no file and Swiss German from the system gives de.
        QTest::addRow("env DE with blanks over file en") << true << " DE "
                                                         << "config_en.json" << 0x0409 << "de";
        QTest::addRow("env en over file de") << true << "en"
                                             << "config_de.json" << 0x0407 << "en";
        QTest::addRow("env fr ignored, file decides") << true << "fr"
                                                      << "config_de.json" << 0x0409 << "de";
        QTest::addRow("env fr ignored, system decides") << true << "fr"
                                                        << "" << 0x0807 << "de";
        QTest::addRow("empty env ignored") << true << ""
                                           << "config_en.json" << 0x0407 << "en";
    }
    // All three sources are put in place before the single current_lang call. The fake UI language
    // stays empty for -1 because init reset it.
    void resolution_order()
    {
        QFETCH(bool, env_set);
        QFETCH(QString, env);
        QFETCH(QString, fixture);
        QFETCH(int, ui_language);
        QFETCH(QString, expected);
        if (env_set)
            qputenv("CVN_LANG", env.toUtf8());
        install_config(fixture);
        if (ui_language >= 0)
            g_fake_ui_language = static_cast<unsigned short>(ui_language);
        QCOMPARE(q(i18n::current_lang()), expected);
        // Reading never writes: a missing file stays missing.
        QCOMPARE(std::filesystem::exists(config_file()), !fixture.isEmpty());
    }

    // Traced: the file gives de, and that value is cached. Replacing the file with en still gives
    // de. CVN_LANG en wins while set. Unsetting it returns the cached de, and only a cache reset
    // rereads the file, which now gives en.
    void cache_and_environment()
    {
        install_config(QStringLiteral("config_de.json"));
        QCOMPARE(q(i18n::current_lang()), QStringLiteral("de"));
        // The file is read once per process ...
        install_config(QStringLiteral("config_en.json"));
        QCOMPARE(q(i18n::current_lang()), QStringLiteral("de"));
        // ... but CVN_LANG is asked on every call and overrides the cache.
        qputenv("CVN_LANG", "en");
        QCOMPARE(q(i18n::current_lang()), QStringLiteral("en"));
        qunsetenv("CVN_LANG");
        QCOMPARE(q(i18n::current_lang()), QStringLiteral("de"));
        i18n::reset_language_cache_for_tests();
        QCOMPARE(q(i18n::current_lang()), QStringLiteral("en"));
    }

    // "DE" must be stored as de. The whole file text is compared with the expected fixture.
    // current_lang answers de with no cache reset, so set_language must update the cache too.
    void set_language_keeps_other_keys()
    {
        install_config(QStringLiteral("config_with_ui.json"));
        i18n::set_language("DE");
        // Two-space indentation, UTF-8 text (not \u escapes), every other key in its place.
        QCOMPARE(q(cvn::test::read_file(config_file())),
                 q(cvn::test::read_file(cvn::test::data_file("i18n/expected_with_ui_de.json"))));
        QCOMPARE(q(i18n::current_lang()), QStringLiteral("de"));
        QCOMPARE(q(i18n::read_config()["language"].get<std::string>()), QStringLiteral("de"));
    }

    void set_language_accepts_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("fixture");
        QTest::addRow("de, no file yet") << "de"
                                         << "de"
                                         << "";
        QTest::addRow("blanks and capitals") << " De\t"
                                             << "de"
                                             << "config_en.json";
        QTest::addRow("EN over de") << "EN"
                                    << "en"
                                    << "config_de.json";
    }
    // The fake UI language is the opposite of the stored value. Example: for stored de, UI 0x0409
    // makes the first current_lang give en, so only set_language can turn it into de.
    void set_language_accepts()
    {
        QFETCH(QString, input);
        QFETCH(QString, stored);
        QFETCH(QString, fixture);
        install_config(fixture);
        // The cache is filled first, so the test sees set_language replace it.
        g_fake_ui_language = stored == QLatin1String("de") ? 0x0409 : 0x0407;
        QCOMPARE(q(i18n::current_lang()), stored == QLatin1String("de") ? QStringLiteral("en") : QStringLiteral("de"));
        i18n::set_language(input.toStdString());
        // The fixtures used here expect a file holding only the language key, with two-space
        // indentation and a trailing newline.
        QCOMPARE(q(cvn::test::read_file(config_file())),
                 QStringLiteral("{\n  \"language\": \"") + stored + QStringLiteral("\"\n}\n"));
        QCOMPARE(q(i18n::current_lang()), stored);
        // Reading again after a reset shows the value comes from the written file and not only
        // from the cache.
        i18n::reset_language_cache_for_tests();
        QCOMPARE(q(i18n::current_lang()), stored);
    }

    void set_language_refuses_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("fixture");
        QTest::addRow("es") << "es"
                            << "config_with_ui.json";
        QTest::addRow("empty") << ""
                               << "config_with_ui.json";
        QTest::addRow("name of the language") << "German"
                                              << "config_en.json";
        QTest::addRow("region code") << "de-DE"
                                     << "config_en.json";
        QTest::addRow("no file") << "fr"
                                 << "";
    }
    // Every refused input must throw invalid_argument naming the input in quotes and both
    // supported codes, while leaving the file bytes, the file's absence and the resolved language
    // unchanged. If nothing is thrown, message stays empty and the first check fails.
    void set_language_refuses()
    {
        QFETCH(QString, input);
        QFETCH(QString, fixture);
        install_config(fixture);
        const std::string before = cvn::test::read_file(config_file());
        // Called before set_language so that the cache is filled and can be checked as unchanged
        // afterwards. With no environment variable and no fake UI language, the expected value is
        // en.
        QCOMPARE(q(i18n::current_lang()), QStringLiteral("en"));
        QString message;
        try
        {
            i18n::set_language(input.toStdString());
        }
        catch (const std::invalid_argument& e)
        {
            message = QString::fromStdString(e.what());
        }
        QVERIFY2(message.contains(QLatin1Char('\'') + input + QLatin1Char('\'')), qPrintable(message));
        QVERIFY2(message.contains(QLatin1String("'en'")) && message.contains(QLatin1String("'de'")),
                 qPrintable(message));
        QCOMPARE(q(cvn::test::read_file(config_file())), q(before));
        QCOMPARE(std::filesystem::exists(config_file()), !fixture.isEmpty());
        QCOMPARE(q(i18n::current_lang()), QStringLiteral("en"));
    }

    // Pins the exact message text, including how the supported list is formatted.
    void set_language_message()
    {
        QString message;
        try
        {
            i18n::set_language("es");
        }
        catch (const std::invalid_argument& e)
        {
            message = QString::fromStdString(e.what());
        }
        QCOMPARE(message, QStringLiteral("Unsupported language 'es' (supported: ['en', 'de'])"));
    }

    // Removing the Corvane folder and putting a plain file at its path makes writing config.json
    // fail with filesystem_error. Reading the blocking file back shows set_language left it
    // intact.
    void set_language_write_error_propagates()
    {
        // A file where the data folder should be: nothing can be written, and the caller hears of it.
        std::filesystem::remove_all(config_file().parent_path());
        write_bytes(config_file().parent_path(), "not a folder");
        bool threw = false;
        try
        {
            i18n::set_language("de");
        }
        catch (const std::filesystem::filesystem_error&)
        {
            threw = true;
        }
        QVERIFY(threw);
        QCOMPARE(cvn::test::read_file(config_file().parent_path()), std::string("not a folder"));
    }

    // A file that exists but cannot be used may hold the user's other settings: a writer must not replace it.
    void set_language_leaves_an_unusable_file_alone_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addRow("not JSON") << "config_broken.json";
        QTest::addRow("an array") << "config_array.json";
        QTest::addRow("invalid UTF-8") << "!invalid-utf8";
        QTest::addRow("a folder in its place") << "!folder";
    }
    // Each fixture is a config.json that exists but is unusable in a different way. For each one,
    // load_config must report unreadable, and set_language must throw ConfigUnreadable naming the
    // path with "left unchanged", without touching what is there.
    void set_language_leaves_an_unusable_file_alone()
    {
        QFETCH(QString, fixture);
        if (fixture == QLatin1String("!invalid-utf8"))
            write_bytes(config_file(), "{\"language\": \"en\", \"ui\": \"\xC3\x28\"}");
        else if (fixture == QLatin1String("!folder"))
            std::filesystem::create_directories(config_file());
        else
            install_config(fixture);
        const bool folder = std::filesystem::is_directory(config_file());
        // A folder cannot be read as a file, so its case keeps an empty before value and is
        // checked with is_directory instead.
        const std::string before = folder ? std::string() : cvn::test::read_file(config_file());
        QVERIFY(i18n::load_config().status == i18n::ConfigStatus::unreadable);
        QString message;
        try
        {
            i18n::set_language("de");
        }
        catch (const i18n::ConfigUnreadable& e)
        {
            message = QString::fromStdString(e.what());
        }
        QVERIFY2(message.contains(q(config_file().string())) && message.contains("left unchanged"),
                 qPrintable(message));
        if (folder)
            QVERIFY(std::filesystem::is_directory(config_file()));
        else
            QCOMPARE(cvn::test::read_file(config_file()), before);
        // The unusable file is skipped, and with no fake UI language the result falls back to en.
        QCOMPARE(q(i18n::current_lang()), QStringLiteral("en"));
    }

    // Covers the three load states in turn. For an unreadable file, read_config yields an empty
    // object. The writer output uses two-space indentation, a newline after each member, and a
    // trailing newline.
    void load_config_tells_missing_unreadable_and_read()
    {
        QVERIFY(i18n::load_config().status == i18n::ConfigStatus::missing);
        install_config(QStringLiteral("config_broken.json"));
        QVERIFY(i18n::load_config().status == i18n::ConfigStatus::unreadable);
        CVN_COMPARE_JSON(i18n::read_config(), json::object());
        install_config(QStringLiteral("config_with_ui.json"));
        const i18n::ConfigFile file = i18n::load_config();
        QVERIFY(file.status == i18n::ConfigStatus::read);
        CVN_COMPARE_JSON(file.value, json::parse(cvn::test::read_file(config_file())));
        // The writer replaces the file whole and leaves no temporary file beside it.
        i18n::write_config(json{{"language", "de"}, {"ui", {{"a", 1}}}});
        QCOMPARE(q(cvn::test::read_file(config_file())),
                 QStringLiteral("{\n  \"language\": \"de\",\n  \"ui\": {\n    \"a\": 1\n  }\n}\n"));
        // The Corvane folder must contain exactly one entry after the write, config.json itself.
        QCOMPARE(std::distance(std::filesystem::directory_iterator(config_file().parent_path()),
                               std::filesystem::directory_iterator()),
                 std::ptrdiff_t(1));
    }

    // Without CVN_LANG and with no fake UI language, tr returns its input unchanged. Under de the
    // lookup is exact and case-sensitive, so "overview" has no entry. Empty input gives empty
    // output.
    void tr_translates_only_in_german()
    {
        QCOMPARE(q(i18n::tr("Overview")), QStringLiteral("Overview"));
        qputenv("CVN_LANG", "de");
        QCOMPARE(q(i18n::tr("Overview")), QStringLiteral("Übersicht"));
        QCOMPARE(q(i18n::tr(u8"Overview")), QStringLiteral("Übersicht"));
        // No entry: the English text, byte for byte.
        QCOMPARE(q(i18n::tr("Not in the catalog {n}")), QStringLiteral("Not in the catalog {n}"));
        QCOMPARE(q(i18n::tr("overview")), QStringLiteral("overview"));
        QCOMPARE(q(i18n::tr("")), QString());
        // Mnemonics and escaped ampersands come through as the catalog writes them.
        QCOMPARE(q(i18n::tr("&Profile")), QStringLiteral("&Profil"));
        QCOMPARE(q(i18n::tr("Realtime && Cloud")), QStringLiteral("Echtzeit && Cloud"));
    }

    // set_language alone switches tr to German, with no environment variable and no cache reset.
    void tr_after_set_language()
    {
        QCOMPARE(q(i18n::tr("Overview")), QStringLiteral("Overview"));
        i18n::set_language("de");
        QCOMPARE(q(i18n::tr("Overview")), QStringLiteral("Übersicht"));
    }

    // Eight threads call tr at the same time. Each writes only its own slot, so results needs no
    // lock, and all threads are joined before the check.
    void tr_from_many_threads()
    {
        qputenv("CVN_LANG", "de");
        std::vector<std::string> results(8);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < results.size(); ++i)
            threads.emplace_back([&results, i] { results[i] = i18n::tr("Overview"); });
        for (auto& thread : threads)
            thread.join();
        for (const auto& result : results)
            QCOMPARE(q(result), QStringLiteral("Übersicht"));
    }

    void action_labels_translated_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("german");
        QTest::addRow("Disabled") << "Disabled"
                                  << "Deaktiviert";
        QTest::addRow("Enabled") << "Enabled"
                                 << "Blockieren";
        QTest::addRow("AuditMode") << "AuditMode"
                                   << "Überwachung (Audit)";
        QTest::addRow("Warn") << "Warn"
                              << "Warnen";
    }
    // action_label returns an optional; value() throws bad_optional_access for an unknown name, so
    // that name ends the test with an exception instead of a comparison.
    void action_labels_translated()
    {
        // The ASR tab translates these labels through a dynamic lookup, so the
        // source scan cannot see them; each needs its own entry.
        QFETCH(QString, name);
        QFETCH(QString, german);
        qputenv("CVN_LANG", "de");
        QCOMPARE(q(i18n::tr(cvn::model::action_label(name.toStdString()).value())), german);
    }

    void catalog_labels_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("value"); // -1: the setting's own label
        QTest::addColumn<QString>("expected");
        QTest::addRow("setting, German") << "de"
                                         << "cloud_block_level" << -1 << "Cloudschutzstufe";
        QTest::addRow("setting, English") << "en"
                                          << "cloud_block_level" << -1 << "English label";
        QTest::addRow("unknown setting, German") << "de"
                                                 << "no_such_setting" << -1 << "English label";
        QTest::addRow("key is exact") << "de"
                                      << "Cloud_Block_Level" << -1 << "English label";
        QTest::addRow("value, German") << "de"
                                       << "cloud_block_level" << 6 << "Null-Toleranz";
        QTest::addRow("value, English") << "en"
                                        << "cloud_block_level" << 6 << "English label";
        QTest::addRow("undocumented value, German") << "de"
                                                    << "cloud_block_level" << 3 << "English label";
        QTest::addRow("value of unknown setting") << "de"
                                                  << "no_such_setting" << 1 << "English label";
    }
    // A value of -1 selects setting_label; any other value selects enum_value_label. The English
    // label comes back whenever the language is en or no German entry exists. Example:
    // cloud_block_level with value 3 has no entry, so "English label" is returned.
    void catalog_labels()
    {
        QFETCH(QString, lang);
        QFETCH(QString, key);
        QFETCH(int, value);
        QFETCH(QString, expected);
        qputenv("CVN_LANG", lang.toUtf8());
        const std::string label = value < 0 ? i18n::setting_label(key.toStdString(), "English label")
                                            : i18n::enum_value_label(key.toStdString(), value, "English label");
        QCOMPARE(q(label), expected);
    }

    // The English default is returned outside German and for an unknown GUID. The loop requires
    // every rule from asr_rules to have a German name that differs from its English one.
    void asr_rule_name_lookup()
    {
        const std::string guid = "{56A863A9-875E-4185-98A7-B882C64B5CE5}";
        QCOMPARE(q(i18n::asr_rule_name(guid, "English name")), QStringLiteral("English name"));
        qputenv("CVN_LANG", "de");
        QCOMPARE(q(i18n::asr_rule_name(guid, "English name")),
                 QStringLiteral("Blockieren des Missbrauchs von anfälligen signierten Treibern"));
        QCOMPARE(q(i18n::asr_rule_name("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d", "Unknown rule")),
                 QStringLiteral("Unknown rule"));
        for (const auto& rule : cvn::model::asr_rules())
            QVERIFY(i18n::asr_rule_name(rule.guid, rule.name) != rule.name);
    }

    // Requires a problem-free, non-empty catalog with unique sources. Each translation must keep
    // the source's placeholders, escaped ampersands and mnemonics.
    void catalog_is_well_formed()
    {
        const Catalog catalog = read_catalog();
        QVERIFY2(catalog.problems.empty(), catalog.problems.empty() ? "" : catalog.problems.front().c_str());
        QVERIFY(!catalog.entries.empty());
        std::map<std::string, int> seen;
        // Only lower-case letters and underscores inside braces count as placeholders, so {n}
        // counts but {N} or {0} does not.
        const QRegularExpression placeholder(QStringLiteral("\\{[a-z_]+\\}"));
        for (const auto& entry : catalog.entries)
        {
            // The map counts occurrences of each source, so the second occurrence fails and names
            // that source.
            QVERIFY2(++seen[entry.source] == 1, ("duplicate entry: " + entry.source).c_str());
            // Placeholders are filled after translation, so both sides name the same ones.
            const QString source = q(entry.source);
            const QString translation = q(entry.translation);
            QStringList in_source;
            QStringList in_translation;
            for (const auto& match : placeholder.globalMatch(source))
                in_source << match.captured();
            for (const auto& match : placeholder.globalMatch(translation))
                in_translation << match.captured();
            // Sorting before comparing ignores order but keeps counts, so a placeholder used twice
            // in the source must also appear twice in the translation.
            in_source.sort();
            in_translation.sort();
            QVERIFY2(in_source == in_translation, ("placeholders differ: " + entry.source).c_str());
            // An escaped ampersand stays escaped, a mnemonic stays a mnemonic.
            QVERIFY2(source.count(QLatin1String("&&")) == translation.count(QLatin1String("&&")),
                     ("escaped ampersands differ: " + entry.source).c_str());
            // Single ampersands are all ampersands minus two per non-overlapping "&&". Example:
            // "&Profile" gives 1 - 0 = 1, "Realtime && Cloud" gives 2 - 2 = 0, and "&&&" gives 3 -
            // 2 = 1.
            QVERIFY2(source.count(QLatin1Char('&')) - 2 * source.count(QLatin1String("&&")) ==
                         translation.count(QLatin1Char('&')) - 2 * translation.count(QLatin1String("&&")),
                     ("mnemonics differ: " + entry.source).c_str());
        }
    }

    void compiled_catalog_matches_source()
    {
        // What lrelease embedded is what translators wrote, entry by entry.
        qputenv("CVN_LANG", "de");
        // The catalog is read from the source tree, while tr uses what was built into the program,
        // so an outdated build fails on the first entry that differs.
        const Catalog catalog = read_catalog();
        QVERIFY(!catalog.entries.empty());
        for (const auto& entry : catalog.entries)
            QCOMPARE(q(i18n::tr(entry.source)), q(entry.translation));
    }

    // The rows cover plain, u8, qualified, escaped and joined literals, calls of other functions
    // and of tr over a variable, which yield nothing, and the two problem messages. The
    // undecodable case still yields one empty text.
    void scanner_finds_literals_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("problems");
        const QStringList none;
        QTest::addRow("plain") << "x = tr(\"Overview\");" << QStringList{QStringLiteral("Overview")} << none;
        QTest::addRow("u8 and blanks") << "i18n::tr( u8\"Überblick\" )" << QStringList{QStringLiteral("Überblick")}
                                       << none;
        QTest::addRow("qualified") << "cvn::i18n::tr(\"A\") + tr(\"B\")"
                                   << QStringList{QStringLiteral("A"), QStringLiteral("B")} << none;
        QTest::addRow("escapes decoded") << "tr(\"Say \\\"hi\\\"\\n\\\\\")"
                                         << QStringList{QStringLiteral("Say \"hi\"\n\\")} << none;
        QTest::addRow("adjacent literals joined")
            << "tr(\"Realtime \"\n    \"&& Cloud\")" << QStringList{QStringLiteral("Realtime && Cloud")} << none;
        QTest::addRow("other functions ignored") << "str(\"x\"); attr(\"y\"); tr(text);" << none << none;
        QTest::addRow("concatenation flagged") << "tr(\"Count: \" + n)" << QStringList{QStringLiteral("Count: ")}
                                               << QStringList{QStringLiteral("an argument that is not one string "
                                                                             "literal")};
        QTest::addRow("undecodable escape flagged")
            << "tr(\"\\x41\")" << QStringList{QString()}
            << QStringList{QStringLiteral("a string literal this check cannot decode")};
    }
    // Every literal adds its text, but only a non-empty problem adds a problem entry, so the two
    // lists differ in length when some literals are clean.
    void scanner_finds_literals()
    {
        QFETCH(QString, code);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, problems);
        QStringList found_texts;
        QStringList found_problems;
        for (const auto& literal : scan_tr_literals(code.toStdString()))
        {
            found_texts << q(literal.text);
            if (!literal.problem.empty())
                found_problems << q(literal.problem);
        }
        QCOMPARE(found_texts, texts);
        QCOMPARE(found_problems, problems);
    }

    // Builds a set of catalog sources, then scans every .cpp and .h file under src. Each problem
    // literal and each literal without a German entry becomes one failure prefixed with its
    // relative path and line.
    void every_tr_literal_has_a_german_entry()
    {
        const Catalog catalog = read_catalog();
        std::map<std::string, std::string> german;
        for (const auto& entry : catalog.entries)
            german[entry.source] = entry.translation;
        const std::filesystem::path src = std::filesystem::path(CVN_SOURCE_DIR) / "src";
        QVERIFY(std::filesystem::is_directory(src));
        QStringList failures;
        int literals = 0;
        for (const auto& item : std::filesystem::recursive_directory_iterator(src))
        {
            const auto ext = item.path().extension();
            if (!item.is_regular_file() || (ext != ".cpp" && ext != ".h"))
                continue;
            // generic_string uses forward slashes on every platform, so failure locations read the
            // same everywhere.
            const std::string where = std::filesystem::relative(item.path(), src).generic_string();
            for (const auto& literal : scan_tr_literals(cvn::test::read_file(item.path())))
            {
                ++literals;
                const QString place = q(where + ":" + std::to_string(literal.line) + ": ");
                if (!literal.problem.empty())
                    failures << place + q("tr() with " + literal.problem);
                else if (german.count(literal.text) == 0)
                    failures << place + q("no German entry for \"" + literal.text + "\"");
            }
        }
        // The header's own example proves the scan reaches the sources at all.
        QVERIFY(literals > 0);
        // All failures are joined into one message, so a single run lists every missing entry
        // rather than only the first.
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    }
};

// Runs the test object with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestI18n)
#include "tst_i18n.moc"
