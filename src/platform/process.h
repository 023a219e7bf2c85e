#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace cvn::platform
{
// Raw result of a finished child: exit code and the undecoded bytes it wrote.
struct ChildOutput
{
    int exit_code = 0;
    std::string out;
    std::string err;
};

// The child did not finish in time; it has been killed and reaped. It carries what the child wrote until
// then (exit code 0), so a caller whose child reports as it goes can use the part that arrived.
class ChildTimedOut : public std::runtime_error
{
public:
    explicit ChildTimedOut(const std::string& message, ChildOutput partial = {})
        : std::runtime_error(message), m_partial(std::move(partial))
    {}
    const ChildOutput& partial() const noexcept { return m_partial; }

private:
    ChildOutput m_partial;
};

// The child was ended because its cancel flag was raised; it has been killed and reaped.
class ChildCancelled : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Raised from any thread to end the children that run under it: a running
// run_child notices within a tenth of a second, a later one does not start.
// Once raised it stays raised. Thread-safe.
class CancelFlag
{
public:
    void cancel() noexcept { m_cancelled.store(true, std::memory_order_release); }
    bool cancelled() const noexcept { return m_cancelled.load(std::memory_order_acquire); }

private:
    std::atomic<bool> m_cancelled{false};
};

// The executable does not exist; what() is the system's error text.
class ExecutableNotFound : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Windows refused the command line as too long (error 206).
class CommandLineTooLong : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Starts argv with no console window, the system directory as working
// directory and the current environment plus extra_env, captures both output
// streams and waits at most timeout_s seconds. A raised cancel flag ends the
// child and whatever it started (ChildCancelled). Throws the errors above, or
// std::system_error for any other start failure. Thread-safe.
ChildOutput run_child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extra_env,
                      int timeout_s, const CancelFlag* cancel = nullptr);

// The Windows system directory (GetSystemDirectoryW); nullopt when the call
// fails or the result does not fit. Off Windows the fixed text C:\Windows\System32.
std::optional<std::string> system_directory();

// The executable that a launch of argv0 really starts: argv0 itself on
// Windows; off Windows the stand-in cvn-sim beside the program for a Windows path.
std::string launch_target(const std::string& argv0);

// The folder of the running executable.
std::filesystem::path own_executable_dir();
} // namespace cvn::platform
