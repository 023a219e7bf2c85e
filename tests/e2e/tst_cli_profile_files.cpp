// cvn-test-label: integration
// Profile files as administrators bring them: written by Windows PowerShell 5.1 (Out-File and > write UTF-16
// with a byte-order mark), by an editor (UTF-8, with or without a mark), for a later version of the format, or
// with a Disable... flag in a hand-edited form. The real cvn program reads them against the stand-in.
#include "cli_run.h"
#include "cvn_test.h"
#include "sim_case.h"

#include <QTest>

#include <fstream>
#include <memory>
#include <string>

using cvn::json;
using cvn::test::CliRun;
using cvn::test::run_cvn;

namespace
{
QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

// The profile's text in one of the forms Windows tools write.
std::string encoded(const std::string& utf8, const QString& form)
{
    // Any form other than the two UTF-8 ones is written as UTF-16, and only the exact "UTF-16 LE
    // BOM" form gives little-endian, so every other leftover form comes out big-endian.
    if (form == QLatin1String("UTF-8"))
        return utf8;
    if (form == QLatin1String("UTF-8 BOM"))
        return "\xef\xbb\xbf" + utf8;
    const bool little = form == QLatin1String("UTF-16 LE BOM");
    std::string out = little ? "\xff\xfe" : "\xfe\xff";
    // Iterating a QString walks UTF-16 code units, so a character beyond the Basic Multilingual
    // Plane arrives as two surrogate units and is written as four bytes; 'A' (0x0041) becomes 0x41
    // 0x00 in LE and 0x00 0x41 in BE.
    for (const QChar c : QString::fromStdString(utf8))
    {
        const char high = static_cast<char>(c.unicode() >> 8);
        const char low = static_cast<char>(c.unicode() & 0xFF);
        out += little ? low : high;
        out += little ? high : low;
    }
    return out;
}

// What a plan planned, as "setting_key=new_value" lines.
QStringList planned(const json& report)
{
    QStringList out;
    // new_value goes through dump(), so strings keep their JSON quotes and escapes while booleans
    // and numbers appear bare, which is why the expected lists mix email_scanning=true with quoted
    // ASR values.
    for (const json& a : report.at("plan").at("actions"))
        out << q(a.at("setting_key").get<std::string>() + "=" + a.at("new_value").dump());
    return out;
}
} // namespace

// Qt Test case that runs the cvn import-profile command on profile files written in several
// encodings or with bad content, then checks the JSON report, the simulated preferences and the
// journal.
class TestCliProfileFiles : public QObject
{
    Q_OBJECT

    std::unique_ptr<cvn::test::SimCase> m_sim;

    // Always writes the same profile.json in the current case's root, truncating it; binary mode
    // keeps the \r\n line ends and the UTF-16 bytes exactly as given.
    std::filesystem::path write_profile(const std::string& bytes) const
    {
        const std::filesystem::path file = m_sim->root() / "profile.json";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before cvn reads it.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        return file;
    }

private Q_SLOTS:
    // Qt calls init and cleanup around every data row, so each row gets a fresh SimCase and starts
    // from that case's own preferences and journal.
    void init() { m_sim = std::make_unique<cvn::test::SimCase>(); }
    void cleanup() { m_sim.reset(); }

    void every_encoding_imports_alike_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addRow("UTF-8") << "UTF-8";
        QTest::addRow("UTF-8 with a byte-order mark") << "UTF-8 BOM";
        QTest::addRow("UTF-16 LE with a byte-order mark (Out-File, >)") << "UTF-16 LE BOM";
        QTest::addRow("UTF-16 BE with a byte-order mark") << "UTF-16 BE BOM";
    }
    void every_encoding_imports_alike()
    {
        QFETCH(QString, form);
        // Non-ASCII in the name (a letter beyond the Basic Multilingual Plane among them) and in a path, and the
        // line ends Out-File writes.
        const std::string text = "{\r\n  \"name\": \"B\xc3\xbcro-H\xc3\xa4rtung \xf0\x9f\x9b\xa1\",\r\n"
                                 "  \"version\": 1,\r\n"
                                 "  \"mpPreference\": {\"DisableEmailScanning\": false, \"CloudBlockLevel\": 2},\r\n"
                                 "  \"asrRules\": {\"e6db77e5-3df2-4cf1-b95a-636979351e5b\": \"AuditMode\"},\r\n"
                                 "  \"asrOnlyExclusions\": [\"D:\\\\Werkzeuge\\\\Pr\xc3\xbc"
                                 "fung\"]\r\n}\r\n";
        // The same UTF-8 text is written in each row, so every row must produce an identical
        // report once cvn has decoded the file.
        const std::filesystem::path file = write_profile(encoded(text, form));
        const CliRun r = run_cvn({"import-profile", q(file.string()), "--dry-run", "--json"});
        QVERIFY2(r.code == 0, r.describe().c_str());
        const json report = r.document();
        QVERIFY2(!report.is_discarded(), r.describe().c_str());
        // --dry-run only plans the import, so outcome is dry_run and nothing is applied.
        QCOMPARE(q(report.at("outcome").get<std::string>()), QStringLiteral("dry_run"));
        QCOMPARE(q(report.at("profile").get<std::string>()), q("B\xc3\xbcro-H\xc3\xa4rtung \xf0\x9f\x9b\xa1"));
        // DisableEmailScanning false is planned as email_scanning=true, so the flag is inverted.
        // The doubled backslashes in the C++ literal form one JSON escape, and dump() writes that
        // same escape back.
        QCOMPARE(planned(report),
                 (QStringList{QStringLiteral("email_scanning=true"), QStringLiteral("cloud_block_level=2"),
                              QStringLiteral("asr:e6db77e5-3df2-4cf1-b95a-636979351e5b=\"AuditMode\""),
                              q("asr:exclusion:global=\"D:\\\\Werkzeuge\\\\Pr\xc3\xbc"
                                "fung\"")}));
        // An empty skipped list shows that every entry survived decoding, including the non-ASCII
        // exclusion path.
        CVN_COMPARE_JSON(report.at("plan").at("skipped"), json::array());
    }

    void broken_files_are_refused_before_anything_runs_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("message"); // after "Invalid profile: {file}: "
        // The explicit length is needed because the bytes contain NULs, which would otherwise cut
        // the array short. The head is 20 bytes, so the first appended unit starts at byte 20, the
        // offset the expected message names.
        const QByteArray utf16_head("\xff\xfe{\0\"\0n\0a\0m\0e\0\"\0:\0\"\0", 20);
        QTest::addRow("UTF-16 with an unpaired surrogate")
            << utf16_head + QByteArray("\x3d\xd8\"\0}\0", 6) << "en"
            << "not valid UTF-16 LE text: an unpaired surrogate (byte 20)";
        // Seven more bytes after the even-length head leave an odd total.
        QTest::addRow("UTF-16 with an odd number of bytes")
            << utf16_head + QByteArray("x\0\"\0}\0\n", 7) << "en"
            << "not valid UTF-16 LE text: an odd number of bytes (the last character is cut off)";
        QTest::addRow("UTF-16 with an unpaired surrogate, German run")
            << QByteArray("\xfe\xff\0{\0}\xdc\0", 8) << "de"
            << "kein gültiger UTF-16 BE-Text: ein unvollständiges "
               "Surrogatpaar (Byte 6)";
        // A number version and a string version are reported differently: the string keeps its
        // quotes in the message.
        QTest::addRow("a later version") << QByteArray(R"({"name": "next", "version": 3, "mpPreference": {}})") << "en"
                                         << "Profile version 3 is not understood; this program reads version 1.";
        QTest::addRow("a later version as text")
            << QByteArray(R"({"name": "next", "version": "2"})") << "en"
            << "Profile version '2' is not understood; this program reads version 1.";
        QTest::addRow("a later version, German run")
            << QByteArray(R"({"version": 3})") << "de"
            << "Die Profilversion 3 wird nicht verstanden; dieses Programm liest Version 1.";
    }
    void broken_files_are_refused_before_anything_runs()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, lang);
        QFETCH(QString, message);
        const std::filesystem::path file = write_profile(bytes.toStdString());
        const json before = m_sim->prefs();
        // --yes rather than --dry-run, so a file that got past validation would really be applied;
        // the checks below show the refusal comes first.
        const CliRun r = run_cvn({"import-profile", q(file.string()), "--yes", "--json", "--lang", lang});
        // A refused profile exits with code 2 and the error kind "usage".
        QVERIFY2(r.code == 2, r.describe().c_str());
        const json report = r.document();
        CVN_COMPARE_JSON(report.at("error").at("kind"), json("usage"));
        // The prefix before the file path follows the --lang value, as the message text after it
        // does.
        const QString prefix =
            lang == QLatin1String("de") ? QStringLiteral("Ungültiges Profil: ") : QStringLiteral("Invalid profile: ");
        QCOMPARE(q(report.at("error").at("message").get<std::string>()), prefix + q(file.string()) + ": " + message);
        // Unchanged preferences and an empty journal mean the refusal came before any setting was
        // touched.
        CVN_COMPARE_JSON(m_sim->prefs(), before);
        QVERIFY(m_sim->machine()["journal"].empty());
    }

    void disable_flags_take_only_json_booleans()
    {
        // Like every other invalid value of a profile: the entry is skipped as invalid, naming the parameter
        // and the value, and the rest is planned.
        const std::filesystem::path file = write_profile(R"({"name": "hand-edited", "mpPreference": {
            "DisableRealtimeMonitoring": "true", "DisableArchiveScanning": 1, "DisableScriptScanning": null,
            "DisableBehaviorMonitoring": "false", "DisableEmailScanning": false}})");
        // A dry run that skips invalid entries still exits with 0; the bad values show up only in
        // the report.
        const CliRun r = run_cvn({"import-profile", q(file.string()), "--dry-run", "--json"});
        QVERIFY2(r.code == 0, r.describe().c_str());
        const json report = r.document();
        // Only the real JSON false survives, planned inverted as email_scanning=true. The strings
        // "true" and "false", the number 1 and null are each refused.
        QCOMPARE(planned(report), QStringList{QStringLiteral("email_scanning=true")});
        // Each skipped entry is reported under the setting's key, with reason "invalid" and a
        // detail naming the original parameter and the rejected value as cvn prints it, so null
        // appears as None.
        const auto skipped = [](const char* key, const char* detail) {
            return json{{"key", key}, {"reason", "invalid"}, {"detail", detail}};
        };
        CVN_COMPARE_JSON(
            report.at("plan").at("skipped"),
            (json{
                skipped("realtime_monitoring",
                        "DisableRealtimeMonitoring: expected a JSON boolean (true or false), got 'true'"),
                skipped("archive_scanning", "DisableArchiveScanning: expected a JSON boolean (true or false), got 1"),
                skipped("script_scanning", "DisableScriptScanning: expected a JSON boolean (true or false), got None"),
                skipped("behavior_monitoring",
                        "DisableBehaviorMonitoring: expected a JSON boolean (true or false), got 'false'")}));
    }
};

// Q_OBJECT is declared in this .cpp file, so the moc output must be included here.
// QTEST_GUILESS_MAIN provides main() without a GUI application.
QTEST_GUILESS_MAIN(TestCliProfileFiles)
#include "tst_cli_profile_files.moc"
