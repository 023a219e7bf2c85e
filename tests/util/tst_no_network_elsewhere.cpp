// cvn-test-label: unit
// The program talks to no network but the user-started update check, and to no local socket but the
// single-instance channel of the desktop program. This test holds that line over every source file.
#include "test_paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace
{
// Classes and modules that open sockets or resolve names.
const QRegularExpression& remote_network()
{
    static const QRegularExpression pattern(
        "\\b(QNetwork\\w*|QSsl\\w*|QTcpSocket|QTcpServer|QUdpSocket|QAbstractSocket|QHostInfo|QDnsLookup|"
        "QSctpSocket|QSctpServer|QDtls\\w*|QHttp\\w*|QtNetwork)\\b");
    return pattern;
}

const QRegularExpression& local_socket()
{
    static const QRegularExpression pattern("\\b(QLocalSocket|QLocalServer)\\b");
    return pattern;
}

// Where each kind is allowed, as paths relative to src/.
bool may_use_remote_network(const QString& relative)
{
    static const QRegularExpression allowed("^backend/update_check\\.(h|cpp)$");
    return allowed.match(relative).hasMatch();
}

bool may_use_local_socket(const QString& relative)
{
    static const QRegularExpression allowed("^ui/single_instance\\.(h|cpp)$");
    return allowed.match(relative).hasMatch();
}

// The offending names in one file's text, or none.
QStringList violations(const QString& relative, const QString& text)
{
    QStringList found;
    if (!may_use_remote_network(relative))
    {
        for (auto it = remote_network().globalMatch(text); it.hasNext();)
            found << it.next().captured(1);
    }
    if (!may_use_local_socket(relative))
    {
        for (auto it = local_socket().globalMatch(text); it.hasNext();)
            found << it.next().captured(1);
    }
    found.removeDuplicates();
    return found;
}
} // namespace

class TestNoNetworkElsewhere : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void detection_data();
    void detection();
    void sourceTreeKeepsTheLine();
};

void TestNoNetworkElsewhere::detection_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("found");
    QTest::addRow("include in a reader") << "backend/asr.cpp"
                                         << "#include <QNetworkAccessManager>\n"
                                         << QStringList{"QNetworkAccessManager"};
    QTest::addRow("module include") << "controller.cpp"
                                    << "#include <QtNetwork/QtNetwork>\n"
                                    << QStringList{"QtNetwork"};
    QTest::addRow("tcp and name lookup") << "util/report.cpp"
                                         << "QTcpSocket s; QHostInfo::fromName(h);"
                                         << QStringList{"QTcpSocket", "QHostInfo"};
    QTest::addRow("tls socket in the gui") << "ui/main_window.cpp"
                                           << "auto* s = new QSslSocket(this);" << QStringList{"QSslSocket"};
    QTest::addRow("local socket outside the guard") << "ui/main_window.cpp"
                                                    << "QLocalSocket socket;" << QStringList{"QLocalSocket"};
    QTest::addRow("udp in the cli") << "cli/main.cpp"
                                    << "QUdpSocket u;" << QStringList{"QUdpSocket"};
    QTest::addRow("update check") << "backend/update_check.cpp"
                                  << "QNetworkAccessManager m; QSslSocket::supportsSsl();" << QStringList{};
    QTest::addRow("local socket in the guard") << "ui/single_instance.cpp"
                                               << "QLocalServer server;" << QStringList{};
    QTest::addRow("a second file named like the guard") << "ui/single_instance_helpers.cpp"
                                                        << "QLocalSocket s;" << QStringList{"QLocalSocket"};
    QTest::addRow("update check may not listen locally") << "backend/update_check.cpp"
                                                         << "QLocalServer s;" << QStringList{"QLocalServer"};
    QTest::addRow("guard may not go remote") << "ui/single_instance.cpp"
                                             << "QTcpServer s;" << QStringList{"QTcpServer"};
    QTest::addRow("similar names are fine") << "util/paths.cpp"
                                            << "NotQNetworkReply; MyQTcpSocketLike; // network" << QStringList{};
}

void TestNoNetworkElsewhere::detection()
{
    QFETCH(QString, file);
    QFETCH(QString, text);
    QFETCH(QStringList, found);
    QCOMPARE(violations(file, text), found);
}

void TestNoNetworkElsewhere::sourceTreeKeepsTheLine()
{
    const QDir src(QString::fromUtf8(CVN_SOURCE_DIR "/src"));
    QVERIFY(src.exists());
    QStringList problems;
    int scanned = 0;
    bool saw_update_check = false;
    QDirIterator it(src.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
    {
        const QString path = it.next();
        const QString relative = src.relativeFilePath(path);
        static const QRegularExpression source_file("\\.(h|hpp|cpp|cc|cxx|mm|ui|qml)$");
        if (!source_file.match(relative).hasMatch())
            continue;
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        const QStringList found = violations(relative, QString::fromUtf8(file.readAll()));
        if (!found.isEmpty())
            problems << relative + ": " + found.join(", ");
        ++scanned;
        saw_update_check = saw_update_check || relative == "backend/update_check.cpp";
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
    QVERIFY(scanned > 20);
    // The scan reads the real tree: the one allowed network file is among what it saw.
    QVERIFY(saw_update_check);
}

QTEST_GUILESS_MAIN(TestNoNetworkElsewhere)
#include "tst_no_network_elsewhere.moc"
