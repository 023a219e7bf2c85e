#pragma once

#include "platform/instance_mutex.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;
class QTimer;

namespace cvn::ui
{
// One desktop program per user and logon session. The kernel mutex decides whether an instance runs (it dies
// with its process, even after a crash); a local server named like it only carries the "come to the front"
// request, because a killed instance can leave a pipe behind that accepts connections and never answers.
// GUI thread only.
class SingleInstanceGuard : public QObject
{
    Q_OBJECT

public:
    static constexpr const char* KEY = "Corvane.singleton";
    static constexpr int PING_TIMEOUT_MS = 400;
    static constexpr int RETRY_INTERVAL_MS = 100;
    // How often a replacement started by the program's own restart tries to take the lock.
    static constexpr int HANDOFF_RETRIES = 15;
    // The activation request and its answer (ASCII, no terminator).
    static constexpr const char* REQUEST = "activate";
    static constexpr const char* REPLY = "ok";
    // How long the server waits for a connection's request. The server is open to every user (other users' and
    // other elevation levels' launches must reach it), so it reads no more than the request, this long, and
    // closes anything else unanswered.
    static constexpr int REQUEST_TIMEOUT_MS = 400;

    explicit SingleInstanceGuard(QString key = QString::fromLatin1(KEY), QObject* parent = nullptr);
    ~SingleInstanceGuard() override;

    // The name of both the mutex and the server: the key, a hyphen and the user and session
    // (platform::instance_scope), so the instances of two users on one machine never meet.
    QString instance_name() const { return m_name; }

    enum class Existing
    {
        none,      // this process is the first and now holds the mutex (or no mutex exists and none answered)
        activated, // another instance runs and was asked to come to the front
        silent,    // the mutex is held elsewhere but nothing answers: a hung instance, or another holder
    };
    // Whether another live instance runs, asking it to come to the front when it does.
    Existing ping_existing(int timeout_ms = PING_TIMEOUT_MS);

    // Takes the mutex and starts the activation server, up to retries + 1 times interval_ms apart. An
    // attempt fails while another process holds the mutex (its server is never removed). False after the
    // last failure: the program starts without the channel. Never throws.
    bool listen(int retries = 0, int interval_ms = RETRY_INTERVAL_MS);
    bool is_listening() const;

    // Releases the mutex and stops the server, handing the lock to a replacement.
    void close();

Q_SIGNALS:
    // Another launch sent the request and got the answer; on the GUI thread.
    void activate_requested();

private:
    // Whether a server of this name answers the request within the time-out.
    bool ask_to_activate(int timeout_ms);
    void accept_connections();
    // Takes what the connection sent so far into received (never more than the request's 8 bytes in all): the
    // whole request is answered and raises the window; anything that cannot become the request closes the
    // connection unanswered. timer is the connection's bound, stopped once the request is complete.
    void read_request(QLocalSocket* socket, QByteArray& received, QTimer* timer);

    QString m_name;
    platform::InstanceMutex m_mutex;
    QLocalServer* m_server = nullptr;
};
} // namespace cvn::ui
