// cvn-test-label: integration
// The write side end to end against the Windows stand-in: every case starts
// from a machine file of its own and checks what reached the simulated
// machine, the snapshot folder and the change-log.
#include "backend/asr.h"
#include "backend/defender_backend.h"
#include "backend/plan.h"
#include "backend/policy.h"
#include "backend/tamper.h"
#include "controller.h"
#include "controller_flow.h"
#include "cvn_test.h"
#include "model/profiles.h"
#include "model/settings_schema.h"
#include "sim_case.h"
#include "util/app_data.h"
#include "util/changelog.h"
#include "util/logging.h"
#include "util/snapshots.h"

#include <QTest>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

using namespace cvn;
using backend::Action;
using controller::ApplyResult;

namespace
{
const model::Setting& setting(std::string_view key)
{
    return *model::setting_by_key(key);
}

const char* const RULE_LSASS = "9e6c4e1f-7d60-472f-ba1a-a39ef669e4b2";
const char* const MPENGINE_POLICY = "HKLM:\\SOFTWARE\\Policies\\Microsoft\\Windows Defender\\MpEngine";

std::size_t journal_size(const test::SimCase& sim)
{
    const json m = sim.machine();
    return m.contains("journal") && m["journal"].is_array() ? m["journal"].size() : 0;
}

std::set<std::string> keys_of(const backend::PlanResult& plan)
{
    std::set<std::string> keys(plan.unchanged.begin(), plan.unchanged.end());
    for (const backend::SkippedItem& item : plan.skipped)
        keys.insert(item.key);
    for (const Action& a : plan.actions)
        keys.insert(a.setting_key);
    return keys;
}

const backend::SkippedItem* skipped(const backend::PlanResult& plan, const std::string& key)
{
    for (const backend::SkippedItem& item : plan.skipped)
    {
        if (item.key == key)
            return &item;
    }
    return nullptr;
}

std::filesystem::path backups()
{
    return util::app_data_dir() / "backups";
}

// Passes every launch on to the real launcher and notes, for the broker's
// launch, whether Ctrl-C was held off while it ran.
class InterruptProbe : public backend::RawInvoker
{
public:
    explicit InterruptProbe(std::shared_ptr<backend::RawInvoker> real) : m_real(std::move(real)) {}
    std::vector<bool> broker_ignored_interrupt;

    backend::PSResult invoke(const std::vector<std::string>& argv, int timeout_s,
                             const backend::Environment& extra_env) override
    {
        if (extra_env.count(std::string(backend::BROKER_ENV)))
        {
            const auto handler = std::signal(SIGINT, SIG_IGN);
            std::signal(SIGINT, handler);
            broker_ignored_interrupt.push_back(handler == SIG_IGN);
        }
        return m_real->invoke(argv, timeout_s, extra_env);
    }

private:
    std::shared_ptr<backend::RawInvoker> m_real;
};

void count_interrupt(int) {}

// What a front end does with a batch: the shared preparation, then the apply. A refusal or a setting that Tamper
// Protection guards would stop it before its confirmation.
ApplyResult apply_prepared(const std::vector<Action>& actions, const MachineState& state, const std::string& source,
                           bool snapshot_planned_state)
{
    const controller::PreparedBatch batch = controller::prepare_batch(actions, state);
    if (batch.refusal || !batch.tamper_guarded.empty())
        throw std::logic_error("the batch would be stopped before its confirmation");
    return controller::apply_actions(batch.actions,
                                     {.source = source, .state = snapshot_planned_state ? &state : nullptr});
}

struct ProfileApplied
{
    ApplyResult apply;
    backend::PlanResult plan;
};

// A preset or profile as the front ends apply it: planned against a fresh read, which is also what is snapshotted.
ProfileApplied apply_profile(const model::Profile& profile, const std::string& source = "profile")
{
    const controller::ProfilePlan planned = controller::plan_profile(profile);
    return {apply_prepared(planned.plan.actions, planned.state, source, true), planned.plan};
}

ProfileApplied roll_back(const std::optional<std::filesystem::path>& snapshot = std::nullopt)
{
    return apply_profile(controller::rollback_profile(snapshot).profile, "rollback");
}

// The newest change still in effect, reverted through prepare_undo; absent when there is none.
std::optional<ApplyResult> undo_newest()
{
    const std::vector<util::ChangeEntry> stack = controller::undoable_stack(util::read_all());
    if (stack.empty())
        return std::nullopt;
    const Action inverse = controller::prepare_undo(stack.back());
    return apply_prepared({inverse}, controller::read_state(), "undo", false);
}
} // namespace

class TestE2eWrite : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::SimCase> m_sim;

private Q_SLOTS:
    void init()
    {
        m_sim = std::make_unique<test::SimCase>();
        backend::tamper::reset_observed_cache();
    }

    void cleanup()
    {
        backend::tamper::reset_observed_cache();
        util::reset_logging_for_tests();
        m_sim.reset();
    }

    void preset_is_snapshotted_logged_and_then_met()
    {
        const json before = m_sim->prefs();
        const model::Profile preset = model::get_preset("hardening-asr-block");
        const ProfileApplied r = apply_profile(preset);
        QVERIFY2(r.apply.ok(), r.apply.transaction.error.value_or("").c_str());
        QVERIFY(!r.plan.actions.empty());

        // The snapshot holds the machine as it was before the transaction ran.
        QVERIFY(r.apply.snapshot_path && std::filesystem::is_regular_file(*r.apply.snapshot_path));
        const json snap = util::load_snapshot(*r.apply.snapshot_path);
        for (const Action& a : r.plan.actions)
        {
            if (a.kind != backend::KIND_SET)
                continue;
            const std::string param(setting(a.setting_key).param);
            CVN_COMPARE_JSON(snap["prefs"][param], before[param]);
        }
        CVN_COMPARE_JSON(snap["prefs"]["AttackSurfaceReductionRules_Ids"], before["AttackSurfaceReductionRules_Ids"]);

        // One "ok" line per applied action, with the source "profile".
        const std::vector<util::ChangeEntry> log = util::read_all().entries;
        QCOMPARE(log.size(), r.plan.actions.size());
        QCOMPARE(r.apply.changelog_count, static_cast<int>(log.size()));
        for (std::size_t i = 0; i < log.size(); ++i)
        {
            QCOMPARE(log[i].result, std::string("ok"));
            QCOMPARE(log[i].source, std::string("profile"));
            QCOMPARE(log[i].setting, r.plan.actions[i].setting_key);
        }
        // PUA protection is set by Group Policy on the demo machine: reported, never written.
        const backend::SkippedItem* pua = skipped(r.plan, "pua_protection");
        QVERIFY(pua != nullptr);
        QCOMPARE(pua->reason, std::string("managed"));

        // The re-read machine meets the preset: nothing left to do, every other key unchanged.
        const MachineState after = controller::read_state({});
        QVERIFY(controller::verify_after_apply(r.apply, after).blocked.empty());
        const controller::ProfilePlan again = controller::plan_profile(preset);
        QCOMPARE(again.plan.actions.size(), std::size_t(0));
        QCOMPARE(again.plan.skipped.size(), r.plan.skipped.size());
        QCOMPARE(again.plan.unchanged.size() + again.plan.skipped.size(), keys_of(r.plan).size());
        QCOMPARE(keys_of(again.plan), keys_of(r.plan));
        QCOMPARE(m_sim->prefs()["CloudBlockLevel"].get<int>(), 2);
        QCOMPARE(m_sim->prefs()["DisableEmailScanning"].get<bool>(), false);
    }

    void tamper_ignored_write_is_reported_and_remembered()
    {
        // The demo machine has Tamper Protection on; here it also guards PUA protection, which no list names.
        m_sim->edit([](json& m) {
            m["defender"]["tamper_guarded"].push_back("EnableNetworkProtection");
            m["registry"]["HKLM:\\SOFTWARE\\Policies\\Microsoft\\Windows Defender"] = json::object();
        });
        QVERIFY(!backend::tamper::is_protected("network_protection"));
        const MachineState state = controller::read_state({});
        QVERIFY(backend::tamper::is_active(state.capability));
        const std::vector<Action> batch{
            backend::set_setting_action(setting("realtime_monitoring"), json(false), json(true)),
            backend::set_setting_action(setting("network_protection"), json(2), json(1)),
            backend::set_setting_action(setting("cloud_block_level"), json(2), json(0))};
        const ApplyResult r = controller::apply_actions(batch, {.state = &state});
        QVERIFY(r.ok()); // Defender accepted every write...
        const MachineState after = controller::refresh_after(batch, &state);
        const controller::Verification v = controller::verify_after_apply(r, after);
        // ...but two did not take effect, and the program says so.
        QCOMPARE(v.blocked.size(), std::size_t(2));
        QVERIFY(v.tamper_active);
        QCOMPARE(v.blocked[0]["setting_key"].get<std::string>(), std::string("realtime_monitoring"));
        CVN_COMPARE_JSON(v.blocked[0]["intended"], json(false));
        CVN_COMPARE_JSON(v.blocked[0]["live"], json(true));
        QCOMPARE(v.blocked[1]["setting_key"].get<std::string>(), std::string("network_protection"));
        QCOMPARE(m_sim->prefs()["CloudBlockLevel"].get<int>(), 2);

        const json store = json::parse(test::read_file(util::app_data_dir() / "tamper_observed.json"));
        CVN_COMPARE_JSON(store, (json{{"keys", {"network_protection", "realtime_monitoring"}}}));
        // The next run marks the learned setting protected.
        backend::tamper::reset_observed_cache();
        QVERIFY(backend::tamper::is_protected("network_protection"));
        QCOMPARE(backend::tamper::affected_settings(batch).size(), std::size_t(2));
    }

    void rollback_restores_reports_skips_and_can_be_rolled_back()
    {
        const json before = m_sim->prefs();
        const ProfileApplied applied = apply_profile(model::get_preset("hardening-asr-block"));
        QVERIFY(applied.apply.ok());
        const std::filesystem::path first = *applied.apply.snapshot_path;
        const json hardened = m_sim->prefs();
        QVERIFY(hardened["AttackSurfaceReductionRules_Ids"] != before["AttackSurfaceReductionRules_Ids"]);

        // The cloud block level is now set by Group Policy: a rollback must leave it alone and say so.
        m_sim->edit([](json& m) { m["registry"][MPENGINE_POLICY] = {{"MpCloudBlockLevel", 2}}; });
        const controller::RollbackSource source = controller::rollback_profile(first);
        QCOMPARE(source.snapshot, first);
        QCOMPARE(source.profile.name, "Rollback::" + first.filename().string());
        const ProfileApplied back = roll_back(first);
        QVERIFY2(back.apply.ok(), back.apply.transaction.error.value_or("").c_str());
        const backend::SkippedItem* cloud = skipped(back.plan, "cloud_block_level");
        QVERIFY(cloud != nullptr);
        QCOMPARE(cloud->reason, std::string("managed"));
        QCOMPARE(cloud->detail, std::string("GPO/Intune"));
        const json restored = m_sim->prefs();
        for (const char* param : {"DisableEmailScanning", "DisableRemovableDriveScanning", "CloudExtendedTimeout"})
            CVN_COMPARE_JSON(restored[param], before[param]);
        QCOMPARE(restored["CloudBlockLevel"].get<int>(), 2);
        // Every rule mode the snapshot knew is back.
        std::map<std::string, std::string> modes;
        for (const json& row : controller::read_state({}).asr_config)
            modes[row["guid"].get<std::string>()] = row["action"].get<std::string>();
        int rules = 0;
        const json snapshot = util::load_snapshot(first);
        for (const json& row : snapshot["asr_config"])
        {
            if (!row["known"].get<bool>() || !row["state_known"].get<bool>())
                continue;
            ++rules;
            QCOMPARE(modes[row["guid"].get<std::string>()], row["action"].get<std::string>());
        }
        QVERIFY(rules >= 16);
        const std::vector<util::ChangeEntry> log = util::read_all().entries;
        const auto rollback_lines = std::count_if(log.begin(), log.end(), [](const util::ChangeEntry& e) {
            return e.source == "rollback" && e.result == "ok";
        });
        QCOMPARE(static_cast<std::size_t>(rollback_lines), back.plan.actions.size());

        // The rollback took its own snapshot, so it can itself be rolled back.
        QVERIFY(back.apply.snapshot_path && *back.apply.snapshot_path != first);
        QCOMPARE(*util::latest_snapshot(), *back.apply.snapshot_path);
        const ProfileApplied again = roll_back();
        QVERIFY(again.apply.ok());
        for (const char* param : {"DisableEmailScanning", "DisableRemovableDriveScanning", "CloudExtendedTimeout"})
            CVN_COMPARE_JSON(m_sim->prefs()[param], hardened[param]);
    }

    void undo_steps_back_through_changes_still_in_effect()
    {
        const json before = m_sim->prefs();
        // Set A, add B.
        QVERIFY(controller::apply_actions({backend::set_setting_action(setting("cloud_block_level"), json(4), json(0))})
                    .ok());
        QVERIFY(controller::apply_actions({backend::add_exclusion_action("path", "C:\\Temp\\B")}).ok());
        // Undo reverts B, the newest, with a remove.
        const std::optional<ApplyResult> undone = undo_newest();
        QVERIFY(undone && undone->ok());
        QCOMPARE(undone->transaction.applied.at(0).kind, std::string(backend::KIND_REMOVE));
        CVN_COMPARE_JSON(m_sim->prefs()["ExclusionPath"], before["ExclusionPath"]);
        // Set C fails (this Defender has no such parameter): logged, but nothing to undo.
        m_sim->edit([](json& m) {
            json& params = m["defender"]["cmdlet_parameters"]["Set-MpPreference"];
            params.erase(std::remove(params.begin(), params.end(), json("CloudExtendedTimeout")), params.end());
        });
        const ApplyResult c = controller::apply_actions(
            {backend::set_setting_action(setting("cloud_extended_timeout"), json(50), json(0))});
        QVERIFY(!c.ok());
        QCOMPARE(util::read_all().entries.back().result, std::string("error"));

        const std::vector<util::ChangeEntry> stack = controller::undoable_stack(util::read_all());
        QCOMPARE(stack.size(), std::size_t(1));
        QCOMPARE(stack[0].setting, std::string("cloud_block_level"));
        QVERIFY(undo_newest()->ok());
        CVN_COMPARE_JSON(m_sim->prefs()["CloudBlockLevel"], before["CloudBlockLevel"]);
        QVERIFY(controller::undoable_stack(util::read_all()).empty());
        QVERIFY(!undo_newest());
    }

    void undo_of_an_older_entry_takes_that_entry_off()
    {
        const json before = m_sim->prefs();
        QVERIFY(controller::apply_actions({backend::set_setting_action(setting("cloud_block_level"), json(4), json(0))})
                    .ok());
        QVERIFY(controller::apply_actions({backend::add_exclusion_action("path", "C:\\Temp\\B")}).ok());
        // The History tab undoes the older change first.
        std::vector<util::ChangeEntry> stack = controller::undoable_stack(util::read_all());
        QCOMPARE(stack.size(), std::size_t(2));
        const Action inverse = controller::prepare_undo(stack[0]);
        QVERIFY(controller::apply_actions({inverse}, {.source = "undo"}).ok());
        stack = controller::undoable_stack(util::read_all());
        QCOMPARE(stack.size(), std::size_t(1));
        QCOMPARE(stack[0].setting, std::string("exclusion:path"));
        // The next undo reverts B; the already reverted level is never applied again.
        QVERIFY(undo_newest()->ok());
        CVN_COMPARE_JSON(m_sim->prefs()["ExclusionPath"], before["ExclusionPath"]);
        CVN_COMPARE_JSON(m_sim->prefs()["CloudBlockLevel"], before["CloudBlockLevel"]);
        QVERIFY(!undo_newest());
    }

    void undo_of_a_rule_now_set_by_policy_is_refused()
    {
        QVERIFY(
            controller::apply_actions({backend::set_rule_action(RULE_LSASS, json("AuditMode"), json("Enabled"))}).ok());
        m_sim->edit([](json& m) { m["registry"][std::string(backend::ASR_RULES_POLICY_PATH)] = {{RULE_LSASS, "1"}}; });
        const std::size_t journal = journal_size(*m_sim);
        try
        {
            undo_newest();
            QFAIL("undo ran");
        }
        catch (const controller::UndoError& e)
        {
            QVERIFY2(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Cannot undo 'Undo: ")), e.what());
            QVERIFY(QString::fromUtf8(e.what()).endsWith(
                QStringLiteral("': the target is now managed by policy (GPO/Intune). CVN never overwrites a "
                               "policy-managed value.")));
        }
        QCOMPARE(journal_size(*m_sim), journal);
        QCOMPARE(util::read_all().entries.size(), std::size_t(1));
    }

    void snapshot_only_when_something_can_change_data()
    {
        QTest::addColumn<bool>("with_exclusion");
        QTest::addRow("signature update and quick scan") << false;
        QTest::addRow("exclusion and scan") << true;
    }
    void snapshot_only_when_something_can_change()
    {
        QFETCH(bool, with_exclusion);
        std::vector<Action> batch{backend::start_scan_action("quick")};
        batch.push_back(with_exclusion ? backend::add_exclusion_action("path", "C:\\Temp\\scan")
                                       : backend::update_signatures_action());
        const ApplyResult r = controller::apply_actions(batch);
        QVERIFY(r.ok());
        QCOMPARE(r.snapshot_path.has_value(), with_exclusion);
        QCOMPARE(util::list_snapshots().size(), std::size_t(with_exclusion ? 1 : 0));
        QCOMPARE(r.changelog_count, 2);
    }

    void interrupt_is_held_off_on_the_main_thread_only()
    {
        const auto probe = std::make_shared<InterruptProbe>(backend::raw_invoker());
        const auto previous = backend::set_raw_invoker(probe);
        const auto old_handler = std::signal(SIGINT, count_interrupt);
        const std::vector<Action> batch{backend::add_exclusion_action("path", "C:\\Temp\\x")};
        const bool main_ok = controller::apply_actions(batch).ok();
        // The restored handler is the one that was there before.
        const auto after_main = std::signal(SIGINT, count_interrupt);
        bool worker_ok = false;
        std::thread worker([&] { worker_ok = controller::apply_actions(batch).ok(); });
        worker.join();
        std::signal(SIGINT, old_handler);
        backend::set_raw_invoker(previous);
        QVERIFY(main_ok && worker_ok);
        QVERIFY(after_main == count_interrupt);
        QCOMPARE(probe->broker_ignored_interrupt, (std::vector<bool>{true, false}));
    }

    void dry_run_renders_only()
    {
        const ApplyResult r = controller::apply_actions(
            {backend::set_setting_action(setting("cloud_block_level"), json(2), json(0))}, {.dry_run = true});
        QVERIFY(r.dry_run);
        QVERIFY(QString::fromStdString(r.transaction.script).contains(QStringLiteral("CloudBlockLevel")));
        QVERIFY(util::list_snapshots().empty());
        QVERIFY(util::read_all().entries.empty());
        QCOMPARE(journal_size(*m_sim), std::size_t(0));
    }

    void what_reaches_the_change_log_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("ok");
        QTest::addRow("normal, one managed action") << "" << 2 << true;
        QTest::addRow("declined prompt") << "uac=decline" << 0 << false;
        QTest::addRow("result file rejected") << "result_file=wrong_nonce" << 2 << false;
        QTest::addRow("result file missing") << "result_file=missing" << 2 << false;
    }
    void what_reaches_the_change_log()
    {
        QFETCH(QString, fault);
        QFETCH(int, lines);
        QFETCH(bool, ok);
        if (!fault.isEmpty())
        {
            const QStringList kv = fault.split(QLatin1Char('='));
            m_sim->edit([&](json& m) { m["faults"][kv[0].toStdString()] = kv[1].toStdString(); });
        }
        const ApplyResult r =
            controller::apply_actions({backend::set_setting_action(setting("pua_protection"), json(1), json(0), true),
                                       backend::set_setting_action(setting("cloud_block_level"), json(2), json(0)),
                                       backend::add_exclusion_action("path", "C:\\Temp\\x")},
                                      {.source = "user"});
        QCOMPARE(r.ok(), ok);
        QCOMPARE(r.changelog_count, lines);
        const std::vector<util::ChangeEntry> log = util::read_all().entries;
        QCOMPARE(static_cast<int>(log.size()), lines);
        for (const util::ChangeEntry& e : log)
        {
            QVERIFY(e.setting != "pua_protection"); // managed actions are never logged
            // Without a verified result a change may be live: unknown, never a plain error an undo would skip
            // for the wrong reason, never ok.
            QCOMPARE(e.result, std::string(ok ? "ok" : "unknown"));
            if (!ok)
                QCOMPARE(e.error.value_or(""), std::string(backend::NO_RESULT_ERROR));
        }
        QCOMPARE(r.transaction.declined, fault == QLatin1String("uac=decline"));
    }

    void refused_before_the_broker_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        QTest::addRow("constrained language") << "language"
                                              << "PowerShell runs in Constrained Language Mode";
        QTest::addRow("failed preference read") << "prefs"
                                                << "Refusing to create a snapshot";
        QTest::addRow("unwritable backup folder") << "backups"
                                                  << "Could not create the snapshot folder";
    }
    void refused_before_the_broker()
    {
        QFETCH(QString, setup);
        QFETCH(QString, message);
        if (setup == QLatin1String("language"))
            m_sim->edit([](json& m) { m["powershell"]["language_mode"] = "ConstrainedLanguage"; });
        else if (setup == QLatin1String("prefs"))
            m_sim->edit([](json& m) { m["faults"]["failing_sections"]["prefs"] = "Access denied"; });
        else
        {
            std::filesystem::create_directories(util::app_data_dir());
            std::ofstream(backups()) << "a file where the folder belongs";
        }
        try
        {
            controller::apply_actions({backend::add_exclusion_action("path", "C:\\Temp\\x")});
            QFAIL("the apply ran");
        }
        catch (const std::runtime_error& e)
        {
            QVERIFY2(QString::fromUtf8(e.what()).startsWith(message), e.what());
        }
        QCOMPARE(journal_size(*m_sim), std::size_t(0));
        QVERIFY(util::read_all().entries.empty());
        QVERIFY(m_sim->temp_entries().isEmpty());
    }

    void unwritable_change_log_never_hides_the_change()
    {
        util::setup_logging(util::LogLevel::Info);
        std::filesystem::create_directories(util::changelog_path()); // a folder where the file belongs
        const ApplyResult r =
            controller::apply_actions({backend::set_setting_action(setting("cloud_block_level"), json(2), json(0))});
        QVERIFY(r.ok());
        QVERIFY(r.changelog_incomplete);
        QCOMPARE(r.changelog_count, 0);
        QCOMPARE(m_sim->prefs()["CloudBlockLevel"].get<int>(), 2);
        const QString log = QString::fromStdString(test::read_file(m_sim->log_path()));
        QVERIFY2(log.contains(QStringLiteral("Failed to write change-log entry for cloud_block_level: ")),
                 qPrintable(log));
    }

    void damaged_records_lose_nothing()
    {
        // A torn last line in the change-log and a truncated newest snapshot.
        QVERIFY(controller::apply_actions({backend::set_setting_action(setting("cloud_block_level"), json(4), json(0))})
                    .ok());
        {
            std::ofstream(util::changelog_path(), std::ios::app | std::ios::binary) << "{\"ts\": \"2026-12-";
        }
        const ApplyResult second = controller::apply_actions({backend::add_exclusion_action("path", "C:\\Temp\\B")});
        QVERIFY(second.ok());
        const std::vector<util::ChangeEntry> log = util::read_all().entries;
        QCOMPARE(log.size(), std::size_t(2));
        QCOMPARE(controller::undoable_stack(util::read_all()).size(), std::size_t(2));

        const std::filesystem::path newest = *second.snapshot_path;
        const std::string text = test::read_file(newest);
        std::ofstream(newest, std::ios::binary | std::ios::trunc) << text.substr(0, text.size() / 2);
        const std::optional<std::filesystem::path> latest = util::latest_snapshot();
        QVERIFY(latest && *latest != newest);
        // Without a named file the newest usable one is taken; a named damaged one is refused, naming it.
        QCOMPARE(controller::rollback_profile().snapshot, *latest);
        try
        {
            controller::rollback_profile(newest);
            QFAIL("rolled back to a damaged snapshot");
        }
        catch (const controller::RollbackError& e)
        {
            QVERIFY(e.named());
            QCOMPARE(QString::fromUtf8(e.what()),
                     QString::fromStdString(newest.string()) + QStringLiteral(" is not a usable snapshot: it holds no "
                                                                              "preference data"));
        }
        try
        {
            controller::rollback_profile(backups() / "gone.json");
            QFAIL("rolled back to a missing snapshot");
        }
        catch (const controller::RollbackError& e)
        {
            QVERIFY(e.named());
            QVERIFY2(QString::fromUtf8(e.what()).endsWith(QStringLiteral("gone.json: no such snapshot file")),
                     e.what());
        }
        // Without a snapshot at all, the rollback says so.
        std::filesystem::remove_all(backups());
        try
        {
            controller::rollback_profile();
            QFAIL("rolled back without a snapshot");
        }
        catch (const controller::RollbackError& e)
        {
            QVERIFY(!e.named());
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("No snapshot available to roll back to."));
        }
    }
};

QTEST_GUILESS_MAIN(TestE2eWrite)
#include "tst_e2e_write.moc"
