// cvn-test-label: integration
// Files that someone else could have written, deeply nested to exhaust the stack of a naive reader, handed to
// the real command line: a snapshot named to a rollback or planted among the backups, a change-log line, the
// learning session, the Tamper Protection observations and the settings. Each is refused like a damaged file
// and the command goes on (or stops with a message); none crashes it.
#include "cli_run.h"
#include "cvn_test.h"
#include "sim_case.h"

#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>

using cvn::json;
using cvn::test::CliRun;
using cvn::test::run_cvn;

namespace
{
std::string nested(std::size_t bytes)
{
    return "{\"state\": " + std::string(bytes / 2, '[') + std::string(bytes / 2, ']') + "}";
}

bool has_text(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}
} // namespace

class TestCliHostileFiles : public QObject
{
    Q_OBJECT

    std::unique_ptr<cvn::test::SimCase> m_sim;

    std::filesystem::path data(const std::string& name) const
    {
        const std::filesystem::path path = m_sim->data_path() / "Corvane" / name;
        std::filesystem::create_directories(path.parent_path());
        return path;
    }

private Q_SLOTS:
    void init() { m_sim = std::make_unique<cvn::test::SimCase>(); }
    void cleanup() { m_sim.reset(); }

    void a_deep_snapshot_named_to_a_rollback()
    {
        const std::filesystem::path file = m_sim->root() / "snapshot.json";
        std::ofstream(file, std::ios::binary) << nested(120 * 1024);
        const CliRun r = run_cvn({"rollback", QString::fromStdString(file.string()), "--dry-run"});
        QVERIFY2(r.code == 2, r.describe().c_str());
        QVERIFY2(has_text(r.err, "is not a usable snapshot"), r.describe().c_str());
    }

    void a_deep_snapshot_planted_among_the_backups()
    {
        std::ofstream(data("backups/snapshot-20260711-205600-aaaaaa.json"), std::ios::binary) << nested(120 * 1024);
        const CliRun listed = run_cvn({"snapshot", "--list", "--json"});
        QVERIFY2(listed.code == 0, listed.describe().c_str());
        QVERIFY2(!listed.document().is_discarded(), listed.describe().c_str());
        const CliRun r = run_cvn({"rollback", "--dry-run"});
        QVERIFY2(r.code == 1, r.describe().c_str());
        QVERIFY2(!r.err.empty(), r.describe().c_str());
    }

    void a_deep_change_log_line()
    {
        const json good = {{"ts", "2026-07-11T20:56:00"},
                           {"source", "user"},
                           {"setting", "exclusion:path"},
                           {"kind", "add"},
                           {"oldValue", nullptr},
                           {"newValue", "D:\\Builds"},
                           {"command", "Add-MpPreference -ExclusionPath 'D:\\Builds'"},
                           {"description", "Add path exclusion: D:\\Builds"},
                           {"result", "ok"},
                           {"error", nullptr}};
        std::ofstream(data("changelog.jsonl"), std::ios::binary)
            << good.dump() << "\n"
            << "{\"ts\": \"2026-07-11T20:57:00\", \"newValue\": " << std::string(50 * 1024, '[')
            << std::string(50 * 1024, ']') << "}\n"
            << good.dump() << "\n";
        const CliRun r = run_cvn({"history", "--json"});
        QVERIFY2(r.code == 0, r.describe().c_str());
        const json document = r.document();
        QVERIFY2(!document.is_discarded(), r.describe().c_str());
        QCOMPARE(document["entries"].size(), std::size_t(2));
        // Refused like a damaged line, and counted as one.
        CVN_COMPARE_JSON(document["changelog_damage"], (json{{"unreadable_lines", 1}, {"last_line_cut", false}}));
    }

    // A damaged log never reads as a short or an empty one: history, undo and the report say what they could not
    // read, in text and in JSON.
    void a_damaged_change_log_is_said_everywhere()
    {
        const json good = {{"ts", "2026-07-11T20:56:00"},
                           {"source", "user"},
                           {"setting", "exclusion:path"},
                           {"kind", "add"},
                           {"oldValue", nullptr},
                           {"newValue", "D:\\Builds"},
                           {"command", "Add-MpPreference -ExclusionPath 'D:\\Builds'"},
                           {"description", "Add path exclusion: D:\\Builds"},
                           {"result", "ok"},
                           {"error", nullptr}};
        const std::string damaged = "1 change-log line could not be read";
        const std::string cut = "The last change-log line was cut off";
        std::ofstream(data("changelog.jsonl"), std::ios::binary)
            << good.dump() << "\n{\"ts\": \"2026-07-11T20:57:00\", \"setting\"\n{\"ts\": \"2026-07-11T20:58";

        const CliRun history = run_cvn({"history"});
        QVERIFY2(history.code == 0, history.describe().c_str());
        QVERIFY2(has_text(history.out, "Add path exclusion") && has_text(history.out, damaged) &&
                     has_text(history.out, cut),
                 history.describe().c_str());
        const CliRun listed = run_cvn({"history", "--json"});
        QVERIFY2(listed.code == 0 && has_text(listed.err, damaged), listed.describe().c_str());
        CVN_COMPARE_JSON(listed.document()["changelog_damage"],
                         (json{{"unreadable_lines", 1}, {"last_line_cut", true}}));

        const CliRun undo = run_cvn({"undo", "--dry-run", "--json"});
        QVERIFY2(undo.code == 0, undo.describe().c_str());
        QVERIFY2(has_text(undo.err, damaged) && has_text(undo.err, cut), undo.describe().c_str());
        CVN_COMPARE_JSON(undo.document()["changelog_damage"], (json{{"unreadable_lines", 1}, {"last_line_cut", true}}));

        for (const char* name : {"report.html", "report.csv", "report.json"})
        {
            const std::filesystem::path file = m_sim->root() / name;
            const CliRun report = run_cvn({"report", QString::fromStdString(file.string())});
            QVERIFY2(report.code == 0 && has_text(report.out, damaged), report.describe().c_str());
            const std::string text = cvn::test::read_file(file);
            if (file.extension() == ".json")
                CVN_COMPARE_JSON(json::parse(text)["changelog_damage"],
                                 (json{{"unreadable_lines", 1}, {"last_line_cut", true}}));
            else
                QVERIFY2(has_text(text, damaged) && has_text(text, cut), name);
        }

        // Nothing readable is left: not "empty", and undo says why it finds nothing.
        std::ofstream(data("changelog.jsonl"), std::ios::binary) << "{\"ts\": \"2026-07-11T20:57:00\", \"set\n";
        const CliRun none = run_cvn({"history"});
        QVERIFY2(none.code == 0 && has_text(none.out, damaged), none.describe().c_str());
        QVERIFY2(!has_text(none.out, "The change-log is empty."), none.describe().c_str());
        const CliRun nothing = run_cvn({"undo", "--yes"});
        QVERIFY2(nothing.code == 0 && has_text(nothing.out, damaged) && has_text(nothing.out, "Nothing to undo."),
                 nothing.describe().c_str());
    }

    // Texts planted in the program's files are shortened wherever a listing shows them, so the listing stays
    // small; the files and the JSON keep them whole.
    void planted_huge_texts_stay_small_in_listings()
    {
        const std::string label(16u << 20, 'L');
        std::ofstream(data("backups/snapshot-20260711-205600-aaaaaa.json"), std::ios::binary) << json{
            {"kind", "cvn-snapshot"},
            {"created", "2026-07-11T20:56:00"},
            {"label", label},
            {"state", json::object()}}.dump();
        const CliRun list = run_cvn({"snapshot", "--list"});
        QVERIFY2(list.code == 0, list.err.c_str());
        QVERIFY2(list.out.size() < 8000, list.out.substr(0, 2000).c_str());
        QVERIFY2(has_text(list.out, "more characters)"), list.out.substr(0, 2000).c_str());

        const std::string description(900 * 1000, 'D');
        json line = {{"ts", "2026-07-11T20:56:00"},
                     {"source", "user"},
                     {"setting", "exclusion:path"},
                     {"kind", "add"},
                     {"oldValue", nullptr},
                     {"newValue", std::string(60000, 'V')},
                     {"description", description},
                     {"result", "ok"},
                     {"error", nullptr}};
        std::ofstream(data("changelog.jsonl"), std::ios::binary) << line.dump() << "\n";
        const CliRun history = run_cvn({"history"});
        QVERIFY2(history.code == 0, history.err.c_str());
        QVERIFY2(history.out.size() < 8000, history.out.substr(0, 2000).c_str());
        QVERIFY2(has_text(history.out, "more characters)"), history.out.substr(0, 2000).c_str());
        const CliRun whole = run_cvn({"history", "--json"});
        QCOMPARE(whole.document()["entries"][0]["description"].get<std::string>().size(), description.size());
    }

    void a_deep_learning_session()
    {
        std::ofstream(data("learning.json"), std::ios::binary) << nested(40 * 1024);
        const CliRun r = run_cvn({"learn", "status"});
        QVERIFY2(r.code == 1, r.describe().c_str());
        QVERIFY2(has_text(r.err, "learning.json is damaged"), r.describe().c_str());
    }

    void deep_observations_and_settings()
    {
        std::ofstream(data("tamper_observed.json"), std::ios::binary) << nested(100 * 1024);
        std::ofstream(data("config.json"), std::ios::binary) << nested(100 * 1024);
        const CliRun r = run_cvn({"status", "--json"});
        QVERIFY2(r.code == 0, r.describe().c_str());
        QVERIFY2(!r.document().is_discarded(), r.describe().c_str());
        const CliRun presets = run_cvn({"presets"});
        QVERIFY2(presets.code == 0, presets.describe().c_str());
    }
};

QTEST_GUILESS_MAIN(TestCliHostileFiles)
#include "tst_cli_hostile_files.moc"
