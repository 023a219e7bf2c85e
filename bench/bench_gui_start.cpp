// Times the desktop program's start: from the event loop's first turn to the first paint and to the first
// state shown (the program's stamped lines, test builds only), next to one read_state of the same machine in
// this process. Then its memory after the first read (proportional and private, from smaps_rollup) next to
// a bare window that links the same Qt modules on the same platform. Run it under a display, for example
// xvfb-run; off Windows it reads cvn-sim's demo machine in a temporary folder.
//
//   bench_gui_start [repetitions]
//
// Targets: the first state shown at most 60 ms after the read itself would have finished; memory at most
// 1.5 times the bare window's (below).
#include "controller.h"
#include "ui/widgets/theme.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QMainWindow>
#include <QProcess>
#include <QRegularExpression>
#include <QStatusBar>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

namespace
{
// "Pss" and the private pages in kB of a process, from /proc/PID/smaps_rollup.
struct Memory
{
    double pss_kb = 0;
    double private_kb = 0;
};

std::optional<Memory> memory_of(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Memory memory;
    const QRegularExpression line(QStringLiteral("^(\\w+):\\s+(\\d+) kB$"), QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(QString::fromLatin1(file.readAll())); it.hasNext();)
    {
        const auto match = it.next();
        const double kb = match.captured(2).toDouble();
        if (match.captured(1) == QLatin1String("Pss"))
            memory.pss_kb = kb;
        else if (match.captured(1) == QLatin1String("Private_Clean") ||
                 match.captured(1) == QLatin1String("Private_Dirty"))
            memory.private_kb += kb;
    }
    return memory;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

// Starts a program and waits for a line of standard error; returns the stamps seen ("name" -> ms).
struct Run
{
    std::map<QString, double> stamps;
    std::optional<Memory> memory;
};

std::optional<Run> run_until(const QString& program, const QStringList& args, const QString& last_stamp)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CVN_TEST"), QStringLiteral("1"));
    env.insert(QStringLiteral("CVN_GUI_STAMPS"), QStringLiteral("1"));
    process.setProcessEnvironment(env);
    process.start(program, args);
    if (!process.waitForStarted(30000))
        return std::nullopt;
    Run run;
    QByteArray err;
    QElapsedTimer clock;
    clock.start();
    while (!run.stamps.count(last_stamp) && clock.elapsed() < 120000 && process.state() == QProcess::Running)
    {
        process.waitForReadyRead(100);
        err += process.readAllStandardError();
        for (const QByteArray& raw : err.split('\n'))
        {
            const QList<QByteArray> parts = raw.trimmed().split(' ');
            if (parts.size() == 3 && parts[0] == "cvn-stamp")
                run.stamps[QString::fromLatin1(parts[1])] = parts[2].toDouble();
        }
    }
    if (run.stamps.count(last_stamp))
    {
        // Let the window settle before the pages are counted.
        QTest::qWait(300);
        run.memory = memory_of(process.processId());
    }
    process.terminate();
    if (!process.waitForFinished(10000))
        process.kill();
    process.waitForFinished(5000);
    if (!run.stamps.count(last_stamp))
    {
        std::fprintf(stderr, "%s did not stamp %s:\n%s\n", qPrintable(program), qPrintable(last_stamp),
                     err.constData());
        return std::nullopt;
    }
    return run;
}

// The bare window the program's memory is compared with. It holds what every window of the program has to
// load before it shows anything of its own, so the ratio is what the program adds: the same Qt libraries
// (Qt Network, which the single-instance guard needs, and Qt Svg, which the icon needs, are loaded here
// though unused: linking alone does not load a library nothing calls), the same style and base font, and
// one line of text, because a window without text never loads the font stack (fontconfig, FreeType,
// HarfBuzz, the font file) that any window a user can read needs. The stylesheet, the icon and the
// program's widgets are not here: they are the program's own cost.
int bare_window(int argc, char** argv)
{
    QApplication app(argc, argv);
    cvn::ui::apply_style_and_font(app);
    const QLocalServer unused_network;
    const QSvgRenderer unused_svg;
    QMainWindow window;
    window.statusBar()->showMessage(QStringLiteral("Ready."));
    window.resize(1240, 971);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    std::fprintf(stderr, "cvn-stamp shown 0\n");
    std::fflush(stderr);
    return QApplication::exec();
}
} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string_view(argv[1]) == "--bare")
        return bare_window(argc, argv);
    QApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const QString bin = QCoreApplication::applicationDirPath();
    const QString corvane = QDir(bin).filePath(QStringLiteral("corvane"));

    // A demo machine, a data folder and a temporary folder of this run only.
    QTemporaryDir dir;
    const QString machine = dir.filePath(QStringLiteral("machine.json"));
    if (QProcess::execute(QDir(bin).filePath(QStringLiteral("cvn-sim")), {QStringLiteral("--init-demo"), machine}) != 0)
    {
        std::fprintf(stderr, "cvn-sim --init-demo failed\n");
        return 1;
    }
    QDir(dir.path()).mkpath(QStringLiteral("tmp"));
    qputenv("CVN_SIM_MACHINE", machine.toLocal8Bit());
    qputenv("LOCALAPPDATA", dir.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("HOME", dir.path().toLocal8Bit());
    qputenv("TMPDIR", dir.filePath(QStringLiteral("tmp")).toLocal8Bit());
    qputenv("CVN_LANG", "en");
    std::printf("platform: %s, %d repetitions\n", qPrintable(QGuiApplication::platformName()), repetitions);

    std::vector<double> paint;
    std::vector<double> shown;
    std::vector<double> read;
    std::vector<double> pss;
    std::vector<double> priv;
    for (int i = 0; i < repetitions; ++i)
    {
        const auto run = run_until(corvane, {}, QStringLiteral("first-state"));
        if (!run)
            return 1;
        paint.push_back(run->stamps.at(QStringLiteral("first-paint")));
        shown.push_back(run->stamps.at(QStringLiteral("first-state")));
        if (run->memory)
        {
            pss.push_back(run->memory->pss_kb);
            priv.push_back(run->memory->private_kb);
        }
        QElapsedTimer clock;
        clock.start();
        cvn::controller::ReadOptions options;
        options.include_events = true;
        (void)cvn::controller::read_state(options);
        read.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    const double overhead = median(shown) - median(read);
    std::printf("first paint after the loop starts:  %8.1f ms (median)\n", median(paint));
    std::printf("first state shown:                  %8.1f ms\n", median(shown));
    std::printf("one read_state in this process:     %8.1f ms\n", median(read));
    std::printf("state shown after the read:         %8.1f ms  (target <= 60 ms: %s)\n", overhead,
                overhead <= 60 ? "met" : "MISSED");

    std::vector<double> bare_pss;
    std::vector<double> bare_priv;
    for (int i = 0; i < repetitions; ++i)
    {
        const auto run =
            run_until(QCoreApplication::applicationFilePath(), {QStringLiteral("--bare")}, QStringLiteral("shown"));
        if (run && run->memory)
        {
            bare_pss.push_back(run->memory->pss_kb);
            bare_priv.push_back(run->memory->private_kb);
        }
    }
    if (pss.empty() || bare_pss.empty())
    {
        std::printf("memory: /proc/PID/smaps_rollup is not readable here\n");
        return 0;
    }
    const double ratio_pss = median(pss) / median(bare_pss);
    const double ratio_priv = median(priv) / median(bare_priv);
    std::printf("memory after the first read:  PSS %8.0f kB, private %8.0f kB\n", median(pss), median(priv));
    std::printf("bare window, same Qt modules: PSS %8.0f kB, private %8.0f kB\n", median(bare_pss), median(bare_priv));
    std::printf("ratio: PSS %.2f, private %.2f  (target <= 1.5: %s)\n", ratio_pss, ratio_priv,
                std::max(ratio_pss, ratio_priv) <= 1.5 ? "met" : "MISSED");
    return 0;
}
