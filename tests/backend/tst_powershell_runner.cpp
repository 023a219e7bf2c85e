// cvn-test-label: integration
// The runner against a real child process: the scripted test child stands in
// for PowerShell through the same launcher the program uses.
#include "backend/powershell.h"
#include "cvn_test.h"

#include <QTest>

#include <fstream>
#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

using namespace cvn::backend;
using cvn::json;

namespace
{
QByteArray hex(const std::string& bytes)
{
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toHex();
}

// Whether a process with this id is still running.
bool process_exists(long pid)
{
#ifdef _WIN32
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr)
        return false;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
#else
    return ::kill(static_cast<pid_t>(pid), 0) == 0;
#endif
}

void child_prints(const std::string& out, int exit_code = 0, const std::string& err = {})
{
    qputenv("CVN_CHILD_STDOUT_HEX", hex(out));
    qputenv("CVN_CHILD_STDERR_HEX", hex(err));
    qputenv("CVN_CHILD_EXIT", QByteArray::number(exit_code));
}
} // namespace

class TestPowerShellRunner : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString m_record;

    std::vector<std::string> recorded()
    {
        std::vector<std::string> lines;
        std::ifstream in(m_record.toStdString());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("CVN_SIM_EXE", QByteArray((cvn::test::bin_dir() / "cvn-test-child").string().c_str()));
        m_record = m_tmp.filePath(QStringLiteral("argv.txt"));
    }

    void init()
    {
        for (const char* name : {"CVN_CHILD_STDOUT_HEX", "CVN_CHILD_STDERR_HEX", "CVN_CHILD_EXIT", "CVN_CHILD_SLEEP_MS",
                                 "CVN_CHILD_SLEEP_AFTER_MS"})
            qunsetenv(name);
        QFile::remove(m_record);
        qputenv("CVN_CHILD_RECORD", m_record.toLocal8Bit());
    }

    void decodes_output_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::addRow("ascii") << QByteArray("hello") << QStringLiteral("hello");
        QTest::addRow("utf-8") << QByteArray("Gr\xC3\xBC\xC3\x9F"
                                             "e")
                               << QStringLiteral("Grüße");
        QTest::addRow("invalid byte") << QByteArray("a\xFF"
                                                    "b")
                                      << QStringLiteral("a\uFFFDb");
        QTest::addRow("lone continuation byte") << QByteArray("x\x80y") << QStringLiteral("x\uFFFDy");
    }
    void decodes_output()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        child_prints(bytes.toStdString(), 0, bytes.toStdString());
        const PSResult r = raw_invoke(build_argv("x"), 20);
        QCOMPARE(r.returncode, 0);
        QCOMPARE(QString::fromStdString(r.stdout_text), expected);
        QCOMPARE(QString::fromStdString(r.stderr_text), expected);
    }

    void extra_environment_reaches_the_child()
    {
        child_prints("from parent");
        const PSResult r = raw_invoke(build_argv("x"), 20, {{"CVN_CHILD_STDOUT_HEX", hex("from extra").toStdString()}});
        QCOMPARE(QString::fromStdString(r.stdout_text), QStringLiteral("from extra"));
    }

    void timeout_kills_and_reaps_the_child()
    {
        qputenv("CVN_CHILD_SLEEP_MS", "30000");
        try
        {
            raw_invoke(build_argv("x"), 1);
            QFAIL("no time-out");
        }
        catch (const PowerShellNotAvailable&)
        {
            QFAIL("wrong error type");
        }
        catch (const PowerShellError& e)
        {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("PowerShell timed out after 1s"));
            QVERIFY(!e.returncode().has_value());
        }
        const auto lines = recorded();
        QVERIFY(!lines.empty());
        const long pid = std::stol(lines.front().substr(4));
        // Reaped: the process id no longer exists.
        QVERIFY(!process_exists(pid));
    }

    void missing_executable_is_not_available()
    {
        const QByteArray saved = qgetenv("CVN_SIM_EXE");
        qputenv("CVN_SIM_EXE", "/nonexistent/cvn-sim");
        bool thrown = false;
        try
        {
            run_text("Get-Date");
        }
        catch (const PowerShellNotAvailable& e)
        {
            thrown = true;
            QVERIFY(QString::fromUtf8(e.what()).startsWith(QStringLiteral("PowerShell executable not found: ")));
        }
        qputenv("CVN_SIM_EXE", saved);
        QVERIFY(thrown);
        qputenv("CVN_SIM_EXE", "/nonexistent/cvn-sim");
        CVN_COMPARE_JSON(try_run_json("x", {.default_value = json("fallback")}), json("fallback"));
        CVN_COMPARE_JSON(try_run_batch({{"a", "1"}}), json::object());
        const BatchRun run = run_batch({{"a", "1"}});
        QVERIFY(run.ending == BatchEnding::not_available);
        QVERIFY(QString::fromStdString(run.error).startsWith(QStringLiteral("PowerShell executable not found: ")));
        qputenv("CVN_SIM_EXE", saved);
    }

    void non_zero_exit_with_check_raises()
    {
        child_prints("partial", 3, "boom");
        try
        {
            run_text("Do-Thing");
            QFAIL("no error");
        }
        catch (const PowerShellError& e)
        {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("PowerShell exited with code 3"));
            QCOMPARE(e.returncode(), std::optional<int>(3));
            QCOMPARE(e.stderr_text(), std::optional<std::string>("boom"));
            QCOMPARE(e.script(), std::optional<std::string>("Do-Thing"));
        }
        QCOMPARE(QString::fromStdString(run_text("Do-Thing", 20, false)), QStringLiteral("partial"));
        QVERIFY_THROWS_EXCEPTION(PowerShellError, run_json("Do-Thing"));
    }

    void run_json_output_forms_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<bool>("as_list");
        QTest::addColumn<QString>("expected");
        QTest::addRow("nothing") << QByteArray() << false << "\"default\"";
        QTest::addRow("nothing as list") << QByteArray() << true << "[]";
        QTest::addRow("blank lines") << QByteArray("\r\n  \r\n") << false << "\"default\"";
        QTest::addRow("object") << QByteArray("{\"b\":1,\"a\":2}") << false << "{\"b\":1,\"a\":2}";
        QTest::addRow("bom and blanks") << QByteArray("\xEF\xBB\xBF\r\n {\"a\":1}\r\n\r\n") << false << "{\"a\":1}";
        QTest::addRow("one object as list") << QByteArray("{\"a\":1}") << true << "[{\"a\":1}]";
        QTest::addRow("null as list") << QByteArray("null") << true << "[]";
        QTest::addRow("list as list") << QByteArray("[1,2]") << true << "[1,2]";
        QTest::addRow("scalar as list") << QByteArray("5") << true << "[5]";
        QTest::addRow("fraction kept") << QByteArray("1.5") << false << "1.5";
    }
    void run_json_output_forms()
    {
        QFETCH(QByteArray, output);
        QFETCH(bool, as_list);
        QFETCH(QString, expected);
        child_prints(output.toStdString());
        const json got = run_json("Get-Thing", {.default_value = json("default"), .as_list = as_list});
        QCOMPARE(QString::fromStdString(got.dump()), expected);
    }

    void run_json_refuses_non_json()
    {
        child_prints(std::string(500, 'x'));
        try
        {
            run_json("Get-Thing");
            QFAIL("no error");
        }
        catch (const PowerShellError& e)
        {
            QVERIFY(QString::fromUtf8(e.what()).startsWith(
                QStringLiteral("Expected JSON from PowerShell but could not parse it: ")));
            // No standard error: the first 400 characters of the output instead.
            QCOMPARE(e.stderr_text()->size(), size_t(400));
            QCOMPARE(e.returncode(), std::optional<int>(0));
            QCOMPARE(e.script(), std::optional<std::string>("Get-Thing"));
        }
        CVN_COMPARE_JSON(try_run_json("Get-Thing", {.default_value = json::array()}), json::array());
    }

    void try_run_batch_failures_give_empty_map_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("exit_code");
        QTest::addRow("non-zero exit") << QByteArray("{\"a\":1}") << 1;
        QTest::addRow("empty") << QByteArray(" \r\n") << 0;
        QTest::addRow("not json") << QByteArray("{oops") << 0;
        QTest::addRow("a list") << QByteArray("[{\"a\":1}]") << 0;
        QTest::addRow("a scalar") << QByteArray("7") << 0;
    }
    void try_run_batch_failures_give_empty_map()
    {
        QFETCH(QByteArray, output);
        QFETCH(int, exit_code);
        child_prints(output.toStdString(), exit_code);
        CVN_COMPARE_JSON(try_run_batch({{"status", "Get-MpComputerStatus"}}), json::object());
    }

    void try_run_batch_returns_the_map()
    {
        child_prints("\xEF\xBB\xBF{\"status\":{\"x\":1},\"prefs\":null,\"prefs__error\":\"denied\"}\r\n");
        const json got = try_run_batch({{"status", "A"}, {"prefs", "B"}});
        QCOMPARE(QString::fromStdString(got.dump()),
                 QStringLiteral("{\"status\":{\"x\":1},\"prefs\":null,\"prefs__error\":\"denied\"}"));
    }

    // Each section arrives on a line of its own, so a run that is cut short or fails still gives what answered,
    // and the ending says why the rest is missing.
    void run_batch_keeps_what_arrived_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<int>("hang_ms");
        QTest::addColumn<int>("ending");
        QTest::addColumn<QString>("error"); // how the error begins
        QTest::addColumn<QString>("sections");
        const int finished = static_cast<int>(BatchEnding::finished);
        const int failed = static_cast<int>(BatchEnding::failed);
        QTest::addRow("a line per section")
            << QByteArray("\xEF\xBB\xBF{\"a\":1}\r\n{\"b\":null,\"b__error\":\"denied\"}\r\n") << 0 << 0 << finished
            << ""
            << "{\"a\":1,\"b\":null,\"b__error\":\"denied\"}";
        QTest::addRow("one map for all") << QByteArray("{\"a\":1,\"b\":[2]}") << 0 << 0 << finished << ""
                                         << "{\"a\":1,\"b\":[2]}";
        QTest::addRow("non-zero exit") << QByteArray("{\"a\":1}\r\n") << 3 << 0 << failed
                                       << "PowerShell exited with code 3"
                                       << "{\"a\":1}";
        QTest::addRow("a broken line") << QByteArray("{\"a\":1}\r\n{oops\r\n{\"c\":3}\r\n") << 0 << 0 << failed
                                       << "Expected JSON from PowerShell but could not parse it: "
                                       << "{\"a\":1,\"c\":3}";
        QTest::addRow("not a map") << QByteArray("[1]") << 0 << 0 << failed
                                   << "Expected JSON from PowerShell but could not parse it: "
                                   << "{}";
        QTest::addRow("no output") << QByteArray() << 0 << 0 << failed << "PowerShell wrote no output"
                                   << "{}";
        QTest::addRow("timed out inside a line")
            << QByteArray("{\"a\":1}\r\n{\"b\":{\"x\"") << 0 << 30000 << static_cast<int>(BatchEnding::timed_out)
            << "PowerShell timed out after 1s"
            << "{\"a\":1}";
    }
    void run_batch_keeps_what_arrived()
    {
        QFETCH(QByteArray, output);
        QFETCH(int, exit_code);
        QFETCH(int, hang_ms);
        QFETCH(int, ending);
        QFETCH(QString, error);
        QFETCH(QString, sections);
        child_prints(output.toStdString(), exit_code);
        qputenv("CVN_CHILD_SLEEP_AFTER_MS", QByteArray::number(hang_ms));
        const int timeout = hang_ms > 0 ? 1 : 30;
        const BatchRun run = run_batch({{"a", "A"}, {"b", "B"}, {"c", "C"}}, 7, timeout);
        QCOMPARE(static_cast<int>(run.ending), ending);
        QVERIFY2(QString::fromStdString(run.error).startsWith(error) && error.isEmpty() == run.error.empty(),
                 run.error.c_str());
        QCOMPARE(QString::fromStdString(run.sections.dump()), sections);
        QCOMPARE(run.timeout_s, timeout);
        // The map form of the interface has no half answers.
        if (ending != static_cast<int>(BatchEnding::finished))
            CVN_COMPARE_JSON(try_run_batch({{"a", "A"}}, 7, timeout), json::object());
    }

    void try_run_batch_without_sections_starts_nothing()
    {
        CVN_COMPARE_JSON(try_run_batch({}), json::object());
        QVERIFY(!QFile::exists(m_record));
    }

    void bad_section_key_fails_before_launch_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addRow("hyphen") << QStringLiteral("a-b");
        QTest::addRow("upper case") << QStringLiteral("Status");
        QTest::addRow("leading digit") << QStringLiteral("1a");
        QTest::addRow("empty") << QString();
        QTest::addRow("quote") << QStringLiteral("a']=1;#");
    }
    void bad_section_key_fails_before_launch()
    {
        QFETCH(QString, key);
        try
        {
            try_run_batch({{"ok", "1"}, {key.toStdString(), "2"}});
            QFAIL("no error");
        }
        catch (const std::invalid_argument& e)
        {
            QVERIFY(QString::fromUtf8(e.what()).startsWith(QStringLiteral("invalid batch section key: ")));
        }
        QVERIFY(!QFile::exists(m_record));
    }

    void every_launch_begins_with_the_module_path_pin_data()
    {
        QTest::addColumn<int>("which");
        QTest::addRow("run_text") << 0;
        QTest::addRow("run_json") << 1;
        QTest::addRow("try_run_json") << 2;
        QTest::addRow("try_run_batch") << 3;
    }
    void every_launch_begins_with_the_module_path_pin()
    {
        QFETCH(int, which);
        child_prints("{}");
        switch (which)
        {
        case 0:
            run_text("Get-Date");
            break;
        case 1:
            run_json("Get-Date");
            break;
        case 2:
            try_run_json("Get-Date");
            break;
        default:
            try_run_batch({{"a", "Get-Date"}});
        }
        const auto lines = recorded();
        QCOMPARE(lines.size(), size_t(8)); // pid line and seven arguments
        QCOMPARE(QString::fromStdString(lines[1]), QString::fromStdString(powershell_exe()));
        const std::vector<std::string> flags(lines.begin() + 2, lines.begin() + 7);
        QCOMPARE(flags, (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                                                  "-EncodedCommand"}));
        const std::string script = decode_command(lines[7]);
        QCOMPARE(QString::fromStdString(script.substr(0, script.find("\r\n") + 2)),
                 QString::fromUtf8(PSMODULEPATH_PIN.data(), static_cast<qsizetype>(PSMODULEPATH_PIN.size())));
        QCOMPARE(QString::fromStdString(script.substr(PSMODULEPATH_PIN.size(), PS_UTF8_PROLOG.size())),
                 QString::fromUtf8(PS_UTF8_PROLOG.data(), static_cast<qsizetype>(PS_UTF8_PROLOG.size())));
    }

    void run_json_wraps_the_script()
    {
        child_prints("");
        run_json("Get-Thing\r\n| Select A", {.depth = 3});
        const std::string script = decode_command(recorded()[7]);
        const std::string expected = std::string(PSMODULEPATH_PIN) + std::string(PS_UTF8_PROLOG) +
                                     "$ErrorActionPreference='Stop'\r\n$__cvn = & {\r\nGet-Thing\r\n| Select A\r\n}\r\n"
                                     "if ($null -ne $__cvn) { $__cvn | ConvertTo-Json -Depth 3 -Compress }\r\n";
        QCOMPARE(QString::fromStdString(script), QString::fromStdString(expected));
    }
};

QTEST_GUILESS_MAIN(TestPowerShellRunner)
#include "tst_powershell_runner.moc"
