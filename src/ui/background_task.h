#pragma once

#include <QString>
#include <QThread>
#include <QVariant>

#include <functional>
#include <memory>
#include <typeinfo>

namespace cvn::platform
{
class CancelFlag;
}

namespace cvn::ui
{
// The readable name of a type ("cvn::backend::PowerShellError"), demangled where the compiler mangles.
QString readable_type_name(const std::type_info& type);

// One long operation (a read, an apply, a snapshot) on its own thread. The work gets copies of the data it
// needs, never a pointer into the window's current state, and must not touch widgets. done and failed reach
// the owner on the GUI thread. Any exception becomes failed - never a crash.
class BackgroundTask : public QThread
{
    Q_OBJECT

public:
    using Work = std::function<QVariant()>;

    // The owner becomes the parent; it keeps the task until finished() and deletes it after.
    BackgroundTask(Work work, QObject* owner);
    // Waits for a task still running (after asking it to cancel), so a running thread is never destroyed.
    ~BackgroundTask() override;

    // Ends the PowerShell child the work waits for, and every later run of the work, from any thread. The
    // readers then return their defaults; the caller discards the result it asked to cancel.
    void cancel();
    bool is_cancelled() const;

    // The text failed carries for an exception: its message, a blank line and its type; "unknown exception"
    // (translated) for a throw of something that is not a std::exception.
    static QString describe(const std::exception& error);
    static QString describe_unknown();

Q_SIGNALS:
    void done(const QVariant& result);
    void failed(const QString& text);

protected:
    void run() override;

private:
    Work m_work;
    std::shared_ptr<platform::CancelFlag> m_cancel;
};
} // namespace cvn::ui
