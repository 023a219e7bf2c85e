#pragma once

// One test case's own simulated machine: a demo machine file written by the
// real cvn-sim into a fresh folder, a data folder, and a temporary folder for
// the broker's per-run folders that the case can check is empty afterwards.
#include "cvn_test.h"
#include "json.h"

#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace cvn::test
{
class SimCase
{
public:
    // extra: more arguments for `cvn-sim --init-demo` (for example "--server", "2022" for a Server Core machine).
    explicit SimCase(const QStringList& extra = {})
    {
        if (!m_dir.isValid())
            throw std::runtime_error("no temporary folder");
        m_root = std::filesystem::path(m_dir.path().toStdString());
        m_machine = m_root / "machine.json";
        m_temp = m_root / "temp";
        std::filesystem::create_directories(m_temp);
        QProcess p;
        p.start(QString::fromStdString((bin_dir() / "cvn-sim").string()),
                QStringList{QStringLiteral("--init-demo"), QString::fromStdString(m_machine.string())} + extra);
        if (!p.waitForFinished(30000) || p.exitCode() != 0)
            throw std::runtime_error("cvn-sim --init-demo failed");
        // Before TMPDIR moves: the data folder must not land in the broker's folder.
        m_data = std::make_unique<DataFolder>();
        m_old_tmpdir = qgetenv("TMPDIR");
        m_had_tmpdir = qEnvironmentVariableIsSet("TMPDIR");
        qputenv("CVN_SIM_MACHINE", QByteArray::fromStdString(m_machine.string()));
        qputenv("TMPDIR", QByteArray::fromStdString(m_temp.string()));
        qputenv("CVN_LANG", "en");
        // The launcher must find cvn-sim beside the test program, as it would find powershell.exe.
        qunsetenv("CVN_SIM_EXE");
        qunsetenv("CVN_SIM_ELEVATED");
    }

    ~SimCase()
    {
        m_data.reset();
        qunsetenv("CVN_SIM_MACHINE");
        qunsetenv("CVN_SIM_ELEVATED");
        if (m_had_tmpdir)
            qputenv("TMPDIR", m_old_tmpdir);
        else
            qunsetenv("TMPDIR");
    }

    SimCase(const SimCase&) = delete;
    SimCase& operator=(const SimCase&) = delete;

    // The machine file as it stands now.
    json machine() const
    {
        std::string text = read_file(m_machine);
        if (text.rfind("\xEF\xBB\xBF", 0) == 0)
            text.erase(0, 3);
        return json::parse(text);
    }

    json prefs() const { return machine()["defender"]["preferences"]; }

    void edit(const std::function<void(json&)>& change) const
    {
        json m = machine();
        change(m);
        write_raw(m.dump(2));
    }

    void write_raw(const std::string& text) const { std::ofstream(m_machine, std::ios::binary) << text; }

    // Whatever is left in the broker's temporary folder.
    QStringList temp_entries() const
    {
        return QDir(QString::fromStdString(m_temp.string())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    // The stand-in processes that run against this case's machine file now (a zombie's environment reads
    // empty, so only live ones count).
    std::vector<int> processes() const
    {
        const std::string marker = "CVN_SIM_MACHINE=" + m_machine.string() + '\0';
        std::vector<int> pids;
        for (const auto& entry : std::filesystem::directory_iterator("/proc"))
        {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos || std::stoi(name) == ::getpid())
                continue;
            const std::string env = read_file(entry.path() / "environ");
            if (env.find(marker) != std::string::npos)
                pids.push_back(std::stoi(name));
        }
        return pids;
    }

    std::filesystem::path data_path() const { return m_data->path(); }
    std::filesystem::path log_path() const { return m_data->path() / "Corvane" / "cvn.log"; }
    std::filesystem::path root() const { return m_root; }

private:
    QTemporaryDir m_dir;
    std::filesystem::path m_root;
    std::filesystem::path m_machine;
    std::filesystem::path m_temp;
    QByteArray m_old_tmpdir;
    bool m_had_tmpdir = false;
    std::unique_ptr<DataFolder> m_data;
};
} // namespace cvn::test
