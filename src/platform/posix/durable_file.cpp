#include "platform/durable_file.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace cvn::platform
{
namespace
{
[[noreturn]] void throw_errno(int error, const std::string& what)
{
    throw std::system_error(error, std::generic_category(), what);
}

class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    // Closes now so a failing close (NFS reports late write errors there) is seen.
    int close()
    {
        const int rc = ::close(m_fd);
        m_fd = -1;
        return rc;
    }

private:
    int m_fd;
};
} // namespace

void write_file_synced(const std::filesystem::path& path, std::string_view bytes, CreateMode mode)
{
    const int how = mode == CreateMode::new_only ? O_EXCL : O_TRUNC;
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | how | O_CLOEXEC | O_NOCTTY, 0644));
    if (fd.get() < 0)
        throw_errno(errno, "could not create " + path.string());
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0)
    {
        const ssize_t written = ::write(fd.get(), data, left);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            throw_errno(errno, "could not write " + path.string());
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (::fsync(fd.get()) != 0)
        throw_errno(errno, "could not flush " + path.string() + " to disk");
    if (fd.close() != 0)
        throw_errno(errno, "could not close " + path.string());
}

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        throw_errno(errno, "could not rename " + from.string() + " to " + to.string());
    // The rename lives in the folder's entry list; without this a crash can
    // still lose the new name even though the data is on disk.
    const std::filesystem::path folder = to.has_parent_path() ? to.parent_path() : std::filesystem::path(".");
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        throw_errno(errno, "could not open " + folder.string());
    if (::fsync(dir.get()) != 0 && errno != EINVAL)
        throw_errno(errno, "could not flush " + folder.string() + " to disk");
}
} // namespace cvn::platform
