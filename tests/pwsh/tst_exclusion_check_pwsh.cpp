// cvn-test-label: pwsh
// The fleet script's PowerShell twin of the exclusion check, run under PowerShell 7 on the shared table of
// exclusion targets: every entry must get the verdict and the reasons the program's own check gives it, and every
// address list that grows the verdict and the entries the program's list check names. And on a target whose facts
// differ from the reference machine's, the script judges with the target's own facts and its own list.
#include "backend/deploy_script.h"
#include "backend/powershell.h"
#include "cvn_test.h"
#include "model/profiles.h"
#include "util/exclusion_check.h"

#include <QTemporaryDir>
#include <QTest>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <map>

using namespace cvn;
using backend::ps_quote;

namespace
{
const std::string IDENTITY_CHECK =
    "[Security.Principal.WindowsPrincipal][Security.Principal.WindowsIdentity]::GetCurrent()";

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

QStringList texts(const json& list)
{
    QStringList out;
    for (const json& item : list)
        out << (item.is_string() ? q(item.get<std::string>()) : q(item.dump()));
    return out;
}

// The registry of a standard 64-bit Windows as Get-ItemProperty reports it (values already expanded), by key.
json standard_registry(const std::string& windows = "C:\\Windows")
{
    json r = json::object();
    r["HKLM:\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"] = {{"SystemRoot", windows},
                                                                   {"ProductName", "Windows 10 Pro"}};
    r["HKLM:\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment"] = {
        {"ComSpec", windows + "\\system32\\cmd.exe"},
        {"DriverData", windows + "\\System32\\Drivers\\DriverData"},
        {"TEMP", windows + "\\TEMP"},
        {"TMP", windows + "\\TEMP"},
        {"windir", windows}};
    const std::string drive = windows.substr(0, 2);
    r["HKLM:\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion"] = {
        {"ProgramFilesDir", drive + "\\Program Files"},
        {"ProgramFilesDir (x86)", drive + "\\Program Files (x86)"},
        {"ProgramW6432Dir", drive + "\\Program Files"},
        {"CommonFilesDir", drive + "\\Program Files\\Common Files"},
        {"CommonFilesDir (x86)", drive + "\\Program Files (x86)\\Common Files"},
        {"CommonW6432Dir", drive + "\\Program Files\\Common Files"}};
    r["HKLM:\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList"] = {
        {"ProgramData", drive + "\\ProgramData"},
        {"Public", drive + "\\Users\\Public"},
        {"ProfilesDirectory", drive + "\\Users"}};
    r["HKLM:\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-5-18"] = {
        {"ProfileImagePath", windows + "\\system32\\config\\systemprofile"}};
    return r;
}

std::map<std::string, std::string> lowered_names(const json& object)
{
    std::map<std::string, std::string> out;
    for (const auto& [name, value] : object.items())
        out[q(name).toLower().toStdString()] = value.is_string() ? value.get<std::string>() : value.dump();
    return out;
}

// The script exactly as written, then its test copy with the stand-in identity check.
std::filesystem::path write_script(const std::filesystem::path& dir, const std::string& name,
                                   const model::Additions& additions)
{
    // No settings and no rules: the script's whole work is the embedded entries.
    model::Profile profile;
    profile.name = "Exclusions only";
    const std::string text = backend::render_deploy_script(profile, std::nullopt, "2.4.1", "2025-03-04", additions);
    std::string bytes = text;
    const std::size_t at = bytes.find(IDENTITY_CHECK);
    if (at != std::string::npos)
        bytes.replace(at, IDENTITY_CHECK.size(), "(Get-CvnTestPrincipal)");
    const std::filesystem::path path = dir / name;
    std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBF" << bytes;
    return path;
}
} // namespace

class TestExclusionCheckPwsh : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::filesystem::path m_root;
    json m_table;
    std::vector<json> m_verdicts;
    std::vector<json> m_list_verdicts;
    json m_environment;

private Q_SLOTS:
    void initTestCase()
    {
        CVN_USE_PWSH_AS_POWERSHELL();
        QVERIFY(m_dir.isValid());
        m_root = std::filesystem::path(m_dir.path().toStdString());
        const std::filesystem::path script = write_script(m_root, "deploy.ps1", {});

        m_table = json::parse(test::read_file(test::data_file("exclusions/targets.json")));
        json cases = json::array();
        for (const json& row : m_table.at("cases"))
            cases.push_back({{"List", row.at("list")}, {"Entry", row.at("entry")}});
        json environment = json::object();
        for (const auto& [name, value] : util::standard_exclusion_context().environment)
            environment[name] = value;
        std::ofstream(m_root / "cases.json", std::ios::binary) << cases.dump();
        json list_cases = json::array();
        for (const json& row : m_table.at("lists"))
            list_cases.push_back({{"Listed", row.at("listed")}, {"Added", row.at("added")}});
        std::ofstream(m_root / "list-cases.json", std::ios::binary) << list_cases.dump();
        std::ofstream(m_root / "environment.json", std::ios::binary) << environment.dump();
        std::ofstream(m_root / "registry.json", std::ios::binary) << standard_registry().dump();

        const std::string harness = test::read_file(test::data_file("pwsh/exclusion_harness.ps1"));
        QVERIFY(!harness.empty());
        const std::string run = "$CvnScriptPath = " + ps_quote(script.string()) +
                                "\r\n$CvnCasesPath = " + ps_quote((m_root / "cases.json").string()) +
                                "\r\n$CvnListCasesPath = " + ps_quote((m_root / "list-cases.json").string()) +
                                "\r\n$CvnEnvironmentPath = " + ps_quote((m_root / "environment.json").string()) +
                                "\r\n$CvnRegistryPath = " + ps_quote((m_root / "registry.json").string()) + "\r\n" +
                                harness;
        const json results = backend::run_json(run, backend::JsonOptions{.depth = 6, .timeout = 300, .as_list = true});
        QCOMPARE(results.size(), cases.size() + list_cases.size() + 1);
        m_verdicts.assign(results.begin(), results.begin() + static_cast<std::ptrdiff_t>(cases.size()));
        m_list_verdicts.assign(results.begin() + static_cast<std::ptrdiff_t>(cases.size()), results.end() - 1);
        m_environment = results.back().at("Environment");
    }

    void the_twin_gives_every_entry_the_programs_verdict_data()
    {
        QTest::addColumn<int>("index");
        int i = 0;
        for (const json& row : m_table.at("cases"))
        {
            const std::string list = row.at("list").get<std::string>();
            const std::string entry = row.at("entry").get<std::string>();
            QTest::addRow("%s %s", list.c_str(), entry.c_str()) << i++;
        }
    }
    void the_twin_gives_every_entry_the_programs_verdict()
    {
        QFETCH(int, index);
        const json& row = m_table.at("cases").at(static_cast<std::size_t>(index));
        const json& got = m_verdicts.at(static_cast<std::size_t>(index));
        QCOMPARE(q(got.at("Entry").get<std::string>()), q(row.at("entry").get<std::string>()));
        QCOMPARE(q(got.at("Verdict").get<std::string>()), q(row.at("verdict").get<std::string>()));
        QCOMPARE(texts(got.at("Codes")), texts(row.at("codes")));
    }

    void the_twin_judges_every_growing_address_list_as_the_program_data()
    {
        QTest::addColumn<int>("index");
        for (std::size_t i = 0; i < m_table.at("lists").size(); ++i)
            QTest::addRow("%d", int(i)) << static_cast<int>(i);
    }
    void the_twin_judges_every_growing_address_list_as_the_program()
    {
        QFETCH(int, index);
        const json& row = m_table.at("lists").at(static_cast<std::size_t>(index));
        const json& got = m_list_verdicts.at(static_cast<std::size_t>(index));
        QCOMPARE(q(got.at("Verdict").get<std::string>()), q(row.at("verdict").get<std::string>()));
        QCOMPARE(texts(got.at("Codes")), texts(row.at("codes")));
        QCOMPARE(texts(got.at("Entries")), texts(row.at("entries")));
    }

    // The script reads LocalSystem's environment from the registry exactly as the program's standard layout has
    // it, and never takes a variable from the process that runs it (pwsh here has its own USERPROFILE and TEMP).
    void the_twin_reads_localsystems_environment_from_the_registry()
    {
        std::map<std::string, std::string> expected;
        for (const auto& [name, value] : util::standard_exclusion_context().environment)
            expected[q(name).toLower().toStdString()] = value;
        const std::map<std::string, std::string> got = lowered_names(m_environment);
        for (const auto& [name, value] : expected)
        {
            const auto it = got.find(name);
            QVERIFY2(it != got.end(), name.c_str());
            QCOMPARE(q(it->second), q(value));
        }
        QCOMPARE(got.size(), expected.size());
    }

    // D:\ is only a warned data drive where the script was written; on a target that boots from D: it is the
    // system drive, and the script refuses it there while it adds the rest.
    void a_target_judges_with_its_own_facts()
    {
        model::Additions additions;
        additions.exclusion_paths = {"D:\\", "E:\\VMs"};
        const std::filesystem::path script = write_script(m_root, "fleet.ps1", additions);
        json cases = json::array();
        for (const std::string windows : {"D:\\WINDOWS", "C:\\Windows"})
            cases.push_back({{"Name", windows},
                             {"Prefs", {{"ExclusionPath", json::array()}}},
                             {"Registry", standard_registry(windows)},
                             {"Args", {{"LogPath", (m_root / ("log-" + windows.substr(0, 1) + ".txt")).string()}}}});
        std::ofstream(m_root / "fleet-cases.json", std::ios::binary) << cases.dump();
        const std::string harness = test::read_file(test::data_file("pwsh/fleet_harness.ps1"));
        const std::string run = "$CvnScriptPath = " + ps_quote(script.string()) +
                                "\r\n$CvnCasesPath = " + ps_quote((m_root / "fleet-cases.json").string()) + "\r\n" +
                                harness;
        const json results = backend::run_json(run, backend::JsonOptions{.depth = 8, .timeout = 300, .as_list = true});
        QCOMPARE(results.size(), std::size_t(2));

        const json& d_boot = results.at(0);
        QVERIFY2(d_boot.at("Error").is_null(), d_boot.dump().c_str());
        QCOMPARE(texts(d_boot.at("Writes")), QStringList{QStringLiteral("Add-MpPreference -ExclusionPath E:\\VMs")});
        CVN_COMPARE_JSON(d_boot.at("Exit"), 1);
        const QString lines = texts(d_boot.at("Lines")).join(QLatin1Char('\n'));
        QVERIFY2(lines.contains(QStringLiteral("[ERROR] REFUSED Exclusion path: D:\\ (system-drive)")),
                 qPrintable(lines));

        const json& c_boot = results.at(1);
        QCOMPARE(texts(c_boot.at("Writes")), (QStringList{QStringLiteral("Add-MpPreference -ExclusionPath D:\\"),
                                                          QStringLiteral("Add-MpPreference -ExclusionPath E:\\VMs")}));
        CVN_COMPARE_JSON(c_boot.at("Exit"), 0);
    }

    // The table's address lists on targets that list some ranges already: the script embeds what is added
    // (each entry passing alone, the embedded list as a whole too) and judges it with the target's own list,
    // adding none of it where both together would cover an address family.
    void a_target_judges_address_lists_with_its_own_list()
    {
        json cases = json::array();
        std::vector<const json*> rows;
        for (const json& row : m_table.at("lists"))
        {
            std::vector<std::string> added;
            bool alone = !row.at("listed").empty();
            for (const json& entry : row.at("added"))
            {
                added.push_back(entry.get<std::string>());
                alone = alone &&
                        util::check_exclusion(util::ExclusionList::ip, added.back(), util::standard_exclusion_context())
                                .verdict != util::Verdict::refuse;
            }
            if (!alone || util::check_address_list({}, added).verdict == util::Verdict::refuse)
                continue;
            model::Additions additions;
            additions.exclusion_ips = added;
            const std::string name = "list-" + std::to_string(rows.size());
            const std::filesystem::path script = write_script(m_root, name + ".ps1", additions);
            cases.push_back({{"Name", name},
                             {"Script", script.string()},
                             {"Prefs", {{"ExclusionIpAddress", row.at("listed")}}},
                             {"Registry", standard_registry()},
                             {"Args", {{"LogPath", (m_root / (name + ".txt")).string()}}}});
            rows.push_back(&row);
        }
        QVERIFY(rows.size() >= 2);
        std::ofstream(m_root / "list-fleet-cases.json", std::ios::binary) << cases.dump();
        const std::string harness = test::read_file(test::data_file("pwsh/fleet_harness.ps1"));
        const std::string run = "$CvnScriptPath = " + ps_quote(cases.at(0).at("Script").get<std::string>()) +
                                "\r\n$CvnCasesPath = " + ps_quote((m_root / "list-fleet-cases.json").string()) +
                                "\r\n" + harness;
        const json results = backend::run_json(run, backend::JsonOptions{.depth = 8, .timeout = 300, .as_list = true});
        QCOMPARE(results.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
        {
            const json& row = *rows[i];
            const json& got = results.at(i);
            QVERIFY2(got.at("Error").is_null(), got.dump().c_str());
            const QString lines = texts(got.at("Lines")).join(QLatin1Char('\n'));
            if (row.at("verdict") == "refuse")
            {
                QVERIFY2(got.at("Writes").empty(), got.dump().c_str());
                CVN_COMPARE_JSON(got.at("Exit"), 1);
                for (const json& entry : row.at("added"))
                    QVERIFY2(lines.contains(QStringLiteral("[ERROR] REFUSED Exclusion IP address: ") +
                                            q(entry.get<std::string>()) + QStringLiteral(" (whole-family)")),
                             qPrintable(lines));
                continue;
            }
            QStringList writes;
            for (const json& entry : row.at("added"))
                writes << QStringLiteral("Add-MpPreference -ExclusionIpAddress ") + q(entry.get<std::string>());
            QCOMPARE(texts(got.at("Writes")), writes);
            CVN_COMPARE_JSON(got.at("Exit"), 0);
        }
    }
};

QTEST_GUILESS_MAIN(TestExclusionCheckPwsh)
#include "tst_exclusion_check_pwsh.moc"
