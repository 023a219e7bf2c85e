// Off Windows an exclusive flock on a file in the temporary folder plays the kernel mutex: the system drops
// it when the holder's descriptor closes, also when the process dies.
#include "platform/instance_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace cvn::platform
{
MutexProbe InstanceMutex::probe(const std::string& key) noexcept
{
    if (m_handle != 0)
        return MutexProbe::held;
    if (key.empty() || key.find('/') != std::string::npos)
        return MutexProbe::undetermined;
    try
    {
        std::error_code error;
        const std::filesystem::path dir = std::filesystem::temp_directory_path(error);
        if (error)
            return MutexProbe::undetermined;
        const std::string path = (dir / (key + ".lock")).string();
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return MutexProbe::undetermined;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        {
            m_handle = static_cast<std::intptr_t>(fd) + 1;
            return MutexProbe::held;
        }
        const int reason = errno;
        ::close(fd);
        return reason == EWOULDBLOCK ? MutexProbe::exists : MutexProbe::undetermined;
    }
    catch (...)
    {
        return MutexProbe::undetermined;
    }
}

void InstanceMutex::close() noexcept
{
    // Closing the descriptor releases the lock; the file stays, so no second holder can race an unlink.
    if (m_handle != 0)
        ::close(static_cast<int>(m_handle - 1));
    m_handle = 0;
}

std::string instance_scope() noexcept
{
    try
    {
        return "uid" + std::to_string(::geteuid());
    }
    catch (...)
    {
        return {};
    }
}
} // namespace cvn::platform
