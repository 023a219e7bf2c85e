// Quoting, encoding and the batch script text: pure functions, no process.
#include "backend/powershell.h"

#include <QTest>

using namespace cvn::backend;
using cvn::json;

class TestPowerShellScript : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sq_escape_doubles_every_delimiter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::addRow("plain") << QStringLiteral("abc") << QStringLiteral("abc");
        QTest::addRow("apostrophe") << QStringLiteral("it's") << QStringLiteral("it''s");
        QTest::addRow("U+2018") << QStringLiteral("a\u2018b") << QStringLiteral("a\u2018\u2018b");
        QTest::addRow("U+2019") << QStringLiteral("a\u2019b") << QStringLiteral("a\u2019\u2019b");
        QTest::addRow("U+201A") << QStringLiteral("a\u201Ab") << QStringLiteral("a\u201A\u201Ab");
        QTest::addRow("U+201B") << QStringLiteral("a\u201Bb") << QStringLiteral("a\u201B\u201Bb");
        QTest::addRow("all five together") << QStringLiteral("'\u2018\u2019\u201A\u201B")
                                           << QStringLiteral("''\u2018\u2018\u2019\u2019\u201A\u201A\u201B\u201B");
        QTest::addRow("neighbours untouched")
            << QStringLiteral("\u201C\u201D\u2032`\"") << QStringLiteral("\u201C\u201D\u2032`\"");
    }
    void sq_escape_doubles_every_delimiter()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(sq_escape(text.toStdString())), expected);
    }

    void ps_quote_renders_literals_data()
    {
        QTest::addColumn<QString>("value"); // JSON text of the value
        QTest::addColumn<QString>("expected");
        QTest::addRow("true") << "true"
                              << "$true";
        QTest::addRow("false") << "false"
                               << "$false";
        QTest::addRow("zero") << "0"
                              << "0";
        QTest::addRow("negative") << "-17"
                                  << "-17";
        QTest::addRow("large") << "9007199254740993"
                               << "9007199254740993";
        QTest::addRow("text") << "\"it's\""
                              << "'it''s'";
        QTest::addRow("typographic quote") << "\"it\u2019s\""
                                           << "'it\u2019\u2019s'";
        QTest::addRow("dollar and backtick stay literal") << "\"$(x)`n\""
                                                          << "'$(x)`n'";
        QTest::addRow("windows path") << "\"C:\\\\Program Files\\\\x.exe\""
                                      << "'C:\\Program Files\\x.exe'";
        QTest::addRow("fraction as text") << "2.5"
                                          << "'2.5'";
    }
    void ps_quote_renders_literals()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(ps_quote(json::parse(value.toStdString()))), expected);
    }

    void ps_quote_overloads_never_turn_text_into_booleans()
    {
        QCOMPARE(QString::fromStdString(ps_quote("yes")), QStringLiteral("'yes'"));
        QCOMPARE(QString::fromStdString(ps_quote(std::string("0"))), QStringLiteral("'0'"));
        QCOMPARE(QString::fromStdString(ps_quote(true)), QStringLiteral("$true"));
        QCOMPARE(QString::fromStdString(ps_quote(0)), QStringLiteral("0"));
        QCOMPARE(QString::fromStdString(ps_quote(std::int64_t{-1})), QStringLiteral("-1"));
    }

    void encoded_command_is_base64_utf16le()
    {
        // "A€" is 41 00 AC 20 in UTF-16LE.
        QCOMPARE(QString::fromStdString(encode_command("A\xE2\x82\xAC")), QStringLiteral("QQCsIA=="));
        const std::string text = "$env:PSModulePath = \"$PSHOME\\Modules\"\r\nGr\xC3\xBC\xC3\x9F"
                                 "e \xF0\x9F\x98\x80";
        QCOMPARE(decode_command(encode_command(text)), text);
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, decode_command("not base64!"));
    }

    void build_argv_puts_the_pin_first()
    {
        const auto argv = build_argv("Get-Date");
        QCOMPARE(argv.size(), size_t(7));
        QCOMPARE(QString::fromStdString(argv[0]),
                 QStringLiteral("C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"));
        QCOMPARE(decode_command(argv[6]), std::string(PSMODULEPATH_PIN) + "Get-Date");
    }

    void batch_script_layout()
    {
        const std::string script =
            build_batch_script({{"status", "Get-MpComputerStatus"}, {"prefs", "Get-MpPreference"}}, 4);
        const std::string expected =
            "try { [Console]::OutputEncoding=[System.Text.Encoding]::UTF8 } catch {}\r\n"
            "# CVN-BULK-READ\r\n"
            "$ErrorActionPreference='Stop'\r\n"
            "$__b = [ordered]@{}\r\n"
            "try { $__b['status'] = & {\r\n"
            "Get-MpComputerStatus\r\n"
            "} } catch { $__b['status'] = $null; $__b['status__error'] = $_.Exception.Message }\r\n"
            "$__b | ConvertTo-Json -Depth 4 -Compress\r\n"
            "$__b = [ordered]@{}\r\n"
            "try { $__b['prefs'] = & {\r\n"
            "Get-MpPreference\r\n"
            "} } catch { $__b['prefs'] = $null; $__b['prefs__error'] = $_.Exception.Message }\r\n"
            "$__b | ConvertTo-Json -Depth 4 -Compress\r\n";
        QCOMPARE(QString::fromStdString(script), QString::fromStdString(expected));
    }

    void batch_key_pattern_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("valid");
        QTest::addRow("simple") << "status" << true;
        QTest::addRow("digits and underscore") << "asr_rules2" << true;
        QTest::addRow("single letter") << "a" << true;
        QTest::addRow("hyphen") << "a-b" << false;
        QTest::addRow("upper case") << "aB" << false;
        QTest::addRow("leading underscore") << "_a" << false;
        QTest::addRow("leading digit") << "9a" << false;
        QTest::addRow("non-ascii") << "\u00e4" << false;
        QTest::addRow("space") << "a b" << false;
        QTest::addRow("empty") << "" << false;
    }
    void batch_key_pattern()
    {
        QFETCH(QString, key);
        QFETCH(bool, valid);
        bool ok = true;
        try
        {
            build_batch_script({{key.toStdString(), "1"}});
        }
        catch (const std::invalid_argument& e)
        {
            ok = false;
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("invalid batch section key: '%1'").arg(key));
        }
        QCOMPARE(ok, valid);
    }

    void fetch_is_a_third_state()
    {
        const Raw fetch = FETCH;
        const Raw none = json(nullptr);
        QVERIFY(is_fetch(fetch));
        QVERIFY(!is_fetch(none));
        QVERIFY(std::get<json>(none).is_null());
    }
};

QTEST_GUILESS_MAIN(TestPowerShellScript)
#include "tst_powershell_script.moc"
