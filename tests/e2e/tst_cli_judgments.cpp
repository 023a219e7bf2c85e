// cvn-test-label: integration
// What the command line judges and says when the machine is not as it should be: Tamper Protection off lowers
// the posture (and an unknown one is never counted), and a policy registry that could not be read is named as
// that in status, refusals, plans and the report, while every write still keeps out.
#include "cli_run.h"
#include "cvn_test.h"
#include "judgment_cases.h"
#include "sim_case.h"

#include <QTest>

#include <algorithm>
#include <filesystem>
#include <memory>

using cvn::json;
using cvn::test::CliRun;
using cvn::test::flat;
using cvn::test::run_cvn;

namespace
{
bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

const json& row_with(const json& rows, const std::string& key)
{
    static const json none;
    for (const json& row : rows)
    {
        if (row.value("key", json()) == json(key))
            return row;
    }
    return none;
}

QString q(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}
} // namespace

class TestCliJudgments : public QObject
{
    Q_OBJECT

    std::unique_ptr<cvn::test::SimCase> m_sim;

    std::size_t journal_size() const { return m_sim->machine()["journal"].size(); }

    json report_of(const std::string& name)
    {
        const std::filesystem::path file = m_sim->root() / (name + ".json");
        const CliRun r = run_cvn({"report", q(file)});
        if (r.code != 0)
            qWarning("%s", r.describe().c_str());
        return json::parse(cvn::test::read_file(file), nullptr, false);
    }

private Q_SLOTS:
    void init() { m_sim = std::make_unique<cvn::test::SimCase>(); }
    void cleanup() { m_sim.reset(); }

    // The same machines as the Overview's test: status, its JSON and the report in all three formats.
    void status_and_report_judge_alike_data()
    {
        QTest::addColumn<int>("index");
        for (std::size_t i = 0; i < cvn::test::judgment_cases().size(); ++i)
            QTest::addRow("%s", cvn::test::judgment_cases()[i].name.c_str()) << static_cast<int>(i);
    }
    void status_and_report_judge_alike()
    {
        QFETCH(int, index);
        const cvn::test::JudgmentCase& c = cvn::test::judgment_cases()[static_cast<std::size_t>(index)];
        m_sim->edit(c.edit);
        const std::string words = cvn::test::policy_unknown_words();

        const CliRun text = run_cvn({"status"});
        QVERIFY2(text.code == (c.policy_failed ? 1 : 0), text.describe().c_str());
        const std::string out = flat(text.out);
        const std::string tamper = c.tamper_posture == "good"  ? "Tamper Protection on, good"
                                   : c.tamper_posture == "bad" ? "Tamper Protection off, weak"
                                                               : "Tamper Protection unknown";
        QVERIFY2(contains(out, tamper + " Antimalware running mode"), text.out.c_str());
        const std::string remedy = "Tamper Protection is off: switch it on in Windows Security (Virus & threat "
                                   "protection settings, windowsdefender://threatsettings). CVN never switches it "
                                   "itself.";
        QCOMPARE(contains(out, remedy), c.tamper_posture == "bad");
        // Every value counts as managed for writes, yet none is called managed: no policy may exist.
        QCOMPARE(contains(out, "Settings and ASR rules: " + words), c.policy_failed);
        QCOMPARE(contains(out, "good, managed"), !c.policy_failed);
        if (c.policy_failed)
        {
            QVERIFY2(!contains(out, ", managed"), text.out.c_str());
            QVERIFY2(
                contains(text.err, std::string("Could not read the policy settings: ") + cvn::test::POLICY_READ_ERROR),
                text.err.c_str());
        }

        const CliRun js = run_cvn({"status", "--json"});
        const json state = js.document();
        QVERIFY2(state.is_object(), js.describe().c_str());
        const json& tamper_row = row_with(state["settings"], "tamper_protection");
        CVN_COMPARE_JSON(tamper_row["recommended"], json(true));
        CVN_COMPARE_JSON(tamper_row["posture"], c.tamper_posture.empty() ? json(nullptr) : json(c.tamper_posture));
        QCOMPARE(state.contains("policy_read_error"), c.policy_failed);
        if (c.policy_failed)
            CVN_COMPARE_JSON(state["policy_read_error"], json(cvn::test::POLICY_READ_ERROR));

        const json report = report_of("report");
        QVERIFY(report.is_object());
        const json& judged = row_with(report["settings"], "tamper_protection");
        CVN_COMPARE_JSON(judged["compliant"],
                         c.tamper_posture.empty() ? json(nullptr) : json(c.tamper_posture == "good"));
        CVN_COMPARE_JSON(report["policy_read_error"],
                         c.policy_failed ? json(cvn::test::POLICY_READ_ERROR) : json(nullptr));
        for (const json& row : report["settings"])
        {
            const bool unknown = c.policy_failed && row["state"] == json("managed");
            QCOMPARE(row.contains("policy_note"), unknown);
            if (unknown)
                CVN_COMPARE_JSON(row["policy_note"], json(words));
        }
        for (const char* format : {"csv", "html"})
        {
            const std::filesystem::path file = m_sim->root() / (std::string("report.") + format);
            QCOMPARE(run_cvn({"report", q(file)}).code, 0);
            const std::string body = cvn::test::read_file(file);
            QVERIFY2(contains(body, words) == c.policy_failed, format);
            // A value managed by a policy that was read still says so.
            QVERIFY2(contains(body, "managed") != c.policy_failed, format);
        }
    }

    // Off is one more setting below the recommendation; a Defender that reports no Tamper Protection is not
    // counted at all, never as off.
    void tamper_protection_off_lowers_the_score()
    {
        const json on = report_of("on")["summary"];
        m_sim->edit([](json& m) { m["defender"]["status"]["IsTamperProtected"] = false; });
        const json off = report_of("off")["summary"];
        m_sim->edit([](json& m) { m["defender"]["status"].erase("IsTamperProtected"); });
        const json unknown = report_of("unknown")["summary"];
        const auto n = [](const json& summary, const char* key) { return summary[key].get<int>(); };
        QCOMPARE(n(off, "checked"), n(on, "checked"));
        QCOMPARE(n(off, "compliant"), n(on, "compliant") - 1);
        QVERIFY(n(off, "score_percent") < n(on, "score_percent"));
        QCOMPARE(n(unknown, "checked"), n(on, "checked") - 1);
        QCOMPARE(n(unknown, "compliant"), n(on, "compliant") - 1);
    }

    // Every write path that keeps a value out for its policy names the failed read instead of a policy, and
    // nothing reaches Defender.
    void a_failed_policy_read_keeps_writes_out_and_says_why_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("said"); // on standard error, or in the JSON document's skipped items
        const QString words = QString::fromStdString(cvn::test::policy_unknown_words());
        QTest::addRow("set") << QStringList{"set", "email_scanning", "on", "--yes"} << 1
                             << "E-mail scanning: " + words +
                                    ". CVN never writes a value whose policy state it cannot read; nothing was "
                                    "changed.";
        QTest::addRow("asr") << QStringList{"asr", "6", "block", "--yes"} << 1 << "): " + words + ". CVN never writes";
        QTest::addRow("apply a preset") << QStringList{"apply", "--preset", "hardening-asr-block", "--yes", "--json"}
                                        << 0 << words;
        QTest::addRow("learning start") << QStringList{"learn", "start", "--scope", "asr", "--yes"} << 1
                                        << "ASR: " + words;
        QTest::addRow("undo of a batch") << QStringList{"undo", "--batch", "--yes"} << 1
                                         << "': " + words +
                                                ". CVN never writes a value whose policy state it "
                                                "cannot read.";
    }
    void a_failed_policy_read_keeps_writes_out_and_says_why()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, said);
        // A change to undo, made while the policy could still be read.
        const CliRun before = run_cvn({"set", "email_scanning", "on", "--yes"});
        QVERIFY2(before.code == 0, before.describe().c_str());
        m_sim->edit([](json& m) { m["faults"]["failing_sections"] = json{{"policy", cvn::test::POLICY_READ_ERROR}}; });
        const std::size_t journal = journal_size();
        const json prefs = m_sim->prefs();

        const CliRun r = run_cvn(args);
        QVERIFY2(r.code == code, r.describe().c_str());
        if (args.contains("--json"))
        {
            // Nothing the preset wants is written; each setting and rule it skips names the failed read.
            const json report = r.document();
            QVERIFY2(report.is_object(), r.describe().c_str());
            CVN_COMPARE_JSON(report["outcome"], json("nothing_to_do"));
            const json& skipped = report["plan"]["skipped"];
            QVERIFY(skipped.size() > 10);
            for (const json& item : skipped)
            {
                CVN_COMPARE_JSON(item["reason"], json("policy_unknown"));
                CVN_COMPARE_JSON(item["detail"], json(said.toStdString()));
            }
        }
        else
        {
            QVERIFY2(contains(flat(r.err), said.toStdString()), r.err.c_str());
            QVERIFY2(!contains(r.err, "managed by policy"), r.err.c_str());
        }
        QCOMPARE(journal_size(), journal);
        CVN_COMPARE_JSON(m_sim->prefs(), prefs);
    }

    // The plan for people says the words once, above every key they keep out.
    void a_plan_names_the_failed_read()
    {
        m_sim->edit([](json& m) { m["faults"]["failing_sections"] = json{{"policy", cvn::test::POLICY_READ_ERROR}}; });
        const CliRun r = run_cvn({"plan", "--preset", "hardening-asr-block"});
        QVERIFY2(r.code == 0, r.describe().c_str());
        const std::string out = flat(r.out);
        QVERIFY2(contains(out, "Skipped, " + cvn::test::policy_unknown_words() +
                                   ": realtime_monitoring, behavior_monitoring,"),
                 r.out.c_str());
        QVERIFY2(contains(out, "controlled_folder_access, asr:"), r.out.c_str());
        QVERIFY2(!contains(r.out, "managed"), r.out.c_str());
    }
};

QTEST_GUILESS_MAIN(TestCliJudgments)
#include "tst_cli_judgments.moc"
