/*
 * Tests the tamper-protection guard in three areas. The first is which settings keys count as
 * protected: a fixed documented set, plus keys observed at run time and stored as JSON in the app
 * data folder. The second is how observed keys are merged into that store, read once and cached
 * per process, and kept safe across threads. The third is how verify_applied compares an applied
 * batch of actions with a re-read MachineState and reports values that did not take. Each test
 * slot starts from a new DataFolder and an empty observed-key cache, so no slot sees keys or a
 * store left by another. Data-driven slots pass JSON as text columns, and the test bodies parse
 * that text.
 */
#include "backend/tamper.h"

#include "backend/asr.h"
#include "backend/defender_backend.h"
#include "controller.h"
#include "cvn_test.h"
#include "model/asr_rules.h"
#include "model/settings_schema.h"
#include "util/app_data.h"

#include <QTest>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using cvn::json;
using cvn::backend::Action;
namespace backend = cvn::backend;
namespace tamper = cvn::backend::tamper;
namespace model = cvn::model;

// Registers Action with Qt's meta-type system so it can be a QTest data column in
// verifyApplied_data.
Q_DECLARE_METATYPE(cvn::backend::Action)

namespace
{
// The lookup result is dereferenced unchecked, so the number must name a rule that exists in the
// catalog.
std::string rule_guid(int number)
{
    return model::rule_by_number(number)->guid;
}

// As with rule_guid, the key must exist in the settings catalog, because the returned pointer is
// dereferenced unchecked.
Action set_action(const char* key, const json& value)
{
    return backend::set_setting_action(*model::setting_by_key(key), value);
}

// The path is rebuilt from app_data_dir on every call, so it resolves against the data folder
// current when it is called.
fs::path store_file()
{
    return cvn::util::app_data_dir() / std::string(tamper::OBSERVED_FILE);
}

// Truncation lets shorter content replace longer content, and binary mode writes the bytes
// unchanged, so tests can plant damaged or non-text stores.
void write_bytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// dump() gives compact JSON with no spaces, which is the form the expected strings in the data
// tables use.
QString text(const json& value)
{
    return QString::fromStdString(value.dump());
}

// A settings list of one row. (A braced list of one json value would copy it.)
QString one_row(const json& row)
{
    return text(json::array({row}));
}

// A std::set iterates in sorted order, so the list comes out sorted, and comparisons against
// literal lists depend on that order.
QStringList names(const std::set<std::string>& keys)
{
    QStringList out;
    for (const std::string& key : keys)
        out << QString::fromStdString(key);
    return out;
}

// Keeps batch order and any duplicates, so tests can check the order that affected_settings
// returns.
QStringList keys_of(const std::vector<Action>& actions)
{
    QStringList out;
    for (const Action& action : actions)
        out << QString::fromStdString(action.setting_key);
    return out;
}

// One settings row as the state reader builds it.
json setting_row(const char* key, const json& current, const char* label = "Label")
{
    // Rows carry key, label and current; the verify tests vary or drop these members to probe how
    // verify_applied reads a row.
    json row = {{"key", key}, {"label", label}, {"current", current}};
    return row;
}

// The ASR rows of a preference read; an empty map stands for a failed read.
json asr_rows_of(const json& prefs)
{
    json rows = json::array();
    // get_asr_config turns the preference map into rows; they are copied into a JSON array so they
    // can be dumped as text into a data column.
    for (const json& row : backend::get_asr_config(prefs))
        rows.push_back(row);
    return rows;
}

// The ASR rows of a preference read that configured these GUIDs with these modes.
json asr_rows(const json& ids, const json& actions)
{
    return asr_rows_of({{"AttackSurfaceReductionRules_Ids", ids}, {"AttackSurfaceReductionRules_Actions", actions}});
}
} // namespace

class TestTamper : public QObject
{
    Q_OBJECT

private:
    // Temporary data folder for one test slot; it is created in init and released in cleanup.
    std::unique_ptr<cvn::test::DataFolder> m_data;

private Q_SLOTS:
    void init()
    {
        m_data = std::make_unique<cvn::test::DataFolder>();
        // Dropping the cache makes the next read come from the new folder's store instead of keys
        // cached by an earlier slot.
        tamper::reset_observed_cache();
    }
    void cleanup()
    {
        // The cache is dropped before the folder goes, so nothing cached outlives the files it was
        // read from.
        tamper::reset_observed_cache();
        m_data.reset();
    }

    void documentedKeysAreSettableCatalogRows()
    {
        // The literal list is in alphabetical order because names() walks the returned set in
        // sorted order.
        QCOMPARE(names(tamper::documented_protected_keys()),
                 QStringList({"archive_scanning", "behavior_monitoring", "block_at_first_seen", "ioav_protection",
                              "maps_reporting", "realtime_monitoring", "script_scanning"}));
        for (const std::string& key : tamper::documented_protected_keys())
        {
            const model::Setting* setting = model::setting_by_key(key);
            QVERIFY2(setting != nullptr, key.c_str());
            // A guarded key must be one a set action can carry, or no batch would ever be stopped.
            QVERIFY2(setting->kind != model::KIND_READONLY, key.c_str());
        }
    }

    void isActive_data()
    {
        QTest::addColumn<QString>("capability");
        QTest::addColumn<bool>("active");
        // The JSON literal null parses to a null value. Across these rows, only a map whose
        // is_tamper_protected member is boolean true reads as active; 1, "true", null, a missing
        // member and a list all read as off.
        QTest::addRow("absent") << "null" << false;
        QTest::addRow("empty map") << "{}" << false;
        QTest::addRow("unknown") << "{\"is_tamper_protected\":null}" << false;
        QTest::addRow("off") << "{\"is_tamper_protected\":false}" << false;
        QTest::addRow("member missing") << "{\"is_passive\":false}" << false;
        QTest::addRow("number one is not true") << "{\"is_tamper_protected\":1}" << false;
        QTest::addRow("text is not true") << "{\"is_tamper_protected\":\"true\"}" << false;
        QTest::addRow("not a map") << "[true]" << false;
        QTest::addRow("on") << "{\"is_passive\":false,\"is_tamper_protected\":true}" << true;
    }
    void isActive()
    {
        QFETCH(QString, capability);
        QFETCH(bool, active);
        QCOMPARE(tamper::is_active(json::parse(capability.toStdString())), active);
    }

    void affectedSettingsKeepsOnlyGuardedSetActions()
    {
        // The batch mixes set, rule, exclusion and signature-update actions; only set actions with
        // a protected key should come back, in batch order.
        const std::vector<Action> batch = {
            set_action("realtime_monitoring", true),
            backend::set_rule_action(rule_guid(15), "Enabled"),
            backend::add_exclusion_action("path", "C:\\Tools\\x.exe"),
            set_action("pua_protection", 1),
            backend::update_signatures_action(),
            set_action("script_scanning", true),
        };
        QCOMPARE(keys_of(tamper::affected_settings(batch)), QStringList({"realtime_monitoring", "script_scanning"}));

        // A key observed on this machine joins the documented ones at once.
        tamper::record_observed({"pua_protection"});
        QCOMPARE(keys_of(tamper::affected_settings(batch)),
                 QStringList({"realtime_monitoring", "pua_protection", "script_scanning"}));
        // An empty batch yields an empty result.
        QCOMPARE(keys_of(tamper::affected_settings({})), QStringList());
    }

    void recordObservedIgnoresForeignKeys_data()
    {
        QTest::addColumn<QStringList>("keys");
        // Prefixed keys (asr:, exclusion:) and the empty string are not plain setting keys, so
        // record_observed must drop them and create no store.
        QTest::addRow("asr key") << QStringList({QString::fromStdString("asr:" + rule_guid(15))});
        QTest::addRow("exclusion key") << QStringList({"exclusion:path"});
        QTest::addRow("empty key") << QStringList({""});
        QTest::addRow("all three") << QStringList({"asr:exclusion:global", "exclusion:process", ""});
        // An empty list must not create an empty store file either.
        QTest::addRow("nothing") << QStringList();
    }
    void recordObservedIgnoresForeignKeys()
    {
        QFETCH(QStringList, keys);
        std::vector<std::string> given;
        for (const QString& key : keys)
            given.push_back(key.toStdString());
        tamper::record_observed(given);
        QVERIFY(!fs::exists(store_file()));
        QVERIFY(tamper::observed_protected_keys().empty());
        for (const std::string& key : given)
            QVERIFY(!tamper::is_protected(key));
    }

    void recordObservedMergesSortedIntoTheStore_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QStringList>("record");
        QTest::addColumn<QString>("after");
        // A null QString means no store file is written beforehand, which is distinct from writing
        // an empty file.
        QTest::addRow("no store yet") << QString() << QStringList({"pua_protection"})
                                      << "{\"keys\":[\"pua_protection\"]}";
        // The result is sorted and free of duplicates: alpha_key is given twice and stored once.
        QTest::addRow("merged and sorted")
            << "{\"keys\":[\"zeta_key\",\"alpha_key\"]}" << QStringList({"pua_protection", "alpha_key"})
            << "{\"keys\":[\"alpha_key\",\"pua_protection\",\"zeta_key\"]}";
        QTest::addRow("foreign keys among plain ones")
            << QString() << QStringList({"asr:exclusion:global", "pua_protection", "", "exclusion:path"})
            << "{\"keys\":[\"pua_protection\"]}";
        // A store that does not parse is overwritten rather than making the record fail.
        QTest::addRow("damaged store is replaced")
            << "{\"keys\": [tru" << QStringList({"pua_protection"}) << "{\"keys\":[\"pua_protection\"]}";
        // A rewrite keeps only the keys member; other top-level members are dropped.
        QTest::addRow("foreign members dropped")
            << "{\"keys\":[\"a_key\"],\"other\":1}" << QStringList({"b_key"}) << "{\"keys\":[\"a_key\",\"b_key\"]}";
    }
    void recordObservedMergesSortedIntoTheStore()
    {
        QFETCH(QString, before);
        QFETCH(QStringList, record);
        QFETCH(QString, after);
        // isNull rather than isEmpty, so only the "no store yet" rows skip the write.
        if (!before.isNull())
            write_bytes(store_file(), before.toStdString());
        std::vector<std::string> keys;
        for (const QString& key : record)
            keys.push_back(key.toStdString());
        tamper::record_observed(keys);
        // Compares the exact compact text, so spacing, order and member set must all match.
        QCOMPARE(QString::fromStdString(cvn::test::read_file(store_file())), after);
        // The cache matches the file, and a fresh process reads the same set back.
        const std::set<std::string> cached = tamper::observed_protected_keys();
        tamper::reset_observed_cache();
        QCOMPARE(names(tamper::observed_protected_keys()), names(cached));
        // Also checks the cache against the expected file content, parsed independently.
        QCOMPARE(names(cached), names(json::parse(after.toStdString())["keys"].get<std::set<std::string>>()));
        // No temporary file is left beside the store.
        int entries = 0;
        // Counts every entry in the store's folder; a count of one means the store is alone, so a
        // write that goes through a temporary file must leave none behind.
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(store_file().parent_path()))
            ++entries;
        QCOMPARE(entries, 1);
    }

    void damagedStoreReadsAsEmpty_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QStringList>("observed");
        QTest::addRow("empty file") << "" << QStringList();
        QTest::addRow("not JSON") << "keys: pua_protection" << QStringList();
        QTest::addRow("truncated") << "{\"keys\":[\"pua_protection\"" << QStringList();
        QTest::addRow("a list") << "[\"pua_protection\"]" << QStringList();
        QTest::addRow("keys not a list") << "{\"keys\":\"pua_protection\"}" << QStringList();
        QTest::addRow("keys missing") << "{\"key\":[\"pua_protection\"]}" << QStringList();
        // From the list, only non-empty plain text entries are kept; numbers, null, nested lists,
        // booleans, prefixed keys and the empty string are skipped.
        QTest::addRow("only text entries kept")
            << "{\"keys\":[1,\"pua_protection\",null,[\"x\"],true,\"asr:exclusion:global\",\"\"]}"
            << QStringList({"pua_protection"});
        // toStdString encodes as UTF-8, so the bytes on disk differ from these Latin-1 characters,
        // but they are still not valid JSON.
        QTest::addRow("binary") << QString::fromLatin1("\x01\xff\xfe{") << QStringList();
    }
    void damagedStoreReadsAsEmpty()
    {
        QFETCH(QString, content);
        QFETCH(QStringList, observed);
        write_bytes(store_file(), content.toStdString());
        QCOMPARE(names(tamper::observed_protected_keys()), observed);
        // Documented keys stay protected however the store reads.
        QVERIFY(tamper::is_protected("realtime_monitoring"));
        // pua_protection is protected only when it was read from the store.
        QCOMPARE(tamper::is_protected("pua_protection"), !observed.isEmpty());
    }

    void storeIsReadOncePerProcess()
    {
        write_bytes(store_file(), "{\"keys\":[\"pua_protection\"]}");
        // This first query loads the store into the cache.
        QVERIFY(tamper::is_protected("pua_protection"));
        // Another writer changing the file is not seen until the cache is dropped.
        write_bytes(store_file(), "{\"keys\":[\"cloud_block_level\"]}");
        QVERIFY(tamper::is_protected("pua_protection"));
        QVERIFY(!tamper::is_protected("cloud_block_level"));
        tamper::reset_observed_cache();
        QVERIFY(!tamper::is_protected("pua_protection"));
        QVERIFY(tamper::is_protected("cloud_block_level"));
    }

    void unwritableStoreKeepsMarksForThisRun()
    {
        // Root ignores permission bits, so a folder takes the file's place.
        fs::create_directories(store_file());
        // A directory sits at the store path, so the write cannot succeed, yet the key must still
        // be marked in this run's cache.
        tamper::record_observed({"pua_protection"});
        QVERIFY(tamper::is_protected("pua_protection"));
        // protected_keys combines the documented and observed keys, so an observed mark shows up
        // there too.
        QCOMPARE(names(tamper::protected_keys()).contains(QStringLiteral("pua_protection")), true);
        QVERIFY(fs::is_directory(store_file()));
        // The folder is still empty, so no file was written inside it either.
        QVERIFY(fs::is_empty(store_file()));
        // Nothing was kept for the next start.
        tamper::reset_observed_cache();
        QVERIFY(!tamper::is_protected("pua_protection"));
    }

    void cacheIsSafeAcrossThreads()
    {
        // Six threads times fifteen keys gives 90 keys, each named key_<thread>_<index> and so
        // distinct.
        constexpr int THREADS = 6;
        constexpr int KEYS_PER_THREAD = 15;
        std::atomic<bool> wrong{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t)
        {
            // wrong is atomic because every thread may set it at the same time.
            threads.emplace_back([t, &wrong] {
                for (int i = 0; i < KEYS_PER_THREAD; ++i)
                {
                    const std::string key = "key_" + std::to_string(t) + "_" + std::to_string(i);
                    tamper::record_observed({key});
                    // Each thread checks its own key right after recording it, even while thread 0
                    // is dropping the cache.
                    if (!tamper::is_protected(key) || tamper::observed_protected_keys().count(key) == 0)
                        wrong = true;
                    if (!tamper::is_protected("realtime_monitoring"))
                        wrong = true;
                    // Dropping the cache mid-way must not lose a key already stored.
                    if (t == 0 && i % 5 == 0)
                        tamper::reset_observed_cache();
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        // All threads have joined, so the atomic flag now holds the result of every check.
        QVERIFY(!wrong);

        // Ninety keys in the cache, in the file and again after a reload mean every record merged
        // with the stored set rather than replacing it.
        QCOMPARE(static_cast<int>(tamper::observed_protected_keys().size()), THREADS * KEYS_PER_THREAD);
        const json stored = json::parse(cvn::test::read_file(store_file()));
        QCOMPARE(static_cast<int>(stored["keys"].size()), THREADS * KEYS_PER_THREAD);
        tamper::reset_observed_cache();
        QCOMPARE(static_cast<int>(tamper::observed_protected_keys().size()), THREADS * KEYS_PER_THREAD);
    }

    void verifyApplied_data()
    {
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("asr");
        // blocked holds the expected records as compact text, each with setting_key, label,
        // intended and live members.
        QTest::addColumn<QString>("blocked");

        const json no_rows = json::array();
        const std::string rule15 = rule_guid(15);
        const std::string rule15_name = model::rule_by_number(15)->name;

        // A live value of 1 is not equal to intended true; the record keeps both values as given
        // and takes its label from the row.
        QTest::addRow("true is not 1") << set_action("realtime_monitoring", true)
                                       << one_row(setting_row("realtime_monitoring", 1, "Real-time protection"))
                                       << text(no_rows)
                                       << text({{{"setting_key", "realtime_monitoring"},
                                                 {"label", "Real-time protection"},
                                                 {"intended", true},
                                                 {"live", 1}}});
        QTest::addRow("switched off stays off")
            << set_action("realtime_monitoring", true) << one_row(setting_row("realtime_monitoring", false, "RTP"))
            << text(no_rows)
            << text({{{"setting_key", "realtime_monitoring"}, {"label", "RTP"}, {"intended", true}, {"live", false}}});
        // A row whose value matches the intended one produces no record.
        QTest::addRow("applied flag") << set_action("realtime_monitoring", true)
                                      << one_row(setting_row("realtime_monitoring", true)) << text(no_rows)
                                      << text(no_rows);
        // Text "2" and 2.0 both count as equal to integer 2, but 2.5 is not truncated to 2, as the
        // next row shows.
        QTest::addRow("text 2 equals 2") << set_action("cloud_block_level", 2)
                                         << one_row(setting_row("cloud_block_level", "2")) << text(no_rows)
                                         << text(no_rows);
        QTest::addRow("2.0 equals 2") << set_action("cloud_block_level", 2)
                                      << one_row(setting_row("cloud_block_level", 2.0)) << text(no_rows)
                                      << text(no_rows);
        QTest::addRow("fraction is not cut")
            << set_action("cloud_block_level", 2) << one_row(setting_row("cloud_block_level", 2.5, "Cloud"))
            << text(no_rows)
            << text({{{"setting_key", "cloud_block_level"}, {"label", "Cloud"}, {"intended", 2}, {"live", 2.5}}});
        QTest::addRow("other level live")
            << set_action("cloud_block_level", 4) << one_row(setting_row("cloud_block_level", 2, "Cloud"))
            << text(no_rows)
            << text({{{"setting_key", "cloud_block_level"}, {"label", "Cloud"}, {"intended", 4}, {"live", 2}}});
        // When no row has the key, or its current value is null or missing, nothing is reported,
        // so an unread value is not treated as a failure.
        QTest::addRow("no row") << set_action("realtime_monitoring", true)
                                << one_row(setting_row("behavior_monitoring", false)) << text(no_rows) << text(no_rows);
        QTest::addRow("live null") << set_action("realtime_monitoring", true)
                                   << one_row(setting_row("realtime_monitoring", nullptr)) << text(no_rows)
                                   << text(no_rows);
        QTest::addRow("live missing") << set_action("realtime_monitoring", true)
                                      << text({{{"key", "realtime_monitoring"}, {"label", "RTP"}}}) << text(no_rows)
                                      << text(no_rows);
        // With no label in the row, the record's label falls back to the key.
        QTest::addRow("row without label names the key")
            << set_action("pua_protection", 1) << text({{{"key", "pua_protection"}, {"current", 0}}}) << text(no_rows)
            << text({{{"setting_key", "pua_protection"}, {"label", "pua_protection"}, {"intended", 1}, {"live", 0}}});

        // Rule actions are checked against asr_config. Per the expected record, mode 2 reads back
        // as AuditMode, which differs from Enabled, and the label is the rule's catalog name.
        QTest::addRow("asr left in audit")
            << backend::set_rule_action(rule15, "Enabled") << text(no_rows) << text(asr_rows({rule15}, {2}))
            << text({{{"setting_key", "asr:" + rule15},
                      {"label", rule15_name},
                      {"intended", "Enabled"},
                      {"live", "AuditMode"}}});
        // Mode 6 matches the intended Warn, so nothing is reported.
        QTest::addRow("asr applied") << backend::set_rule_action(rule15, "Warn") << text(no_rows)
                                     << text(asr_rows({rule15}, {6})) << text(no_rows);
        // The expected record carries rule 15's key and label, so the GUID that asr_config reports
        // must match the rule despite braces and letter case.
        QTest::addRow("asr reported guid in braces and upper case")
            << backend::set_rule_action(rule15, "Enabled") << text(no_rows)
            << text(asr_rows({"{" + std::string("01443614-CD74-433A-B99E-2ECDC07BFC25") + "}"}, {0}))
            << text({{{"setting_key", "asr:" + rule15},
                      {"label", rule15_name},
                      {"intended", "Enabled"},
                      {"live", "Disabled"}}});
        // An empty preference map yields no rows, and an unreadable mode value is likewise not
        // reported.
        QTest::addRow("asr mode unread") << backend::set_rule_action(rule15, "Enabled") << text(no_rows)
                                         << text(asr_rows_of(json::object())) << text(no_rows);
        QTest::addRow("asr mode unreadable value") << backend::set_rule_action(rule15, "Enabled") << text(no_rows)
                                                   << text(asr_rows({rule15}, {"bogus"})) << text(no_rows);
        // An empty asr_config list has no row for this GUID, so the action is skipped.
        QTest::addRow("asr rule without row")
            << backend::set_rule_action("d1e49aac-8f56-4280-b9ba-993a6d77406c", "Enabled") << text(no_rows)
            << text(json::array()) << text(no_rows);

        // Exclusion and signature-update actions are never compared, even when a row with a
        // matching key exists.
        QTest::addRow("exclusion not checked")
            << backend::add_exclusion_action("path", "C:\\Tools") << one_row(setting_row("exclusion:path", "D:\\Other"))
            << text(no_rows) << text(no_rows);
        QTest::addRow("signature update not checked")
            << backend::update_signatures_action() << one_row(setting_row("signatures:update", 1)) << text(no_rows)
            << text(no_rows);
    }
    void verifyApplied()
    {
        QFETCH(Action, action);
        QFETCH(QString, settings);
        QFETCH(QString, asr);
        QFETCH(QString, blocked);
        // Only settings and asr_config are filled; the other MachineState members keep their
        // defaults.
        cvn::MachineState state;
        state.settings = json::parse(settings.toStdString());
        state.asr_config = json::parse(asr.toStdString());
        json found = json::array();
        for (const json& record : tamper::verify_applied({action}, state))
            found.push_back(record);
        QCOMPARE(text(found), blocked);
    }

    void verifyAppliedKeepsTheOrderOfTheBatch()
    {
        const std::string rule15 = rule_guid(15);
        cvn::MachineState state;
        // cloud_block_level is already 2, so it drops out. The other keys are not applied and come
        // back in batch order, not in row order.
        state.settings = {setting_row("realtime_monitoring", false), setting_row("pua_protection", 0),
                          setting_row("cloud_block_level", 2)};
        state.asr_config = asr_rows({rule15}, {2});
        const std::vector<Action> applied = {
            set_action("pua_protection", 1),
            backend::set_rule_action(rule15, "Enabled"),
            set_action("cloud_block_level", 2),
            set_action("realtime_monitoring", true),
        };
        QStringList keys;
        for (const json& record : tamper::verify_applied(applied, state))
            keys << QString::fromStdString(record["setting_key"].get<std::string>());
        QCOMPARE(keys, QStringList({"pua_protection", QString::fromStdString("asr:" + rule15), "realtime_monitoring"}));
    }

    void verifyAppliedSurvivesOddState()
    {
        cvn::MachineState state;
        // Rows that are not maps, a row whose key is a number and a row with no key must all be
        // skipped without a failure.
        state.settings = {nullptr, 3, "realtime_monitoring", {{"key", 5}}, {{"label", "no key"}}};
        state.asr_config = json::object();
        const std::vector<Action> applied = {set_action("realtime_monitoring", true),
                                             backend::set_rule_action(rule_guid(1), "Enabled")};
        QVERIFY(tamper::verify_applied(applied, state).empty());
        // Settings given as a map rather than a list, and a null asr_config, must also yield no
        // records.
        state.settings = json::object({{"realtime_monitoring", false}});
        state.asr_config = nullptr;
        QVERIFY(tamper::verify_applied(applied, state).empty());
    }
};

// Runs the tests without a GUI application object; the moc include supplies the meta-object code
// for a Q_OBJECT class defined in this .cpp.
QTEST_GUILESS_MAIN(TestTamper)
#include "tst_tamper.moc"
