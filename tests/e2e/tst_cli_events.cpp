// cvn-test-label: integration
// cvn events: the live log of the stand-in's machine, and event XML exported
// elsewhere, read through the program's own event reader.
#include "backend/asr.h"
#include "backend/events.h"
#include "cli_run.h"
#include "cvn_test.h"
#include "sim_case.h"
#include "util/timefmt.h"

#include <QString>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>

using cvn::json;
using cvn::test::CliRun;
using cvn::test::run_cvn;

namespace
{
std::string fixture(const char* name)
{
    return cvn::test::read_file(cvn::test::data_file(std::string("events/") + name));
}

// What the program's own reader makes of the text, keyed like cvn's output.
json expected_records(const std::vector<std::string>& texts)
{
    json out = {{"events", json::array()},
                {"cfa_events", json::array()},
                {"detections", json::array()},
                {"np_events", json::array()}};
    for (const std::string& text : texts)
    {
        for (const json& row : cvn::backend::parse_event_xml_sequence(text).rows)
        {
            const int id = row["EventId"].get<int>();
            if (id == 1121 || id == 1122)
                out["events"].push_back(cvn::backend::asr_event_record(row));
            else if (id == 1123 || id == 1124)
                out["cfa_events"].push_back(cvn::backend::cfa_event_record(row));
            else if (id == 1116 || id == 1117)
                out["detections"].push_back(cvn::backend::detection_event_record(row));
            else
                out["np_events"].push_back(cvn::backend::np_event_record(row));
        }
    }
    return out;
}

// A copy of the demo machine's first CFA block event, newer than every other, with some data fields replaced.
void add_newest_cfa_block(json& machine, const json& data)
{
    json& events = machine.at("events");
    const auto cfa = std::find_if(events.begin(), events.end(), [](const json& e) { return e.at("id") == json(1123); });
    QVERIFY(cfa != events.end());
    json event = *cfa;
    event["time"] = "2099-01-01T00:00:00.000Z";
    event["data"].update(data);
    events.push_back(event);
}

// cvn's one event list, keyed by family again and without the family and reference each record leads with;
// every reference is checked to be the family and the record id.
json by_family(const json& document)
{
    static const std::pair<const char*, const char*> KEYS[] = {
        {"asr", "events"}, {"cfa", "cfa_events"}, {"threat", "detections"}, {"np", "np_events"}};
    json out = json::object();
    for (const auto& [family, key] : KEYS)
        out[key] = json::array();
    for (json record : document.value("events", json::array()))
    {
        const std::string family = record.value("family", "");
        const json ref = record["ref"];
        record.erase("family");
        record.erase("ref");
        // The reference is the family and the record id.
        if (record["record_id"].is_number_integer() &&
            ref != json(family + ":" + std::to_string(record["record_id"].get<long long>())))
            out["bad_reference"].push_back(ref);
        for (const auto& [f, key] : KEYS)
        {
            if (family == f)
                out[key].push_back(record);
        }
    }
    return out;
}

// The text with every run of blanks and line breaks as one blank: what a table shows, whatever it wrapped.
std::string unwrapped(const std::string& text)
{
    std::string out;
    for (const char c : text)
    {
        const bool blank = c == ' ' || c == '\n' || c == '\r';
        if (!blank || out.empty() || out.back() != ' ')
            out += blank ? ' ' : c;
    }
    return out;
}

std::string utf16le_with_bom(const std::string& utf8)
{
    const QString text = QString::fromStdString(utf8);
    std::string out("\xFF\xFE", 2);
    for (const QChar c : text)
    {
        out += static_cast<char>(c.unicode() & 0xFF);
        out += static_cast<char>(c.unicode() >> 8);
    }
    return out;
}
} // namespace

class TestCliEvents : public QObject
{
    Q_OBJECT

    std::unique_ptr<cvn::test::SimCase> m_sim;

    QString write(const char* name, const std::string& bytes)
    {
        const std::filesystem::path path = m_sim->root() / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return QString::fromStdString(path.string());
    }

private Q_SLOTS:
    void init() { m_sim = std::make_unique<cvn::test::SimCase>(); }
    void cleanup() { m_sim.reset(); }

    void live_events_by_family_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("key");
        QTest::addRow("asr") << "asr"
                             << "events";
        QTest::addRow("cfa") << "cfa"
                             << "cfa_events";
        QTest::addRow("threat") << "threat"
                                << "detections";
        QTest::addRow("np") << "np"
                            << "np_events";
    }
    void live_events_by_family()
    {
        QFETCH(QString, family);
        QFETCH(QString, key);
        const CliRun r = run_cvn({"events", "--family", family, "--max", "2", "--json"});
        QVERIFY2(r.code == 0, r.describe().c_str());
        const json document = r.document();
        QVERIFY2(document.is_object() && document.contains("events"), r.out.c_str());
        // Each family's read went well, and it says so.
        CVN_COMPARE_JSON(document["reads"][family.toStdString()],
                         json({{"status", "ok"}, {"skipped", 0}, {"error", nullptr}}));
        CVN_COMPARE_JSON(document["skipped"], json(0));
        const json out = by_family(document);
        const json& records = out[key.toStdString()];
        // The demo machine has more than two of each kind: --max caps each, newest first.
        QCOMPARE(records.size(), std::size_t(2));
        QVERIFY(records[0]["time_created"].get<std::string>() >= records[1]["time_created"].get<std::string>());
        QVERIFY(r.err.empty());
    }

    // Defender reports some paths in the NT device form; the machine's device map turns them into the drive
    // letters an administrator types, as QueryDosDeviceW does on Windows.
    void device_paths_become_drive_letters()
    {
        m_sim->edit([](json& m) {
            add_newest_cfa_block(m, {{"Path", "\\Device\\HarddiskVolume3\\Users\\jmeyer\\Documents\\q.xlsx"},
                                     {"Process Name", "\\Device\\HarddiskVolume5\\Tools\\sync.exe"}});
        });
        const CliRun r = run_cvn({"events", "--family", "cfa", "--max", "1", "--json"});
        QVERIFY2(r.code == 0, r.describe().c_str());
        const json record = by_family(r.document())["cfa_events"][0];
        CVN_COMPARE_JSON(record["target"], json("C:\\Users\\jmeyer\\Documents\\q.xlsx"));
        CVN_COMPARE_JSON(record["app"], json("D:\\Tools\\sync.exe"));
    }

    // Constrained Language Mode refuses the UTF-8 output prolog: non-ASCII letters then reach the program in the
    // console's code page or as "?", which is a wildcard in an exclusion. The read still works, and says so.
    void non_ascii_paths_in_each_language_mode_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("intact");
        QTest::addRow("full language, letter in the code page")
            << "FullLanguage" << QString::fromUtf8("J\xC3\xBCrgen") << true;
        QTest::addRow("full language, letter outside it")
            << "FullLanguage" << QString::fromUtf8("\xC5\x81ukasz") << true;
        QTest::addRow("constrained, letter in the code page")
            << "ConstrainedLanguage" << QString::fromUtf8("J\xC3\xBCrgen") << false;
        QTest::addRow("constrained, letter outside it")
            << "ConstrainedLanguage" << QString::fromUtf8("\xC5\x81ukasz") << false;
    }
    void non_ascii_paths_in_each_language_mode()
    {
        QFETCH(QString, mode);
        QFETCH(QString, user);
        QFETCH(bool, intact);
        const std::string app = "C:\\Users\\" + user.toStdString() + "\\Tools\\sync.exe";
        m_sim->edit([&](json& m) {
            m["powershell"]["language_mode"] = mode.toStdString();
            add_newest_cfa_block(m, {{"Process Name", app}});
        });
        const CliRun r = run_cvn({"events", "--family", "cfa", "--max", "1", "--json"});
        QVERIFY2(r.code == 0, r.describe().c_str());
        const json record = by_family(r.document())["cfa_events"][0];
        QVERIFY2(record.contains("record_id"), record.dump().c_str());
        if (intact)
        {
            CVN_COMPARE_JSON(record["app"], json(app));
            QVERIFY(!record.contains("text_unreliable"));
        }
        else
        {
            QVERIFY(record["app"] != json(app));
            CVN_COMPARE_JSON(record["text_unreliable"], json(true));
        }
    }

    // One control character in one event's text, as an attacker who controls a command line, a file name or a URL
    // sends it to break a strict XML reader: that event is still listed, marked and counted, and none of the
    // others goes missing.
    void damaged_event_never_hides_the_rest_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("field"); // the Data field that carries the control characters
        QTest::addColumn<QString>("shown"); // the record member that shows it
        QTest::addRow("ASR, in the command line") << "asr"
                                                  << "events" << 1121 << "Target Commandline"
                                                  << "target_commandline";
        QTest::addRow("CFA, in the file name") << "cfa"
                                               << "cfa_events" << 1123 << "Path"
                                               << "target";
        QTest::addRow("threat, in the threat name") << "threat"
                                                    << "detections" << 1116 << "Threat Name"
                                                    << "threat";
        QTest::addRow("Network Protection, in the URL") << "np"
                                                        << "np_events" << 1126 << "Destination"
                                                        << "destination";
    }
    void damaged_event_never_hides_the_rest()
    {
        QFETCH(QString, family);
        QFETCH(QString, key);
        QFETCH(int, id);
        QFETCH(QString, field);
        QFETCH(QString, shown);
        const CliRun before = run_cvn({"events", "--family", family, "--json"});
        QVERIFY2(before.code == 0, before.describe().c_str());
        const json intact = by_family(before.document())[key.toStdString()];
        QVERIFY(!intact.empty());

        m_sim->edit([&](json& m) {
            json& events = m.at("events");
            const auto first =
                std::find_if(events.begin(), events.end(), [&](const json& e) { return e.at("id") == id; });
            QVERIFY(first != events.end());
            json event = *first;
            event["time"] = "2099-01-01T00:00:00.000Z";
            event["data"][field.toStdString()] = "evil\x01name\x1b[2J.example";
            events.push_back(event);
        });
        const CliRun r = run_cvn({"events", "--family", family, "--json"});
        QVERIFY2(r.code == 0, r.describe().c_str());
        const json document = r.document();
        const json records = by_family(document)[key.toStdString()];
        QCOMPARE(records.size(), intact.size() + 1);
        // The damaged one, newest, with what it held recovered and marked.
        CVN_COMPARE_JSON(records[0][shown.toStdString()], json("evil\xEF\xBF\xBDname\xEF\xBF\xBD[2J.example"));
        CVN_COMPARE_JSON(records[0]["text_unreliable"], json(true));
        // Every other event exactly as before.
        CVN_COMPARE_JSON(json(std::vector<json>(records.begin() + 1, records.end())), intact);
        CVN_COMPARE_JSON(document["reads"][family.toStdString()]["status"], json("ok"));

        const std::vector<cvn::test::CliRun> people =
            cvn::test::run_cvn_all({{"events", "--family", family}, {"status"}});
        QVERIFY2(people[0].code == 0, people[0].describe().c_str());
        const std::string count = "(" + std::to_string(intact.size() + 1) + "; 1 with damaged text)";
        QVERIFY2(people[0].out.find(count) != std::string::npos, people[0].out.c_str());
        QVERIFY2(people[0].out.find("Damaged: the text did not arrive intact") != std::string::npos,
                 people[0].out.c_str());
        QVERIFY2(people[1].code == 0, people[1].describe().c_str());
        QVERIFY2(unwrapped(people[1].out).find(" 1 with damaged text") != std::string::npos, people[1].out.c_str());
        // Nothing of the attacker's escape sequence reaches the terminal.
        for (const CliRun& run : people)
            QVERIFY(run.out.find('\x1b') == std::string::npos && run.out.find('\x01') == std::string::npos);
    }

    // The log's state is named, never counted as zero: missing (no count at all) or disabled (what it holds, and
    // that Defender adds nothing new), and neither is a failure.
    void missing_or_disabled_log_is_named_data()
    {
        QTest::addColumn<bool>("missing");
        QTest::addRow("missing") << true;
        QTest::addRow("disabled") << false;
    }
    void missing_or_disabled_log_is_named()
    {
        QFETCH(bool, missing);
        m_sim->edit([&](json& m) {
            m["event_channels"] = missing
                                      ? json::object()
                                      : json{{"Microsoft-Windows-Windows Defender/Operational", {{"enabled", false}}}};
        });
        const std::vector<CliRun> runs =
            cvn::test::run_cvn_all({{"events", "--json"}, {"events", "--family", "np"}, {"status"}});
        for (const CliRun& run : runs)
            QVERIFY2(run.code == 0, run.describe().c_str());
        const json document = runs[0].document();
        for (const char* family : {"asr", "cfa", "threat", "np"})
            CVN_COMPARE_JSON(document["reads"][family]["status"], json(missing ? "log_missing" : "log_disabled"));
        QCOMPARE(document["events"].empty(), missing);
        if (missing)
        {
            const std::string named = "Defender's log does not exist on this machine";
            QVERIFY2(runs[1].out.find("Network Protection events: " + named) != std::string::npos, runs[1].out.c_str());
            QVERIFY2(unwrapped(runs[2].out).find(" Network Protection events " + named) != std::string::npos,
                     runs[2].out.c_str());
        }
        else
        {
            QVERIFY2(runs[1].out.find("; log disabled: no new events)") != std::string::npos, runs[1].out.c_str());
            QVERIFY2(unwrapped(runs[2].out).find("audited) log disabled: no new events") != std::string::npos,
                     runs[2].out.c_str());
        }
    }

    // A read that fails is an error wherever events are shown, never an empty list; the families that could be read
    // are still listed, and an event of the failed family cannot be looked up rather than "not found".
    void failed_read_is_an_error()
    {
        m_sim->edit(
            [](json& m) { m["faults"]["failing_sections"]["events_asr"] = "wevtutil failed with exit code 5"; });
        const std::vector<CliRun> runs = cvn::test::run_cvn_all({{"events", "--json"},
                                                                 {"events"},
                                                                 {"status"},
                                                                 {"remedy", "asr:4001", "--dry-run"},
                                                                 {"events", "--family", "cfa"}});
        QVERIFY2(runs[0].code == 1, runs[0].describe().c_str());
        const json document = runs[0].document();
        CVN_COMPARE_JSON(
            document["reads"]["asr"],
            json({{"status", "read_failed"}, {"skipped", 0}, {"error", "wevtutil failed with exit code 5"}}));
        CVN_COMPARE_JSON(document["reads"]["cfa"]["status"], json("ok"));
        QVERIFY(!by_family(document)["cfa_events"].empty());
        QVERIFY(by_family(document)["events"].empty());
        for (std::size_t i : {1, 2})
        {
            QVERIFY2(runs[i].code == 1, runs[i].describe().c_str());
            QVERIFY2(runs[i].err.find("Could not read the ASR rule events: wevtutil failed with exit code 5") !=
                         std::string::npos,
                     runs[i].err.c_str());
            QVERIFY2(unwrapped(runs[i].out)
                             .find(i == 1 ? "ASR rule events: could not be read"
                                          : "ASR rule events could not be read") != std::string::npos,
                     runs[i].out.c_str());
            QVERIFY2(runs[i].out.find("ASR rule events (0)") == std::string::npos, runs[i].out.c_str());
        }
        QVERIFY2(runs[3].code == 1, runs[3].describe().c_str());
        QVERIFY2(runs[3].err.find("could not be read, so asr:4001 cannot be looked up") != std::string::npos,
                 runs[3].err.c_str());
        // Another family was read: asking for it alone is no failure.
        QVERIFY2(runs[4].code == 0, runs[4].describe().c_str());
    }

    void live_events_for_people()
    {
        const CliRun r = run_cvn({"events", "--max", "1"});
        QVERIFY2(r.code == 0, r.describe().c_str());
        for (const char* heading : {"ASR rule events (1)", "Controlled Folder Access events (1)",
                                    "Threat detections (1)", "Network Protection events (1)"})
            QVERIFY2(r.out.find(heading) != std::string::npos, heading);
    }

    void filters_keep_only_matching_events_data()
    {
        QTest::addColumn<QStringList>("filter");
        QTest::addColumn<QString>("check"); // which filter the kept records must satisfy
        QTest::addRow("rule by number") << QStringList{"--rule", "2"} << "rule";
        QTest::addRow("rule by GUID in braces and upper case")
            << QStringList{"--rule", "{9E6C4E1F-7D60-472F-BA1A-A39EF669E4B2}"} << "rule";
        QTest::addRow("process, any letter case") << QStringList{"--process", "winword"} << "process";
        QTest::addRow("since a local time") << QStringList{"--since", "2026-12-16 04:00:00"} << "since";
    }
    void filters_keep_only_matching_events()
    {
        QFETCH(QStringList, filter);
        QFETCH(QString, check);
        const std::vector<CliRun> runs =
            cvn::test::run_cvn_all({{"events", "--json"}, QStringList{"events", "--json"} + filter});
        QVERIFY2(runs[0].code == 0, runs[0].describe().c_str());
        QVERIFY2(runs[1].code == 0, runs[1].describe().c_str());
        const json all = runs[0].document()["events"];
        const json kept = runs[1].document()["events"];
        QVERIFY2(!kept.empty() && kept.size() < all.size(), runs[1].out.c_str());
        const auto since = cvn::util::parse_timestamp(std::string_view("2026-12-16 04:00:00"));
        std::size_t expected = 0;
        for (const json& record : all)
        {
            bool match = false;
            if (check == "rule")
                match = record.value("rule_guid", json()) == json("9e6c4e1f-7d60-472f-ba1a-a39ef669e4b2");
            else if (check == "process")
            {
                const json process = record.value("process_name", record.value("app", json("")));
                match = process.is_string() &&
                        QString::fromStdString(process.get<std::string>()).contains(QStringLiteral("WINWORD"));
            }
            else
                match = *cvn::util::parse_timestamp(record["time_created"]) >= *since;
            if (!match)
                continue;
            ++expected;
            QVERIFY2(std::find(kept.begin(), kept.end(), record) != kept.end(), record.dump().c_str());
        }
        QCOMPARE(kept.size(), expected);
    }

    void bad_filters_are_usage_errors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::addRow("rule out of range") << QStringList{"events", "--rule", "20"} << "Unknown ASR rule '20'";
        QTest::addRow("since not a time")
            << QStringList{"events", "--since", "last week"} << "--since needs a time such as 2026-12-16";
    }
    void bad_filters_are_usage_errors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const CliRun r = run_cvn(args);
        QVERIFY2(r.code == 2, r.describe().c_str());
        QVERIFY2(r.err.find(message.toStdString()) != std::string::npos, r.err.c_str());
    }

    // An administrator reads which event it was, whose rule, which program did what to which file, and who ran it.
    void events_for_people_name_reference_rule_process_target_and_user()
    {
        const CliRun r = run_cvn({"events", "--family", "asr", "--max", "1"});
        QVERIFY2(r.code == 0, r.describe().c_str());
        for (const char* part : {"[asr:4001]", "block (1121)", "#2 Block credential stealing",
                                 "Process: C:\\Users\\jmeyer\\AppData\\Local\\Temp\\pd\\procdump64.exe",
                                 "Target: C:\\Windows\\System32\\lsass.exe", "User: DESKTOP-7K2M9QF\\jmeyer"})
            QVERIFY2(r.out.find(part) != std::string::npos, (std::string(part) + "\n" + r.out).c_str());
    }

    // Each event's remedy, by its reference, through the one write flow into the machine file. A remedy with a
    // named risk is refused without --force and leaves the machine alone, and is applied with it.
    void remedy_applies_the_events_narrowest_fix_data()
    {
        QTest::addColumn<QString>("ref");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("warned");
        QTest::addColumn<QString>("list");  // the preference that must hold the value afterwards
        QTest::addColumn<QString>("value"); // empty: check EnableNetworkProtection == 2
        QTest::addRow("ASR: per-rule exclusion of the blocked file")
            << "asr:4001"
            << "" << false << "AttackSurfaceReductionRules_RuleSpecificExclusions"
            << "C:\\Windows\\System32\\lsass.exe";
        QTest::addRow("ASR: the global exclusion when asked for")
            << "asr:4001"
            << "global" << false << "AttackSurfaceReductionOnlyExclusions"
            << "C:\\Windows\\System32\\lsass.exe";
        QTest::addRow("CFA: allow the app, a user-writable folder needs --force")
            << "cfa:4013"
            << "" << true << "ControlledFolderAccessAllowedApplications"
            << "C:\\Users\\jmeyer\\AppData\\Local\\Programs\\Python\\Python312\\python.exe";
        QTest::addRow("threat: the file, without its report notation, needs --force")
            << "threat:4021"
            << "" << true << "ExclusionPath"
            << "C:\\Users\\jmeyer\\Downloads\\eicar.com.txt";
        QTest::addRow("threat: the process") << "threat:4021"
                                             << "process" << false << "ExclusionProcess"
                                             << "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe";
        QTest::addRow("Network Protection: Audit") << "np:4027"
                                                   << "" << false << "EnableNetworkProtection"
                                                   << "";
    }
    void remedy_applies_the_events_narrowest_fix()
    {
        QFETCH(QString, ref);
        QFETCH(QString, kind);
        QFETCH(bool, warned);
        QFETCH(QString, list);
        QFETCH(QString, value);
        QStringList args{"remedy", ref, "--yes", "--json"};
        if (!kind.isEmpty())
            args << "--kind" << kind;
        const json before = m_sim->prefs();
        if (warned)
        {
            const CliRun refused = run_cvn(args);
            QVERIFY2(refused.code == 2, refused.describe().c_str());
            CVN_COMPARE_JSON(refused.document()["outcome"], json("force_required"));
            QVERIFY2(refused.document()["risky_exclusions"].size() == 1, refused.out.c_str());
            CVN_COMPARE_JSON(m_sim->prefs(), before);
            args << "--force";
        }
        const CliRun r = run_cvn(args);
        QVERIFY2(r.code == 0, r.describe().c_str());
        CVN_COMPARE_JSON(r.document()["outcome"], json("applied"));
        const json after = m_sim->prefs();
        if (value.isEmpty())
        {
            CVN_COMPARE_JSON(after["EnableNetworkProtection"], json(2));
            return;
        }
        const json& entries = after[list.toStdString()];
        const auto at = std::find(entries.begin(), entries.end(), json(value.toStdString()));
        QVERIFY2(at != entries.end(), after.dump().c_str());
        if (list == "AttackSurfaceReductionRules_RuleSpecificExclusions")
        {
            // Paired with the rule that fired, and with no other rule.
            const json& ids = after["AttackSurfaceReductionRules_RuleSpecificExclusions_Id"];
            CVN_COMPARE_JSON(ids[static_cast<std::size_t>(at - entries.begin())],
                             json("9e6c4e1f-7d60-472f-ba1a-a39ef669e4b2"));
            QVERIFY(!after["AttackSurfaceReductionOnlyExclusions"].is_array() ||
                    std::find(after["AttackSurfaceReductionOnlyExclusions"].begin(),
                              after["AttackSurfaceReductionOnlyExclusions"].end(),
                              json(value.toStdString())) == after["AttackSurfaceReductionOnlyExclusions"].end());
        }
    }

    // Where Defender has no per-rule exclusions, the ASR remedy falls back to the global one and says so.
    void remedy_without_per_rule_exclusions_warns_of_the_global_fallback()
    {
        m_sim->edit([](json& m) {
            for (const char* cmdlet : {"Add-MpPreference", "Remove-MpPreference"})
            {
                json& names = m["defender"]["cmdlet_parameters"][cmdlet];
                json kept = json::array();
                for (const json& n : names)
                {
                    if (n.get<std::string>().find("RuleSpecificExclusions") == std::string::npos)
                        kept.push_back(n);
                }
                names = kept;
            }
        });
        const CliRun r = run_cvn({"remedy", "asr:4001", "--dry-run", "--json"});
        QVERIFY2(r.code == 0, r.describe().c_str());
        const json action = r.document()["actions"][0];
        CVN_COMPARE_JSON(action["setting_key"], json("asr:exclusion:global"));
        QVERIFY2(action["note"].get<std::string>().find("per-rule exclusions are not available") != std::string::npos,
                 action.dump().c_str());

        const CliRun by_hand = run_cvn({"exclusion", "add", "asr-rule", "2", "C:\\Tools\\a.exe", "--yes"});
        QVERIFY2(by_hand.code == 1, by_hand.describe().c_str());
        QVERIFY2(by_hand.err.find("no per-rule ASR exclusions") != std::string::npos, by_hand.err.c_str());
    }

    void remedy_refuses_what_it_cannot_build_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::addRow("no reference") << QStringList{"remedy", "4001"} << "An event reference is its kind";
        QTest::addRow("unknown family") << QStringList{"remedy", "foo:4001"} << "An event reference is its kind";
        QTest::addRow("not among the events") << QStringList{"remedy", "asr:999999"} << "No event asr:999999";
        QTest::addRow("kind the family does not offer")
            << QStringList{"remedy", "cfa:4013", "--kind", "rule"}
            << "An event of this kind offers the remedies cfa-allow, not 'rule'";
    }
    void remedy_refuses_what_it_cannot_build()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const json before = m_sim->prefs();
        const CliRun r = run_cvn(args << "--yes");
        QVERIFY2(r.code == 2, r.describe().c_str());
        QVERIFY2(r.err.find(message.toStdString()) != std::string::npos, r.err.c_str());
        CVN_COMPARE_JSON(m_sim->prefs(), before);
    }

    // The per-rule exclusion by hand: added for one rule, then removed again exactly as stored.
    void per_rule_exclusion_added_and_removed_by_hand()
    {
        const std::string path = "C:\\Tools\\build\\packer.exe";
        const CliRun add = run_cvn({"exclusion", "add", "asr-rule", "5", QString::fromStdString(path), "--yes"});
        QVERIFY2(add.code == 0, add.describe().c_str());
        json prefs = m_sim->prefs();
        const json& paths = prefs["AttackSurfaceReductionRules_RuleSpecificExclusions"];
        const auto at = std::find(paths.begin(), paths.end(), json(path));
        QVERIFY2(at != paths.end(), prefs.dump().c_str());
        CVN_COMPARE_JSON(prefs["AttackSurfaceReductionRules_RuleSpecificExclusions_Id"]
                              [static_cast<std::size_t>(at - paths.begin())],
                         json("3b576869-a4ec-4529-8536-b80a7769e899"));

        const CliRun remove = run_cvn({"exclusion", "remove", "asr-rule", "3b576869-a4ec-4529-8536-b80a7769e899",
                                       QString::fromStdString(path), "--yes"});
        QVERIFY2(remove.code == 0, remove.describe().c_str());
        prefs = m_sim->prefs();
        const json& left = prefs["AttackSurfaceReductionRules_RuleSpecificExclusions"];
        QVERIFY2(!left.is_array() || std::find(left.begin(), left.end(), json(path)) == left.end(),
                 prefs.dump().c_str());

        const CliRun missing_path = run_cvn({"exclusion", "add", "asr-rule", "5"});
        QCOMPARE(missing_path.code, 2);
    }

    void from_xml_gives_the_readers_records_data()
    {
        QTest::addColumn<int>("form");
        QTest::addRow("wevtutil sequence") << 0;
        QTest::addRow("inside a root element") << 1;
        QTest::addRow("UTF-16 from a PowerShell redirect") << 2;
        QTest::addRow("one event per file") << 3;
    }
    void from_xml_gives_the_readers_records()
    {
        QFETCH(int, form);
        const std::string sequence = fixture("wevtutil_sequence.xml");
        QStringList files;
        json expected;
        if (form == 3)
        {
            const std::vector<std::string> texts{fixture("asr_1122_psexec_wmi_audit.xml"),
                                                 fixture("threat_1116_detected.xml"), fixture("cfa_1124_audit.xml")};
            files << write("a.xml", texts[0]) << write("b.xml", texts[1]) << write("c.xml", texts[2]);
            expected = expected_records(texts);
        }
        else
        {
            std::string text = sequence;
            if (form == 1)
                text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Events>\r\n" + sequence + "</Events>\r\n";
            else if (form == 2)
                text = utf16le_with_bom(sequence);
            files << write("export.xml", text);
            expected = expected_records({sequence});
        }
        const CliRun r = run_cvn(QStringList{"events", "--from-xml", "--json"} + files);
        QVERIFY2(r.code == 0, r.describe().c_str());
        const json got = by_family(r.document());
        CVN_COMPARE_JSON(got, expected);
        QVERIFY(!got["np_events"].empty() || form == 3);
        // The exporting machine's name stays with each of its events.
        const json document = r.document();
        for (const json& record : document["events"])
            QVERIFY2(record["computer"].is_string() && !record["computer"].get<std::string>().empty(),
                     record.dump().c_str());
    }

    void from_xml_reports_a_broken_event_and_reads_the_rest()
    {
        // The middle one of three events loses a closing tag.
        std::vector<std::string> lines = cvn::test::lines_of(fixture("wevtutil_sequence.xml"));
        QCOMPARE(lines.size(), std::size_t(3));
        const std::size_t cut = lines[1].find("</EventData>");
        QVERIFY(cut != std::string::npos);
        lines[1].erase(cut, 12);
        const QString file = write("broken.xml", lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n");

        const CliRun r = run_cvn({"events", "--from-xml", "--json", file});
        QVERIFY2(r.code == 2, r.describe().c_str());
        const json out = by_family(r.document());
        QCOMPARE(out["np_events"].size(), std::size_t(1));
        QCOMPARE(out["events"].size(), std::size_t(1));
        QVERIFY(out["cfa_events"].empty());
        CVN_COMPARE_JSON(r.document()["skipped"], json(1));
        QVERIFY2(r.err.find("broken.xml: event 2 (line 2): event XML does not parse") != std::string::npos,
                 r.err.c_str());
    }

    // An export made elsewhere can carry the forbidden characters as character references (decimal and hex): the
    // events are read, marked, and nothing else is lost.
    void from_xml_recovers_character_references()
    {
        std::vector<std::string> lines = cvn::test::lines_of(fixture("wevtutil_sequence.xml"));
        QCOMPARE(lines.size(), std::size_t(3));
        const std::string user = "anna.berg</Data>";
        QVERIFY(lines[1].find(user) != std::string::npos);
        lines[1].replace(lines[1].find(user), user.size(), "anna&#1;berg&#x1B;[2J</Data>");
        const QString file = write("references.xml", lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n");
        const CliRun r = run_cvn({"events", "--from-xml", "--json", file});
        QVERIFY2(r.code == 0, r.describe().c_str());
        const json out = by_family(r.document());
        QCOMPARE(out["np_events"].size(), std::size_t(1));
        QCOMPARE(out["events"].size(), std::size_t(1));
        QCOMPARE(out["cfa_events"].size(), std::size_t(1));
        CVN_COMPARE_JSON(out["cfa_events"][0]["text_unreliable"], json(true));
        CVN_COMPARE_JSON(out["cfa_events"][0]["raw"]["User"], json("CORP\\anna\xEF\xBF\xBD"
                                                                   "berg\xEF\xBF\xBD[2J"));
        QVERIFY(!out["np_events"][0].contains("text_unreliable"));
        CVN_COMPARE_JSON(r.document()["skipped"], json(0));
    }

    // A file over the cap is refused as a whole without being read whole; the other files are still read.
    void from_xml_refuses_a_file_over_the_cap()
    {
        const QString large = write("large.xml", "");
        std::filesystem::resize_file(large.toStdString(), (std::uintmax_t(256) << 20) + 1);
        const QString good = write("good.xml", fixture("np_1125_audit.xml"));
        const CliRun r = run_cvn({"events", "--from-xml", "--json", large, good});
        QVERIFY2(r.code == 2, r.describe().c_str());
        QVERIFY2(r.err.find("large.xml: larger than 256 MB, not read") != std::string::npos, r.err.c_str());
        QCOMPARE(by_family(r.document())["np_events"].size(), std::size_t(1));
    }

    void from_xml_refuses_a_doctype_and_reads_the_other_files()
    {
        const QString refused = QString::fromStdString(cvn::test::data_file("events/asr_doctype.xml").string());
        const QString good = write("good.xml", fixture("np_1125_audit.xml"));
        const CliRun r = run_cvn({"events", "--from-xml", refused, good, "--family", "asr"});
        QVERIFY2(r.code == 2, r.describe().c_str());
        QVERIFY2(r.err.find("asr_doctype.xml: event XML carries a DOCTYPE declaration and is refused") !=
                     std::string::npos,
                 r.err.c_str());
        // --family asr: the Network Protection event of the good file is read but not shown.
        QVERIFY2(r.out.find("ASR rule events (0)") != std::string::npos, r.out.c_str());
        QVERIFY(r.out.find("Network Protection") == std::string::npos);

        const CliRun np = run_cvn({"events", "--from-xml", good, "--family", "np"});
        QCOMPARE(np.code, 0);
        QVERIFY2(np.out.find("Network Protection events (1)") != std::string::npos, np.out.c_str());
    }

    void from_xml_with_a_missing_file()
    {
        const CliRun r =
            run_cvn({"events", "--from-xml", QString::fromStdString((m_sim->root() / "nowhere.xml").string())});
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.find("nowhere.xml: the file cannot be read") != std::string::npos, r.err.c_str());
    }
};

QTEST_GUILESS_MAIN(TestCliEvents)
#include "tst_cli_events.moc"
