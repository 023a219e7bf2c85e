// cvn-test-label: pwsh
// Every script form the program generates, judged by PowerShell's own parser in one PowerShell 7 process.
// The scripts target Windows PowerShell 5.1, whose parser refuses syntax that 7 accepts (&&, ||, ??, ??=, ?.,
// ?[ and the ternary operator), so the check refuses those too. The read and broker scripts are taken
// exactly as they would be launched: a recording launcher stands in for the child process and keeps each
// encoded command.
#include "backend/asr.h"
#include "backend/capability.h"
#include "backend/defender_backend.h"
#include "backend/deploy_script.h"
#include "backend/elevation.h"
#include "backend/events.h"
#include "backend/exploit.h"
#include "backend/policy.h"
#include "backend/powershell.h"
#include "controller.h"
#include "cvn_test.h"
#include "model/asr_rules.h"
#include "model/profiles.h"
#include "model/settings_schema.h"

#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <map>

using namespace cvn;
using namespace cvn::backend;

namespace
{
// Keeps every launch and answers like a process that printed nothing; the elevation launcher gets the
// declined-prompt exit code, so nothing waits for a result file.
class RecordingInvoker : public RawInvoker
{
public:
    struct Launch
    {
        std::vector<std::string> argv;
        Environment env;
    };
    std::vector<Launch> launches;

    PSResult invoke(const std::vector<std::string>& argv, int, const Environment& extra_env) override
    {
        launches.push_back({argv, extra_env});
        return {extra_env.count(std::string(BROKER_ENV)) ? 1223 : 0, "", ""};
    }
};

// Restores the real launcher even when a check fails half-way.
struct InvokerGuard
{
    explicit InvokerGuard(std::shared_ptr<RawInvoker> invoker) { set_raw_invoker(std::move(invoker)); }
    ~InvokerGuard() { set_raw_invoker(nullptr); }
};

std::vector<Action> broker_actions()
{
    const auto& realtime = *model::setting_by_key("realtime_monitoring");
    return {
        set_setting_action(realtime, true, false),
        set_rule_action("{56A863A9-875E-4185-98A7-B882C64B5CE5}", "warn"),
        add_exclusion_action("path", "C:\\Users\\o'brien\\$(whoami)`t\u2019"),
        add_cfa_allowed_app_action("D:\\\u2018tools\u2019\\app.exe"),
        add_rule_specific_exclusion_action("56a863a9-875e-4185-98a7-b882c64b5ce5", "C:\\x\"y\".exe"),
        start_scan_action("custom", "D:\\Data"),
        update_signatures_action(),
        build_np_server_optin_action(),
    };
}

model::Profile fleet_profile(bool is_server)
{
    model::Profile p;
    p.name = "Syntax 'check' \u00e9";
    for (const model::Setting& s : model::settable_settings())
    {
        if (s.kind == model::KIND_DISABLE_FLAG)
            p.mp_preference[std::string(s.param)] = false;
        else
            p.mp_preference[std::string(s.param)] = std::get<std::int64_t>(s.recommended);
    }
    p.mp_preference["DisableRealtimeMonitoring"] = true; // omitted, listed in the header
    for (const auto& [guid, action] : model::aggressive_actions(is_server))
        p.asr_rules[guid] = action;
    return p;
}

model::Additions every_addition()
{
    model::Additions a;
    a.cfa_protected = {"E:\\Docs"};
    a.cfa_allowed = {"C:\\Tools\\o'brien.exe"};
    a.exclusion_paths = {"D:\\\u2018a\u2019 \u201ab\u201b", "C:\\$(whoami)\\`n"};
    a.exclusion_extensions = {".log"};
    a.exclusion_processes = {"C:\\Tools\\\"q\".exe"};
    a.exclusion_ips = {"10.0.0.1"};
    a.asr_only_exclusions = {"C:\\Build;x"};
    a.asr_rule_exclusions = {{"01443614-cd74-433a-b99e-2ecdc07bfc25", "C:\\Dev\\#>out"}};
    return a;
}
} // namespace

class TestScriptSyntaxPwsh : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::vector<std::pair<std::string, std::string>> m_scripts; // name, text
    std::map<std::string, QStringList> m_problems;

    void add(const std::string& name, const std::string& text) { m_scripts.emplace_back(name, text); }

    // Every launch the call makes, by its decoded script (and the executed broker form it carries).
    template <typename F> void add_launched(const std::string& name, F&& call)
    {
        auto recorder = std::make_shared<RecordingInvoker>();
        {
            InvokerGuard guard(recorder);
            call();
        }
        QVERIFY2(!recorder->launches.empty(), name.c_str());
        int n = 0;
        for (const auto& launch : recorder->launches)
        {
            const std::string suffix = recorder->launches.size() > 1 ? " #" + std::to_string(++n) : "";
            add(name + suffix, decode_command(launch.argv.back()));
            const auto broker = launch.env.find(std::string(BROKER_ENV));
            if (broker != launch.env.end())
                add(name + suffix + " (elevated side)", decode_command(broker->second));
        }
    }

    void collect()
    {
        // The reads, each as its reader launches it.
        add_launched("policy read", [] { policy::detect(); });
        add_launched("capability probe", [] { capability::detect(); });
        add_launched("computer status", [] { get_computer_status(); });
        add_launched("preferences", [] { get_preferences(); });
        add_launched("smart app control", [] { read_smart_app_control(); });
        add_launched("exploit mitigations", [] { get_system_mitigations(); });
        add_launched("asr events", [] { get_asr_events(); });
        add_launched("cfa events", [] { get_cfa_events(); });
        add_launched("detection events", [] { get_detection_events(); });
        add_launched("network protection events", [] { get_np_events(); });
        add_launched("bulk read", [] { controller::read_state({.include_events = true}); });

        // The broker: the readable form, the launcher and the executed form; the elevated exclusion read.
        const std::vector<Action> actions = broker_actions();
        add("broker readable form", run_transaction(actions, {.dry_run = true}).script);
        add_launched("broker transaction", [&actions] { run_transaction(actions); });
        add_launched("elevated exclusion read", [] {
            try
            {
                read_exclusions_elevated();
            }
            catch (const std::exception&)
            {
                // A declined prompt; only the launched scripts matter here.
            }
        });

        // Fleet scripts: every preset, and a profile with every kind of addition, one profile per role.
        for (const std::string& preset : model::preset_names())
            add("fleet script " + preset, render_deploy_script(model::get_preset(preset, false),
                                                               model::get_preset(preset, true), "1.0", "2025-01-02"));
        add("fleet script", render_deploy_script(fleet_profile(false), fleet_profile(true), "1.0", "2025-01-02"));
        add("fleet script with additions",
            render_deploy_script(fleet_profile(false), fleet_profile(true), "1.0", "2025-01-02", every_addition()));
        add("fleet script, nothing to do", render_deploy_script(model::Profile{}, std::nullopt, "1.0", "2025-01-02"));
    }

    // Scripts the check must refuse, proving that it looks.
    static std::vector<std::pair<std::string, std::string>> refused_samples()
    {
        return {
            {"and-and", "Get-Item x && Get-Item y\r\n"},
            {"or-or", "Get-Item x || Get-Item y\r\n"},
            {"null coalescing", "$a = $b ?? 1\r\n"},
            {"null coalescing assignment", "$a ?"
                                           "?= 1\r\n"},
            {"null-conditional member", "${a}?.Name\r\n"},
            {"null-conditional index", "${a}?[0]\r\n"},
            {"ternary", "$a = $true ? 1 : 2\r\n"},
            {"inside a string", "\"$(Get-Item x && Get-Item y)\"\r\n"},
            {"parse error", "if ($a { }\r\n"},
        };
    }

private Q_SLOTS:
    void initTestCase()
    {
        CVN_USE_PWSH_AS_POWERSHELL();
        QVERIFY(m_dir.isValid());
        test::DataFolder data; // read_state logs its failed sections
        collect();
        if (QTest::currentTestFailed())
            return;
        for (const auto& sample : refused_samples())
            add("refused: " + sample.first, sample.second);

        const std::filesystem::path root(m_dir.path().toStdString());
        json list = json::array();
        for (std::size_t i = 0; i < m_scripts.size(); ++i)
        {
            const std::filesystem::path file = root / ("script" + std::to_string(i) + ".ps1");
            std::ofstream(file, std::ios::binary) << m_scripts[i].second;
            list.push_back({{"Name", m_scripts[i].first}, {"Path", file.string()}});
        }
        const std::filesystem::path list_path = root / "scripts.json";
        std::ofstream(list_path, std::ios::binary) << list.dump();
        const std::string harness = test::read_file(test::data_file("pwsh/syntax_check.ps1"));
        QVERIFY(!harness.empty());
        const json results = run_json("$CvnScriptListPath = " + ps_quote(list_path.string()) + "\r\n" + harness,
                                      {.depth = 4, .timeout = 300, .as_list = true});
        for (const json& r : results)
        {
            QStringList problems;
            for (const json& p : r["Problems"])
                problems << QString::fromStdString(p.get<std::string>());
            m_problems[r["Name"].get<std::string>()] = problems;
        }
        QCOMPARE(m_problems.size(), m_scripts.size());
    }

    void every_generated_script_parses_as_windows_powershell()
    {
        QStringList names;
        for (const auto& script : m_scripts)
            names << QString::fromStdString(script.first);
        for (const char* wanted :
             {"bulk read", "broker readable form", "broker transaction", "broker transaction (elevated side)",
              "elevated exclusion read", "elevated exclusion read (elevated side)", "fleet script with additions"})
            QVERIFY2(names.contains(QLatin1String(wanted)), qPrintable(names.join(QLatin1String(", "))));
        for (const auto& [name, text] : m_scripts)
        {
            if (name.starts_with("refused: "))
                continue;
            const QStringList& problems = m_problems[name];
            QVERIFY2(problems.isEmpty(),
                     qPrintable(QString::fromStdString(name) + ": " + problems.join(QLatin1String("; "))));
        }
    }

    void every_launch_begins_with_the_module_path_pin()
    {
        for (const auto& [name, text] : m_scripts)
        {
            if (name.starts_with("refused: ") || name.starts_with("fleet script") || name == "broker readable form")
                continue;
            QVERIFY2(text.starts_with(PSMODULEPATH_PIN), name.c_str());
        }
    }

    void powershell_7_syntax_is_refused()
    {
        for (const auto& sample : refused_samples())
        {
            const QStringList& problems = m_problems["refused: " + sample.first];
            QVERIFY2(!problems.isEmpty(), sample.first.c_str());
        }
        QVERIFY(m_problems["refused: ternary"].join(QLatin1Char(' ')).contains(QLatin1String("TernaryExpressionAst")));
        QVERIFY(m_problems["refused: and-and"].join(QLatin1Char(' ')).contains(QLatin1String("AndAnd")));
        QVERIFY(m_problems["refused: inside a string"].join(QLatin1Char(' ')).contains(QLatin1String("AndAnd")));
        QVERIFY(m_problems["refused: parse error"].join(QLatin1Char(' ')).contains(QLatin1String("parse error")));
    }
};

QTEST_GUILESS_MAIN(TestScriptSyntaxPwsh)
#include "tst_script_syntax_pwsh.moc"
