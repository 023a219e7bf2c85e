#include "machine.h"

#include "json.h"

#include <QRandomGenerator>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace cvn::sim
{
namespace
{
// An flock on a lock file beside the machine file; released on destruction.
class FileLock
{
public:
    FileLock(const std::filesystem::path& machine, bool exclusive)
    {
        const std::string lock_path = machine.string() + ".lock";
        m_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd < 0)
            throw MachineError("cannot open lock file " + lock_path + ": " + std::strerror(errno));
        while (::flock(m_fd, exclusive ? LOCK_EX : LOCK_SH) != 0)
        {
            if (errno != EINTR)
            {
                const int err = errno;
                ::close(m_fd);
                throw MachineError("cannot lock " + lock_path + ": " + std::strerror(err));
            }
        }
    }
    ~FileLock()
    {
        if (m_fd >= 0)
        {
            ::flock(m_fd, LOCK_UN);
            ::close(m_fd);
        }
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_fd = -1;
};

json read_machine_file(const std::filesystem::path& path)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw MachineError("cannot read machine file " + path.string());
    // A file over the machine file's bounds is not one of ours: a deep one would exhaust the stack of the
    // first copy or print of it.
    const std::optional<std::string> text = read_capped_file(path, JSON_MACHINE_FILE);
    if (!text)
        throw MachineError("cannot read machine file " + path.string());
    if (text->size() > JSON_MACHINE_FILE.max_bytes)
        throw MachineError("machine file " + path.string() + " is too large");
    std::optional<json> machine = try_parse_json(*text, JSON_MACHINE_FILE);
    if (!machine || !machine->is_object())
        throw MachineError("machine file " + path.string() + " is not a JSON object");
    return std::move(*machine);
}

void ensure_exists(const std::filesystem::path& path)
{
    std::error_code ec;
    if (std::filesystem::exists(path, ec))
        return;
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), ec);
    FileLock lock(path, true);
    if (!std::filesystem::exists(path, ec))
        write_machine_file(path, demo_machine(QDateTime::currentDateTimeUtc()));
}
} // namespace

std::filesystem::path default_machine_path()
{
    if (const char* explicit_path = std::getenv("CVN_SIM_MACHINE"); explicit_path && *explicit_path)
        return std::filesystem::path(explicit_path);
    std::filesystem::path base;
    if (const char* local = std::getenv("LOCALAPPDATA"); local && *local)
        base = local;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = home;
    else
        base = std::filesystem::current_path();
    return base / "Corvane" / "sim-machine.json";
}

void write_machine_file(const std::filesystem::path& path, const json& machine)
{
    const std::string text = machine.dump(2) + "\n";
    const std::string tmp = path.string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                            std::to_string(QRandomGenerator::system()->generate());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        throw MachineError("cannot create " + tmp + ": " + std::strerror(errno));
    std::size_t done = 0;
    while (done < text.size())
    {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            const int err = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            throw MachineError("cannot write " + tmp + ": " + std::strerror(err));
        }
        done += static_cast<std::size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    if (::rename(tmp.c_str(), path.c_str()) != 0)
    {
        const int err = errno;
        ::unlink(tmp.c_str());
        throw MachineError("cannot replace " + path.string() + ": " + std::strerror(err));
    }
}

json Machine::load() const
{
    ensure_exists(m_path);
    FileLock lock(m_path, false);
    return read_machine_file(m_path);
}

json Machine::modify(const std::function<void(json&)>& change) const
{
    ensure_exists(m_path);
    FileLock lock(m_path, true);
    json machine = read_machine_file(m_path);
    change(machine);
    write_machine_file(m_path, machine);
    return machine;
}
} // namespace cvn::sim
