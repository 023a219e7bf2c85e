// cvn-test-label: unit
#include "util/exclusion_check.h"

#include "cvn_test.h"
#include "platform/dos_devices.h"
#include "platform/known_folders.h"
#include "platform/system_environment.h"
#include "util/paths.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <string>

using cvn::json;
using namespace cvn::util;

namespace
{
ExclusionList list_named(const std::string& name)
{
    if (name == "path")
        return ExclusionList::path;
    if (name == "process")
        return ExclusionList::process;
    if (name == "extension")
        return ExclusionList::extension;
    if (name == "ip")
        return ExclusionList::ip;
    if (name == "asr")
        return ExclusionList::asr;
    if (name == "cfa_allowed_app")
        return ExclusionList::cfa_allowed_app;
    if (name == "cfa_protected_folder")
        return ExclusionList::cfa_protected_folder;
    throw std::invalid_argument("unknown list in the table: " + name);
}

QString codes_text(const std::vector<std::string>& codes)
{
    QStringList out;
    for (const std::string& c : codes)
        out << QString::fromStdString(c);
    return out.join(QLatin1Char(','));
}

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}
} // namespace

class TestExclusionCheck : public QObject
{
    Q_OBJECT

    // No machine file of the real user's: without one the platform knows no facts.
    cvn::test::DataFolder m_data;

private Q_SLOTS:
    void init() { qputenv("CVN_LANG", "en"); }

    // The one table every route into an exclusion is judged by.
    void shared_table_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("codes");
        const json table = json::parse(cvn::test::read_file(cvn::test::data_file("exclusions/targets.json")));
        for (const json& row : table.at("cases"))
        {
            QStringList codes;
            for (const json& c : row.at("codes"))
                codes << q(c.get<std::string>());
            const std::string list = row.at("list").get<std::string>();
            const std::string entry = row.at("entry").get<std::string>();
            QTest::addRow("%s %s", list.c_str(), entry.c_str())
                << q(list) << q(entry) << q(row.at("verdict").get<std::string>()) << codes.join(QLatin1Char(','));
        }
    }
    void shared_table()
    {
        QFETCH(QString, list);
        QFETCH(QString, entry);
        QFETCH(QString, verdict);
        QFETCH(QString, codes);
        const ExclusionVerdict v =
            check_exclusion(list_named(list.toStdString()), entry.toStdString(), standard_exclusion_context());
        QCOMPARE(q(std::string(verdict_name(v.verdict))), verdict);
        QCOMPARE(codes_text(v.codes), codes);
        QCOMPARE(v.message.empty(), v.verdict == Verdict::fine);
    }

    // The address lists of the table: what is listed already and what is added, judged as the list it becomes.
    void address_lists_data()
    {
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("codes");
        QTest::addColumn<QStringList>("entries");
        const json table = json::parse(cvn::test::read_file(cvn::test::data_file("exclusions/targets.json")));
        const auto texts = [](const json& list) {
            QStringList out;
            for (const json& item : list)
                out << q(item.get<std::string>());
            return out;
        };
        int i = 0;
        for (const json& row : table.at("lists"))
        {
            QTest::addRow("%d: %d listed, %d added", i++, int(row.at("listed").size()), int(row.at("added").size()))
                << texts(row.at("listed")) << texts(row.at("added")) << q(row.at("verdict").get<std::string>())
                << texts(row.at("codes")).join(QLatin1Char(',')) << texts(row.at("entries"));
        }
    }
    void address_lists()
    {
        QFETCH(QStringList, listed);
        QFETCH(QStringList, added);
        QFETCH(QString, verdict);
        QFETCH(QString, codes);
        QFETCH(QStringList, entries);
        const auto strings = [](const QStringList& list) {
            std::vector<std::string> out;
            for (const QString& item : list)
                out.push_back(item.toStdString());
            return out;
        };
        const AddressListVerdict v = check_address_list(strings(listed), strings(added));
        QCOMPARE(q(std::string(verdict_name(v.verdict))), verdict);
        QCOMPARE(codes_text(v.codes), codes);
        QCOMPARE(v.entries, strings(entries));
        if (verdict == QLatin1String("fine"))
            QVERIFY(v.message.empty());
        else
        {
            // The message names the entries that take part (the first few, then how many more), and the family.
            for (std::size_t i = 0; i < v.entries.size() && i < ADDRESS_LIST_SHOWN; ++i)
                QVERIFY2(v.message.find("'" + trim_entry(v.entries[i]) + "'") != std::string::npos, v.message.c_str());
            if (v.entries.size() > ADDRESS_LIST_SHOWN)
            {
                QVERIFY2(v.message.find("'" + v.entries[ADDRESS_LIST_SHOWN] + "'") == std::string::npos,
                         v.message.c_str());
                const std::string more = " and " + std::to_string(v.entries.size() - ADDRESS_LIST_SHOWN) + " more ";
                QVERIFY2(v.message.find(more) != std::string::npos, v.message.c_str());
            }
            QVERIFY2(v.message.find(" address") != std::string::npos, v.message.c_str());
        }
        // The whole list as one, as a restore of a full list passes it: refused whenever the grown list is, and
        // then naming the same entries.
        std::vector<std::string> whole = strings(listed);
        for (const std::string& entry : strings(added))
            whole.push_back(entry);
        const AddressListVerdict all = check_address_list({}, whole);
        if (v.verdict == Verdict::refuse)
            QCOMPARE(all.entries, v.entries);
    }

    // What a wildcard entry, a short name judged as one or a range is said to reach, in its reason.
    void reasons_name_what_a_pattern_matches_data()
    {
        QTest::addColumn<int>("list");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("message");
        QTest::addRow("folders") << int(ExclusionList::path) << "C:\\Program*"
                                 << "'C:\\Program*' is or contains a system folder (Windows, Program Files, "
                                    "ProgramData, Users or a user profile) (it matches C:\\Program Files, "
                                    "C:\\Program Files (x86), C:\\ProgramData)";
        QTest::addRow("names") << int(ExclusionList::process) << "C:\\Windows\\System32\\*32.exe"
                               << "'C:\\Windows\\System32\\*32.exe' is an interpreter, script host or "
                                  "application attacks abuse: excluding it excludes whatever it is made to run (it "
                                  "matches addinprocess32.exe, regsvr32.exe, rundll32.exe, acrord32.exe)";
        QTest::addRow("many names") << int(ExclusionList::cfa_allowed_app) << "D:\\Tools\\p*.exe"
                                    << "'D:\\Tools\\p*.exe' is an interpreter, script host or application attacks "
                                       "abuse: excluding it excludes whatever it is made to run (it matches "
                                       "powershell.exe, powershell_ise.exe, presentationhost.exe, psexec.exe and 4 "
                                       "more)";
        QTest::addRow("the programs of a folder")
            << int(ExclusionList::process) << "C:\\Windows\\Microsoft.NET\\Framework64\\v4.0.30319\\*"
            << "'C:\\Windows\\Microsoft.NET\\Framework64\\v4.0.30319\\*' is an interpreter, script host or "
               "application attacks abuse: excluding it excludes whatever it is made to run (it matches the programs "
               "in C:\\Windows\\Microsoft.NET\\Framework64\\*)";
        QTest::addRow("refused system programs")
            << int(ExclusionList::process) << "%SystemRoot%\\System32\\*.exe"
            << "'%SystemRoot%\\System32\\*.exe' would exclude every program of the Windows folder, System32 or "
               "SysWOW64, Windows' own interpreters and tools among them (it matches the programs in "
               "C:\\Windows\\System32)";
        QTest::addRow("extensions") << int(ExclusionList::extension) << "ms?"
                                    << "'ms?' is an extension of programs, scripts or archives that attacks use (it "
                                       "matches msi); is an extension CVN adds to Microsoft's list: PowerShell "
                                       "modules, shortcuts, program information files and management consoles run "
                                       "code as well (it matches msc)";
        QTest::addRow("a plain entry names nothing") << int(ExclusionList::path) << "C:\\Program Files"
                                                     << "'C:\\Program Files' is or contains a system folder "
                                                        "(Windows, Program Files, ProgramData, Users or a user "
                                                        "profile)";
        QTest::addRow("an unresolved short name")
            << int(ExclusionList::path) << "D:\\BACKUP~1"
            << "'D:\\BACKUP~1' uses an 8.3 short name that CVN cannot resolve: it may stand for any folder whose "
               "name starts so; give the long name";
        QTest::addRow("IPv4 share") << int(ExclusionList::ip) << "10.0.0.0/7"
                                    << "'10.0.0.0/7' is an address range far too large to exclude (it covers 1/128 "
                                       "of all IPv4 addresses)";
        QTest::addRow("IPv6 share") << int(ExclusionList::ip) << "2001:db8::/31"
                                    << "'2001:db8::/31' is a wide address range, whose traffic Defender would no "
                                       "longer inspect (it covers 1/2147483648 of all IPv6 addresses)";
        QTest::addRow("mapped share") << int(ExclusionList::ip) << "::ffff:10.0.0.0/104"
                                      << "'::ffff:10.0.0.0/104' is a wide address range, whose traffic Defender "
                                         "would no longer inspect (it covers 1/256 of all IPv4 addresses, in their "
                                         "IPv4-mapped or -translated IPv6 form)";
        QTest::addRow("the mapped block") << int(ExclusionList::ip) << "::ffff:0:0/96"
                                          << "'::ffff:0:0/96' is an address range far too large to exclude (it covers "
                                             "every IPv4 address, in its IPv4-mapped or -translated IPv6 form)";
    }
    void reasons_name_what_a_pattern_matches()
    {
        QFETCH(int, list);
        QFETCH(QString, entry);
        QFETCH(QString, message);
        const ExclusionVerdict v =
            check_exclusion(static_cast<ExclusionList>(list), entry.toStdString(), standard_exclusion_context());
        QCOMPARE(q(v.message), message);
    }

    // What Defender will match, for the spellings that hide it.
    void resolved_form_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("resolved");
        QTest::addRow("variable") << "%ProgramFiles%\\Vendor\\app.exe"
                                  << "c:\\Program Files\\Vendor\\app.exe";
        QTest::addRow("dots, slashes and prefix") << "\\\\?\\D:/VMs/./old/../disk "
                                                  << "d:\\VMs\\disk";
        QTest::addRow("trailing dots and blanks") << "D:\\VMs. . \\x.vhdx."
                                                  << "d:\\VMs\\x.vhdx";
        QTest::addRow("long UNC") << "\\\\?\\UNC\\fileserver\\builds\\cache"
                                  << "\\\\fileserver\\builds\\cache";
        QTest::addRow("remote admin share") << "\\\\remote\\D$\\Data"
                                            << "d:\\Data";
        QTest::addRow("a lone percent sign") << "D:\\50%\\off"
                                             << "d:\\50%\\off";
        QTest::addRow("standard short names") << "C:\\PROGRA~1\\Vendor\\..\\Vendor\\app.exe"
                                              << "c:\\Program Files\\Vendor\\app.exe";
        QTest::addRow("a short name in a profile") << "C:\\Users\\ann\\DOCUME~1\\Notes"
                                                   << "c:\\Users\\ann\\Documents\\Notes";
        QTest::addRow("stream suffixes") << "D:\\VMs::$INDEX_ALLOCATION\\disk.vhdx::$DATA"
                                         << "d:\\VMs\\disk.vhdx";
        QTest::addRow("blanks of other kinds") << "\u00a0\u2003D:\\VMs\u200b\ufeff"
                                               << "d:\\VMs";
        QTest::addRow("a share name's trailing dot") << "\\\\fileserver\\builds.\\cache"
                                                     << "\\\\fileserver\\builds\\cache";
    }
    void resolved_form()
    {
        QFETCH(QString, entry);
        QFETCH(QString, resolved);
        const ExclusionVerdict v =
            check_exclusion(ExclusionList::path, entry.toStdString(), standard_exclusion_context());
        QCOMPARE(q(std::string(verdict_name(v.verdict))), QStringLiteral("fine"));
        QCOMPARE(q(v.resolved), resolved);
    }

    void messages_name_the_entry_and_the_risk()
    {
        const ExclusionVerdict refused =
            check_exclusion(ExclusionList::path, "%HOMEPATH%\\x", standard_exclusion_context());
        QCOMPARE(q(refused.message),
                 QStringLiteral("'%HOMEPATH%\\x' uses a variable that Defender does not have (it runs as LocalSystem "
                                "and expands only system variables): %HOMEPATH%"));
        const ExclusionVerdict warned =
            check_exclusion(ExclusionList::process, "powershell.exe", standard_exclusion_context());
        QCOMPARE(q(warned.message),
                 QStringLiteral("'powershell.exe' is an image name alone, which matches a process of that name in any "
                                "folder; is an interpreter, script host or application attacks abuse: excluding it "
                                "excludes whatever it is made to run"));
        // A control character never reaches the message raw.
        const ExclusionVerdict hidden =
            check_exclusion(ExclusionList::path, "D:\\a\x1b[2Jb", standard_exclusion_context());
        QVERIFY2(hidden.message.find('\x1b') == std::string::npos, hidden.message.c_str());
        QVERIFY2(hidden.message.find("<U+001B>") != std::string::npos, hidden.message.c_str());
    }

    // A machine whose Windows lives elsewhere is judged by its own facts: D: is its system drive there, C: is not.
    void the_machine_context_comes_from_the_platform()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("machine.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(json{
            {"system_environment", {{"SystemDrive", "D:"}, {"SystemRoot", "D:\\WIN"}, {"PUBLIC", "D:\\Users\\Public"}}},
            {"known_folders", {{"user_profile", "E:\\Profiles\\ann"}, {"temp", "F:\\tmp"}}}}
                       .dump()
                       .c_str());
        file.close();
        qputenv("CVN_SIM_MACHINE", path.toUtf8());
        const ExclusionContext context = machine_exclusion_context();
        const auto verdict = [](std::string_view entry) {
            return std::string(verdict_name(check_exclusion(ExclusionList::path, entry).verdict));
        };
        QCOMPARE(q(verdict("D:\\")), QStringLiteral("refuse"));
        QCOMPARE(q(verdict("%SystemRoot%\\..")), QStringLiteral("refuse"));
        QCOMPARE(q(verdict("C:\\")), QStringLiteral("warn"));
        QCOMPARE(q(verdict("D:\\WIN\\Temp")), QStringLiteral("warn"));
        QCOMPARE(q(verdict("E:\\Profiles\\ann\\Downloads")), QStringLiteral("warn"));
        QCOMPARE(q(verdict("F:\\tmp\\x")), QStringLiteral("warn"));
        QCOMPARE(q(verdict("%ProgramFiles%\\x")), QStringLiteral("refuse")); // this machine names no such variable
        qunsetenv("CVN_SIM_MACHINE");
        QCOMPARE(context.user_profiles.size(), std::size_t(1));
        QCOMPARE(context.temp_folders.size(), std::size_t(1));
    }

    // The stand-in's machine facts follow its file as it changes: a fact first asked for after others comes
    // from the same file, a rewritten file is read again, and a file that is no JSON object gives none.
    void the_machine_facts_follow_the_file()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("machine.json"));
        const auto write = [&path](const std::string& text) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                   file.write(text.data(), qint64(text.size())) == qint64(text.size());
        };
        qputenv("CVN_SIM_MACHINE", path.toUtf8());
        QVERIFY(
            write(json{{"dos_devices", {{"C:", "\\Device\\HarddiskVolume3"}}}, {"known_folders", {{"temp", "C:\\T"}}}}
                      .dump()));
        const auto devices = [] { return cvn::platform::query_dos_devices(); };
        QCOMPARE(devices(), (std::vector<std::pair<std::string, std::string>>{{"\\Device\\HarddiskVolume3", "C:"}}));
        QCOMPARE(cvn::platform::known_folders().temp, std::optional<std::string>("C:\\T"));
        QVERIFY(cvn::platform::system_environment().empty());

        QVERIFY(write(json{{"dos_devices", {{"D:", "\\Device\\HarddiskVolume4"}}},
                           {"known_folders", {{"temp", "D:\\T"}}},
                           {"system_environment", {{"SystemDrive", "D:"}}}}
                          .dump()));
        QCOMPARE(devices(), (std::vector<std::pair<std::string, std::string>>{{"\\Device\\HarddiskVolume4", "D:"}}));
        QCOMPARE(cvn::platform::system_environment(),
                 (std::vector<std::pair<std::string, std::string>>{{"SystemDrive", "D:"}}));
        QCOMPARE(cvn::platform::known_folders().temp, std::optional<std::string>("D:\\T"));

        QVERIFY(write("[1, 2]"));
        QVERIFY(devices().empty());
        QVERIFY(!cvn::platform::known_folders().temp);
        QVERIFY(write("{\"known_folders\": {\"temp\": \"E:\\\\T\"}}"));
        QCOMPARE(cvn::platform::known_folders().temp, std::optional<std::string>("E:\\T"));
        QVERIFY(devices().empty());
        qunsetenv("CVN_SIM_MACHINE");
    }

    void the_builder_gate_data()
    {
        QTest::addColumn<int>("list");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("value"); // what is written, or empty for a refusal
        QTest::addColumn<QString>("verdict");
        QTest::addRow("report notation stripped first") << int(ExclusionList::path) << "file:_D:\\Tools\\a.zip->x.exe"
                                                        << "D:\\Tools\\a.zip"
                                                        << "fine";
        QTest::addRow("written as given, variable and all") << int(ExclusionList::path) << "  %ProgramFiles%\\Vendor  "
                                                            << "%ProgramFiles%\\Vendor"
                                                            << "fine";
        QTest::addRow("warned, still written") << int(ExclusionList::path) << "D:\\"
                                               << "D:\\"
                                               << "warn";
        QTest::addRow("extension trimmed") << int(ExclusionList::extension) << " .vhdx "
                                           << ".vhdx"
                                           << "fine";
        QTest::addRow("refused") << int(ExclusionList::path) << "%SystemDrive%\\"
                                 << ""
                                 << "refuse";
        QTest::addRow("refused address") << int(ExclusionList::ip) << "0.0.0.0/0"
                                         << ""
                                         << "refuse";
        // Report notation does not hide a blanket target: it is judged once the notation is gone.
        QTest::addRow("device for the system drive") << int(ExclusionList::path) << "file:_C:\\*.*"
                                                     << ""
                                                     << "refuse";
        QTest::addRow("container of the system drive") << int(ExclusionList::asr) << "containerfile:_C:\\->x.exe"
                                                       << ""
                                                       << "refuse";
        QTest::addRow("line break inside") << int(ExclusionList::path) << "C:\\a\nC:\\b"
                                           << ""
                                           << "refuse";
        QTest::addRow("protected folder on the system drive") << int(ExclusionList::cfa_protected_folder) << "C:\\"
                                                              << ""
                                                              << "refuse";
        // One trimming rule: what the check judges is what the builder writes.
        QTest::addRow("no-break spaces and a byte-order mark") << int(ExclusionList::path) << "\ufeff D:\\VMs\u00a0"
                                                               << "D:\\VMs"
                                                               << "fine";
        QTest::addRow("an ideographic space around a drive") << int(ExclusionList::asr) << "\u3000C:\\\u3000"
                                                             << ""
                                                             << "refuse";
        QTest::addRow("extension with a thin space") << int(ExclusionList::extension) << "\u2009.exe\u2009"
                                                     << ".exe"
                                                     << "warn";
        QTest::addRow("address with a zero-width space") << int(ExclusionList::ip) << "\u200b10.0.0.1"
                                                         << "10.0.0.1"
                                                         << "fine";
        QTest::addRow("report notation behind blanks") << int(ExclusionList::path) << "\u00a0file:_D:\\Tools\\a.zip->x"
                                                       << "D:\\Tools\\a.zip"
                                                       << "fine";
    }
    void the_builder_gate()
    {
        QFETCH(int, list);
        QFETCH(QString, input);
        QFETCH(QString, value);
        QFETCH(QString, verdict);
        try
        {
            const GatedTarget gated = gate_exclusion_target(static_cast<ExclusionList>(list), input.toStdString());
            QCOMPARE(q(gated.value), value);
            QCOMPARE(q(std::string(verdict_name(gated.verdict.verdict))), verdict);
        }
        catch (const ExclusionRefused& e)
        {
            QCOMPARE(verdict, QStringLiteral("refuse"));
            QVERIFY2(QString::fromUtf8(e.what()).startsWith(QStringLiteral("exclusion target '")), e.what());
        }
    }

    void nothing_left_is_an_empty_target()
    {
        for (const char* input : {"->x", "   ", "file:_", "\u00a0\u200b", "\ufeff->x"})
            QVERIFY_THROWS_EXCEPTION(EmptyExclusionTarget, gate_exclusion_target(ExclusionList::path, input));
        QVERIFY_THROWS_EXCEPTION(EmptyExclusionTarget, gate_exclusion_target(ExclusionList::ip, std::nullopt));
    }

    void code_runners_by_file_name_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("runner");
        QTest::addRow("MSBuild") << "C:\\Windows\\Microsoft.NET\\Framework64\\v4.0.30319\\MSBuild.exe" << true;
        QTest::addRow("powershell_ise, forward slashes")
            << "C:/Windows/System32/WindowsPowerShell/v1.0/powershell_ise.exe" << true;
        QTest::addRow("installutil") << "InstallUtil.exe" << true;
        QTest::addRow("only named like one") << "C:\\Tools\\mycmd.exe" << false;
        QTest::addRow("a folder named like one") << "C:\\Tools\\cmd.exe\\tool.exe" << false;
    }
    void code_runners_by_file_name()
    {
        QFETCH(QString, path);
        QFETCH(bool, runner);
        QCOMPARE(is_code_runner(path.toStdString()), runner);
    }

    void windows_paths_resolve_as_windows_resolves_them_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("resolved");
        QTest::addRow("dots above") << "C:\\Program Files\\..\\Users\\x\\AppData\\Local\\Temp\\evil.exe"
                                    << "c:\\Users\\x\\AppData\\Local\\Temp\\evil.exe";
        QTest::addRow("device prefix") << "\\\\?\\C:\\Windows\\System32\\spool\\PRINTERS\\a.exe"
                                       << "c:\\Windows\\System32\\spool\\PRINTERS\\a.exe";
        QTest::addRow("admin share") << "\\\\localhost\\c$\\Windows\\Tasks\\a.exe"
                                     << "c:\\Windows\\Tasks\\a.exe";
        QTest::addRow("not a path") << " x/y "
                                    << "x\\y";
    }
    void windows_paths_resolve_as_windows_resolves_them()
    {
        QFETCH(QString, path);
        QFETCH(QString, resolved);
        QCOMPARE(q(normalize_windows_path(path.toStdString())), resolved);
    }
};

QTEST_GUILESS_MAIN(TestExclusionCheck)
#include "tst_exclusion_check.moc"
