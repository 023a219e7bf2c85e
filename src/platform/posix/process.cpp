// Development counterpart of the Windows child-process launcher. There is no
// powershell.exe here: a launch of the Windows PowerShell path starts the
// stand-in cvn-sim from the program's own folder instead, through exactly the
// same path, so everything above this file is the code that ships.
#include "platform/process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace cvn::platform
{
namespace
{
struct Fd
{
    int fd = -1;
    ~Fd() { reset(); }
    void reset()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

std::string resolve_executable_impl(const std::string& argv0)
{
    // A Windows path (the PowerShell executable) maps to the stand-in. The
    // override exists for tests only, which need a scripted child.
    const bool windows_path = argv0.size() > 2 && argv0[1] == ':' && (argv0[2] == '\\' || argv0[2] == '/');
    if (!windows_path)
        return argv0;
    if (const char* over = std::getenv("CVN_SIM_EXE"); over != nullptr && *over != '\0' && std::getenv("CVN_TEST"))
        return over;
    return (own_executable_dir() / "cvn-sim").string();
}

std::vector<std::string> merged_environment(const std::map<std::string, std::string>& extra)
{
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
    {
        const std::string entry(*e);
        const auto eq = entry.find('=');
        const std::string name = entry.substr(0, eq);
        if (extra.find(name) == extra.end())
            env.push_back(entry);
    }
    for (const auto& [name, value] : extra)
        env.push_back(name + "=" + value);
    return env;
}
} // namespace

std::string launch_target(const std::string& argv0)
{
    return resolve_executable_impl(argv0);
}

std::optional<std::string> system_directory()
{
    return std::string("C:\\Windows\\System32");
}

std::filesystem::path own_executable_dir()
{
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::filesystem::current_path();
    return self.parent_path();
}

ChildOutput run_child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extra_env,
                      int timeout_s, const CancelFlag* cancel)
{
    if (argv.empty())
        throw std::invalid_argument("empty argument vector");
    if (cancel != nullptr && cancel->cancelled())
        throw ChildCancelled("cancelled");
    const std::string exe = launch_target(argv[0]);
    if (::access(exe.c_str(), F_OK) != 0)
        throw ExecutableNotFound(std::string("[Errno 2] ") + std::strerror(ENOENT) + ": '" + exe + "'");

    int out_pipe[2];
    int err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    Fd out_r{out_pipe[0]}, out_w{out_pipe[1]};
    if (::pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    Fd err_r{err_pipe[0]}, err_w{err_pipe[1]};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_w.fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_w.fd, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so a time-out ends whatever the child started too.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);

    // argv[0] stays the path the caller asked for, as the real executable would see it.
    std::vector<std::string> args = argv;
    std::vector<char*> cargs;
    for (auto& a : args)
        cargs.push_back(a.data());
    cargs.push_back(nullptr);
    std::vector<std::string> env = merged_environment(extra_env);
    std::vector<char*> cenv;
    for (auto& e : env)
        cenv.push_back(e.data());
    cenv.push_back(nullptr);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, exe.c_str(), &actions, &attr, cargs.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc == ENOENT)
        throw ExecutableNotFound(std::string("[Errno 2] ") + std::strerror(rc) + ": '" + exe + "'");
    if (rc == E2BIG)
        throw CommandLineTooLong(std::strerror(rc));
    if (rc != 0)
        throw std::system_error(rc, std::generic_category(), "posix_spawn " + exe);
    out_w.reset();
    err_w.reset();

    ChildOutput result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    bool timed_out = false;
    bool cancelled = false;
    bool exited = false;
    int status = 0;
    char buf[65536];
    // Reads both streams until they close. Once the child has exited, only
    // what is already buffered is drained: a grandchild that inherited the
    // pipes must not hold the call until the time-out.
    while (out_r.fd >= 0 || err_r.fd >= 0)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 && !exited)
        {
            timed_out = true;
            break;
        }
        if (!exited && cancel != nullptr && cancel->cancelled())
        {
            cancelled = true;
            break;
        }
        pollfd fds[2];
        nfds_t n = 0;
        if (out_r.fd >= 0)
            fds[n++] = {out_r.fd, POLLIN, 0};
        if (err_r.fd >= 0)
            fds[n++] = {err_r.fd, POLLIN, 0};
        const int wait_ms = exited ? 50 : static_cast<int>(std::min<long long>(left.count(), 100));
        const int ready = ::poll(fds, n, wait_ms);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready == 0 && exited)
            break;
        for (nfds_t i = 0; i < n; ++i)
        {
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;
            const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            Fd& which = fds[i].fd == out_r.fd ? out_r : err_r;
            if (got > 0)
                (&which == &out_r ? result.out : result.err).append(buf, static_cast<size_t>(got));
            else if (got == 0 || (errno != EINTR && errno != EAGAIN))
                which.reset();
        }
        if (!exited && ::waitpid(pid, &status, WNOHANG) == pid)
            exited = true;
    }
    while (!exited && !timed_out && !cancelled)
    {
        const pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid || (w < 0 && errno != EINTR))
            break;
        if (std::chrono::steady_clock::now() >= deadline)
        {
            timed_out = true;
            break;
        }
        if (cancel != nullptr && cancel->cancelled())
        {
            cancelled = true;
            break;
        }
        ::usleep(2000);
    }
    if (timed_out || cancelled)
    {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
        {}
        // What the child wrote before it ended is still in the pipe; a grandchild holding the pipe open must
        // not hold this call, so only what is there now is taken.
        if (timed_out && out_r.fd >= 0)
        {
            pollfd fd{out_r.fd, POLLIN, 0};
            while (::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0)
            {
                const ssize_t got = ::read(out_r.fd, buf, sizeof buf);
                if (got <= 0)
                    break;
                result.out.append(buf, static_cast<size_t>(got));
            }
        }
        if (cancelled)
            throw ChildCancelled("cancelled");
        throw ChildTimedOut("timed out", ChildOutput{0, std::move(result.out), std::move(result.err)});
    }

    if (WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.exit_code = 128 + WTERMSIG(status);
    return result;
}
} // namespace cvn::platform
