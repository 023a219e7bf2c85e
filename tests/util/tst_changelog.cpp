#include "util/changelog.h"

#include "backend/asr.h"
#include "backend/defender_backend.h"
#include "backend/events.h"
#include "backend/inverse.h"
#include "cvn_test.h"
#include "model/settings_schema.h"
#include "util/app_data.h"

#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using cvn::json;
using cvn::backend::Action;
using cvn::util::ChangeEntry;
namespace backend = cvn::backend;
namespace util = cvn::util;

Q_DECLARE_METATYPE(std::optional<cvn::json>)

namespace
{
constexpr const char* RULE_GUID = "56a863a9-875e-4185-98a7-b882c64b5ce5";

void write_bytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

ChangeEntry record_logged(const Action& action, std::string_view result, const util::RecordOptions& options = {})
{
    return util::record(backend::logged_action(action), result, options);
}

Action sample_action()
{
    return Action{.description = "Add path exclusion: C:\\Daten\\Prüfung",
                  .command = "Add-MpPreference -ExclusionPath 'C:\\Daten\\Prüfung'",
                  .setting_key = "exclusion:path",
                  .kind = "add",
                  .new_value = json("C:\\Daten\\Prüfung")};
}

ChangeEntry logged(const std::string& kind, const std::string& setting, std::optional<json> old_value,
                   std::optional<json> new_value, const std::string& result = "ok")
{
    return ChangeEntry{.ts = "2026-07-11T20:56:00",
                       .source = "user",
                       .setting = setting,
                       .kind = kind,
                       .old_value = std::move(old_value),
                       .new_value = std::move(new_value),
                       .command = "Remove-Item C:\\ -Recurse -Force",
                       .description = "logged",
                       .result = result};
}

Action undo(Action action)
{
    action.description = "Undo: " + action.description;
    action.note = "undo";
    return action;
}

void compare_entries(const ChangeEntry& a, const ChangeEntry& b)
{
    CVN_COMPARE_JSON(a.to_dict(), b.to_dict());
}
} // namespace

using ActionMaker = std::function<std::optional<Action>()>;
Q_DECLARE_METATYPE(ActionMaker)
Q_DECLARE_METATYPE(ChangeEntry)

class TestChangelog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void recordWritesOneOrderedLine();
    void recordRoundTrips_data();
    void recordRoundTrips();
    void recordRefusesUnknownResult();
    void recordAfterTornLineKeepsBoth();
    void recordErrorsReachCaller();
    void readAllSkipsDamagedLines();
    void damageIsCounted_data();
    void damageIsCounted();
    void damageNotesSayWhat_data();
    void damageNotesSayWhat();
    void readAllFillsMissingKeys();
    void tailTakesLastEntries_data();
    void tailTakesLastEntries();
    void inverseAction_data();
    void inverseAction();
    void inverseOfLoggedAddIsBuiltAfresh();
    void batchFieldsRoundTripAndOlderLinesLoad();
    void verdictsFoldIntoTheirChanges();
};

void TestChangelog::recordWritesOneOrderedLine()
{
    cvn::test::DataFolder data;
    const ChangeEntry entry = record_logged(sample_action(), util::RESULT_OK);
    QCOMPARE(util::changelog_path(), util::app_data_dir() / "changelog.jsonl");
    const std::string text = cvn::test::read_file(util::changelog_path());
    // Keys in their fixed order, non-ASCII kept as it is, one line ended by a line feed.
    const std::string expected = "{\"ts\":\"" + entry.ts +
                                 "\",\"source\":\"user\",\"setting\":\"exclusion:path\",\"kind\":\"add\","
                                 "\"oldValue\":null,\"newValue\":\"C:\\\\Daten\\\\Prüfung\","
                                 "\"command\":\"Add-MpPreference -ExclusionPath 'C:\\\\Daten\\\\Prüfung'\","
                                 "\"description\":\"Add path exclusion: C:\\\\Daten\\\\Prüfung\","
                                 "\"result\":\"ok\",\"error\":null}\n";
    QCOMPARE(QString::fromStdString(text), QString::fromStdString(expected));
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$"))
                .match(QString::fromStdString(entry.ts))
                .hasMatch());
}

void TestChangelog::recordRoundTrips_data()
{
    QTest::addColumn<std::optional<json>>("old_value");
    QTest::addColumn<std::optional<json>>("new_value");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("source");
    QTest::addRow("flag") << std::optional<json>(true) << std::optional<json>(false) << "ok"
                          << ""
                          << "user";
    QTest::addRow("integer") << std::optional<json>(0) << std::optional<json>(2) << "ok"
                             << ""
                             << "profile";
    QTest::addRow("rule mode text") << std::optional<json>("AuditMode") << std::optional<json>("Enabled") << "ok"
                                    << ""
                                    << "learning-block";
    QTest::addRow("list value") << std::optional<json>(json::array({"a", "ü"})) << std::optional<json>() << "ok"
                                << ""
                                << "rollback";
    QTest::addRow("failed action") << std::optional<json>() << std::optional<json>("C:\\x") << "error"
                                   << "Zugriff verweigert: 0x80070005"
                                   << "undo";
}

void TestChangelog::recordRoundTrips()
{
    QFETCH(std::optional<json>, old_value);
    QFETCH(std::optional<json>, new_value);
    QFETCH(QString, result);
    QFETCH(QString, error);
    QFETCH(QString, source);
    cvn::test::DataFolder data;
    Action action = sample_action();
    action.old_value = old_value;
    action.new_value = new_value;
    util::RecordOptions options{.source = source.toStdString(), .ts = "2026-07-11T20:56:00"};
    if (!error.isEmpty())
        options.error = error.toStdString();

    const Action first = backend::Action{.description = "first", .setting_key = "k", .kind = "scan"};
    record_logged(first, util::RESULT_OK, {.ts = "2026-07-11T20:55:00"});
    const ChangeEntry written = record_logged(action, result.toStdString(), options);
    QCOMPARE(QString::fromStdString(written.source), source);
    QCOMPARE(QString::fromStdString(written.result), result);
    QVERIFY(written.old_value == old_value);
    QVERIFY(written.new_value == new_value);
    QCOMPARE(written.error.has_value(), !error.isEmpty());

    const std::vector<ChangeEntry> entries = util::read_all().entries;
    QCOMPARE(entries.size(), std::size_t{2});
    QCOMPARE(QString::fromStdString(entries[0].description), QStringLiteral("first"));
    compare_entries(entries[1], written);
    QVERIFY(entries[1].old_value == old_value);
    QVERIFY(entries[1].new_value == new_value);
    QVERIFY(entries[1].error == written.error);
}

void TestChangelog::recordRefusesUnknownResult()
{
    cvn::test::DataFolder data;
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, record_logged(sample_action(), "OK"));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, record_logged(sample_action(), ""));
    QVERIFY(!fs::exists(util::changelog_path()));
}

void TestChangelog::recordAfterTornLineKeepsBoth()
{
    cvn::test::DataFolder data;
    const fs::path path = data.path() / "log" / "changelog.jsonl";
    record_logged(sample_action(), util::RESULT_OK, {.path = path}); // creates the folder
    // A crash cut the second line short.
    std::ofstream(path, std::ios::binary | std::ios::app) << "{\"ts\": \"2026-07-11T20:56:01\", \"sou";
    Action next = sample_action();
    next.description = "after the tear";
    record_logged(next, util::RESULT_OK, {.path = path});

    const util::ChangeLog log = util::read_all(path);
    const std::vector<ChangeEntry>& entries = log.entries;
    QCOMPARE(entries.size(), std::size_t{2});
    // The torn line got its line end before the next one: now a damaged line among whole ones, still counted.
    QCOMPARE(log.damage.unreadable_lines, std::size_t{1});
    QVERIFY(!log.damage.last_line_cut);
    QCOMPARE(QString::fromStdString(entries[0].description), QString::fromStdString(sample_action().description));
    QCOMPARE(QString::fromStdString(entries[1].description), QStringLiteral("after the tear"));
    const std::string text = cvn::test::read_file(path);
    QVERIFY(text.find("\"sou\n{\"ts\"") != std::string::npos);
    QVERIFY(text.ends_with("}\n"));
}

void TestChangelog::recordErrorsReachCaller()
{
    cvn::test::DataFolder data;
    // Root ignores permission bits: a file where the folder belongs, and a
    // folder where the file belongs, make the log unwritable.
    const fs::path blocker = data.path() / "blocker";
    write_bytes(blocker, "x");
    const fs::path folder_in_place = data.path() / "changelog.jsonl";
    fs::create_directory(folder_in_place);
    for (const fs::path& path : {blocker / "changelog.jsonl", folder_in_place})
    {
        try
        {
            record_logged(sample_action(), util::RESULT_OK, {.path = path});
            QFAIL("an unwritable change-log was written");
        }
        catch (const std::runtime_error& error)
        {
            QVERIFY2(std::string(error.what()).starts_with("Could not write the change-log "), error.what());
        }
    }
}

void TestChangelog::readAllSkipsDamagedLines()
{
    cvn::test::DataFolder data;
    const auto line = [](const char* description) {
        return "{\"ts\": \"t\", \"description\": \"" + std::string(description) + "\", \"result\": \"ok\"}";
    };
    const std::string content = line("one") + "\n" +            // good
                                "not json at all\n" +           // damaged middle line
                                "\n   \n" +                     // blank lines
                                "\t" + line("two") + "  \r\n" + // surrounded by white space
                                "\"a text\"\n" +                // JSON, but not an object
                                "{\"description\": \"bad \xff byte\"}\n" + line("three") + "\n" +
                                "[1, 2, 3]"; // last line a list, no line feed
    write_bytes(util::changelog_path(), content);

    const std::vector<ChangeEntry> entries = util::read_all().entries;
    QStringList descriptions;
    for (const ChangeEntry& e : entries)
        descriptions << QString::fromStdString(e.description);
    QCOMPARE(descriptions, QStringList({"one", "two", "bad \xef\xbf\xbd byte", "three"}));
    // Counted, not dropped: the text, the JSON text and the list (whole, so not cut off though last).
    QCOMPARE(util::read_all().damage.unreadable_lines, std::size_t{3});
    QVERIFY(!util::read_all().damage.last_line_cut);
    const util::ChangeLog missing = util::read_all(data.path() / "missing.jsonl");
    QVERIFY(missing.entries.empty() && !missing.damage.any());
}

void TestChangelog::damageIsCounted_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("unreadable");
    QTest::addColumn<bool>("cut");
    const QByteArray good = "{\"ts\": \"t\", \"result\": \"ok\"}";
    QTest::addRow("sound, blank lines no damage") << good + "\n\n  \n" + good + "\n" << 2 << 0 << false;
    QTest::addRow("sound without a last line end") << good + "\n" + good << 2 << 0 << false;
    QTest::addRow("two damaged lines") << good + "\nnot json\n" + good + "\n{\"ts\": \n" << 2 << 2 << false;
    QTest::addRow("last line cut off") << good + "\n" + good + "\n{\"ts\": \"2026-07-11T20:5" << 2 << 0 << true;
    QTest::addRow("damaged and cut off") << "[]\n" + good + "\n{\"ts\"" << 1 << 1 << true;
    QTest::addRow("a cut line with its line end is damage") << good + "\n{\"ts\": \"20\n" << 1 << 1 << false;
    QTest::addRow("only a cut line") << QByteArray("{\"ts\"") << 0 << 0 << true;
    QTest::addRow("a line over the bound") << good + "\n{\"description\": \"" + QByteArray(1 << 20, 'x') + "\"}\n"
                                           << 1 << 1 << false;
}

void TestChangelog::damageIsCounted()
{
    QFETCH(QByteArray, content);
    QFETCH(int, entries);
    QFETCH(int, unreadable);
    QFETCH(bool, cut);
    const util::ChangeLog log = util::parse_changelog(std::string_view(content.constData(), content.size()));
    QCOMPARE(log.entries.size(), std::size_t(entries));
    QCOMPARE(log.damage.unreadable_lines, std::size_t(unreadable));
    QCOMPARE(log.damage.last_line_cut, cut);
    CVN_COMPARE_JSON(log.damage.to_dict(), (json{{"unreadable_lines", unreadable}, {"last_line_cut", cut}}));

    // The file reads the same, and the tail keeps the whole file's counts.
    cvn::test::DataFolder data;
    write_bytes(util::changelog_path(), content.toStdString());
    const util::ChangeLog last = util::tail(1);
    QCOMPARE(last.entries.size(), std::size_t(std::min(entries, 1)));
    QCOMPARE(last.damage.unreadable_lines, std::size_t(unreadable));
    QCOMPARE(last.damage.last_line_cut, cut);
}

void TestChangelog::damageNotesSayWhat_data()
{
    QTest::addColumn<int>("unreadable");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<QStringList>("notes");
    QTest::addRow("sound") << 0 << false << QStringList();
    QTest::addRow("one line")
        << 1 << false
        << QStringList{"1 change-log line could not be read (damaged or not a change); it is left out here, and the "
                       "file keeps it."};
    QTest::addRow("two lines and a cut one")
        << 2 << true
        << QStringList{"2 change-log lines could not be read (damaged or not a change); they are left out here, and "
                       "the file keeps them.",
                       "The last change-log line was cut off, as when the program ended while writing it; it is left "
                       "out here, and the file keeps it."};
}

void TestChangelog::damageNotesSayWhat()
{
    QFETCH(int, unreadable);
    QFETCH(bool, cut);
    QFETCH(QStringList, notes);
    QStringList got;
    for (const std::string& note :
         util::changelog_damage_notes({.unreadable_lines = std::size_t(unreadable), .last_line_cut = cut}))
        got << QString::fromStdString(note);
    QCOMPARE(got, notes);
}

void TestChangelog::readAllFillsMissingKeys()
{
    const ChangeEntry empty = ChangeEntry::from_dict(json::object());
    CVN_COMPARE_JSON(empty.to_dict(), json::parse("{\"ts\": \"\", \"source\": \"\", \"setting\": \"\", \"kind\": \"\", "
                                                  "\"oldValue\": null, \"newValue\": null, \"command\": \"\", "
                                                  "\"description\": \"\", \"result\": \"\", \"error\": null}"));
    const ChangeEntry odd = ChangeEntry::from_dict(
        json::parse("{\"kind\": 5, \"oldValue\": {\"a\": [1]}, \"newValue\": false, \"error\": \"boom\"}"));
    QCOMPARE(QString::fromStdString(odd.kind), QStringLiteral("5"));
    CVN_COMPARE_JSON(*odd.old_value, json::parse("{\"a\": [1]}"));
    CVN_COMPARE_JSON(*odd.new_value, json(false));
    QCOMPARE(QString::fromStdString(odd.error.value_or("")), QStringLiteral("boom"));
}

void TestChangelog::tailTakesLastEntries_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QStringList>("expected");
    QTest::addRow("none") << 0 << QStringList();
    QTest::addRow("negative") << -3 << QStringList();
    QTest::addRow("last two") << 2 << QStringList({"b", "c"});
    QTest::addRow("more than there are") << 20 << QStringList({"a", "b", "c"});
}

void TestChangelog::tailTakesLastEntries()
{
    QFETCH(int, n);
    QFETCH(QStringList, expected);
    cvn::test::DataFolder data;
    for (const char* d : {"a", "b", "c"})
        record_logged(Action{.description = d, .kind = "scan"}, util::RESULT_OK);
    QStringList got;
    for (const ChangeEntry& e : util::tail(n).entries)
        got << QString::fromStdString(e.description);
    QCOMPARE(got, expected);
}

void TestChangelog::inverseAction_data()
{
    QTest::addColumn<ChangeEntry>("entry");
    QTest::addColumn<ActionMaker>("expected"); // builds the expected inverse, or nullopt
    const auto none = [] { return ActionMaker([] { return std::optional<Action>(); }); };
    const auto built = [](std::function<Action()> make) {
        return ActionMaker([make] { return std::optional(undo(make())); });
    };
    const std::string rule_key = std::string("asr:exclusion:") + RULE_GUID;

    for (const char* kind : {"path", "process", "extension", "ip"})
    {
        const std::string value = std::string(kind) == "ip"          ? "10.0.0.1"
                                  : std::string(kind) == "extension" ? ".ps1"
                                                                     : "C:\\Tools\\x.exe";
        QTest::addRow("add exclusion:%s", kind)
            << logged("add", std::string("exclusion:") + kind, std::nullopt, json(value))
            << built([=] { return backend::remove_exclusion_action(kind, value); });
        QTest::addRow("remove exclusion:%s", kind)
            << logged("remove", std::string("exclusion:") + kind, json(value), std::nullopt)
            << built([=] { return backend::add_exclusion_action(kind, value); });
    }
    QTest::addRow("re-add normalises the logged path")
        << logged("remove", "exclusion:path", json("file:_C:\\x\\y.exe"), std::nullopt)
        << built([] { return backend::add_exclusion_action("path", "C:\\x\\y.exe"); });
    QTest::addRow("remove uses a device path verbatim")
        << logged("add", "exclusion:process", std::nullopt, json("\\Device\\HarddiskVolume3\\a.exe"))
        << built([] { return backend::remove_exclusion_action("process", "\\Device\\HarddiskVolume3\\a.exe"); });
    QTest::addRow("unknown exclusion kind")
        << logged("add", "exclusion:registry", std::nullopt, json("HKLM")) << none();
    QTest::addRow("add without a value") << logged("add", "exclusion:path", std::nullopt, std::nullopt) << none();
    QTest::addRow("remove without a value")
        << logged("remove", "exclusion:path", std::nullopt, json("C:\\a")) << none();

    QTest::addRow("add global ASR exclusion") << logged("add", "asr:exclusion:global", std::nullopt, json("C:\\a"))
                                              << built([] { return backend::remove_global_exclusion_action("C:\\a"); });
    QTest::addRow("remove global ASR exclusion")
        << logged("remove", "asr:exclusion:global", json("C:\\a"), std::nullopt)
        << built([] { return backend::add_global_exclusion_action(std::string("C:\\a")); });
    QTest::addRow("re-add of container notation only")
        << logged("remove", "asr:exclusion:global", json("->x"), std::nullopt) << none();
    QTest::addRow("remove of container notation verbatim")
        << logged("add", "asr:exclusion:global", std::nullopt, json("->x"))
        << built([] { return backend::remove_global_exclusion_action("->x"); });
    QTest::addRow("add per-rule ASR exclusion")
        << logged("add", rule_key, std::nullopt, json("C:\\b.exe"))
        << built([] { return backend::remove_rule_specific_exclusion_action(RULE_GUID, "C:\\b.exe"); });
    QTest::addRow("remove per-rule ASR exclusion")
        << logged("remove", rule_key, json("C:\\b.exe"), std::nullopt)
        << built([] { return backend::add_rule_specific_exclusion_action(RULE_GUID, std::string("C:\\b.exe")); });
    QTest::addRow("per-rule key with an invalid GUID")
        << logged("add", "asr:exclusion:not-a-guid", std::nullopt, json("C:\\b.exe")) << none();

    QTest::addRow("add allowed app") << logged("add", "cfa:allowed_app", std::nullopt, json("C:\\app.exe"))
                                     << built([] { return backend::remove_cfa_allowed_app_action("C:\\app.exe"); });
    QTest::addRow("remove allowed app") << logged("remove", "cfa:allowed_app", json("C:\\app.exe"), std::nullopt)
                                        << built([] { return backend::add_cfa_allowed_app_action("C:\\app.exe"); });
    QTest::addRow("add protected folder")
        << logged("add", "cfa:protected_folder", std::nullopt, json("D:\\Daten"))
        << built([] { return backend::remove_cfa_protected_folder_action("D:\\Daten"); });
    QTest::addRow("remove protected folder")
        << logged("remove", "cfa:protected_folder", json("D:\\Daten"), std::nullopt)
        << built([] { return backend::add_cfa_protected_folder_action("D:\\Daten"); });
    QTest::addRow("list key without an inverse") << logged("add", "cfa:other", std::nullopt, json("x")) << none();

    QTest::addRow("set flag") << logged("set", "realtime_monitoring", json(true), json(false)) << built([] {
        return backend::set_setting_action(*cvn::model::setting_by_key("realtime_monitoring"), true, false);
    });
    QTest::addRow("set level") << logged("set", "cloud_block_level", json(2), json(4)) << built([] {
        return backend::set_setting_action(*cvn::model::setting_by_key("cloud_block_level"), 2, 4);
    });
    QTest::addRow("set without new value")
        << logged("set", "pua_protection", json(0), std::nullopt)
        << built([] { return backend::set_setting_action(*cvn::model::setting_by_key("pua_protection"), 0); });
    QTest::addRow("set without old value") << logged("set", "cloud_block_level", std::nullopt, json(4)) << none();
    QTest::addRow("set of a key no longer in the catalog") << logged("set", "gone_setting", json(1), json(0)) << none();
    QTest::addRow("set of a read-only row") << logged("set", "tamper_protection", json(true), json(false)) << none();
    QTest::addRow("set of an invalid old value") << logged("set", "cloud_block_level", json("high"), json(4)) << none();
    QTest::addRow("Network Protection server opt-in")
        << logged("set", backend::build_np_server_optin_action().setting_key, json(false), json(true)) << none();

    QTest::addRow("rule mode") << logged("asr", std::string("asr:") + RULE_GUID, json("AuditMode"), json("Enabled"))
                               << built([] {
                                      return backend::set_rule_action(RULE_GUID, json("AuditMode"), json("Enabled"));
                                  });
    QTest::addRow("rule mode as a code") << logged("asr", std::string("asr:") + RULE_GUID, json(0), json(1))
                                         << built([] { return backend::set_rule_action(RULE_GUID, json(0), json(1)); });
    QTest::addRow("rule mode without old value")
        << logged("asr", std::string("asr:") + RULE_GUID, std::nullopt, json("Enabled")) << none();
    QTest::addRow("rule mode with an invalid GUID")
        << logged("asr", "asr:not-a-guid", json("AuditMode"), json("Enabled")) << none();
    QTest::addRow("rule mode key without a colon")
        << logged("asr", RULE_GUID, json("AuditMode"), json("Enabled")) << none();
    QTest::addRow("rule mode with an invalid mode")
        << logged("asr", std::string("asr:") + RULE_GUID, json("Sometimes"), json("Enabled")) << none();

    QTest::addRow("scan") << logged("scan", "scan:quick", std::nullopt, std::nullopt) << none();
    QTest::addRow("signature update") << logged("signature", "signatures:update", std::nullopt, std::nullopt) << none();
    QTest::addRow("failed add") << logged("add", "exclusion:path", std::nullopt, json("C:\\a"), "error") << none();
    QTest::addRow("failed set") << logged("set", "cloud_block_level", json(2), json(4), "error") << none();
    QTest::addRow("unknown kind") << logged("delete", "exclusion:path", json("C:\\a"), json("C:\\a")) << none();
}

void TestChangelog::inverseAction()
{
    QFETCH(ChangeEntry, entry);
    QFETCH(ActionMaker, expected);
    const std::optional<Action> want = expected();
    const std::optional<Action> got = backend::inverse_action(entry);
    QCOMPARE(got.has_value(), want.has_value());
    if (got)
        CVN_COMPARE_JSON(got->to_dict(), want->to_dict());
}

void TestChangelog::inverseOfLoggedAddIsBuiltAfresh()
{
    // Through the file, with the command edited by hand: undo never reads it.
    cvn::test::DataFolder data;
    record_logged(backend::add_exclusion_action("path", "C:\\Tools"), util::RESULT_OK);
    std::string text = cvn::test::read_file(util::changelog_path());
    const std::string logged_command = "Add-MpPreference -ExclusionPath 'C:\\\\Tools'";
    QVERIFY2(text.find(logged_command) != std::string::npos, text.c_str());
    const std::string unedited = text;
    text.replace(text.find(logged_command), logged_command.size(), "Format-Volume -DriveLetter C");
    write_bytes(util::changelog_path(), text);

    const std::vector<ChangeEntry> entries = util::read_all().entries;
    QCOMPARE(entries.size(), std::size_t{1});
    const std::optional<Action> inverse = backend::inverse_action(entries[0]);
    QVERIFY(inverse);
    cvn::test::compare_action(*inverse, "Undo: Remove path exclusion: C:\\Tools",
                              "Remove-MpPreference -ExclusionPath 'C:\\Tools'", "exclusion:path", "remove",
                              json("C:\\Tools"), std::nullopt, {"exclusion", "path"});
    QCOMPARE(QString::fromStdString(inverse->note), QStringLiteral("undo"));

    write_bytes(util::changelog_path(), unedited);
    CVN_COMPARE_JSON(backend::inverse_action(util::read_all().entries.at(0))->to_dict(), inverse->to_dict());
}

void TestChangelog::batchFieldsRoundTripAndOlderLinesLoad()
{
    cvn::test::DataFolder data;
    const json reverts = json{{"batch", "00aa"}, {"index", 3}};
    const ChangeEntry written =
        record_logged(sample_action(), util::RESULT_UNCHANGED,
                      {.ts = "2026-07-11T20:56:00", .batch = "11bb", .index = 4, .changed = false, .reverts = reverts});
    const std::string text = cvn::test::read_file(util::changelog_path());
    // The newer keys follow the older ones, so a line stays readable for what read it before.
    QVERIFY2(text.find("\"result\":\"unchanged\",\"error\":null,\"batch\":\"11bb\",\"index\":4,\"changed\":false,"
                       "\"reverts\":{\"batch\":\"00aa\",\"index\":3}}\n") != std::string::npos,
             text.c_str());
    const ChangeEntry read = util::read_all().entries.at(0);
    compare_entries(read, written);
    QCOMPARE(read.batch, std::optional<std::string>("11bb"));
    QCOMPARE(read.index, std::optional<std::int64_t>(4));
    QCOMPARE(read.changed, std::optional<bool>(false));
    // A list change that changed nothing, and an undo that found the value moved on, have nothing to undo.
    QVERIFY(!backend::inverse_action(read));
    record_logged(sample_action(), util::RESULT_SKIPPED);
    record_logged(sample_action(), util::RESULT_NOT_EFFECTIVE);
    QCOMPARE(util::read_all().entries.size(), std::size_t{3});
    QVERIFY(!backend::inverse_action(util::read_all().entries.at(1)));

    // A line written before these keys existed reads as before: a batch of its own.
    const std::vector<ChangeEntry> old = util::read_all(cvn::test::data_file("changelog/before_batches.jsonl")).entries;
    QCOMPARE(old.size(), std::size_t{3});
    for (const ChangeEntry& e : old)
        QVERIFY(!e.batch && !e.index && !e.changed && !e.reverts);
    QVERIFY(!old[0].to_dict().contains("batch"));
    QVERIFY(backend::inverse_action(old[1]));
}

void TestChangelog::verdictsFoldIntoTheirChanges()
{
    auto line = [](const char* result, std::optional<std::string> batch, std::optional<std::int64_t> index) {
        ChangeEntry e = logged("set", "cloud_block_level", json(0), json(2), result);
        e.batch = std::move(batch);
        e.index = index;
        return e;
    };
    const std::vector<ChangeEntry> folded =
        util::with_verdicts({line("ok", "b1", 0), line("ok", "b1", 1), line("ok", std::nullopt, std::nullopt),
                             line("not_effective", "b1", 1), line("not_effective", std::nullopt, std::nullopt),
                             line("not_effective", "b9", 0)});
    QCOMPARE(folded.size(), std::size_t{3});
    QCOMPARE(folded[0].result, std::string("ok"));
    QCOMPARE(folded[1].result, std::string("not_effective"));
    QCOMPARE(folded[2].result, std::string("ok"));
}

QTEST_GUILESS_MAIN(TestChangelog)
#include "tst_changelog.moc"
