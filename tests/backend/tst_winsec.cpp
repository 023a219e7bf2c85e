// cvn-test-label: unit
#include "backend/winsec.h"

#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

using cvn::backend::AceEntry;
using cvn::backend::INHERIT_ONLY_ACE;
using Dacl = std::optional<std::vector<AceEntry>>;
Q_DECLARE_METATYPE(Dacl)

namespace
{
constexpr std::uint32_t FULL = 0x001F01FF;
constexpr std::uint32_t READ = 0x00120089;
constexpr int OBJECT_INHERIT = 0x01;
constexpr int CONTAINER_INHERIT = 0x02;
const std::string ADMINS = "S-1-5-32-544";
const std::string SYSTEM = "S-1-5-18";
const std::string USERS = "S-1-5-32-545";
const std::string EVERYONE = "S-1-1-0";
const std::string USER = "S-1-5-21-1111111111-2222222222-3333333333-1001";

AceEntry allow(const std::string& trustee, std::uint32_t mask)
{
    return AceEntry{0, mask, trustee};
}

// What the elevated writer leaves: Administrators and SYSTEM in full control,
// the calling user allowed to read.
std::vector<AceEntry> locked_dacl()
{
    return {allow(ADMINS, FULL), allow(SYSTEM, FULL), allow(USER, READ)};
}

std::vector<AceEntry> with(std::vector<AceEntry> dacl, const AceEntry& extra)
{
    dacl.push_back(extra);
    return dacl;
}

// Runs f and returns the FileIntegrityError message, or an empty text when it passed.
template <typename F> QString integrity_error(F f)
{
    try
    {
        f();
    }
    catch (const cvn::backend::FileIntegrityError& error)
    {
        return QString::fromStdString(error.what());
    }
    return {};
}

void write_file(const std::filesystem::path& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}
} // namespace

class TestWinsec : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void check_description_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<Dacl>("dacl");
        QTest::addColumn<QString>("expected");

        const QString admins = QString::fromStdString(ADMINS);
        QTest::addRow("administrators owner, locked") << admins << Dacl(locked_dacl()) << QString();
        QTest::addRow("system owner, locked") << QString::fromStdString(SYSTEM) << Dacl(locked_dacl()) << QString();
        QTest::addRow("user owner") << QString::fromStdString(USER) << Dacl(locked_dacl())
                                    << QStringLiteral("file owner is S-1-5-21-1111111111-2222222222-3333333333-1001 - "
                                                      "not Administrators/SYSTEM, so the file was not written by the "
                                                      "elevated helper");
        QTest::addRow("users group owner")
            << QString::fromStdString(USERS) << Dacl(locked_dacl())
            << QStringLiteral("file owner is S-1-5-32-545 - not Administrators/SYSTEM, so the file was not written by "
                              "the elevated helper");
        QTest::addRow("no owner") << QString() << Dacl(locked_dacl())
                                  << QStringLiteral("file owner is unknown - not Administrators/SYSTEM, so the file "
                                                    "was not written by the elevated helper");
        QTest::addRow("owner judged before the DACL")
            << QString::fromStdString(USER) << Dacl()
            << QStringLiteral("file owner is S-1-5-21-1111111111-2222222222-3333333333-1001 - not "
                              "Administrators/SYSTEM, so the file was not written by the elevated helper");
        QTest::addRow("NULL DACL") << admins << Dacl() << QStringLiteral("file has a NULL DACL (everyone full access)");
        QTest::addRow("empty DACL") << admins << Dacl(std::vector<AceEntry>{}) << QString();
        QTest::addRow("users delete only")
            << admins << Dacl(with(locked_dacl(), allow(USERS, 0x00010000)))
            << QStringLiteral("S-1-5-32-545 holds write access (mask 0x00010000) - the file is not admin-locked");
        QTest::addRow("everyone full control, mask in upper case")
            << admins << Dacl(with(locked_dacl(), allow(EVERYONE, FULL)))
            << QStringLiteral("S-1-1-0 holds write access (mask 0x001F01FF) - the file is not admin-locked");
        QTest::addRow("user generic write")
            << admins << Dacl(std::vector<AceEntry>{allow(USER, 0x40000000)})
            << QStringLiteral("S-1-5-21-1111111111-2222222222-3333333333-1001 holds write access (mask 0x40000000) - "
                              "the file is not admin-locked");
        QTest::addRow("user generic all")
            << admins << Dacl(std::vector<AceEntry>{allow(USER, 0x10000000)})
            << QStringLiteral("S-1-5-21-1111111111-2222222222-3333333333-1001 holds write access (mask 0x10000000) - "
                              "the file is not admin-locked");
        QTest::addRow("user may change the DACL")
            << admins << Dacl(std::vector<AceEntry>{allow(USER, READ | 0x00040000)})
            << QStringLiteral("S-1-5-21-1111111111-2222222222-3333333333-1001 holds write access (mask 0x00160089) - "
                              "the file is not admin-locked");
        QTest::addRow("users read and execute")
            << admins << Dacl(with(locked_dacl(), allow(USERS, 0x001200A9))) << QString();
        QTest::addRow("deny everyone full control")
            << admins << Dacl(with(locked_dacl(), AceEntry{1, FULL, EVERYONE})) << QString();
        QTest::addRow("audit and alarm entries")
            << admins << Dacl(std::vector<AceEntry>{AceEntry{2, FULL, EVERYONE}, AceEntry{3, FULL, EVERYONE}})
            << QString();
        QTest::addRow("object entry") << admins << Dacl(with(locked_dacl(), AceEntry{5, READ, std::string()}))
                                      << QStringLiteral("unexpected ACE type 5 in the DACL (fail closed)");
        QTest::addRow("inherit-only entry, even one that only reads")
            << admins << Dacl(with(locked_dacl(), AceEntry{0, READ, USERS, INHERIT_ONLY_ACE | OBJECT_INHERIT}))
            << QStringLiteral("inherit-only ACE in the DACL (fail closed)");
        QTest::addRow("inherit-only deny entry")
            << admins << Dacl(with(locked_dacl(), AceEntry{1, FULL, EVERYONE, INHERIT_ONLY_ACE}))
            << QStringLiteral("inherit-only ACE in the DACL (fail closed)");
        QTest::addRow("inheritable entry that applies here too")
            << admins << Dacl(with(locked_dacl(), AceEntry{0, READ, USERS, OBJECT_INHERIT | CONTAINER_INHERIT}))
            << QString();
        QTest::addRow("callback entry without write bits")
            << admins << Dacl(std::vector<AceEntry>{AceEntry{9, 0, std::string()}})
            << QStringLiteral("unexpected ACE type 9 in the DACL (fail closed)");
        QTest::addRow("unknown trustee with a write bit")
            << admins << Dacl(with(locked_dacl(), allow(std::string(), 0x00000002)))
            << QStringLiteral("an unknown trustee holds write access (mask 0x00000002) - the file is not admin-locked");
        QTest::addRow("unknown trustee reading")
            << admins << Dacl(with(locked_dacl(), allow(std::string(), READ))) << QString();
        QTest::addRow("first violation reported")
            << admins
            << Dacl(std::vector<AceEntry>{allow(USERS, 0x00000004), allow(EVERYONE, FULL), AceEntry{5, 0, ""}})
            << QStringLiteral("S-1-5-32-545 holds write access (mask 0x00000004) - the file is not admin-locked");
    }
    void check_description()
    {
        QFETCH(QString, owner);
        QFETCH(Dacl, dacl);
        QFETCH(QString, expected);
        QCOMPARE(integrity_error([&] { cvn::backend::check_admin_authored(owner.toStdString(), dacl); }), expected);
    }

    void validate_real_file_data()
    {
        QTest::addColumn<int>("owner"); // -1: the current user
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("expected");

        QTest::addRow("own file 0644") << -1 << 0644 << QString();
        QTest::addRow("own file 0600") << -1 << 0600 << QString();
        QTest::addRow("own file, group and others may read and run") << -1 << 0755 << QString();
        QTest::addRow("root's file 0644") << 0 << 0644 << QString();
        QTest::addRow("stranger's file 0644")
            << 4242 << 0644
            << QStringLiteral("file owner is S-1-5-21-1000-1000-1000-4242 - not Administrators/SYSTEM, so the file "
                              "was not written by the elevated helper");
        QTest::addRow("stranger's read-only file")
            << 4242 << 0400
            << QStringLiteral("file owner is S-1-5-21-1000-1000-1000-4242 - not Administrators/SYSTEM, so the file "
                              "was not written by the elevated helper");
        QTest::addRow("group writable")
            << -1 << 0664
            << QStringLiteral("S-1-5-32-545 holds write access (mask 0x0012019F) - the file is not admin-locked");
        QTest::addRow("group write only")
            << -1 << 0620
            << QStringLiteral("S-1-5-32-545 holds write access (mask 0x00120116) - the file is not admin-locked");
        QTest::addRow("world writable")
            << -1 << 0646
            << QStringLiteral("S-1-1-0 holds write access (mask 0x0012019F) - the file is not admin-locked");
        QTest::addRow("world writable and executable")
            << -1 << 0757
            << QStringLiteral("S-1-1-0 holds write access (mask 0x001201BF) - the file is not admin-locked");
        QTest::addRow("root's world-writable file")
            << 0 << 0666
            << QStringLiteral("S-1-5-32-545 holds write access (mask 0x0012019F) - the file is not admin-locked");
    }
    void validate_real_file()
    {
#ifdef Q_OS_WIN
        QSKIP("POSIX owners and mode bits");
#else
        QFETCH(int, owner);
        QFETCH(int, mode);
        QFETCH(QString, expected);
        if (owner >= 0 && ::geteuid() != 0)
            QSKIP("changing a file's owner needs root");

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::filesystem::path path = std::filesystem::path(dir.path().toStdString()) / "txn.result.json";
        write_file(path, "{\"nonce\": \"n\"}");
        if (owner >= 0)
            QCOMPARE(::chown(path.c_str(), static_cast<uid_t>(owner), static_cast<gid_t>(owner)), 0);
        QCOMPARE(::chmod(path.c_str(), static_cast<mode_t>(mode)), 0);

        std::optional<cvn::backend::OpenFile> file = cvn::backend::OpenFile::open(path);
        QVERIFY(file.has_value());
        QCOMPARE(integrity_error([&] { cvn::backend::validate_admin_authored(*file); }), expected);

        std::optional<std::string> content;
        QCOMPARE(integrity_error([&] { content = cvn::backend::read_admin_authored(path, 1000); }), expected);
        QCOMPARE(content.has_value(), expected.isEmpty());
        if (content)
            QCOMPARE(*content, std::string("{\"nonce\": \"n\"}"));
#endif
    }

    // A file swapped in at the path after opening changes nothing: the check
    // and the read both see the file that was opened.
    void check_and_read_use_the_open_handle()
    {
#ifdef Q_OS_WIN
        QSKIP("a file open for reading cannot be replaced on Windows");
#else
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::filesystem::path root(dir.path().toStdString());
        const std::filesystem::path path = root / "txn.result.json";
        write_file(path, "genuine");
        QCOMPARE(::chmod(path.c_str(), 0644), 0);
        std::optional<cvn::backend::OpenFile> file = cvn::backend::OpenFile::open(path);
        QVERIFY(file.has_value());

        write_file(root / "forged", "forged");
        QCOMPARE(::chmod((root / "forged").c_str(), 0666), 0);
        std::filesystem::rename(root / "forged", path);

        QCOMPARE(integrity_error([&] { cvn::backend::validate_admin_authored(*file); }), QString());
        QCOMPARE(file->read(1000), std::string("genuine"));
        QCOMPARE(integrity_error([&] { (void)cvn::backend::read_admin_authored(path, 1000); }),
                 QStringLiteral("S-1-5-32-545 holds write access (mask 0x0012019F) - the file is not admin-locked"));
#endif
    }

    void read_is_capped_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("cap");
        QTest::addColumn<int>("expected");
        QTest::addRow("empty file") << 0 << 1000000 << 0;
        QTest::addRow("below the cap") << 10 << 1000000 << 10;
        QTest::addRow("exactly the cap") << 1000000 << 1000000 << 1000000;
        QTest::addRow("one byte over the cap") << 1000001 << 1000000 << 1000000;
        QTest::addRow("several reads' worth") << 300000 << 1000000 << 300000;
    }
    void read_is_capped()
    {
        QFETCH(int, size);
        QFETCH(int, cap);
        QFETCH(int, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::filesystem::path path = std::filesystem::path(dir.path().toStdString()) / "big";
        std::string content(static_cast<std::size_t>(size), 'x');
        for (std::size_t i = 0; i < content.size(); i += 997)
            content[i] = static_cast<char>('a' + static_cast<int>(i % 26));
        write_file(path, content);
        std::filesystem::permissions(path, std::filesystem::perms(0644));

        const std::optional<std::string> got = cvn::backend::read_admin_authored(path, static_cast<std::size_t>(cap));
        QVERIFY(got.has_value());
        QCOMPARE(got->size(), static_cast<std::size_t>(expected));
        QVERIFY(*got == content.substr(0, static_cast<std::size_t>(expected)));
    }

    void missing_and_odd_paths()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::filesystem::path root(dir.path().toStdString());
        QVERIFY(!cvn::backend::OpenFile::open(root / "absent.json").has_value());
        QVERIFY(!cvn::backend::read_admin_authored(root / "absent.json", 100).has_value());
        QVERIFY(!cvn::backend::read_admin_authored(root / "no-folder" / "txn.result.json", 100).has_value());
        QVERIFY_THROWS_EXCEPTION(std::system_error, (void)cvn::backend::read_admin_authored(root, 100));
    }

    void process_facts()
    {
#ifdef Q_OS_WIN
        QVERIFY(cvn::backend::current_user_sid().rfind("S-1-5-", 0) == 0);
        QCOMPARE(cvn::backend::windows_temp_dir().filename(), std::filesystem::path(L"Temp"));
#else
        // The stand-in's current user is the elevated side, so what it writes passes.
        QCOMPARE(cvn::backend::current_user_sid(), std::string("S-1-5-32-544"));
        QCOMPARE(cvn::backend::windows_temp_dir(), std::filesystem::temp_directory_path());
#endif
    }
};

QTEST_GUILESS_MAIN(TestWinsec)
#include "tst_winsec.moc"
