// cvn-test-label: integration
#include "util/snapshots.h"

#include "cvn_test.h"
#include "util/app_data.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using cvn::json;
namespace util = cvn::util;

namespace
{
// Builds a minimal state that create_snapshot accepts, with prefs as a non-empty map as
// failedReadIsRefused requires. The marker lets a test tell snapshots apart after loading them
// back.
json good_state(const std::string& marker = "a")
{
    return json{{"generated_at", "2026-07-11T20:56:00"},
                {"prefs", {{"DisableRealtimeMonitoring", false}, {"Marker", marker}}},
                {"asr_config", json::array()}};
}

// Writes raw bytes and truncates any existing file, so tests can plant broken or arbitrary
// content. Binary mode keeps newlines and byte sequences exactly as given.
void write_bytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Returns only the file name, as a QString, so comparisons and failure messages show it instead of
// the full temporary path.
QString name_of(const fs::path& path)
{
    return QString::fromStdString(path.filename().string());
}

// Maps paths to file names in the same order, so order checks on list_snapshots compare names
// only.
QStringList names(const std::vector<fs::path>& paths)
{
    QStringList out;
    for (const fs::path& p : paths)
        out << name_of(p);
    return out;
}
} // namespace

// Each test slot (not the _data ones) first creates a cvn::test::DataFolder, and the checks that
// count files assume the backup folder starts out empty there.
class TestSnapshots : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void createWritesTheStoredForm();
    // Each row pairs an input stamp with the file-name prefix it must produce. Three spellings of
    // the same moment map to one prefix, and an empty prefix marks a stamp that must be rejected.
    void stampNamesTheFile_data();
    void stampNamesTheFile();
    void snapshotsOfOneSecondKeepApart();
    void loadSnapshot_data();
    void loadSnapshot();
    void listSkipsForeignAndTemporaryFiles();
    void latestSkipsUnusableFiles_data();
    void latestSkipsUnusableFiles();
    void failedReadIsRefused_data();
    void failedReadIsRefused();
    void unwritableFolderGivesClearError();
    void failedWriteLeavesNoTemporaryFile();
    void killedWriterLeavesNoneOrWholeFiles();
};

// Checks the stored layout of a fresh snapshot: a wrapper object with the keys kind, created and
// state, in that order, with the caller's state nested unchanged.
void TestSnapshots::createWritesTheStoredForm()
{
    cvn::test::DataFolder data;
    // The state mixes backslashes, non-ASCII paths, nested arrays and a null, so escaping,
    // encoding and key order are all exercised.
    const json state = {{"generated_at", "2026-07-11T20:56:00"},
                        {"prefs", {{"ExclusionPath", {"C:\\Daten\\Prüfung", "D:\\日本"}}, {"CloudBlockLevel", 2}}},
                        {"asr_config", json::array({{{"guid", "x"}, {"action_code", 1}}})},
                        {"smart_app_control", nullptr}};
    const fs::path path = util::create_snapshot(state);

    QCOMPARE(path.parent_path(), util::app_data_dir() / "backups");
    // Expected name: the stamp as eight digits, a hyphen and six digits, then six lowercase hex
    // characters and ".json". The hex part keeps two snapshots of the same second apart.
    QVERIFY2(QRegularExpression(QStringLiteral("^snapshot-[0-9]{8}-[0-9]{6}-[0-9a-f]{6}\\.json$"))
                 .match(name_of(path))
                 .hasMatch(),
             qPrintable(name_of(path)));
    // The write goes through a sibling file named as the target plus ".tmp", which must be gone
    // once the write succeeds.
    QVERIFY(!fs::exists(fs::path(path.string() + ".tmp")));

    const std::string text = cvn::test::read_file(path);
    // Non-ASCII text is stored as it is, indented by two spaces, keys in order.
    QVERIFY(text.find("C:\\\\Daten\\\\Prüfung") != std::string::npos);
    QVERIFY(text.find("日本") != std::string::npos);
    QVERIFY(text.find("\\u") == std::string::npos);
    QVERIFY(text.starts_with("{\n  \"kind\": \"cvn-snapshot\",\n  \"created\": \""));
    // The key-order checks below only hold if cvn::json keeps insertion order on parse; the
    // round-trip comparison relies on the same property.
    const json doc = json::parse(text);
    QCOMPARE(doc.size(), std::size_t{3});
    QCOMPARE(QString::fromStdString(doc.begin().key()), QStringLiteral("kind"));
    QCOMPARE(QString::fromStdString(std::next(doc.begin()).key()), QStringLiteral("created"));
    QCOMPARE(QString::fromStdString(std::next(doc.begin(), 2).key()), QStringLiteral("state"));
    // created is local time to the second, with no zone suffix and no fraction.
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$"))
                .match(QString::fromStdString(doc["created"].get<std::string>()))
                .hasMatch());
    // The round trip keeps the key order of the state as well.
    CVN_COMPARE_JSON(util::load_snapshot(path), state);
    // With one snapshot in the folder, latest_snapshot must return exactly that path.
    QCOMPARE(util::latest_snapshot(), std::optional<fs::path>(path));
}

void TestSnapshots::stampNamesTheFile_data()
{
    QTest::addColumn<QString>("stamp");
    QTest::addColumn<QString>("prefix"); // empty: refused
    QTest::addRow("name form") << "20260711-205600"
                               << "snapshot-20260711-205600-";
    QTest::addRow("stored local form") << "2026-07-11T20:56:00"
                                       << "snapshot-20260711-205600-";
    QTest::addRow("display form") << "2026-07-11 20:56:00"
                                  << "snapshot-20260711-205600-";
    QTest::addRow("not a time") << "yesterday"
                                << "";
    QTest::addRow("path characters") << "../../evil"
                                     << "";
}

// A stamp that is not a time, or one carrying path characters, must throw std::invalid_argument
// before anything reaches disk, so the listing stays empty.
void TestSnapshots::stampNamesTheFile()
{
    QFETCH(QString, stamp);
    QFETCH(QString, prefix);
    cvn::test::DataFolder data;
    if (prefix.isEmpty())
    {
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, util::create_snapshot(good_state(), stamp.toStdString()));
        QVERIFY(util::list_snapshots().empty());
        return;
    }
    const fs::path path = util::create_snapshot(good_state(), stamp.toStdString());
    QVERIFY2(name_of(path).startsWith(prefix), qPrintable(name_of(path)));
    // backup_dir names the same folder as app_data_dir()/"backups", as the first test checks.
    QCOMPARE(path.parent_path(), util::backup_dir());
}

// Two snapshots with the same stamp must get different names, and each must load back its own
// state.
void TestSnapshots::snapshotsOfOneSecondKeepApart()
{
    cvn::test::DataFolder data;
    const fs::path first = util::create_snapshot(good_state("first"), std::string("20260711-205600"));
    const fs::path second = util::create_snapshot(good_state("second"), std::string("20260711-205600"));
    QVERIFY(first != second);
    QCOMPARE(util::list_snapshots().size(), std::size_t{2});
    CVN_COMPARE_JSON(util::load_snapshot(first), good_state("first"));
    CVN_COMPARE_JSON(util::load_snapshot(second), good_state("second"));
    // Within one second the later file is the newer one, whatever the random part of the names says.
    for (int i = 0; i < 6; ++i)
    {
        // Repeating the check lowers the chance that a lucky hex suffix alone puts each new file
        // first.
        const fs::path later = util::create_snapshot(good_state("later"), std::string("20260711-205600"));
        QCOMPARE(util::list_snapshots().front(), later);
        QCOMPARE(*util::latest_snapshot(), later);
    }
}

// Each row gives the file bytes and the state load_snapshot must return. "{}" is the empty result
// it gives, without throwing, for anything it cannot use: wrong top-level type, unparsable text,
// or a missing file.
void TestSnapshots::loadSnapshot_data()
{
    QTest::addColumn<QByteArray>("content"); // "<missing>": no file at all
    QTest::addColumn<QByteArray>("expected");
    QTest::addRow("snapshot") << QByteArray("{\"kind\": \"cvn-snapshot\", \"created\": \"x\", \"state\": "
                                            "{\"prefs\": {\"A\": 1}, \"b\": [1, 2]}}")
                              << QByteArray("{\"prefs\": {\"A\": 1}, \"b\": [1, 2]}");
    QTest::addRow("null state") << QByteArray("{\"kind\": \"cvn-snapshot\", \"state\": null}") << QByteArray("{}");
    QTest::addRow("list state") << QByteArray("{\"kind\": \"cvn-snapshot\", \"state\": [1]}") << QByteArray("{}");
    QTest::addRow("no state") << QByteArray("{\"kind\": \"cvn-snapshot\"}") << QByteArray("{}");
    // An object whose kind is not "cvn-snapshot" is taken as a bare state and returned whole, kind
    // key included.
    QTest::addRow("bare state map") << QByteArray("{\"prefs\": {\"A\": 1}, \"kind\": \"other\"}")
                                    << QByteArray("{\"prefs\": {\"A\": 1}, \"kind\": \"other\"}");
    QTest::addRow("list") << QByteArray("[{\"prefs\": {}}]") << QByteArray("{}");
    QTest::addRow("number") << QByteArray("42") << QByteArray("{}");
    QTest::addRow("truncated") << QByteArray("{\"kind\": \"cvn-snapshot\", \"state\": {\"prefs\": {\"A\"")
                               << QByteArray("{}");
    QTest::addRow("invalid UTF-8") << QByteArray("{\"prefs\": {\"A\": \"\xff\xfe\"}}") << QByteArray("{}");
    // A leading byte-order mark is accepted and dropped. The invalid UTF-8 in the row above, by
    // contrast, yields the empty result.
    QTest::addRow("UTF-8 with BOM") << QByteArray("\xef\xbb\xbf{\"prefs\": {\"A\": \"\xc3\xa4\"}}")
                                    << QByteArray("{\"prefs\": {\"A\": \"\xc3\xa4\"}}");
    QTest::addRow("empty file") << QByteArray("") << QByteArray("{}");
    QTest::addRow("missing file") << QByteArray("<missing>") << QByteArray("{}");
}

void TestSnapshots::loadSnapshot()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, expected);
    cvn::test::DataFolder data;
    // The file lies in the data folder itself, not the backup folder, so only loading from an
    // explicit path is exercised.
    const fs::path path = data.path() / "snapshot-20260711-205600-abcdef.json";
    if (content != "<missing>")
        write_bytes(path, content.toStdString());
    // Parsing expected turns "{}" into an empty object for the comparison.
    CVN_COMPARE_JSON(util::load_snapshot(path), json::parse(expected.toStdString()));
}

void TestSnapshots::listSkipsForeignAndTemporaryFiles()
{
    cvn::test::DataFolder data;
    // list_snapshots and latest_snapshot must return empty results when the backup folder is
    // absent.
    QVERIFY(util::list_snapshots().empty()); // no folder yet
    QVERIFY(!util::latest_snapshot());
    // backup_dir creates the folder as a side effect, which the is_directory check confirms.
    const fs::path dir = util::backup_dir();
    QVERIFY(fs::is_directory(dir));
    QVERIFY(util::list_snapshots().empty()); // empty folder

    // Every file gets the same valid body, so any exclusion below can come only from the name or
    // the entry type.
    const std::string body = json{{"kind", "cvn-snapshot"}, {"state", good_state()}}.dump();
    for (const char* name :
         {"snapshot-20260101-000000-aaaaaa.json", "snapshot-20260301-000000-cccccc.json",
          "snapshot-20260201-000000-bbbbbb.json", "snapshot-20260401-000000-dddddd.json.tmp", "other.json",
          "snapshot-20260501-000000-eeeeee.txt", "Snapshot-20260601-000000-ffffff.json"})
        write_bytes(dir / name, body);
    // A directory whose name fits the pattern must still be skipped.
    fs::create_directory(dir / "snapshot-20260701-000000-000000.json");

    // The files are written in the order aaaaaa, cccccc, bbbbbb but listed as cccccc, bbbbbb,
    // aaaaaa. Sorting follows the stamp, newest first, and skips the ".tmp", ".txt", capitalised
    // and foreign names.
    QCOMPARE(names(util::list_snapshots()),
             QStringList({"snapshot-20260301-000000-cccccc.json", "snapshot-20260201-000000-bbbbbb.json",
                          "snapshot-20260101-000000-aaaaaa.json"}));
    QCOMPARE(name_of(*util::latest_snapshot()), QStringLiteral("snapshot-20260301-000000-cccccc.json"));
}

void TestSnapshots::latestSkipsUnusableFiles_data()
{
    // Each row is the content of a file whose name sorts newest but which latest_snapshot must
    // pass over.
    QTest::addColumn<QByteArray>("newest");
    const json wrapped_empty = {{"kind", "cvn-snapshot"}, {"created", "x"}, {"state", {{"prefs", json::object()}}}};
    const std::string whole = json{{"kind", "cvn-snapshot"}, {"created", "x"}, {"state", good_state("new")}}.dump(2);
    // Cutting the indented dump at half its length leaves unbalanced braces, so parsing fails.
    QTest::addRow("cut off in the middle") << QByteArray::fromStdString(whole.substr(0, whole.size() / 2));
    // Empty prefs parse fine but are treated like a failed read, so the file counts as unusable.
    QTest::addRow("failed read: empty prefs") << QByteArray::fromStdString(wrapped_empty.dump());
    QTest::addRow("failed read: null prefs")
        << QByteArray("{\"kind\": \"cvn-snapshot\", \"state\": {\"prefs\": null, \"status\": {\"A\": 1}}}");
    QTest::addRow("state without prefs") << QByteArray("{\"kind\": \"cvn-snapshot\", \"state\": {\"status\": {}}}");
    QTest::addRow("null state") << QByteArray("{\"kind\": \"cvn-snapshot\", \"state\": null}");
    QTest::addRow("empty file") << QByteArray();
}

void TestSnapshots::latestSkipsUnusableFiles()
{
    QFETCH(QByteArray, newest);
    cvn::test::DataFolder data;
    // older carries an earlier stamp than the planted file, so the planted file sorts first in the
    // listing.
    const fs::path older = util::create_snapshot(good_state("older"), std::string("20260710-120000"));
    const fs::path bad = util::backup_dir() / "snapshot-20260711-120000-ffffff.json";
    write_bytes(bad, newest.toStdString());

    // list_snapshots still lists the unusable file; only latest_snapshot filters by content.
    QCOMPARE(names(util::list_snapshots()), QStringList({name_of(bad), name_of(older)}));
    QCOMPARE(util::latest_snapshot(), std::optional<fs::path>(older));

    // Once the only usable file is gone, latest_snapshot returns nothing rather than falling back
    // to the unusable one.
    fs::remove(older);
    QVERIFY(!util::latest_snapshot());
}

// Each row is a state that create_snapshot must refuse: prefs empty, null, not a map or absent, or
// a state that is not a map. A status section alone does not make a state usable.
void TestSnapshots::failedReadIsRefused_data()
{
    QTest::addColumn<QByteArray>("state");
    QTest::addRow("empty prefs") << QByteArray("{\"status\": {\"AMRunningMode\": \"Normal\"}, \"prefs\": {}}");
    QTest::addRow("null prefs") << QByteArray("{\"prefs\": null}");
    QTest::addRow("prefs not a map") << QByteArray("{\"prefs\": [1]}");
    QTest::addRow("no prefs") << QByteArray("{\"status\": {}}");
    QTest::addRow("empty state") << QByteArray("{}");
    QTest::addRow("state not a map") << QByteArray("[{\"prefs\": {\"A\": 1}}]");
}

void TestSnapshots::failedReadIsRefused()
{
    QFETCH(QByteArray, state);
    cvn::test::DataFolder data;
    // A good snapshot is written first, to show that a refused write leaves it in place.
    const fs::path good = util::create_snapshot(good_state("good"));
    try
    {
        util::create_snapshot(json::parse(state.toStdString()));
        // QFAIL returns from the slot instead of throwing, so the catch below cannot swallow it.
        QFAIL("a snapshot of a failed read was written");
    }
    catch (const std::runtime_error& error)
    {
        QVERIFY2(std::string(error.what()).find("preferences could not be read") != std::string::npos, error.what());
    }
    // Nothing new on disk, and rollback still finds the good snapshot.
    QCOMPARE(names(util::list_snapshots()), QStringList({name_of(good)}));
    // Counting raw directory entries, rather than the listing, also catches a leftover ".tmp" or
    // any other file the listing would hide.
    QCOMPARE(std::distance(fs::directory_iterator(util::backup_dir()), fs::directory_iterator()), std::ptrdiff_t{1});
    QCOMPARE(util::latest_snapshot(), std::optional<fs::path>(good));
}

void TestSnapshots::unwritableFolderGivesClearError()
{
    cvn::test::DataFolder data;
    // Root ignores permission bits, so a plain file takes the folder's place.
    const fs::path blocker = util::app_data_dir() / "backups";
    write_bytes(blocker, "not a folder");

    // The lambda is generic so that each call passed to it can be a different lambda type.
    const auto expect_error = [&](const auto& call) {
        try
        {
            call();
            QFAIL("no error for an unusable snapshot folder");
        }
        catch (const std::runtime_error& error)
        {
            const std::string message = error.what();
            QVERIFY2(message.starts_with("Could not create the snapshot folder "), error.what());
            QVERIFY2(message.find(blocker.string()) != std::string::npos, error.what());
        }
    };
    // backup_dir, a create at the default path, and a create at an explicit path must all report
    // the same folder error naming the blocker.
    expect_error([] { util::backup_dir(); });
    expect_error([] { util::create_snapshot(good_state()); });
    // The explicit target's parent is the blocker, so the folder error comes before any write is
    // attempted.
    expect_error([&] { util::create_snapshot(good_state(), std::nullopt, blocker / "snapshot-x.json"); });
    // Listing and latest lookup do not throw on the blocker; they report nothing, and the
    // blocker's content stays untouched.
    QVERIFY(util::list_snapshots().empty());
    QVERIFY(!util::latest_snapshot());
    QCOMPARE(cvn::test::read_file(blocker), std::string("not a folder"));
}

void TestSnapshots::failedWriteLeavesNoTemporaryFile()
{
    cvn::test::DataFolder data;
    // A folder in the target's place: the file is written, the rename fails.
    const fs::path target = util::backup_dir() / "snapshot-20260711-205600-abcdef.json";
    // The target path is a directory, so the final rename onto it fails.
    fs::create_directory(target);
    try
    {
        util::create_snapshot(good_state(), std::nullopt, target);
        QFAIL("renaming over a folder succeeded");
    }
    catch (const std::runtime_error& error)
    {
        // The message starts with a fixed phrase and the target path, followed by ": " and the
        // reason.
        QVERIFY2(std::string(error.what()).starts_with("Could not write the snapshot " + target.string() + ": "),
                 error.what());
    }
    // The failure path must remove its ".tmp" file and leave the directory at the target in place.
    QVERIFY(!fs::exists(fs::path(target.string() + ".tmp")));
    QVERIFY(fs::is_directory(target));
}

// Repeatedly starts an external writer on two snapshot paths, kills it at a random moment, and
// checks that every listed file is whole and that temporaries stay out of the listing.
void TestSnapshots::killedWriterLeavesNoneOrWholeFiles()
{
    cvn::test::DataFolder data;
    const fs::path dir = util::backup_dir();
    const QString writer = QString::fromStdString((cvn::test::bin_dir() / "cvn-snapshot-writer").string());
    // The writer creates both files and then replaces them over and over, so
    // kills land in first writes and in overwrites alike.
    const fs::path a = dir / "snapshot-20260711-205600-aaaaaa.json";
    const fs::path b = dir / "snapshot-20260711-205600-bbbbbb.json";
    int whole_files = 0;
    int torn_temporaries = 0;
    for (int round = 0; round < 40; ++round)
    {
        // Every fourth round (0, 4, …, 36, so 10 of 40) removes both files, so the next run starts
        // with first writes.
        if (round % 4 == 0)
        {
            fs::remove(a);
            fs::remove(b);
        }
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(writer, {QString::fromStdString(a.string()), QString::fromStdString(b.string())});
        QVERIFY2(child.waitForStarted(10000), qPrintable(child.errorString()));
        // bounded(250) yields 0 to 249, so the kill lands 5 to 254 ms after start-up.
        QTest::qSleep(5 + static_cast<int>(QRandomGenerator::global()->bounded(250)));
        // The child must still be running, or the kill could not land mid-write.
        QCOMPARE(child.state(), QProcess::Running);
        child.kill(); // SIGKILL: no clean-up in the writer can run
        QVERIFY(child.waitForFinished(10000));
        // CrashExit shows that the kill ended the child, not a normal exit.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        const std::vector<fs::path> listed = util::list_snapshots();
        for (const fs::path& path : listed)
        {
            const json state = util::load_snapshot(path);
            QVERIFY2(util::is_usable_snapshot_state(state),
                     qPrintable(QStringLiteral("round %1: %2 is torn").arg(round).arg(name_of(path))));
            // Nest must be a chain of single-element arrays ending in "bottom", and its length
            // must equal Depth; for example, Depth 3 means [[["bottom"]]]. A file mixing two
            // writes could not satisfy both checks.
            const json& prefs = state["prefs"];
            const json* nest = &prefs["Nest"];
            int depth = 0;
            for (; nest->is_array() && nest->size() == 1; nest = &nest->front())
                ++depth;
            QCOMPARE(depth, prefs["Depth"].get<int>());
            QCOMPARE(QString::fromStdString(nest->get<std::string>()), QStringLiteral("bottom"));
            // The label checks that non-ASCII text survived the write intact.
            QCOMPARE(QString::fromStdString(prefs["Label"].get<std::string>()), QStringLiteral("Schütz – ✓"));
            ++whole_files;
        }
        for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        {
            if (entry.path().filename().string().ends_with(".tmp"))
            {
                ++torn_temporaries;
                // A temporary left behind by a kill must never appear in the listing.
                QVERIFY(!names(listed).contains(name_of(entry.path())));
                QCOMPARE(entry.path().filename().string(), entry.path().stem().string() + ".tmp");
            }
        }
    }
    // The counts only go to the log; only whole_files is asserted below.
    qInfo("%d whole files checked, %d temporary files left by kills", whole_files, torn_temporaries);
    // The kills must have hit a running writer, not just its start-up.
    QVERIFY(whole_files > 0);
}

// QTEST_GUILESS_MAIN runs the slots without a GUI application. The moc include is needed because
// the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestSnapshots)
#include "tst_snapshots.moc"
