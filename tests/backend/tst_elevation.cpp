// The broker's scripts and its judgement of launches and result files. The
// elevated side is played by an invoker that writes the result file the way
// the executed script would; the end-to-end runs against cvn-sim live in the
// integration tests.
#include "backend/elevation.h"
#include "backend/powershell.h"
#include "cvn_test.h"

#include <QCryptographicHash>
#include <QTest>

#include <fstream>
#include <functional>

using namespace cvn::backend;
using cvn::json;

namespace
{
Action act(const std::string& key, const std::string& desc, bool managed = false)
{
    Action a{desc, "Set-MpPreference -X " + ps_quote(key)};
    a.setting_key = key;
    a.managed = managed;
    return a;
}

size_t count(const std::string& hay, const std::string& needle)
{
    size_t n = 0;
    for (size_t pos = hay.find(needle); pos != std::string::npos; pos = hay.find(needle, pos + 1))
        ++n;
    return n;
}

// Plays the launcher and the elevated script: decodes the handed-over script,
// finds its result path and nonce, and lets the test decide what is written.
class ElevatedSide : public RawInvoker
{
public:
    std::function<PSResult(const std::string& script, const std::string& path, const std::string& nonce)> play;
    int launches = 0;
    std::string last_launcher;
    std::string last_payload_path;
    std::string last_payload;
    std::string last_payload_hash;

    PSResult invoke(const std::vector<std::string>& argv, int, const Environment& env) override
    {
        ++launches;
        last_launcher = decode_command(argv.back());
        const std::string script = decode_command(env.at("CVN_BROKER_ENCODED"));
        const auto field = [&](const std::string& prefix) {
            const size_t at = script.find(prefix);
            const size_t start = at + prefix.size();
            return script.substr(start, script.find('\'', start) - start);
        };
        if (script.find("$rp = '") == std::string::npos)
        {
            // A batch too large for one command line: the script is in the payload file the command names.
            last_payload_path = field("ReadAllBytes('");
            std::ifstream in(last_payload_path, std::ios::binary);
            last_payload.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            last_payload_hash = field("if ($cvnHash -ne '");
            const size_t at = last_payload.find("$rp = '") + 7;
            return play(script, last_payload.substr(at, last_payload.find('\'', at) - at), field("$cvnNonce = '"));
        }
        const bool transaction = script.find("$cvnNonce = '") != std::string::npos;
        return play(script, field("$rp = '"), field(transaction ? "$cvnNonce = '" : "nonce='"));
    }
};

void write_file(const std::string& path, const std::string& text, int mode = 0644)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
    std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode));
}
} // namespace

class TestElevation : public QObject
{
    Q_OBJECT

    std::shared_ptr<ElevatedSide> m_side;
    std::shared_ptr<RawInvoker> m_previous;
    cvn::test::DataFolder* m_folder = nullptr;
    std::vector<std::string> m_run_dirs;

private Q_SLOTS:
    void init()
    {
        m_folder = new cvn::test::DataFolder;
        qputenv("TMPDIR", QByteArray(m_folder->path().string().c_str()));
        m_side = std::make_shared<ElevatedSide>();
        m_previous = set_raw_invoker(m_side);
        m_run_dirs.clear();
    }
    void cleanup()
    {
        set_raw_invoker(m_previous);
        // No per-run folder is ever left behind.
        for (const auto& entry : std::filesystem::directory_iterator(m_folder->path()))
        {
            const std::string name = entry.path().filename().string();
            QVERIFY2(name.rfind("cvn-", 0) != 0, name.c_str());
        }
        qunsetenv("TMPDIR");
        delete m_folder;
    }

    void readable_and_executed_forms()
    {
        const std::vector<Action> actions{act("a", "it's"), act("typo\u2019graphic", "b")};
        const std::string readable = render_script(actions, DRY_RUN_RESULT_PATH);
        QVERIFY(readable.rfind(std::string(PSMODULEPATH_PIN), 0) == 0);
        // A line carries the index and the command only; the caller knows the rest.
        QVERIFY(readable.find("Invoke-CvnAction 0 'Set-MpPreference -X ''a'''\r\n") != std::string::npos);
        QVERIFY(readable.find("-X ''typo\u2019\u2019\u2019\u2019graphic''") != std::string::npos);
        QVERIFY(readable.find("it''s") == std::string::npos);
        QVERIFY(readable.find("<result.json>") != std::string::npos);
        QVERIFY(readable.find("nonce") == std::string::npos);
        QVERIFY(readable.find("FileStream") == std::string::npos);

        const std::string executed = render_script(actions, "C:\\T\\cvn-1\\txn.result.json",
                                                   {.nonce = "0123456789abcdef0123456789abcdef",
                                                    .caller_sid = "S-1-5-21-1-2-3-1001",
                                                    .deadline_ticks = 639000000000000000});
        QCOMPARE(count(executed, "0123456789abcdef0123456789abcdef"), size_t(1));
        // The folder and file are claimed before the first action runs.
        QVERIFY(executed.find("FileMode]::CreateNew") < executed.find("Invoke-CvnAction 0"));
        const std::size_t create = executed.find("$di = [System.IO.Directory]::CreateDirectory($dir,$dsec)");
        QVERIFY(create != std::string::npos);
        QVERIFY(executed.find("UtcNow.Ticks -gt 639000000000000000") < create);
        // The folder is born with its access list: every rule is in place before it is created, and no later
        // step sets one.
        QVERIFY(executed.rfind("$dsec.AddAccessRule(", create) < create);
        QVERIFY(executed.find("Set-Acl") == std::string::npos);
        QVERIFY(executed.find("if (Test-Path -LiteralPath $dir) { throw") < create);
        QVERIFY(executed.find("GetOwner([System.Security.Principal.SecurityIdentifier]) -ne $admins", create) !=
                std::string::npos);
        QVERIFY(executed.find("-Force") == std::string::npos);
        QVERIFY(executed.find("SecurityIdentifier('S-1-5-21-1-2-3-1001')") != std::string::npos);
        const std::string tail = "try { $fs.Write($bytes,0,$bytes.Length) } finally { $fs.Dispose() }\r\n";
        QVERIFY(executed.size() > tail.size() &&
                executed.compare(executed.size() - tail.size(), tail.size(), tail) == 0);
        QCOMPARE(count(executed, "\n"), count(executed, "\r\n"));
    }

    void dry_run_and_managed_only_launch_nothing()
    {
        const TransactionResult dry = run_transaction({act("a", "A"), act("m", "M", true)}, {.dry_run = true});
        QVERIFY(dry.dry_run);
        QCOMPARE(dry.applied.size(), size_t(1));
        QVERIFY(dry.script.find("<result.json>") != std::string::npos);

        const TransactionResult managed = run_transaction({act("m1", "M1", true), act("m2", "M2", true)});
        QCOMPARE(m_side->launches, 0);
        QVERIFY(managed.ok());
        QVERIFY(!managed.launched);
        QCOMPARE(managed.results.size(), size_t(2));
        for (const ActionResult& r : managed.results)
        {
            QVERIFY(r.skipped && r.ok && r.index == -1);
            QCOMPARE(*r.error, std::string("managed by policy - skipped"));
        }
    }

    void launcher_hands_the_script_over_in_the_environment()
    {
        m_side->play = [](const std::string&, const std::string& path, const std::string& nonce) {
            write_file(path, "{\"nonce\":\"" + nonce + "\",\"results\":[]}");
            return PSResult{0, "", ""};
        };
        run_transaction({act("a", "A")});
        QVERIFY(m_side->last_launcher.find("$enc = $env:CVN_BROKER_ENCODED") != std::string::npos);
        QVERIFY(m_side->last_launcher.find("-Verb RunAs") != std::string::npos);
        QVERIFY(m_side->last_launcher.find("exit 1223") != std::string::npos);
    }

    void result_files_data()
    {
        QTest::addColumn<QString>("content"); // %N: the nonce, %BOM: a byte-order mark, %FF: an invalid byte
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("error");  // transaction error, empty for none
        QTest::addColumn<QString>("states"); // per applied action: o ok, x failed, n no result
        QTest::addRow("two ok one failing")
            << "{\"nonce\":\"%N\",\"results\":[{\"index\":0,\"setting\":\"a\",\"description\":\"A\",\"ok\":true,"
               "\"error\":null},{\"index\":1,\"setting\":\"b\",\"description\":\"B\",\"ok\":false,\"error\":\"bad "
               "value\"},{\"index\":2,\"setting\":\"c\",\"description\":\"C\",\"ok\":true,\"error\":null}]}"
            << 0644 << ""
            << "oxo";
        QTest::addRow("single object is a list of one")
            << "%BOM {\"nonce\":\"%N\",\"results\":{\"index\":1,\"setting\":\"b\",\"ok\":true}}\r\n"
            << 0644 << ""
            << "non";
        QTest::addRow("null results") << "{\"nonce\":\"%N\",\"results\":null}" << 0644 << ""
                                      << "nnn";
        QTest::addRow("empty file") << "" << 0644 << ""
                                    << "nnn";
        QTest::addRow("wrong nonce")
            << "{\"nonce\":\"ffffffffffffffffffffffffffffffff\",\"results\":[{\"index\":0,\"ok\":true}]}" << 0644
            << "Could not read broker result: broker result nonce mismatch (possible tampering)"
            << "nnn";
        QTest::addRow("bare list without nonce")
            << "[{\"index\":0,\"ok\":true}]" << 0644
            << "Could not read broker result: broker result nonce mismatch (possible tampering)"
            << "nnn";
        QTest::addRow("results not a list") << "{\"nonce\":\"%N\",\"results\":\"x\"}" << 0644
                                            << "Could not read broker result: unexpected broker result (not a JSON "
                                               "array): str"
                                            << "nnn";
        QTest::addRow("world-writable") << "{\"nonce\":\"%N\",\"results\":[{\"index\":0,\"ok\":true}]}" << 0666
                                        << "Could not read broker result: "
                                        << "nnn";
        QTest::addRow("invalid utf-8") << "{\"nonce\":\"%N\",\"results\":[{\"index\":0,\"description\":\"%FF\"}]}"
                                       << 0644 << "Could not read broker result: result file is not valid UTF-8"
                                       << "nnn";
    }
    void result_files()
    {
        QFETCH(QString, content);
        QFETCH(int, mode);
        QFETCH(QString, error);
        QFETCH(QString, states);
        // Raw bytes: the invalid-UTF-8 row must reach the file as it stands.
        const QByteArray raw = content.toUtf8();
        m_side->play = [&](const std::string&, const std::string& path, const std::string& nonce) {
            std::string text(raw.constData(), static_cast<size_t>(raw.size()));
            for (size_t at = text.find("%N"); at != std::string::npos; at = text.find("%N"))
                text.replace(at, 2, nonce);
            for (const auto& [token, bytes] :
                 {std::pair<std::string, std::string>{"%BOM", "\xEF\xBB\xBF"}, {"%FF", "\xFF"}})
                for (size_t at = text.find(token); at != std::string::npos; at = text.find(token))
                    text.replace(at, token.size(), bytes);
            write_file(path, text, mode);
            return PSResult{0, "", ""};
        };
        const TransactionResult r = run_transaction({act("a", "A"), act("b", "B"), act("c", "C")});
        QVERIFY(r.launched);
        QCOMPARE(QString::fromStdString(r.error.value_or("")).left(error.isEmpty() ? 0 : error.size()), error);
        QCOMPARE(r.error.has_value(), !error.isEmpty());
        QString got(3, QLatin1Char('?'));
        for (const ActionResult& ar : r.results)
        {
            QVERIFY(ar.index >= 0 && ar.index < 3);
            got[ar.index] =
                ar.ok ? QLatin1Char('o')
                      : (ar.error.value_or("").rfind("no result reported by broker", 0) == 0 ? QLatin1Char('n')
                                                                                             : QLatin1Char('x'));
        }
        QCOMPARE(got, states);
        QCOMPARE(r.ok(), error.isEmpty() && !states.contains(QLatin1Char('x')) && !states.contains(QLatin1Char('n')));
    }

    // A row names its action by index alone: a key or description in the file relabels nothing, and rows for
    // an index outside the batch or one already reported are ignored.
    void result_rows_cannot_relabel_actions()
    {
        m_side->play = [](const std::string&, const std::string& path, const std::string& nonce) {
            write_file(path, "{\"nonce\":\"" + nonce +
                                 "\",\"results\":[{\"index\":0,\"setting\":\"forged\",\"description\":\"Forged\","
                                 "\"ok\":true},{\"index\":0,\"ok\":false,\"error\":\"second\"},{\"index\":7,"
                                 "\"ok\":true},{\"index\":\"1\",\"ok\":true}]}");
            return PSResult{0, "", ""};
        };
        const TransactionResult r = run_transaction({act("a", "A"), act("b", "B")});
        QCOMPARE(r.results.size(), std::size_t(2));
        QCOMPARE(r.results[0].index, 0);
        QVERIFY(r.results[0].ok);
        QCOMPARE(r.results[0].setting_key, std::string("a"));
        QCOMPARE(r.results[0].description, std::string("A"));
        QCOMPARE(r.results[1].index, 1);
        QVERIFY(!r.results[1].ok);
        QCOMPARE(r.results[1].error.value_or(""), std::string(NO_RESULT_ERROR));
    }

    // One Windows command line holds about 32,000 characters: a larger batch goes into a file whose SHA-256
    // the command carries, and the file is gone after the run.
    void a_large_batch_travels_in_a_payload_file_pinned_by_its_hash()
    {
        std::vector<Action> batch;
        for (int i = 0; i < 400; ++i)
            batch.push_back(act("C:\\Program Files\\Vendor " + std::to_string(i) + "\\bin\\tool.exe", "x"));
        std::string launched;
        m_side->play = [&](const std::string& script, const std::string& path, const std::string& nonce) {
            launched = script;
            std::string rows;
            for (size_t i = 0; i < batch.size(); ++i)
                rows += (i ? "," : "") + std::string("{\"index\":") + std::to_string(i) + ",\"ok\":true}";
            write_file(path, "{\"nonce\":\"" + nonce + "\",\"results\":[" + rows + "]}");
            return PSResult{0, "", ""};
        };
        const TransactionResult r = run_transaction(batch);
        QVERIFY2(r.ok(), r.error.value_or("").c_str());
        QCOMPARE(r.results.size(), batch.size());
        QCOMPARE(m_side->last_payload_hash,
                 QCryptographicHash::hash(QByteArray::fromStdString(m_side->last_payload), QCryptographicHash::Sha256)
                     .toHex()
                     .toStdString());
        QVERIFY(m_side->last_payload.find("Invoke-CvnAction 399 ") != std::string::npos);
        QVERIFY(encode_command(launched).size() < WINDOWS_COMMAND_LINE_LIMIT);
        QVERIFY(launched.find("Invoke-CvnAction") == std::string::npos);
        // The nonce stays on the command line.
        QVERIFY(m_side->last_payload.find("$cvnNonce = '") == std::string::npos);
        QVERIFY(!std::filesystem::exists(m_side->last_payload_path));
        // A small batch still runs from the command line alone.
        m_side->last_payload_path.clear();
        batch.resize(3);
        QVERIFY(run_transaction(batch).ok());
        QVERIFY(m_side->last_payload_path.empty());
    }

    void result_over_the_cap_fails_to_parse()
    {
        m_side->play = [](const std::string&, const std::string& path, const std::string& nonce) {
            std::string text = "{\"nonce\":\"" + nonce + "\",\"results\":[],\"pad\":\"";
            text += std::string(RESULT_READ_CAP + 1 - text.size() - 2, 'x');
            text += "\"}";
            write_file(path, text);
            return PSResult{0, "", ""};
        };
        const TransactionResult r = run_transaction({act("a", "A")});
        QVERIFY(r.error && r.error->rfind("Could not read broker result: ", 0) == 0);
    }

    void launch_outcomes_data()
    {
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QString>("stderr_text");
        QTest::addColumn<QString>("error");
        // 'd' declined, 'n' nothing ran, 'u' outcome unknown.
        QTest::addColumn<char>("outcome");
        QTest::addRow("1223") << 1223 << ""
                              << "Elevation was declined (UAC prompt cancelled) - no changes were made." << 'd';
        QTest::addRow("cancel marker") << 1 << "CVN-ELEVATION-CANCELLED:The operation was canceled by the user."
                                       << "Elevation was declined (UAC prompt cancelled) - no changes were made."
                                       << 'd';
        QTest::addRow("german cancel") << 5 << "Der Vorgang wurde vom Benutzer ABGEBROCHEN."
                                       << "Elevation was declined (UAC prompt cancelled) - no changes were made."
                                       << 'd';
        QTest::addRow("elevated script failed") << 1 << ""
                                                << "Elevation returned exit code 1 - the change may be incomplete; "
                                                   "review via history/rollback."
                                                << 'u';
        QTest::addRow("folder could not be claimed")
            << 3 << "CVN-BROKER-PREPARE-FAILED:exists"
            << "The elevated side could not create its result folder - no changes were made." << 'n';
        QTest::addRow("started after the deadline")
            << 4 << "CVN-BROKER-EXPIRED"
            << "The elevated run started after the program had stopped waiting - no changes were made." << 'n';
    }
    void launch_outcomes()
    {
        QFETCH(int, exit_code);
        QFETCH(QString, stderr_text);
        QFETCH(QString, error);
        QFETCH(char, outcome);
        m_side->play = [&](const std::string&, const std::string&, const std::string&) {
            return PSResult{exit_code, "", stderr_text.toStdString()};
        };
        const TransactionResult r = run_transaction({act("a", "A"), act("m", "M", true)});
        QVERIFY(!r.launched);
        QCOMPARE(QString::fromStdString(r.error.value_or("")), error);
        QCOMPARE(r.declined, outcome == 'd');
        QCOMPARE(r.outcome_unknown, outcome == 'u');
        QVERIFY(r.results[0].skipped);
        if (outcome == 'u')
        {
            // Something may have run: the action is failed with the unknown outcome, never left out.
            QCOMPARE(r.results.size(), size_t(2));
            QCOMPARE(r.results[1].index, 0);
            QVERIFY(!r.results[1].ok);
            QCOMPARE(r.results[1].error.value_or(""), std::string(NO_RESULT_ERROR));
        }
        else
            QCOMPARE(r.results.size(), size_t(1)); // only the skipped entry
    }

    void failing_exit_with_a_result_file_is_judged_by_the_file()
    {
        m_side->play = [](const std::string&, const std::string& path, const std::string& nonce) {
            write_file(path, "{\"nonce\":\"" + nonce + "\",\"results\":[{\"index\":0,\"setting\":\"a\",\"ok\":true}]}");
            return PSResult{1, "", ""};
        };
        const TransactionResult r = run_transaction({act("a", "A")});
        QVERIFY(r.launched);
        QVERIFY(r.ok());
    }

    void time_out_reports_seconds()
    {
        m_side->play = [](const std::string&, const std::string&, const std::string&) -> PSResult {
            throw PowerShellError("PowerShell timed out after 300s");
        };
        const TransactionResult r = run_transaction({act("a", "A")});
        QCOMPARE(QString::fromStdString(r.error.value_or("")), QStringLiteral("PowerShell timed out after 300s"));
        QVERIFY(r.outcome_unknown);
        QCOMPARE(r.results.size(), size_t(1));
        QCOMPARE(r.results[0].error.value_or(""), std::string(NO_RESULT_ERROR));
    }

    // What once made a batch too long for Windows (descriptions in every line) no longer reaches the command
    // line at all: 100 actions with long descriptions still run from it alone, in one launch.
    void descriptions_stay_off_the_command_line()
    {
        std::vector<Action> actions;
        for (int i = 0; i < 100; ++i)
            actions.push_back(act("k" + std::to_string(i), std::string(100, 'd')));
        m_side->play = [](const std::string& script, const std::string& path, const std::string& nonce) {
            if (script.find(std::string(100, 'd')) != std::string::npos)
                return PSResult{1, "", "description in the script"};
            write_file(path, "{\"nonce\":\"" + nonce + "\",\"results\":[]}");
            return PSResult{0, "", ""};
        };
        run_transaction(actions);
        QCOMPARE(m_side->launches, 1);
        QVERIFY(m_side->last_payload_path.empty());
    }

    void elevated_exclusion_read()
    {
        m_side->play = [](const std::string& script, const std::string& path, const std::string& nonce) {
            if (script.find("ok=$true; prefs=$data") == std::string::npos)
                return PSResult{9, "", "wrong script"};
            write_file(path, "{\"nonce\":\"" + nonce + "\",\"ok\":true,\"prefs\":{\"ExclusionPath\":[\"C:\\\\x\"]}}");
            return PSResult{0, "", ""};
        };
        CVN_COMPARE_JSON(read_exclusions_elevated(), json::parse("{\"ExclusionPath\":[\"C:\\\\x\"]}"));

        m_side->play = [](const std::string&, const std::string& path, const std::string& nonce) {
            write_file(path, "{\"nonce\":\"" + nonce + "\",\"ok\":false,\"error\":\"access denied\"}");
            return PSResult{0, "", ""};
        };
        QVERIFY_THROWS_EXCEPTION(PowerShellError, read_exclusions_elevated());
        m_side->play = [](const std::string&, const std::string& path, const std::string&) {
            write_file(path, "{\"nonce\":\"nope\",\"ok\":true,\"prefs\":{}}");
            return PSResult{0, "", ""};
        };
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, read_exclusions_elevated());
        m_side->play = [](const std::string&, const std::string&, const std::string&) {
            return PSResult{1223, "", ""};
        };
        QVERIFY_THROWS_EXCEPTION(PowerShellError, read_exclusions_elevated());
    }

    void names_are_fresh_hex()
    {
        const std::string folder = new_run_folder_name();
        QCOMPARE(folder.size(), size_t(20));
        QVERIFY(folder.rfind("cvn-", 0) == 0);
        const std::string nonce = new_nonce();
        QCOMPARE(nonce.size(), size_t(32));
        QVERIFY(nonce.find_first_not_of("0123456789abcdef") == std::string::npos);
        QCOMPARE(nonce[12], '4');
        QVERIFY(new_nonce() != nonce);
    }

    // Off Windows nothing can be started elevated: a front end must not quit for a successor.
    void relaunch_off_windows_is_unsupported() { QVERIFY(relaunch_elevated({"--handoff"}) == Relaunch::unsupported); }
};

QTEST_GUILESS_MAIN(TestElevation)
#include "tst_elevation.moc"
