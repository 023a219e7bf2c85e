// cvn-test-label: unit
#include "model/profiles.h"

#include "cvn_test.h"
#include "model/asr_rules.h"
#include "util/profile_file.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <stdexcept>
#include <string>

using cvn::json;
using cvn::model::Profile;

namespace
{
// Builds the path from UTF-16 text, so non-ASCII letters in temporary folder names reach the file
// system without passing through the narrow locale encoding.
std::filesystem::path fs_path(const QString& text)
{
    return std::filesystem::path(text.toStdU16String());
}

// Copies the path's UTF-8 bytes one for one into a plain string, so expected error messages can be
// built the same way the loader names the file.
std::string shown(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Every field of a profile as one document, so a table row can state them all.
json fields(const Profile& profile)
{
    // The exclusions are copied into a JSON array one by one, so a profile compares against a
    // table row as a single document.
    json exclusions = json::array();
    for (const auto& path : profile.asr_only_exclusions)
        exclusions.push_back(path);
    return json{{"name", profile.name},
                {"version", profile.version},
                {"created", profile.created},
                {"note", profile.note},
                {"mpPreference", profile.mp_preference},
                {"asrRules", profile.asr_rules},
                {"asrOnlyExclusions", exclusions}};
}

// Turns an action map into a JSON object keyed by GUID, in the same shape as a profile's asrRules,
// so preset rules compare in one call.
json rules_of(const cvn::model::AsrActionMap& actions)
{
    json rules = json::object();
    for (const auto& [guid, action] : actions)
        rules[guid] = action;
    return rules;
}

// The sixteen baseline parameters in their fixed order.
json baseline_mp()
{
    json mp = json::object();
    // Nine flags set to false plus seven numeric settings make the sixteen; the presets test then
    // overrides CloudBlockLevel and EnableControlledFolderAccess per preset and expects everything
    // else to match exactly.
    for (const char* flag : {"DisableRealtimeMonitoring", "DisableBehaviorMonitoring", "DisableIOAVProtection",
                             "DisableScriptScanning", "DisableEmailScanning", "DisableArchiveScanning",
                             "DisableRemovableDriveScanning", "DisableScanningNetworkFiles", "DisableBlockAtFirstSeen"})
        mp[flag] = false;
    mp["MAPSReporting"] = 2;
    mp["SubmitSamplesConsent"] = 1;
    mp["CloudBlockLevel"] = 2;
    mp["CloudExtendedTimeout"] = 50;
    mp["PUAProtection"] = 1;
    mp["EnableNetworkProtection"] = 1;
    mp["EnableControlledFolderAccess"] = 2;
    return mp;
}

// Only std::runtime_error is caught here, so any other exception type from the loader escapes and
// fails the test on its own. A load that succeeds returns the marker text instead, so a comparison
// against an expected message fails and shows why.
QString runtime_error_of(const std::filesystem::path& path)
{
    try
    {
        cvn::util::load_profile(path);
    }
    catch (const std::runtime_error& e)
    {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no error>");
}
} // namespace

// Each slot named with _data fills the table that the slot of the same name without the suffix
// runs once per row, as QTest pairs them by name.
class TestProfiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void file_form_is_byte_exact_data();
    void file_form_is_byte_exact();
    void empty_created_is_written_as_today();
    void save_replaces_the_file_through_a_temporary();
    void failed_save_names_the_file_and_leaves_no_temporary();
    void save_never_follows_a_planted_link();
    void load_reads_a_written_file();
    void load_accepts_a_byte_order_mark();
    void lenient_reading_data();
    void lenient_reading();
    void non_object_is_refused_data();
    void non_object_is_refused();
    void load_errors_name_file_and_problem_data();
    void load_errors_name_file_and_problem();
    void utf8_checked_byte_by_byte_data();
    void utf8_checked_byte_by_byte();
    void every_encoding_powershell_writes_reads_alike_data();
    void every_encoding_powershell_writes_reads_alike();
    void broken_utf16_is_refused_data();
    void broken_utf16_is_refused();
    void size_bound_holds_for_the_decoded_text_data();
    void size_bound_holds_for_the_decoded_text();
    void only_version_1_is_read_data();
    void only_version_1_is_read();
    void presets_data();
    void presets();
    void preset_names_in_order();
    void preset_name_matched_in_lower_case();
    void unknown_preset_lists_the_known_ones();
};

void TestProfiles::file_form_is_byte_exact_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addRow("every section filled, non-ASCII kept") << "profiles/form_full.json";
    QTest::addRow("empty sections") << "profiles/form_empty.json";
}

void TestProfiles::file_form_is_byte_exact()
{
    // The fixture is both the input and the expected output: parsing it and saving it again must
    // reproduce it byte for byte.
    QFETCH(QString, fixture);
    const std::string expected = cvn::test::read_file(cvn::test::data_file(fixture.toStdString()));
    // An empty read would make the comparison below pass against an empty output, so a missing
    // fixture is caught here first.
    QVERIFY(!expected.empty());

    Profile profile = Profile::from_json_dict(json::parse(expected));
    QTemporaryDir dir;
    const auto target = fs_path(dir.filePath(QStringLiteral("out.json")));
    // The save returns the path it wrote, and that must be the target itself, not the temporary it
    // wrote through.
    QCOMPARE(cvn::util::save_profile(profile, target), target);

    const std::string written = cvn::test::read_file(target);
    QCOMPARE(QByteArray::fromStdString(written), QByteArray::fromStdString(expected));
    // The written form ends on the closing brace, with no trailing line end.
    QVERIFY(!written.ends_with('\n'));
}

void TestProfiles::empty_created_is_written_as_today()
{
    Profile profile = cvn::model::get_preset("hardening-asr-block");
    // Presets carry no creation date, which is what makes the saver fill one in.
    QVERIFY(profile.created.empty());
    QTemporaryDir dir;
    const auto target = fs_path(dir.filePath(QStringLiteral("preset.json")));

    // The date is read before and after the save, so a save that crosses midnight still matches
    // one of the two days.
    const QString before = QDate::currentDate().toString(Qt::ISODate);
    cvn::util::save_profile(profile, target);
    const json written = json::parse(cvn::test::read_file(target));
    const QString after = QDate::currentDate().toString(Qt::ISODate);

    const QString created = QString::fromStdString(written.at("created").get<std::string>());
    QVERIFY2(created == before || created == after, qPrintable(created));
    // The profile itself keeps its empty date; only the file carries the day it was written.
    QVERIFY(profile.created.empty());
}

void TestProfiles::save_replaces_the_file_through_a_temporary()
{
    QTemporaryDir dir;
    const auto target = fs_path(dir.filePath(QStringLiteral("p.json")));
    // The explicit created date keeps the saver from filling one in, so both saves write the same
    // date and only the name differs.
    Profile first;
    first.name = "first";
    first.created = "2024-01-01";
    cvn::util::save_profile(first, target);
    Profile second = first;
    second.name = "second";
    cvn::util::save_profile(second, target);

    QCOMPARE(QString::fromStdString(cvn::util::load_profile(target).name), QStringLiteral("second"));
    // The listing holds only the target: the second save replaced it and left no temporary file
    // behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("p.json")});
}

void TestProfiles::failed_save_names_the_file_and_leaves_no_temporary()
{
    QTemporaryDir dir;
    // A folder in the way cannot be replaced by the rename.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("taken/inner")));
    // The target is a folder that is not empty, so replacing it by rename fails on every platform.
    const auto target = fs_path(dir.filePath(QStringLiteral("taken")));
    Profile profile;
    profile.created = "2024-01-01";
    try
    {
        cvn::util::save_profile(profile, target);
        QFAIL("save onto a folder succeeded");
    }
    catch (const std::runtime_error& e)
    {
        const QString message = QString::fromUtf8(e.what());
        // The message must start with the target's name followed by a colon and the system's
        // reason.
        QVERIFY2(message.startsWith(QString::fromStdString("Cannot write " + shown(target) + ": ")),
                 qPrintable(message));
    }
    // System is added to the filter, so entries QDir would otherwise leave out of the listing are
    // checked for leftover temporaries too.
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.tmp")}, QDir::AllEntries | QDir::System), QStringList());
    // The failed save must not have removed the folder that stood in the way.
    QVERIFY(QDir(dir.filePath(QStringLiteral("taken/inner"))).exists());

    const auto missing_folder = fs_path(dir.filePath(QStringLiteral("no/such/folder/p.json")));
    try
    {
        cvn::util::save_profile(profile, missing_folder);
        QFAIL("save into a missing folder succeeded");
    }
    catch (const std::runtime_error& e)
    {
        // Only the prefix and the name are required here, not the colon that follows them.
        QVERIFY(
            QString::fromUtf8(e.what()).startsWith(QString::fromStdString("Cannot write " + shown(missing_folder))));
    }

    // Text that is not UTF-8 has no file form: nothing is written, not even the temporary file.
    Profile broken = profile;
    // The name holds a byte that does not form valid UTF-8, and it must be refused before any
    // temporary file is created.
    broken.name = "B\xfcro";
    const auto broken_target = fs_path(dir.filePath(QStringLiteral("broken.json")));
    try
    {
        cvn::util::save_profile(broken, broken_target);
        QFAIL("a name that is not UTF-8 was written");
    }
    catch (const std::runtime_error& e)
    {
        QVERIFY(QString::fromUtf8(e.what()).startsWith(
            QString::fromStdString("Cannot write " + shown(broken_target) + ": ")));
    }
    // Neither the target nor a temporary may exist after this refusal.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("broken.json"))));
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.tmp")}, QDir::AllEntries | QDir::System), QStringList());
}

void TestProfiles::save_never_follows_a_planted_link()
{
    // A link at the name a fixed temporary would take points at a file the user must not lose; the save
    // writes through a name nobody can guess and leaves both alone.
    QTemporaryDir dir;
    const auto target = fs_path(dir.filePath(QStringLiteral("p.json")));
    const auto victim = fs_path(dir.filePath(QStringLiteral("victim.txt")));
    {
        QFile file(QString::fromStdString(victim.string()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    // The link takes the target's name plus .tmp, the name a temporary with a fixed name would
    // get.
    std::filesystem::path link = target;
    link += ".tmp";
    std::filesystem::create_symlink(victim, link);
    Profile profile;
    profile.name = "linked";
    profile.created = "2024-01-01";
    cvn::util::save_profile(profile, target);
    // The file the link points at keeps its content, and the link itself is still a link, so the
    // save wrote through neither.
    QCOMPARE(QString::fromStdString(cvn::test::read_file(victim)), QStringLiteral("keep me"));
    QVERIFY(std::filesystem::is_symlink(link));
    // The save still succeeded, through a temporary file of some other name.
    QCOMPARE(QString::fromStdString(cvn::util::load_profile(target).name), QStringLiteral("linked"));
}

void TestProfiles::load_reads_a_written_file()
{
    // The expected values below are the fixture's own, which shows that non-ASCII text, escaped
    // quotes and line breaks survive loading.
    const Profile profile = cvn::util::load_profile(cvn::test::data_file("profiles/form_full.json"));
    CVN_COMPARE_JSON(
        fields(profile),
        (json{{"name", "B\u00fcro-H\u00e4rtung \u2713"},
              {"version", 1},
              {"created", "2024-05-01"},
              {"note", "Gepr\u00fcft: \"Block\"\nZeile 2"},
              {"mpPreference",
               {{"DisableRealtimeMonitoring", false}, {"CloudBlockLevel", 4}, {"CloudExtendedTimeout", 50}}},
              {"asrRules",
               {{"d4f940ab-401b-4efc-aadc-ad5f3c50688a", "Enabled"},
                {"56a863a9-875e-4185-98a7-b882c64b5ce5", "AuditMode"}}},
              {"asrOnlyExclusions", {"C:\\Tools\\\u00e4", "D:\\Build"}}}));
}

void TestProfiles::load_accepts_a_byte_order_mark()
{
    // Windows editors and PowerShell 5.1's UTF-8 output start files with one.
    const Profile profile = cvn::util::load_profile(cvn::test::data_file("profiles/with_bom.json"));
    QCOMPARE(QString::fromStdString(profile.name), QStringLiteral("Mit BOM"));
    // The exclusion is compared as a vector, so the loader must keep an exclusion list that holds
    // exactly one entry.
    QCOMPARE(profile.asr_only_exclusions, std::vector<std::string>{"C:\\x"});
    // What Windows PowerShell 5.1's Out-File and > write by default: UTF-16 LE with its mark, CRLF line ends.
    const Profile out_file = cvn::util::load_profile(cvn::test::data_file("profiles/out_file_utf16le.json"));
    QCOMPARE(QString::fromStdString(out_file.name), QStringLiteral("Out-File (UTF-16)"));
    // The literal is split because a hex escape takes every hex digit that follows it, and the f
    // after it would otherwise be read as part of the escape.
    QCOMPARE(out_file.asr_only_exclusions, std::vector<std::string>{"C:\\Tools\\Pr\xc3\xbc"
                                                                    "fung"});
}

void TestProfiles::lenient_reading_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    // Each fixture entry holds a case name, an input document and the expected fields, and the row
    // is named after the case.
    const json cases = json::parse(cvn::test::read_file(cvn::test::data_file("profiles/lenient_cases.json")));
    // Both documents are dumped to text, so they can travel through QTest's typed columns and be
    // parsed again in the test.
    for (const json& entry : cases)
        QTest::addRow("%s", entry.at("case").get<std::string>().c_str())
            << QByteArray::fromStdString(entry.at("input").dump())
            << QByteArray::fromStdString(entry.at("expect").dump());
}

void TestProfiles::lenient_reading()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    // The input goes straight to from_json_dict with no file in between, so only the lenient field
    // reading is tested here.
    CVN_COMPARE_JSON(fields(Profile::from_json_dict(json::parse(input.toStdString()))),
                     json::parse(expected.toStdString()));
}

void TestProfiles::non_object_is_refused_data()
{
    QTest::addColumn<QByteArray>("input");
    // A list, a string, null and a number are each valid JSON but not an object, and every one
    // must give the same message.
    QTest::addRow("list") << QByteArray("[{\"name\": \"x\"}]");
    QTest::addRow("text") << QByteArray("\"hardening-asr-audit\"");
    QTest::addRow("null") << QByteArray("null");
    QTest::addRow("number") << QByteArray("1");
}

void TestProfiles::non_object_is_refused()
{
    QFETCH(QByteArray, input);
    try
    {
        // Only std::invalid_argument is caught, so a different exception type escapes the catch
        // and fails the row.
        Profile::from_json_dict(json::parse(input.toStdString()));
        QFAIL("accepted");
    }
    catch (const std::invalid_argument& e)
    {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("profile must be a JSON object"));
    }
}

void TestProfiles::load_errors_name_file_and_problem_data()
{
    // source: a fixture under tests/data, or "missing", "folder", "deep" for a case built on the spot.
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("prefix"); // the message after the file's name
    // exact true means the whole message is known; false means only its start is known, followed
    // by the parser's own detail in parentheses.
    QTest::addColumn<bool>("exact");
    QTest::addRow("not JSON") << "profiles/not_json.json"
                              << ": not valid JSON (" << false;
    QTest::addRow("empty file") << "profiles/empty_file.json"
                                << ": not valid JSON (" << false;
    QTest::addRow("not an object") << "profiles/not_object.json"
                                   << ": profile must be a JSON object" << true;
    QTest::addRow("invalid UTF-8") << "profiles/invalid_utf8.json"
                                   << ": not valid UTF-8 (byte 11)" << true;
    QTest::addRow("nested too deep") << "deep"
                                     << ": not valid JSON (nested deeper than 100 levels)" << true;
    QTest::addRow("missing file") << "missing"
                                  << "Cannot read " << false;
    QTest::addRow("a folder") << "folder"
                              << "Cannot read " << false;
}

void TestProfiles::load_errors_name_file_and_problem()
{
    QFETCH(QString, source);
    QFETCH(QString, prefix);
    QFETCH(bool, exact);

    QTemporaryDir dir;
    std::filesystem::path path;
    // Three sources are built on the spot: a name that does not exist, the temporary folder
    // itself, and a file nested too deep.
    if (source == QLatin1String("missing"))
        path = fs_path(dir.filePath(QStringLiteral("absent.json")));
    else if (source == QLatin1String("folder"))
        path = fs_path(dir.path());
    else if (source == QLatin1String("deep"))
    {
        QFile file(dir.filePath(QStringLiteral("deep.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One hundred thousand opening brackets go far past the 100 level limit, and the expected
        // message names that limit, not a generic parse error.
        file.write("{\"mpPreference\": {\"CloudBlockLevel\": " + QByteArray(100000, '[') + QByteArray(100000, ']') +
                   "}}");
        file.close();
        path = fs_path(file.fileName());
    }
    else
        path = cvn::test::data_file(source.toStdString());

    const QString message = runtime_error_of(path);
    const QString name = QString::fromStdString(shown(path));
    // Read errors put the prefix before the file's name; every other row puts the name first and
    // the problem after it.
    if (prefix.startsWith(QLatin1String("Cannot read ")))
    {
        // The system's own words for the cause follow the name.
        QVERIFY2(message.startsWith(prefix + name + QStringLiteral(": ")), qPrintable(message));
        // The message must be longer than the prefix, the name and the colon with its space, so
        // the system's reason is not empty.
        QVERIFY2(message.size() > prefix.size() + name.size() + 2, qPrintable(message));
    }
    else if (exact)
        QCOMPARE(message, name + prefix);
    else
    {
        QVERIFY2(message.startsWith(name + prefix), qPrintable(message));
        // The parser's detail is enclosed in parentheses, so the message must end with a closing
        // one.
        QVERIFY2(message.endsWith(QLatin1Char(')')), qPrintable(message));
    }
}

void TestProfiles::utf8_checked_byte_by_byte_data()
{
    QTest::addColumn<QByteArray>("name"); // the bytes of the "name" text
    QTest::addColumn<int>("bad_at");      // offset of the refused sequence in the file, -1 when well-formed
    // The file is {"name": "<name>"}: the text starts at byte 10.
    QTest::addRow("two, three and four byte letters") << QByteArray("\xc3\xa4\xe2\x9c\x93\xf0\x9f\x9b\xa1") << -1;
    QTest::addRow("highest code point") << QByteArray("\xf4\x8f\xbf\xbf") << -1;
    // B sits at byte 10, so the next byte, at 11, is the first one refused.
    QTest::addRow("Latin-1 byte") << QByteArray("B\xfcro") << 11;
    QTest::addRow("overlong slash") << QByteArray("\xc0\xaf") << 10;
    // The offset is where the refused sequence starts, at its lead byte, not the later byte that
    // makes it wrong.
    QTest::addRow("overlong three bytes") << QByteArray("\xe0\x80\xaf") << 10;
    // The a takes byte 10, so the surrogate half's sequence starts at 11.
    QTest::addRow("surrogate half") << QByteArray("a\xed\xa0\x80") << 11;
    QTest::addRow("above the highest code point") << QByteArray("\xf4\x90\x80\x80") << 10;
    QTest::addRow("continuation without lead") << QByteArray("\x80") << 10;
    // The lead byte at 10 calls for more continuation bytes than follow before the closing quote,
    // so the whole sequence is refused at its start.
    QTest::addRow("sequence cut short") << QByteArray("\xe2\x9c") << 10;
}

void TestProfiles::utf8_checked_byte_by_byte()
{
    QFETCH(QByteArray, name);
    QFETCH(int, bad_at);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("p.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{\"name\": \"" + name + "\"}");
    file.close();
    const auto path = fs_path(file.fileName());
    // A well-formed name must load and come back as the very bytes that were written.
    if (bad_at < 0)
    {
        QCOMPARE(QByteArray::fromStdString(cvn::util::load_profile(path).name), name);
        return;
    }
    // The error is the file's name, a colon, and the offset counted from the start of the file.
    QCOMPARE(runtime_error_of(path),
             QString::fromStdString(shown(path) + ": not valid UTF-8 (byte " + std::to_string(bad_at) + ")"));
}

namespace
{
// The same text in the forms Windows tools write: as it stands, after a UTF-8 mark, and as UTF-16 with a mark.
QByteArray encoded(const QString& text, const QString& form)
{
    // Plain UTF-8 gets no mark, which is the only form that carries none.
    if (form == QLatin1String("UTF-8"))
        return text.toUtf8();
    if (form == QLatin1String("UTF-8 BOM"))
        return "\xef\xbb\xbf" + text.toUtf8();
    // Any form other than the two UTF-8 ones and UTF-16 LE is written as UTF-16 BE.
    const bool little = form == QLatin1String("UTF-16 LE BOM");
    QByteArray out(little ? "\xff\xfe" : "\xfe\xff");
    // Each QChar is one UTF-16 code unit, so a letter beyond the Basic Multilingual Plane arrives
    // as two units and is written as a surrogate pair. For example, A (0x0041) becomes 41 00 in
    // little-endian and 00 41 in big-endian.
    for (const QChar c : text)
    {
        const char high = static_cast<char>(c.unicode() >> 8);
        const char low = static_cast<char>(c.unicode() & 0xFF);
        out += little ? low : high;
        out += little ? high : low;
    }
    return out;
}

std::filesystem::path write_bytes(const QTemporaryDir& dir, const QByteArray& bytes)
{
    // The file name is always p.json, so a second call in the same folder overwrites the first
    // file.
    QFile file(dir.filePath(QStringLiteral("p.json")));
    // An open or write that fails, or a short write, gives an empty path. Only
    // broken_utf16_is_refused checks for that; the others would fail at the load.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    file.close();
    return fs_path(file.fileName());
}
} // namespace

void TestProfiles::every_encoding_powershell_writes_reads_alike_data()
{
    QTest::addColumn<QString>("form");
    QTest::addRow("UTF-8") << "UTF-8";
    QTest::addRow("UTF-8 with a byte-order mark") << "UTF-8 BOM";
    QTest::addRow("UTF-16 LE with a byte-order mark (Out-File, >)") << "UTF-16 LE BOM";
    QTest::addRow("UTF-16 BE with a byte-order mark") << "UTF-16 BE BOM";
}

void TestProfiles::every_encoding_powershell_writes_reads_alike()
{
    QFETCH(QString, form);
    // The fixture's non-ASCII letters, with the line end Out-File adds.
    const std::string utf8 = cvn::test::read_file(cvn::test::data_file("profiles/form_full.json"));
    // QString::fromStdString reads the fixture as UTF-8, and CRLF is appended to match what
    // Out-File adds after the text.
    const QString text = QString::fromStdString(utf8) + QStringLiteral("\r\n");
    QTemporaryDir dir;
    const auto path = write_bytes(dir, encoded(text, form));
    // The expected profile comes from the fixture's own UTF-8 text, so each encoding must load
    // into the same fields.
    const Profile expected = Profile::from_json_dict(json::parse(utf8));
    CVN_COMPARE_JSON(fields(cvn::util::load_profile(path)), fields(expected));

    // A letter beyond the Basic Multilingual Plane is a surrogate pair in UTF-16.
    const QString astral =
        QStringLiteral("{\"name\": \"") + QString::fromUtf8("\xf0\x9f\x9b\xa1 \xc3\x84rger") + QStringLiteral("\"}");
    // This rewrites p.json in the same folder, which is why a fresh path is taken from the second
    // write.
    const auto again = write_bytes(dir, encoded(astral, form));
    QCOMPARE(QString::fromStdString(cvn::util::load_profile(again).name),
             QString::fromUtf8("\xf0\x9f\x9b\xa1 \xc3\x84rger"));
}

void TestProfiles::broken_utf16_is_refused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("problem");
    // The file is {"name": "<units>"} in UTF-16 with its mark: the first unit of the name starts at byte 22.
    const auto le = [](const QByteArray& units) {
        // Two mark bytes plus ten characters of two bytes each make the 22 bytes of the prefix;
        // the explicit length keeps the NUL bytes in the array.
        return QByteArray("\xff\xfe{\0\"\0n\0a\0m\0e\0\"\0:\0 \0\"\0", 22) + units + QByteArray("\"\0}\0", 4);
    };
    const auto be = [](const QByteArray& units) {
        return QByteArray("\xfe\xff\0{\0\"\0n\0a\0m\0e\0\"\0:\0 \0\"", 22) + units + QByteArray("\0\"\0}", 4);
    };
    QTest::addRow("lone high surrogate") << le(QByteArray("\x3d\xd8", 2))
                                         << "not valid UTF-16 LE text: an unpaired surrogate (byte 22)";
    QTest::addRow("lone low surrogate") << le(QByteArray("\xe1\xde", 2))
                                        << "not valid UTF-16 LE text: an unpaired surrogate (byte 22)";
    QTest::addRow("pair in the wrong order, big-endian")
        << be(QByteArray("\xde\xe1\xd8\x3d", 4)) << "not valid UTF-16 BE text: an unpaired surrogate (byte 22)";
    // The valid unit plus one lone byte leave an odd total length: 22 + 2 + 4 + 1 = 29 bytes.
    QTest::addRow("odd number of bytes") << le(QByteArray("A\0", 2)) + QByteArray("\n", 1)
                                         << "not valid UTF-16 LE text: an odd number of bytes (the last character "
                                            "is cut off)";
    // Dropping the first two bytes removes the mark, so the loader reads the text as UTF-8 JSON
    // and the parser fails on it.
    QTest::addRow("UTF-16 without a mark is no UTF-8 JSON") << le("A\0").mid(2) << "not valid JSON (";
}

void TestProfiles::broken_utf16_is_refused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    const auto path = write_bytes(dir, bytes);
    QVERIFY(!path.empty());
    const QString message = runtime_error_of(path);
    // Only the start of the message is checked, so the JSON row can leave the parser's detail
    // open.
    QVERIFY2(message.startsWith(QString::fromStdString(shown(path)) + QStringLiteral(": ") + problem),
             qPrintable(message));
}

void TestProfiles::size_bound_holds_for_the_decoded_text_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<int>("extra"); // bytes of text beyond the bound
    QTest::addColumn<bool>("read");
    QTest::addRow("UTF-8 at the bound") << "UTF-8" << 0 << true;
    QTest::addRow("UTF-8 past the bound") << "UTF-8" << 1 << false;
    // Nearly twice the bytes on the disk, and still within the bound on the text.
    QTest::addRow("UTF-16 LE at the bound") << "UTF-16 LE BOM" << 0 << true;
    QTest::addRow("UTF-16 LE past the bound") << "UTF-16 LE BOM" << 1 << false;
    QTest::addRow("UTF-16 BE past the bound") << "UTF-16 BE BOM" << 1 << false;
}

void TestProfiles::size_bound_holds_for_the_decoded_text()
{
    QFETCH(QString, form);
    QFETCH(int, extra);
    QFETCH(bool, read);
    // The head is 25 characters and the tail 2, all ASCII, so filler comes out as max_bytes - 27 +
    // extra and the UTF-8 text is exactly max_bytes + extra bytes.
    const QString head = QStringLiteral("{\"name\": \"big\", \"note\": \"");
    const QString tail = QStringLiteral("\"}");
    const qsizetype filler = static_cast<qsizetype>(cvn::JSON_PROFILE.max_bytes) - head.size() - tail.size() + extra;
    const QString text = head + QString(filler, QLatin1Char('a')) + tail;
    // This confirms the arithmetic above, so a row past the bound is exactly one byte past it.
    QCOMPARE(static_cast<std::size_t>(text.toUtf8().size()), cvn::JSON_PROFILE.max_bytes + extra);
    QTemporaryDir dir;
    const auto path = write_bytes(dir, encoded(text, form));
    if (read)
    {
        QCOMPARE(QString::fromStdString(cvn::util::load_profile(path).name), QStringLiteral("big"));
        return;
    }
    // The refusal for an oversized file is reported as a JSON error that names the bound in bytes.
    QCOMPARE(runtime_error_of(path), QString::fromStdString(shown(path) + ": not valid JSON (larger than " +
                                                            std::to_string(cvn::JSON_PROFILE.max_bytes) + " bytes)"));
}

void TestProfiles::only_version_1_is_read_data()
{
    QTest::addColumn<QString>("version"); // the JSON of "version", or empty for none
    QTest::addColumn<QString>("refused"); // the printed form the refusal names, or empty when read
    // Missing, null, 1, " 1 " as text and 1.0 are all read as version 1; every other row is
    // refused.
    QTest::addRow("missing") << ""
                             << "";
    QTest::addRow("null counts as missing") << "null"
                                            << "";
    QTest::addRow("1") << "1"
                       << "";
    QTest::addRow("1 as text") << "\" 1 \""
                               << "";
    QTest::addRow("1 as an integral float") << "1.0"
                                            << "";
    QTest::addRow("a later version") << "3"
                                     << "3";
    QTest::addRow("0") << "0"
                       << "0";
    QTest::addRow("-1") << "-1"
                        << "-1";
    // The refused form shows text in single quotes, a boolean as True, and an object with
    // single-quoted keys, as the expected message spells them.
    QTest::addRow("a later version as text") << "\"2\""
                                             << "'2'";
    QTest::addRow("a later version as a float") << "2.0"
                                                << "2.0";
    QTest::addRow("a fraction") << "1.5"
                                << "1.5";
    // 4294967297 is 2^32 + 1, so a value cut to 32 bits would read as 1; the row expects it to be
    // refused.
    QTest::addRow("beyond an int") << "4294967297"
                                   << "4294967297";
    QTest::addRow("a word") << "\"one\""
                            << "'one'";
    QTest::addRow("a boolean") << "true"
                               << "True";
    QTest::addRow("a list") << "[1]"
                            << "[1]";
    QTest::addRow("an object") << "{\"major\": 1}"
                               << "{'major': 1}";
}

void TestProfiles::only_version_1_is_read()
{
    QFETCH(QString, version);
    QFETCH(QString, refused);
    // With no version given, the document holds only a name.
    const std::string text = version.isEmpty() ? std::string(R"({"name": "v"})")
                                               : R"({"name": "v", "version": )" + version.toStdString() + "}";
    const json object = json::parse(text);
    if (refused.isEmpty())
    {
        QCOMPARE(Profile::from_json_dict(object).version, 1);
        // Both the parsed-object path and the bytes path must agree on which versions they accept.
        QCOMPARE(cvn::util::profile_from_bytes(text).version, 1);
        return;
    }
    const QString message =
        QStringLiteral("Profile version %1 is not understood; this program reads version 1.").arg(refused);
    try
    {
        Profile::from_json_dict(object);
        QFAIL("read");
    }
    catch (const cvn::model::UnknownProfileVersion& e)
    {
        // UnknownProfileVersion carries the printed form of the refused value apart from its
        // message.
        QCOMPARE(QString::fromStdString(e.version()), refused);
        QCOMPARE(QString::fromUtf8(e.what()), message);
    }
    try
    {
        cvn::util::profile_from_bytes(text);
        QFAIL("read");
    }
    catch (const std::invalid_argument& e)
    {
        QCOMPARE(QString::fromUtf8(e.what()), message);
    }
}

void TestProfiles::presets_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("is_server");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("cloud_block_level");
    QTest::addColumn<int>("controlled_folder_access");
    QTest::addColumn<QString>("baseline"); // the ASR action map the rules follow
    QTest::addColumn<QString>("rule19");
    QTest::addColumn<QString>("note");

    const char* audit_note =
        "Local baseline (read from this machine); all ASR rules Audit - observe only, nothing blocked.";
    const char* block_note =
        "Local baseline (read from this machine); ASR rules 1-14 Block, 15-18 Audit, 19 per machine role.";
    const char* cfa_note =
        "Local baseline; ASR rules 1-14 Block AND Controlled Folder Access on Block (allow-list your "
        "apps first). No aggressive cloud overrides.";
    const char* aggressive_note = "More Block, higher false-positive risk; preview rules stay Audit.";
    // Each of the four presets gets a desktop row and a server row, eight rows in all.
    for (const bool server : {false, true})
    {
        const char* role = server ? "server" : "desktop";
        // Rule 19 is Disabled on desktops; on servers it is AuditMode for the audit preset and
        // Enabled for the other three.
        QTest::addRow("asr-audit %s", role) << "hardening-asr-audit" << server << "Hardening (ASR Audit)" << 2 << 2
                                            << "audit" << (server ? "AuditMode" : "Disabled") << audit_note;
        QTest::addRow("asr-block %s", role) << "hardening-asr-block" << server << "Hardening (ASR Block)" << 2 << 2
                                            << "hardened" << (server ? "Enabled" : "Disabled") << block_note;
        // The CFA and aggressive presets set EnableControlledFolderAccess to 1 rather than 2; only
        // aggressive raises CloudBlockLevel to 4.
        QTest::addRow("asr-block-cfa %s", role)
            << "hardening-asr-block-cfa" << server << "Hardening (ASR Block + CFA)" << 2 << 1 << "hardened"
            << (server ? "Enabled" : "Disabled") << cfa_note;
        QTest::addRow("aggressive %s", role) << "hardening-aggressive" << server << "Hardening (Aggressive)" << 4 << 1
                                             << "aggressive" << (server ? "Enabled" : "Disabled") << aggressive_note;
    }
}

void TestProfiles::presets()
{
    QFETCH(QString, key);
    QFETCH(bool, is_server);
    QFETCH(QString, name);
    QFETCH(int, cloud_block_level);
    QFETCH(int, controlled_folder_access);
    QFETCH(QString, baseline);
    QFETCH(QString, rule19);
    QFETCH(QString, note);

    const Profile profile = cvn::model::get_preset(key.toStdString(), is_server);
    QCOMPARE(QString::fromStdString(profile.name), name);
    QCOMPARE(QString::fromStdString(profile.note), note);
    QCOMPARE(profile.version, 1);
    QVERIFY(profile.created.empty());
    QVERIFY(profile.asr_only_exclusions.empty());

    // The expected parameters are the fixed baseline with the row's two overrides, so any other
    // change to a preset's parameters fails the comparison.
    json mp = baseline_mp();
    mp["CloudBlockLevel"] = cloud_block_level;
    mp["EnableControlledFolderAccess"] = controlled_folder_access;
    CVN_COMPARE_JSON(profile.mp_preference, mp);

    // Any baseline other than audit or hardened selects the aggressive actions.
    const auto actions = baseline == QLatin1String("audit")      ? cvn::model::audit_actions(is_server)
                         : baseline == QLatin1String("hardened") ? cvn::model::hardened_actions(is_server)
                                                                 : cvn::model::aggressive_actions(is_server);
    CVN_COMPARE_JSON(profile.asr_rules, rules_of(actions));
    // The full map was compared above; rule 19 is checked again by itself so the role-dependent
    // value is stated explicitly in each row.
    const std::string server_rule = cvn::model::rule_by_number(19)->guid;
    QCOMPARE(QString::fromStdString(profile.asr_rules.at(server_rule).get<std::string>()), rule19);
}

void TestProfiles::preset_names_in_order()
{
    // The order is fixed, and the unknown-preset message lists the names in this same order.
    QCOMPARE(cvn::model::preset_names(), (std::vector<std::string>{"hardening-asr-audit", "hardening-asr-block",
                                                                   "hardening-asr-block-cfa", "hardening-aggressive"}));
}

void TestProfiles::preset_name_matched_in_lower_case()
{
    // Matching ignores case, so upper-case and mixed-case keys reach the same preset.
    const Profile profile = cvn::model::get_preset("HARDENING-ASR-AUDIT");
    QCOMPARE(QString::fromStdString(profile.name), QStringLiteral("Hardening (ASR Audit)"));
    QCOMPARE(QString::fromStdString(cvn::model::get_preset("Hardening-Aggressive", true).name),
             QStringLiteral("Hardening (Aggressive)"));
}

void TestProfiles::unknown_preset_lists_the_known_ones()
{
    try
    {
        // A near miss that differs by one letter is refused outright, not matched to the closest
        // name.
        cvn::model::get_preset("hardening-asr-blocks");
        QFAIL("accepted");
    }
    catch (const std::invalid_argument& e)
    {
        // The message quotes the given key and lists every known name in single quotes, in preset
        // order.
        QCOMPARE(QString::fromUtf8(e.what()),
                 QStringLiteral("Unknown preset 'hardening-asr-blocks'; known: ['hardening-asr-audit', "
                                "'hardening-asr-block', 'hardening-asr-block-cfa', 'hardening-aggressive']"));
    }
}

// The tests need no GUI, so the test runs under a core application.
QTEST_GUILESS_MAIN(TestProfiles)
#include "tst_profiles.moc"
