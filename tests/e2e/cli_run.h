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

#include <memory>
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

// Runs cvn once for each argument list, up to `parallel` at a time, in the test's environment; the results
// in the order of the lists. For tables of cases whose runs do not depend on each other (dry runs).
inline std::vector<CliRun> run_cvn_all(const std::vector<QStringList>& runs, std::size_t parallel = 4)
{
    std::vector<CliRun> results(runs.size());
    std::vector<std::unique_ptr<QProcess>> active(runs.size());
    std::size_t next = 0;
    std::size_t done = 0;
    auto start = [&](std::size_t i) {
        active[i] = std::make_unique<QProcess>();
        active[i]->setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        active[i]->start(QString::fromStdString((bin_dir() / "cvn").string()), runs[i]);
        active[i]->closeWriteChannel();
    };
    while (done < runs.size())
    {
        std::size_t running = 0;
        for (std::size_t i = done; i < next; ++i)
            running += active[i] ? 1 : 0;
        while (next < runs.size() && running < parallel)
        {
            start(next++);
            ++running;
        }
        // Collect in order: the oldest run first, so the others keep the cores busy meanwhile.
        QProcess& p = *active[done];
        CliRun& run = results[done];
        if (p.waitForStarted(30000) && p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit)
            run.code = p.exitCode();
        else
            p.kill();
        run.out = p.readAllStandardOutput().toStdString();
        run.err = p.readAllStandardError().toStdString();
        active[done].reset();
        ++done;
    }
    return results;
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
