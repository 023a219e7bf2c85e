// cvn-test-label: unit
// The message templating every layer uses: placeholders filled in one pass; and the one escaping of text from
// input before it reaches a terminal or a table.
#include "model/text.h"

#include <QTest>

#include <string>

// Data-driven Qt test: each *_data slot declares named columns and rows, and QTest runs the slot
// of the same name once per row, reading the row's values with QFETCH.
class TestText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fill_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Always filled with file = "C:\{error}\x" and error = "denied".
        QTest::addRow("both") << "{file}: {error}"
                              << "C:\\{error}\\x: denied";
        // The "{error}" inside the file value stays as it is, so a value that has been put in is
        // not scanned again for placeholders.
        QTest::addRow("a value is never filled again") << "{error} in {file}"
                                                       << "denied in C:\\{error}\\x";
        QTest::addRow("every occurrence") << "{error}/{error}"
                                          << "denied/denied";
        QTest::addRow("other names stay") << "{n} and {file}"
                                          << "{n} and C:\\{error}\\x";
        // A doubled brace is not an escape here: one brace stays as literal text and the
        // placeholder after it is still filled.
        QTest::addRow("doubled brace") << "{{error}"
                                       << "{denied";
        // A placeholder with no closing brace is copied through unchanged.
        QTest::addRow("no closing brace") << "{error"
                                          << "{error";
        // "{}" matches no given name, so it stays, like the unknown "{n}" in the row above.
        QTest::addRow("empty name") << "{}{error}"
                                    << "{}denied";
        QTest::addRow("nothing to fill") << "plain"
                                         << "plain";
        QTest::addRow("empty") << ""
                               << "";
    }
    void fill()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // All templates and values are ASCII, so passing them through QString changes no bytes.
        const std::string filled =
            cvn::model::fill(text.toStdString(), {{"file", "C:\\{error}\\x"}, {"error", "denied"}});
        QCOMPARE(QString::fromStdString(filled), expected);
    }

    // Bytes in, bytes out: QString would turn invalid UTF-8 into U+FFFD before the escaping sees it.
    void escape_for_display_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        QTest::addRow("plain path") << QByteArray("C:\\Program Files\\App") << QByteArray("C:\\Program Files\\App");
        // Valid UTF-8 that is printable, such as accented letters and dashes, passes through byte
        // for byte.
        QTest::addRow("non-ASCII kept") << QByteArray("D:\\Schütz – ✓") << QByteArray("D:\\Schütz – ✓");
        // A control character becomes <U+XXXX> with four uppercase hex digits, so ESC no longer
        // starts a sequence and "[2J" remains as literal text.
        QTest::addRow("escape sequence") << QByteArray("a\x1b[2Jb") << QByteArray("a<U+001B>[2Jb");
        QTest::addRow("line break and tab") << QByteArray("a\nb\tc\r") << QByteArray("a<U+000A>b<U+0009>c<U+000D>");
        // The length argument keeps the NUL byte. toStdString keeps the full size, so the NUL
        // reaches the escaping.
        QTest::addRow("NUL") << QByteArray("a\0b", 3) << QByteArray("a<U+0000>b");
        QTest::addRow("DEL") << QByteArray("a\x7f") << QByteArray("a<U+007F>");
        // C1 controls are matched as decoded code points, which are two-byte UTF-8 sequences, and
        // not as single raw bytes.
        QTest::addRow("C1 CSI") << QByteArray("a\xc2\x9b"
                                              "31m")
                                << QByteArray("a<U+009B>31m");
        QTest::addRow("C1 first and last") << QByteArray("\xc2\x80\xc2\x9f") << QByteArray("<U+0080><U+009F>");
        // Together with the row above, this pins the C1 range to U+0080..U+009F: U+00A0 is kept.
        QTest::addRow("first after C1 kept") << QByteArray("\xc2\xa0") << QByteArray("\xc2\xa0");
        QTest::addRow("right-to-left override") << QByteArray("report\xe2\x80\xae"
                                                              "fdp.exe")
                                                << QByteArray("report<U+202E>fdp.exe");
        QTest::addRow("embedding U+202A") << QByteArray("\xe2\x80\xaa") << QByteArray("<U+202A>");
        QTest::addRow("isolates U+2066 to U+2069")
            << QByteArray("\xe2\x81\xa6x\xe2\x81\xa9") << QByteArray("<U+2066>x<U+2069>");
        // Only U+2029 is escaped here. The code points next to the escaped ranges are kept.
        QTest::addRow("neighbours kept") << QByteArray("\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa")
                                         << QByteArray("<U+2029>\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa");
        // Bytes that are not valid UTF-8 are shown one by one as <0xXX>, which keeps them apart
        // from decoded <U+XXXX> code points.
        QTest::addRow("invalid byte") << QByteArray("a\xff"
                                                    "b")
                                      << QByteArray("a<0xFF>b");
        QTest::addRow("truncated sequence") << QByteArray("a\xe2\x80") << QByteArray("a<0xE2><0x80>");
        // An overlong encoding counts as invalid and is not decoded.
        QTest::addRow("overlong slash") << QByteArray("\xc0\xaf") << QByteArray("<0xC0><0xAF>");
        // '<' and the text after it are printable, so text that looks like an escape stays as it
        // is.
        QTest::addRow("an escape look-alike stays") << QByteArray("<U+001B>") << QByteArray("<U+001B>");
    }
    void escape_for_display()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        const std::string escaped = cvn::model::escape_for_display(input.toStdString());
        QCOMPARE(QByteArray::fromStdString(escaped), expected);
        // Escaped output must never be flagged as unsafe.
        QVERIFY(!cvn::model::has_unsafe_characters(escaped));
        // has_unsafe_characters must be true exactly in the rows where escaping changed the input,
        // which ties the two functions together.
        QCOMPARE(cvn::model::has_unsafe_characters(input.toStdString()), input != expected);
    }

    // An entry named in a message: backslashes as typed, its end never in doubt, nothing hidden.
    void quoted_for_display_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        QTest::addRow("path") << QByteArray("C:\\Users\\me") << QByteArray("'C:\\Users\\me'");
        // A single quote inside the value switches the quoting to double quotes.
        QTest::addRow("single quote inside")
            << QByteArray("10.0.0.5'; Remove-Item x") << QByteArray("\"10.0.0.5'; Remove-Item x\"");
        // When both quote kinds appear, single quotes are used and the inner quotes stay
        // unchanged.
        QTest::addRow("both quotes") << QByteArray("a'b\"c") << QByteArray("'a'b\"c'");
        // The contents are escaped before they are quoted.
        QTest::addRow("hidden character") << QByteArray("D:\\a\nb") << QByteArray("'D:\\a<U+000A>b'");
        // An empty value still shows as '' in the message.
        QTest::addRow("empty") << QByteArray("") << QByteArray("''");
    }
    void quoted_for_display()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        QCOMPARE(QByteArray::fromStdString(cvn::model::quoted_for_display(input.toStdString())), expected);
    }
};

// Creates a QCoreApplication with no GUI and runs every private slot.
QTEST_GUILESS_MAIN(TestText)
#include "tst_text.moc"
