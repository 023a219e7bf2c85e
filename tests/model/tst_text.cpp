// cvn-test-label: unit
// The message templating every layer uses: placeholders filled in one pass.
#include "model/text.h"

#include <QTest>

#include <string>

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
        QTest::addRow("a value is never filled again") << "{error} in {file}"
                                                       << "denied in C:\\{error}\\x";
        QTest::addRow("every occurrence") << "{error}/{error}"
                                          << "denied/denied";
        QTest::addRow("other names stay") << "{n} and {file}"
                                          << "{n} and C:\\{error}\\x";
        QTest::addRow("doubled brace") << "{{error}"
                                       << "{denied";
        QTest::addRow("no closing brace") << "{error"
                                          << "{error";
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
        const std::string filled =
            cvn::model::fill(text.toStdString(), {{"file", "C:\\{error}\\x"}, {"error", "denied"}});
        QCOMPARE(QString::fromStdString(filled), expected);
    }
};

QTEST_GUILESS_MAIN(TestText)
#include "tst_text.moc"
