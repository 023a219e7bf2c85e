// cvn-test-label: unit
// The shared apply flow's preparation and texts, in English and German, from hand-built states and results.
// No PowerShell runs here: the preparation only renders the script.
#include "controller_flow.h"

#include "backend/asr.h"
#include "backend/capability.h"
#include "backend/defender_backend.h"
#include "backend/inverse.h"
#include "backend/plan.h"
#include "backend/powershell.h"
#include "backend/self_guard.h"
#include "backend/tamper.h"
#include "cvn_test.h"
#include "model/asr_rules.h"
#include "model/settings_schema.h"
#include "util/exclusion_check.h"

#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using cvn::json;
using cvn::MachineState;
using cvn::backend::Action;
using namespace cvn::controller;

namespace
{
QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

Action set_action(std::string_view key, json value, json old)
{
    return cvn::backend::set_setting_action(*cvn::model::setting_by_key(key), std::move(value), std::move(old));
}

const std::string RULE_15 = "01443614-cd74-433a-b99e-2ecdc07bfc25";

// A state as a read leaves it: a live capability and its map.
MachineState state_with(bool tamper, bool passive, bool constrained)
{
    auto cap = std::make_shared<cvn::backend::CapabilityProfile>();
    cap->powershell_available = true;
    cap->defender_available = true;
    cap->language_mode = constrained ? " constrainedlanguage " : "FullLanguage";
    cap->am_running_mode = passive ? "Passive Mode" : "Normal";
    cap->is_tamper_protected = tamper;
    MachineState state;
    state._capability = cap;
    state.capability = cap->to_dict();
    return state;
}

// An apply result: the sent actions with their outcomes (an empty error is a success), the managed ones the
// broker skipped.
ApplyResult result_of(const std::vector<std::pair<Action, std::string>>& sent, int managed = 0)
{
    ApplyResult r;
    for (int i = 0; i < managed; ++i)
    {
        Action a = set_action("pua_protection", json(1), json(0));
        a.managed = true;
        r.transaction.skipped.push_back(a);
        r.transaction.results.push_back({-1, a.setting_key, a.description, true, "skipped (managed)", true});
    }
    for (const auto& [action, error] : sent)
    {
        const int index = static_cast<int>(r.transaction.applied.size());
        r.transaction.applied.push_back(action);
        r.transaction.results.push_back({index, action.setting_key, action.description, error.empty(),
                                         error.empty() ? std::nullopt : std::optional<std::string>(error), false});
    }
    return r;
}

Action self_exclusion()
{
    return cvn::backend::self_guard::mark_self_exclusion(
        cvn::backend::add_exclusion_action("path", "C:\\CVN\\cvn.exe"));
}

json blocked_record(int i, bool labelled)
{
    json record{{"setting_key", "key_" + std::to_string(i)}, {"intended", true}, {"live", false}};
    if (labelled)
        record["label"] = "Setting " + std::to_string(i);
    return record;
}

std::string names(int from, int to)
{
    std::string text;
    for (int i = from; i <= to; ++i)
        text += (text.empty() ? "- Setting " : "\n- Setting ") + std::to_string(i);
    return text;
}
} // namespace

class TestControllerFlow : public QObject
{
    Q_OBJECT

    std::unique_ptr<cvn::test::DataFolder> m_data;

private Q_SLOTS:
    void init()
    {
        m_data = std::make_unique<cvn::test::DataFolder>();
        cvn::backend::tamper::reset_observed_cache();
    }
    void cleanup()
    {
        qunsetenv("CVN_LANG");
        qunsetenv("CVN_OWN_EXE");
        cvn::backend::tamper::reset_observed_cache();
        m_data.reset();
    }

    void outcome_texts_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("expected");
        QTest::addRow("counts, en") << "en"
                                    << "counts"
                                    << "Applied 2 change(s); 0 failed; 1 skipped.";
        QTest::addRow("counts, de") << "de"
                                    << "counts"
                                    << "2 Änderung(en) angewendet; 0 fehlgeschlagen; 1 übersprungen.";
        QTest::addRow("snapshot, en") << "en"
                                      << "snapshot"
                                      << "Applied 1 change(s); 0 failed; 0 skipped.\n\nBackup snapshot:\n"
                                         "/data/backups/snapshot-Ü.json";
        QTest::addRow("snapshot, de") << "de"
                                      << "snapshot"
                                      << "1 Änderung(en) angewendet; 0 fehlgeschlagen; 0 übersprungen.\n\n"
                                         "Sicherungs-Snapshot:\n/data/backups/snapshot-Ü.json";
        // Only the self-exclusion that succeeded counts.
        QTest::addRow("self-protection, en")
            << "en"
            << "self-protection"
            << "Applied 2 change(s); 1 failed; 0 skipped.\n\nOf these, 1 self-protection exclusion(s) for CVN's own "
               "program were added automatically so it does not block itself.\n\nFailures:\n- exclusion:path: "
               "denied";
        QTest::addRow("self-protection, de")
            << "de"
            << "self-protection"
            << "2 Änderung(en) angewendet; 1 fehlgeschlagen; 0 übersprungen.\n\nDavon wurden 1 Selbstschutz-"
               "Ausschlüsse für das eigene Programm von CVN automatisch hinzugefügt, damit es sich nicht selbst "
               "blockiert.\n\nFehler:\n- exclusion:path: denied";
        QTest::addRow("failures and an incomplete change-log, en")
            << "en"
            << "failures"
            << "Applied 1 change(s); 2 failed; 1 skipped.\n\nBackup snapshot:\n/data/backups/snapshot-Ü.json\n\n"
               "Failures:\n- cloud_block_level: A parameter cannot be found\n- email_scanning: {error}\n\n"
               "WARNING: a change was applied but could not be written to the change-log (audit incomplete).";
        QTest::addRow("failures and an incomplete change-log, de")
            << "de"
            << "failures"
            << "1 Änderung(en) angewendet; 2 fehlgeschlagen; 1 übersprungen.\n\nSicherungs-Snapshot:\n"
               "/data/backups/snapshot-Ü.json\n\nFehler:\n- cloud_block_level: A parameter cannot be found\n"
               "- email_scanning: {error}\n\nWARNUNG: Eine Änderung wurde angewendet, konnte aber nicht ins "
               "Änderungsprotokoll geschrieben werden (Protokoll unvollständig).";
        // What the elevated side read back: a list add that changed nothing, an undo that met a value that moved
        // on, and a restore with what it took away and put back.
        QTest::addRow("read back, en")
            << "en"
            << "read back"
            << "Applied 1 change(s); 0 failed; 1 skipped.\n\nLists returned to the snapshot:\n- Remove path exclusion: "
               "D:\\New\n- Add path exclusion: E:\\Back  (lowers protection: adds an exclusion)\n\nChanged nothing "
               "(the list was already so):\n- Add path exclusion: D:\\Build\n\nNot undone - the value changed since "
               "the change was made:\n- Set Cloud protection block level: High: changed since: now Zero tolerance";
        QTest::addRow("read back, de")
            << "de"
            << "read back"
            << "1 Änderung(en) angewendet; 0 fehlgeschlagen; 1 übersprungen.\n\nListen auf den Snapshot "
               "zurückgesetzt:\n- Remove path exclusion: D:\\New\n- Add path exclusion: E:\\Back  (lowers "
               "protection: adds an exclusion)\n\nNichts geändert (die Liste war bereits so):\n- Add path exclusion: "
               "D:\\Build\n\nNicht rückgängig gemacht - der Wert wurde seit der Änderung geändert:\n- Set Cloud "
               "protection block level: High: seitdem geändert: jetzt Null-Toleranz";
    }
    void outcome_texts()
    {
        QFETCH(QString, lang);
        QFETCH(QString, which);
        QFETCH(QString, expected);
        qputenv("CVN_LANG", lang.toUtf8());
        const Action email = set_action("email_scanning", json(true), json(false));
        const Action cloud = set_action("cloud_block_level", json(2), json(0));
        const Action rule = cvn::backend::set_rule_action(RULE_15, json("AuditMode"), json("Disabled"));
        ApplyResult r;
        if (which == QLatin1String("counts"))
            r = result_of({{email, ""}, {rule, ""}}, 1);
        else if (which == QLatin1String("snapshot"))
            r = result_of({{email, ""}});
        else if (which == QLatin1String("self-protection"))
        {
            Action failed = self_exclusion();
            r = result_of({{self_exclusion(), ""}, {failed, "denied"}, {rule, ""}});
        }
        else if (which == QLatin1String("read back"))
        {
            const Action restore = cvn::backend::restore_list_action("exclusion:path", {"D:\\Build", "E:\\Back"});
            const Action again = cvn::backend::add_exclusion_action("path", "D:\\Build");
            r = result_of({{restore, ""}, {again, ""}, {cloud, ""}});
            auto& rows = r.transaction.results;
            rows[0].removed = {"D:\\New"};
            rows[0].added = {"E:\\Back"};
            rows[1].changed = false;
            rows[2].ok = false;
            rows[2].moved_on = true;
            rows[2].error = cvn::controller::changed_since_message(cloud, json(6));
        }
        else
        {
            r = result_of({{cloud, "A parameter cannot be found"}, {rule, ""}, {email, "{error}"}}, 1);
            r.changelog_incomplete = true;
        }
        if (which == QLatin1String("snapshot") || which == QLatin1String("failures"))
            r.snapshot_path = std::filesystem::path(u8"/data/backups/snapshot-Ü.json");
        QCOMPARE(q(cvn::controller::outcome_message(r)), expected);
    }

    void blocked_texts_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("tamper");
        QTest::addColumn<QString>("expected");
        // A record without a label is named by its key.
        QTest::addRow("one, unlabelled, en") << "en" << 1 << false
                                             << "1 change(s) did NOT take effect (the live value is unchanged):\n"
                                                "- key_1";
        QTest::addRow("one, unlabelled, de") << "de" << 1 << false
                                             << "1 Änderung(en) wurden NICHT wirksam (der aktuelle Wert ist "
                                                "unverändert):\n- key_1";
        QTest::addRow("eight, Tamper Protection, en")
            << "en" << 8 << true
            << q("8 change(s) did NOT take effect - Tamper Protection is blocking them:\n" + names(1, 8) +
                 "\n\nTo apply them:\n1. Open Windows Security and turn Tamper Protection OFF.\n2. Apply the "
                 "change(s) again here.\n3. Turn Tamper Protection back ON.");
        QTest::addRow("eleven, Tamper Protection, en")
            << "en" << 11 << true
            << q("11 change(s) did NOT take effect - Tamper Protection is blocking them:\n" + names(1, 8) +
                 "\n- ...\n\nTo apply them:\n1. Open Windows Security and turn Tamper Protection OFF.\n2. Apply the "
                 "change(s) again here.\n3. Turn Tamper Protection back ON.");
        QTest::addRow("eleven, Tamper Protection, de")
            << "de" << 11 << true
            << q("11 Änderung(en) wurden NICHT wirksam - der Manipulationsschutz blockiert sie:\n" + names(1, 8) +
                 "\n- ...\n\nSo wenden Sie sie an:\n1. Windows-Sicherheit öffnen und den Manipulationsschutz "
                 "AUSschalten.\n2. Die Änderung(en) hier erneut anwenden.\n3. Den Manipulationsschutz wieder "
                 "EINschalten.");
        QTest::addRow("nine, no Tamper Protection, en")
            << "en" << 9 << false
            << q("9 change(s) did NOT take effect (the live value is unchanged):\n" + names(1, 8) + "\n- ...");
    }
    void blocked_texts()
    {
        QFETCH(QString, lang);
        QFETCH(int, count);
        QFETCH(bool, tamper);
        QFETCH(QString, expected);
        qputenv("CVN_LANG", lang.toUtf8());
        Verification v;
        v.tamper_active = tamper;
        for (int i = 1; i <= count; ++i)
            v.blocked.push_back(blocked_record(i, count > 1));
        const BlockedReport report = cvn::controller::blocked_report(v);
        QCOMPARE(q(report.text), expected);
        QCOMPARE(report.offer_security_link, tamper);
        QCOMPARE(q(security_link_label()), lang == QLatin1String("de")
                                               ? QStringLiteral("Windows-Sicherheit öffnen (Manipulationsschutz)")
                                               : QStringLiteral("Open Windows Security (Tamper Protection)"));
    }

    void tamper_guide_texts_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<QStringList>("texts"); // title, intro, steps title, caution, nothing applied
        QTest::addColumn<QStringList>("steps");
        const QStringList en{"This setting is protected by Tamper Protection",
                             "While Tamper Protection is on, Windows silently ignores changes to these settings:",
                             "To make this change:",
                             "When you turn Tamper Protection back ON later, Windows restores these settings to their "
                             "protected baseline - so a weakening change is reverted. Keep protection off only as "
                             "long as you truly need it.",
                             "Nothing was applied: Tamper Protection would silently ignore these changes."};
        const QStringList de{"Diese Einstellung ist durch den Manipulationsschutz geschützt",
                             "Solange der Manipulationsschutz eingeschaltet ist, ignoriert Windows Änderungen an "
                             "diesen Einstellungen stillschweigend:",
                             "So nehmen Sie diese Änderung vor:",
                             "Wenn Sie den Manipulationsschutz später wieder EINschalten, setzt Windows diese "
                             "Einstellungen auf ihre geschützte Grundlinie zurück - eine abschwächende Änderung wird "
                             "also zurückgenommen. Lassen Sie den Schutz nur so lange aus, wie Sie es wirklich "
                             "brauchen.",
                             "Es wurde nichts angewendet: Der Manipulationsschutz würde diese Änderungen "
                             "stillschweigend ignorieren."};
        QTest::addRow("command line, en")
            << "en" << false << en
            << QStringList{"1. Open Windows Security and turn Tamper Protection OFF.",
                           "2. Run the same command again - with protection off it applies immediately."};
        QTest::addRow("command line, de")
            << "de" << false << de
            << QStringList{"1. Windows-Sicherheit öffnen und den Manipulationsschutz AUSschalten.",
                           "2. Denselben Befehl erneut ausführen - bei ausgeschaltetem Schutz wirkt er sofort."};
        QTest::addRow("desktop, en") << "en" << true << en
                                     << QStringList{"1. Open Windows Security and turn Tamper Protection OFF.",
                                                    "2. CVN then frames its window in red while protection is off.",
                                                    "3. Make the change here again - with protection off it applies "
                                                    "immediately."};
        QTest::addRow("desktop, de") << "de" << true << de
                                     << QStringList{"1. Windows-Sicherheit öffnen und den Manipulationsschutz "
                                                    "AUSschalten.",
                                                    "2. CVN umrahmt sein Fenster dann rot, solange der Schutz "
                                                    "ausgeschaltet ist.",
                                                    "3. Die Änderung hier erneut vornehmen - bei ausgeschaltetem "
                                                    "Schutz wirkt sie sofort."};
    }
    void tamper_guide_texts()
    {
        QFETCH(QString, lang);
        QFETCH(bool, desktop);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, steps);
        qputenv("CVN_LANG", lang.toUtf8());
        const std::vector<Action> guarded{set_action("realtime_monitoring", json(false), json(true)),
                                          set_action("maps_reporting", json(0), json(2))};
        const TamperGuide guide =
            cvn::controller::tamper_guide(guarded, desktop ? FrontEnd::desktop : FrontEnd::command_line);
        QCOMPARE((QStringList{q(guide.title), q(guide.intro), q(guide.steps_title), q(guide.caution),
                              q(guide.nothing_applied)}),
                 texts);
        QStringList got_steps;
        for (const std::string& step : guide.steps)
            got_steps << q(step);
        QCOMPARE(got_steps, steps);
        // Values as values in the run's language, never the stored form ("[False -> True]").
        QCOMPARE(guide.settings, (std::vector<std::string>{cvn::controller::action_text(guarded[0]),
                                                           cvn::controller::action_text(guarded[1])}));
        QVERIFY2(guide.settings[0].find(" \u2192 ") != std::string::npos, guide.settings[0].c_str());
        QVERIFY2(guide.settings[0].find("False") == std::string::npos, guide.settings[0].c_str());
        if (lang == QLatin1String("en"))
            QVERIFY2(guide.settings[0].find("[on \u2192 off]") != std::string::npos, guide.settings[0].c_str());
        QCOMPARE(q(guide.link_label), q(security_link_label()));
        QCOMPARE(guide.link, std::string("windowsdefender://threatsettings"));
    }

    void small_texts_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QStringList>("expected");
        QTest::addRow("en") << "en"
                            << QStringList{"Please read before applying",
                                           "Broker script (dry-run preview):",
                                           "Nothing to change.",
                                           "Nothing to change (0 change(s), 2 unchanged, 1 skipped).",
                                           "Applying 3 change(s) ...",
                                           "Transaction error:\nElevation was declined",
                                           "Apply failed: Could not create the snapshot folder"};
        QTest::addRow("de") << "de"
                            << QStringList{"Bitte vor dem Anwenden lesen",
                                           "Broker-Skript (Vorschau ohne Ausführung):",
                                           "Nichts zu ändern.",
                                           "Nichts zu ändern (0 change(s), 2 unchanged, 1 skipped).",
                                           "3 Änderung(en) werden angewendet ...",
                                           "Transaktionsfehler:\nElevation was declined",
                                           "Anwenden fehlgeschlagen: Could not create the snapshot folder"};
    }
    void small_texts()
    {
        QFETCH(QString, lang);
        QFETCH(QStringList, expected);
        qputenv("CVN_LANG", lang.toUtf8());
        cvn::backend::PlanResult plan;
        plan.unchanged = {"email_scanning", "cloud_block_level"};
        plan.skipped = {{"pua_protection", "managed", "GPO/Intune"}};
        // The summary is the plan engine's own text; only the frame around it is translated here.
        if (lang == QLatin1String("de"))
            expected[3] = q("Nichts zu ändern (" + plan.summary() + ").");
        QCOMPARE((QStringList{q(warnings_heading()), q(script_heading()), q(nothing_to_change_message()),
                              q(nothing_to_change_message(plan)), q(applying_message(3)),
                              q(transaction_error_message("Elevation was declined")),
                              q(apply_failed_message("Could not create the snapshot folder\n  at C:\\x"))}),
                 expected);
    }

    void desktop_texts_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QStringList>("expected");
        QTest::addRow("en")
            << "en"
            << QStringList{"Confirm changes",
                           "<b>2 change(s)</b> will be applied as one elevated transaction (one UAC prompt). Changes "
                           "are snapshotted first and can be undone from History.",
                           "This needs 2 UAC prompts: the lists are read with administrator rights first, then the "
                           "changes are applied. Answer each of them.",
                           "Please wait - an operation is still running.",
                           "Another operation started meanwhile - please retry.",
                           "Reading changed state ...",
                           "Apply the other 1 change(s) ...",
                           "Change a protected setting",
                           "Understood",
                           "Turn Tamper Protection back on",
                           "Tamper Protection is OFF",
                           "Check protection status",
                           "Done",
                           "Tamper Protection is back ON - your machine is protected again.",
                           "Tamper Protection is still OFF."};
        QTest::addRow("de")
            << "de"
            << QStringList{"Änderungen bestätigen",
                           "<b>2 Änderung(en)</b> werden als eine erhöhte Transaktion angewendet (eine UAC-Abfrage). "
                           "Vorher wird ein Snapshot angelegt; Änderungen lassen sich im Verlauf rückgängig machen.",
                           "Dafür sind 2 UAC-Abfragen nötig: Zuerst werden die Listen mit Administratorrechten "
                           "gelesen, dann werden die Änderungen angewendet. Beantworten Sie jede davon.",
                           "Bitte warten - ein Vorgang läuft noch.",
                           "Inzwischen wurde ein anderer Vorgang gestartet - bitte erneut versuchen.",
                           "Geänderter Zustand wird gelesen ...",
                           "Die übrigen 1 Änderung(en) anwenden ...",
                           "Geschützte Einstellung ändern",
                           "Verstanden",
                           "Manipulationsschutz wieder einschalten",
                           "Manipulationsschutz ist AUS",
                           "Schutzstatus prüfen",
                           "Fertig",
                           "Der Manipulationsschutz ist wieder EIN - Ihr Computer ist wieder geschützt.",
                           "Der Manipulationsschutz ist noch AUS."};
    }
    void desktop_texts()
    {
        QFETCH(QString, lang);
        QFETCH(QStringList, expected);
        qputenv("CVN_LANG", lang.toUtf8());
        const TamperGuide guide = cvn::controller::tamper_guide({}, FrontEnd::desktop);
        const cvn::controller::ReenableGuide reenable = cvn::controller::reenable_guide();
        QCOMPARE(
            (QStringList{q(cvn::controller::confirm_title()), q(cvn::controller::confirm_header(2)),
                         q(cvn::controller::multiple_prompts_note(2)), q(cvn::controller::busy_message()),
                         q(cvn::controller::busy_meanwhile_message()), q(cvn::controller::reading_changed_message()),
                         q(cvn::controller::tamper_rest_label(1)), q(guide.window_title), q(guide.close_label),
                         q(reenable.window_title), q(reenable.title), q(reenable.check_label), q(reenable.close_label),
                         q(reenable.back_on), q(reenable.still_off)}),
            expected);
        // The guide's body: the warning, a blank line, the note.
        QCOMPARE(q(reenable.body).count(QStringLiteral("\n\n")), 1);
    }

    void rest_and_guard_additions()
    {
        qputenv("CVN_LANG", "en");
        const Action realtime = set_action("realtime_monitoring", json(false), json(true));
        const Action rule = cvn::backend::set_rule_action(RULE_15, json("Enabled"), json("Disabled"));
        const Action cloud = set_action("cloud_block_level", json(2), json(0));
        const std::vector<Action> rest = cvn::controller::unguarded_actions({realtime, rule, cloud});
        QCOMPARE(rest.size(), std::size_t(2));
        QCOMPARE(rest[0].setting_key, rule.setting_key);
        QCOMPARE(rest[1].setting_key, cloud.setting_key);

        PreparedBatch batch;
        QCOMPARE(cvn::controller::guard_added_message(batch), std::string());
        batch.actions = {self_exclusion(), rule};
        batch.added_by_guard = 1;
        QCOMPARE(q(cvn::controller::guard_added_message(batch)),
                 q("CVN added 1 self-protection exclusion(s) to this batch so it does not block itself:\n- Add path "
                   "exclusion: "
                   "C:\\CVN\\cvn.exe  [(none) \u2192 C:\\CVN\\cvn.exe]  (added automatically so CVN does not block "
                   "itself)"));
    }

    void unknown_outcome_names_the_way_back()
    {
        qputenv("CVN_LANG", "en");
        ApplyResult result = result_of({{set_action("cloud_block_level", json(2), json(0)), "x"}});
        result.snapshot_path = std::filesystem::path("/data/backups/snap.json");
        const cvn::controller::UnknownOutcome none;
        const std::string cli = cvn::controller::unknown_outcome_message(none, result);
        QVERIFY(cli.ends_with("\n  cvn rollback \"/data/backups/snap.json\""));
        const std::string desktop = cvn::controller::unknown_outcome_message(none, result, FrontEnd::desktop);
        QVERIFY2(desktop.ends_with("(Profile > Roll back to last snapshot):\n/data/backups/snap.json"),
                 desktop.c_str());
    }

    void refusal_texts_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("expected");
        QTest::addRow("en") << "en"
                            << "PowerShell runs in Constrained Language Mode on this machine: CVN can read Defender "
                               "but cannot apply changes. No changes were made.";
        QTest::addRow("de") << "de"
                            << "PowerShell läuft auf diesem Rechner im eingeschränkten Sprachmodus (Constrained "
                               "Language Mode): CVN kann Defender lesen, aber keine Änderungen anwenden. Es wurde "
                               "nichts geändert.";
    }
    void refusal_texts()
    {
        QFETCH(QString, lang);
        QFETCH(QString, expected);
        qputenv("CVN_LANG", lang.toUtf8());
        // Refused whatever else the batch would meet: Tamper Protection guarding part of it included.
        const PreparedBatch refused =
            prepare_batch({set_action("realtime_monitoring", json(false), json(true))}, state_with(true, false, true));
        QVERIFY(refused.refusal);
        QCOMPARE(q(*refused.refusal), expected);
        QCOMPARE(q(write_refusal(*state_with(false, false, true)._capability).value_or("")), expected);
        QVERIFY(!write_refusal(*state_with(false, false, false)._capability));
        // A stored record without its live capability refuses nothing here; apply_actions still probes.
        MachineState stored = state_with(false, false, true);
        stored._capability.reset();
        QVERIFY(!prepare_batch({set_action("email_scanning", json(true), json(false))}, stored).refusal);
    }

    void batch_preparation_data()
    {
        QTest::addColumn<bool>("tamper");
        QTest::addColumn<bool>("passive");
        QTest::addColumn<bool>("packaged");
        QTest::addColumn<QStringList>("notes");   // per prepared action
        QTest::addColumn<QStringList>("guarded"); // keys routed to the Tamper Protection guide
        QTest::addColumn<int>("added");
        QTest::addColumn<int>("warnings");
        const QString passive_note = q(std::string(cvn::backend::PASSIVE_NOTE));
        const QString self_note = q(std::string(cvn::backend::self_guard::SELF_EXCLUSION_NOTE));
        // The batch: real-time protection off, rule 15 to Block, a path exclusion, cloud level with its own note.
        QTest::addRow("plain") << false << false << false << QStringList{"", "", "", "own note"} << QStringList{} << 0
                               << 1;
        QTest::addRow("passive: set and ASR without a note")
            << false << true << false << QStringList{passive_note, passive_note, "", "own note"} << QStringList{} << 0
            << 1;
        QTest::addRow("Tamper Protection guards the set action")
            << true << false << false << QStringList{"", "", "", "own note"} << QStringList{"realtime_monitoring"} << 0
            << 1;
        QTest::addRow("packaged: a self-exclusion in front")
            << false << false << true << QStringList{self_note, "", "", "", "own note"} << QStringList{} << 1 << 1;
    }
    void batch_preparation()
    {
        QFETCH(bool, tamper);
        QFETCH(bool, passive);
        QFETCH(bool, packaged);
        QFETCH(QStringList, notes);
        QFETCH(QStringList, guarded);
        QFETCH(int, added);
        QFETCH(int, warnings);
        QTemporaryDir folder;
        if (packaged)
        {
            const std::filesystem::path exe = std::filesystem::path(folder.path().toStdString()) / "cvn";
            std::ofstream(exe) << "MZ";
            std::filesystem::permissions(exe, std::filesystem::perms(0755));
            std::filesystem::permissions(exe.parent_path(), std::filesystem::perms(0755));
            qputenv("CVN_OWN_EXE", QByteArray::fromStdString(exe.string()));
        }
        Action cloud = set_action("cloud_block_level", json(2), json(0));
        cloud.note = "own note";
        Action managed = set_action("pua_protection", json(1), json(0));
        managed.managed = true;
        const std::vector<Action> batch{set_action("realtime_monitoring", json(false), json(true)),
                                        cvn::backend::set_rule_action(RULE_15, json("Enabled"), json("Disabled")),
                                        cvn::backend::add_exclusion_action("path", "D:\\Builds"), cloud};
        const PreparedBatch prepared = cvn::controller::prepare_batch(batch, state_with(tamper, passive, false));
        QStringList got_notes;
        for (const Action& a : prepared.actions)
            got_notes << q(a.note);
        QCOMPARE(got_notes, notes);
        QStringList got_guarded;
        for (const Action& a : prepared.tamper_guarded)
            got_guarded << q(a.setting_key);
        QCOMPARE(got_guarded, guarded);
        QCOMPARE(prepared.added_by_guard, static_cast<std::size_t>(added));
        QCOMPARE(static_cast<int>(prepared.warnings.size()), warnings);
        QVERIFY(!prepared.refusal);
        // The script sends every prepared action, in order, by its index in the batch.
        std::size_t at = 0;
        for (std::size_t i = 0; i < prepared.actions.size(); ++i)
        {
            const std::string line =
                "Invoke-CvnAction " + std::to_string(i) + " " + cvn::backend::ps_quote(prepared.actions[i].command);
            const std::size_t found = prepared.script.find(line, at);
            QVERIFY2(found != std::string::npos, line.c_str());
            at = found;
        }
        // Managed actions stay in the batch but are never in the script.
        const PreparedBatch with_managed = cvn::controller::prepare_batch({managed}, state_with(false, false, false));
        QCOMPARE(with_managed.actions.size(), std::size_t(1));
        QVERIFY(with_managed.script.find("pua_protection") == std::string::npos);
    }

    // The address list a batch grows is judged as a whole, with the live list where the read saw it: the
    // batch's additions, and what it removes no longer counts. A refusal names the entries and comes before
    // every other refusal; without the live list only the batch's own ranges count.
    void a_batch_that_opens_an_address_family_is_refused_data()
    {
        QTest::addColumn<json>("live");         // the read's "ip" list, or null where it could not see it
        QTest::addColumn<QStringList>("batch"); // "+entry" adds, "-entry" removes
        QTest::addColumn<QStringList>("refused");
        QTest::addRow("the batch alone") << json(nullptr) << QStringList{"+0.0.0.0/1", "+128.0.0.0/1"}
                                         << QStringList{"0.0.0.0/1", "128.0.0.0/1"};
        QTest::addRow("the batch with the live list")
            << json::array({"10.0.0.1", "0.0.0.0/1"}) << QStringList{"+128.0.0.0/1"}
            << QStringList{"0.0.0.0/1", "128.0.0.0/1"};
        QTest::addRow("the live list unseen") << json(nullptr) << QStringList{"+128.0.0.0/1"} << QStringList{};
        QTest::addRow("what the batch removes does not count")
            << json::array({"0.0.0.0/1"}) << QStringList{"-0.0.0.0/1 ", "+128.0.0.0/1"} << QStringList{};
        QTest::addRow("an open list is not made worse")
            << json::array({"0.0.0.0/1", "128.0.0.0/1"}) << QStringList{"+10.0.0.1"} << QStringList{};
        QTest::addRow("IPv6") << json::array({"::/1"}) << QStringList{"+8000::/1"} << QStringList{"::/1", "8000::/1"};
    }
    void a_batch_that_opens_an_address_family_is_refused()
    {
        QFETCH(json, live);
        QFETCH(QStringList, batch);
        QFETCH(QStringList, refused);
        // Even on a machine that could not apply anything: the input is refused first.
        MachineState state = state_with(false, false, true);
        state.exclusions = json{{"path", json::array()}, {"ip", live}};
        std::vector<Action> actions{cvn::backend::add_exclusion_action("path", "D:\\Builds")};
        for (const QString& item : batch)
        {
            const std::string value = item.mid(1).toStdString();
            // Built without the add builders' own check, as an undo or a restore builds them, so that ranges
            // the check refuses one by one can show the list rule.
            actions.push_back(
                cvn::backend::list_entry_action("exclusion:ip", value, item.startsWith(QLatin1Char('+'))).value());
        }
        const PreparedBatch prepared = prepare_batch(actions, state);
        QStringList got;
        for (const std::string& entry : prepared.refused_entries)
            got << q(entry);
        QCOMPARE(got, refused);
        QVERIFY(prepared.refusal);
        if (refused.isEmpty())
        {
            QCOMPARE(q(*prepared.refusal), q(write_refusal(*state._capability).value_or("")));
            return;
        }
        const std::string message = *prepared.refusal;
        QVERIFY2(message.starts_with("exclusion targets '"), message.c_str());
        for (const QString& entry : refused)
            QVERIFY2(message.find("'" + entry.toStdString() + "'") != std::string::npos, message.c_str());
    }

    // A warned exclusion is named among the warnings and asks each front end for its own confirmation; a plain
    // one asks for nothing more.
    void risky_exclusions_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QStringList>("expected"); // the warning, the command line's refusal, the desktop's question
        QTest::addRow("en") << "en"
                            << QStringList{"2 exclusion(s) carry a named risk: each one opens more of the machine "
                                           "than a narrow exclusion of one program or folder would. Add only what "
                                           "you have checked.",
                                           "Stopped, nothing was changed: 2 exclusion(s) carry a named risk. Check "
                                           "each one; to add them anyway, run the same command again with --force.",
                                           "Add 2 exclusion(s) with a named risk anyway?"};
        QTest::addRow("de") << "de"
                            << QStringList{"2 Ausschluss/Ausschlüsse tragen ein benanntes Risiko: Jeder öffnet mehr "
                                           "vom Computer als ein eng gefasster Ausschluss eines Programms oder "
                                           "Ordners. Fügen Sie nur hinzu, was Sie geprüft haben.",
                                           "Abgebrochen, nichts wurde geändert: 2 Ausschluss/Ausschlüsse tragen ein "
                                           "benanntes Risiko. Prüfen Sie jeden einzelnen; um sie trotzdem "
                                           "hinzuzufügen, führen Sie denselben Befehl erneut mit --force aus.",
                                           "2 Ausschluss/Ausschlüsse mit einem benannten Risiko trotzdem "
                                           "hinzufügen?"};
    }
    void risky_exclusions()
    {
        QFETCH(QString, lang);
        QFETCH(QStringList, expected);
        qputenv("CVN_LANG", lang.toUtf8());
        const std::vector<Action> batch{cvn::backend::add_exclusion_action("path", "D:\\"),
                                        cvn::backend::add_exclusion_action("path", "D:\\Builds"),
                                        cvn::backend::add_exclusion_action("process", "notepad.exe")};
        const PreparedBatch prepared = cvn::controller::prepare_batch(batch, state_with(false, false, false));
        QCOMPARE(prepared.risky_exclusions.size(), std::size_t(2));
        QCOMPARE(q(prepared.risky_exclusions[0]), q(batch[0].description + ": " + batch[0].note));
        QCOMPARE(q(prepared.risky_exclusions[1]), q(batch[2].description + ": " + batch[2].note));
        QCOMPARE(q(prepared.warnings.back()), expected[0]);
        QCOMPARE(q(risky_exclusions_confirmation(2, FrontEnd::command_line)), expected[1]);
        QCOMPARE(q(risky_exclusions_confirmation(2, FrontEnd::desktop)), expected[2]);

        const PreparedBatch plain = cvn::controller::prepare_batch({batch[1]}, state_with(false, false, false));
        QVERIFY(plain.risky_exclusions.empty());
        QVERIFY(plain.warnings.empty());
    }

    // The program's own self-lockout exclusions are named beside the lists and never leave this machine, while
    // everything else (an administrator's entry for the same file in another list, a look-alike path) stays.
    void self_guard_entries_stay_home()
    {
        const std::string own = "C:\\Program Files\\Corvane\\cvn.exe";
        const std::string sibling = "c:\\program files\\corvane\\CORVANE.EXE\\";
        const std::string look_alike = "C:\\Program Files\\Corvane2\\cvn.exe";
        const cvn::backend::self_guard::OwnEntries installed{{"C:\\Program Files\\Corvane\\corvane.exe", own},
                                                             cvn::util::standard_exclusion_context()};

        MachineState state;
        state.exclusions =
            json{{"path", {"D:\\VMs", own}}, {"process", {own}}, {"extension", json::array()}, {"ip", nullptr}};
        state.cfa = json{{"allowed_apps", {sibling, look_alike}}, {"protected_folders", {own}}};
        state.asr_global_exclusions = json::array({"%ProgramFiles%\\Corvane\\cvn.exe"});
        state.asr_rule_exclusions = json::array({json{{"guid", RULE_15}, {"path", own}}});
        const json listed = self_guard_entries(state, installed);
        CVN_COMPARE_JSON(listed, json::array({json{{"list", "exclusion:path"}, {"entry", own}},
                                              json{{"list", "cfa:allowed_app"}, {"entry", sibling}},
                                              json{{"list", "asr:exclusion:global"},
                                                   {"entry", "%ProgramFiles%\\Corvane\\cvn.exe"}}}));
        QCOMPARE(self_guard_count(listed, "exclusion:path"), std::size_t(1));
        QCOMPARE(self_guard_count(listed, "exclusion:process"), std::size_t(0));
        // Lists that could not be read hold nothing to mark.
        CVN_COMPARE_JSON(self_guard_entries(MachineState{}, installed), json::array());

        cvn::model::Additions additions;
        additions.exclusion_paths = {"D:\\VMs", own, look_alike};
        additions.exclusion_processes = {own};
        additions.cfa_allowed = {sibling};
        additions.cfa_protected = {own};
        additions.asr_only_exclusions = {own, "C:\\Tools\\x.exe"};
        additions.asr_rule_exclusions = {{RULE_15, own}};
        QCOMPARE(leave_out_self_guard_entries(additions, installed), std::size_t(3));
        QCOMPARE(additions.exclusion_paths, (std::vector<std::string>{"D:\\VMs", look_alike}));
        QCOMPARE(additions.exclusion_processes, std::vector<std::string>{own});
        QVERIFY(additions.cfa_allowed.empty());
        QCOMPARE(additions.cfa_protected, std::vector<std::string>{own});
        QCOMPARE(additions.asr_only_exclusions, std::vector<std::string>{"C:\\Tools\\x.exe"});
        QCOMPARE(additions.asr_rule_exclusions.size(), std::size_t(1));

        cvn::model::Profile profile;
        profile.asr_only_exclusions = {sibling, "C:\\Tools\\x.exe"};
        QCOMPARE(leave_out_self_guard_entries(profile, installed), std::size_t(1));
        QCOMPARE(profile.asr_only_exclusions, std::vector<std::string>{"C:\\Tools\\x.exe"});
        QCOMPARE(leave_out_self_guard_entries(profile, {{}, cvn::util::standard_exclusion_context()}), std::size_t(0));

        cvn::util::ChangeEntry added;
        added.setting = "exclusion:path";
        added.kind = "add";
        added.new_value = own;
        cvn::util::ChangeEntry removed = added;
        removed.kind = "remove";
        removed.new_value.reset();
        removed.old_value = own;
        cvn::util::ChangeEntry other_list = added;
        other_list.setting = "exclusion:process";
        cvn::util::ChangeEntry set = added;
        set.kind = "set";
        QVERIFY(is_self_guard_change(added, installed));
        QVERIFY(is_self_guard_change(removed, installed));
        QVERIFY(!is_self_guard_change(other_list, installed));
        QVERIFY(!is_self_guard_change(set, installed));
    }

    void self_guard_texts_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("mark");
        QTest::addColumn<QString>("left_out");
        QTest::addRow("en") << "en"
                            << "CVN's own: keeps Defender from blocking this program"
                            << "Left out 2 of CVN's own self-lockout exclusion(s): they name this program's path on "
                               "this machine, and wherever CVN runs it adds its own when a change needs one.";
        QTest::addRow("de") << "de"
                            << "Eintrag von CVN selbst: verhindert, dass Defender dieses Programm blockiert"
                            << "2 Selbstsperrschutz-Ausschluss/-Ausschlüsse von CVN selbst weggelassen: Sie nennen "
                               "den Pfad dieses Programms auf diesem Rechner, und wo CVN läuft, fügt es bei Bedarf "
                               "seinen eigenen hinzu.";
    }
    void self_guard_texts()
    {
        QFETCH(QString, lang);
        QFETCH(QString, mark);
        QFETCH(QString, left_out);
        qputenv("CVN_LANG", lang.toUtf8());
        QCOMPARE(q(self_guard_mark()), mark);
        QCOMPARE(q(self_guard_left_out_message(2)), left_out);
        QVERIFY(self_guard_left_out_message(0).empty());
    }

    void helpers()
    {
        QCOMPARE(first_line("one\ntwo"), std::string("one"));
        QCOMPARE(first_line("only"), std::string("only"));
        QCOMPARE(first_line(""), std::string());
        const Action email = set_action("email_scanning", json(true), json(false));
        const ApplyResult r = result_of({{email, "denied"}}, 1);
        const json expected = json::array({json{{"index", -1},
                                                {"setting_key", "pua_protection"},
                                                {"description", r.transaction.skipped[0].description},
                                                {"ok", true},
                                                {"skipped", true},
                                                {"error", "skipped (managed)"}},
                                           json{{"index", 0},
                                                {"setting_key", "email_scanning"},
                                                {"description", email.description},
                                                {"ok", false},
                                                {"skipped", false},
                                                {"error", "denied"}}});
        json with_read_back = expected;
        for (json& row : with_read_back)
        {
            row["changed"] = nullptr;
            row["moved_on"] = false;
            row["live"] = nullptr;
        }
        CVN_COMPARE_JSON(results_json(r.transaction), with_read_back);
    }
};

QTEST_GUILESS_MAIN(TestControllerFlow)
#include "tst_controller_flow.moc"
