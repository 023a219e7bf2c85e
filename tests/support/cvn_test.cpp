/*
 * Helpers shared by the tests. DataFolder and TmpDir each point environment variables at their own
 * directory m_dir for as long as they live. On destruction they restore the earlier values, and
 * unset any variable that was not set before. The free functions locate test data and built
 * binaries from build-time paths, switch the process time zone, read a file whole, find a pwsh
 * executable and compare a backend Action field by field.
 */
#include "cvn_test.h"

#include "test_paths.h"

#include <QDir>
#include <QStandardPaths>
#include <QTest>

#include <ctime>
#include <fstream>
#include <sstream>

namespace cvn::test
{
DataFolder::DataFolder()
    : m_old_localappdata(qgetenv("LOCALAPPDATA")), m_old_home(qgetenv("HOME")),
      m_had_localappdata(qEnvironmentVariableIsSet("LOCALAPPDATA")), m_had_home(qEnvironmentVariableIsSet("HOME"))
{
    // The destructor never turns test mode off, so it stays on for the rest of the process.
    QStandardPaths::setTestModeEnabled(true);
    qputenv("LOCALAPPDATA", m_dir.path().toLocal8Bit());
    qputenv("HOME", m_dir.path().toLocal8Bit());
}

DataFolder::~DataFolder()
{
    // The was-set flags from the initialiser tell an unset variable apart from one set to empty,
    // so each case is put back as it was.
    if (m_had_localappdata)
        qputenv("LOCALAPPDATA", m_old_localappdata);
    else
        qunsetenv("LOCALAPPDATA");
    if (m_had_home)
        qputenv("HOME", m_old_home);
    else
        qunsetenv("HOME");
}

std::filesystem::path DataFolder::path() const
{
    return std::filesystem::path(m_dir.path().toStdString());
}

TmpDir::TmpDir() : m_old(qgetenv("TMPDIR")), m_had(qEnvironmentVariableIsSet("TMPDIR"))
{
    qputenv("TMPDIR", m_dir.path().toLocal8Bit());
}

TmpDir::~TmpDir()
{
    if (m_had)
        qputenv("TMPDIR", m_old);
    else
        qunsetenv("TMPDIR");
}

std::filesystem::path data_file(std::string_view relative)
{
    return std::filesystem::path(CVN_TEST_DATA_DIR) / std::filesystem::path(std::string(relative));
}

std::filesystem::path bin_dir()
{
    return std::filesystem::path(CVN_BIN_DIR);
}

void set_time_zone(const char* tz)
{
    qputenv("TZ", tz);
    // tzset makes the C library reread TZ; without it, later local-time conversions could keep
    // using the old zone.
    tzset();
}

std::string read_file(const std::filesystem::path& path)
{
    // Binary mode keeps CRLF bytes unchanged. A file that cannot be opened yields an empty string
    // rather than an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
QString find_pwsh()
{
    // The lookup order is CVN_PWSH if it is non-empty, then DOTNET_TOOLS_DIR and ~/.dotnet/tools,
    // then the system PATH. An empty result means that none was found.
    if (const QString given = qEnvironmentVariable("CVN_PWSH"); !given.isEmpty())
        return given;
    QStringList dirs;
    if (const QString tools = qEnvironmentVariable("DOTNET_TOOLS_DIR"); !tools.isEmpty())
        dirs << tools;
    dirs << QDir::homePath() + QStringLiteral("/.dotnet/tools");
    const QString found = QStandardPaths::findExecutable(QStringLiteral("pwsh"), dirs);
    return found.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("pwsh")) : found;
}
// Each optional must agree on presence before its JSON is compared, so an absent value is never
// dereferenced. The tags must match in the same order.
void compare_action(const backend::Action& a, const QString& description, const QString& command, const QString& key,
                    const QString& kind, const std::optional<json>& old_value, const std::optional<json>& new_value,
                    const QStringList& tags)
{
    QCOMPARE(QString::fromStdString(a.description), description);
    QCOMPARE(QString::fromStdString(a.command), command);
    QCOMPARE(QString::fromStdString(a.setting_key), key);
    QCOMPARE(QString::fromStdString(a.kind), kind);
    QCOMPARE(a.old_value.has_value(), old_value.has_value());
    if (old_value)
        CVN_COMPARE_JSON(*a.old_value, *old_value);
    QCOMPARE(a.new_value.has_value(), new_value.has_value());
    if (new_value)
        CVN_COMPARE_JSON(*a.new_value, *new_value);
    QStringList actual_tags;
    for (const auto& t : a.tags)
        actual_tags << QString::fromStdString(t);
    QCOMPARE(actual_tags, tags);
}
} // namespace cvn::test
