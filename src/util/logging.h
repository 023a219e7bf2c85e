#pragma once

#include <QDateTime>

#include <string>
#include <string_view>

namespace cvn::util
{
enum class LogLevel
{
    Debug = 10,
    Info = 20,
    Warning = 30,
    Error = 40,
    Critical = 50,
};

// "DEBUG", "INFO", "WARNING", "ERROR" or "CRITICAL".
std::string_view level_name(LogLevel level);

// One node of the logger tree under "cvn". Every logger takes the root's
// level and handlers; before setup_logging only warnings and above reach
// standard error, as the bare message. Thread-safe.
class Logger
{
public:
    explicit Logger(std::string name) : m_name(std::move(name)) {}
    const std::string& name() const noexcept { return m_name; }

    bool enabled_for(LogLevel level) const;
    void log(LogLevel level, std::string_view message) const;
    void debug(std::string_view message) const { log(LogLevel::Debug, message); }
    void info(std::string_view message) const { log(LogLevel::Info, message); }
    void warning(std::string_view message) const { log(LogLevel::Warning, message); }
    void error(std::string_view message) const { log(LogLevel::Error, message); }
    void critical(std::string_view message) const { log(LogLevel::Critical, message); }

private:
    std::string m_name;
};

// Configures the root logger once per process: the level, a standard-error
// handler (unless to_stderr is false: the command line keeps its console for
// its own messages) and, with to_file, an appending UTF-8 handler on cvn.log in
// the data folder. Later calls return the root unchanged.
const Logger& setup_logging(LogLevel level = LogLevel::Info, bool to_file = true, bool to_stderr = true);

// The logger of that name: "cvn" and "cvn.*" unchanged, anything else gets the
// "cvn." prefix. The same name always yields the same object.
const Logger& get_logger(std::string_view name = "cvn");

// "YYYY-MM-DD HH:MM:SS,mmm LEVEL   name: message" (no line end).
std::string format_log_line(const QDateTime& when, LogLevel level, std::string_view logger, std::string_view message);

// Drops the configuration so a test can set it up again.
void reset_logging_for_tests();
} // namespace cvn::util
