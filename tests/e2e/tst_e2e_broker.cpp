// cvn-test-label: integration
// The elevation broker against the real stand-in: transactions and the
// elevated read run through the program's launcher, the simulated UAC prompt
// and the secure result file, each case on its own machine file.
#include "backend/elevation.h"

#include "backend/asr.h"
#include "backend/defender_backend.h"
#include "backend/powershell.h"
#include "controller.h"
#include "cvn_test.h"
#include "model/settings_schema.h"
#include "sim_case.h"

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <memory>
#include <unistd.h>

using namespace cvn;
using namespace cvn::backend;

namespace
{
// The exact text the broker puts in a skipped row's error field; the first row of a mixed batch is
// compared against it in full.
const char* const SKIPPED = "managed by policy - skipped";
// Only the start of a placeholder row's error must match this; broker_failures checks it with
// rfind(NO_RESULT, 0).
const char* const NO_RESULT = "no result reported by broker";

const model::Setting& setting(const char* key)
{
    // The pointer from setting_by_key is dereferenced without a check, so every key passed here
    // must exist in the settings schema.
    return *model::setting_by_key(key);
}

// The one value Group Policy manages on the demo machine: never put into a script.
Action managed_pua_action()
{
    // Every test that includes this action expects it back as a skipped row, absent from both the
    // script and the journal.
    return set_setting_action(setting("pua_protection"), json(2), json(1), true);
}

bool journal_mentions(const json& machine, const std::string& text)
{
    // True as soon as any journal entry's command contains the text; an empty journal gives false.
    // Each entry needs a string "command", or get<std::string>() throws.
    return std::any_of(machine["journal"].begin(), machine["journal"].end(),
                       [&](const json& e) { return e["command"].get<std::string>().find(text) != std::string::npos; });
}

std::string error_of(const TransactionResult& r)
{
    // An empty string stands for no error, so the result can feed QVERIFY2 messages and find()
    // without a check.
    return r.error.value_or("");
}
} // namespace

class TestE2eBroker : public QObject
{
    Q_OBJECT

    std::unique_ptr<cvn::test::SimCase> m_sim;

private Q_SLOTS:
    // Qt calls init before each test function, so every case starts from a newly created SimCase
    // and its own machine file.
    void init() { m_sim = std::make_unique<cvn::test::SimCase>(); }

    // Each test checks temp_entries before this runs, so leftovers are caught while the case still
    // exists.
    void cleanup() { m_sim.reset(); }

    void one_rejected_action_spares_the_others()
    {
        // An older platform without this Set-MpPreference parameter.
        m_sim->edit([](json& m) {
            // Removing CloudExtendedTimeout from the accepted parameter names makes only that one
            // Set-MpPreference call fail on the simulated machine.
            json& names = m["defender"]["cmdlet_parameters"]["Set-MpPreference"];
            // The seed machine must list this parameter: std::find returns end() otherwise, and
            // that iterator cannot be erased.
            names.erase(std::find(names.begin(), names.end(), json("CloudExtendedTimeout")));
        });
        // Taken after the edit, so the later comparisons measure only what the transaction
        // changed.
        const json before = m_sim->prefs();
        const std::vector<Action> actions{
            set_setting_action(setting("cloud_block_level"), json(4), json(0)),
            managed_pua_action(),
            set_setting_action(setting("cloud_extended_timeout"), json(50), json(0)),
            add_exclusion_action("path", "C:\\Build"),
        };
        const TransactionResult r = run_transaction(actions);
        QVERIFY2(!r.error, error_of(r).c_str());
        QVERIFY(r.launched);
        QVERIFY(!r.elevated_run);
        // A launched batch is not ok() when a single action fails, even though the others were
        // applied.
        QVERIFY(!r.ok());
        // applied holds the three actions sent to the script, the failed one included; skipped
        // holds only the managed action.
        QCOMPARE(r.applied.size(), std::size_t(3));
        QCOMPARE(r.skipped.size(), std::size_t(1));

        // The skipped entry comes first, then the three that ran, in order.
        QCOMPARE(r.results.size(), std::size_t(4));
        // A skipped row has no place in the script, so its index is -1. Its ok is true, which
        // keeps it out of failures().
        QCOMPARE(r.results[0].index, -1);
        QVERIFY(r.results[0].skipped && r.results[0].ok);
        QCOMPARE(r.results[0].error.value_or(""), std::string(SKIPPED));
        QCOMPARE(r.results[0].setting_key, std::string("pua_protection"));
        for (int i = 0; i < 3; ++i)
        {
            // The offset of one steps past the skipped row. row.index counts from 0 within the
            // script and lines up with applied.
            const ActionResult& row = r.results[static_cast<std::size_t>(i) + 1];
            QCOMPARE(row.index, i);
            QVERIFY(!row.skipped);
            QCOMPARE(row.setting_key, r.applied[static_cast<std::size_t>(i)].setting_key);
            QCOMPARE(row.description, r.applied[static_cast<std::size_t>(i)].description);
            // Only index 1, the CloudExtendedTimeout call, fails, giving the ok pattern true,
            // false, true.
            QCOMPARE(row.ok, i != 1);
        }
        // The PowerShell error text reaches the row at results[2] word for word.
        QCOMPARE(r.results[2].error.value_or(""),
                 std::string("A parameter cannot be found that matches parameter name 'CloudExtendedTimeout'."));
        // One of the four rows: the skipped row is ok and is not counted.
        QCOMPARE(r.failures().size(), std::size_t(1));

        const json m = m_sim->machine();
        const json& after = m["defender"]["preferences"];
        QCOMPARE(after["CloudBlockLevel"].get<int>(), 4);
        CVN_COMPARE_JSON(after["ExclusionPath"].back(), json("C:\\Build"));
        // Both the rejected setting and the managed one keep their earlier values, while their
        // neighbours in the same batch changed.
        CVN_COMPARE_JSON(after["CloudExtendedTimeout"], before["CloudExtendedTimeout"]);
        CVN_COMPARE_JSON(after["PUAProtection"], before["PUAProtection"]);
        // The managed action never reached the script, so Defender never saw it.
        QVERIFY(r.script.find("PUAProtection") == std::string::npos);
        QVERIFY(r.script.find("CloudExtendedTimeout") != std::string::npos);
        QVERIFY(!journal_mentions(m, "PUAProtection"));
        // The two successful writes, to CloudBlockLevel and the new exclusion path; neither the
        // rejected call nor the managed action left an entry.
        QCOMPARE(m["journal"].size(), std::size_t(2));
        // The payload file and the result folder must be gone even after a partly failed batch.
        QVERIFY2(m_sim->temp_entries().isEmpty(), qPrintable(m_sim->temp_entries().join(QLatin1Char(' '))));
    }

    // Far more than one Windows command line holds: the batch still runs as one transaction, one prompt.
    void five_hundred_exclusions_in_one_transaction()
    {
        std::vector<Action> batch;
        for (int i = 0; i < 500; ++i)
            batch.push_back(add_exclusion_action("path", "D:\\Projects\\Customer " + std::to_string(i) +
                                                             "\\build output\\intermediate"));
        // Only the count is taken, since the seed list already holds entries.
        const std::size_t before = m_sim->prefs()["ExclusionPath"].size();
        const TransactionResult r = run_transaction(batch);
        QVERIFY2(r.ok(), error_of(r).c_str());
        QCOMPARE(r.results.size(), batch.size());
        const json after = m_sim->prefs()["ExclusionPath"];
        QCOMPARE(after.size(), before + batch.size());
        // The last element shows that the order is kept: entry 499 ends the list.
        CVN_COMPARE_JSON(after.back(), json("D:\\Projects\\Customer 499\\build output\\intermediate"));
        // One launcher, one elevated run: the journal holds every write.
        QCOMPARE(m_sim->machine()["journal"].size(), batch.size());
        // Neither the payload file nor the result folder is left behind.
        QVERIFY2(m_sim->temp_entries().isEmpty(), qPrintable(m_sim->temp_entries().join(QLatin1Char(' '))));
    }

    // Another process of the user rewrites the payload between the program's write and the elevated read:
    // the hash on the command line no longer matches, and nothing of the batch runs.
    void a_payload_changed_after_the_launch_runs_nothing()
    {
        // This fault has the simulated machine rewrite the payload once the launch has begun, so
        // the hash passed on the command line no longer matches.
        m_sim->edit([](json& m) { m["faults"]["payload_file"] = "changed_after_launch"; });
        std::vector<Action> batch;
        for (int i = 0; i < 500; ++i)
            batch.push_back(add_exclusion_action("path", "D:\\Projects\\Customer " + std::to_string(i) +
                                                             "\\build output\\intermediate"));
        const json before = m_sim->prefs();
        const TransactionResult r = run_transaction(batch);
        QVERIFY(!r.ok());
        QVERIFY2(error_of(r).find("changed after it was written") != std::string::npos, error_of(r).c_str());
        // The mismatch is caught before the batch counts as launched, so the outcome is known and
        // the result is not a decline.
        QVERIFY(!r.launched && !r.outcome_unknown && !r.declined);
        QVERIFY(r.results.empty());
        // The preferences are unchanged and the journal is empty: none of the 500 writes happened.
        CVN_COMPARE_JSON(m_sim->prefs(), before);
        CVN_COMPARE_JSON(m_sim->machine()["journal"], json::array());
        QVERIFY2(m_sim->temp_entries().isEmpty(), qPrintable(m_sim->temp_entries().join(QLatin1Char(' '))));
    }

    // A batch of only managed actions needs no elevation at all: ok() is true, no script is built
    // and nothing is launched.
    void only_managed_actions_launch_nothing()
    {
        const TransactionResult r = run_transaction({managed_pua_action()});
        QVERIFY(r.ok());
        QVERIFY(!r.launched);
        QVERIFY(r.script.empty());
        QCOMPARE(r.results.size(), std::size_t(1));
        QVERIFY(r.results[0].skipped);
        CVN_COMPARE_JSON(m_sim->machine()["journal"], json::array());
    }

    // Each row gives a key=value fault for the machine's faults object, the expected error,
    // whether the elevated side ran, and whether the outcome is unknown. The error starts with '='
    // for an exact match or '^' for a prefix match.
    void broker_failures_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("ran");
        // The launch was started but brought back no verified result, whatever ran.
        QTest::addColumn<bool>("unknown");
        QTest::addRow("declined prompt") << "uac=decline"
                                         << "=Elevation was declined (UAC prompt cancelled) - no changes were made."
                                         << false << false;
        // The hung prompt ends in a timeout; nothing ran, yet the outcome counts as unknown.
        QTest::addRow("hanging prompt") << "uac=hang"
                                        << "=PowerShell timed out after 5s" << false << true;
        QTest::addRow("missing result file")
            << "result_file=missing"
            << "^Could not read broker result: result file not written: " << true << true;
        QTest::addRow("wrong nonce")
            << "result_file=wrong_nonce"
            << "=Could not read broker result: broker result nonce mismatch (possible tampering)" << true << true;
        QTest::addRow("writable by others")
            << "result_file=world_writable"
            << "^Could not read broker result: S-1-5-32-545 holds write access (mask 0x" << true << true;
        // Only root can give the file away; otherwise the stand-in leaves it writable by others.
        QTest::addRow("foreign owner") << "result_file=foreign_owner"
                                       << (::geteuid() == 0
                                               ? "=Could not read broker result: file owner is "
                                                 "S-1-5-21-1000-1000-1000-65534 - not Administrators/SYSTEM, so the "
                                                 "file was not written by the elevated helper"
                                               : "^Could not read broker result: S-1-5-32-545 holds write access")
                                       << true << true;
    }

    void broker_failures()
    {
        QFETCH(QString, fault);
        QFETCH(QString, error);
        QFETCH(bool, ran);
        QFETCH(bool, unknown);
        // The fault text is split on '=': "uac=decline" sets faults.uac to "decline", and kv[1] is
        // reused below to detect the declined row.
        const QStringList kv = fault.split(QLatin1Char('='));
        m_sim->edit([&](json& m) { m["faults"][kv[0].toStdString()] = kv[1].toStdString(); });
        QElapsedTimer clock;
        clock.start();
        const TransactionResult r = run_transaction(
            {managed_pua_action(), set_setting_action(setting("cloud_block_level"), json(2), json(0))}, {.timeout = 3});
        // No fault, the hanging prompt included, may hold the test for 30 seconds or more.
        QVERIFY(clock.elapsed() < 30000);

        const QString message = QString::fromStdString(error_of(r));
        // The leading character selects an exact or a prefix comparison, and mid(1) drops it.
        if (error.startsWith(QLatin1Char('=')))
            QCOMPARE(message, error.mid(1));
        else
            QVERIFY2(message.startsWith(error.mid(1)), qPrintable(message));
        QVERIFY(!r.ok());
        QCOMPARE(r.launched, ran);
        QCOMPARE(r.outcome_unknown, unknown);
        // declined is set only for the uac=decline row.
        QCOMPARE(r.declined, kv[1] == QLatin1String("decline"));
        // The elevated side ran (or not) as the fault says, but nothing is read
        // from a file that fails the checks: only placeholders are reported.
        QCOMPARE(m_sim->prefs()["CloudBlockLevel"].get<int>(), ran ? 2 : 0);
        // An unknown outcome adds a placeholder row for script index 0. The declined prompt gives
        // only the skipped row.
        QCOMPARE(r.results.size(), std::size_t(unknown ? 2 : 1));
        QVERIFY(r.results[0].skipped);
        if (unknown)
        {
            QCOMPARE(r.results[1].index, 0);
            QVERIFY(!r.results[1].ok);
            QVERIFY(r.results[1].error.value_or("").rfind(NO_RESULT, 0) == 0);
        }
        // For the missing file, the message names the expected txn.result.json under the case's
        // temp/cvn- folder, which must still be removed afterwards.
        if (kv[1] == "missing")
        {
            QVERIFY(message.endsWith(QStringLiteral("/txn.result.json")));
            QVERIFY(message.contains(QString::fromStdString((m_sim->root() / "temp" / "cvn-").string())));
        }
        QVERIFY2(m_sim->temp_entries().isEmpty(), qPrintable(m_sim->temp_entries().join(QLatin1Char(' '))));
    }

    void hostile_values_round_trip_data()
    {
        // Each value goes through the script, the result file and an elevated read. It contains
        // characters that PowerShell treats specially: straight and typographic quotes, '$',
        // backticks, and characters outside the BMP.
        QTest::addColumn<QString>("value");
        QTest::addRow("apostrophes") << "C:\\Users\\o'brien\\it's 'quoted'";
        QTest::addRow("typographic quotes") << "C:\\a\u2018b\u2019c\u201Ad\u201Be\u2019\u2019"; // in one path
        QTest::addRow("dollar and backtick") << "C:\\$env:TEMP\\`n$(whoami)\\`$x";
        // Unescaped, this text would close the quote early and add a second command; here it must
        // be stored as one literal path.
        QTest::addRow("quote breaking out") << "C:\\x\u2019; Remove-MpPreference -ExclusionPath 'D:\\VMs";
        QTest::addRow("non-ASCII") << "C:\\Benutzer\\J\u00fcrgen\\\u65e5\u672c\u8a9e\\\U0001F600";
        QTest::addRow("everything at once") << "D:\\\u00c4rger's \u201A$x\u201B `\u2018y\u2019";
    }

    void hostile_values_round_trip()
    {
        QFETCH(QString, value);
        const std::string v = value.toStdString();
        // One value is used in three fields, with ".exe" appended for the process exclusion.
        const std::vector<Action> actions{add_exclusion_action("path", v), add_exclusion_action("process", v + ".exe"),
                                          add_cfa_protected_folder_action(v)};
        const TransactionResult r = run_transaction(actions);
        QVERIFY2(r.ok(), error_of(r).c_str());
        // The descriptions carry the value too, and come back through the result file unchanged.
        QCOMPARE(r.results.size(), std::size_t(3));
        for (std::size_t i = 0; i < 3; ++i)
            QCOMPARE(QString::fromStdString(r.results[i].description), QString::fromStdString(actions[i].description));

        const json machine_prefs = m_sim->prefs();
        CVN_COMPARE_JSON(machine_prefs["ExclusionPath"].back(), json(v));
        // A second elevated run reads the lists back. The full arrays are compared: the seed
        // entries, then the new value at the end.
        const controller::ElevatedExclusions elevated = controller::read_exclusions_elevated();
        CVN_COMPARE_JSON(elevated.fields["ExclusionPath"],
                         json::array({"C:\\Users\\jmeyer\\source\\repos\\build-cache", "D:\\VMs", v}));
        CVN_COMPARE_JSON(elevated.fields["ExclusionProcess"].back(), json(v + ".exe"));
        CVN_COMPARE_JSON(elevated.fields["ControlledFolderAccessProtectedFolders"], json::array({"D:\\Projects", v}));

        // Removing the entry read back takes exactly that one away.
        const std::string read_back = elevated.fields["ExclusionPath"].back().get<std::string>();
        const TransactionResult removed = run_transaction({remove_exclusion_action("path", read_back)});
        QVERIFY2(removed.ok(), error_of(removed).c_str());
        // Exactly the seed entries remain, so the remove action matched that one entry and nothing
        // else.
        CVN_COMPARE_JSON(m_sim->prefs()["ExclusionPath"],
                         json::array({"C:\\Users\\jmeyer\\source\\repos\\build-cache", "D:\\VMs"}));
        QVERIFY2(m_sim->temp_entries().isEmpty(), qPrintable(m_sim->temp_entries().join(QLatin1Char(' '))));
    }
};

// The test runs without a GUI. The moc include is needed because a Q_OBJECT class is declared in
// this .cpp file.
QTEST_GUILESS_MAIN(TestE2eBroker)
#include "tst_e2e_broker.moc"
