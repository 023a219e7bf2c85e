#include "ui/single_instance.h"

#include "util/logging.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <cstring>
#include <memory>
#include <string>

namespace cvn::ui
{
namespace
{
// The slice in which the wait for an answer lets the event loop run.
constexpr int ANSWER_SLICE_MS = 25;

constexpr qsizetype REQUEST_SIZE = 8;
static_assert(std::char_traits<char>::length(SingleInstanceGuard::REQUEST) == REQUEST_SIZE);

// A connection that sent something other than the request, or not all of it in time: no answer, no window.
void close_unanswered(QLocalSocket* socket)
{
    socket->abort();
    socket->deleteLater();
}

const util::Logger& log()
{
    return util::get_logger("cvn.ui");
}
} // namespace

SingleInstanceGuard::SingleInstanceGuard(QString key, QObject* parent) : QObject(parent)
{
    const std::string scope = platform::instance_scope();
    m_name = scope.empty() ? key : key + QLatin1Char('-') + QString::fromStdString(scope);
}

SingleInstanceGuard::~SingleInstanceGuard()
{
    close();
}

SingleInstanceGuard::Existing SingleInstanceGuard::ping_existing(int timeout_ms)
{
    switch (m_mutex.probe(m_name.toStdString()))
    {
    case platform::MutexProbe::held:
        return Existing::none;
    case platform::MutexProbe::exists:
        return ask_to_activate(timeout_ms) ? Existing::activated : Existing::silent;
    case platform::MutexProbe::undetermined:
        break;
    }
    return ask_to_activate(timeout_ms) ? Existing::activated : Existing::none;
}

bool SingleInstanceGuard::ask_to_activate(int timeout_ms)
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(timeout_ms))
        return false;
    socket.write(REQUEST, static_cast<qint64>(std::strlen(REQUEST)));
    socket.flush();
    const QDeadlineTimer deadline(timeout_ms);
    bool answered = false;
    while (!answered && !deadline.hasExpired())
    {
        answered = socket.bytesAvailable() > 0 || socket.waitForReadyRead(ANSWER_SLICE_MS);
        QCoreApplication::processEvents();
        // Closed without an answer: nothing more can come.
        if (!answered && socket.state() == QLocalSocket::UnconnectedState && socket.bytesAvailable() == 0)
            break;
    }
    socket.disconnectFromServer();
    return answered;
}

bool SingleInstanceGuard::listen(int retries, int interval_ms)
{
    if (m_server != nullptr && m_server->isListening())
        return true;
    if (m_server == nullptr)
    {
        m_server = new QLocalServer(this);
        // Instances of other elevation levels of this user must be able to bring this one to the front.
        m_server->setSocketOptions(QLocalServer::WorldAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstanceGuard::accept_connections);
    }
    for (int attempt = 0; attempt <= retries; ++attempt)
    {
        if (attempt > 0)
            QThread::msleep(static_cast<unsigned long>(interval_ms));
        // While another process holds the mutex its server is alive: removing that would orphan it.
        if (m_mutex.probe(m_name.toStdString()) == platform::MutexProbe::exists)
            continue;
        QLocalServer::removeServer(m_name);
        if (m_server->listen(m_name))
            return true;
    }
    log().warning("Single-instance server could not listen on " + m_name.toStdString() + ": " +
                  m_server->errorString().toStdString());
    m_server->deleteLater();
    m_server = nullptr;
    return false;
}

bool SingleInstanceGuard::is_listening() const
{
    return m_server != nullptr && m_server->isListening();
}

void SingleInstanceGuard::close()
{
    m_mutex.close();
    if (m_server != nullptr)
    {
        m_server->close();
        m_server->deleteLater();
        m_server = nullptr;
    }
}

void SingleInstanceGuard::accept_connections()
{
    while (m_server != nullptr && m_server->hasPendingConnections())
    {
        QLocalSocket* socket = m_server->nextPendingConnection();
        // The socket takes in no more than the request and one byte that shows a longer one.
        socket->setReadBufferSize(REQUEST_SIZE + 1);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // The server's own bound: a client that has not sent the request by then is closed unanswered.
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket, [socket] { close_unanswered(socket); });
        auto received = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this,
                [this, socket, timer, received] { read_request(socket, *received, timer); });
        timer->start(REQUEST_TIMEOUT_MS);
        // Bytes that came with the connection may be there before any readyRead.
        read_request(socket, *received, timer);
    }
}

void SingleInstanceGuard::read_request(QLocalSocket* socket, QByteArray& received, QTimer* timer)
{
    if (received.size() == REQUEST_SIZE)
        return; // answered already
    // Never more than the request's length is taken in; what is left in the socket past it marks an overlong one.
    received += socket->read(REQUEST_SIZE - received.size());
    if (socket->bytesAvailable() > 0 || !QByteArrayView(REQUEST).startsWith(received))
    {
        close_unanswered(socket);
        return;
    }
    if (received.size() < REQUEST_SIZE)
        return; // a slow client: the rest may still come within the bound
    timer->stop();
    socket->write(REPLY, static_cast<qint64>(std::strlen(REPLY)));
    socket->flush();
    socket->disconnectFromServer();
    if (socket->state() == QLocalSocket::UnconnectedState)
        socket->deleteLater();
    Q_EMIT activate_requested();
}
} // namespace cvn::ui
