/*
 * Runs one piece of work on its own QThread, turning the work's return value into done and any
 * exception into failed. Failure texts get a readable type name. The cancel flag is installed as a
 * CancelScope for the whole run, so cancel() from another thread reaches whatever the work waits
 * on.
 */
#include "ui/background_task.h"

#include "backend/powershell.h"
#include "i18n.h"
#include "platform/process.h"

#include <typeinfo>
#if defined(__GNUG__)
#include <cstdlib>
#include <cxxabi.h>
#endif

namespace cvn::ui
{
QString readable_type_name(const std::type_info& type)
{
    const char* raw = type.name();
#if defined(__GNUG__)
    int status = 0;
    // __cxa_demangle returns a malloc'd string; only status 0 means success, and every other
    // status falls back to the raw mangled name.
    char* demangled = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
    if (status == 0 && demangled != nullptr)
    {
        QString name = QString::fromUtf8(demangled);
        std::free(demangled);
        return name;
    }
    // On failure the pointer is normally null, and freeing null does nothing.
    std::free(demangled);
#endif
    return QString::fromUtf8(raw);
}

BackgroundTask::BackgroundTask(Work work, QObject* owner)
    : QThread(owner), m_work(std::move(work)), m_cancel(std::make_shared<platform::CancelFlag>())
{}

BackgroundTask::~BackgroundTask()
{
    if (isRunning())
    {
        cancel();
        // Cancelling first shortens the wait, which keeps a running thread from outliving its
        // QThread object.
        wait();
    }
}

void BackgroundTask::cancel()
{
    m_cancel->cancel();
}

bool BackgroundTask::is_cancelled() const
{
    return m_cancel->cancelled();
}

QString BackgroundTask::describe(const std::exception& error)
{
    return QString::fromUtf8(error.what()) + QStringLiteral("\n\n") + readable_type_name(typeid(error));
}

QString BackgroundTask::describe_unknown()
{
    return QString::fromStdString(i18n::tr("unknown exception"));
}

void BackgroundTask::run()
{
    const backend::CancelScope scope(m_cancel);
    try
    {
        QVariant result = m_work();
        Q_EMIT done(result);
    }
    catch (const std::exception& error)
    {
        Q_EMIT failed(describe(error));
    }
    catch (...)
    {
        Q_EMIT failed(describe_unknown());
    }
}
} // namespace cvn::ui
