// cvn-test-label: integration
// The learning assistant end to end against the Windows stand-in: every case starts from a machine file of its
// own, runs the phases the way a front end calls them and checks what reached the simulated machine.
#include "backend/asr.h"
#include "backend/learning.h"
#include "backend/risk.h"
#include "controller.h"
#include "controller_flow.h"
#include "controller_learning.h"
#include "cvn_test.h"
#include "model/asr_rules.h"
#include "model/text.h"
#include "sim_case.h"
#include "util/changelog.h"
#include "util/logging.h"

#include <QDateTime>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace cvn;
using backend::Suggestion;

namespace
{
const char* const LOG = "Microsoft-Windows-Windows Defender/Operational";
const char* const POLICY_ASR =
    "HKLM:\\SOFTWARE\\Policies\\Microsoft\\Windows Defender\\Windows Defender Exploit Guard\\ASR\\Rules";

const std::string COLLECTOR = "C:\\Program Files\\Vendor\\Agent\\collector.exe";
const std::string NOTEPAD = "C:\\Program Files\\Notepad++\\notepad++.exe";
const std::string CHROME = "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe";
const std::string GIMP = "C:\\Program Files\\GIMP 2\\bin\\gimp-2.10.exe";
const std::string DOWNLOADED = "C:\\Users\\jmeyer\\Downloads\\update.js";
const std::string VANISHED = "C:\\Tools\\vanished.exe";
const std::string CMD = "C:\\Windows\\System32\\cmd.exe";
const std::string WORD = "C:\\Program Files\\Microsoft Office\\root\\Office16\\WINWORD.EXE";

std::string guid(int number)
{
    return model::rule_by_number(number)->guid;
}

std::string utc(const QDateTime& t)
{
    return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz'Z'")).toStdString();
}

backend::TimePoint tp(const QDateTime& t)
{
    return backend::TimePoint(std::chrono::milliseconds(t.toMSecsSinceEpoch()));
}

QDateTime started(const backend::LearningSession& s)
{
    return QDateTime::fromString(QString::fromStdString(s.started_at), Qt::ISODateWithMs);
}

json asr_event(const QDateTime& t, int rule, const std::string& path, const std::string& process, int id = 1122)
{
    return json{{"log", LOG},
                {"id", id},
                {"time", utc(t)},
                {"data",
                 {{"Product Name", "Microsoft Defender Antivirus"},
                  {"ID", guid(rule)},
                  {"Detection Time", utc(t)},
                  {"Path", path},
                  {"Process Name", process}}}};
}

json cfa_event(const QDateTime& t, const std::string& app, const std::string& target, int id = 1124)
{
    return json{{"log", LOG},
                {"id", id},
                {"time", utc(t)},
                {"data", {{"ID", "6"}, {"Detection Time", utc(t)}, {"Path", target}, {"Process Name", app}}}};
}

// The mode code the machine holds for a rule; -1 when it is not configured.
int rule_code(const json& prefs, int rule)
{
    const json& ids = prefs["AttackSurfaceReductionRules_Ids"];
    const json& actions = prefs["AttackSurfaceReductionRules_Actions"];
    if (!ids.is_array())
        return -1;
    for (std::size_t i = 0; i < ids.size(); ++i)
    {
        if (model::normalize_guid(ids[i].get<std::string>()) == guid(rule))
            return i < actions.size() && actions[i].is_number_integer() ? actions[i].get<int>() : -2;
    }
    return -1;
}

bool holds(const json& list, const std::string& value)
{
    return list.is_array() && std::find(list.begin(), list.end(), json(value)) != list.end();
}

const Suggestion* find(const std::vector<Suggestion>& list, const std::string& path, const std::string& kind = "asr")
{
    for (const Suggestion& s : list)
    {
        if (s.kind == kind && s.path == path)
            return &s;
    }
    return nullptr;
}

std::size_t journal_size(const test::SimCase& sim)
{
    const json m = sim.machine();
    return m.contains("journal") && m["journal"].is_array() ? m["journal"].size() : 0;
}

bool contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// A batch of a phase as the front ends send it: the shared preparation, then the apply with the phase's source.
// A refusal or a setting Tamper Protection guards would stop them before the confirmation.
controller::ApplyResult apply_prepared(const std::vector<backend::Action>& actions, const MachineState& state,
                                       const std::string& source, bool snapshot_planned_state)
{
    const controller::PreparedBatch batch = controller::prepare_batch(actions, state);
    if (batch.refusal || !batch.tamper_guarded.empty())
        throw std::logic_error("the batch would be stopped before its confirmation");
    return controller::apply_actions(batch.actions,
                                     {.source = source, .state = snapshot_planned_state ? &state : nullptr});
}

struct Started
{
    backend::StartPlan plan;
    std::optional<controller::ApplyResult> apply; // absent when the plan had no actions
    std::optional<backend::LearningSession> session;
};

// A start as the front ends do it: plan against a fresh read; unless there is nothing to learn, send the batch
// and record the phase with what really switched (at once for a collect-only plan; never after a transaction
// error such as a declined prompt).
Started start_phase(const std::vector<std::string>& scope, int hours)
{
    const MachineState state = controller::read_state();
    Started out;
    out.plan = controller::learning_start_plan(state, scope);
    if (out.plan.actions.empty())
    {
        if (out.plan.observable)
            out.session = backend::start_session(out.plan, scope, hours, backend::TransactionResult{});
        return out;
    }
    out.apply = apply_prepared(out.plan.actions, state, "learning-start", true);
    if (!out.apply->transaction.error)
        out.session = backend::start_session(out.plan, scope, hours, out.apply->transaction);
    return out;
}

controller::ApplyResult apply_chosen(const std::vector<Suggestion>& chosen)
{
    std::vector<backend::Action> actions;
    for (const Suggestion& s : chosen)
        actions.push_back(s.action);
    return apply_prepared(actions, controller::read_state(), "learning-apply", false);
}

struct WentLive
{
    backend::BlockPlan plan;
    std::optional<controller::ApplyResult> apply; // absent when nothing was to switch
};

// The go-live: plan against a fresh read, end the phase before the batch is handed on, apply it.
WentLive go_live(const backend::LearningSession& session)
{
    const MachineState state = controller::read_state();
    WentLive out;
    out.plan = controller::learning_block_plan(session, state);
    backend::clear_session();
    if (!out.plan.actions.empty())
        out.apply = apply_prepared(out.plan.actions, state, "learning-block", true);
    return out;
}
} // namespace

class TestE2eLearning : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::SimCase> m_sim;

    // The machine's folders come from the stand-in's machine file, as Windows reports its known folders: this
    // process's environment must play no part, so the Windows variables are left unset.
    static void unset_windows_environment()
    {
        for (const char* name : {"ProgramFiles", "ProgramFiles(x86)", "SystemRoot", "USERPROFILE", "TEMP", "TMP"})
            qunsetenv(name);
    }

    // A workstation whose rules are partly on, partly policy-managed, one at an undocumented code, CFA off.
    void prepare_machine()
    {
        m_sim->edit([](json& m) {
            json& prefs = m["defender"]["preferences"];
            prefs["AttackSurfaceReductionRules_Ids"] = json::array({guid(2), guid(4), guid(9), guid(13)});
            prefs["AttackSurfaceReductionRules_Actions"] = json::array({1, 0, 2, 5});
            prefs["EnableControlledFolderAccess"] = 0;
            m["registry"][POLICY_ASR] = json{{guid(4), "0"}, {guid(9), "2"}};
        });
    }

private Q_SLOTS:
    void init()
    {
        m_sim = std::make_unique<test::SimCase>();
        unset_windows_environment();
    }

    void cleanup()
    {
        util::reset_logging_for_tests();
        m_sim.reset();
    }

    void learning_phase_end_to_end()
    {
        prepare_machine();

        // Start: every disabled catalog rule and CFA to Audit; the rest stays, with its notes.
        const Started start = start_phase({"asr", "cfa"}, 24);
        QVERIFY(start.apply && start.apply->ok());
        QVERIFY(start.session);
        QVERIFY(backend::active_session().session == *start.session);
        QVERIFY(contains(start.plan.skipped, model::rule_by_number(4)->name + ": managed by policy"));
        QVERIFY(contains(start.plan.skipped, model::rule_by_number(19)->name + ": server-only, not applicable here"));
        QCOMPARE(start.plan.skipped.size(), std::size_t(2));
        const std::set<int> switched_rules{1, 3, 5, 6, 7, 8, 10, 11, 12, 14, 15, 16, 17, 18};
        QCOMPARE(start.session->switched.size(), switched_rules.size() + 1);
        QVERIFY(contains(start.session->switched, "cfa"));
        QCOMPARE(start.session->prior_cfa.value_or(-1), std::int64_t(0));
        json prefs = m_sim->prefs();
        for (int rule = 1; rule <= 19; ++rule)
        {
            const int expected = switched_rules.count(rule) ? 2
                                 : rule == 2                ? 1
                                 : rule == 4                ? 0
                                 : rule == 9                ? 2
                                 : rule == 13               ? 5
                                                            : -1;
            QVERIFY2(rule_code(prefs, rule) == expected, ("rule " + std::to_string(rule)).c_str());
        }
        QCOMPARE(prefs["EnableControlledFolderAccess"].get<int>(), 2);

        // Learn: what Defender audited while the phase ran, plus one event from before and one from after.
        const QDateTime begin = started(*start.session);
        m_sim->edit([&](json& m) {
            json& ev = m["events"];
            ev.push_back(asr_event(begin.addSecs(-120), 1, "C:\\Program Files\\Vendor\\Agent\\old.exe", WORD));
            // The log lists the newest first; the first event read (the newest) gives the group its spelling.
            ev.push_back(asr_event(begin.addSecs(60), 1, "C:\\PROGRAM FILES\\VENDOR\\AGENT\\COLLECTOR.EXE",
                                   "c:\\program files\\vendor\\agent\\SVC.EXE"));
            ev.push_back(asr_event(begin.addSecs(90), 1, COLLECTOR, "C:\\Program Files\\Vendor\\Agent\\svc.exe"));
            ev.push_back(asr_event(begin.addSecs(120), 15, DOWNLOADED, "C:\\Windows\\System32\\wscript.exe"));
            ev.push_back(asr_event(begin.addSecs(180), 15, VANISHED, "C:\\Windows\\explorer.exe"));
            ev.push_back(asr_event(begin.addSecs(240), 5, NOTEPAD, WORD));
            ev.push_back(asr_event(begin.addSecs(300), 1, CMD, WORD));
            ev.push_back(cfa_event(begin.addSecs(330), CHROME, "C:\\Users\\jmeyer\\Documents\\a.pdf"));
            ev.push_back(cfa_event(begin.addSecs(360), GIMP, "C:\\Users\\jmeyer\\Pictures\\b.xcf"));
            ev.push_back(asr_event(begin.addSecs(7200), 1, "C:\\Program Files\\Vendor\\Agent\\late.exe", WORD));
        });

        // Evaluate early, an hour in: grouped, scored proposals from a fresh read of the window.
        const backend::TimePoint now = tp(begin.addSecs(3600));
        QVERIFY(!controller::learning_status(now).expired);
        const controller::LearningEvaluation eval = controller::learning_evaluate(now);
        QVERIFY(eval.notes.empty());
        QCOMPARE(eval.suggestions.size(), std::size_t(7));
        const Suggestion* collector = find(eval.suggestions, COLLECTOR);
        QVERIFY(collector);
        QCOMPARE(collector->occurrences, 2);
        QCOMPARE(collector->tier, std::string("low"));
        QCOMPARE(collector->signature, std::string("valid"));
        QVERIFY(collector->signer && collector->signer->find("Vendor Software GmbH") != std::string::npos);
        QVERIFY(collector->preselected);
        QCOMPARE(collector->action.setting_key, "asr:exclusion:" + guid(1));
        QCOMPARE(&eval.suggestions.front(), collector);
        QCOMPARE(find(eval.suggestions, DOWNLOADED)->path_trust, std::string("suspicious"));
        QCOMPARE(find(eval.suggestions, DOWNLOADED)->tier, std::string("high"));
        QCOMPARE(find(eval.suggestions, VANISHED)->signature, std::string("file_missing"));
        QCOMPARE(find(eval.suggestions, VANISHED)->tier, std::string("high"));
        QCOMPARE(find(eval.suggestions, CMD)->tier, std::string("high"));
        // Low risk, but its rule's exclusions are never ticked in advance.
        QCOMPARE(find(eval.suggestions, NOTEPAD)->tier, std::string("low"));
        QVERIFY(!find(eval.suggestions, NOTEPAD)->preselected);
        QVERIFY(find(eval.suggestions, CHROME, "cfa")->preselected);
        QCOMPARE(find(eval.suggestions, GIMP, "cfa")->tier, std::string("medium"));
        QCOMPARE(controller::preselected_suggestions(eval.suggestions).size(), std::size_t(2));

        // Apply the pre-selected proposals and the one medium one the user recognises.
        std::vector<Suggestion> chosen = controller::preselected_suggestions(eval.suggestions);
        chosen.push_back(*find(eval.suggestions, GIMP, "cfa"));
        const controller::ApplyResult applied = apply_chosen(chosen);
        QVERIFY(applied.ok());
        prefs = m_sim->prefs();
        const json& ids = prefs["AttackSurfaceReductionRules_RuleSpecificExclusions_Id"];
        const json& paths = prefs["AttackSurfaceReductionRules_RuleSpecificExclusions"];
        bool per_rule = false;
        for (std::size_t i = 0; i < ids.size() && i < paths.size(); ++i)
            per_rule =
                per_rule || (model::normalize_guid(ids[i].get<std::string>()) == guid(1) && paths[i] == COLLECTOR);
        QVERIFY(per_rule);
        QVERIFY(!holds(prefs["AttackSurfaceReductionOnlyExclusions"], COLLECTOR));
        QVERIFY(holds(prefs["ControlledFolderAccessAllowedApplications"], CHROME));
        QVERIFY(holds(prefs["ControlledFolderAccessAllowedApplications"], GIMP));
        QVERIFY(backend::active_session().session); // applying proposals does not end the phase

        // Go live: Audit to Block except the preview rules and the managed one; the session is gone.
        const WentLive live = go_live(*backend::active_session().session);
        QVERIFY(live.apply && live.apply->ok());
        QVERIFY(contains(live.plan.notes, model::rule_by_number(17)->name + ": preview rule stays in Audit"));
        QVERIFY(contains(live.plan.notes, model::rule_by_number(18)->name + ": preview rule stays in Audit"));
        QVERIFY(contains(live.plan.notes, model::rule_by_number(9)->name + ": managed by policy - not switched"));
        QVERIFY(!std::filesystem::exists(backend::session_path()));
        prefs = m_sim->prefs();
        for (int rule : switched_rules)
        {
            const int expected = rule == 17 || rule == 18 ? 2 : 1;
            QVERIFY2(rule_code(prefs, rule) == expected, ("rule " + std::to_string(rule)).c_str());
        }
        QCOMPARE(rule_code(prefs, 9), 2);
        QCOMPARE(rule_code(prefs, 13), 5);
        QCOMPARE(rule_code(prefs, 4), 0);
        QCOMPARE(prefs["EnableControlledFolderAccess"].get<int>(), 1);

        // Every phase's writes are in the change-log under its own source.
        std::set<std::string> sources;
        for (const util::ChangeEntry& e : util::read_all().entries)
            sources.insert(e.source);
        QCOMPARE(sources, (std::set<std::string>{"learning-start", "learning-apply", "learning-block"}));
    }

    // Proposals that look harmless to a textual check: validly signed by Microsoft, in or below the Windows and
    // Program Files folders. Code runners, user-writable folders under Windows and a path that climbs out of
    // Program Files into Temp are scored high, and none of them is pre-selected; the ordinary signed program
    // beside them still is.
    void risky_proposals_are_never_preselected()
    {
        const std::string msbuild = "C:\\Windows\\Microsoft.NET\\Framework64\\v4.0.30319\\MSBuild.exe";
        const std::string installutil = "C:\\Windows\\Microsoft.NET\\Framework64\\v4.0.30319\\InstallUtil.exe";
        const std::string ise = "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell_ise.exe";
        const std::string tasks = "C:\\Windows\\System32\\Tasks\\updater.exe";
        const std::string printers = "C:\\Windows\\System32\\spool\\PRINTERS\\spoolhelper.exe";
        const std::string climbing = "C:\\Program Files\\..\\Users\\jmeyer\\AppData\\Local\\Temp\\evil.exe";
        const std::vector<std::string> risky{msbuild, installutil, ise, tasks, printers, climbing};
        const Started start = start_phase({"asr", "cfa"}, 24);
        QVERIFY(start.session);
        const QDateTime begin = started(*start.session);
        m_sim->edit([&](json& m) {
            const json microsoft = {{"status", "Valid"},
                                    {"signer", "CN=Microsoft Windows, O=Microsoft Corporation, L=Redmond, C=US"}};
            json& ev = m["events"];
            int second = 60;
            for (const std::string& path : risky)
            {
                m["files"][path] = microsoft;
                ev.push_back(asr_event(begin.addSecs(second += 10), 1, path, WORD));
            }
            ev.push_back(cfa_event(begin.addSecs(second += 10), ise, "C:\\Users\\jmeyer\\Documents\\a.docx"));
            ev.push_back(asr_event(begin.addSecs(second += 10), 1, COLLECTOR, WORD));
        });
        const controller::LearningEvaluation eval = controller::learning_evaluate(tp(begin.addSecs(3600)));
        for (const std::string& path : risky)
        {
            const Suggestion* s = find(eval.suggestions, path);
            QVERIFY2(s, path.c_str());
            QCOMPARE(s->signature, std::string("valid"));
            QVERIFY2(s->tier == "high", (path + ": " + s->tier).c_str());
            QVERIFY2(!s->preselected, path.c_str());
        }
        const Suggestion* ise_app = find(eval.suggestions, ise, "cfa");
        QVERIFY(ise_app);
        QVERIFY(!ise_app->preselected);
        QCOMPARE(find(eval.suggestions, climbing)->path_trust, std::string("suspicious"));
        QCOMPARE(find(eval.suggestions, tasks)->path_trust, std::string("suspicious"));
        QCOMPARE(find(eval.suggestions, printers)->path_trust, std::string("suspicious"));
        const std::vector<Suggestion> preselected = controller::preselected_suggestions(eval.suggestions);
        QCOMPARE(preselected.size(), std::size_t(1));
        QCOMPARE(preselected.front().path, COLLECTOR);
    }

    void global_fallback_without_per_rule_support()
    {
        m_sim->edit([](json& m) {
            json& params = m["defender"]["cmdlet_parameters"]["Add-MpPreference"];
            json kept = json::array();
            for (const json& p : params)
            {
                if (p.get<std::string>().find("RuleSpecificExclusions") == std::string::npos)
                    kept.push_back(p);
            }
            params = kept;
        });
        const QDateTime begin = QDateTime::currentDateTimeUtc().addSecs(-600);
        const backend::LearningSession session =
            backend::start_session(backend::StartPlan{}, {"asr"}, 24, {}, tp(begin));
        m_sim->edit([&](json& m) { m["events"].push_back(asr_event(begin.addSecs(60), 1, COLLECTOR, WORD)); });
        const controller::LearningEvaluation eval = controller::learning_evaluate();
        QCOMPARE(eval.suggestions.size(), std::size_t(1));
        const Suggestion& s = eval.suggestions[0];
        QCOMPARE(s.action.setting_key, std::string("asr:exclusion:global"));
        QCOMPARE(s.note, std::string(backend::GLOBAL_EXCLUSION_WARNING));
        QCOMPARE(s.tier, std::string("low"));
        QVERIFY(!s.preselected);
        QVERIFY(apply_chosen(eval.suggestions).ok());
        QVERIFY(holds(m_sim->prefs()["AttackSurfaceReductionOnlyExclusions"], COLLECTOR));
        QVERIFY(session.scope == std::vector<std::string>{"asr"});
    }

    void failed_switch_is_not_recorded()
    {
        prepare_machine();
        // This machine's Set-MpPreference lacks the CFA parameter: that one action fails, the rules go through.
        m_sim->edit([](json& m) {
            json& params = m["defender"]["cmdlet_parameters"]["Set-MpPreference"];
            json kept = json::array();
            for (const json& p : params)
            {
                if (p != "EnableControlledFolderAccess")
                    kept.push_back(p);
            }
            params = kept;
        });
        const Started start = start_phase({"asr", "cfa"}, 72);
        QVERIFY(start.apply && !start.apply->ok());
        QCOMPARE(start.apply->transaction.failures().size(), std::size_t(1));
        QVERIFY(start.session);
        QVERIFY(!contains(start.session->switched, "cfa"));
        QVERIFY(!start.session->prior_cfa);
        QVERIFY(contains(start.session->switched, "asr:" + guid(1)));
        QCOMPARE(start.session->prior_asr.size(), start.session->switched.size());
        QCOMPARE(m_sim->prefs()["EnableControlledFolderAccess"].get<int>(), 0);
        QVERIFY(backend::load_session().session == *start.session);
    }

    void declined_prompt_starts_nothing()
    {
        prepare_machine();
        m_sim->edit([](json& m) { m["faults"]["uac"] = "decline"; });
        const Started start = start_phase({"asr", "cfa"}, 24);
        QVERIFY(start.apply && start.apply->transaction.declined);
        QVERIFY(!start.session);
        QVERIFY(!controller::learning_status().session);
        QCOMPARE(m_sim->prefs()["EnableControlledFolderAccess"].get<int>(), 0);
    }

    void failed_read_switches_nothing()
    {
        prepare_machine();
        m_sim->edit([](json& m) { m["faults"]["failing_sections"]["prefs"] = "The service is not responding."; });
        const std::size_t journal = journal_size(*m_sim);
        const Started start = start_phase({"asr", "cfa"}, 24);
        QVERIFY(start.plan.actions.empty() && !start.plan.observable);
        QCOMPARE(start.plan.skipped, (std::vector<std::string>{"ASR: Defender state unknown - rules not touched",
                                                               "CFA: state unknown - not touched"}));
        QVERIFY(!start.apply && !start.session);
        QCOMPARE(journal_size(*m_sim), journal);
    }

    void collect_only_phase_needs_no_batch()
    {
        const Started first = start_phase({"cfa"}, 24);
        // The demo machine audits CFA already: a collect-only phase that needs no batch.
        QVERIFY(!first.apply && first.session);
        // What both front ends ask before a start.
        QVERIFY(backend::active_session().session == *first.session);
        QVERIFY(controller::learning_discard().existed);
        QVERIFY(!controller::learning_status().session);
    }

    void a_damaged_session_file_is_reported_and_set_aside()
    {
        for (const std::string& bytes : {std::string("{\"scope\": [\"asr\"], \"started_at\": "),
                                         std::string("{\"profile\": \"Corvane\"}"), std::string("\x00\x01\x02", 3)})
        {
            std::ofstream(backend::session_path(), std::ios::binary) << bytes;
            const controller::LearningStatus status = controller::learning_status();
            QVERIFY(!status.session && status.damaged);
            try
            {
                controller::learning_evaluate();
                QFAIL("a damaged session file was evaluated");
            }
            catch (const controller::LearningError& e)
            {
                // Never "no phase": the file is named, with what the machine has in Audit (the demo machine
                // audits Controlled Folder Access).
                const std::string text = e.what();
                QVERIFY2(text.find("is damaged") != std::string::npos, e.what());
                QVERIFY2(text.find(model::path_text(backend::session_path())) != std::string::npos, e.what());
                QVERIFY2(text.find("- Controlled Folder Access") != std::string::npos, e.what());
            }
            // Discarding keeps the file, out of the way.
            const controller::LearningDiscard discarded = controller::learning_discard();
            QVERIFY(discarded.existed && discarded.set_aside);
            QCOMPARE(test::read_file(*discarded.set_aside), bytes);
            QVERIFY(!std::filesystem::exists(backend::session_path()));
            QVERIFY(!controller::learning_status().damaged);
        }
        const Started start = start_phase({"cfa"}, 24);
        QVERIFY(start.session && backend::active_session().session == *start.session);
    }

    void capped_event_read_is_reported()
    {
        // A phase that begins after every event of the demo machine, so only the events added here fall inside.
        const QDateTime begin = QDateTime::currentDateTimeUtc().addDays(1);
        const backend::LearningSession session =
            backend::start_session(backend::StartPlan{}, {"asr", "cfa"}, 24, {}, tp(begin));
        m_sim->edit([&](json& m) {
            for (int i = 0; i < 5; ++i)
                m["events"].push_back(
                    asr_event(begin.addSecs(60 * (i + 1)), 1, "C:\\Tools\\t" + std::to_string(i) + ".exe", WORD));
        });
        const backend::TimePoint now = tp(begin.addSecs(1800));
        const controller::LearningEvaluation capped =
            controller::evaluate_learning(session, nullptr, now, json::array(), 3);
        QVERIFY(capped.asr_events_capped);
        // The three newest ASR events; the CFA events read all predate the phase.
        QCOMPARE(capped.suggestions.size(), std::size_t(3));
        QVERIFY(!capped.cfa_events_capped);
        QCOMPARE(capped.notes.size(), std::size_t(1));
        QVERIFY(capped.notes[0].find("Only the newest 3 ASR events") == 0);

        // One more than the window holds: the oldest event read predates the window, so nothing was missed.
        const controller::LearningEvaluation whole =
            controller::evaluate_learning(session, nullptr, now, json::array(), 6);
        QVERIFY(!whole.asr_events_capped && whole.notes.empty());
        QCOMPARE(whole.suggestions.size(), std::size_t(5));
    }

    void unreadable_events_are_reported()
    {
        const QDateTime begin = QDateTime::currentDateTimeUtc().addDays(1);
        const backend::LearningSession session =
            backend::start_session(backend::StartPlan{}, {"asr", "cfa"}, 24, {}, tp(begin));
        m_sim->edit([](json& m) { m["faults"]["failing_sections"]["events_asr"] = "The event log is unavailable."; });
        const controller::LearningEvaluation eval = controller::evaluate_learning(session);
        QVERIFY(eval.asr_events_failed && !eval.cfa_events_failed);
        QCOMPARE(eval.notes, (std::vector<std::string>{std::string(controller::ASR_EVENTS_UNREADABLE)}));
    }

    void signature_batch_against_the_machine()
    {
        const std::string quoted = "C:\\Users\\jmeyer\\O'Brien Tools\\tool.exe";
        std::vector<std::string> many;
        for (int i = 0; i < 300; ++i)
        {
            std::string p = "C:\\Program Files\\Build " + std::to_string(i) + "\\";
            many.push_back(p + std::string(170, 'b') + ".exe");
        }
        m_sim->edit([&](json& m) {
            m["files"][quoted] = json{{"status", "Valid"}, {"signer", "CN=O'Brien"}};
            for (const std::string& p : many)
                m["files"][p] = json{{"status", "Valid"}, {"signer", "CN=Build"}};
        });
        std::vector<std::string> paths{COLLECTOR,
                                       GIMP,
                                       VANISHED,
                                       "C:\\Users\\jmeyer\\Downloads\\setup-helper.ps1",
                                       "C:\\Users\\jmeyer\\AppData\\Local\\Programs\\Sync\\SyncClient.exe",
                                       quoted};
        const auto few = backend::signature_statuses(paths);
        QCOMPARE(few.at(COLLECTOR).status, std::string("valid"));
        QCOMPARE(few.at(GIMP).status, std::string("unsigned"));
        QVERIFY(!few.at(GIMP).signer);
        QCOMPARE(few.at(VANISHED).status, std::string("file_missing"));
        QCOMPARE(few.at("C:\\Users\\jmeyer\\Downloads\\setup-helper.ps1").status, std::string("check_failed"));
        QCOMPARE(few.at("C:\\Users\\jmeyer\\AppData\\Local\\Programs\\Sync\\SyncClient.exe").status,
                 std::string("check_failed"));
        QCOMPARE(few.at(quoted).signer.value_or(""), std::string("CN=O'Brien"));

        // More than one command line can carry: still every path answered.
        const auto all = backend::signature_statuses(many);
        QCOMPARE(all.size(), many.size());
        for (const std::string& p : many)
            QVERIFY2(all.at(p).status == "valid", p.c_str());
    }
};

QTEST_GUILESS_MAIN(TestE2eLearning)
#include "tst_e2e_learning.moc"
