#pragma once

#include "backend/actions.h"
#include "json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <filesystem>
#include <string>
#include <string_view>

namespace cvn::test
{
// Points LOCALAPPDATA and HOME at a fresh temporary folder for the lifetime of
// the object and enables QStandardPaths test mode, so a test never touches the
// real user's files. Restores both variables when destroyed.
class DataFolder
{
public:
    DataFolder();
    ~DataFolder();
    DataFolder(const DataFolder&) = delete;
    DataFolder& operator=(const DataFolder&) = delete;

    std::filesystem::path path() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_old_localappdata;
    QByteArray m_old_home;
    bool m_had_localappdata;
    bool m_had_home;
};

// Points TMPDIR at a fresh temporary folder for the lifetime of the object (the desktop program's
// single-instance socket and every temporary file of a GUI test land there); restores it when destroyed.
class TmpDir
{
public:
    TmpDir();
    ~TmpDir();
    TmpDir(const TmpDir&) = delete;
    TmpDir& operator=(const TmpDir&) = delete;

    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
    bool m_had;
};

// A fixture file under tests/data.
std::filesystem::path data_file(std::string_view relative);
// The folder that holds every built program (cvn, cvn-sim, cvn-test-child).
std::filesystem::path bin_dir();
// Sets TZ for this process and re-reads it, so local-time conversions are fixed.
void set_time_zone(const char* tz);
// Reads a whole file as bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// PowerShell 7 for the script tests: CVN_PWSH, the .NET tools folder, then
// PATH; empty when it is not installed.
QString find_pwsh();

// Compares every field of a built action; a mismatch fails the calling test
// (check QTest::currentTestFailed() when more follows).
void compare_action(const backend::Action& a, const QString& description, const QString& command, const QString& key,
                    const QString& kind, const std::optional<json>& old_value, const std::optional<json>& new_value,
                    const QStringList& tags);
} // namespace cvn::test

// QCOMPARE cannot take cvn::json (Qt's comparison overloads choke on its
// conversions); compare the documents' text instead, which also shows both
// sides on failure.
#define CVN_COMPARE_JSON(actual, expected)                                                                             \
    QCOMPARE(QString::fromStdString(::cvn::json(actual).dump()), QString::fromStdString(::cvn::json(expected).dump()))

// Makes the launcher start PowerShell 7 in place of Windows PowerShell for the
// rest of the test program. Skips without pwsh, but fails in CI, where the
// setup script must have installed it.
#define CVN_USE_PWSH_AS_POWERSHELL()                                                                                   \
    do                                                                                                                 \
    {                                                                                                                  \
        const QString cvn_pwsh = ::cvn::test::find_pwsh();                                                             \
        if (cvn_pwsh.isEmpty())                                                                                        \
        {                                                                                                              \
            if (qEnvironmentVariableIsSet("CI"))                                                                       \
                QFAIL("PowerShell 7 (pwsh) is not installed; scripts/setup installs it");                              \
            QSKIP("PowerShell 7 (pwsh) is not installed");                                                             \
        }                                                                                                              \
        qputenv("CVN_TEST", "1");                                                                                      \
        qputenv("CVN_SIM_EXE", cvn_pwsh.toLocal8Bit());                                                                \
    } while (false)
