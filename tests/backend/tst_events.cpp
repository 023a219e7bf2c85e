// cvn-test-label: unit
#include "backend/events.h"

#include "backend/powershell.h"
#include "cvn_test.h"
#include "util/paths.h"

#include <QTest>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

using cvn::json;
using namespace cvn::backend;

namespace
{
const cvn::util::DeviceMap DEVICES{{"\\Device\\HarddiskVolume3", "C:"}};

std::string fixture(const QString& name)
{
    return cvn::test::read_file(cvn::test::data_file("events/" + name.toStdString()));
}

json json_fixture(const char* name)
{
    return json::parse(cvn::test::read_file(cvn::test::data_file(std::string("events/") + name)));
}

json expected_record(const QString& name)
{
    return json_fixture("expected_records.json").at(name.toStdString());
}

json without_raw(json record)
{
    record.erase("raw");
    return record;
}

// The lines of a fixture, without their line ends.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size())
    {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

json keys_of(const json& object)
{
    json keys = json::array();
    for (const auto& item : object.items())
        keys.push_back(item.key());
    return keys;
}

// Stands in for the child-process boundary: answers every launch with one result and remembers the scripts.
class FakeInvoker : public RawInvoker
{
public:
    explicit FakeInvoker(PSResult result, bool throw_missing = false)
        : m_result(std::move(result)), m_throw_missing(throw_missing)
    {}
    PSResult invoke(const std::vector<std::string>& argv, int, const Environment&) override
    {
        scripts.push_back(decode_command(argv.back()));
        if (m_throw_missing)
            throw PowerShellNotAvailable("PowerShell executable not found: test");
        return m_result;
    }
    std::vector<std::string> scripts;

private:
    PSResult m_result;
    bool m_throw_missing;
};

struct InvokerScope
{
    explicit InvokerScope(std::shared_ptr<RawInvoker> invoker) : previous(set_raw_invoker(std::move(invoker))) {}
    ~InvokerScope() { set_raw_invoker(previous); }
    std::shared_ptr<RawInvoker> previous;
};

EventRecord record_of(const QString& family, const RawEventRow& row)
{
    if (family == QLatin1String("cfa"))
        return cfa_event_record(row, DEVICES);
    if (family == QLatin1String("detection"))
        return detection_event_record(row, DEVICES);
    return np_event_record(row, DEVICES);
}

} // namespace

class TestEvents : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_event_xml_reads_fields_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("event_id");
        QTest::addColumn<QString>("time_created");
        QTest::addColumn<int>("field_count");
        QTest::addColumn<QString>("first_field");
        QTest::addColumn<QString>("last_field");
        QTest::addRow("1121") << "asr_1121_office_macro.xml" << 1121 << "2024-10-14T07:41:09.4138821Z" << 14
                              << "Product Name"
                              << "Inherited from Parent";
        QTest::addRow("1122") << "asr_1122_psexec_wmi_audit.xml" << 1122 << "2024-10-14T09:02:55.0912003Z" << 14
                              << "Product Name"
                              << "Inherited from Parent";
        QTest::addRow("1123") << "cfa_1123_block.xml" << 1123 << "2024-10-15T16:20:44.3044410Z" << 9 << "Product Name"
                              << "Engine Version";
        QTest::addRow("1124") << "cfa_1124_audit.xml" << 1124 << "2024-10-15T16:25:02.1200000Z" << 10 << "Product Name"
                              << "Engine Version";
        QTest::addRow("1116") << "threat_1116_detected.xml" << 1116 << "2024-10-16T08:14:28.0201337Z" << 42
                              << "Product Name"
                              << "Engine Version";
        QTest::addRow("1117") << "threat_1117_action.xml" << 1117 << "2024-10-16T08:14:41.7759120Z" << 42
                              << "Product Name"
                              << "Engine Version";
        QTest::addRow("1125") << "np_1125_audit.xml" << 1125 << "2024-10-17T10:03:12.5123456Z" << 8 << "Product Name"
                              << "Process Name";
        QTest::addRow("1126") << "np_1126_block.xml" << 1126 << "2024-10-17T10:05:40.0466001Z" << 7 << "Product Name"
                              << "Process Name";
    }
    void parse_event_xml_reads_fields()
    {
        QFETCH(QString, file);
        QFETCH(int, event_id);
        QFETCH(QString, time_created);
        QFETCH(int, field_count);
        QFETCH(QString, first_field);
        QFETCH(QString, last_field);
        const RawEventRow row = parse_event_xml(fixture(file));
        CVN_COMPARE_JSON(keys_of(row), json({"EventId", "TimeCreated", "Data", "RecordId", "Computer"}));
        QVERIFY(row["RecordId"].is_number_integer());
        CVN_COMPARE_JSON(row["Computer"], "WS-0420.corp.example");
        CVN_COMPARE_JSON(row["EventId"], event_id);
        CVN_COMPARE_JSON(row["TimeCreated"], time_created.toStdString());
        const json& data = row["Data"];
        QCOMPARE(static_cast<int>(data.size()), field_count);
        // The event's own field order survives: the rule-GUID fallback depends on it.
        QCOMPARE(QString::fromStdString(data.begin().key()), first_field);
        QCOMPARE(QString::fromStdString(std::prev(data.end()).key()), last_field);
    }

    void parse_event_xml_keeps_values_verbatim()
    {
        const json data = parse_event_xml(fixture("asr_1122_psexec_wmi_audit.xml"))["Data"];
        // Empty fields are absent; entity-escaped text comes back decoded; device paths stay untouched here.
        CVN_COMPARE_JSON(data["Unused"], nullptr);
        CVN_COMPARE_JSON(data["Target Commandline"], "cmd.exe /c \"C:\\ProgramData\\Tools\\inventory.cmd\" > nul");
        CVN_COMPARE_JSON(data["Path"], "\\Device\\HarddiskVolume3\\Windows\\System32\\cmd.exe");
        CVN_COMPARE_JSON(data["User"], "NT AUTHORITY\\SYSTEM");
        // "Product version" late in the event takes the place of "Product Version", as in PowerShell's map.
        QCOMPARE(QString::fromStdString(std::next(data.begin()).key()), QStringLiteral("Product version"));
        CVN_COMPARE_JSON(*std::next(data.begin()), "4.18.24090.11");
        QVERIFY(!data.contains("Product Version"));
    }

    void namespace_is_ignored()
    {
        const RawEventRow with_ns = parse_event_xml(fixture("asr_1121_office_macro.xml"));
        const RawEventRow without_ns = parse_event_xml(fixture("asr_1121_office_macro_no_namespace.xml"));
        QVERIFY(fixture("asr_1121_office_macro.xml").find("xmlns=") != std::string::npos);
        QVERIFY(fixture("asr_1121_office_macro_no_namespace.xml").find("xmlns") == std::string::npos);
        CVN_COMPARE_JSON(without_ns, with_ns);
        // A prefixed namespace is the same document too.
        std::string prefixed = fixture("asr_1121_office_macro.xml");
        const std::string ns = "xmlns='http://schemas.microsoft.com/win/2004/08/events/event'";
        prefixed.replace(prefixed.find(ns), ns.size(),
                         "xmlns:e='http://schemas.microsoft.com/win/2004/08/events/event'");
        for (std::size_t at = 0; (at = prefixed.find('<', at)) != std::string::npos; ++at)
        {
            const std::size_t name_at = prefixed[at + 1] == '/' ? at + 2 : at + 1;
            prefixed.insert(name_at, "e:");
        }
        CVN_COMPARE_JSON(parse_event_xml(prefixed), with_ns);
    }

    void doctype_is_refused_data()
    {
        QTest::addColumn<QString>("spelling");
        QTest::addRow("upper") << "<!DOCTYPE";
        QTest::addRow("lower") << "<!doctype";
        QTest::addRow("mixed") << "<!DocType";
    }
    void doctype_is_refused()
    {
        QFETCH(QString, spelling);
        std::string text = fixture("asr_doctype.xml");
        text.replace(text.find("<!DOCTYPE"), 9, spelling.toStdString());
        for (const auto& parse : {+[](const std::string& t) { parse_event_xml(t); },
                                  +[](const std::string& t) { parse_event_xml_sequence(t); },
                                  +[](const std::string& t) { parse_np_events_from_xml({t}); }})
        {
            try
            {
                parse(text);
                QFAIL("a DOCTYPE was accepted");
            }
            catch (const std::invalid_argument& e)
            {
                QVERIFY2(QString::fromUtf8(e.what()).contains(QLatin1String("DOCTYPE")), e.what());
            }
        }
    }

    void broken_xml_is_refused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::addRow("not well formed") << "<Event><System><EventID>1121</EventID></Event>"
                                         << "event XML does not parse: ";
        QTest::addRow("empty") << ""
                               << "event XML does not parse: ";
        QTest::addRow("undeclared entity") << "<Event><EventData><Data Name='Path'>&x;</Data></EventData></Event>"
                                           << "event XML does not parse: ";
        QTest::addRow("two events in one text") << "<Event><System><EventID>1</EventID></System></Event><Event/>"
                                                << "event XML does not parse: ";
        QTest::addRow("other root") << "<Events><Event/></Events>"
                                    << "event XML has no Event element at its root: 'Events'";
    }
    void broken_xml_is_refused()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        try
        {
            parse_event_xml(text.toStdString());
            QFAIL("broken XML was accepted");
        }
        catch (const std::invalid_argument& e)
        {
            QVERIFY2(QString::fromUtf8(e.what()).startsWith(message), e.what());
        }
    }

    void declaration_and_blanks_are_tolerated()
    {
        // Saved exports carry a declaration, whatever encoding it names: the text is UTF-8 by the time it gets here.
        const std::string event = fixture("cfa_1123_block.xml");
        const RawEventRow plain = parse_event_xml(event);
        CVN_COMPARE_JSON(parse_event_xml("<?xml version='1.0' encoding='UTF-16'?>\r\n" + event + "\r\n"), plain);
        CVN_COMPARE_JSON(parse_event_xml("\xEF\xBB\xBF" + event), plain);
    }

    void unreadable_event_id_is_absent()
    {
        const RawEventRow row =
            parse_event_xml("<Event><System><EventID>eleven</EventID></System><EventData><Data Name=''>x</Data>"
                            "<Data>y</Data><Data Name='Path'/></EventData></Event>");
        CVN_COMPARE_JSON(row, json({{"EventId", nullptr},
                                    {"TimeCreated", nullptr},
                                    {"Data", {{"Path", nullptr}}},
                                    {"RecordId", nullptr},
                                    {"Computer", nullptr}}));
    }

    void wevtutil_sequence_gives_every_event()
    {
        const std::string sequence = fixture("wevtutil_sequence.xml");
        const EventXmlSequence read = parse_event_xml_sequence(sequence);
        QVERIFY(read.problems.empty());
        const std::vector<RawEventRow>& rows = read.rows;
        QCOMPARE(rows.size(), std::size_t(3));
        CVN_COMPARE_JSON(rows[0], parse_event_xml(fixture("np_1126_block.xml")));
        CVN_COMPARE_JSON(rows[1], parse_event_xml(fixture("cfa_1123_block.xml")));
        CVN_COMPARE_JSON(rows[2], parse_event_xml(fixture("asr_1121_office_macro.xml")));
        // wevtutil /e:Events wraps the same events in one root; a declaration may lead.
        const auto wrapped = parse_event_xml_sequence(
            "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Events>" + sequence + "</Events>");
        CVN_COMPARE_JSON(json(wrapped.rows), json(rows));
    }

    // The stream reader cannot go on after an error, so the export is read event by event: a broken one costs only
    // itself, and is named with its position and line.
    void sequence_read_event_by_event_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<QList<int>>("problems"); // positions of the events that did not parse
        QTest::addColumn<QList<int>>("lines");
        const std::vector<std::string> events = lines_of(fixture("wevtutil_sequence.xml"));
        const auto joined = [](const std::vector<std::string>& parts) {
            std::string out;
            for (const std::string& part : parts)
                out += part + "\n";
            return QString::fromStdString(out);
        };
        std::vector<std::string> broken = events;
        broken[1].erase(broken[1].find("</EventData>"), 12);
        std::vector<std::string> cut = events;
        cut[2].resize(cut[2].size() / 2);
        std::vector<std::string> bad_entity = events;
        bad_entity[0].insert(bad_entity[0].find("</Computer>"), "&nbsp;");
        QTest::addRow("three whole events")
            << joined(events) << QList<int>{1126, 1123, 1121} << QList<int>{} << QList<int>{};
        QTest::addRow("a broken one in the middle")
            << joined(broken) << QList<int>{1126, 1121} << QList<int>{1} << QList<int>{2};
        QTest::addRow("an event cut off at the end")
            << joined(cut) << QList<int>{1126, 1123} << QList<int>{2} << QList<int>{3};
        QTest::addRow("an entity XML does not define")
            << joined(bad_entity) << QList<int>{1123, 1121} << QList<int>{0} << QList<int>{1};
        QTest::addRow("inside a wrapping element, after a declaration")
            << "<?xml version=\"1.0\"?>\n<Events>\n" + joined(broken) + "</Events>" << QList<int>{1126, 1121}
            << QList<int>{1} << QList<int>{4};
        QTest::addRow("an empty export") << "" << QList<int>{} << QList<int>{} << QList<int>{};
        QTest::addRow("an empty wrapper") << "<?xml version=\"1.0\"?>\r\n<Events></Events>\r\n"
                                          << QList<int>{} << QList<int>{} << QList<int>{};
    }
    void sequence_read_event_by_event()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, ids);
        QFETCH(QList<int>, problems);
        QFETCH(QList<int>, lines);
        const EventXmlSequence read = parse_event_xml_sequence(text.toStdString());
        QList<int> got;
        for (const RawEventRow& row : read.rows)
            got << row["EventId"].get<int>();
        QCOMPARE(got, ids);
        QList<int> at;
        QList<int> line;
        for (const EventXmlProblem& p : read.problems)
        {
            at << static_cast<int>(p.index);
            line << p.line;
            QVERIFY2(QString::fromStdString(p.message).startsWith(QLatin1String("event XML does not parse: ")),
                     p.message.c_str());
        }
        QCOMPARE(at, problems);
        QCOMPARE(line, lines);
    }

    void sequence_that_is_no_export_is_refused()
    {
        // No event at all and not well-formed either: not an export, never an empty one.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, parse_event_xml_sequence("<Events><x></Events>"));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, parse_event_xml_sequence("<!DOCTYPE x><Events/>"));
    }

    // A character XML 1.0 does not allow, raw or as a character reference, is what an attacker who controls a
    // command line sends to hide an event from a strict reader. It is read as U+FFFD and the event says so.
    void invalid_characters_are_recovered_data()
    {
        QTest::addColumn<QString>("written"); // the User field as the export writes it
        QTest::addColumn<QString>("read");    // the field as the reader gives it
        QTest::addColumn<bool>("unreliable");
        const QString r = QString(QChar(0xFFFD));
        QTest::addRow("raw control character") << QString::fromUtf8("CORP\\a\x01"
                                                                    "b")
                                               << "CORP\\a" + r + "b" << true;
        QTest::addRow("raw escape character") << QString::fromUtf8("CORP\\\x1b[2J") << "CORP\\" + r + "[2J" << true;
        QTest::addRow("decimal reference") << "CORP\\a&#1;b"
                                           << "CORP\\a" + r + "b" << true;
        QTest::addRow("decimal reference with leading zeros") << "a&#0000027;b"
                                                              << "a" + r + "b" << true;
        QTest::addRow("hex reference") << "a&#x1B;b&#x7;"
                                       << "a" + r + "b" + r << true;
        QTest::addRow("reference to nothing") << "a&#0;b"
                                              << "a" + r + "b" << true;
        QTest::addRow("reference to U+FFFE") << "a&#xFFFE;"
                                             << "a" + r << true;
        QTest::addRow("reference to half a surrogate pair") << "a&#xD800;"
                                                            << "a" + r << true;
        QTest::addRow("reference beyond Unicode") << "a&#x110000;&#99999999999999999999;"
                                                  << "a" + r + r << true;
        QTest::addRow("raw U+FFFF") << QString::fromUtf8("a\xEF\xBF\xBF") << "a" + r << true;
        QTest::addRow("bytes that are not UTF-8") << QString::fromLatin1("J\xFCrgen") << "J" + r + "rgen" << true;
        QTest::addRow("allowed references stay")
            << "&#x41;&#66;&#9;&#xA;&#x1F600;&amp;#1;" << QString::fromUtf8("AB\t\n\xF0\x9F\x98\x80&#1;") << false;
        QTest::addRow("tab, line feed and carriage return") << "a\tb\nc"
                                                            << "a\tb\nc" << false;
        QTest::addRow("a reference inside a comment is text") << "a<!-- &#1; -->b"
                                                              << "ab" << false;
        QTest::addRow("a reference inside a CDATA section is text") << "<![CDATA[&#1;]]>"
                                                                    << "&#1;" << false;
    }
    void invalid_characters_are_recovered()
    {
        QFETCH(QString, written);
        QFETCH(QString, read);
        QFETCH(bool, unreliable);
        std::string text = fixture("cfa_1123_block.xml");
        const std::string user = "CORP\\anna.berg";
        // Latin-1 bytes stay bytes: the row is about text that is not UTF-8.
        const std::string value =
            written.contains(QChar(0xFC)) ? written.toLatin1().toStdString() : written.toStdString();
        text.replace(text.find(user), user.size(), value);
        const RawEventRow row = parse_event_xml(text);
        CVN_COMPARE_JSON(row["Data"]["User"], json(read.toStdString()));
        CVN_COMPARE_JSON(row.value("TextUnreliable", false), json(unreliable));
        const EventRecord record = cfa_event_record(row, DEVICES);
        CVN_COMPARE_JSON(record.value("text_unreliable", false), json(unreliable));
        // The app's path arrived whole: it may still be allowed.
        CVN_COMPARE_JSON(build_cfa_allow_action(record["app"].get<std::string>()).new_value.value(),
                         json("C:\\Users\\anna.berg\\AppData\\Local\\Programs\\SyncTool\\synctool.exe"));
        // The same event in an export among others: it is read, the others are too.
        const EventXmlSequence sequence =
            parse_event_xml_sequence(fixture("np_1126_block.xml") + "\n" + text + "\n" + fixture("np_1125_audit.xml"));
        QCOMPARE(sequence.rows.size(), std::size_t(3));
        QVERIFY(sequence.problems.empty());
        CVN_COMPARE_JSON(sequence.rows[1], row);
    }

    void damaged_path_from_a_control_character_is_never_an_exclusion()
    {
        for (const char* written : {"synctool\x01.exe", "synctool&#x1;.exe", "synctool&#1;.exe"})
        {
            std::string text = fixture("cfa_1123_block.xml");
            text.replace(text.find("synctool.exe"), 12, written);
            const EventRecord record = cfa_event_record(parse_event_xml(text), DEVICES);
            CVN_COMPARE_JSON(record["text_unreliable"], json(true));
            CVN_COMPARE_JSON(
                record["app"],
                json("C:\\Users\\anna.berg\\AppData\\Local\\Programs\\SyncTool\\synctool\xEF\xBF\xBD.exe"));
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, build_cfa_allow_action(record["app"].get<std::string>()));
        }
    }

    void event_read_script()
    {
        const std::string script = operational_events_script(CFA_EVENT_IDS, 50);
        // Nothing but a native command and core types: the read must run in Constrained Language Mode.
        const std::string expected =
            "$w = Join-Path $env:SystemRoot 'System32\\wevtutil.exe'\r\n"
            "$c = & $w gl 'Microsoft-Windows-Windows Defender/Operational' '/f:xml'\r\n"
            "if ($LASTEXITCODE -eq 15007) { return [ordered]@{ Missing = $true } }\r\n"
            "if ($LASTEXITCODE -ne 0) { $c = @() }\r\n"
            "$x = & $w qe 'Microsoft-Windows-Windows Defender/Operational' "
            "'/q:*[System[(EventID=1123 or EventID=1124)]]' '/c:50' '/rd:true' '/f:xml'\r\n"
            "if ($LASTEXITCODE -ne 0) { throw \"wevtutil failed with exit code $LASTEXITCODE\" }\r\n"
            "[ordered]@{ Xml = ($x -join \"`n\"); Config = ($c -join \"`n\") }\r\n";
        QCOMPARE(QString::fromStdString(script), QString::fromStdString(expected));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, operational_events_script({}, 10));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, operational_events_script(NP_EVENT_IDS, 0));
    }

    void prefetched_rows_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("failed");
        QTest::addRow("list") << "[{\"EventId\":1123,\"Data\":{}},{\"EventId\":1124}]" << 2 << false;
        QTest::addRow("single map") << "{\"EventId\":1123,\"TimeCreated\":\"t\",\"Data\":{}}" << 1 << false;
        QTest::addRow("empty section") << "{}" << 0 << false;
        QTest::addRow("list of an empty section") << "[{}]" << 0 << false;
        QTest::addRow("failed section") << "null" << 0 << true;
        QTest::addRow("text") << "\"Get-WinEvent : No events were found\"" << 0 << true;
        QTest::addRow("junk entries dropped")
            << "[1,\"x\",[],{\"Data\":{}},{\"EventId\":null},{\"EventId\":1125}]" << 1 << false;
    }
    void prefetched_rows()
    {
        QFETCH(QString, payload);
        QFETCH(int, count);
        QFETCH(bool, failed);
        auto invoker = std::make_shared<FakeInvoker>(PSResult{0, "[]", ""});
        InvokerScope scope(invoker);
        const json raw = json::parse(payload.toStdString());
        const EventRead rows = read_operational_events(CFA_EVENT_IDS, 200, raw);
        QCOMPARE(static_cast<int>(rows.events.size()), count);
        QCOMPARE(rows.failed(), failed);
        QCOMPARE(static_cast<int>(get_cfa_events(200, raw).events.size()), count);
        // A pre-fetched section never starts PowerShell.
        QVERIFY(invoker->scripts.empty());
    }

    // A log without events is normal; a log that is missing or disabled is a state with a name; a failed read is
    // an error. The one section form tells the three apart.
    void log_outcomes_are_told_apart_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("events");
        QTest::addColumn<int>("skipped");
        const std::string sequence = fixture("wevtutil_sequence.xml");
        std::vector<std::string> lines = lines_of(sequence);
        lines[1].erase(lines[1].find("</EventData>"), 12);
        const std::string broken = lines[0] + "\n" + lines[1] + "\n" + lines[2];
        const auto config = [](const char* enabled) {
            return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<channel name=\"") +
                   std::string(DEFENDER_LOG) + "\" enabled=\"" + enabled +
                   "\" type=\"Operational\" isolation=\"Application\">\n<logging>\n<retention>false</retention>\n"
                   "</logging>\n</channel>";
        };
        const auto section = [](const json& value) { return QString::fromStdString(value.dump()); };
        QTest::addRow("the log read") << section({{"Xml", sequence}, {"Config", config("true")}}) << "ok" << 3 << 0;
        QTest::addRow("no event of the family") << section({{"Xml", ""}, {"Config", config("true")}}) << "ok" << 0 << 0;
        QTest::addRow("a broken event is left out and counted")
            << section({{"Xml", broken}, {"Config", config("true")}}) << "ok" << 2 << 1;
        QTest::addRow("the log disabled, what it holds is read")
            << section({{"Xml", sequence}, {"Config", config("false")}}) << "log_disabled" << 3 << 0;
        QTest::addRow("a configuration the user may not read")
            << section({{"Xml", sequence}, {"Config", ""}}) << "ok" << 3 << 0;
        QTest::addRow("the log missing") << section({{"Missing", true}}) << "log_missing" << 0 << 0;
        QTest::addRow("as the runner hands a list of one")
            << section(json::array({{{"Missing", true}}})) << "log_missing" << 0 << 0;
        QTest::addRow("a failed section") << "null"
                                          << "read_failed" << 0 << 0;
        QTest::addRow("an export holding a DOCTYPE")
            << section({{"Xml", "<!DOCTYPE Event [<!ENTITY x 'y'>]>" + sequence}}) << "read_failed" << 0 << 0;
        QTest::addRow("an export that is no XML")
            << section({{"Xml", "<Events><x></Events>"}}) << "read_failed" << 0 << 0;
        QTest::addRow("an export that is not text") << section({{"Xml", 5}}) << "read_failed" << 0 << 0;
        QTest::addRow("an answer of another form") << section({{"Missing", "yes"}}) << "read_failed" << 0 << 0;
    }
    void log_outcomes_are_told_apart()
    {
        QFETCH(QString, payload);
        QFETCH(QString, status);
        QFETCH(int, events);
        QFETCH(int, skipped);
        const EventRead read = get_np_events(200, json::parse(payload.toStdString()));
        QCOMPARE(QString::fromStdString(std::string(event_log_status_name(read.status))), status);
        QCOMPARE(static_cast<int>(read.events.size()), events);
        QCOMPARE(static_cast<int>(read.skipped), skipped);
        // A failure says why; nothing else carries an error.
        QCOMPARE(read.error.empty(), !read.failed());
        CVN_COMPARE_JSON(read.to_dict(), json({{"status", status.toStdString()},
                                               {"skipped", skipped},
                                               {"error", read.failed() ? json(read.error) : json(nullptr)}}));
    }

    void fetch_reads_through_powershell()
    {
        const json rows = json_fixture("np_section.json");
        auto invoker = std::make_shared<FakeInvoker>(PSResult{0, rows.dump(), ""});
        InvokerScope scope(invoker);
        const std::vector<EventRecord> records = get_np_events(25).events;
        QCOMPARE(invoker->scripts.size(), std::size_t(1));
        QVERIFY(invoker->scripts[0].find(operational_events_script(NP_EVENT_IDS, 25)) != std::string::npos);
        QVERIFY(invoker->scripts[0].find("ConvertTo-Json -Depth 4 -Compress") != std::string::npos);
        QCOMPARE(records.size(), std::size_t(2));
        CVN_COMPARE_JSON(records[0]["event_id"], 1126);
        CVN_COMPARE_JSON(records[1]["event_id"], 1125);
        CVN_COMPARE_JSON(records[0]["time_created"], "2024-10-17T12:05:40.0466001+02:00");
        CVN_COMPARE_JSON(records[0]["raw"], rows[0]["Data"]);
    }

    void powershell_trouble_is_a_failed_read_data()
    {
        QTest::addColumn<int>("returncode");
        QTest::addColumn<QString>("stdout_text");
        QTest::addColumn<bool>("missing");
        QTest::addRow("non-zero exit") << 1 << "" << false;
        QTest::addRow("not json") << 0 << "Get-WinEvent : The specified channel could not be found." << false;
        QTest::addRow("nothing printed") << 0 << "" << false;
        QTest::addRow("no powershell") << 0 << "" << true;
    }
    void powershell_trouble_is_a_failed_read()
    {
        QFETCH(int, returncode);
        QFETCH(QString, stdout_text);
        QFETCH(bool, missing);
        InvokerScope scope(std::make_shared<FakeInvoker>(PSResult{returncode, stdout_text.toStdString(), ""}, missing));
        // No events, and never mistaken for a log without any: each read failed, and says why.
        for (const EventRead& read :
             {get_cfa_events(), get_detection_events(), get_np_events(), read_operational_events(NP_EVENT_IDS)})
        {
            QVERIFY(read.events.empty());
            QVERIFY(read.failed());
            QVERIFY(!read.error.empty());
        }
    }

    void records_from_fixtures_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("file");
        QTest::addRow("cfa 1123 block, app in device form") << "cfa"
                                                            << "cfa_1123_block.xml";
        QTest::addRow("cfa 1124 audit, compact process field") << "cfa"
                                                               << "cfa_1124_audit.xml";
        QTest::addRow("threat 1116 detected") << "detection"
                                              << "threat_1116_detected.xml";
        QTest::addRow("threat 1117 action") << "detection"
                                            << "threat_1117_action.xml";
        QTest::addRow("np 1125 audit, URL only") << "np"
                                                 << "np_1125_audit.xml";
        QTest::addRow("np 1126 block, process in device form") << "np"
                                                               << "np_1126_block.xml";
    }
    void records_from_fixtures()
    {
        QFETCH(QString, family);
        QFETCH(QString, file);
        const RawEventRow row = parse_event_xml(fixture(file));
        const EventRecord record = record_of(family, row);
        CVN_COMPARE_JSON(without_raw(record), expected_record(file));
        // "raw" closes the record and is the whole Data map.
        QCOMPARE(QString::fromStdString(std::prev(record.end()).key()), QStringLiteral("raw"));
        CVN_COMPARE_JSON(record["raw"], row["Data"]);
    }

    void xml_twins_match_the_records()
    {
        const std::vector<std::string> cfa{fixture("cfa_1124_audit.xml"), fixture("cfa_1123_block.xml")};
        const auto records = parse_cfa_events_from_xml(cfa);
        QCOMPARE(records.size(), std::size_t(2));
        CVN_COMPARE_JSON(records[0], cfa_event_record(parse_event_xml(cfa[0])));
        CVN_COMPARE_JSON(records[1], cfa_event_record(parse_event_xml(cfa[1])));
        CVN_COMPARE_JSON(json(parse_detection_events_from_xml({fixture("threat_1117_action.xml")})),
                         json::array({detection_event_record(parse_event_xml(fixture("threat_1117_action.xml")))}));
        CVN_COMPARE_JSON(json(parse_np_events_from_xml({fixture("np_1125_audit.xml")})),
                         json::array({np_event_record(parse_event_xml(fixture("np_1125_audit.xml")))}));
        QVERIFY(parse_np_events_from_xml({}).empty());
    }

    void bulk_sections_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("family");
        QTest::addColumn<QList<int>>("ids");
        QTest::addRow("cfa list") << "cfa_events"
                                  << "cfa" << QList<int>{1124, 1123};
        QTest::addRow("threat single map") << "detection_events"
                                           << "detection" << QList<int>{1117};
        QTest::addRow("np empty section") << "np_events"
                                          << "np" << QList<int>{};
    }
    void bulk_sections()
    {
        QFETCH(QString, section);
        QFETCH(QString, family);
        QFETCH(QList<int>, ids);
        const json raw = json_fixture("bulk_sections.json")[section.toStdString()];
        std::vector<EventRecord> records;
        if (family == QLatin1String("cfa"))
            records = get_cfa_events(200, raw).events;
        else if (family == QLatin1String("detection"))
            records = get_detection_events(200, raw).events;
        else
            records = get_np_events(200, raw).events;
        QList<int> actual;
        for (const auto& r : records)
            actual << r["event_id"].get<int>();
        QCOMPARE(actual, ids);
        for (const auto& r : records)
        {
            // PowerShell's local round-trip time is kept exactly as delivered.
            QVERIFY(r["time_created"].get<std::string>().ends_with("+02:00"));
            QVERIFY(r["raw"].is_object() && !r["raw"].empty());
        }
    }

    void modes_by_event_id_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("event_id");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addRow("1123") << "cfa" << 1123 << "mode"
                              << "block";
        QTest::addRow("1124") << "cfa" << 1124 << "mode"
                              << "audit";
        QTest::addRow("1126") << "np" << 1126 << "mode"
                              << "block";
        QTest::addRow("1125") << "np" << 1125 << "mode"
                              << "audit";
        QTest::addRow("1116") << "detection" << 1116 << "kind"
                              << "detected";
        QTest::addRow("1117") << "detection" << 1117 << "kind"
                              << "action";
    }
    void modes_by_event_id()
    {
        QFETCH(QString, family);
        QFETCH(int, event_id);
        QFETCH(QString, key);
        QFETCH(QString, value);
        const EventRecord r =
            record_of(family, json{{"EventId", event_id}, {"TimeCreated", "t"}, {"Data", json::object()}});
        CVN_COMPARE_JSON(r[key.toStdString()], value.toStdString());
    }

    void row_without_data_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QStringList>("keys");
        QTest::addRow("cfa") << "cfa" << QStringList{"event_id", "mode",   "time_created", "detection_time",
                                                     "app",      "target", "raw"};
        QTest::addRow("detection") << "detection"
                                   << QStringList{"event_id", "kind",         "time_created", "detection_time",
                                                  "threat",   "severity",     "category",     "action",
                                                  "path",     "process_name", "raw"};
        QTest::addRow("np") << "np" << QStringList{"event_id",    "mode",         "time_created", "detection_time",
                                                   "destination", "process_name", "user",         "raw"};
    }
    void row_without_data()
    {
        QFETCH(QString, family);
        QFETCH(QStringList, keys);
        const EventRecord r = record_of(family, json{{"EventId", 1124}, {"TimeCreated", "2024-10-15T18:25:02+02:00"}});
        QStringList actual;
        for (const auto& item : r.items())
        {
            actual << QString::fromStdString(item.key());
            if (item.key() == "raw")
                CVN_COMPARE_JSON(item.value(), json::object());
            else if (item.key() != "event_id" && item.key() != "time_created" && item.key() != "mode" &&
                     item.key() != "kind")
                QVERIFY2(item.value().is_null(), item.key().c_str());
        }
        QCOMPARE(actual, keys);
        CVN_COMPARE_JSON(r["event_id"], 1124);
        CVN_COMPARE_JSON(r["time_created"], "2024-10-15T18:25:02+02:00");
    }

    void field_candidates_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::addRow("threat path from File Name") << "detection"
                                                    << "{\"File Name\":\"C:\\\\Temp\\\\x.exe\"}"
                                                    << "path"
                                                    << "\"C:\\\\Temp\\\\x.exe\"";
        QTest::addRow("threat path prefers Path") << "detection"
                                                  << "{\"FileName\":\"C:\\\\b.exe\",\"Path\":\"C:\\\\a.exe\"}"
                                                  << "path"
                                                  << "\"C:\\\\a.exe\"";
        QTest::addRow("threat names by compact field") << "detection"
                                                       << "{\"ThreatName\":\"EICAR\",\"SeverityName\":\"Severe\"}"
                                                       << "threat"
                                                       << "\"EICAR\"";
        QTest::addRow("np destination from URI") << "np"
                                                 << "{\"Destination\":null,\"URL\":\"\",\"URI\":\"https://x.example/\"}"
                                                 << "destination"
                                                 << "\"https://x.example/\"";
        QTest::addRow("cfa empty process name skipped") << "cfa"
                                                        << "{\"Process Name\":\"\",\"ProcessName\":\"C:\\\\p.exe\"}"
                                                        << "app"
                                                        << "\"C:\\\\p.exe\"";
        QTest::addRow("cfa target device path") << "cfa"
                                                << "{\"Path\":\"\\\\device\\\\harddiskvolume3\\\\Data\\\\f.txt\"}"
                                                << "target"
                                                << "\"C:\\\\Data\\\\f.txt\"";
        QTest::addRow("unmapped network device stays") << "np"
                                                       << "{\"Process Name\":\"\\\\Device\\\\Mup\\\\srv\\\\a.exe\"}"
                                                       << "process_name"
                                                       << "\"\\\\Device\\\\Mup\\\\srv\\\\a.exe\"";
        QTest::addRow("detection time compact") << "np"
                                                << "{\"DetectionTime\":\"2024-01-01T00:00:00Z\"}"
                                                << "detection_time"
                                                << "\"2024-01-01T00:00:00Z\"";
    }
    void field_candidates()
    {
        QFETCH(QString, family);
        QFETCH(QString, data);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const json row{{"EventId", 1}, {"TimeCreated", nullptr}, {"Data", json::parse(data.toStdString())}};
        CVN_COMPARE_JSON(record_of(family, row)[key.toStdString()], json::parse(expected.toStdString()));
    }

    void np_server_optin_missing_data()
    {
        QTest::addColumn<bool>("is_server");
        QTest::addColumn<QString>("enable_np");
        QTest::addColumn<QString>("allow_on_server");
        QTest::addColumn<bool>("expected");
        // Empty text stands for an absent value.
        QTest::addRow("server, block, opt-in false") << true << "1"
                                                     << "false" << true;
        QTest::addRow("server, audit, opt-in 0") << true << "2"
                                                 << "0" << true;
        QTest::addRow("opt-in absent") << true << "1"
                                       << "" << false;
        QTest::addRow("opt-in null") << true << "1"
                                     << "null" << false;
        QTest::addRow("opt-in true") << true << "1"
                                     << "true" << false;
        QTest::addRow("opt-in text false") << true << "1"
                                           << "\"false\"" << false;
        QTest::addRow("mode off") << true << "0"
                                  << "false" << false;
        QTest::addRow("mode absent") << true << ""
                                     << "false" << false;
        QTest::addRow("mode undocumented") << true << "3"
                                           << "false" << false;
        QTest::addRow("not a server") << false << "1"
                                      << "false" << false;
        QTest::addRow("mode as text") << true << "\"2\""
                                      << "false" << true;
    }
    void np_server_optin_missing()
    {
        QFETCH(bool, is_server);
        QFETCH(QString, enable_np);
        QFETCH(QString, allow_on_server);
        QFETCH(bool, expected);
        const auto opt = [](const QString& text) {
            return text.isEmpty() ? std::optional<json>() : std::optional<json>(json::parse(text.toStdString()));
        };
        QCOMPARE(cvn::backend::np_server_optin_missing(is_server, opt(enable_np), opt(allow_on_server)), expected);
    }

    // Which opt-ins a server needs for its Network Protection mode, by build, and what a read says about them.
    void np_server_optin_judgment_data()
    {
        QTest::addColumn<bool>("is_server");
        QTest::addColumn<int>("build"); // 0: not read
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("prefs");
        QTest::addColumn<QString>("enforced"); // "yes", "no", "unknown", "" (no case)
        QTest::addColumn<QStringList>("missing");
        QTest::addColumn<QStringList>("unknown");
        QTest::addColumn<QString>("command");
        const QString on = QStringLiteral("AllowNetworkProtectionOnWinServer");
        const QString down = QStringLiteral("AllowNetworkProtectionDownLevel");
        const QString set_on = QStringLiteral("Set-MpPreference -AllowNetworkProtectionOnWinServer $true");
        const QString set_down = QStringLiteral("Set-MpPreference -AllowNetworkProtectionDownLevel $true");
        const QString set_both = QStringLiteral(
            "Set-MpPreference -AllowNetworkProtectionDownLevel $true -AllowNetworkProtectionOnWinServer $true");
        const QString off_off = QStringLiteral(R"({"AllowNetworkProtectionOnWinServer": false,
                                                  "AllowNetworkProtectionDownLevel": false})");
        const QString on_off = QStringLiteral(R"({"AllowNetworkProtectionOnWinServer": true,
                                                 "AllowNetworkProtectionDownLevel": false})");
        const QString on_on = QStringLiteral(R"({"AllowNetworkProtectionOnWinServer": true,
                                                "AllowNetworkProtectionDownLevel": true})");
        QTest::addRow("2022, block, opt-in off")
            << true << 20348 << "1" << off_off << "no" << QStringList{on} << QStringList{} << set_on;
        QTest::addRow("2019, audit, opt-in off")
            << true << 17763 << "2" << off_off << "no" << QStringList{on} << QStringList{} << set_on;
        // Server 2019 and later need no down-level opt-in.
        QTest::addRow("2022, opt-in on") << true << 20348 << "1" << on_off << "yes" << QStringList{} << QStringList{}
                                         << "";
        QTest::addRow("2016, only the server opt-in")
            << true << 14393 << "1" << on_off << "no" << QStringList{down} << QStringList{} << set_down;
        QTest::addRow("2016, both off") << true << 14393 << "1" << off_off << "no" << QStringList{down, on}
                                        << QStringList{} << set_both;
        QTest::addRow("2016, both on") << true << 14393 << "2" << on_on << "yes" << QStringList{} << QStringList{}
                                       << "";
        QTest::addRow("2012 R2, down-level off")
            << true << 9600 << "1" << on_off << "no" << QStringList{down} << QStringList{} << set_down;
        QTest::addRow("numbers as flags") << true << 20348 << "1"
                                          << R"({"AllowNetworkProtectionOnWinServer": 0})"
                                          << "no" << QStringList{on} << QStringList{} << set_on;
        QTest::addRow("number 1 is on") << true << 20348 << "1"
                                        << R"({"AllowNetworkProtectionOnWinServer": 1})"
                                        << "yes" << QStringList{} << QStringList{} << "";
        // Nothing is inferred from what was not read.
        QTest::addRow("opt-in not reported") << true << 20348 << "1"
                                             << "{}"
                                             << "unknown" << QStringList{} << QStringList{on} << set_on;
        QTest::addRow("opt-in null") << true << 20348 << "1"
                                     << R"({"AllowNetworkProtectionOnWinServer": null})"
                                     << "unknown" << QStringList{} << QStringList{on} << set_on;
        QTest::addRow("opt-in as text") << true << 20348 << "1"
                                        << R"({"AllowNetworkProtectionOnWinServer": "False"})"
                                        << "unknown" << QStringList{} << QStringList{on} << set_on;
        QTest::addRow("prefs not read") << true << 20348 << "1"
                                        << "null"
                                        << "unknown" << QStringList{} << QStringList{on} << set_on;
        // Without the build an off down-level opt-in may be one this server does not need.
        QTest::addRow("build unknown, down-level off")
            << true << 0 << "1" << on_off << "unknown" << QStringList{} << QStringList{down} << set_down;
        QTest::addRow("build unknown, both off")
            << true << 0 << "1" << off_off << "no" << QStringList{on} << QStringList{down} << set_both;
        QTest::addRow("build unknown, both on")
            << true << 0 << "1" << on_on << "yes" << QStringList{} << QStringList{} << "";
        QTest::addRow("workstation") << false << 26100 << "1" << off_off << "" << QStringList{} << QStringList{} << "";
        QTest::addRow("mode off") << true << 20348 << "0" << off_off << "" << QStringList{} << QStringList{} << "";
        QTest::addRow("mode not read") << true << 20348 << "null" << off_off << "" << QStringList{} << QStringList{}
                                       << "";
        QTest::addRow("mode as text") << true << 20348 << "\"2\"" << off_off << "no" << QStringList{on} << QStringList{}
                                      << set_on;
        QTest::addRow("mode as a flag") << true << 20348 << "true" << off_off << "" << QStringList{} << QStringList{}
                                        << "";
    }
    void np_server_optin_judgment()
    {
        QFETCH(bool, is_server);
        QFETCH(int, build);
        QFETCH(QString, mode);
        QFETCH(QString, prefs);
        QFETCH(QString, enforced);
        QFETCH(QStringList, missing);
        QFETCH(QStringList, unknown);
        QFETCH(QString, command);
        const cvn::backend::NpServerOptIn judged =
            cvn::backend::np_server_optin(is_server, build == 0 ? std::nullopt : std::optional<std::int64_t>(build),
                                          json::parse(mode.toStdString()), json::parse(prefs.toStdString()));
        const auto texts = [](const std::vector<std::string>& names) {
            QStringList out;
            for (const std::string& n : names)
                out << QString::fromStdString(n);
            return out;
        };
        QCOMPARE(judged.applies, !enforced.isEmpty());
        const std::optional<bool> verdict = judged.enforced();
        QCOMPARE(verdict ? QString::fromLatin1(*verdict ? "yes" : "no")
                         : QString::fromLatin1(judged.applies ? "unknown" : ""),
                 enforced);
        QCOMPARE(texts(judged.missing), missing);
        QCOMPARE(texts(judged.unknown), unknown);
        QCOMPARE(QString::fromStdString(judged.command()), command);
        // What a person is told starts with the verdict; the advice carries the command.
        const QString finding = QString::fromStdString(judged.finding());
        if (enforced.isEmpty())
            QVERIFY(finding.isEmpty() && judged.advice().empty());
        else
            QVERIFY2(finding.startsWith(enforced == "yes"  ? QStringLiteral("enforced: ")
                                        : enforced == "no" ? QStringLiteral("not enforced: ")
                                                           : QStringLiteral("enforcement unknown: ")),
                     qPrintable(finding));
        if (!command.isEmpty())
            QCOMPARE(QString::fromStdString(judged.advice()),
                     QStringLiteral("CVN never sets it on its own - set it with: ") + command);
    }

    void np_actions()
    {
        const Action audit = build_np_audit_action(json(1), true);
        cvn::test::compare_action(audit, "Set Network Protection: Audit", "Set-MpPreference -EnableNetworkProtection 2",
                                  "network_protection", "set", json(1), json(2), {"cloud"});
        QVERIFY(audit.managed);
        QVERIFY(audit.note.empty());
        const Action unknown = build_np_audit_action();
        QVERIFY(!unknown.old_value && !unknown.managed);

        const Action optin = build_np_server_optin_action();
        cvn::test::compare_action(optin,
                                  "Enable Network Protection on Windows Server (AllowNetworkProtectionOnWinServer)",
                                  "Set-MpPreference -AllowNetworkProtectionOnWinServer $true", "np:server_optin", "set",
                                  json(false), json(true), {"cloud", "server"});
        QVERIFY(!optin.managed);
    }

    void remedy_builders_data()
    {
        QTest::addColumn<QString>("builder");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("setting_key");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QStringList>("tags");
        QTest::addRow("allow app")
            << "cfa"
            << ""
            << "C:\\Program Files\\PhotoTool\\phototool.exe"
            << "Allow app through Controlled Folder Access: C:\\Program Files\\PhotoTool\\phototool.exe"
            << "Add-MpPreference -ControlledFolderAccessAllowedApplications 'C:\\Program "
               "Files\\PhotoTool\\phototool.exe'"
            << "cfa:allowed_app"
            << "C:\\Program Files\\PhotoTool\\phototool.exe" << QStringList{"cfa"};
        QTest::addRow("allow app with apostrophe")
            << "cfa"
            << ""
            << "C:\\Users\\o'brien\\tool.exe"
            << "Allow app through Controlled Folder Access: C:\\Users\\o'brien\\tool.exe"
            << "Add-MpPreference -ControlledFolderAccessAllowedApplications 'C:\\Users\\o''brien\\tool.exe'"
            << "cfa:allowed_app"
            << "C:\\Users\\o'brien\\tool.exe" << QStringList{"cfa"};
        QTest::addRow("exclude detected file from resource list")
            << "exclusion"
            << "path"
            << "containerfile:_C:\\Users\\anna.berg\\Downloads\\tool.zip; "
               "file:_C:\\Users\\anna.berg\\Downloads\\tool.zip->tool.exe"
            << "Add path exclusion: C:\\Users\\anna.berg\\Downloads\\tool.zip"
            << "Add-MpPreference -ExclusionPath 'C:\\Users\\anna.berg\\Downloads\\tool.zip'"
            << "exclusion:path"
            // A detection in Downloads is where malware arrives: the remedy carries that risk for a conscious pick.
            << "C:\\Users\\anna.berg\\Downloads\\tool.zip" << QStringList{"exclusion", "path", "risky-exclusion"};
        QTest::addRow("exclude folder") << "exclusion"
                                        << "path"
                                        << "D:\\Builds\\out"
                                        << "Add path exclusion: D:\\Builds\\out"
                                        << "Add-MpPreference -ExclusionPath 'D:\\Builds\\out'"
                                        << "exclusion:path"
                                        << "D:\\Builds\\out" << QStringList{"exclusion", "path"};
        QTest::addRow("exclude process with injection attempt")
            << "exclusion"
            << "process" << QString::fromUtf8("C:\\x\\a\xE2\x80\x99; Remove-MpPreference -ExclusionPath x; '.exe")
            << QString::fromUtf8(
                   "Add process exclusion: C:\\x\\a\xE2\x80\x99; Remove-MpPreference -ExclusionPath x; '.exe")
            << QString::fromUtf8("Add-MpPreference -ExclusionProcess 'C:\\x\\a\xE2\x80\x99\xE2\x80\x99; "
                                 "Remove-MpPreference -ExclusionPath x; ''.exe'")
            << "exclusion:process"
            << QString::fromUtf8("C:\\x\\a\xE2\x80\x99; Remove-MpPreference -ExclusionPath x; '.exe")
            << QStringList{"exclusion", "process"};
        QTest::addRow("extension as given") << "exclusion"
                                            << "extension"
                                            << ".obj"
                                            << "Add extension exclusion: .obj"
                                            << "Add-MpPreference -ExclusionExtension '.obj'"
                                            << "exclusion:extension"
                                            << ".obj" << QStringList{"exclusion", "extension"};
    }
    void remedy_builders()
    {
        QFETCH(QString, builder);
        QFETCH(QString, kind);
        QFETCH(QString, value);
        QFETCH(QString, description);
        QFETCH(QString, command);
        QFETCH(QString, setting_key);
        QFETCH(QString, entry);
        QFETCH(QStringList, tags);
        const Action a = builder == QLatin1String("cfa")
                             ? build_cfa_allow_action(value.toStdString())
                             : build_exclusion_action(kind.toStdString(), value.toStdString());
        cvn::test::compare_action(a, description, command, setting_key, "add", std::nullopt, json(entry.toStdString()),
                                  tags);
        QVERIFY(!a.managed);
    }

    void damaged_paths_never_become_exclusions_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("damaged");
        QTest::addRow("code page lost a letter") << QStringLiteral("C:\\Users\\J?rgen\\a.exe") << true;
        QTest::addRow("bytes that were not UTF-8") << QString::fromUtf8("C:\\Users\\J\xEF\xBF\xBDrgen\\a.exe") << true;
        QTest::addRow("intact non-ASCII") << QString::fromUtf8("C:\\Users\\J\xC3\xBCrgen\\a.exe") << false;
    }
    void damaged_paths_never_become_exclusions()
    {
        // A "?" in an exclusion is a wildcard: a path PowerShell mangled on the way would exclude more than the file.
        QFETCH(QString, path);
        QFETCH(bool, damaged);
        const std::string text = path.toStdString();
        QCOMPARE(event_path_damaged(json(text)), damaged);
        const auto builders = std::vector<std::function<Action()>>{
            [&] { return build_cfa_allow_action(text); },
            [&] { return build_exclusion_action("process", text); },
            [&] { return build_exclusion_action("path", text); },
        };
        for (const auto& build : builders)
        {
            if (!damaged)
            {
                QCOMPARE(build().new_value, std::optional<json>(json(text)));
                continue;
            }
            try
            {
                build();
                QFAIL("a damaged path became an exclusion");
            }
            catch (const std::invalid_argument& e)
            {
                QCOMPARE(QString::fromUtf8(e.what()),
                         QString::fromUtf8(EVENT_PATH_DAMAGED.data(), qsizetype(EVENT_PATH_DAMAGED.size())));
            }
        }
        // The record says so, so that a front end can mark the row instead of offering a remedy.
        RawEventRow row = parse_event_xml(fixture("cfa_1123_block.xml"));
        row["Data"]["Process Name"] = text;
        QCOMPARE(cfa_event_record(row).value("text_unreliable", false), damaged);
    }

    void remedy_builders_refuse()
    {
        QVERIFY_THROWS_EXCEPTION(cvn::util::EmptyExclusionTarget, build_cfa_allow_action("->word/vbaProject.bin"));
        QVERIFY_THROWS_EXCEPTION(cvn::util::EmptyExclusionTarget, build_cfa_allow_action(std::nullopt));
        QVERIFY_THROWS_EXCEPTION(cvn::util::EmptyExclusionTarget, build_exclusion_action("process", "file:_"));
        // The system drive as a whole is never an exclusion.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, build_exclusion_action("path", "C:\\"));
        try
        {
            build_exclusion_action("folder", "C:\\Dev");
            QFAIL("an unknown kind was accepted");
        }
        catch (const std::invalid_argument& e)
        {
            QCOMPARE(
                QString::fromUtf8(e.what()),
                QStringLiteral("Unknown exclusion kind: 'folder' (expected one of ['path', 'process', 'extension', "
                               "'ip'])"));
        }
    }
};

QTEST_GUILESS_MAIN(TestEvents)
#include "tst_events.moc"
