// cvn-test-label: integration
// What the lists, undo, verification and batches tell: the real cvn program against the stand-in, each case on its
// own machine file, with the machine file, the change-log and the snapshots as the witnesses of what happened.
#include "cli_run.h"
#include "cvn_test.h"
#include "model/asr_rules.h"
#include "sim_case.h"
#include "util/changelog.h"
#include "util/snapshots.h"

#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

using cvn::json;
using cvn::test::CliRun;
using cvn::test::run_cvn;

namespace
{
// The demo machine's rule 3 (persistence through WMI event subscription) and its path exclusions.
const std::string RULE_3 = "e6db77e5-3df2-4cf1-b95a-636979351e5b";
const std::string DEMO_PATH = "D:\\VMs";

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

bool list_has(const json& list, const std::string& value)
{
    return list.is_array() && std::find(list.begin(), list.end(), json(value)) != list.end();
}

QString q(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

json rule_mode(const json& prefs, const std::string& guid)
{
    const json& ids = prefs["AttackSurfaceReductionRules_Ids"];
    for (std::size_t i = 0; ids.is_array() && i < ids.size(); ++i)
    {
        if (cvn::model::normalize_guid(ids[i].get<std::string>()) == guid)
            return prefs["AttackSurfaceReductionRules_Actions"][i];
    }
    return nullptr;
}

void set_rule_mode(json& prefs, const std::string& guid, int code)
{
    json& ids = prefs["AttackSurfaceReductionRules_Ids"];
    for (std::size_t i = 0; i < ids.size(); ++i)
    {
        if (cvn::model::normalize_guid(ids[i].get<std::string>()) == guid)
        {
            prefs["AttackSurfaceReductionRules_Actions"][i] = code;
            return;
        }
    }
    ids.push_back(guid);
    prefs["AttackSurfaceReductionRules_Actions"].push_back(code);
}
} // namespace

class TestCliLists : public QObject
{
    Q_OBJECT

    std::unique_ptr<cvn::test::SimCase> m_sim;

    std::vector<cvn::util::ChangeEntry> changelog() const
    {
        return cvn::util::read_all(m_sim->data_path() / "Corvane" / "changelog.jsonl").entries;
    }

    std::vector<std::filesystem::path> snapshot_files() const
    {
        std::vector<std::filesystem::path> out;
        const std::filesystem::path dir = m_sim->data_path() / "Corvane" / "backups";
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir, ec))
            out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }

    json snapshot_document(const std::filesystem::path& path) const { return json::parse(cvn::test::read_file(path)); }

    void tamper_off() const
    {
        m_sim->edit([](json& m) { m["defender"]["status"]["IsTamperProtected"] = false; });
    }

private Q_SLOTS:
    void init() { m_sim = std::make_unique<cvn::test::SimCase>(); }
    void cleanup() { m_sim.reset(); }

    void list_changes_are_read_back_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("changes");
        QTest::addRow("remove of an entry that is not there")
            << QStringList{"exclusion", "remove", "path", "C:\\nothere"} << "ExclusionPath"
            << "C:\\nothere" << false;
        QTest::addRow("add of an entry already there")
            << QStringList{"exclusion", "add", "path", QString::fromStdString(DEMO_PATH)} << "ExclusionPath"
            << QString::fromStdString(DEMO_PATH) << false;
        QTest::addRow("protected folder removed that is not protected")
            << QStringList{"cfa", "remove-folder", "C:\\Nope"} << "ControlledFolderAccessProtectedFolders"
            << "C:\\Nope" << false;
        QTest::addRow("new entry") << QStringList{"exclusion", "add", "path", "D:\\Cache"} << "ExclusionPath"
                                   << "D:\\Cache" << true;
    }
    // Without elevation the lists cannot be seen, so what an add or remove did is read back on the elevated
    // side: one that changed nothing is said and logged so and can never be undone into a change.
    void list_changes_are_read_back()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(bool, changes);
        const json before = m_sim->prefs()[field.toStdString()];

        const CliRun r = run_cvn(args << "--yes"
                                      << "--json");
        QVERIFY2(r.code == 0, r.describe().c_str());
        const json report = r.document();
        CVN_COMPARE_JSON(report["results"][0]["changed"], json(changes));
        const auto log = changelog();
        QCOMPARE(log.size(), std::size_t(1));
        QCOMPARE(log[0].result, std::string(changes ? "ok" : "unchanged"));
        QCOMPARE(log[0].changed, std::optional<bool>(changes));
        QCOMPARE(log[0].batch, std::optional<std::string>(report["batch"].get<std::string>()));

        const CliRun undo = run_cvn({"undo", "--yes"});
        QVERIFY2(undo.code == 0, undo.describe().c_str());
        if (!changes)
        {
            QVERIFY2(contains(undo.out, "Nothing to undo."), undo.out.c_str());
            CVN_COMPARE_JSON(m_sim->prefs()[field.toStdString()], before);
            const CliRun text = run_cvn(args.mid(0, args.size() - 2) << "--yes");
            QVERIFY2(contains(text.out, "Applied 0 change(s); 0 failed; 0 skipped.") &&
                         contains(text.out, "Changed nothing (the list was already so):\n- "),
                     text.out.c_str());
        }
        else
        {
            QVERIFY(!list_has(m_sim->prefs()[field.toStdString()], value.toStdString()));
            CVN_COMPARE_JSON(m_sim->prefs()[field.toStdString()], before);
        }
    }

    // Each apply's snapshot is completed with the lists the transaction read on the elevated side, and says so.
    void snapshot_holds_the_lists_read_elevated()
    {
        tamper_off();
        const json machine_paths = m_sim->prefs()["ExclusionPath"];
        const CliRun r = run_cvn({"set", "cloud_block_level", "2", "--yes", "--json"});
        QVERIFY2(r.code == 0, r.describe().c_str());
        const auto files = snapshot_files();
        QCOMPARE(files.size(), std::size_t(1));
        const json doc = snapshot_document(files[0]);
        CVN_COMPARE_JSON(doc["lists_read_elevated"], json(true));
        QCOMPARE(doc["lists_read_at"].get<std::string>().size(), std::size_t(19));
        CVN_COMPARE_JSON(doc["label"], json("cvn set cloud_block_level 2"));
        CVN_COMPARE_JSON(doc["changes"], json(1));
        CVN_COMPARE_JSON(doc["batch"], r.document()["batch"]);
        CVN_COMPARE_JSON(doc["state"]["exclusions"]["path"], machine_paths);
        CVN_COMPARE_JSON(doc["state"]["prefs"]["ExclusionPath"], machine_paths);
        CVN_COMPARE_JSON(doc["state"]["asr_global_exclusions"], m_sim->prefs()["AttackSurfaceReductionOnlyExclusions"]);
        QVERIFY(!std::filesystem::exists(files[0].string() + ".tmp"));

        // A snapshot taken on demand by a process that is not elevated holds no lists, and its label is the one
        // given; the list shows both with the number of changes.
        const CliRun manual = run_cvn({"snapshot", "--label", "before the upgrade"});
        QVERIFY2(manual.code == 0, manual.describe().c_str());
        const CliRun list = run_cvn({"snapshot", "--list", "--json"});
        QCOMPARE(list.code, 0);
        const json rows = list.document();
        QCOMPARE(rows.size(), std::size_t(2));
        CVN_COMPARE_JSON(rows[0]["label"], json("before the upgrade"));
        CVN_COMPARE_JSON(rows[0]["lists_read_elevated"], json(false));
        CVN_COMPARE_JSON(rows[0]["changes"], json(nullptr));
        CVN_COMPARE_JSON(rows[1]["label"], json("cvn set cloud_block_level 2"));
        CVN_COMPARE_JSON(rows[1]["changes"], json(1));
        const CliRun text = run_cvn({"snapshot", "--list"});
        QVERIFY2(contains(text.out, "not read") && contains(text.out, "upgrade"), text.out.c_str());
    }

    // A policy that hides the lists even from administrators: they are unreadable, never empty, also in the
    // elevated read, the transaction's verdict and the snapshot.
    void lists_hidden_from_administrators_stay_unreadable()
    {
        m_sim->edit([](json& m) { m["faults"]["lists_hidden_from_admins"] = true; });
        const CliRun read = run_cvn({"exclusions", "--elevated", "--json"});
        QVERIFY2(read.code == 0, read.describe().c_str());
        const json lists = read.document();
        QVERIFY(lists["exclusions"].contains("path") && lists["exclusions"]["path"].is_null());
        QVERIFY(lists["exclusions"]["ip"].is_null());
        CVN_COMPARE_JSON(lists["cfa"]["protected_folders"], m_sim->prefs()["ControlledFolderAccessProtectedFolders"]);
        const CliRun text = run_cvn({"exclusions", "--elevated"});
        QVERIFY2(contains(text.out, "Path exclusions\n  (only administrators can read it)"), text.out.c_str());

        const CliRun r = run_cvn({"exclusion", "add", "path", DEMO_PATH.c_str(), "--yes", "--json"});
        QVERIFY2(r.code == 0, r.describe().c_str());
        CVN_COMPARE_JSON(r.document()["results"][0]["changed"], json(nullptr));
        const auto log = changelog();
        QCOMPARE(log.size(), std::size_t(1));
        QCOMPARE(log[0].result, std::string("ok"));
        QVERIFY(!log[0].changed);
        const json doc = snapshot_document(snapshot_files().at(0));
        CVN_COMPARE_JSON(doc["lists_read_elevated"], json(true));
        QVERIFY(doc["state"]["exclusions"]["path"].is_null());
        CVN_COMPARE_JSON(doc["state"]["cfa"]["allowed_apps"],
                         m_sim->prefs()["ControlledFolderAccessAllowedApplications"]);
    }

    void unreadable_lists_read_as_unreadable()
    {
        const CliRun status = run_cvn({"status", "--json"});
        QVERIFY2(status.code == 0, status.describe().c_str());
        const json state = status.document();
        for (const char* kind : {"path", "process", "extension", "ip"})
            QVERIFY2(state["exclusions"].contains(kind) && state["exclusions"][kind].is_null(), kind);
        QVERIFY(state["cfa"].contains("allowed_apps") && state["cfa"]["allowed_apps"].is_null());
        QVERIFY(state["asr_global_exclusions"].is_null() && state["asr_rule_exclusions"].is_null());
        const CliRun text = run_cvn({"status"});
        QVERIFY2(contains(text.out, "Path exclusions          only administrators can read it"), text.out.c_str());
        // An elevated process reads them as they are.
        const CliRun elevated = run_cvn({"status", "--json"}, {}, {{"CVN_SIM_ELEVATED", "1"}});
        CVN_COMPARE_JSON(elevated.document()["exclusions"]["path"], m_sim->prefs()["ExclusionPath"]);
        CVN_COMPARE_JSON(elevated.document()["exclusions"]["ip"], json::array());
        // The hint to elevate comes only with lists that could not be read.
        const CliRun hidden = run_cvn({"exclusions"});
        QVERIFY2(contains(hidden.out, "Not elevated:"), hidden.out.c_str());
        const CliRun shown = run_cvn({"exclusions"}, {}, {{"CVN_SIM_ELEVATED", "1"}});
        QVERIFY2(!contains(shown.out, "Not elevated") && contains(shown.out, "D:\\VMs"), shown.out.c_str());
    }

    void commands_that_need_a_list_refuse_it_unread_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("lists");
        QTest::addColumn<QString>("done");
        QTest::addRow("profile export") << QStringList{"export-profile", "@out"} << "ASR-only exclusions"
                                        << "1 ASR-only exclusion(s)";
        QTest::addRow("fleet script") << QStringList{"deploy-script", "@out", "--current", "--add",
                                                     "exclusion-paths,cfa-allowed"}
                                      << "CFA allowed apps, Path exclusions"
                                      << "Embedded list entries: 3 ";
    }
    void commands_that_need_a_list_refuse_it_unread()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, lists);
        QFETCH(QString, done);
        const std::filesystem::path out = m_sim->root() / "out.file";
        args.replaceInStrings(QStringLiteral("@out"), q(out));
        const CliRun refused = run_cvn(args);
        QVERIFY2(refused.code == 1, refused.describe().c_str());
        QVERIFY2(contains(refused.err, lists.toStdString() + ": only administrators can read these lists") &&
                     contains(refused.err, "Pass --elevated"),
                 refused.err.c_str());
        QVERIFY(!std::filesystem::exists(out));

        const CliRun r = run_cvn(args << "--elevated");
        QVERIFY2(r.code == 0, r.describe().c_str());
        QVERIFY2(contains(r.out, done.toStdString()), r.out.c_str());
        QVERIFY(std::filesystem::exists(out));
        QVERIFY(m_sim->temp_entries().isEmpty());
    }

    void undo_acts_only_on_the_value_the_change_left_data()
    {
        QTest::addColumn<QStringList>("change");
        QTest::addColumn<QString>("now");
        QTest::addRow("ASR rule set to Block since") << QStringList{"asr", "3", "audit"} << "changed since: now Block";
        QTest::addRow("cloud level raised since")
            << QStringList{"set", "cloud_block_level", "2"} << "changed since: now Zero tolerance";
        QTest::addRow("exclusion removed since")
            << QStringList{"exclusion", "add", "path", "D:\\Cache"} << "changed since: now not in the list";
    }
    void undo_acts_only_on_the_value_the_change_left()
    {
        QFETCH(QStringList, change);
        QFETCH(QString, now);
        tamper_off();
        QCOMPARE(run_cvn(change << "--yes").code, 0);
        // Someone changes the same value outside the program.
        m_sim->edit([](json& m) {
            json& prefs = m["defender"]["preferences"];
            set_rule_mode(prefs, RULE_3, 1);
            prefs["CloudBlockLevel"] = 6;
            json kept = json::array();
            for (const json& p : prefs["ExclusionPath"])
                if (p != json("D:\\Cache"))
                    kept.push_back(p);
            prefs["ExclusionPath"] = kept;
        });
        const json before = m_sim->prefs();
        const std::size_t journal = m_sim->machine()["journal"].size();

        const CliRun undo = run_cvn({"undo", "--yes", "--json"});
        QVERIFY2(undo.code == 1, undo.describe().c_str());
        const json report = undo.document();
        CVN_COMPARE_JSON(report["results"][0]["moved_on"], json(true));
        QVERIFY2(contains(undo.err, "Not undone - the value changed since the change was made:\n- Undo: ") &&
                     contains(undo.err, now.toStdString()),
                 undo.err.c_str());
        CVN_COMPARE_JSON(rule_mode(m_sim->prefs(), RULE_3), rule_mode(before, RULE_3));
        CVN_COMPARE_JSON(m_sim->prefs()["CloudBlockLevel"], json(6));
        CVN_COMPARE_JSON(m_sim->prefs()["ExclusionPath"], before["ExclusionPath"]);
        if (change[0] != QLatin1String("exclusion"))
            QCOMPARE(m_sim->machine()["journal"].size(), journal);
        const auto log = changelog();
        QCOMPARE(log.back().result, std::string("skipped"));
        QCOMPARE(log.back().source, std::string("undo"));
        QVERIFY2(log.back().error && contains(*log.back().error, now.toStdString()), log.back().error->c_str());
        // The change is no longer in effect, so undo goes no further back than it.
        QVERIFY(contains(run_cvn({"undo", "--yes"}).out, "Nothing to undo."));
    }

    void undo_that_lowers_protection_says_so()
    {
        tamper_off();
        QCOMPARE(run_cvn({"asr", "3", "block", "--yes"}).code, 0);
        const CliRun dry = run_cvn({"undo", "--dry-run", "--json"});
        QVERIFY2(dry.code == 0, dry.describe().c_str());
        const json report = dry.document();
        CVN_COMPARE_JSON(report["actions"][0]["note"], json("undo; lowers protection: Enabled -> Disabled"));
        // The undo carries the value its change left: the rule at Block (1).
        QVERIFY2(
            contains(report["script"].get<std::string>(), " $false 'asr' 'e6db77e5-3df2-4cf1-b95a-636979351e5b' 1\r\n"),
            dry.out.c_str());
        const CliRun text = run_cvn({"undo", "--dry-run"});
        QVERIFY2(contains(text.out, "(undo; lowers protection:"), text.out.c_str());
    }

    // Verification is part of the record: a change Tamper Protection ignored is marked, reported as not
    // effective, and never offered for undo.
    void change_that_did_not_take_effect_is_recorded()
    {
        m_sim->edit([](json& m) { m["defender"]["tamper_guarded"].push_back("DisableEmailScanning"); });
        const CliRun r = run_cvn({"set", "email_scanning", "on", "--yes"});
        QVERIFY2(r.code == 1, r.describe().c_str());
        const auto log = changelog();
        QCOMPARE(log.size(), std::size_t(2));
        QCOMPARE(log[0].result, std::string("ok"));
        QCOMPARE(log[1].result, std::string("not_effective"));
        QCOMPARE(log[1].batch, log[0].batch);
        QCOMPARE(log[1].index, log[0].index);
        QVERIFY(log[0].batch && log[0].index == std::optional<std::int64_t>(0));

        const CliRun history = run_cvn({"history"});
        QVERIFY2(contains(history.out, "not effective") && contains(history.out, "1 change(s)"), history.out.c_str());
        const CliRun json_history = run_cvn({"history", "--json"});
        QCOMPARE(json_history.document()["entries"].size(), std::size_t(1));
        CVN_COMPARE_JSON(json_history.document()["entries"][0]["result"], json("not_effective"));
        QVERIFY(contains(run_cvn({"undo", "--yes"}).out, "Nothing to undo."));

        const std::filesystem::path file = m_sim->root() / "report.html";
        QCOMPARE(run_cvn({"report", q(file)}).code, 0);
        QVERIFY(contains(cvn::test::read_file(file), "<td>not effective</td>"));
    }

    // An undo that Tamper Protection ignored did not end its change: that change is still offered.
    void undo_that_did_not_take_effect_leaves_the_change_in_effect()
    {
        tamper_off();
        QCOMPARE(run_cvn({"set", "email_scanning", "on", "--yes"}).code, 0);
        m_sim->edit([](json& m) {
            m["defender"]["status"]["IsTamperProtected"] = true;
            m["defender"]["tamper_guarded"].push_back("DisableEmailScanning");
        });
        const CliRun undo = run_cvn({"undo", "--yes"});
        QVERIFY2(undo.code == 1, undo.describe().c_str());
        CVN_COMPARE_JSON(m_sim->prefs()["DisableEmailScanning"], json(false));
        const auto log = changelog();
        QCOMPARE(log.size(), std::size_t(3));
        QCOMPARE(log[1].source, std::string("undo"));
        QCOMPARE(log[2].result, std::string("not_effective"));
        QCOMPARE(log[2].batch, log[1].batch);
        const CliRun dry = run_cvn({"undo", "--dry-run"});
        QVERIFY2(contains(dry.out, "Undo: Set E-mail scanning: off"), dry.out.c_str());
    }

    // Every line of one transaction carries its batch; history groups them, and undo --batch reverts the newest
    // batch still in effect in one transaction, naming what moved on.
    void batches_group_history_and_undo()
    {
        tamper_off();
        QCOMPARE(run_cvn({"apply", "--preset", "hardening-asr-audit", "--yes"}).code, 0);
        // Cloud level High+ also brings the self-lockout guard's exclusion into the same batch.
        QCOMPARE(run_cvn({"set", "cloud_block_level", "4", "--yes"}).code, 0);
        const auto log = changelog();
        const std::optional<std::string> preset_batch = log.front().batch;
        QVERIFY(preset_batch);
        const auto in_preset = static_cast<std::size_t>(std::count_if(
            log.begin(), log.end(), [&](const cvn::util::ChangeEntry& e) { return e.batch == preset_batch; }));
        QVERIFY(in_preset > 3 && in_preset < log.size());
        const std::optional<std::string> set_batch = log.back().batch;
        for (std::size_t i = 0; i < log.size(); ++i)
        {
            const bool preset = i < in_preset;
            QVERIFY(log[i].batch == (preset ? preset_batch : set_batch));
            QCOMPARE(log[i].index, std::optional<std::int64_t>(static_cast<std::int64_t>(preset ? i : i - in_preset)));
        }

        const CliRun history = run_cvn({"history"});
        QVERIFY2(contains(history.out, "(batch " + *preset_batch + ")") &&
                     contains(history.out, "(batch " + *set_batch + ")") &&
                     contains(history.out, std::to_string(in_preset) + " change(s)"),
                 history.out.c_str());

        // The newest batch goes first, as a whole.
        QCOMPARE(run_cvn({"undo", "--batch", "--yes"}).code, 0);
        CVN_COMPARE_JSON(m_sim->prefs()["CloudBlockLevel"], json(2));
        const std::size_t before_second = changelog().size();
        QCOMPARE(before_second, 2 * log.size() - in_preset);

        // One rule of the preset batch moved on since: it is named and left, the rest is undone in one go.
        m_sim->edit([](json& m) { set_rule_mode(m["defender"]["preferences"], RULE_3, 1); });
        const CliRun undo = run_cvn({"undo", "--batch", "--yes", "--json"});
        QVERIFY2(undo.code == 1, undo.describe().c_str());
        QVERIFY2(contains(undo.err, "changed since: now Block"), undo.err.c_str());
        const json prefs = m_sim->prefs();
        CVN_COMPARE_JSON(rule_mode(prefs, RULE_3), json(1));
        CVN_COMPARE_JSON(prefs["CloudBlockLevel"], json(0));
        CVN_COMPARE_JSON(prefs["DisableEmailScanning"], json(true));
        const auto after = changelog();
        const std::vector<cvn::util::ChangeEntry> undone(after.begin() + static_cast<std::ptrdiff_t>(before_second),
                                                         after.end());
        QCOMPARE(undone.size(), in_preset);
        const std::optional<std::string> undo_batch = undone.front().batch;
        QVERIFY(undo_batch != preset_batch);
        QVERIFY(std::all_of(undone.begin(), undone.end(), [&](const cvn::util::ChangeEntry& e) {
            return e.batch == undo_batch && e.source == "undo" && e.reverts &&
                   (*e.reverts)["batch"] == json(*preset_batch);
        }));
        QCOMPARE(std::count_if(undone.begin(), undone.end(),
                               [](const cvn::util::ChangeEntry& e) { return e.result == "skipped"; }),
                 std::ptrdiff_t(1));
        QVERIFY(contains(run_cvn({"undo", "--batch", "--yes"}).out, "Nothing to undo."));
    }

    // A snapshot whose lists were read elevated gives them back in both directions, inside the rollback's one
    // transaction; each entry put back or taken away is logged, and re-added exclusions say they lower protection.
    void rollback_restores_the_lists_both_ways()
    {
        tamper_off();
        const json original = m_sim->prefs();
        QCOMPARE(run_cvn({"exclusion", "add", "path", "D:\\Cache", "--yes"}).code, 0);
        QCOMPARE(run_cvn({"exclusion", "remove", "path", DEMO_PATH.c_str(), "--yes"}).code, 0);
        QCOMPARE(run_cvn({"cfa", "protect", "D:\\Finance", "--yes"}).code, 0);
        const std::size_t logged = changelog().size();
        // The snapshot taken before the first of them (several can fall within one second of the name).
        std::filesystem::path first;
        for (const std::filesystem::path& file : snapshot_files())
        {
            if (snapshot_document(file)["batch"] == json(*changelog().front().batch))
                first = file;
        }
        QVERIFY(!first.empty());

        const CliRun dry = run_cvn({"rollback", q(first), "--dry-run", "--json"});
        QVERIFY2(dry.code == 0, dry.describe().c_str());
        const json planned = dry.document()["actions"];
        QCOMPARE(planned.size(), std::size_t(8));
        CVN_COMPARE_JSON(planned[0]["description"], json("Restore path exclusions to the snapshot (2 entries)"));
        // Read without elevation, the live lists are unknown: the plan names every entry the list returns to.
        CVN_COMPARE_JSON(planned[0]["restore"]["adds"], json(nullptr));
        QCOMPARE(planned[0]["restore"]["entries"].size(), std::size_t(2));
        CVN_COMPARE_JSON(planned[0]["note"], json("lowers protection: may re-add exclusions"));
        CVN_COMPARE_JSON(planned[5]["note"], json("lowers protection: may remove protected folders"));
        QVERIFY(contains(dry.document()["script"].get<std::string>(), "Invoke-CvnRestore 0 'ExclusionPath' @("));

        const CliRun r = run_cvn({"rollback", q(first), "--yes", "--json"});
        QVERIFY2(r.code == 0, r.describe().c_str());
        CVN_COMPARE_JSON(r.document()["lists_not_restored"], json::array());
        QVERIFY2(contains(r.err, "Lists returned to the snapshot:") &&
                     contains(r.err, "- Remove path exclusion: D:\\Cache") &&
                     contains(r.err, "- Add path exclusion: D:\\VMs  (lowers protection: adds an exclusion)") &&
                     contains(r.err, "- Remove Controlled Folder Access protected folder: D:\\Finance  (lowers "
                                     "protection: a folder is no longer protected)"),
                 r.err.c_str());
        const json now = m_sim->prefs();
        for (const char* field :
             {"ExclusionPath", "ExclusionProcess", "ExclusionExtension", "ExclusionIpAddress",
              "AttackSurfaceReductionOnlyExclusions", "ControlledFolderAccessAllowedApplications",
              "ControlledFolderAccessProtectedFolders", "AttackSurfaceReductionRules_RuleSpecificExclusions",
              "AttackSurfaceReductionRules_RuleSpecificExclusions_Id"})
        {
            json got = now[field].is_null() ? json::array() : now[field];
            json want = original[field].is_null() ? json::array() : original[field];
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
            QVERIFY2(got == want, field);
        }
        const auto log = changelog();
        const std::vector<cvn::util::ChangeEntry> rollback(log.begin() + static_cast<std::ptrdiff_t>(logged),
                                                           log.end());
        QCOMPARE(rollback.size(), std::size_t(3));
        QVERIFY(std::all_of(rollback.begin(), rollback.end(), [&](const cvn::util::ChangeEntry& e) {
            return e.source == "rollback" && e.batch == rollback[0].batch && e.changed == std::optional<bool>(true);
        }));
        // Each of them is undone as any other change.
        const CliRun undo = run_cvn({"undo", "--batch", "--yes"});
        QVERIFY2(undo.code == 0, undo.describe().c_str());
        QVERIFY(list_has(m_sim->prefs()["ExclusionPath"], "D:\\Cache"));
        QVERIFY(!list_has(m_sim->prefs()["ExclusionPath"], DEMO_PATH));
    }

    // The backups folder is the user's: any process of the user can plant a snapshot there. Every entry the
    // rollback would put back is judged as an add: blanket entries are named and left as they stand (neither
    // added nor, where the live list holds them, removed), a risky one needs --force, the rest goes back, and the
    // run ends with exit code 1. The confirmation and the JSON name each entry, not "N entries".
    void rollback_judges_every_entry_of_a_planted_snapshot()
    {
        tamper_off();
        QCOMPARE(run_cvn({"exclusion", "add", "path", "D:\\Cache", "--yes"}).code, 0);
        const std::vector<std::filesystem::path> taken = snapshot_files();
        QCOMPARE(taken.size(), std::size_t(1));
        json planted = snapshot_document(taken.front());
        CVN_COMPARE_JSON(planted["lists_read_elevated"], json(true));
        json& lists = planted["state"];
        const std::string powershell = "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";
        for (const char* entry : {"C:\\", "*", "E:\\Back"})
            lists["exclusions"]["path"].push_back(entry);
        lists["exclusions"]["ip"] = json::array({"0.0.0.0/0", "10.1.0.0/16"});
        lists["cfa"]["allowed_apps"].push_back(powershell);
        lists["asr_global_exclusions"].push_back("%SystemDrive%\\");
        // Newer than the one cvn took, so it is the one a plain rollback picks.
        const std::filesystem::path file = taken.front().parent_path() / "snapshot-29991231-235959-abcdef.json";
        std::ofstream(file, std::ios::binary) << planted.dump(1);
        // A blanket entry the live list already holds (put there outside the program) stays as it is.
        m_sim->edit([](json& m) { m["defender"]["preferences"]["ExclusionPath"].push_back("C:\\"); });
        const std::size_t logged = changelog().size();

        const CliRun asked = run_cvn({"rollback"}, "n\n", {{"CVN_CLI_ASSUME_TTY", "1"}, {"CVN_TEST", "1"}});
        QVERIFY2(asked.code == 2, asked.describe().c_str());
        QVERIFY2(contains(asked.out, "Not restored (Path exclusions): 'C:\\' covers the whole system drive") &&
                     contains(asked.out, "Not restored (Path exclusions): '*' would match everything") &&
                     contains(asked.out, "Not restored (IP address exclusions): '0.0.0.0/0' would match everything") &&
                     contains(asked.out, "Not restored (ASR-only exclusions): '%SystemDrive%\\' covers the whole") &&
                     contains(asked.out, "'E:\\Back'") && contains(asked.out, "'10.1.0.0/16'") &&
                     contains(asked.out, "leaves as they stand: 'C:\\',"),
                 asked.describe().c_str());
        // The powershell entry is risky: without --force nothing was asked and nothing changed.
        QVERIFY2(contains(asked.err, "--force") && !contains(asked.err, "[y/N]"), asked.describe().c_str());
        QCOMPARE(changelog().size(), logged);

        // Read with elevation, the plan compares entry by entry with the live lists.
        const CliRun compared = run_cvn({"rollback", "--dry-run", "--json"}, {}, {{"CVN_SIM_ELEVATED", "1"}});
        QVERIFY2(compared.code == 0, compared.describe().c_str());
        const json plan = compared.document();
        std::map<std::string, json> restores;
        for (const json& action : plan["actions"])
        {
            if (action["kind"] == "restore")
                restores[action["setting_key"].get<std::string>()] = action["restore"];
        }
        CVN_COMPARE_JSON(restores["exclusion:path"]["adds"], json::array({"E:\\Back"}));
        CVN_COMPARE_JSON(restores["exclusion:path"]["removes"], json::array({"D:\\Cache"}));
        CVN_COMPARE_JSON(restores["exclusion:path"]["kept"], json::array({"C:\\", "*"}));
        CVN_COMPARE_JSON(restores["exclusion:ip"]["adds"], json::array({"10.1.0.0/16"}));
        CVN_COMPARE_JSON(restores["cfa:allowed_app"]["adds"], json::array({powershell}));
        // A list the snapshot holds as it is live is not touched at all.
        QVERIFY(!restores.count("exclusion:process"));
        QCOMPARE(plan["left_out"].size(), std::size_t(4));
        CVN_COMPARE_JSON(plan["left_out"][0]["list"], json("exclusion:path"));
        CVN_COMPARE_JSON(plan["left_out"][0]["entry"], json("C:\\"));
        CVN_COMPARE_JSON(plan["force_required"], json(true));

        const CliRun r = run_cvn({"rollback", "--yes", "--force", "--json"});
        QVERIFY2(r.code == 1, r.describe().c_str());
        QVERIFY2(contains(r.err, "4 entr(ies) left out (named above); the rest was applied."), r.err.c_str());
        CVN_COMPARE_JSON(r.document()["outcome"], json("incomplete"));
        const json now = m_sim->prefs();
        QVERIFY(list_has(now["ExclusionPath"], DEMO_PATH) && list_has(now["ExclusionPath"], "C:\\") &&
                list_has(now["ExclusionPath"], "E:\\Back") && !list_has(now["ExclusionPath"], "D:\\Cache") &&
                !list_has(now["ExclusionPath"], "*"));
        QVERIFY(list_has(now["ExclusionIpAddress"], "10.1.0.0/16") &&
                !list_has(now["ExclusionIpAddress"], "0.0.0.0/0"));
        QVERIFY(list_has(now["ControlledFolderAccessAllowedApplications"], powershell));
        QVERIFY(!list_has(now["AttackSurfaceReductionOnlyExclusions"], "%SystemDrive%\\"));
        for (const cvn::util::ChangeEntry& e : changelog())
        {
            const std::string value = e.new_value && e.new_value->is_string() ? e.new_value->get<std::string>() : "";
            QVERIFY2(value != "C:\\" && value != "*" && value != "0.0.0.0/0", value.c_str());
        }
    }

    void a_snapshot_never_claims_a_change_that_did_not_come_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("changes");
        QTest::addColumn<QString>("outcome"); // empty: none
        QTest::addRow("UAC declined") << "uac"
                                      << "decline" << 0 << "declined";
        // A result file that fails its check may hide changes that did happen: the snapshot keeps its count.
        QTest::addRow("result file of a stranger") << "result_file"
                                                   << "foreign_owner" << 1 << "";
        QTest::addRow("applied") << "uac"
                                 << "accept" << 1 << "";
    }
    // The snapshot taken before a transaction that then changed nothing says so in the listing.
    void a_snapshot_never_claims_a_change_that_did_not_come()
    {
        QFETCH(QString, fault);
        QFETCH(QString, value);
        QFETCH(int, changes);
        QFETCH(QString, outcome);
        m_sim->edit([&](json& m) { m["faults"][fault.toStdString()] = value.toStdString(); });
        run_cvn({"exclusion", "add", "path", "D:\\Cache", "--yes"});
        const CliRun list = run_cvn({"snapshot", "--list", "--json"});
        QVERIFY2(list.code == 0, list.describe().c_str());
        const json snapshots = list.document();
        QCOMPARE(snapshots.size(), std::size_t(1));
        CVN_COMPARE_JSON(snapshots[0]["changes"], json(changes));
        CVN_COMPARE_JSON(snapshots[0]["outcome"], outcome.isEmpty() ? json(nullptr) : json(outcome.toStdString()));
        CVN_COMPARE_JSON(snapshots[0]["usable"], json(true));
        if (outcome == QStringLiteral("declined"))
            QVERIFY2(contains(run_cvn({"snapshot", "--list"}).out, "(declined)"), "listing");
    }

    // A change-log line is the user's file too: an undo that would add an entry the check refuses is named and
    // passed over, never run and never skipped in silence; the run that passes it over ends with exit code 1.
    void undo_names_the_changes_it_passes_over()
    {
        tamper_off();
        QCOMPARE(run_cvn({"exclusion", "add", "path", "D:\\Cache", "--yes"}).code, 0);
        const std::filesystem::path log = m_sim->data_path() / "Corvane" / "changelog.jsonl";
        const json crafted{{"ts", "2999-01-01T10:00:00"},
                           {"source", "user"},
                           {"setting", "exclusion:path"},
                           {"kind", "remove"},
                           {"oldValue", "C:\\"},
                           {"newValue", nullptr},
                           {"command", "Remove-MpPreference"},
                           {"description", "Remove path exclusion: C:\\"},
                           {"result", "ok"},
                           {"error", nullptr},
                           {"batch", "0123456789abcdef"},
                           {"index", 0}};
        std::ofstream(log, std::ios::binary | std::ios::app) << crafted.dump() << "\n";
        const json before = m_sim->prefs();

        const CliRun r = run_cvn({"undo", "--yes", "--json"});
        QVERIFY2(r.code == 1, r.describe().c_str());
        CVN_COMPARE_JSON(r.document()["left_out"][0]["message"],
                         json("Not undone (2999-01-01 10:00:00, Remove path exclusion: C:\\): 'C:\\' covers the whole "
                              "system drive"));
        CVN_COMPARE_JSON(r.document()["left_out"][0]["entry"], json("C:\\"));
        // The change before it was undone; the refused one never reached the machine.
        QVERIFY(!list_has(m_sim->prefs()["ExclusionPath"], "D:\\Cache"));
        QVERIFY(!list_has(m_sim->prefs()["ExclusionPath"], "C:\\"));
        QVERIFY(list_has(before["ExclusionPath"], "D:\\Cache"));

        const CliRun nothing = run_cvn({"undo", "--yes"});
        QVERIFY2(nothing.code == 1 && contains(nothing.out, "Nothing to undo.") &&
                     contains(nothing.out, "Not undone (2999-01-01 10:00:00"),
                 nothing.describe().c_str());
        QVERIFY(!list_has(m_sim->prefs()["ExclusionPath"], "C:\\"));
    }

    // A snapshot that did not read its lists elevated (an older one, whatever its [] say) holds none: they stay
    // as they are, and the rollback says which.
    void rollback_to_a_snapshot_without_lists_leaves_them()
    {
        tamper_off();
        const std::filesystem::path old_snapshot = m_sim->root() / "snapshot-20250101-120000-abcdef.json";
        std::filesystem::copy_file(cvn::test::data_file("snapshots/before_lists.json"), old_snapshot);
        QCOMPARE(run_cvn({"exclusion", "add", "path", "D:\\Cache", "--yes"}).code, 0);
        const json before = m_sim->prefs();
        const CliRun r = run_cvn({"rollback", q(old_snapshot), "--yes", "--json"});
        QVERIFY2(r.code == 0, r.describe().c_str());
        const json not_restored = r.document()["lists_not_restored"];
        QCOMPARE(not_restored.size(), std::size_t(8));
        CVN_COMPARE_JSON(not_restored[0], json("Path exclusions"));
        QVERIFY2(contains(r.err, "Not restored, because the snapshot does not hold them as read with elevation:"),
                 r.err.c_str());
        for (const char* field :
             {"ExclusionPath", "AttackSurfaceReductionOnlyExclusions", "ControlledFolderAccessAllowedApplications"})
            CVN_COMPARE_JSON(m_sim->prefs()[field], before[field]);
        CVN_COMPARE_JSON(m_sim->prefs()["CloudBlockLevel"], json(0));
    }

    // Files written before batches, observed list changes and verification lines keep loading: their lines are
    // batches of their own, undo finds them, and an older snapshot holds no lists whatever its lists say.
    void older_files_keep_loading()
    {
        tamper_off();
        const std::filesystem::path dir = m_sim->data_path() / "Corvane";
        std::filesystem::create_directories(dir / "backups");
        std::filesystem::copy_file(cvn::test::data_file("changelog/before_batches.jsonl"), dir / "changelog.jsonl");
        const auto log = changelog();
        QCOMPARE(log.size(), std::size_t(3));
        QVERIFY(!log[0].batch && !log[0].index && !log[0].changed && !log[0].reverts);

        const CliRun history = run_cvn({"history"});
        QVERIFY2(history.code == 0 && contains(history.out, "1 change(s)"), history.describe().c_str());
        // The undo line reverted the e-mail change, so the newest change in effect is the cloud level.
        const CliRun dry = run_cvn({"undo", "--dry-run"});
        QVERIFY2(contains(dry.out, "Undo: Set Cloud protection block level: Default"), dry.out.c_str());

        const std::filesystem::path old_snapshot = dir / "backups" / "snapshot-20250101-120000-abcdef.json";
        std::filesystem::copy_file(cvn::test::data_file("snapshots/before_lists.json"), old_snapshot);
        const cvn::util::SnapshotMeta meta = cvn::util::load_snapshot_meta(old_snapshot);
        QVERIFY(!meta.lists_read_elevated && !meta.label && !meta.batch);
        const CliRun list = run_cvn({"snapshot", "--list", "--json"});
        CVN_COMPARE_JSON(list.document()[0]["usable"], json(true));
        CVN_COMPARE_JSON(list.document()[0]["lists_read_elevated"], json(false));
    }
};

QTEST_GUILESS_MAIN(TestCliLists)
#include "tst_cli_lists.moc"
