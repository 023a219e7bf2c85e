// cvn-test-label: integration
// cvn events: the live log of the stand-in's machine, and event XML exported
// elsewhere, read through the program's own event reader.
#include "backend/asr.h"
#include "backend/events.h"
#include "cli_run.h"
#include "cvn_test.h"
#include "sim_case.h"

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
        for (const json& row : cvn::backend::parse_event_xml_sequence(text))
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
        const json out = r.document();
        QVERIFY2(out.is_object() && out.size() == 1, r.out.c_str());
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
        const json record = r.document()["cfa_events"][0];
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
        const json record = r.document()["cfa_events"][0];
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

    void live_events_for_people()
    {
        const CliRun r = run_cvn({"events", "--max", "1"});
        QVERIFY2(r.code == 0, r.describe().c_str());
        for (const char* heading : {"ASR rule events (1)", "Controlled Folder Access events (1)",
                                    "Threat detections (1)", "Network Protection events (1)"})
            QVERIFY2(r.out.find(heading) != std::string::npos, heading);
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
        CVN_COMPARE_JSON(r.document(), expected);
        QVERIFY(!r.document()["np_events"].empty() || form == 3);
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
        const json out = r.document();
        QCOMPARE(out["np_events"].size(), std::size_t(1));
        QCOMPARE(out["events"].size(), std::size_t(1));
        QVERIFY(out["cfa_events"].empty());
        QVERIFY2(r.err.find("broken.xml: event 2 (line 2): event XML does not parse") != std::string::npos,
                 r.err.c_str());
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
        QCOMPARE(r.document()["np_events"].size(), std::size_t(1));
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
