// cvn-test-label: integration
// The sign-in shortcut, written by the real launcher through the Windows
// stand-in, which stores a readable stand-in for the shell link.
#include "backend/autostart.h"
#include "backend/powershell.h"
#include "cvn_test.h"

#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>

using namespace cvn;
namespace autostart = cvn::backend::autostart;

// Each test starts from a fresh data folder and temporary directory, with APPDATA pointed into
// that directory, so the shortcut path and the startup folder fall inside it and are removed
// afterwards.
class TestAutostart : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::DataFolder> m_data;
    std::unique_ptr<QTemporaryDir> m_dir;

    // Converts the temporary directory's QString path into a filesystem path; `install` and `init`
    // build every test path from it.
    std::filesystem::path dir() const { return std::filesystem::path(m_dir->path().toStdString()); }

    // A packaged copy of the program at a place of the test's choosing.
    std::string install(const std::string& folder)
    {
        // The executable is a small file holding placeholder text. Setting CVN_OWN_EXE to its path
        // is what lets `is_supported` return true in the tests below.
        const std::filesystem::path exe = dir() / folder / "corvane";
        std::filesystem::create_directories(exe.parent_path());
        std::ofstream(exe) << "program";
        qputenv("CVN_OWN_EXE", QByteArray::fromStdString(exe.string()));
        return exe.string();
    }

private Q_SLOTS:
    void init()
    {
        m_data = std::make_unique<test::DataFolder>();
        m_dir = std::make_unique<QTemporaryDir>();
        // Redirects APPDATA before each test, so `shortcut_path` resolves under the temporary
        // directory instead of the real profile.
        qputenv("APPDATA", QByteArray::fromStdString((dir() / "Roaming").string()));
        // Each test starts unpackaged; `install` is the only place that sets this variable again.
        qunsetenv("CVN_OWN_EXE");
    }

    void cleanup()
    {
        qunsetenv("CVN_OWN_EXE");
        qunsetenv("APPDATA");
        // The environment is restored first, then the temporary tree, including any shortcut
        // written, is deleted.
        m_dir.reset();
        m_data.reset();
    }

    void startup_folder_data()
    {
        QTest::addColumn<bool>("appdata_set");
        QTest::addRow("APPDATA set") << true;
        QTest::addRow("APPDATA unset: under the home folder") << false;
    }
    void startup_folder()
    {
        QFETCH(bool, appdata_set);
        // The unset lasts only for this row; `init` sets APPDATA again before the next test.
        if (!appdata_set)
            qunsetenv("APPDATA");
        const std::filesystem::path base =
            appdata_set ? dir() / "Roaming" : std::filesystem::path(qgetenv("HOME").toStdString());
        QCOMPARE(autostart::shortcut_path(),
                 base / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Startup" / "Corvane.lnk");
    }

    void not_packaged_offers_nothing_and_writes_nothing()
    {
        // The test program itself is no packaged executable.
        QVERIFY(!autostart::is_supported());
        // `enable` must do nothing here. A missing startup folder shows that not even the
        // directory was created.
        autostart::enable();
        QVERIFY(!autostart::is_enabled());
        QVERIFY(!std::filesystem::exists(autostart::startup_dir()));
    }

    void shortcut_points_at_the_program_whatever_its_path()
    {
        // A space, an apostrophe and non-ASCII bytes in the path exercise the quoting of the
        // generated command.
        const std::string exe = install("Program Files/O'Corvane \xE2\x80\x99s");
        QVERIFY(autostart::is_supported());
        QVERIFY(!autostart::is_enabled());
        const std::string command = autostart::shortcut_command(autostart::shortcut_path(), exe);
        // The command must begin by making errors stop the script, so one failing cmdlet ends the
        // run.
        QVERIFY(command.rfind("$ErrorActionPreference='Stop'; ", 0) == 0);
        // The apostrophe appears doubled, as PowerShell requires inside single-quoted text.
        QVERIFY(command.find("O''Corvane") != std::string::npos);

        autostart::set_enabled(true);
        QVERIFY(autostart::is_enabled());
        // In this test setup the saved shortcut is JSON text holding the link's fields.
        const json link = json::parse(test::read_file(autostart::shortcut_path()));
        QCOMPARE(link["target"].get<std::string>(), exe);
        QCOMPARE(link["arguments"].get<std::string>(), std::string("--minimized"));
        QCOMPARE(link["working_directory"].get<std::string>(), std::filesystem::path(exe).parent_path().string());
        QCOMPARE(link["description"].get<std::string>(), std::string("Corvane"));

        // Disabling twice is fine.
        autostart::set_enabled(false);
        QVERIFY(!autostart::is_enabled());
        // `disable` on an already removed shortcut must neither throw nor change the state.
        autostart::disable();
        QVERIFY(!autostart::is_enabled());
    }

    void failures_reach_the_caller()
    {
        install("app");
        // A folder where the shortcut belongs: the shell link cannot be saved.
        std::filesystem::create_directories(autostart::shortcut_path());
        QVERIFY_THROWS_EXCEPTION(backend::PowerShellError, autostart::enable());
        QVERIFY(!autostart::is_enabled());
        // `disable` also passes its filesystem error to the caller instead of swallowing it.
        QVERIFY_THROWS_EXCEPTION(std::filesystem::filesystem_error, autostart::disable());
    }
};

QTEST_GUILESS_MAIN(TestAutostart)
#include "tst_autostart.moc"
