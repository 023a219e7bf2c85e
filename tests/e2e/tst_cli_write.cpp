// cvn-test-label: integration
// Writes through the command line: the real cvn program drives the real
// stand-in, each case on its own machine file, and the machine file, the
// change-log and the snapshots show what really happened.
#include "cli_run.h"
#include "cvn_test.h"
#include "model/asr_rules.h"
#include "sim_case.h"
#include "util/changelog.h"

#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <fstream>
#include <memory>

using cvn::json;
using cvn::test::CliRun;
using cvn::test::run_cvn;

namespace
{
bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The text with every line break and the indentation after it as one blank: what a wrapped paragraph says.
std::string flat(const std::string& text)
{
    return QString::fromStdString(text)
        .replace(QRegularExpression(QStringLiteral("\\n +")), QStringLiteral(" "))
        .toStdString();
}

bool list_has(const json& list, const json& value)
{
    return list.is_array() && std::find(list.begin(), list.end(), value) != list.end();
}

// The mode of one rule as the machine stores it, or null.
json rule_mode(const json& prefs, const std::string& guid)
{
    const json& ids = prefs["AttackSurfaceReductionRules_Ids"];
    for (std::size_t i = 0; i < ids.size(); ++i)
    {
        if (cvn::model::normalize_guid(ids[i].get<std::string>()) == guid)
            return prefs["AttackSurfaceReductionRules_Actions"][i];
    }
    return nullptr;
}
} // namespace

class TestCliWrite : public QObject
{
    Q_OBJECT

    std::unique_ptr<cvn::test::SimCase> m_sim;

    std::vector<cvn::util::ChangeEntry> changelog() const
    {
        return cvn::util::read_all(m_sim->data_path() / "Corvane" / "changelog.jsonl").entries;
    }

    std::size_t snapshots() const
    {
        const std::filesystem::path dir = m_sim->data_path() / "Corvane" / "backups";
        std::error_code ec;
        if (!std::filesystem::is_directory(dir, ec))
            return 0;
        return static_cast<std::size_t>(
            std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()));
    }

    void tamper_off() const
    {
        m_sim->edit([](json& m) { m["defender"]["status"]["IsTamperProtected"] = false; });
    }

    // Nothing reached Defender, the change-log or the backups folder.
    void verify_nothing_written(const json& prefs_before) const
    {
        CVN_COMPARE_JSON(m_sim->prefs(), prefs_before);
        QVERIFY(m_sim->machine()["journal"].empty());
        QVERIFY(changelog().empty());
    }

private Q_SLOTS:
    void init() { m_sim = std::make_unique<cvn::test::SimCase>(); }
    void cleanup() { m_sim.reset(); }

    void user_write_changes_the_machine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("pref");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("check");
        QTest::addRow("flag on") << QStringList{"set", "email_scanning", "on"} << "email_scanning"
                                 << "DisableEmailScanning"
                                 << "false"
                                 << "equals";
        QTest::addRow("choice by name") << QStringList{"set", "cloud_block_level", "high"} << "cloud_block_level"
                                        << "CloudBlockLevel"
                                        << "2"
                                        << "equals";
        QTest::addRow("number in range") << QStringList{"set", "cloud_extended_timeout", "30"}
                                         << "cloud_extended_timeout"
                                         << "CloudExtendedTimeout"
                                         << "30"
                                         << "equals";
        QTest::addRow("asr rule by number")
            << QStringList{"asr", "3", "block"} << "asr:e6db77e5-3df2-4cf1-b95a-636979351e5b"
            << "asr-rule"
            << "1"
            << "rule";
        // German words work in every run, as fully as the English ones.
        QTest::addRow("flag on, in German") << QStringList{"set", "email_scanning", "ein"} << "email_scanning"
                                            << "DisableEmailScanning"
                                            << "false"
                                            << "equals";
        QTest::addRow("choice by its German name")
            << QStringList{"set", "cloud_block_level", "Hoch"} << "cloud_block_level"
            << "CloudBlockLevel"
            << "2"
            << "equals";
        QTest::addRow("asr mode in German")
            << QStringList{"asr", "3", "\u00fcberwachen"} << "asr:e6db77e5-3df2-4cf1-b95a-636979351e5b"
            << "asr-rule"
            << "2"
            << "rule";
        QTest::addRow("asr mode in German, umlaut spelled out")
            << QStringList{"asr", "6", "UEBERWACHEN"} << "asr:75668c1f-73b5-4cf0-bb93-3ecf5cb7cc84"
            << "asr-rule"
            << "2"
            << "rule";
        QTest::addRow("path exclusion") << QStringList{"exclusion", "add", "path", "D:\\Builds"} << "exclusion:path"
                                        << "ExclusionPath"
                                        << "\"D:\\\\Builds\""
                                        << "contains";
        QTest::addRow("ASR-only exclusion")
            << QStringList{"exclusion", "add", "asr", "C:\\Tools\\x.exe"} << "asr:exclusion:global"
            << "AttackSurfaceReductionOnlyExclusions"
            << "\"C:\\\\Tools\\\\x.exe\""
            << "contains";
        QTest::addRow("extension removed")
            << QStringList{"exclusion", "remove", "extension", ".iso"} << "exclusion:extension"
            << "ExclusionExtension"
            << "\".iso\""
            << "lacks";
        QTest::addRow("allowed app") << QStringList{"cfa", "allow", "C:\\Apps\\editor.exe"} << "cfa:allowed_app"
                                     << "ControlledFolderAccessAllowedApplications"
                                     << "\"C:\\\\Apps\\\\editor.exe\""
                                     << "contains";
    }
    void user_write_changes_the_machine()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, key);
        QFETCH(QString, pref);
        QFETCH(QString, value);
        QFETCH(QString, check);
        const CliRun r = run_cvn(args + QStringList{"--yes"});
        QVERIFY2(r.code == 0, r.describe().c_str());
        QVERIFY2(contains(r.out, "Applied 1 change(s); 0 failed; 0 skipped."), r.out.c_str());
        QVERIFY(contains(r.out, "Backup snapshot:"));

        const json prefs = m_sim->prefs();
        const json expected = json::parse(value.toStdString());
        if (check == "equals")
            CVN_COMPARE_JSON(prefs[pref.toStdString()], expected);
        else if (check == "contains")
            QVERIFY2(list_has(prefs[pref.toStdString()], expected), prefs[pref.toStdString()].dump().c_str());
        else if (check == "lacks")
            QVERIFY(!list_has(prefs[pref.toStdString()], expected));
        else
            CVN_COMPARE_JSON(rule_mode(prefs, key.toStdString().substr(4)), expected);

        const auto log = changelog();
        QCOMPARE(log.size(), std::size_t(1));
        QCOMPARE(log[0].source, std::string("user"));
        QCOMPARE(log[0].setting, key.toStdString());
        QCOMPARE(log[0].result, std::string("ok"));
        QCOMPARE(snapshots(), std::size_t(1));
    }

    void json_report_of_a_write()
    {
        const CliRun r = run_cvn({"set", "email_scanning", "on", "--yes", "--json"});
        QVERIFY2(r.code == 0, r.describe().c_str());
        const json report = r.document();
        QVERIFY2(report.is_object(), r.out.c_str());
        QCOMPARE(report["outcome"].get<std::string>(), std::string("applied"));
        QCOMPARE(report["exit_code"].get<int>(), 0);
        QCOMPARE(report["source"].get<std::string>(), std::string("user"));
        QCOMPARE(report["actions"].size(), std::size_t(1));
        QCOMPARE(report["actions"][0]["setting_key"].get<std::string>(), std::string("email_scanning"));
        CVN_COMPARE_JSON(report["actions"][0]["old_value"], json(false));
        CVN_COMPARE_JSON(report["actions"][0]["new_value"], json(true));
        QCOMPARE(report["results"].size(), std::size_t(1));
        QVERIFY(report["results"][0]["ok"].get<bool>());
        QVERIFY(report["snapshot"].is_string());
        QCOMPARE(report["changelog_count"].get<int>(), 1);
        QVERIFY(report["blocked"].empty());
        // The people's text went to standard error.
        QVERIFY2(contains(r.err, "Applied 1 change(s)"), r.err.c_str());
    }

    void confirmation_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("assume_tty");
        QTest::addColumn<bool>("test_run");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addRow("answered no") << QByteArray("n\n") << true << true << 3 << "Cancelled - nothing was changed.";
        QTest::addRow("no answer at all") << QByteArray() << true << true << 3 << "Cancelled";
        QTest::addRow("answered yes") << QByteArray("yes\n") << true << true << 0 << "Applied 1 change(s)";
        QTest::addRow("no terminal") << QByteArray("y\n") << false << true << 2 << "Pass --yes";
        // The pipe counts as a terminal only in a test run: a pipeline can never be made to wait on a prompt.
        QTest::addRow("switch outside a test run") << QByteArray("y\n") << true << false << 2 << "Pass --yes";
    }
    void confirmation()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, assume_tty);
        QFETCH(bool, test_run);
        QFETCH(int, code);
        QFETCH(QString, message);
        const json before = m_sim->prefs();
        std::vector<std::pair<QString, QString>> env{{"CVN_CLI_ASSUME_TTY", assume_tty ? "1" : QString()},
                                                     {"CVN_TEST", test_run ? "1" : QString()}};
        const CliRun r = run_cvn({"set", "email_scanning", "on"}, answer, env);
        QVERIFY2(r.code == code, r.describe().c_str());
        QVERIFY2(contains(r.out + r.err, message.toStdString()), r.describe().c_str());
        if (code == 0)
        {
            CVN_COMPARE_JSON(m_sim->prefs()["DisableEmailScanning"], json(false));
            return;
        }
        verify_nothing_written(before);
        QCOMPARE(snapshots(), std::size_t(0));
        // The prompt names the batch before it asks.
        if (assume_tty && test_run)
            QVERIFY2(contains(r.err, "Apply 1 change(s)? [y/N]"), r.err.c_str());
    }

    void dry_run_writes_nothing()
    {
        const json before = m_sim->prefs();
        const CliRun r = run_cvn({"asr", "3", "audit", "--dry-run", "--json"});
        QVERIFY2(r.code == 0, r.describe().c_str());
        const json report = r.document();
        QCOMPARE(report["outcome"].get<std::string>(), std::string("dry_run"));
        QVERIFY(contains(report["script"].get<std::string>(), "Add-MpPreference"));
        QVERIFY(contains(report["script"].get<std::string>(), "e6db77e5-3df2-4cf1-b95a-636979351e5b"));
        verify_nothing_written(before);
        QCOMPARE(snapshots(), std::size_t(0));
    }

    // A warned exclusion is written only when asked for by name: --yes alone stops before anything happens,
    // --force with it writes the entry. Every command that can add one behaves alike.
    void warned_exclusion_needs_force_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("pref");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("risk");
        QTest::addRow("another drive") << QStringList{"exclusion", "add", "path", "D:\\"} << "ExclusionPath"
                                       << "D:\\"
                                       << "is a whole drive";
        QTest::addRow("image name") << QStringList{"exclusion", "add", "process", "notepad.exe"} << "ExclusionProcess"
                                    << "notepad.exe"
                                    << "is an image name alone";
        QTest::addRow("executable extension")
            << QStringList{"exclusion", "add", "extension", "exe"} << "ExclusionExtension"
            << "exe"
            << "is an extension of programs";
        QTest::addRow("script host allowed through folder access")
            << QStringList{"cfa", "allow", "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"}
            << "ControlledFolderAccessAllowedApplications"
            << "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"
            << "is an interpreter";
        QTest::addRow("ASR-only exclusion of a profile")
            << QStringList{"import-profile", "{profile}"} << "AttackSurfaceReductionOnlyExclusions"
            << "C:\\Users\\jmeyer\\Downloads"
            << "lies where any user can write";
    }
    void warned_exclusion_needs_force()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, pref);
        QFETCH(QString, entry);
        QFETCH(QString, risk);
        const std::filesystem::path profile = m_sim->root() / "downloads.json";
        std::ofstream(profile, std::ios::binary)
            << json{{"name", "Downloads"}, {"asrOnlyExclusions", {entry.toStdString()}}}.dump();
        args.replaceInStrings(QStringLiteral("{profile}"), QString::fromStdString(profile.string()));

        const json before = m_sim->prefs();
        const CliRun refused = run_cvn(args + QStringList{"--yes"});
        QVERIFY2(refused.code == 2, refused.describe().c_str());
        QVERIFY2(contains(flat(refused.out), risk.toStdString()), refused.describe().c_str());
        QVERIFY2(contains(refused.err, "Stopped, nothing was changed: 1 exclusion(s) carry a named risk") &&
                     contains(refused.err, "again with --force"),
                 refused.describe().c_str());
        verify_nothing_written(before);
        QCOMPARE(snapshots(), std::size_t(0));

        const CliRun forced = run_cvn(args + QStringList{"--yes", "--force", "--json"});
        QVERIFY2(forced.code == 0, forced.describe().c_str());
        const json report = forced.document();
        QCOMPARE(report["outcome"].get<std::string>(), std::string("applied"));
        CVN_COMPARE_JSON(report["force_required"], false);
        QCOMPARE(report["risky_exclusions"].size(), std::size_t(1));
        QVERIFY2(list_has(m_sim->prefs()[pref.toStdString()], json(entry.toStdString())),
                 m_sim->prefs()[pref.toStdString()].dump().c_str());
    }

    // A refusal has no override: --force does not reach what the check refuses.
    void refused_exclusion_cannot_be_forced()
    {
        const json before = m_sim->prefs();
        const CliRun r = run_cvn({"exclusion", "add", "path", "%SystemRoot%\\..", "--yes", "--force"});
        QVERIFY2(r.code == 2, r.describe().c_str());
        QVERIFY2(contains(r.err, "exclusion target '%SystemRoot%\\..' covers the whole system drive"),
                 r.describe().c_str());
        verify_nothing_written(before);
    }

    // A profile key that carries an escape sequence reaches the terminal escaped, in the skipped table before
    // the prompt, so it cannot clear the screen or hide the lines after it.
    void control_characters_from_a_profile_are_escaped()
    {
        const std::filesystem::path file = m_sim->root() / "hostile.json";
        std::ofstream(file, std::ios::binary)
            << json{{"name", "Hostile\x1b]0;owned\x07"},
                    {"mpPreference", {{"Evil\x1b[2J\x1b[1;1HDisableNothing", true}, {"DisableEmailScanning", false}}}}
                   .dump();
        const CliRun r = run_cvn({"import-profile", QString::fromStdString(file.string())}, "n\n",
                                 {{"CVN_CLI_ASSUME_TTY", "1"}, {"CVN_TEST", "1"}});
        QVERIFY2(r.code == 3, r.describe().c_str());
        QVERIFY2(r.out.find('\x1b') == std::string::npos && r.err.find('\x1b') == std::string::npos &&
                     r.out.find('\x07') == std::string::npos,
                 r.describe().c_str());
        QVERIFY2(contains(r.out, "Evil<U+001B>[2J<U+001B>[1;1HDisableNothing"), r.describe().c_str());
        // The name is shown in its printed form, which spells the controls out.
        QVERIFY2(contains(r.out, "'Hostile\\x1b]0;owned\\x07'"), r.describe().c_str());
        // The escaped table comes before the question.
        QVERIFY2(contains(r.err, "Apply 1 change(s)? [y/N]"), r.describe().c_str());
    }

    void nothing_to_do_and_refusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addRow("already on") << QStringList{"set", "realtime_monitoring", "on"} << 0
                                    << "Nothing to change: Real-time protection is already on.";
        QTest::addRow("rule already in that mode") << QStringList{"asr", "1", "block"} << 0 << "is already Block";
        QTest::addRow("managed by policy")
            << QStringList{"set", "pua_protection", "audit"} << 1 << "managed by policy (GPO/Intune)";
        // Tamper Protection guards real-time protection: nothing of the batch is applied.
        QTest::addRow("guarded by Tamper Protection") << QStringList{"set", "realtime_monitoring", "off"} << 1
                                                      << "This setting is protected by Tamper Protection";
    }
    void value_words_refused_in_the_runs_language_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("message");
        QTest::addRow("ASR mode, German run")
            << QStringList{"asr", "1", "blockiert"} << "de"
            << "Unbekannter ASR-Modus 'blockiert' (Modi: blockieren, \u00fcberwachen, warnen, deaktiviert)";
        QTest::addRow("flag, German run") << QStringList{"set", "realtime_monitoring", "vielleicht"} << "de"
                                          << "realtime_monitoring nimmt an oder aus, nicht 'vielleicht'";
        QTest::addRow("choice, German run")
            << QStringList{"set", "cloud_block_level", "hoch+"} << "de"
            << "cloud_block_level nimmt einen der Werte 0 (Standard), 1 (Mittel), 2 (Hoch), 4 (Hoch Plus), 6 "
               "(Null-Toleranz), nicht 'hoch+'";
    }
    void value_words_refused_in_the_runs_language()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, lang);
        QFETCH(QString, message);
        const json before = m_sim->prefs();
        const CliRun r = run_cvn(args + QStringList{"--yes", "--lang", lang});
        QVERIFY2(r.code == 2, r.describe().c_str());
        QVERIFY2(contains(r.err, "cvn: " + message.toStdString() + "\n"), r.describe().c_str());
        verify_nothing_written(before);
    }

    void nothing_to_do_and_refusals()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        const json before = m_sim->prefs();
        const CliRun r = run_cvn(args + QStringList{"--yes"});
        QVERIFY2(r.code == code, r.describe().c_str());
        QVERIFY2(contains(r.out + r.err, message.toStdString()), r.describe().c_str());
        verify_nothing_written(before);
        QCOMPARE(snapshots(), std::size_t(0));
    }

    void change_blocked_by_tamper_protection_is_reported()
    {
        // The machine's Tamper Protection also guards e-mail scanning, which the program does not know yet.
        m_sim->edit([](json& m) { m["defender"]["tamper_guarded"].push_back("DisableEmailScanning"); });
        const CliRun r = run_cvn({"set", "email_scanning", "on", "--yes"});
        QVERIFY2(r.code == 1, r.describe().c_str());
        QVERIFY2(contains(r.out, "1 change(s) did NOT take effect - Tamper Protection is blocking them:\n- E-mail "
                                 "scanning"),
                 r.out.c_str());
        QVERIFY(contains(r.out, "windowsdefender://threatsettings"));
        CVN_COMPARE_JSON(m_sim->prefs()["DisableEmailScanning"], json(true));
        // The broker did run it: the change-log says so, verification marks it, and the machine now remembers
        // the setting as guarded.
        QCOMPARE(changelog().size(), std::size_t(2));
        QCOMPARE(changelog()[1].result, std::string("not_effective"));
        const std::string observed = cvn::test::read_file(m_sim->data_path() / "Corvane" / "tamper_observed.json");
        QVERIFY2(contains(observed, "email_scanning"), observed.c_str());

        // So the next attempt is refused before anything runs.
        const std::size_t journal = m_sim->machine()["journal"].size();
        const CliRun again = run_cvn({"set", "email_scanning", "on", "--yes", "--json"});
        QCOMPARE(again.code, 1);
        QCOMPARE(again.document()["outcome"].get<std::string>(), std::string("tamper_protected"));
        CVN_COMPARE_JSON(again.document()["tamper_protected"], json::array({"email_scanning"}));
        QCOMPARE(m_sim->machine()["journal"].size(), journal);
    }

    // Tamper Protection guards real-time protection: the batch names the guarded change and stops; with
    // --skip-protected the rest is applied and the guarded change is listed as skipped, never attempted.
    void skip_protected_applies_the_rest_of_a_guarded_batch()
    {
        m_sim->edit([](json& m) { m["defender"]["preferences"]["DisableRealtimeMonitoring"] = true; });
        const CliRun stopped = run_cvn({"apply", "--preset", "hardening-asr-block", "--yes"});
        QVERIFY2(stopped.code == 1, stopped.describe().c_str());
        QVERIFY2(contains(flat(stopped.out), "Set Real-time protection: on"), stopped.out.c_str());
        QVERIFY2(contains(flat(stopped.out), "Or run it again with --skip-protected to apply the other"),
                 stopped.out.c_str());
        QVERIFY(m_sim->machine()["journal"].empty());

        const CliRun r = run_cvn({"apply", "--preset", "hardening-asr-block", "--yes", "--skip-protected", "--json"});
        QVERIFY2(r.code == 0, r.describe().c_str());
        const json report = r.document();
        CVN_COMPARE_JSON(report["outcome"], json("applied"));
        QCOMPARE(report["skipped_protected"].size(), std::size_t(1));
        CVN_COMPARE_JSON(report["skipped_protected"][0]["setting_key"], json("realtime_monitoring"));
        for (const json& a : report["actions"])
            QVERIFY(a["setting_key"] != json("realtime_monitoring"));
        const json prefs = m_sim->prefs();
        CVN_COMPARE_JSON(prefs["DisableRealtimeMonitoring"], json(true));
        CVN_COMPARE_JSON(prefs["DisableEmailScanning"], json(false));
        const auto log = changelog();
        QCOMPARE(log.size(), report["actions"].size());
        QVERIFY(std::none_of(log.begin(), log.end(),
                             [](const cvn::util::ChangeEntry& e) { return e.setting == "realtime_monitoring"; }));
        QVERIFY2(contains(r.err, "Skipped - guarded by Tamper Protection (1):"), r.err.c_str());
    }

    // The guard's own self-exclusion is counted and named as such in the header, the prompt and the report.
    void self_lockout_additions_are_counted_as_such()
    {
        const auto perms = std::filesystem::status(cvn::test::bin_dir()).permissions();
        if ((perms & (std::filesystem::perms::group_write | std::filesystem::perms::others_write)) !=
            std::filesystem::perms::none)
            QSKIP("the program folder is writable by others, so the guard adds no self-exclusion");
        const CliRun plan = run_cvn({"apply", "--preset", "hardening-asr-block-cfa", "--dry-run", "--json"});
        QVERIFY2(plan.code == 0, plan.describe().c_str());
        const json report = plan.document();
        CVN_COMPARE_JSON(report["added_by_guard"], json(1));
        const std::size_t planned = report["plan"]["actions"].size();
        CVN_COMPARE_JSON(report["planned_count"], json(planned));
        QCOMPARE(report["actions"].size(), planned + 1);

        const std::string count = std::to_string(planned) + " planned + 1 added by the self-lockout guard";
        const CliRun asked = run_cvn({"apply", "--preset", "hardening-asr-block-cfa"}, "n\n",
                                     {{"CVN_CLI_ASSUME_TTY", "1"}, {"CVN_TEST", "1"}});
        QCOMPARE(asked.code, 3);
        QVERIFY2(contains(asked.out, "Planned actions (" + count + "):"), asked.out.c_str());
        QVERIFY2(contains(flat(asked.out), "[added by the self-lockout guard]"), asked.out.c_str());
        QVERIFY2(contains(asked.err, "Apply " + std::to_string(planned + 1) + " change(s) (" + count + ")? [y/N]"),
                 asked.err.c_str());
    }

    // Values read as values, not as program literals; the change-log keeps its stored form.
    void action_values_read_as_values()
    {
        const CliRun r = run_cvn({"exclusion", "add", "path", "C:\\Build\\out", "--yes"});
        QVERIFY2(r.code == 0, r.describe().c_str());
        QVERIFY2(contains(r.out, "[(none) \u2192 C:\\Build\\out]"), r.out.c_str());
        QVERIFY(!contains(r.out, "None ->"));
        const CliRun set = run_cvn({"set", "cloud_block_level", "high", "--dry-run"});
        QVERIFY2(contains(set.out, "[Default \u2192 High]"), set.out.c_str());
        const auto log = changelog();
        QCOMPARE(log.size(), std::size_t(1));
        CVN_COMPARE_JSON(log[0].new_value.value_or(json()), json("C:\\Build\\out"));
    }

    void failed_action_is_exit_1()
    {
        // An older platform whose Add-MpPreference has no process exclusions.
        m_sim->edit([](json& m) {
            json& names = m["defender"]["cmdlet_parameters"]["Add-MpPreference"];
            names.erase(std::find(names.begin(), names.end(), json("ExclusionProcess")));
        });
        const CliRun r = run_cvn({"exclusion", "add", "process", "C:\\Tools\\agent.exe", "--yes", "--json"});
        QVERIFY2(r.code == 1, r.describe().c_str());
        const json report = r.document();
        QCOMPARE(report["outcome"].get<std::string>(), std::string("incomplete"));
        QVERIFY(!report["results"][0]["ok"].get<bool>());
        QVERIFY2(contains(r.err, "Applied 0 change(s); 1 failed; 0 skipped.") &&
                     contains(r.err, "Failures:\n- exclusion:process: A parameter cannot be found"),
                 r.err.c_str());
        const auto log = changelog();
        QCOMPARE(log.size(), std::size_t(1));
        QCOMPARE(log[0].result, std::string("error"));
    }

    void declined_uac_is_exit_3()
    {
        m_sim->edit([](json& m) { m["faults"]["uac"] = "decline"; });
        const json before = m_sim->prefs();
        const CliRun r = run_cvn({"exclusion", "add", "process", "C:\\Tools\\agent.exe", "--yes"});
        QVERIFY2(r.code == 3, r.describe().c_str());
        QVERIFY2(contains(r.err, "Transaction error:\nElevation was declined"), r.err.c_str());
        verify_nothing_written(before);
    }

    void powershell_that_cannot_write_is_exit_4_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addRow("stand-in missing") << 0;
        QTest::addRow("Defender module missing") << 1;
        QTest::addRow("Constrained Language Mode") << 2;
    }
    void powershell_that_cannot_write_is_exit_4()
    {
        QFETCH(int, fault);
        std::vector<std::pair<QString, QString>> env;
        if (fault == 0)
            env = {{"CVN_TEST", "1"}, {"CVN_SIM_EXE", QString::fromStdString((m_sim->root() / "gone").string())}};
        else if (fault == 1)
            m_sim->edit([](json& m) { m["defender"]["module_available"] = false; });
        else
            m_sim->edit([](json& m) { m["powershell"]["language_mode"] = "ConstrainedLanguage"; });
        const json before = m_sim->prefs();
        const CliRun r = run_cvn({"set", "email_scanning", "on", "--yes"}, {}, env);
        QVERIFY2(r.code == 4, r.describe().c_str());
        if (fault == 2)
            QVERIFY2(contains(r.err, "Constrained Language Mode"), r.err.c_str());
        verify_nothing_written(before);
    }

    void constrained_language_is_refused_before_any_confirmation_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addRow("dry run") << QStringList{"set", "email_scanning", "on", "--dry-run"};
        QTest::addRow("asked on a terminal") << QStringList{"set", "email_scanning", "on"};
        QTest::addRow("with --yes") << QStringList{"set", "email_scanning", "on", "--yes"};
        QTest::addRow("with --json") << QStringList{"set", "email_scanning", "on", "--yes", "--json"};
        QTest::addRow("preset, dry run") << QStringList{"apply", "--preset", "hardening-asr-audit", "--dry-run"};
        QTest::addRow("learning start, asked") << QStringList{"learn", "start"};
    }
    void constrained_language_is_refused_before_any_confirmation()
    {
        QFETCH(QStringList, args);
        tamper_off();
        m_sim->edit([](json& m) { m["powershell"]["language_mode"] = "ConstrainedLanguage"; });
        const json before = m_sim->prefs();
        const CliRun r = run_cvn(args, "y\n", {{"CVN_CLI_ASSUME_TTY", "1"}, {"CVN_TEST", "1"}});
        QVERIFY2(r.code == 4, r.describe().c_str());
        QVERIFY2(contains(r.err, "cvn: PowerShell runs in Constrained Language Mode on this machine: CVN can read "
                                 "Defender but cannot apply changes. No changes were made."),
                 r.err.c_str());
        // The batch is shown, but neither a question nor a script that could never run.
        const std::string all = r.out + r.err;
        QVERIFY2(contains(all, "Planned actions ("), all.c_str());
        for (const char* never : {"[y/N]", "will be applied as one elevated transaction", "Broker script",
                                  "Set-MpPreference", "Dry run: nothing was changed."})
            QVERIFY2(!contains(all, never), never);
        if (args.contains(QStringLiteral("--json")))
        {
            QCOMPARE(r.document()["outcome"].get<std::string>(), std::string("refused"));
            QCOMPARE(r.document()["exit_code"].get<int>(), 4);
            QVERIFY(!r.document().contains("script"));
        }
        verify_nothing_written(before);
        QCOMPARE(snapshots(), std::size_t(0));
        QVERIFY(!std::filesystem::exists(m_sim->data_path() / "Corvane" / "learning.json"));
    }

    void profile_that_is_not_json_is_refused_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QStringList>("options");
        QTest::addRow("apply --profile") << QStringList{"apply", "--profile"} << QStringList{"--yes"};
        QTest::addRow("import-profile") << QStringList{"import-profile"} << QStringList{"--yes"};
        QTest::addRow("plan --profile") << QStringList{"plan", "--profile"} << QStringList{"--json"};
    }
    void profile_that_is_not_json_is_refused()
    {
        QFETCH(QStringList, command);
        QFETCH(QStringList, options);
        const std::filesystem::path file = m_sim->root() / "baseline.json";
        std::ofstream(file, std::ios::binary) << "mpPreference: { DisableRealtimeMonitoring: false }\n";
        const json before = m_sim->prefs();
        const CliRun r = run_cvn(command + QStringList{QString::fromStdString(file.string())} + options);
        QVERIFY2(r.code == 2, r.describe().c_str());
        // Nothing for people on standard output; a script asking for JSON gets the error document.
        if (options.contains(QStringLiteral("--json")))
            CVN_COMPARE_JSON(r.document()["error"]["kind"], json("usage"));
        else
            QVERIFY(r.out.empty());
        QVERIFY2(contains(r.err, "Invalid profile: ") && contains(r.err, file.string()), r.err.c_str());
        verify_nothing_written(before);
        QCOMPARE(snapshots(), std::size_t(0));
    }

    void undo_steps_back()
    {
        tamper_off();
        QCOMPARE(run_cvn({"set", "email_scanning", "on", "--yes"}).code, 0);
        QCOMPARE(run_cvn({"set", "cloud_block_level", "2", "--yes"}).code, 0);

        const CliRun dry = run_cvn({"undo", "--dry-run"});
        QVERIFY2(dry.code == 0, dry.describe().c_str());
        QVERIFY2(contains(dry.out, "Undo: Set Cloud protection block level"), dry.out.c_str());
        CVN_COMPARE_JSON(m_sim->prefs()["CloudBlockLevel"], json(2));

        QCOMPARE(run_cvn({"undo", "--yes"}).code, 0);
        CVN_COMPARE_JSON(m_sim->prefs()["CloudBlockLevel"], json(0));
        const CliRun second = run_cvn({"undo", "--yes"});
        QVERIFY2(second.code == 0, second.describe().c_str());
        QVERIFY(contains(second.out, "Undo: Set E-mail scanning"));
        CVN_COMPARE_JSON(m_sim->prefs()["DisableEmailScanning"], json(true));

        const CliRun nothing = run_cvn({"undo", "--yes"});
        QCOMPARE(nothing.code, 0);
        QVERIFY2(contains(nothing.out, "Nothing to undo."), nothing.out.c_str());

        const auto log = changelog();
        QCOMPARE(log.size(), std::size_t(4));
        QCOMPARE(log[2].source, std::string("undo"));
        QCOMPARE(log[3].source, std::string("undo"));
        const CliRun history = run_cvn({"history", "--json"});
        QCOMPARE(history.code, 0);
        QCOMPARE(history.document()["entries"].size(), std::size_t(4));
    }

    void rollback_to_the_snapshot_before_a_change()
    {
        tamper_off();
        QCOMPARE(run_cvn({"set", "email_scanning", "on", "--yes"}).code, 0);
        QCOMPARE(run_cvn({"exclusion", "add", "path", "D:\\Cache", "--yes"}).code, 0);
        CVN_COMPARE_JSON(m_sim->prefs()["DisableEmailScanning"], json(false));

        const CliRun dry = run_cvn({"rollback", "--dry-run"});
        QVERIFY2(dry.code == 0, dry.describe().c_str());
        QVERIFY2(contains(dry.out, "Rollback::snapshot-"), dry.out.c_str());
        CVN_COMPARE_JSON(m_sim->prefs()["DisableEmailScanning"], json(false));

        // The first snapshot was taken before e-mail scanning was switched on.
        const CliRun list = run_cvn({"snapshot", "--list", "--json"});
        QCOMPARE(list.code, 0);
        QCOMPARE(list.document().size(), std::size_t(2));
        const QString first = QString::fromStdString(list.document().back()["path"].get<std::string>());
        const CliRun r = run_cvn({"rollback", first, "--yes", "--json"});
        QVERIFY2(r.code == 0, r.describe().c_str());
        const json report = r.document();
        QCOMPARE(report["source"].get<std::string>(), std::string("rollback"));
        QVERIFY(contains(report["profile"].get<std::string>(), "Rollback::snapshot-"));
        CVN_COMPARE_JSON(m_sim->prefs()["DisableEmailScanning"], json(true));
        // The snapshot holds the lists as the transaction read them elevated: the exclusion added since goes
        // again, and its removal is a change of its own.
        QVERIFY(!list_has(m_sim->prefs()["ExclusionPath"], json("D:\\Cache")));
        const auto log = changelog();
        QCOMPARE(log.back().source, std::string("rollback"));
        QCOMPARE(log.back().setting, std::string("exclusion:path"));
        QCOMPARE(log.back().kind, std::string("remove"));
        QCOMPARE(log[log.size() - 2].setting, std::string("email_scanning"));
    }

    // A result that cannot be trusted may hide changes that were made: the machine is read again, each change is
    // told live or not, the snapshot is named for a rollback, and nothing of it can be undone blind.
    void untrusted_result_reads_the_machine_again_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("as_json");
        QTest::addRow("wrong nonce, report") << "wrong_nonce" << true;
        QTest::addRow("missing result, text") << "missing" << false;
    }
    void untrusted_result_reads_the_machine_again()
    {
        QFETCH(QString, fault);
        QFETCH(bool, as_json);
        m_sim->edit([&](json& m) { m["faults"]["result_file"] = fault.toStdString(); });
        QStringList args{"apply", "--preset", "hardening-asr-audit", "--yes"};
        // One list change beside the ASR modes: the read cannot see the lists without elevation.
        const CliRun excl = run_cvn({"exclusion", "add", "path", "D:\\Cache", "--yes", "--json"});
        QVERIFY2(excl.code == 1, excl.describe().c_str());
        const json excl_report = excl.document();
        CVN_COMPARE_JSON(excl_report["outcome"], json("outcome_unknown"));
        QCOMPARE(excl_report["unknown_outcome"]["untold"].size(), std::size_t(1));
        if (as_json)
            args << "--json";
        const CliRun r = run_cvn(args);
        QVERIFY2(r.code == 1, r.describe().c_str());
        const auto log = changelog();
        QVERIFY(!log.empty());
        for (const auto& entry : log)
            QCOMPARE(entry.result, std::string("unknown"));
        std::size_t modes = 0;
        for (const auto& entry : log)
            modes += entry.kind == "asr" || entry.kind == "set" ? 1 : 0;
        QVERIFY(modes > 0);
        if (as_json)
        {
            const json report = r.document();
            CVN_COMPARE_JSON(report["outcome"], json("outcome_unknown"));
            CVN_COMPARE_JSON(report["error"]["kind"], json("failed"));
            // The stand-in made the changes before it wrote the result the program refused.
            QCOMPARE(report["unknown_outcome"]["live"].size(), modes);
            QVERIFY(report["unknown_outcome"]["not_live"].empty());
            QVERIFY(report["snapshot"].is_string());
        }
        else
        {
            QVERIFY2(contains(r.out, "Live now ("), r.out.c_str());
            QVERIFY2(contains(r.out, "cvn rollback \"") && contains(r.out, "snapshot-"), r.out.c_str());
        }
        // Never on the undo stack: an undo could take back a change that was never made.
        m_sim->edit([](json& m) { m["faults"]["result_file"] = "ok"; });
        const std::size_t journal = m_sim->machine()["journal"].size();
        const CliRun undo = run_cvn({"undo", "--yes"});
        QVERIFY2(contains(undo.out + undo.err, "Nothing to undo"), undo.describe().c_str());
        QCOMPARE(m_sim->machine()["journal"].size(), journal);
    }

    void rollback_without_a_snapshot()
    {
        const CliRun r = run_cvn({"rollback", "--yes"});
        QCOMPARE(r.code, 1);
        QVERIFY2(contains(r.err, "No snapshot available to roll back to."), r.err.c_str());
        const CliRun missing = run_cvn({"rollback", QString::fromStdString((m_sim->root() / "x.json").string())});
        QCOMPARE(missing.code, 2);
        QVERIFY(contains(missing.err, "no such snapshot file"));
        // A named snapshot of a failed read would plan nothing and look like success.
        const std::filesystem::path empty = m_sim->root() / "snapshot-empty.json";
        std::ofstream(empty, std::ios::binary) << "{\"kind\": \"cvn-snapshot\", \"state\": {\"prefs\": {}}}";
        const CliRun unusable = run_cvn({"rollback", QString::fromStdString(empty.string()), "--yes"});
        QCOMPARE(unusable.code, 2);
        QVERIFY2(contains(unusable.err, "is not a usable snapshot"), unusable.err.c_str());
        QVERIFY(m_sim->machine()["journal"].empty());
    }

    // A preset only strengthens: a rule mode already stronger than its target stays, listed as kept; --exact
    // applies it as written, each weakening noted.
    void preset_applied_with_yes_data()
    {
        QTest::addColumn<bool>("exact");
        QTest::addRow("never lower") << false;
        QTest::addRow("--exact") << true;
    }
    void preset_applied_with_yes()
    {
        QFETCH(bool, exact);
        tamper_off();
        QStringList extra;
        if (exact)
            extra << "--exact";
        const json before = m_sim->prefs();
        const CliRun plan = run_cvn(QStringList{"plan", "--preset", "hardening-asr-audit", "--json"} + extra);
        QVERIFY2(plan.code == 0, plan.describe().c_str());
        const json diff = plan.document();
        std::vector<std::string> keys;
        for (const auto& [k, v] : diff.items())
            keys.push_back(k);
        QCOMPARE(keys,
                 (std::vector<std::string>{"profile", "summary", "actions", "unchanged", "kept_stronger", "skipped"}));
        QVERIFY(diff["actions"][0].contains("setting_key") && diff["actions"][0].contains("old_value") &&
                diff["actions"][0].contains("new_value") && diff["actions"][0].contains("note") &&
                diff["actions"][0].contains("kind"));
        // Group Policy manages PUA protection on the demo machine.
        CVN_COMPARE_JSON(diff["skipped"],
                         json::array({{{"key", "pua_protection"}, {"reason", "managed"}, {"detail", "GPO/Intune"}}}));
        // The demo machine blocks credential stealing from LSASS (rule 2) and warns on Win32 API calls from macros.
        const std::string lsass = "9e6c4e1f-7d60-472f-ba1a-a39ef669e4b2";
        const std::string macros = "92e97fa1-2edf-4476-bdd6-9dd0b4dddc7b";
        QVERIFY(rule_mode(before, lsass) == json(1) && rule_mode(before, macros) == json(6));
        const json kept_lsass = {{"key", "asr:" + lsass}, {"detail", "Enabled is stronger than AuditMode"}};
        const json kept_macros = {{"key", "asr:" + macros}, {"detail", "Warn is stronger than AuditMode"}};
        QCOMPARE(list_has(diff["kept_stronger"], kept_lsass), !exact);
        QCOMPARE(list_has(diff["kept_stronger"], kept_macros), !exact);
        if (exact)
            QVERIFY(diff["kept_stronger"].empty());
        bool noted = false;
        for (const json& a : diff["actions"])
            noted = noted || a["note"].get<std::string>().find("lowers protection") != std::string::npos;
        QCOMPARE(noted, exact);
        QVERIFY(m_sim->machine()["journal"].empty());

        const CliRun r = run_cvn(QStringList{"apply", "--preset", "hardening-asr-audit", "--yes", "--json"} + extra);
        QVERIFY2(r.code == 0, r.describe().c_str());
        const json report = r.document();
        QCOMPARE(report["outcome"].get<std::string>(), std::string("applied"));
        CVN_COMPARE_JSON(report["plan"]["actions"], diff["actions"]);
        QCOMPARE(report["results"].size(), diff["actions"].size());
        const json prefs = m_sim->prefs();
        CVN_COMPARE_JSON(prefs["DisableEmailScanning"], json(false));
        CVN_COMPARE_JSON(prefs["CloudBlockLevel"], json(2));
        for (const cvn::model::AsrRule& rule : cvn::model::asr_rules())
        {
            if (rule.server_only)
                continue;
            const json was = rule_mode(before, rule.guid);
            const bool stronger = was == json(1) || was == json(6);
            CVN_COMPARE_JSON(rule_mode(prefs, rule.guid), stronger && !exact ? was : json(2));
        }
        const auto log = changelog();
        QCOMPARE(log.size(), diff["actions"].size());
        QVERIFY(std::all_of(log.begin(), log.end(),
                            [](const cvn::util::ChangeEntry& e) { return e.source == "profile" && e.result == "ok"; }));

        // Applied again, the preset has nothing left to do.
        const CliRun again = run_cvn(QStringList{"apply", "--preset", "hardening-asr-audit", "--yes"} + extra);
        QCOMPARE(again.code, 0);
        QVERIFY2(contains(again.out, "Nothing to change (0 change(s), "), again.out.c_str());
    }

    void exact_is_for_presets_only()
    {
        const std::filesystem::path file = m_sim->root() / "p.json";
        std::ofstream(file) << R"({"name": "x", "version": 1, "mpPreference": {}, "asrRules": {}})";
        const CliRun r = run_cvn({"plan", "--profile", QString::fromStdString(file.string()), "--exact"});
        QVERIFY2(r.code == 2, r.describe().c_str());
        QVERIFY2(contains(r.err, "--exact applies to presets"), r.err.c_str());
    }

    void exported_profile_applies_elsewhere()
    {
        tamper_off();
        const std::filesystem::path file = m_sim->root() / "this-machine.json";
        const CliRun exported = run_cvn({"export-profile", QString::fromStdString(file.string()), "--elevated"});
        QVERIFY2(exported.code == 0, exported.describe().c_str());
        QVERIFY(std::filesystem::exists(file));
        // The same machine already is in that state, as an elevated process sees it.
        const CliRun r = run_cvn({"import-profile", QString::fromStdString(file.string()), "--yes"}, {},
                                 {{"CVN_SIM_ELEVATED", "1"}});
        QVERIFY2(r.code == 0, r.describe().c_str());
        QVERIFY2(contains(r.out, "Nothing to change (0 change(s)"), r.out.c_str());
        QVERIFY(changelog().empty());
    }
};

QTEST_GUILESS_MAIN(TestCliWrite)
#include "tst_cli_write.moc"
