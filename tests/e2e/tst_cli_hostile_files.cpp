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
        const json& entries = document.is_array() ? document : document.value("entries", json::array());
        QCOMPARE(entries.size(), std::size_t(2));
    }

    void a_deep_learning_session()
    {
        std::ofstream(data("learning.json"), std::ios::binary) << nested(40 * 1024);
        const CliRun r = run_cvn({"learn", "status"});
        QVERIFY2(r.code == 0, r.describe().c_str());
        QVERIFY2(has_text(r.out, "No learning phase is running."), r.describe().c_str());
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
