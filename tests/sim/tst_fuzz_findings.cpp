// cvn-test-label: unit
// The inputs that made a fuzz harness fail (scripts/fuzz), kept under tests/data/fuzz/NAME/ once the fault
// was understood and fixed, together with the hostile inputs that were found by hand before. Each is replayed
// through exactly the function its harness drives: a crash, a sanitizer report or a broken promise fails here.
#include "cvn_test.h"
#include "targets.h"

#include <QDir>
#include <QTest>

#include <filesystem>

class TestFuzzFindings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { qputenv("CVN_LANG", "en"); }

    void every_finding_replays_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("file");
        const std::filesystem::path root = cvn::test::data_file("fuzz");
        int count = 0;
        for (const cvn::fuzz::Target& target : cvn::fuzz::TARGETS)
        {
            const QString folder = QString::fromStdString((root / std::string(target.name)).string());
            for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name))
            {
                QTest::addRow("%s/%s", target.name.data(), qPrintable(name))
                    << QString::fromUtf8(target.name.data(), static_cast<qsizetype>(target.name.size()))
                    << folder + QLatin1Char('/') + name;
                ++count;
            }
        }
        QVERIFY2(count > 0, "no fuzz findings under tests/data/fuzz");
    }
    void every_finding_replays()
    {
        QFETCH(QString, target);
        QFETCH(QString, file);
        const std::string bytes = cvn::test::read_file(file.toStdString());
        for (const cvn::fuzz::Target& t : cvn::fuzz::TARGETS)
        {
            if (QString::fromUtf8(t.name.data(), static_cast<qsizetype>(t.name.size())) == target)
                t.run(bytes);
        }
    }
};

QTEST_GUILESS_MAIN(TestFuzzFindings)
#include "tst_fuzz_findings.moc"
