// cvn-test-label: integration
#include "backend/update_check.h"

#include "cvn_test.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTest>
#include <QThread>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

using namespace std::chrono_literals;
namespace backend = cvn::backend;

namespace
{
QByteArray fixture(const char* name)
{
    return QByteArray::fromStdString(cvn::test::read_file(cvn::test::data_file(std::string("update/") + name)));
}

std::string ca_pem()
{
    return fixture("ca.pem").toStdString();
}

QByteArray http_response(const QByteArray& status_line, const QByteArray& body, const QByteArray& extra_headers = {})
{
    return "HTTP/1.1 " + status_line + "\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n" + extra_headers + "\r\n" + body;
}

// A small HTTPS server on loopback with its own thread, so it answers whatever the calling thread does. It
// records every raw request head and answers each with the configured bytes (or stays silent).
class HttpsServer : public QTcpServer
{
public:
    explicit HttpsServer(const QByteArray& certificate_file)
    {
        m_tls = QSslConfiguration::defaultConfiguration();
        m_tls.setLocalCertificate(QSslCertificate(fixture(certificate_file.constData()), QSsl::Pem));
        m_tls.setPrivateKey(QSslKey(fixture("server.key"), QSsl::Rsa, QSsl::Pem));
        m_tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    }

    void set_response(const QByteArray& response, bool silent = false)
    {
        const QMutexLocker lock(&m_mutex);
        m_response = response;
        m_silent = silent;
    }
    QList<QByteArray> requests() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_requests;
    }
    int connections() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_connections;
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        {
            const QMutexLocker lock(&m_mutex);
            ++m_connections;
        }
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor))
        {
            delete socket;
            return;
        }
        socket->setSslConfiguration(m_tls);
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { on_data(socket); });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        socket->startServerEncryption();
    }

private:
    void on_data(QSslSocket* socket)
    {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        QByteArray response;
        bool silent = false;
        {
            const QMutexLocker lock(&m_mutex);
            m_requests << buffer.left(end + 4);
            response = m_response;
            silent = m_silent;
        }
        m_buffers.remove(socket);
        if (silent)
            return;
        socket->write(response);
        socket->disconnectFromHost();
    }

    QSslConfiguration m_tls;
    QHash<QSslSocket*, QByteArray> m_buffers;
    mutable QMutex m_mutex;
    QByteArray m_response;
    bool m_silent = false;
    QList<QByteArray> m_requests;
    int m_connections = 0;
};

class ServerThread
{
public:
    explicit ServerThread(const QByteArray& certificate_file = "server.pem")
        : m_server(new HttpsServer(certificate_file))
    {
        m_server->moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(
            m_server, [this] { m_listening = m_server->listen(QHostAddress::LocalHost, 0); },
            Qt::BlockingQueuedConnection);
    }
    ~ServerThread()
    {
        QMetaObject::invokeMethod(
            m_server, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;

    bool listening() const { return m_listening; }
    HttpsServer& server() { return *m_server; }
    std::string url(const char* scheme = "https", const char* path = "/downloads/cvn-latest.txt") const
    {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(m_server->serverPort()) + path;
    }

private:
    QThread m_thread;
    HttpsServer* m_server;
    bool m_listening = false;
};

// The message of the UpdateCheckError the call throws; a returned version fails the test.
QString check_error(const std::string& address, const std::vector<std::string>& cas = {ca_pem()},
                    std::chrono::milliseconds timeout = 10s)
{
    try
    {
        const int version = backend::fetch_latest_version(address, timeout, cas);
        return QString("no error, version %1").arg(version);
    }
    catch (const backend::UpdateCheckError& error)
    {
        return QString::fromUtf8(error.what());
    }
}

// A refused call must not have connected. A good request afterwards is accepted after any earlier connection
// attempt, so once it is answered the server has seen every connection there was: exactly this one.
void expect_only_a_later_connection(ServerThread& thread)
{
    QCOMPARE(backend::fetch_latest_version(thread.url(), 10s, {ca_pem()}), 27);
    QCOMPARE(thread.server().connections(), 1);
    QCOMPARE(thread.server().requests().size(), 1);
}

QMap<QByteArray, QByteArray> header_fields(const QByteArray& head)
{
    QMap<QByteArray, QByteArray> fields;
    const QList<QByteArray> lines = head.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i)
    {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        fields.insert(line.left(colon).toLower(), line.mid(colon + 1).trimmed());
    }
    return fields;
}
} // namespace

class TestUpdateCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void answers_data();
    void answers();
    void requestCarriesNothingButTheUserAgent();
    void schemeLetterCaseIsFree();
    void nonHttpsNeverConnects_data();
    void nonHttpsNeverConnects();
    void invalidAddresses_data();
    void invalidAddresses();
    void untrustedServersAreRefused_data();
    void untrustedServersAreRefused();
    void silentServerTimesOut();
    void closedPortFails();
    void extraCaMustBePem();
    void worksWithoutApplicationObject();
    void worksOnAWorkerThread();
    void parseLatest_data();
    void parseLatest();
    void isNewer_data();
    void isNewer();
    void installedVersionMustBeWhole_data();
    void installedVersionMustBeWhole();
    void fixedAddresses();
    void testRunsMayNameALocalServer();
};

void TestUpdateCheck::initTestCase()
{
    if (!QSslSocket::supportsSsl())
        QFAIL("Qt has no TLS backend here; the update check cannot work");
}

void TestUpdateCheck::answers_data()
{
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("error");

    const QByteArray padded64 = QByteArray(31, ' ') + "27" + QByteArray(31, '\n');
    QTest::addRow("version and CR LF") << http_response("200 OK", "27\r\n") << 27 << "";
    QTest::addRow("blanks and leading zeros") << http_response("200 OK", " \t0027 \n") << 27 << "";
    QTest::addRow("exactly 64 bytes") << http_response("200 OK", padded64) << 27 << "";
    QTest::addRow("chunked body") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close"
                                                "\r\n\r\n1\r\n2\r\n2\r\n7\n\r\n0\r\n\r\n")
                                  << 27 << "";
    QTest::addRow("64 bytes of text") << http_response("200 OK", QByteArray(64, 'a')) << 0
                                      << "unexpected content (not a version number)";
    QTest::addRow("65 bytes") << http_response("200 OK", padded64 + " ") << 0
                              << "response too large for a version file";
    QTest::addRow("65 bytes without length")
        << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n") + QByteArray(65, '7') << 0
        << "response too large for a version file";
    QTest::addRow("large body") << http_response("200 OK", QByteArray(200000, '1')) << 0
                                << "response too large for a version file";
    QTest::addRow("captive portal page") << http_response("200 OK", "<html><body>Sign in</body></html>") << 0
                                         << "unexpected content (not a version number)";
    QTest::addRow("not ASCII") << http_response("200 OK", "2\xc3\xa4") << 0 << "unexpected content (not ASCII)";
    QTest::addRow("empty body") << http_response("200 OK", "") << 0 << "unexpected content (not a version number)";
    QTest::addRow("no content") << QByteArray("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n") << 0
                                << "unexpected content (not a version number)";
    QTest::addRow("301") << http_response("301 Moved Permanently", "", "Location: https://127.0.0.1:1/x\r\n") << 0
                         << "unexpected redirect (HTTP 301)";
    QTest::addRow("302") << http_response("302 Found", "27", "Location: /elsewhere\r\n") << 0
                         << "unexpected redirect (HTTP 302)";
    QTest::addRow("308") << http_response("308 Permanent Redirect", "", "Location: /elsewhere\r\n") << 0
                         << "unexpected redirect (HTTP 308)";
    QTest::addRow("404") << http_response("404 Not Found", "<h1>Not Found</h1>") << 0
                         << "could not reach the website (Not Found)";
    QTest::addRow("404 with a long page")
        << http_response("404 Not Found", QByteArray(4000, 'x')) << 0 << "could not reach the website (Not Found)";
    QTest::addRow("500") << http_response("500 Internal Server Error", "27") << 0
                         << "could not reach the website (Internal Server Error)";
    QTest::addRow("status without reason")
        << http_response("503 ", "") << 0 << "could not reach the website (HTTP 503)";
    QTest::addRow("not HTTP") << QByteArray("27\r\n") << 0 << "could not reach the website";
}

void TestUpdateCheck::answers()
{
    QFETCH(QByteArray, response);
    QFETCH(int, version);
    QFETCH(QString, error);
    ServerThread thread;
    QVERIFY(thread.listening());
    thread.server().set_response(response);
    if (error.isEmpty())
    {
        QCOMPARE(backend::fetch_latest_version(thread.url(), 10s, {ca_pem()}), version);
    }
    else
    {
        const QString message = check_error(thread.url());
        QVERIFY2(message == error || (error.endsWith("website") && message.startsWith(error + " (")),
                 qPrintable(message));
    }
    const QList<QByteArray> requests = thread.server().requests();
    if (QByteArray(QTest::currentDataTag()) == "not HTTP")
    {
        // Qt's HTTP layer resends the same request on a fresh connection (a few times) when a server closes
        // without a status line; nothing else ever goes out.
        QVERIFY(!requests.isEmpty());
        for (const QByteArray& request : requests)
            QCOMPARE(request, requests.front());
        return;
    }
    // One request, never a second one to a redirect target.
    QCOMPARE(requests.size(), 1);
}

void TestUpdateCheck::requestCarriesNothingButTheUserAgent()
{
    ServerThread thread;
    QVERIFY(thread.listening());
    thread.server().set_response(http_response("200 OK", "27\r\n", "Set-Cookie: id=1\r\n"));
    QCOMPARE(backend::fetch_latest_version(thread.url(), 10s, {ca_pem()}), 27);
    QCOMPARE(backend::fetch_latest_version(thread.url(), 10s, {ca_pem()}), 27);

    const QList<QByteArray> requests = thread.server().requests();
    QCOMPARE(requests.size(), 2);
    for (const QByteArray& head : requests)
    {
        QVERIFY2(head.startsWith("GET /downloads/cvn-latest.txt HTTP/1.1\r\n"), head.constData());
        const QMap<QByteArray, QByteArray> fields = header_fields(head);
        // What HTTP/1.1 needs, the fixed user agent, and fixed values for the two Qt would fill from the machine.
        QCOMPARE(QByteArrayList(fields.keys()).join(' '),
                 QByteArray("accept-encoding accept-language connection host user-agent"));
        QCOMPARE(fields["user-agent"], QByteArray("CVN-UpdateCheck"));
        QCOMPARE(fields["host"], QByteArray("127.0.0.1:") + QByteArray::number(thread.server().serverPort()));
        QCOMPARE(fields["accept-language"], QByteArray("*"));
        QCOMPARE(fields["accept-encoding"], QByteArray("identity"));
    }
}

void TestUpdateCheck::schemeLetterCaseIsFree()
{
    ServerThread thread;
    QVERIFY(thread.listening());
    thread.server().set_response(http_response("200 OK", "31"));
    QCOMPARE(backend::fetch_latest_version(thread.url("HTTPS"), 10s, {ca_pem()}), 31);
}

void TestUpdateCheck::nonHttpsNeverConnects_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("prefix"); // written before "://127.0.0.1:<port>/..."
    QTest::addRow("http") << "http"
                          << "";
    QTest::addRow("HTTP") << "HTTP"
                          << "";
    QTest::addRow("ftp") << "ftp"
                         << "";
    QTest::addRow("no scheme") << ""
                               << "";
    QTest::addRow("blank before https") << "https"
                                        << " ";
    QTest::addRow("single slash") << "https:"
                                  << "";
}

void TestUpdateCheck::nonHttpsNeverConnects()
{
    QFETCH(QString, scheme);
    QFETCH(QString, prefix);
    ServerThread thread;
    QVERIFY(thread.listening());
    thread.server().set_response(http_response("200 OK", "27"));
    std::string address = prefix.toStdString() + thread.url(scheme.toStdString().c_str());
    if (scheme == "https:")
        address.replace(address.find(":://"), 4, ":/");
    else if (scheme.isEmpty())
        address.erase(0, 3);
    QCOMPARE(check_error(address), QString("refusing non-HTTPS update check"));
    expect_only_a_later_connection(thread);
}

void TestUpdateCheck::invalidAddresses_data()
{
    QTest::addColumn<QString>("address"); // %1 is the server's port
    QTest::addRow("no host") << "https:///downloads/cvn-latest.txt";
    QTest::addRow("credentials") << "https://user:secret@127.0.0.1:%1/downloads/cvn-latest.txt";
    QTest::addRow("query") << "https://127.0.0.1:%1/downloads/cvn-latest.txt?id=1";
    QTest::addRow("bad port") << "https://127.0.0.1:99999/downloads/cvn-latest.txt";
    QTest::addRow("space in host") << "https://127.0 .0.1:%1/x";
}

void TestUpdateCheck::invalidAddresses()
{
    QFETCH(QString, address);
    ServerThread thread;
    QVERIFY(thread.listening());
    thread.server().set_response(http_response("200 OK", "27"));
    const std::string text =
        (address.contains("%1") ? address.arg(thread.server().serverPort()) : address).toStdString();
    QCOMPARE(check_error(text), QString("could not reach the website (invalid address)"));
    expect_only_a_later_connection(thread);
}

void TestUpdateCheck::untrustedServersAreRefused_data()
{
    QTest::addColumn<QByteArray>("certificate");
    QTest::addColumn<bool>("trust_test_ca");
    QTest::addRow("unknown authority") << QByteArray("server.pem") << false;
    QTest::addRow("certificate for another host") << QByteArray("wrong_host.pem") << true;
}

void TestUpdateCheck::untrustedServersAreRefused()
{
    QFETCH(QByteArray, certificate);
    QFETCH(bool, trust_test_ca);
    ServerThread thread(certificate);
    QVERIFY(thread.listening());
    thread.server().set_response(http_response("200 OK", "27"));
    const std::vector<std::string> cas =
        trust_test_ca ? std::vector<std::string>{ca_pem()} : std::vector<std::string>{};
    const QString message = check_error(thread.url(), cas);
    QVERIFY2(message.startsWith("could not reach the website (") && message.endsWith(")"), qPrintable(message));
    // The request never left the client: nothing travels over an unverified channel.
    QCOMPARE(thread.server().requests().size(), 0);
}

void TestUpdateCheck::silentServerTimesOut()
{
    ServerThread thread;
    QVERIFY(thread.listening());
    thread.server().set_response({}, true);
    QCOMPARE(check_error(thread.url(), {ca_pem()}, 300ms),
             QString("could not reach the website (no answer within 300 ms)"));
}

void TestUpdateCheck::closedPortFails()
{
    quint16 port = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    const QString message = check_error("https://127.0.0.1:" + std::to_string(port) + "/downloads/cvn-latest.txt");
    QVERIFY2(message.startsWith("could not reach the website (") && message.size() > 31, qPrintable(message));
}

void TestUpdateCheck::extraCaMustBePem()
{
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                             backend::fetch_latest_version("https://127.0.0.1:1/x", 1s, {"not a certificate"}));
}

void TestUpdateCheck::worksWithoutApplicationObject()
{
    ServerThread thread;
    QVERIFY(thread.listening());
    thread.server().set_response(http_response("200 OK", "27\r\n"));
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C.UTF-8"); // a locale the application object would pick up if left alone
    probe.setProcessEnvironment(env);
    probe.start(
        QString::fromStdString((cvn::test::bin_dir() / "cvn-update-probe").string()),
        {QString::fromStdString(thread.url()), QString::fromStdString(cvn::test::data_file("update/ca.pem").string())});
    QVERIFY(probe.waitForFinished(60000));
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    QCOMPARE(probe.exitCode(), 0);
    QCOMPARE(out, QString("version 27\napplication object left: no\nversion 27\napplication object left: no\n"
                          "locale C\n"));
    QCOMPARE(thread.server().requests().size(), 2);
}

void TestUpdateCheck::worksOnAWorkerThread()
{
    // The desktop program runs the check on a background worker while its own thread keeps going.
    ServerThread thread;
    QVERIFY(thread.listening());
    thread.server().set_response(http_response("200 OK", "28"));
    int version = 0;
    QString error;
    const std::unique_ptr<QThread> worker(QThread::create([&] {
        try
        {
            version = backend::fetch_latest_version(thread.url(), 10s, {ca_pem()});
        }
        catch (const std::exception& e)
        {
            error = QString::fromUtf8(e.what());
        }
    }));
    worker->start();
    QVERIFY(worker->wait(60000));
    QCOMPARE(error, QString());
    QCOMPARE(version, 28);
}

void TestUpdateCheck::parseLatest_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("version"); // -1: an error
    QTest::addColumn<QString>("error");
    const QString not_number = "unexpected content (not a version number)";
    QTest::addRow("CR LF") << QByteArray("27\r\n") << 27 << "";
    QTest::addRow("blanks around") << QByteArray("  27  ") << 27 << "";
    QTest::addRow("leading zeros") << QByteArray("00027") << 27 << "";
    QTest::addRow("six digits") << QByteArray("123456") << 123456 << "";
    QTest::addRow("zero") << QByteArray("0") << 0 << "";
    QTest::addRow("v prefix") << QByteArray("v27") << -1 << not_number;
    QTest::addRow("decimal") << QByteArray("27.1") << -1 << not_number;
    QTest::addRow("seven digits") << QByteArray("1234567") << -1 << not_number;
    QTest::addRow("empty") << QByteArray("") << -1 << not_number;
    QTest::addRow("only white space") << QByteArray(" \r\n\t") << -1 << not_number;
    QTest::addRow("two numbers") << QByteArray("27 28") << -1 << not_number;
    QTest::addRow("sign") << QByteArray("+27") << -1 << not_number;
    QTest::addRow("negative") << QByteArray("-1") << -1 << not_number;
    QTest::addRow("NUL inside") << QByteArray("2\0"
                                              "7",
                                              3)
                                << -1 << not_number;
    QTest::addRow("vertical tab is no trim") << QByteArray("27\v") << -1 << not_number;
    QTest::addRow("umlaut") << QByteArray("27\xc3\xa4") << -1 << "unexpected content (not ASCII)";
    QTest::addRow("Arabic-Indic digits") << QByteArray("\xd9\xa2\xd9\xa7") << -1 << "unexpected content (not ASCII)";
}

void TestUpdateCheck::parseLatest()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, version);
    QFETCH(QString, error);
    const std::string_view view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (version >= 0)
    {
        QCOMPARE(backend::parse_latest(view), version);
        return;
    }
    try
    {
        backend::parse_latest(view);
        QFAIL("accepted");
    }
    catch (const backend::UpdateCheckError& e)
    {
        QCOMPARE(QString::fromUtf8(e.what()), error);
    }
}

void TestUpdateCheck::isNewer_data()
{
    QTest::addColumn<int>("latest");
    QTest::addColumn<QString>("installed");
    QTest::addColumn<bool>("newer");
    QTest::addRow("newer") << 27 << "26" << true;
    QTest::addRow("same") << 26 << "26" << false;
    QTest::addRow("older") << 25 << "26" << false;
    QTest::addRow("trimmed") << 27 << " 26\r\n" << true;
    QTest::addRow("leading zero") << 26 << "026" << false;
    QTest::addRow("far newer") << 999999 << "26" << true;
}

void TestUpdateCheck::isNewer()
{
    QFETCH(int, latest);
    QFETCH(QString, installed);
    QFETCH(bool, newer);
    QCOMPARE(backend::is_newer(latest, installed.toStdString()), newer);
}

void TestUpdateCheck::installedVersionMustBeWhole_data()
{
    QTest::addColumn<QString>("installed");
    QTest::addRow("empty") << "";
    QTest::addRow("blank") << "  ";
    QTest::addRow("dotted") << "2.6";
    QTest::addRow("prefixed") << "V26";
    QTest::addRow("suffix") << "26a";
    QTest::addRow("only a sign") << "+";
    QTest::addRow("overflow") << "99999999999999999999999";
}

void TestUpdateCheck::installedVersionMustBeWhole()
{
    QFETCH(QString, installed);
    try
    {
        backend::is_newer(27, installed.toStdString());
        QFAIL("accepted");
    }
    catch (const std::invalid_argument& e)
    {
        QVERIFY2(QString::fromUtf8(e.what()).contains("'" + installed + "'"), e.what());
    }
}

void TestUpdateCheck::fixedAddresses()
{
    const QString latest = QString::fromUtf8(backend::LATEST_VERSION_URL.data(), backend::LATEST_VERSION_URL.size());
    const QString page = QString::fromUtf8(backend::PRODUCT_PAGE_URL.data(), backend::PRODUCT_PAGE_URL.size());
    QVERIFY2(latest.startsWith("https://") && latest.endsWith("/downloads/cvn-latest.txt"), qPrintable(latest));
    QVERIFY2(page.startsWith("https://") && page.endsWith("/werkstatt/corvane.html"), qPrintable(page));
    // Both on the one host the build names.
    QCOMPARE(latest.section('/', 2, 2), page.section('/', 2, 2));
    QVERIFY(!latest.section('/', 2, 2).isEmpty());
}

// A front end under test (the desktop program's window, cvn) cannot be handed parameters: a test run names its
// local server through the environment, and outside a test run the same variables change nothing.
void TestUpdateCheck::testRunsMayNameALocalServer()
{
    ServerThread thread;
    QVERIFY(thread.listening());
    thread.server().set_response(http_response("200 OK", "9999\r\n"));
    const QString ca = QString::fromStdString(cvn::test::data_file("update/ca.pem").string());
    QProcess cvn;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CVN_TEST_UPDATE_URL", QString::fromStdString(thread.url()));
    env.insert("CVN_TEST_UPDATE_CA", ca);
    env.insert("CVN_LANG", "en");
    cvn.setProcessEnvironment(env);
    cvn.start(QString::fromStdString((cvn::test::bin_dir() / "cvn").string()), {"check-update"});
    QVERIFY(cvn.waitForFinished(60000));
    const QString out = QString::fromUtf8(cvn.readAllStandardOutput());
    QCOMPARE(cvn.exitCode(), 0);
    QVERIFY2(out.startsWith("Version V9999 is available"), qPrintable(out));
    QCOMPARE(thread.server().requests().size(), 1);

    qputenv("CVN_TEST_UPDATE_URL", QByteArray::fromStdString(thread.url()));
    qputenv("CVN_TEST_UPDATE_CA", ca.toUtf8());
    QCOMPARE(backend::update_address(), thread.url());
    QCOMPARE(backend::update_extra_ca(), std::vector<std::string>{ca_pem()});
    const QByteArray test_flag = qgetenv("CVN_TEST");
    qunsetenv("CVN_TEST");
    QCOMPARE(backend::update_address(), std::string(backend::LATEST_VERSION_URL));
    QVERIFY(backend::update_extra_ca().empty());
    qputenv("CVN_TEST", test_flag);
    qunsetenv("CVN_TEST_UPDATE_URL");
    qunsetenv("CVN_TEST_UPDATE_CA");
}

QTEST_GUILESS_MAIN(TestUpdateCheck)
#include "tst_update_check.moc"
