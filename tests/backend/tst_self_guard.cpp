#include "backend/self_guard.h"

#include "backend/asr.h"
#include "backend/defender_backend.h"
#include "cvn_test.h"
#include "model/asr_rules.h"
#include "model/settings_schema.h"
#include "platform/folder_security.h"
#include "platform/process_image.h"
#include "util/exclusion_check.h"

#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using cvn::json;
using cvn::backend::Action;
namespace backend = cvn::backend;
namespace guard = cvn::backend::self_guard;
namespace model = cvn::model;

Q_DECLARE_METATYPE(cvn::backend::Action)

namespace
{
// Mode bits and owners stand in for the access list only off Windows; there
// the platform's own tests judge real access lists.
#ifdef _WIN32
#define CVN_SKIP_ON_WINDOWS() QSKIP("POSIX mode bits and owners play the access list only off Windows")
#else
#define CVN_SKIP_ON_WINDOWS()
#endif

// Gives the path to a user other than the current one; false when that needs rights the test lacks.
bool give_to_stranger(const fs::path& path)
{
#ifdef _WIN32
    (void)path;
    return false;
#else
    return ::chown(path.c_str(), 4242, 4242) == 0;
#endif
}

const QString NARROW = QStringLiteral("CVN adds a narrow exclusion for its own program (%1) so it keeps working.");
const QString LAUNCHER =
    QStringLiteral("CVN is not running as its own installed program, so no automatic exclusion is added: the "
                   "program hosting it must not be excluded. If CVN stops working, set this back to Audit.");
const QString POWERSHELL =
    QStringLiteral("This cannot be excluded safely (it would mean excluding powershell.exe). If CVN stops working, "
                   "set this back to Audit and undo it in an elevated PowerShell.");
const QString WRITABLE =
    QStringLiteral("CVN runs from a folder that non-administrators can write, so no exclusion is added: it would "
                   "trust whatever replaces the program file. If CVN stops working, set this back to Audit.");

std::string rule_guid(int number)
{
    return model::rule_by_number(number)->guid;
}

Action rule(int number, const char* mode)
{
    return backend::set_rule_action(rule_guid(number), mode);
}

Action set_action(const char* key, const json& value)
{
    return backend::set_setting_action(*model::setting_by_key(key), value);
}

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

QString dict(const Action& action)
{
    return q(action.to_dict().dump());
}

QStringList dicts(const std::vector<Action>& actions)
{
    QStringList out;
    for (const Action& action : actions)
        out << dict(action);
    return out;
}

QStringList lines(const std::string& block)
{
    return q(block).split(QLatin1Char('\n'));
}

QString last_line(const std::string& block)
{
    return lines(block).last();
}

// A copy of the program at a place of the test's choosing: CVN_OWN_EXE names
// it as the running image for as long as the object lives.
class Copy
{
public:
    explicit Copy(const QString& name = QStringLiteral("corvane"))
    {
        m_exe = fs::path(m_dir.path().toStdString()) / name.toStdString();
        std::ofstream(m_exe) << "MZ";
        fs::permissions(m_exe, fs::perms(0755));
        fs::permissions(folder(), fs::perms(0755));
        qputenv("CVN_OWN_EXE", QByteArray::fromStdString(m_exe.string()));
    }
    ~Copy() { qunsetenv("CVN_OWN_EXE"); }
    Copy(const Copy&) = delete;
    Copy& operator=(const Copy&) = delete;

    std::string exe() const { return m_exe.string(); }
    // The copy as a self-exclusion names it.
    std::string entry() const { return cvn::platform::windows_path_text(m_exe); }
    fs::path path() const { return m_exe; }
    fs::path folder() const { return m_exe.parent_path(); }

private:
    QTemporaryDir m_dir;
    fs::path m_exe;
};

// How a copy is placed for a row: packaged in an administrators-only folder,
// hosted by a launcher, or packaged in a folder others can write.
enum class Place
{
    Packaged,
    Launcher,
    Writable,
};

std::unique_ptr<Copy> place_copy(Place place)
{
    auto copy = std::make_unique<Copy>(place == Place::Launcher ? QStringLiteral("python3") : QStringLiteral("cvn"));
    if (place == Place::Writable)
        fs::permissions(copy->folder(), fs::perms::others_write, fs::perm_options::add);
    return copy;
}
} // namespace

Q_DECLARE_METATYPE(Place)

class TestSelfGuard : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<cvn::test::DataFolder> m_data;

private Q_SLOTS:
    void initTestCase()
    {
        // The image override is honoured only in a test run.
        qputenv("CVN_TEST", "1");
    }
    void init()
    {
        m_data = std::make_unique<cvn::test::DataFolder>();
        qputenv("CVN_LANG", "en");
    }
    void cleanup()
    {
        qunsetenv("CVN_OWN_EXE");
        qunsetenv("CVN_LANG");
        m_data.reset();
    }

    void ownExecutable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("packaged");
        QTest::addRow("corvane") << "corvane" << true;
        QTest::addRow("corvane.exe") << "corvane.exe" << true;
        QTest::addRow("any case") << "Corvane.EXE" << true;
        QTest::addRow("cli") << "cvn" << true;
        QTest::addRow("cli.exe") << "CVN.exe" << true;
        QTest::addRow("interpreter") << "python3" << false;
        QTest::addRow("interpreter.exe") << "python.exe" << false;
        QTest::addRow("test runner") << "tst_self_guard" << false;
        QTest::addRow("development build") << "corvane-dev" << false;
        QTest::addRow("backup copy") << "corvane.exe.bak" << false;
        QTest::addRow("other extension") << "cvn.com" << false;
        QTest::addRow("bare extension") << ".exe" << false;
    }
    void ownExecutable()
    {
        QFETCH(QString, name);
        QFETCH(bool, packaged);
        const Copy copy(name);
        const std::optional<std::string> exe = guard::own_executable();
        QCOMPARE(exe.has_value(), packaged);
        if (packaged)
            QCOMPARE(q(*exe), q(copy.exe()));
    }

    void imageOverrideNeedsATestRun()
    {
        const Copy copy;
        QVERIFY(guard::own_executable());
        qunsetenv("CVN_TEST");
        // Without it the real image counts: this test program, which is no packaged executable.
        QVERIFY(!guard::own_executable());
        QVERIFY(!guard::excludable_executable());
        qputenv("CVN_TEST", "1");
    }

    void writableOnlyByAdmins_data()
    {
        QTest::addColumn<bool>("on_folder");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("foreign_owner");
        QTest::addColumn<bool>("expected");
        QTest::addRow("folder 0700") << true << 0700 << false << true;
        QTest::addRow("folder 0755") << true << 0755 << false << true;
        QTest::addRow("folder 0555") << true << 0555 << false << true;
        QTest::addRow("folder g+w") << true << 0775 << false << false;
        QTest::addRow("folder o+w") << true << 0757 << false << false;
        QTest::addRow("folder sticky and world-writable") << true << 01777 << false << false;
        QTest::addRow("folder of a stranger") << true << 0755 << true << false;
        QTest::addRow("file 0644") << false << 0644 << false << true;
        QTest::addRow("file g+w") << false << 0664 << false << false;
        QTest::addRow("file o+w") << false << 0646 << false << false;
        QTest::addRow("file of a stranger") << false << 0644 << true << false;
    }
    void writableOnlyByAdmins()
    {
        QFETCH(bool, on_folder);
        QFETCH(int, mode);
        QFETCH(bool, foreign_owner);
        QFETCH(bool, expected);
        CVN_SKIP_ON_WINDOWS();
        QTemporaryDir dir;
        fs::path target = fs::path(dir.path().toStdString());
        if (on_folder)
        {
            target /= "app";
            fs::create_directory(target);
        }
        else
        {
            target /= "corvane";
            std::ofstream(target) << "MZ";
        }
        fs::permissions(target, static_cast<fs::perms>(mode));
        if (foreign_owner && !give_to_stranger(target))
            QSKIP("giving a file to another user needs root");
        QCOMPARE(cvn::platform::writable_only_by_admins(target), expected);
        fs::permissions(target, fs::perms::owner_all, fs::perm_options::add);
    }

    void writableOnlyByAdminsFailsClosed()
    {
        QTemporaryDir dir;
        QVERIFY(!cvn::platform::writable_only_by_admins(fs::path(dir.path().toStdString()) / "missing"));
        QVERIFY(!cvn::platform::writable_only_by_admins(fs::path()));
    }

    void assess_data()
    {
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("risk");
        QTest::addColumn<QString>("mitigation_key");

        QTest::addRow("rule 15 block") << rule(15, "Enabled") << "asr-prevalence"
                                       << "asr:exclusion:global";
        QTest::addRow("rule 15 warn") << rule(15, "Warn") << "asr-prevalence"
                                      << "asr:exclusion:global";
        QTest::addRow("rule 15 audit") << rule(15, "AuditMode") << ""
                                       << "";
        QTest::addRow("rule 15 off") << rule(15, "Disabled") << ""
                                     << "";
        QTest::addRow("rule 11 block") << rule(11, "Enabled") << "asr-obfuscated"
                                       << "";
        QTest::addRow("rule 11 warn") << rule(11, "Warn") << "asr-obfuscated"
                                      << "";
        QTest::addRow("rule 11 audit") << rule(11, "AuditMode") << ""
                                       << "";
        QTest::addRow("another rule on block") << rule(1, "Enabled") << ""
                                               << "";
        QTest::addRow("CFA block") << set_action("controlled_folder_access", 1) << "cfa-block"
                                   << "cfa:allowed_app";
        QTest::addRow("CFA audit") << set_action("controlled_folder_access", 2) << ""
                                   << "";
        QTest::addRow("CFA off") << set_action("controlled_folder_access", 0) << ""
                                 << "";
        QTest::addRow("cloud high") << set_action("cloud_block_level", 2) << ""
                                    << "";
        QTest::addRow("cloud high+") << set_action("cloud_block_level", 4) << "cloud-block-level"
                                     << "exclusion:path";
        QTest::addRow("cloud zero tolerance") << set_action("cloud_block_level", 6) << "cloud-block-level"
                                              << "exclusion:path";
        QTest::addRow("other setting at 1") << set_action("pua_protection", 1) << ""
                                            << "";
        QTest::addRow("exclusion") << backend::add_exclusion_action("path", "C:\\Tools") << ""
                                   << "";

        // Hand-made values: what a value converts to decides, never its spelling.
        Action cloud_text = set_action("cloud_block_level", 2);
        cloud_text.new_value = " 6 ";
        QTest::addRow("cloud level as text") << cloud_text << "cloud-block-level"
                                             << "exclusion:path";
        Action cloud_fraction = set_action("cloud_block_level", 2);
        cloud_fraction.new_value = 4.5;
        QTest::addRow("cloud level fraction") << cloud_fraction << ""
                                              << "";
        Action cloud_name = set_action("cloud_block_level", 2);
        cloud_name.new_value = "HighPlus";
        QTest::addRow("cloud level name") << cloud_name << ""
                                          << "";
        Action cfa_absent = set_action("controlled_folder_access", 1);
        cfa_absent.new_value.reset();
        QTest::addRow("CFA without value") << cfa_absent << ""
                                           << "";
        Action rule_code = rule(15, "AuditMode");
        rule_code.new_value = 6;
        QTest::addRow("rule 15 mode as code") << rule_code << "asr-prevalence"
                                              << "asr:exclusion:global";
        Action rule_braced = rule(15, "Enabled");
        rule_braced.setting_key = "asr:{01443614-CD74-433A-B99E-2ECDC07BFC25}";
        QTest::addRow("rule 15 braced upper-case GUID") << rule_braced << "asr-prevalence"
                                                        << "asr:exclusion:global";
        Action wrong_kind = rule(15, "Enabled");
        wrong_kind.kind = std::string(backend::KIND_SET);
        QTest::addRow("rule key on a set action") << wrong_kind << ""
                                                  << "";
        // Only kind, key and value count: a command that reads like a risky one does not.
        Action command_only = set_action("pua_protection", 1);
        command_only.command = rule(15, "Enabled").command;
        QTest::addRow("command text alone") << command_only << ""
                                            << "";
        Action key_only = rule(15, "Enabled");
        key_only.command.clear();
        QTest::addRow("fields without command") << key_only << "asr-prevalence"
                                                << "asr:exclusion:global";
    }
    void assess()
    {
        QFETCH(Action, action);
        QFETCH(QString, risk);
        QFETCH(QString, mitigation_key);
        const Copy copy;
        const std::vector<guard::SelfRisk> risks = guard::assess({action});
        if (risk.isEmpty())
        {
            QVERIFY(risks.empty());
            return;
        }
        QCOMPARE(static_cast<int>(risks.size()), 1);
        QCOMPARE(q(risks[0].key), risk);
        QVERIFY(!risks[0].title.empty());
        QVERIFY(!risks[0].detail.empty());
        QCOMPARE(risks[0].mitigation.has_value(), !mitigation_key.isEmpty());
        if (risks[0].mitigation)
        {
            QCOMPARE(q(risks[0].mitigation->setting_key), mitigation_key);
            CVN_COMPARE_JSON(*risks[0].mitigation->new_value, copy.entry());
        }
    }

    void rule15WarnWhilePackaged()
    {
        const Copy copy;
        const Action change = rule(15, "Warn");
        const guard::Prepared prepared = guard::prepare({change});

        QCOMPARE(static_cast<int>(prepared.actions.size()), 2);
        const Action expected = backend::add_global_exclusion_action(copy.entry());
        const Action& added = prepared.actions[0];
        cvn::test::compare_action(added, q(expected.description), q(expected.command), "asr:exclusion:global", "add",
                                  std::nullopt, json(copy.entry()), {"asr", "exclusion", "self-protection"});
        QCOMPARE(q(added.note), QStringLiteral("added automatically so CVN does not block itself"));
        QCOMPARE(dict(prepared.actions[1]), dict(change));

        QCOMPARE(static_cast<int>(prepared.warnings.size()), 1);
        QCOMPARE(lines(prepared.warnings[0]),
                 QStringList({"ASR rule 'block untrusted or low-prevalence executables' can block CVN itself.",
                              "This rule blocks programs that are new, rare or unsigned - which the CVN build is. "
                              "Once it enforces, CVN may be blocked from starting.",
                              NARROW.arg(q(copy.exe()))}));
    }

    void closingSentence_data()
    {
        QTest::addColumn<Action>("action");
        QTest::addColumn<Place>("place");
        QTest::addColumn<QString>("closing");
        QTest::addColumn<int>("added");

        QTest::addRow("rule 15 packaged") << rule(15, "Enabled") << Place::Packaged << NARROW << 1;
        QTest::addRow("rule 15 under a launcher") << rule(15, "Warn") << Place::Launcher << LAUNCHER << 0;
        QTest::addRow("rule 15 in a writable folder") << rule(15, "Warn") << Place::Writable << WRITABLE << 0;
        QTest::addRow("rule 11 packaged") << rule(11, "Enabled") << Place::Packaged << POWERSHELL << 0;
        QTest::addRow("rule 11 under a launcher") << rule(11, "Enabled") << Place::Launcher << LAUNCHER << 0;
        QTest::addRow("rule 11 in a writable folder") << rule(11, "Warn") << Place::Writable << POWERSHELL << 0;
        QTest::addRow("CFA packaged") << set_action("controlled_folder_access", 1) << Place::Packaged << NARROW << 1;
        QTest::addRow("CFA in a writable folder")
            << set_action("controlled_folder_access", 1) << Place::Writable << WRITABLE << 0;
        QTest::addRow("cloud packaged") << set_action("cloud_block_level", 6) << Place::Packaged << NARROW << 1;
        QTest::addRow("cloud under a launcher")
            << set_action("cloud_block_level", 4) << Place::Launcher << LAUNCHER << 0;
    }
    void closingSentence()
    {
        QFETCH(Action, action);
        QFETCH(Place, place);
        QFETCH(QString, closing);
        QFETCH(int, added);
        const std::unique_ptr<Copy> copy = place_copy(place);
        const guard::Prepared prepared = guard::prepare({action});
        QCOMPARE(static_cast<int>(prepared.actions.size()), 1 + added);
        QCOMPARE(dict(prepared.actions.back()), dict(action));
        QCOMPARE(static_cast<int>(prepared.warnings.size()), 1);
        QCOMPARE(lines(prepared.warnings[0]).size(), 3);
        QCOMPARE(last_line(prepared.warnings[0]),
                 closing.contains(QLatin1String("%1")) ? closing.arg(q(copy->exe())) : closing);
    }

    void userWritableLocationGetsNoExclusion_data()
    {
        QTest::addColumn<bool>("on_folder");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("foreign_owner");
        QTest::addRow("folder o+w") << true << 0757 << false;
        QTest::addRow("folder g+w") << true << 0775 << false;
        QTest::addRow("folder of a stranger") << true << 0755 << true;
        QTest::addRow("program file o+w") << false << 0757 << false;
        QTest::addRow("program file g+w") << false << 0775 << false;
    }
    void userWritableLocationGetsNoExclusion()
    {
        QFETCH(bool, on_folder);
        QFETCH(int, mode);
        QFETCH(bool, foreign_owner);
        CVN_SKIP_ON_WINDOWS();
        const Copy copy;
        const fs::path target = on_folder ? copy.folder() : copy.path();
        fs::permissions(target, static_cast<fs::perms>(mode));
        if (foreign_owner && !give_to_stranger(target))
            QSKIP("giving a folder to another user needs root");
        // Still the packaged program, only not one an exclusion may trust.
        QVERIFY(guard::own_executable());
        QVERIFY(!guard::excludable_executable());

        const std::vector<Action> batch = {rule(15, "Enabled"), set_action("controlled_folder_access", 1),
                                           set_action("cloud_block_level", 4), rule(11, "Enabled")};
        const guard::Prepared prepared = guard::prepare(batch);
        QCOMPARE(dicts(prepared.actions), dicts(batch));
        QCOMPARE(static_cast<int>(prepared.warnings.size()), 4);
        QCOMPARE(last_line(prepared.warnings[0]), WRITABLE);
        QCOMPARE(last_line(prepared.warnings[1]), WRITABLE);
        QCOMPARE(last_line(prepared.warnings[2]), WRITABLE);
        QCOMPARE(last_line(prepared.warnings[3]), POWERSHELL);
        for (const std::string& warning : prepared.warnings)
            QVERIFY2(warning.find(copy.exe()) == std::string::npos, warning.c_str());
    }

    void noRiskReturnsTheBatchUnchanged_data()
    {
        QTest::addColumn<Place>("place");
        QTest::addRow("packaged") << Place::Packaged;
        QTest::addRow("under a launcher") << Place::Launcher;
    }
    void noRiskReturnsTheBatchUnchanged()
    {
        QFETCH(Place, place);
        const std::unique_ptr<Copy> copy = place_copy(place);
        const std::vector<Action> batch = {rule(15, "AuditMode"), set_action("cloud_block_level", 2),
                                           set_action("controlled_folder_access", 2),
                                           backend::add_exclusion_action("process", "C:\\Tools\\x.exe")};
        const guard::Prepared prepared = guard::prepare(batch);
        QCOMPARE(dicts(prepared.actions), dicts(batch));
        QVERIFY(prepared.warnings.empty());
        QVERIFY(guard::prepare({}).actions.empty());
        QVERIFY(guard::prepare({}).warnings.empty());
    }

    void cfaBlockTwiceAddsOneAllowedApp()
    {
        const Copy copy;
        const std::vector<Action> batch = {set_action("controlled_folder_access", 1),
                                           set_action("controlled_folder_access", 1)};
        const guard::Prepared prepared = guard::prepare(batch);
        QCOMPARE(static_cast<int>(prepared.actions.size()), 3);
        QCOMPARE(q(prepared.actions[0].setting_key), QStringLiteral("cfa:allowed_app"));
        QCOMPARE(q(prepared.actions[0].command), q(backend::add_cfa_allowed_app_action(copy.entry()).command));
        QCOMPARE(dict(prepared.actions[1]), dict(batch[0]));
        QCOMPARE(dict(prepared.actions[2]), dict(batch[1]));
        QCOMPARE(static_cast<int>(prepared.warnings.size()), 2);
        QCOMPARE(q(prepared.warnings[0]), q(prepared.warnings[1]));
    }

    void mitigationsComeFirstInRiskOrder()
    {
        const Copy copy;
        const std::vector<Action> batch = {
            set_action("cloud_block_level", 6),        rule(15, "Enabled"), set_action("realtime_monitoring", true),
            set_action("controlled_folder_access", 1), rule(15, "Warn"),    rule(11, "Enabled")};
        const guard::Prepared prepared = guard::prepare(batch);
        QStringList keys;
        for (const Action& action : prepared.actions)
            keys << q(action.setting_key);
        QCOMPARE(keys.mid(0, 3), QStringList({"exclusion:path", "asr:exclusion:global", "cfa:allowed_app"}));
        QCOMPARE(dicts(prepared.actions).mid(3), dicts(batch));
        for (int i = 0; i < 3; ++i)
        {
            QCOMPARE(q(prepared.actions[i].note), QStringLiteral("added automatically so CVN does not block itself"));
            QCOMPARE(q(prepared.actions[i].tags.back()), QStringLiteral("self-protection"));
        }
        QStringList titles;
        for (const std::string& warning : prepared.warnings)
            titles << lines(warning).first();
        QCOMPARE(titles, QStringList({"A high cloud block level can block the unsigned CVN program.",
                                      "ASR rule 'block untrusted or low-prevalence executables' can block CVN itself.",
                                      "Controlled Folder Access (Block) can stop CVN from writing its own files.",
                                      "ASR rule 'block untrusted or low-prevalence executables' can block CVN itself.",
                                      "ASR rule 'block obfuscated scripts' can interfere with how CVN talks to "
                                      "Defender."}));
    }

    void markSelfExclusion_data()
    {
        QTest::addColumn<QString>("note");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QString>("expected_note");
        QTest::addColumn<QStringList>("expected_tags");
        const QString self = QStringLiteral("added automatically so CVN does not block itself");
        QTest::addRow("no note") << "" << QStringList({"cfa"}) << self << QStringList({"cfa", "self-protection"});
        QTest::addRow("existing note kept") << "review first" << QStringList({"cfa"}) << "review first; " + self
                                            << QStringList({"cfa", "self-protection"});
        QTest::addRow("tag not repeated")
            << "" << QStringList({"self-protection", "cfa"}) << self << QStringList({"self-protection", "cfa"});
    }
    void markSelfExclusion()
    {
        QFETCH(QString, note);
        QFETCH(QStringList, tags);
        QFETCH(QString, expected_note);
        QFETCH(QStringList, expected_tags);
        Action action = backend::add_cfa_allowed_app_action("C:\\Program Files\\Corvane\\corvane.exe");
        action.note = note.toStdString();
        action.tags.clear();
        for (const QString& tag : tags)
            action.tags.push_back(tag.toStdString());
        const Action marked = guard::mark_self_exclusion(action);
        QCOMPARE(q(marked.note), expected_note);
        QStringList marked_tags;
        for (const std::string& tag : marked.tags)
            marked_tags << q(tag);
        QCOMPARE(marked_tags, expected_tags);
        QCOMPARE(q(marked.command), q(action.command));
    }

    void isSelfGuardEntry_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("own");
        const QString path = QStringLiteral("exclusion:path");
        const QString asr = QStringLiteral("asr:exclusion:global");
        const QString cfa = QStringLiteral("cfa:allowed_app");
        QTest::addRow("exact path") << path << "C:\\Program Files\\Corvane\\cvn.exe" << true;
        QTest::addRow("the sibling program") << path << "C:\\Program Files\\Corvane\\corvane.exe" << true;
        QTest::addRow("another case") << path << "c:\\PROGRAM FILES\\corvane\\CVN.EXE" << true;
        QTest::addRow("trailing backslash") << path << "C:\\Program Files\\Corvane\\cvn.exe\\" << true;
        QTest::addRow("forward slashes") << path << "C:/Program Files/Corvane/cvn.exe" << true;
        QTest::addRow("surrounding blanks") << path << "  C:\\Program Files\\Corvane\\cvn.exe " << true;
        QTest::addRow("variable") << path << "%ProgramFiles%\\Corvane\\cvn.exe" << true;
        QTest::addRow("variable in another case") << path << "%programfiles%\\corvane\\cvn.exe" << true;
        QTest::addRow("long-path prefix") << path << "\\\\?\\C:\\Program Files\\Corvane\\cvn.exe" << true;
        QTest::addRow("dot segments") << path << "C:\\Program Files\\Tools\\..\\Corvane\\.\\cvn.exe" << true;
        QTest::addRow("ASR-only exclusion") << asr << "C:\\Program Files\\Corvane\\cvn.exe" << true;
        QTest::addRow("CFA allowed app") << cfa << "C:\\Program Files\\Corvane\\corvane.exe" << true;
        QTest::addRow("folder sharing the prefix") << path << "C:\\Program Files\\Corvane2\\cvn.exe" << false;
        QTest::addRow("file sharing the prefix") << path << "C:\\Program Files\\Corvane\\cvn.exe.bak" << false;
        QTest::addRow("the program folder") << path << "C:\\Program Files\\Corvane" << false;
        QTest::addRow("a file beside the programs") << path << "C:\\Program Files\\Corvane\\helper.exe" << false;
        QTest::addRow("another drive") << path << "D:\\Program Files\\Corvane\\cvn.exe" << false;
        QTest::addRow("bare image name") << path << "cvn.exe" << false;
        QTest::addRow("unknown variable") << path << "%CVNHOME%\\cvn.exe" << false;
        QTest::addRow("empty") << path << "" << false;
        // Only the lists the guard writes hold its entries; an administrator's own entry elsewhere is theirs.
        QTest::addRow("process exclusion") << "exclusion:process"
                                           << "C:\\Program Files\\Corvane\\cvn.exe" << false;
        QTest::addRow("per-rule exclusion") << "asr:exclusion:per-rule"
                                            << "C:\\Program Files\\Corvane\\cvn.exe" << false;
        QTest::addRow("protected folder") << "cfa:protected_folder"
                                          << "C:\\Program Files\\Corvane\\cvn.exe" << false;
    }
    void isSelfGuardEntry()
    {
        QFETCH(QString, list);
        QFETCH(QString, entry);
        QFETCH(bool, own);
        const guard::OwnEntries installed{
            {"C:\\Program Files\\Corvane\\corvane.exe", "C:\\Program Files\\Corvane\\cvn.exe"},
            cvn::util::standard_exclusion_context()};
        QCOMPARE(guard::is_self_guard_entry(list.toStdString(), entry.toStdString(), installed), own);
        // A program that is not its packaged executable has no own entries.
        QVERIFY(!guard::is_self_guard_entry(list.toStdString(), entry.toStdString(),
                                            {{}, cvn::util::standard_exclusion_context()}));
    }

    void isSelfGuardEntryFoldsLetterCaseBeyondAscii()
    {
        const guard::OwnEntries installed{{"D:\\Überwachung\\Corvane\\cvn.exe"},
                                          cvn::util::standard_exclusion_context()};
        QVERIFY(guard::is_self_guard_entry("exclusion:path", "d:\\ÜBERWACHUNG\\corvane\\cvn.exe", installed));
        QVERIFY(!guard::is_self_guard_entry("exclusion:path", "d:\\Ueberwachung\\corvane\\cvn.exe", installed));
    }

    void ownEntries_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("siblings");
        QTest::addRow("packaged") << "cvn" << QStringList{"corvane", "cvn"};
        QTest::addRow("packaged .exe") << "Corvane.EXE" << QStringList{"corvane.exe", "cvn.exe"};
        QTest::addRow("under a launcher") << "python3" << QStringList{};
    }
    void ownEntries()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, siblings);
        const Copy copy(name);
        QStringList expected;
        for (const QString& sibling : siblings)
            expected << q(cvn::platform::windows_path_text(copy.folder() / sibling.toStdString()));
        QStringList paths;
        for (const std::string& path : guard::own_entries().paths)
            paths << q(path);
        QCOMPARE(paths, expected);
    }

    // What the guard adds is what it recognises as its own, in each list it writes.
    void mitigationsAreRecognisedAsOwn_data()
    {
        QTest::addColumn<Action>("action");
        QTest::addRow("ASR-only exclusion") << rule(15, "Enabled");
        QTest::addRow("CFA allowed app") << set_action("controlled_folder_access", 1);
        QTest::addRow("path exclusion") << set_action("cloud_block_level", 6);
    }
    void mitigationsAreRecognisedAsOwn()
    {
        QFETCH(Action, action);
        const Copy copy(QStringLiteral("cvn"));
        const guard::Prepared prepared = guard::prepare({action});
        QCOMPARE(static_cast<int>(prepared.actions.size()), 2);
        const Action& added = prepared.actions[0];
        QVERIFY(guard::is_guard_list(added.setting_key));
        QVERIFY(
            guard::is_self_guard_entry(added.setting_key, added.new_value->get<std::string>(), guard::own_entries()));
        QVERIFY(!guard::is_guard_list(prepared.actions[1].setting_key));
    }

    void germanWarningsFillThePathAfterTranslation()
    {
        const Copy copy;
        qputenv("CVN_LANG", "de");
        const guard::Prepared prepared = guard::prepare({rule(15, "Enabled"), rule(11, "Enabled")});
        QCOMPARE(static_cast<int>(prepared.warnings.size()), 2);
        const QStringList first = lines(prepared.warnings[0]);
        QCOMPARE(first.size(), 3);
        QVERIFY2(first[0].startsWith(QStringLiteral("Die ASR-Regel")), qPrintable(first[0]));
        QCOMPARE(first[2], QStringLiteral("CVN fügt einen eng gefassten Ausschluss für sein eigenes Programm (%1) "
                                          "hinzu, damit es weiter funktioniert.")
                               .arg(q(copy.exe())));
        QVERIFY(last_line(prepared.warnings[1]).contains(QLatin1String("powershell.exe")));
        QVERIFY(!last_line(prepared.warnings[1]).startsWith(QLatin1String("This cannot")));
        // The note is stored data (change-log, undo), not a text shown in the language of the day.
        QCOMPARE(q(prepared.actions[0].note), QStringLiteral("added automatically so CVN does not block itself"));
    }
};

QTEST_GUILESS_MAIN(TestSelfGuard)
#include "tst_self_guard.moc"
