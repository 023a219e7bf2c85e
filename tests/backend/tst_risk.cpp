// cvn-test-label: unit
#include "backend/risk.h"

#include "backend/powershell.h"
#include "cvn_test.h"
#include "fixed_output_invoker.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

using cvn::json;
using namespace cvn::backend;

namespace
{
Environment env_of(const QStringList& pairs)
{
    Environment env;
    for (const QString& pair : pairs)
    {
        const auto eq = pair.indexOf(QLatin1Char('='));
        env[pair.left(eq).toStdString()] = pair.mid(eq + 1).toStdString();
    }
    return env;
}

// Answers each launch from the paths its decoded script names: every requested path is reported with the given
// status, so a path that never reached a launch stays check failed. Records each launch's command-line length.
class BatchInvoker : public RawInvoker
{
public:
    explicit BatchInvoker(std::vector<std::string> known, int fail_from = -1)
        : m_known(std::move(known)), m_fail_from(fail_from)
    {}

    PSResult invoke(const std::vector<std::string>& argv, int, const Environment&) override
    {
        std::size_t length = 0;
        for (const std::string& a : argv)
            length += static_cast<std::size_t>(QString::fromStdString(a).size()) + 1;
        lengths.push_back(length);
        if (m_fail_from >= 0 && static_cast<int>(lengths.size()) > m_fail_from)
            return PSResult{1, {}, "boom"};
        const std::string script = decode_command(argv.back());
        json rows = json::array();
        for (const std::string& p : m_known)
        {
            if (script.find(ps_quote(p)) != std::string::npos)
                rows.push_back(json{{"Path", p}, {"Status", "Valid"}, {"Signer", "CN=Test"}});
        }
        return PSResult{0, "\xEF\xBB\xBF" + rows.dump() + "\r\n", {}};
    }

    std::vector<std::size_t> lengths;

private:
    std::vector<std::string> m_known;
    int m_fail_from;
};

// Any launch is a fault for the cases that must start no process.
class NoLaunch : public RawInvoker
{
public:
    PSResult invoke(const std::vector<std::string>&, int, const Environment&) override
    {
        ++calls;
        return PSResult{0, "[]", {}};
    }
    int calls = 0;
};

std::string long_path(int i, std::size_t length)
{
    std::string p = "C:\\Build\\" + std::to_string(i) + "\\";
    p += std::string(length - p.size() - 4, 'x');
    return p + ".exe";
}
} // namespace

class TestRisk : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void path_trust_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("env");
        QTest::addColumn<QString>("expected");

        const QStringList profile{"USERPROFILE=C:\\Users\\user1"};
        QTest::addRow("forward slashes into Downloads")
            << "C:/Users/user1/Downloads/setup.exe" << profile << "suspicious";
        QTest::addRow("no profile, no root") << "C:/Users/user1/Downloads/setup.exe" << QStringList{} << "neutral";
        QTest::addRow("profile root with trailing separator")
            << "c:\\users\\user1\\downloads\\a.exe" << QStringList{"USERPROFILE=C:\\Users\\user1\\"} << "suspicious";
        QTest::addRow("local temp under the profile")
            << "C:\\Users\\user1\\AppData\\Local\\Temp\\x\\a.exe" << profile << "suspicious";
        QTest::addRow("elsewhere in the profile") << "C:\\Users\\user1\\Documents\\a.exe" << profile << "neutral";
        QTest::addRow("PUBLIC") << "C:\\Users\\Public\\a.exe" << QStringList{"PUBLIC=C:\\Users\\Public"}
                                << "suspicious";
        QTest::addRow("TMP") << "D:\\tmp\\a.exe" << QStringList{"TMP=D:\\tmp"} << "suspicious";
        QTest::addRow("letter case beyond ASCII")
            << "c:\\users\\JÖRG\\downloads\\a.exe" << QStringList{"USERPROFILE=C:\\Users\\jörg"} << "suspicious";

        QTest::addRow("mixed-case variable name")
            << "C:\\Program Files\\App\\app.exe" << QStringList{"ProgramFiles=C:\\Program Files"} << "trusted";
        QTest::addRow("x86 folder is not under Program Files")
            << "C:\\Program Files (x86)\\x.exe" << QStringList{"PROGRAMFILES=C:\\Program Files"} << "neutral";
        QTest::addRow("x86 folder with its own root")
            << "C:\\Program Files (x86)\\x.exe"
            << QStringList{"PROGRAMFILES=C:\\Program Files", "ProgramFiles(x86)=C:\\Program Files (x86)"} << "trusted";
        QTest::addRow("ProgramW6432") << "C:\\Program Files\\a.exe" << QStringList{"PROGRAMW6432=C:\\Program Files"}
                                      << "trusted";
        QTest::addRow("probe in other letter case")
            << "c:\\PROGRAM FILES\\app.exe" << QStringList{"PROGRAMFILES=C:\\Program Files"} << "trusted";

        const QStringList windows{"TEMP=C:\\Windows\\Temp", "SYSTEMROOT=C:\\Windows"};
        QTest::addRow("TEMP inside SYSTEMROOT wins") << "C:\\Windows\\Temp\\a.exe" << windows << "suspicious";
        QTest::addRow("System32 is trusted") << "C:\\Windows\\System32\\a.exe" << windows << "trusted";
        QTest::addRow("probe equal to a root") << "C:\\Windows" << QStringList{"SYSTEMROOT=C:\\Windows\\"} << "trusted";
        QTest::addRow("root without separator, probe with")
            << "C:\\Windows\\" << QStringList{"SYSTEMROOT=C:\\Windows"} << "trusted";

        // Ordinary users can write to these, though they lie inside the Windows folder.
        const QStringList root{"SYSTEMROOT=C:\\Windows"};
        QTest::addRow("Windows Temp without TEMP") << "C:\\Windows\\Temp\\a.exe" << root << "suspicious";
        QTest::addRow("Windows Tasks") << "C:\\Windows\\Tasks\\a.exe" << root << "suspicious";
        QTest::addRow("Windows Tracing") << "c:\\windows\\tracing\\a.dll" << root << "suspicious";
        QTest::addRow("spool color folder")
            << "C:\\Windows\\System32\\spool\\drivers\\color\\a.exe" << root << "suspicious";
        QTest::addRow("spool drivers themselves")
            << "C:\\Windows\\System32\\spool\\drivers\\x64\\a.dll" << root << "trusted";
        QTest::addRow("folder named like Tasks") << "C:\\Windows\\TasksHost\\a.exe" << root << "trusted";

        // Classified as Windows resolves the path, never by its text: dots, namespace prefixes, trailing dots and
        // administrative shares cannot carry a file out of a staging area into a trusted root.
        const QStringList standard{"PROGRAMFILES=C:\\Program Files", "SYSTEMROOT=C:\\Windows",
                                   "USERPROFILE=C:\\Users\\x"};
        QTest::addRow("dots from Program Files into Temp")
            << "C:\\Program Files\\..\\Users\\x\\AppData\\Local\\Temp\\evil.exe" << standard << "suspicious";
        QTest::addRow("dots from System32 into Tasks")
            << "C:\\Windows\\System32\\..\\Tasks\\evil.exe" << standard << "suspicious";
        QTest::addRow("dots out of Program Files")
            << "C:\\Program Files\\App\\..\\..\\Tools\\a.exe" << standard << "neutral";
        QTest::addRow("long-path prefix into System32 Tasks")
            << "\\\\?\\C:\\Windows\\System32\\Tasks\\evil.exe" << standard << "suspicious";
        QTest::addRow("spool PRINTERS") << "C:\\Windows\\System32\\spool\\PRINTERS\\evil.exe" << standard
                                        << "suspicious";
        QTest::addRow("trailing dots and blanks") << "C:\\Windows\\Tasks. \\evil.exe" << standard << "suspicious";
        QTest::addRow("administrative share")
            << "\\\\localhost\\C$\\Users\\x\\Downloads\\a.exe" << standard << "suspicious";
        QTest::addRow("device prefix into Program Files")
            << "\\??\\C:\\Program Files\\App\\app.exe" << standard << "trusted";

        QTest::addRow("empty path") << "" << windows << "neutral";
        QTest::addRow("blank path") << "   " << windows << "neutral";
        QTest::addRow("blank root matches nothing")
            << "\\\\server\\share\\tool.exe" << QStringList{"PROGRAMFILES=   ", "TEMP="} << "neutral";
    }

    void path_trust()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, env);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(classify_path_trust(path.toStdString(), env_of(env))), expected);
    }

    void absent_path_is_neutral()
    {
        QCOMPARE(QString::fromStdString(classify_path_trust(std::nullopt, env_of({"SYSTEMROOT=C:\\Windows"}))),
                 QStringLiteral("neutral"));
    }

    // Off Windows the machine's folders are the stand-in's known folders; a process environment that names other
    // folders (as a user could set it on Windows) plays no part.
    void machine_roots_use_the_known_folders()
    {
        QTemporaryDir dir;
        const QString machine = dir.filePath(QStringLiteral("machine.json"));
        QFile file(machine);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"known_folders": {"program_files": "C:\\Program Files", "windows": "C:\\Windows",
                       "user_profile": "C:\\Users\\u", "public": "C:\\Users\\Public",
                       "temp": "C:\\Users\\u\\AppData\\Local\\Temp"}})");
        file.close();
        qputenv("CVN_SIM_MACHINE", machine.toUtf8());
        qputenv("ProgramFiles", "C:\\Users\\u\\Downloads");
        qputenv("USERPROFILE", "C:\\Elsewhere");
        const TrustRoots roots = system_trust_roots();
        qunsetenv("CVN_SIM_MACHINE");
        qunsetenv("ProgramFiles");
        qunsetenv("USERPROFILE");
        const std::pair<const char*, const char*> cases[] = {
            {"C:\\Program Files\\a\\a.exe", "trusted"},
            {"C:\\Windows\\Tasks\\a.exe", "suspicious"},
            {"C:\\Users\\u\\Downloads\\a.exe", "suspicious"},
            {"C:\\Users\\u\\AppData\\Local\\Temp\\x\\a.exe", "suspicious"},
            {"C:\\Users\\Public\\a.exe", "suspicious"},
            {"C:\\Elsewhere\\Downloads\\a.exe", "neutral"},
        };
        for (const auto& [path, trust] : cases)
            QCOMPARE(QString::fromStdString(classify_path_trust(path, roots)), QString::fromLatin1(trust));
    }

    // A folder that non-administrators can write is never trusted, whatever root it lies in; where its rights
    // cannot be told, the class stays.
    void folder_rights_lower_trust()
    {
        QTemporaryDir dir;
        const QString machine = dir.filePath(QStringLiteral("machine.json"));
        QFile file(machine);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"user_writable_folders": ["C:\\Program Files\\OpenTool"]})");
        file.close();
        qputenv("CVN_SIM_MACHINE", machine.toUtf8());
        const std::pair<const char*, const char*> cases[] = {
            {"C:\\Program Files\\OpenTool\\bin\\tool.exe", "neutral"},
            {"C:\\Program Files\\OpenTool\\tool.exe", "neutral"},
            {"C:\\Program Files\\Vendor\\app.exe", "trusted"},
        };
        for (const auto& [path, expected] : cases)
            QCOMPARE(QString::fromStdString(trust_with_folder_rights(TRUST_TRUSTED, path)),
                     QString::fromLatin1(expected));
        QCOMPARE(QString::fromStdString(trust_with_folder_rights(TRUST_SUSPICIOUS, "C:\\Program Files\\Vendor\\a.exe")),
                 QStringLiteral("suspicious"));
        QCOMPARE(QString::fromStdString(trust_with_folder_rights(TRUST_NEUTRAL, "C:\\Program Files\\OpenTool\\a.exe")),
                 QStringLiteral("neutral"));
        qunsetenv("CVN_SIM_MACHINE");
    }

    void tiers_data()
    {
        QTest::addColumn<QString>("signature");
        QTest::addColumn<QString>("trust");
        QTest::addColumn<QString>("tier");
        const char* rows[][4] = {
            {"valid", "trusted", "low"},
            {"valid", "neutral", "medium"},
            {"valid", "suspicious", "high"},
            {"unsigned", "trusted", "medium"},
            {"unsigned", "neutral", "medium"},
            {"unsigned", "suspicious", "high"},
            {"file_missing", "trusted", "high"},
            {"file_missing", "neutral", "high"},
            {"file_missing", "suspicious", "high"},
            {"check_failed", "trusted", "high"},
            {"check_failed", "neutral", "high"},
            {"check_failed", "suspicious", "high"},
            {"something else", "trusted", "medium"},
            {"something else", "suspicious", "high"},
        };
        for (const auto& r : rows)
            QTest::addRow("%s in %s", r[0], r[1]) << r[0] << r[1] << r[2];
    }

    void tiers()
    {
        QFETCH(QString, signature);
        QFETCH(QString, trust);
        QFETCH(QString, tier);
        QCOMPARE(QString::fromStdString(assess(signature.toStdString(), trust.toStdString())), tier);
    }

    void script_hosts_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("tier");
        QTest::addRow("Windows PowerShell") << "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"
                                            << "high";
        QTest::addRow("pwsh, forward slashes, upper case") << "C:/Program Files/PowerShell/7/PWSH.EXE"
                                                           << "high";
        QTest::addRow("cmd") << "C:\\Windows\\System32\\cmd.exe"
                             << "high";
        QTest::addRow("rundll32 in SysWOW64") << "C:\\Windows\\SysWOW64\\rundll32.exe"
                                              << "high";
        // The general code runners: each runs whatever project, script or library it is handed.
        QTest::addRow("MSBuild") << "C:\\Windows\\Microsoft.NET\\Framework64\\v4.0.30319\\MSBuild.exe"
                                 << "high";
        QTest::addRow("PowerShell ISE") << "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell_ise.exe"
                                        << "high";
        QTest::addRow("InstallUtil") << "C:\\Windows\\Microsoft.NET\\Framework64\\v4.0.30319\\InstallUtil.exe"
                                     << "high";
        for (const char* host : {"wscript.exe", "cscript.exe", "mshta.exe", "regsvr32.exe"})
            QTest::addRow("%s", host) << QString::fromLatin1("C:\\Windows\\System32\\") + QLatin1String(host) << "high";
        QTest::addRow("a name that only ends like one") << "C:\\Program Files\\Tools\\mycmd.exe"
                                                        << "low";
        QTest::addRow("a folder named like one") << "C:\\Program Files\\cmd.exe\\tool.exe"
                                                 << "low";
        QTest::addRow("an ordinary program") << "C:\\Program Files\\App\\app.exe"
                                             << "low";
    }

    void script_hosts()
    {
        // Validly signed and in a trusted root: only the host rule can raise the tier.
        QFETCH(QString, path);
        QFETCH(QString, tier);
        QCOMPARE(QString::fromStdString(assess_path(SIG_VALID, TRUST_TRUSTED, path.toStdString())), tier);
    }

    void status_mapping_data()
    {
        QTest::addColumn<QString>("status"); // JSON
        QTest::addColumn<QString>("expected");
        QTest::addRow("Valid") << "\"Valid\""
                               << "valid";
        QTest::addRow("padded and lower case") << "\"  valid \""
                                               << "valid";
        QTest::addRow("NotSigned") << "\"NotSigned\""
                                   << "unsigned";
        QTest::addRow("missing") << "\"missing\""
                                 << "file_missing";
        for (const char* s :
             {"HashMismatch", "NotTrusted", "UnknownError", "NotSupportedFileFormat", "Incompatible", "error", ""})
            QTest::addRow("%s", s) << QString::fromStdString(json(s).dump()) << "check_failed";
        QTest::addRow("null") << "null"
                              << "check_failed";
        QTest::addRow("a number") << "0"
                                  << "check_failed";
    }

    void status_mapping()
    {
        QFETCH(QString, status);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(map_signature_status(json::parse(status.toStdString()))), expected);
    }

    void batch_output_data()
    {
        // Requested: C:\A\a.exe and C:\B\b.exe. Expected: their statuses (and a's signer) as JSON.
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("expected");
        const QString both_failed =
            "{\"C:\\\\A\\\\a.exe\":[\"check_failed\",null],\"C:\\\\B\\\\b.exe\":[\"check_failed\",null]}";
        QTest::addRow("array of rows")
            << "[{\"Path\":\"C:\\\\A\\\\a.exe\",\"Status\":\"Valid\",\"Signer\":\"CN=Vendor\"},"
               "{\"Path\":\"C:\\\\B\\\\b.exe\",\"Status\":\"NotSigned\",\"Signer\":null}]"
            << "{\"C:\\\\A\\\\a.exe\":[\"valid\",\"CN=Vendor\"],\"C:\\\\B\\\\b.exe\":[\"unsigned\",null]}";
        QTest::addRow("single object")
            << "{\"Path\":\"C:\\\\B\\\\b.exe\",\"Status\":\"missing\",\"Signer\":null}"
            << "{\"C:\\\\A\\\\a.exe\":[\"check_failed\",null],\"C:\\\\B\\\\b.exe\":[\"file_missing\",null]}";
        QTest::addRow("byte-order mark and line end")
            << "\xEF\xBB\xBF[{\"Path\":\"C:\\\\A\\\\a.exe\",\"Status\":\"Valid\",\"Signer\":\"\"}]\r\n"
            << "{\"C:\\\\A\\\\a.exe\":[\"valid\",null],\"C:\\\\B\\\\b.exe\":[\"check_failed\",null]}";
        QTest::addRow("not JSON") << "Get-AuthenticodeSignature : access denied" << both_failed;
        QTest::addRow("empty output") << "" << both_failed;
        QTest::addRow("a number") << "42" << both_failed;
        QTest::addRow("path in other letter case")
            << "[{\"Path\":\"c:\\\\a\\\\A.EXE\",\"Status\":\"Valid\",\"Signer\":\"CN=X\"}]" << both_failed;
        QTest::addRow("unrequested path and non-objects")
            << "[1,\"x\",null,{\"Path\":\"C:\\\\Z\\\\z.exe\",\"Status\":\"Valid\"},{\"Status\":\"Valid\"},"
               "{\"Path\":\"C:\\\\B\\\\b.exe\",\"Status\":\"HashMismatch\",\"Signer\":\"CN=Y\"}]"
            << "{\"C:\\\\A\\\\a.exe\":[\"check_failed\",null],\"C:\\\\B\\\\b.exe\":[\"check_failed\",\"CN=Y\"]}";
        QTest::addRow("row without status")
            << "[{\"Path\":\"C:\\\\A\\\\a.exe\",\"Signer\":\"CN=X\"}]"
            << "{\"C:\\\\A\\\\a.exe\":[\"check_failed\",\"CN=X\"],\"C:\\\\B\\\\b.exe\":[\"check_failed\",null]}";
    }

    void batch_output()
    {
        QFETCH(QString, raw);
        QFETCH(QString, expected);
        const auto records =
            signature_statuses({"C:\\A\\a.exe", "C:\\B\\b.exe", "C:\\A\\a.exe", ""}, json(raw.toStdString()));
        json actual = json::object();
        for (const auto& [path, record] : records)
            actual[path] = json::array({record.status, record.signer ? json(*record.signer) : json(nullptr)});
        CVN_COMPARE_JSON(actual, json::parse(expected.toStdString()));
    }

    void parsed_output_is_taken_as_is()
    {
        const json rows = json::array({json{{"Path", "C:\\A\\a.exe"}, {"Status", "NotSigned"}}});
        const auto records = signature_statuses({"C:\\A\\a.exe"}, rows);
        QCOMPARE(QString::fromStdString(records.at("C:\\A\\a.exe").status), QStringLiteral("unsigned"));
    }

    void nothing_to_check_starts_nothing()
    {
        auto invoker = std::make_shared<NoLaunch>();
        cvn::test::InvokerScope scope(invoker);
        QVERIFY(signature_statuses({}).empty());
        QVERIFY(signature_statuses({"", ""}).empty());
        QCOMPARE(invoker->calls, 0);
    }

    void one_launch_checks_every_path()
    {
        const std::vector<std::string> paths{"C:\\Program Files\\O'Brien\\tool.exe", "C:\\b.exe", "C:\\a.exe"};
        auto invoker = std::make_shared<BatchInvoker>(paths);
        cvn::test::InvokerScope scope(invoker);
        const auto records = signature_statuses({paths[0], paths[1], paths[2], paths[1]});
        QCOMPARE(invoker->lengths.size(), std::size_t(1));
        QCOMPARE(records.size(), std::size_t(3));
        for (const std::string& p : paths)
        {
            QCOMPARE(QString::fromStdString(records.at(p).status), QStringLiteral("valid"));
            QCOMPARE(QString::fromStdString(records.at(p).signer.value_or("")), QStringLiteral("CN=Test"));
        }
    }

    void batches_fit_the_command_line()
    {
        // Far more than one command line holds: each launch stays below the limit and every path is checked.
        std::vector<std::string> paths;
        for (int i = 0; i < 400; ++i)
            paths.push_back(long_path(i, 180));
        auto invoker = std::make_shared<BatchInvoker>(paths);
        cvn::test::InvokerScope scope(invoker);
        const auto records = signature_statuses(paths);
        QVERIFY(invoker->lengths.size() > 1);
        for (std::size_t length : invoker->lengths)
            QVERIFY2(length < WINDOWS_COMMAND_LINE_LIMIT, std::to_string(length).c_str());
        for (const std::string& p : paths)
            QCOMPARE(QString::fromStdString(records.at(p).status), QStringLiteral("valid"));
    }

    void a_path_too_long_for_any_launch_fails_closed()
    {
        const std::string huge = long_path(1, 20000);
        auto invoker = std::make_shared<BatchInvoker>(std::vector<std::string>{huge, "C:\\a.exe"});
        cvn::test::InvokerScope scope(invoker);
        const auto records = signature_statuses({huge, "C:\\a.exe"});
        QCOMPARE(QString::fromStdString(records.at(huge).status), QStringLiteral("check_failed"));
        QCOMPARE(QString::fromStdString(records.at("C:\\a.exe").status), QStringLiteral("valid"));
    }

    void failed_launches_fail_closed()
    {
        std::vector<std::string> paths;
        for (int i = 0; i < 400; ++i)
            paths.push_back(long_path(i, 180));
        // The first batch is answered, the second exits with an error: its paths and all later ones stay
        // check failed, and no further launch is attempted.
        auto invoker = std::make_shared<BatchInvoker>(paths, 1);
        cvn::test::InvokerScope scope(invoker);
        const auto records = signature_statuses(paths);
        QCOMPARE(invoker->lengths.size(), std::size_t(2));
        QCOMPARE(QString::fromStdString(records.at(paths.front()).status), QStringLiteral("valid"));
        QCOMPARE(QString::fromStdString(records.at(paths.back()).status), QStringLiteral("check_failed"));

        auto missing = std::make_shared<cvn::test::FixedOutputInvoker>(std::nullopt);
        cvn::test::InvokerScope none(missing);
        const auto unchecked = signature_statuses({"C:\\a.exe"});
        QCOMPARE(QString::fromStdString(unchecked.at("C:\\a.exe").status), QStringLiteral("check_failed"));
    }

    void script_quotes_every_path()
    {
        const std::string script = signature_script({"C:\\it's\\a.exe", "C:\\b.exe"});
        QVERIFY(script.find("$paths = @('C:\\it''s\\a.exe','C:\\b.exe')\r\n") != std::string::npos);
        QVERIFY(script.rfind(std::string(PSMODULEPATH_PIN) + std::string(PS_UTF8_PROLOG), 0) == 0);
        QVERIFY(script.find("ConvertTo-Json @($out) -Depth 3\r\n") != std::string::npos);
    }
};

QTEST_GUILESS_MAIN(TestRisk)
#include "tst_risk.moc"
