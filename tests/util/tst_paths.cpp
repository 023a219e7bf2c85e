#include "util/paths.h"

#include <QTest>

using namespace cvn::util;

namespace
{
std::optional<std::string> opt(const QString& s)
{
    return s.isNull() ? std::nullopt : std::optional<std::string>(s.toStdString());
}
QString q(const std::optional<std::string>& s)
{
    return s ? QString::fromStdString(*s) : QString();
}
} // namespace

class TestPaths : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Off Windows the device map comes from the stand-in's machine file: none here, whatever the developer's
    // own data folder holds.
    void initTestCase() { qputenv("CVN_SIM_MACHINE", "/nonexistent/cvn-sim-machine.json"); }

    void strip_container_notation_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::addRow("office member") << "C:\\Users\\a\\Normal.dotm->word/vbaProject.bin"
                                       << "C:\\Users\\a\\Normal.dotm";
        QTest::addRow("file prefix") << "file:_C:\\x\\y.exe"
                                     << "C:\\x\\y.exe";
        QTest::addRow("container prefix and member") << "containerfile:_C:\\a.zip->payload.exe"
                                                     << "C:\\a.zip";
        QTest::addRow("plain path") << "C:\\Program Files\\x.exe"
                                    << "C:\\Program Files\\x.exe";
        QTest::addRow("surrounding blanks") << "  C:\\x.exe \t"
                                            << "C:\\x.exe";
        QTest::addRow("drive letter is no prefix") << "C:_weird"
                                                   << "C:_weird";
        QTest::addRow("arrow only") << "->x"
                                    << "";
        QTest::addRow("angle bracket") << "<foo"
                                       << "";
        QTest::addRow("bare prefix") << "file:_"
                                     << "";
        QTest::addRow("pipe") << "webfile:_C:\\d\\t.zip|https://host/x|pid:3532"
                              << "C:\\d\\t.zip";
        QTest::addRow("name ending in hyphen loses it") << "C:\\a-->b"
                                                        << "C:\\a-";
        QTest::addRow("empty stays empty") << ""
                                           << "";
        QTest::addRow("resource list takes the container file")
            << "containerfile:_C:\\Users\\u\\Downloads\\tool.zip; file:_C:\\Users\\u\\Downloads\\tool.zip->tool.exe; "
               "webfile:_C:\\Users\\u\\Downloads\\tool.zip|https://host/x|pid:3532,ProcessStart:133244017530289775"
            << "C:\\Users\\u\\Downloads\\tool.zip";
        QTest::addRow("resource list skips the behaviour")
            << "behavior:_process: C:\\Tools\\x.exe, pid:11820:56844127554067; file:_C:\\Tools\\x.exe"
            << "C:\\Tools\\x.exe";
        QTest::addRow("resource list without file takes the first")
            << "process:_pid:4711,ProcessStart:1; regkey:_HKLM\\Run"
            << "pid:4711,ProcessStart:1";
        QTest::addRow("semicolon inside a plain path is no list") << "C:\\a; b\\c.exe"
                                                                  << "C:\\a; b\\c.exe";
    }
    void strip_container_notation()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(q(cvn::util::strip_container_notation(input.toStdString())), expected);
    }

    void absent_passes_through()
    {
        QVERIFY(!cvn::util::strip_container_notation(std::nullopt));
        QVERIFY(!cvn::util::nt_device_to_win32(std::nullopt));
        QVERIFY(!normalize_report_path(std::nullopt));
    }

    void nt_device_to_win32_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::addRow("longest target first") << "\\device\\harddiskvolume31\\data"
                                              << "D:\\data";
        QTest::addRow("device alone") << "\\Device\\HarddiskVolume3"
                                      << "C:";
        QTest::addRow("case of the rest kept") << "\\DEVICE\\HarddiskVolume3\\Program Files\\App.EXE"
                                               << "C:\\Program Files\\App.EXE";
        QTest::addRow("target must end at a separator") << "\\Device\\HarddiskVolume3x\\a"
                                                        << "\\Device\\HarddiskVolume3x\\a";
        QTest::addRow("network path unchanged") << "\\Device\\Mup\\server\\share"
                                                << "\\Device\\Mup\\server\\share";
        QTest::addRow("not a device path") << "C:\\x"
                                           << "C:\\x";
    }
    void nt_device_to_win32()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        // Given in A-to-Z order: sorting must put the longer D: target first.
        const DeviceMap map =
            sorted_device_map({{"\\Device\\HarddiskVolume3", "C:"}, {"\\Device\\HarddiskVolume31", "D:"}});
        QCOMPARE(q(cvn::util::nt_device_to_win32(input.toStdString(), map)), expected);
    }

    void sorted_device_map_is_stable()
    {
        const DeviceMap map =
            sorted_device_map({{"\\Device\\B", "A:"}, {"\\Device\\LongOne", "B:"}, {"\\Device\\C", "C:"}});
        QCOMPARE(map[0].second, std::string("B:"));
        QCOMPARE(map[1].second, std::string("A:"));
        QCOMPARE(map[2].second, std::string("C:"));
    }

    void require_exclusion_target_accepts_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::addRow("path") << " C:\\Tools\\x.exe "
                              << "C:\\Tools\\x.exe";
        QTest::addRow("file resource") << "file:_C:\\x\\y.exe"
                                       << "C:\\x\\y.exe";
        QTest::addRow("web file resource") << "webfile:_C:\\d\\t.zip|https://h/x"
                                           << "C:\\d\\t.zip";
        QTest::addRow("other drive root") << "D:\\"
                                          << "D:\\";
        QTest::addRow("wildcard inside a folder") << "C:\\Build\\*.obj"
                                                  << "C:\\Build\\*.obj";
        QTest::addRow("extension") << "tmp"
                                   << "tmp";
        QTest::addRow("device path off Windows") << "\\Device\\HarddiskVolume3\\x.exe"
                                                 << "\\Device\\HarddiskVolume3\\x.exe";
    }
    void require_exclusion_target_accepts()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(require_exclusion_target(input.toStdString())), expected);
    }

    void require_exclusion_target_refuses_empty_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("message");
        const QString prefix = QStringLiteral("exclusion target is empty after stripping report notation: ");
        QTest::addRow("arrow only") << "->x" << prefix + "'->x'";
        QTest::addRow("angle") << "<foo" << prefix + "'<foo'";
        QTest::addRow("bare prefix") << "file:_" << prefix + "'file:_'";
        QTest::addRow("blank") << "   " << prefix + "'   '";
        QTest::addRow("empty") << "" << prefix + "''";
        QTest::addRow("absent") << QString() << prefix + "None";
        QTest::addRow("process resource")
            << "process:_pid:4711,ProcessStart:1" << prefix + "'process:_pid:4711,ProcessStart:1'";
        QTest::addRow("registry resource")
            << "regkey:_HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"
            << prefix + "'regkey:_HKLM\\\\Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Run'";
        QTest::addRow("behaviour resource")
            << "behavior:_process: C:\\x.exe, pid:1:2" << prefix + "'behavior:_process: C:\\\\x.exe, pid:1:2'";
    }
    void require_exclusion_target_refuses_empty()
    {
        QFETCH(QString, input);
        QFETCH(QString, message);
        try
        {
            require_exclusion_target(opt(input));
            QFAIL("accepted");
        }
        catch (const EmptyExclusionTarget& e)
        {
            QCOMPARE(QString::fromUtf8(e.what()), message);
        }
    }

    void windows_parent_folder_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("parent"); // null: no folder
        QTest::addRow("file in a folder") << R"(C:\Tools\app.exe)"
                                          << R"(C:\Tools)";
        QTest::addRow("deeper") << R"(C:\Users\j\AppData\Local\x\y.dll)"
                                << R"(C:\Users\j\AppData\Local\x)";
        QTest::addRow("file in a drive root keeps the separator") << R"(D:\setup.exe)"
                                                                  << R"(D:\)";
        QTest::addRow("forward slashes") << "C:/Tools/app.exe"
                                         << "C:/Tools";
        QTest::addRow("trailing separator ignored") << R"(C:\Tools\sub\)"
                                                    << R"(C:\Tools)";
        QTest::addRow("doubled separator") << R"(C:\Tools\\app.exe)"
                                           << R"(C:\Tools)";
        QTest::addRow("UNC file") << R"(\\srv\share\dir\a.exe)"
                                  << R"(\\srv\share\dir)";
        QTest::addRow("UNC file in the share root") << R"(\\srv\share\a.exe)"
                                                    << R"(\\srv\share)";
        QTest::addRow("umlauts kept") << "C:\\Users\\J\u00fcrgen\\a.exe"
                                      << "C:\\Users\\J\u00fcrgen";
        QTest::addRow("bare name") << "app.exe" << QString();
        QTest::addRow("empty") << "" << QString();
        QTest::addRow("drive root") << R"(C:\)" << QString();
        QTest::addRow("drive alone") << "C:" << QString();
        QTest::addRow("drive-relative name") << "C:app.exe" << QString();
        QTest::addRow("share root") << R"(\\srv\share)" << QString();
        QTest::addRow("server only") << R"(\\srv)" << QString();
    }
    void windows_parent_folder()
    {
        QFETCH(QString, path);
        QFETCH(QString, parent);
        QCOMPARE(q(cvn::util::windows_parent_folder(path.toStdString())), parent);
    }
};

QTEST_GUILESS_MAIN(TestPaths)
#include "tst_paths.moc"
