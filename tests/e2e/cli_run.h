#pragma once

// Runs the real cvn program as a script would: its own process, the test's
// environment (the case's machine file, data folder and temporary folder),
// optional text on standard input, and both output streams captured.
#include "cvn_test.h"
#include "json.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <string>
#include <utility>
#include <vector>

namespace cvn::test
{
struct CliRun
{
    int code = -1;
    std::string out;
    std::string err;

    // Standard output as JSON; a failed parse fails the calling test through the returned discarded value.
    json document() const { return json::parse(out, nullptr, false); }
    // The whole run for a failure message.
    std::string describe() const { return "exit " + std::to_string(code) + "\nstdout:\n" + out + "\nstderr:\n" + err; }
};

inline CliRun run_cvn(const QStringList& args, const QByteArray& input = {},
                      const std::vector<std::pair<QString, QString>>& env = {})
{
    QProcess p;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : env)
    {
        if (value.isNull())
            environment.remove(name);
        else
            environment.insert(name, value);
    }
    p.setProcessEnvironment(environment);
    p.start(QString::fromStdString((bin_dir() / "cvn").string()), args);
    CliRun run;
    if (!p.waitForStarted(30000))
        return run;
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(120000))
    {
        p.kill();
        p.waitForFinished(5000);
        return run;
    }
    run.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = p.readAllStandardOutput().toStdString();
    run.err = p.readAllStandardError().toStdString();
    return run;
}

// Lines of a text, without their line ends.
inline std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size())
    {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

// Columns a UTF-8 line takes on a terminal.
inline std::size_t columns(const std::string& line)
{
    std::size_t n = 0;
    for (unsigned char c : line)
    {
        if ((c & 0xC0) != 0x80)
            ++n;
    }
    return n;
}
} // namespace cvn::test
