// cvn-test-label: pwsh
// The runner's script forms judged by a real PowerShell (7, standing in for
// Windows PowerShell 5.1): the wrappers parse and behave, and every quoted
// value arrives unchanged.
#include "backend/powershell.h"
#include "cvn_test.h"

#include <QDir>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>

using namespace cvn::backend;
using cvn::json;

class TestRunnerPwsh : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { CVN_USE_PWSH_AS_POWERSHELL(); }

    void run_json_wrapper_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("as_list");
        QTest::addColumn<QString>("expected");
        QTest::addRow("one object") << "[pscustomobject]@{ b = 1; a = 'x' }" << false << "{\"b\":1,\"a\":\"x\"}";
        QTest::addRow("one object as list") << "[pscustomobject]@{ a = 1 }" << true << "[{\"a\":1}]";
        QTest::addRow("nothing") << "$null = 1" << false << "\"default\"";
        QTest::addRow("nothing as list") << "if ($false) { 1 }" << true << "[]";
        QTest::addRow("rows") << "1, 2, 3" << true << "[1,2,3]";
        QTest::addRow("non-ascii output") << "'Gr\u00fc\u00dfe \u20ac'" << false << "\"Gr\u00fc\u00dfe \u20ac\"";
    }
    void run_json_wrapper()
    {
        QFETCH(QString, script);
        QFETCH(bool, as_list);
        QFETCH(QString, expected);
        const json got = run_json(script.toStdString(), {.default_value = json("default"), .as_list = as_list});
        QCOMPARE(QString::fromStdString(got.dump()), expected);
    }

    void an_uncaught_error_is_a_non_zero_exit()
    {
        try
        {
            run_json("throw 'boom'");
            QFAIL("no error");
        }
        catch (const PowerShellError& e)
        {
            QVERIFY(e.returncode().has_value());
            QVERIFY(*e.returncode() != 0);
        }
        CVN_COMPARE_JSON(try_run_json("throw 'boom'", {.default_value = json("fallback")}), json("fallback"));
    }

    void batch_isolates_a_failing_section()
    {
        const json got = try_run_batch({{"first", "[pscustomobject]@{ x = 1 }"},
                                        {"broken", "throw 'denied here'"},
                                        {"rows", "@(1, 2)"},
                                        {"last", "'ok'"}});
        CVN_COMPARE_JSON(got["first"], json::parse("{\"x\":1}"));
        QVERIFY(got.contains("broken"));
        QVERIFY(got["broken"].is_null());
        CVN_COMPARE_JSON(got["broken__error"], json("denied here"));
        CVN_COMPARE_JSON(got["rows"], json::parse("[1,2]"));
        CVN_COMPARE_JSON(got["last"], json("ok"));
    }

    // PowerShell writes each section's line as the section ends, so a section that never answers costs only
    // itself and the ones after it.
    void a_hanging_section_keeps_the_ones_before()
    {
        const BatchRun run = run_batch({{"first", "[pscustomobject]@{ x = 1 }"},
                                        {"broken", "throw 'denied here'"},
                                        {"hangs", "Start-Sleep -Seconds 60"},
                                        {"never", "'not reached'"}},
                                       7, 12);
        QVERIFY(run.ending == BatchEnding::timed_out);
        QCOMPARE(QString::fromStdString(run.error), QStringLiteral("PowerShell timed out after 12s"));
        CVN_COMPARE_JSON(run.sections, json::parse("{\"first\":{\"x\":1},\"broken\":null,"
                                                   "\"broken__error\":\"denied here\"}"));
    }

    void quoted_values_arrive_unchanged_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addRow("apostrophe") << "it's";
        QTest::addRow("typographic quotes") << "\u2018a\u2019 \u201Ab\u201B ''\u2019\u2019";
        QTest::addRow("subexpression") << "$(Remove-Item C:\\ -Recurse)";
        QTest::addRow("variable") << "$env:PATH $PSHOME";
        QTest::addRow("backticks") << "`n`0``";
        QTest::addRow("double quotes") << "\"quoted\" \"\"";
        QTest::addRow("statement break") << "x'; Remove-Item C:\\; '";
        QTest::addRow("line breaks") << "line one\r\nline two\nthree";
        QTest::addRow("non-ascii") << "C:\\Users\\J\u00f6rg\\\u6587\u6863\\\U0001F600";
        QTest::addRow("long") << QString(4000, QLatin1Char('x')) + "'";
        QTest::addRow("empty") << "";
    }
    void quoted_values_arrive_unchanged()
    {
        QFETCH(QString, value);
        const std::string literal = ps_quote(value.toStdString());
        const json got = run_json("[pscustomobject]@{ v = " + literal + " }");
        QCOMPARE(QString::fromStdString(got["v"].get<std::string>()), value);
    }

    void random_values_arrive_unchanged()
    {
        // A fixed seed gives the same strings on every run; all of them travel in one PowerShell process (the
        // total stays well below Linux's 128 KiB limit for one command-line argument).
        const std::vector<char32_t> alphabet = {
            U'a',      U'Z',      U'0',      U' ',      U'\\',     U'/',      U':',         U'.', U'*',  U'?',  U'\'',
            U'\u2018', U'\u2019', U'\u201A', U'\u201B', U'"',      U'`',      U'$',         U'(', U')',  U'{',  U'}',
            U'@',      U'#',      U'<',      U'>',      U';',      U'|',      U'&',         U'%', U'\n', U'\r', U'\t',
            U'\x01',   U'\x1B',   U'\u00E9', U'\u20AC', U'\u6587', U'\u0130', U'\U0001F600'};
        QRandomGenerator rng(20250102);
        std::vector<QString> values;
        for (int i = 0; i < 300; ++i)
        {
            const int length = i < 296 ? static_cast<int>(rng.bounded(40)) : 3000;
            std::u32string text;
            for (int k = 0; k < length; ++k)
                text += alphabet[rng.bounded(static_cast<quint32>(alphabet.size()))];
            values.push_back(QString::fromStdU32String(text));
        }
        std::string script = "@(";
        for (std::size_t i = 0; i < values.size(); ++i)
            script += (i ? ", " : "") + ps_quote(values[i].toStdString());
        script += ")";
        const json got = run_json(script, {.depth = 2, .timeout = 120, .as_list = true});
        QCOMPARE(got.size(), values.size());
        for (std::size_t i = 0; i < values.size(); ++i)
            QCOMPARE(QString::fromStdString(got[i].get<std::string>()), values[i]);
    }
};

QTEST_GUILESS_MAIN(TestRunnerPwsh)
#include "tst_runner_pwsh.moc"
