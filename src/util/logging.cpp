#include "util/logging.h"

#include "util/app_data.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

namespace cvn::util
{
namespace
{
struct LoggingState
{
    std::mutex mutex;
    bool configured = false;
    LogLevel level = LogLevel::Warning;
    bool to_stderr = true;
    std::FILE* file = nullptr;
    std::map<std::string, std::unique_ptr<Logger>, std::less<>> loggers;
};

LoggingState& state()
{
    static LoggingState s;
    return s;
}

void write_line(std::FILE* stream, const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}
} // namespace

std::string_view level_name(LogLevel level)
{
    switch (level)
    {
    case LogLevel::Debug:
        return "DEBUG";
    case LogLevel::Info:
        return "INFO";
    case LogLevel::Warning:
        return "WARNING";
    case LogLevel::Error:
        return "ERROR";
    case LogLevel::Critical:
        return "CRITICAL";
    }
    return "INFO";
}

std::string format_log_line(const QDateTime& when, LogLevel level, std::string_view logger, std::string_view message)
{
    std::string line = when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz")).toStdString();
    line += ' ';
    std::string name(level_name(level));
    name.resize(std::max<size_t>(name.size(), 7), ' ');
    line += name;
    line += ' ';
    line += logger;
    line += ": ";
    line += message;
    return line;
}

bool Logger::enabled_for(LogLevel level) const
{
    LoggingState& s = state();
    std::lock_guard lock(s.mutex);
    return static_cast<int>(level) >= static_cast<int>(s.level);
}

void Logger::log(LogLevel level, std::string_view message) const
{
    LoggingState& s = state();
    std::lock_guard lock(s.mutex);
    if (static_cast<int>(level) < static_cast<int>(s.level))
        return;
    if (!s.configured)
    {
        write_line(stderr, std::string(message));
        return;
    }
    const std::string line = format_log_line(QDateTime::currentDateTime(), level, m_name, message);
    if (s.to_stderr)
        write_line(stderr, line);
    if (s.file)
        write_line(s.file, line);
}

const Logger& get_logger(std::string_view name)
{
    std::string full = (name == "cvn" || name.substr(0, 4) == "cvn.") ? std::string(name) : "cvn." + std::string(name);
    LoggingState& s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.loggers.find(full);
    if (it == s.loggers.end())
        it = s.loggers.emplace(full, std::make_unique<Logger>(full)).first;
    return *it->second;
}

const Logger& setup_logging(LogLevel level, bool to_file, bool to_stderr)
{
    const Logger& root = get_logger("cvn");
    bool file_failed = false;
    {
        LoggingState& s = state();
        std::lock_guard lock(s.mutex);
        if (s.configured)
            return root;
        s.configured = true;
        s.level = level;
        s.to_stderr = to_stderr;
        if (to_file)
        {
            try
            {
                const auto path = app_data_dir() / "cvn.log";
#ifdef _WIN32
                s.file = _wfopen(path.c_str(), L"ab");
#else
                s.file = std::fopen(path.c_str(), "ab");
#endif
            }
            catch (const std::exception&)
            {
                s.file = nullptr;
            }
            file_failed = s.file == nullptr;
        }
    }
    if (file_failed)
    {
        // Without a file and without the console the warning would reach nobody: it goes to the console once.
        if (!to_stderr)
            write_line(stderr, "Could not open log file; continuing without file logging.");
        else
            root.warning("Could not open log file; continuing without file logging.");
    }
    return root;
}

void reset_logging_for_tests()
{
    LoggingState& s = state();
    std::lock_guard lock(s.mutex);
    if (s.file)
        std::fclose(s.file);
    s.file = nullptr;
    s.configured = false;
    s.level = LogLevel::Warning;
    s.to_stderr = true;
}
} // namespace cvn::util
