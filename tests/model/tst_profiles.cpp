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
std::filesystem::path fs_path(const QString& text)
{
    return std::filesystem::path(text.toStdU16String());
}

std::string shown(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Every field of a profile as one document, so a table row can state them all.
json fields(const Profile& profile)
{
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

QString runtime_error_of(const std::filesystem::path& path)
{
    try
    {
        Profile::load(path);
    }
    catch (const std::runtime_error& e)
    {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no error>");
}
} // namespace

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
    QFETCH(QString, fixture);
    const std::string expected = cvn::test::read_file(cvn::test::data_file(fixture.toStdString()));
    QVERIFY(!expected.empty());

    Profile profile = Profile::from_json_dict(json::parse(expected));
    QTemporaryDir dir;
    const auto target = fs_path(dir.filePath(QStringLiteral("out.json")));
    QCOMPARE(cvn::util::save_profile(profile, target), target);

    const std::string written = cvn::test::read_file(target);
    QCOMPARE(QByteArray::fromStdString(written), QByteArray::fromStdString(expected));
    QVERIFY(!written.ends_with('\n'));
}

void TestProfiles::empty_created_is_written_as_today()
{
    Profile profile = cvn::model::get_preset("hardening-asr-block");
    QVERIFY(profile.created.empty());
    QTemporaryDir dir;
    const auto target = fs_path(dir.filePath(QStringLiteral("preset.json")));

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
    Profile first;
    first.name = "first";
    first.created = "2024-01-01";
    cvn::util::save_profile(first, target);
    Profile second = first;
    second.name = "second";
    cvn::util::save_profile(second, target);

    QCOMPARE(QString::fromStdString(Profile::load(target).name), QStringLiteral("second"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("p.json")});
}

void TestProfiles::failed_save_names_the_file_and_leaves_no_temporary()
{
    QTemporaryDir dir;
    // A folder in the way cannot be replaced by the rename.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("taken/inner")));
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
        QVERIFY2(message.startsWith(QString::fromStdString("Cannot write " + shown(target) + ": ")),
                 qPrintable(message));
    }
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.tmp")}, QDir::AllEntries | QDir::System), QStringList());
    QVERIFY(QDir(dir.filePath(QStringLiteral("taken/inner"))).exists());

    const auto missing_folder = fs_path(dir.filePath(QStringLiteral("no/such/folder/p.json")));
    try
    {
        cvn::util::save_profile(profile, missing_folder);
        QFAIL("save into a missing folder succeeded");
    }
    catch (const std::runtime_error& e)
    {
        QVERIFY(
            QString::fromUtf8(e.what()).startsWith(QString::fromStdString("Cannot write " + shown(missing_folder))));
    }

    // Text that is not UTF-8 has no file form: nothing is written, not even the temporary file.
    Profile broken = profile;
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
    std::filesystem::path link = target;
    link += ".tmp";
    std::filesystem::create_symlink(victim, link);
    Profile profile;
    profile.name = "linked";
    profile.created = "2024-01-01";
    cvn::util::save_profile(profile, target);
    QCOMPARE(QString::fromStdString(cvn::test::read_file(victim)), QStringLiteral("keep me"));
    QVERIFY(std::filesystem::is_symlink(link));
    QCOMPARE(QString::fromStdString(Profile::load(target).name), QStringLiteral("linked"));
}

void TestProfiles::load_reads_a_written_file()
{
    const Profile profile = Profile::load(cvn::test::data_file("profiles/form_full.json"));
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
    const Profile profile = Profile::load(cvn::test::data_file("profiles/with_bom.json"));
    QCOMPARE(QString::fromStdString(profile.name), QStringLiteral("Mit BOM"));
    QCOMPARE(profile.asr_only_exclusions, std::vector<std::string>{"C:\\x"});
}

void TestProfiles::lenient_reading_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    const json cases = json::parse(cvn::test::read_file(cvn::test::data_file("profiles/lenient_cases.json")));
    for (const json& entry : cases)
        QTest::addRow("%s", entry.at("case").get<std::string>().c_str())
            << QByteArray::fromStdString(entry.at("input").dump())
            << QByteArray::fromStdString(entry.at("expect").dump());
}

void TestProfiles::lenient_reading()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    CVN_COMPARE_JSON(fields(Profile::from_json_dict(json::parse(input.toStdString()))),
                     json::parse(expected.toStdString()));
}

void TestProfiles::non_object_is_refused_data()
{
    QTest::addColumn<QByteArray>("input");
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
    if (source == QLatin1String("missing"))
        path = fs_path(dir.filePath(QStringLiteral("absent.json")));
    else if (source == QLatin1String("folder"))
        path = fs_path(dir.path());
    else if (source == QLatin1String("deep"))
    {
        QFile file(dir.filePath(QStringLiteral("deep.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"mpPreference\": {\"CloudBlockLevel\": " + QByteArray(100000, '[') + QByteArray(100000, ']') +
                   "}}");
        file.close();
        path = fs_path(file.fileName());
    }
    else
        path = cvn::test::data_file(source.toStdString());

    const QString message = runtime_error_of(path);
    const QString name = QString::fromStdString(shown(path));
    if (prefix.startsWith(QLatin1String("Cannot read ")))
    {
        // The system's own words for the cause follow the name.
        QVERIFY2(message.startsWith(prefix + name + QStringLiteral(": ")), qPrintable(message));
        QVERIFY2(message.size() > prefix.size() + name.size() + 2, qPrintable(message));
    }
    else if (exact)
        QCOMPARE(message, name + prefix);
    else
    {
        QVERIFY2(message.startsWith(name + prefix), qPrintable(message));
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
    QTest::addRow("Latin-1 byte") << QByteArray("B\xfcro") << 11;
    QTest::addRow("overlong slash") << QByteArray("\xc0\xaf") << 10;
    QTest::addRow("overlong three bytes") << QByteArray("\xe0\x80\xaf") << 10;
    QTest::addRow("surrogate half") << QByteArray("a\xed\xa0\x80") << 11;
    QTest::addRow("above the highest code point") << QByteArray("\xf4\x90\x80\x80") << 10;
    QTest::addRow("continuation without lead") << QByteArray("\x80") << 10;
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
    if (bad_at < 0)
    {
        QCOMPARE(QByteArray::fromStdString(Profile::load(path).name), name);
        return;
    }
    QCOMPARE(runtime_error_of(path),
             QString::fromStdString(shown(path) + ": not valid UTF-8 (byte " + std::to_string(bad_at) + ")"));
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
    for (const bool server : {false, true})
    {
        const char* role = server ? "server" : "desktop";
        QTest::addRow("asr-audit %s", role) << "hardening-asr-audit" << server << "Hardening (ASR Audit)" << 2 << 2
                                            << "audit" << (server ? "AuditMode" : "Disabled") << audit_note;
        QTest::addRow("asr-block %s", role) << "hardening-asr-block" << server << "Hardening (ASR Block)" << 2 << 2
                                            << "hardened" << (server ? "Enabled" : "Disabled") << block_note;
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

    json mp = baseline_mp();
    mp["CloudBlockLevel"] = cloud_block_level;
    mp["EnableControlledFolderAccess"] = controlled_folder_access;
    CVN_COMPARE_JSON(profile.mp_preference, mp);

    const auto actions = baseline == QLatin1String("audit")      ? cvn::model::audit_actions(is_server)
                         : baseline == QLatin1String("hardened") ? cvn::model::hardened_actions(is_server)
                                                                 : cvn::model::aggressive_actions(is_server);
    CVN_COMPARE_JSON(profile.asr_rules, rules_of(actions));
    const std::string server_rule = cvn::model::rule_by_number(19)->guid;
    QCOMPARE(QString::fromStdString(profile.asr_rules.at(server_rule).get<std::string>()), rule19);
}

void TestProfiles::preset_names_in_order()
{
    QCOMPARE(cvn::model::preset_names(), (std::vector<std::string>{"hardening-asr-audit", "hardening-asr-block",
                                                                   "hardening-asr-block-cfa", "hardening-aggressive"}));
}

void TestProfiles::preset_name_matched_in_lower_case()
{
    const Profile profile = cvn::model::get_preset("HARDENING-ASR-AUDIT");
    QCOMPARE(QString::fromStdString(profile.name), QStringLiteral("Hardening (ASR Audit)"));
    QCOMPARE(QString::fromStdString(cvn::model::get_preset("Hardening-Aggressive", true).name),
             QStringLiteral("Hardening (Aggressive)"));
}

void TestProfiles::unknown_preset_lists_the_known_ones()
{
    try
    {
        cvn::model::get_preset("hardening-asr-blocks");
        QFAIL("accepted");
    }
    catch (const std::invalid_argument& e)
    {
        QCOMPARE(QString::fromUtf8(e.what()),
                 QStringLiteral("Unknown preset 'hardening-asr-blocks'; known: ['hardening-asr-audit', "
                                "'hardening-asr-block', 'hardening-asr-block-cfa', 'hardening-aggressive']"));
    }
}

QTEST_GUILESS_MAIN(TestProfiles)
#include "tst_profiles.moc"
