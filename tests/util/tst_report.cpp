// cvn-test-label: unit
#include "util/report.h"

#include "cvn_test.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamEntityResolver>
#include <QXmlStreamReader>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using cvn::json;
using cvn::util::ChangeEntry;
namespace util = cvn::util;

namespace
{
json fixture_state()
{
    return json::parse(cvn::test::read_file(cvn::test::data_file("report/state.json")));
}

std::vector<ChangeEntry> sample_changes()
{
    return {ChangeEntry{.ts = "2026-07-11T20:50:00",
                        .source = "user",
                        .setting = "cloud_block_level",
                        .kind = "set",
                        .old_value = json(2),
                        .new_value = json(4),
                        .command = "Set-MpPreference -CloudBlockLevel 4",
                        .description = "Cloud-Blockierungsstufe",
                        .result = "ok"},
            ChangeEntry{.ts = "2026-07-11T20:51:00",
                        .source = "user",
                        .setting = "exclusion:path",
                        .kind = "add",
                        .new_value = json("C:\\Daten\\<Prüfung>"),
                        .command = "Add-MpPreference -ExclusionPath 'C:\\Daten\\<Prüfung>'",
                        .description = "Add path exclusion",
                        .result = "error",
                        .error = "denied"}};
}

json event_with_process(const std::string& process)
{
    return json{{"mode", "block"}, {"rule_name", "rule"}, {"process_name", process}, {"path", "p"}};
}

// An independent reader for the CSV the report writes (RFC 4180 with LF line ends).
QList<QStringList> parse_csv(const std::string& bytes)
{
    const QString text = QString::fromUtf8(bytes);
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i)
    {
        const QChar c = text.at(i);
        if (quoted)
        {
            if (c == u'"' && i + 1 < text.size() && text.at(i + 1) == u'"')
            {
                field += u'"';
                ++i;
            }
            else if (c == u'"')
                quoted = false;
            else
                field += c;
        }
        else if (c == u'"')
            quoted = true;
        else if (c == u',')
        {
            row << field;
            field.clear();
        }
        else if (c == u'\n')
        {
            row << field;
            rows << row;
            row.clear();
            field.clear();
        }
        else
            field += c;
    }
    if (!field.isEmpty() || !row.isEmpty())
        rows << (row << field); // a last line without its line feed shows up as an extra row
    return rows;
}

class HtmlEntities : public QXmlStreamEntityResolver
{
public:
    QString resolveUndeclaredEntity(const QString& name) override
    {
        if (name == "mdash")
            return QString(QChar(0x2014));
        if (name == "middot")
            return QString(QChar(0x00B7));
        return {};
    }
};

struct Page
{
    QString error;
    QString title;
    QString h1;
    QStringList paragraphs;
    QStringList headings;             // the h2 texts
    QList<QList<QStringList>> tables; // rows of cell texts, header row included
    QStringList elements;             // every element name met
};

// Parses the page as XML: the doctype and the one void element are the only parts of the page's HTML that XML
// does not take as they are, so they are checked here and adjusted before parsing.
Page parse_page(const std::string& html)
{
    Page page;
    QString text = QString::fromUtf8(html);
    const QString doctype = "<!doctype html>";
    const QString meta = "<meta charset='utf-8'>";
    if (!text.startsWith(doctype) || text.count(meta) != 1)
    {
        page.error = "unexpected document start";
        return page;
    }
    text = text.mid(doctype.size()).replace(meta, "<meta charset='utf-8'/>");

    HtmlEntities entities;
    QXmlStreamReader xml(text);
    xml.setEntityResolver(&entities);
    QString current_text;
    QList<QStringList> table;
    QStringList row;
    while (!xml.atEnd())
    {
        xml.readNext();
        if (xml.isStartElement())
        {
            page.elements << xml.name().toString();
            current_text.clear();
            if (xml.name() == u"table")
                table.clear();
            else if (xml.name() == u"tr")
                row.clear();
        }
        else if (xml.isCharacters() || xml.isEntityReference())
            current_text += xml.isEntityReference() ? entities.resolveUndeclaredEntity(xml.name().toString())
                                                    : xml.text().toString();
        else if (xml.isEndElement())
        {
            const QStringView name = xml.name();
            if (name == u"title")
                page.title = current_text;
            else if (name == u"h1")
                page.h1 = current_text;
            else if (name == u"p")
                page.paragraphs << current_text;
            else if (name == u"h2")
                page.headings << current_text;
            else if (name == u"td" || name == u"th")
                row << current_text;
            else if (name == u"tr")
                table << row;
            else if (name == u"table")
                page.tables << table;
            if (name != u"tr" && name != u"table" && name != u"thead" && name != u"tbody")
                current_text.clear();
        }
    }
    if (xml.hasError())
        page.error = xml.errorString() + QString(" at offset %1").arg(xml.characterOffset());
    return page;
}

// The classes of value cells, read with a second pass (QXmlStreamReader hands attributes only at the start tag).
QStringList td_classes(const std::string& html)
{
    QStringList out;
    static const QRegularExpression cell("<td class='([a-z]+)'>([^<]*)</td>");
    for (auto it = cell.globalMatch(QString::fromUtf8(html)); it.hasNext();)
    {
        const auto match = it.next();
        if (match.captured(1) != "nowrap")
            out << match.captured(2) + "=" + match.captured(1);
    }
    return out;
}

QStringList list_files(const fs::path& dir)
{
    QStringList names = QDir(QString::fromStdString(dir.string())).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    return names;
}
} // namespace

class TestReport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void reportRecordKeepsTheStateRows();
    void missingCapabilityGivesNullMachine();
    void eventsAndChangesChoice();
    void selfGuardChangesAreMarked();
    void changeLogDamageAndPlantedTextsInEveryFormat();
    void generatedAtDefaultsToNow();
    void jsonKeepsTypesAndUmlauts();
    void csvTable();
    void csvFormulaSafety_data();
    void csvFormulaSafety();
    void csvQuotesOnlyWhereNeeded();
    void htmlIsWellFormedAndEscaped();
    void htmlSectionsFollowTheContent();
    void htmlOfAnEmptyState();
    void renderingToleratesMalformedRows();
    void exportWritesTheChosenFormat_data();
    void exportWritesTheChosenFormat();
    void unknownFormatWritesNothing();
    void unwritableTargetIsAClearError();
    void exportReplacesAWholeFile();
    void formatFromFileName_data();
    void formatFromFileName();
};

void TestReport::initTestCase()
{
    cvn::test::set_time_zone("Europe/Berlin");
}

void TestReport::reportRecordKeepsTheStateRows()
{
    const json state = fixture_state();
    const json report = util::build_report(state, std::nullopt, std::nullopt, std::string("2026-07-11T21:00:00"));

    QStringList keys;
    for (const auto& item : report.items())
        keys << QString::fromStdString(item.key());
    QCOMPARE(keys, QStringList({"tool", "version", "generated_at", "read_at", "machine", "summary", "policy_read_error",
                                "settings", "asr", "events", "changes", "changelog_damage"}));
    // The policy was read: nothing says otherwise.
    CVN_COMPARE_JSON(report["policy_read_error"], json(nullptr));
    QCOMPARE(report["tool"].get<std::string>(), std::string("Corvane"));
    QCOMPARE(report["version"].get<std::string>(), std::string("26"));
    QCOMPARE(report["generated_at"].get<std::string>(), std::string("2026-07-11T21:00:00"));
    CVN_COMPARE_JSON(report["machine"], (json{{"computer_name", nullptr},
                                              {"domain", nullptr},
                                              {"workgroup", nullptr},
                                              {"os_caption", "Microsoft Windows 11 Pro"},
                                              {"os_build", "26100"},
                                              {"edition_id", "Professional"},
                                              {"is_server", false},
                                              {"am_product_version", "4.18.24090.11"},
                                              {"am_running_mode", "Normal"},
                                              {"is_elevated", false}}));
    // The state's rows, each with its verdict and its values in words added.
    const auto without = [](json rows, std::initializer_list<const char*> added) {
        for (json& row : rows)
        {
            for (const char* key : added)
            {
                // A missing addition leaves a mark the comparison below shows.
                if (!row.contains(key))
                    row["missing"] = key;
                row.erase(key);
            }
        }
        return rows;
    };
    CVN_COMPARE_JSON(without(report["settings"], {"compliant", "current_text", "recommended_text"}), state["settings"]);
    CVN_COMPARE_JSON(without(report["asr"], {"compliant", "action_text", "recommended_text"}), state["asr_config"]);
    CVN_COMPARE_JSON(report["events"], state["events"]);
    CVN_COMPARE_JSON(report["changes"], json::array());
}

void TestReport::missingCapabilityGivesNullMachine()
{
    json state = fixture_state();
    state.erase("capability");
    const json report = util::build_report(state);
    QCOMPARE(report["machine"].size(), std::size_t(10));
    for (const auto& item : report["machine"].items())
        QVERIFY2(item.value().is_null(), item.key().c_str());

    // A capability map that lacks some facts gives null for just those.
    state["capability"] = json{{"os_caption", "Windows Server 2022"}, {"is_server", true}};
    const json partial = util::build_report(state)["machine"];
    QCOMPARE(partial["os_caption"].get<std::string>(), std::string("Windows Server 2022"));
    QVERIFY(partial["is_server"].get<bool>());
    QVERIFY(partial["os_build"].is_null());
    QVERIFY(partial["is_elevated"].is_null());
}

void TestReport::eventsAndChangesChoice()
{
    const json state = fixture_state();
    const json given = json::array({event_with_process("x.exe")});
    CVN_COMPARE_JSON(util::build_report(state, std::nullopt, given)["events"], given);
    // An explicit empty list wins over the state's events.
    CVN_COMPARE_JSON(util::build_report(state, std::nullopt, json::array())["events"], json::array());
    json without = state;
    without.erase("events");
    CVN_COMPARE_JSON(util::build_report(without)["events"], json::array());

    const std::vector<ChangeEntry> changes = sample_changes();
    const json report = util::build_report(state, changes);
    QCOMPARE(report["changes"].size(), std::size_t(2));
    json first = changes[0].to_dict();
    first["self_guard"] = false;
    first["target"] = report["changes"][0]["target"];
    CVN_COMPARE_JSON(report["changes"][0], first);
    QCOMPARE(report["changes"][1]["newValue"].get<std::string>(), std::string("C:\\Daten\\<Prüfung>"));
    QCOMPARE(report["changes"][1]["result"].get<std::string>(), std::string("error"));
}

void TestReport::selfGuardChangesAreMarked()
{
    const std::string mark = "(CVN's own: keeps Defender from blocking this program)";
    const std::vector<ChangeEntry> changes = sample_changes();
    const json plain = util::build_report(fixture_state(), changes);
    for (const json& row : plain["changes"])
        CVN_COMPARE_JSON(row["self_guard"], json(false));
    QVERIFY(util::to_csv(plain).find(mark) == std::string::npos);

    const json marked = util::build_report(fixture_state(), changes, std::nullopt, std::nullopt,
                                           [](const ChangeEntry& e) { return e.setting == "exclusion:path"; });
    CVN_COMPARE_JSON(marked["changes"][0]["self_guard"], json(false));
    CVN_COMPARE_JSON(marked["changes"][1]["self_guard"], json(true));
    const QList<QStringList> rows = parse_csv(util::to_csv(marked));
    QCOMPARE(rows.last().mid(0, 2), QStringList({"change", QString::fromStdString("exclusion:path " + mark)}));
    QVERIFY(!rows[rows.size() - 2][1].contains(QStringLiteral("CVN's own")));
    const std::string html = util::to_html(marked);
    QVERIFY2(html.find("<td>exclusion:path (CVN&#x27;s own: keeps Defender from blocking this program)</td>") !=
                 std::string::npos,
             html.c_str());
    QCOMPARE(QString::fromStdString(html).count(QStringLiteral("CVN&#x27;s own")), 1);
}

void TestReport::changeLogDamageAndPlantedTextsInEveryFormat()
{
    std::vector<ChangeEntry> changes = sample_changes();
    // A value planted in the file, as long as a change-log line may hold.
    const std::string planted(900 * 1000, 'x');
    changes[1].new_value = json(planted);
    const util::ChangeLogDamage damage{.unreadable_lines = 2, .last_line_cut = true};
    const json report = util::build_report(fixture_state(), changes, std::nullopt, std::nullopt, {}, damage);
    const QStringList notes{"2 change-log lines could not be read (damaged or not a change); they are left out here, "
                            "and the file keeps them.",
                            "The last change-log line was cut off, as when the program ended while writing it; it is "
                            "left out here, and the file keeps it."};
    const QString shortened = QString(400, 'x') + QStringLiteral("… (899600 more characters)");

    // JSON: the counts, and the record as it is.
    CVN_COMPARE_JSON(report["changelog_damage"], (json{{"unreadable_lines", 2}, {"last_line_cut", true}}));
    QCOMPARE(report["changes"][1]["newValue"].get<std::string>().size(), planted.size());
    CVN_COMPARE_JSON(json::parse(util::to_json(report))["changelog_damage"], report["changelog_damage"]);

    // CSV: a row per note after the changes; the planted value shortened.
    const json sound = util::build_report(fixture_state(), sample_changes());
    const std::string csv = util::to_csv(report);
    QVERIFY(csv.size() < util::to_csv(sound).size() + 2000);
    const QList<QStringList> rows = parse_csv(csv);
    QCOMPARE(rows.mid(rows.size() - 2), (QList<QStringList>{{"change-log", "Not read", "", "", "", notes[0], ""},
                                                            {"change-log", "Not read", "", "", "", notes[1], ""}}));
    QCOMPARE(rows[rows.size() - 3][3], shortened);

    // HTML: the notes open the changes, the planted value shortened.
    const std::string html = util::to_html(report);
    QVERIFY(html.size() < util::to_html(sound).size() + 2000);
    const Page page = parse_page(html);
    QVERIFY2(page.error.isEmpty(), qPrintable(page.error));
    QCOMPARE(page.paragraphs.mid(1), notes);
    QVERIFY(page.tables.last().last().contains(shortened));

    // A log with nothing readable still says so under its heading; a sound log says nothing.
    const Page empty = parse_page(util::to_html(
        util::build_report(json::object(), std::vector<ChangeEntry>{}, std::nullopt, std::nullopt, {}, damage)));
    QVERIFY(empty.headings.contains("Changes applied"));
    QCOMPARE(empty.paragraphs.mid(1), notes);
    CVN_COMPARE_JSON(sound["changelog_damage"], (json{{"unreadable_lines", 0}, {"last_line_cut", false}}));
    QVERIFY(util::to_csv(sound).find("change-log") == std::string::npos);
    QCOMPARE(parse_page(util::to_html(sound)).paragraphs.size(), 1);
}

void TestReport::generatedAtDefaultsToNow()
{
    const json report = util::build_report(json::object());
    const QString stamp = QString::fromStdString(report["generated_at"].get<std::string>());
    QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$").match(stamp).hasMatch(),
             qPrintable(stamp));
    CVN_COMPARE_JSON(report["settings"], json::array());
    CVN_COMPARE_JSON(report["asr"], json::array());
}

void TestReport::jsonKeepsTypesAndUmlauts()
{
    const json report =
        util::build_report(fixture_state(), sample_changes(), std::nullopt, std::string("2026-07-11T21:00:00"));
    const std::string text = util::to_json(report);
    QVERIFY(text.find("\n  \"tool\": \"Corvane\",\n") != std::string::npos);
    QVERIFY(text.find("Echtzeitüberwachung") != std::string::npos);
    QVERIFY(text.find("\\u00fc") == std::string::npos);
    const json back = json::parse(text);
    CVN_COMPARE_JSON(back, report);
    QVERIFY(back["settings"][0]["current"].is_boolean());
    QVERIFY(back["settings"][0]["current"].get<bool>());
}

void TestReport::csvTable()
{
    const std::string csv = util::to_csv(util::build_report(fixture_state(), sample_changes()));
    QVERIFY(csv.starts_with("section,name,state,current,recommended,detail,compliant\n"));
    QVERIFY(csv.find('\r') == std::string::npos);
    QVERIFY(csv.ends_with("\n"));

    const QList<QStringList> all = parse_csv(csv);
    // Header, the machine (its ten facts, the read time, the score), settings, ASR rules, events, changes.
    QCOMPARE(all.size(), 1 + 12 + 4 + 3 + 2 + 2);
    for (const QStringList& row : all)
        QCOMPARE(row.size(), 7);
    QCOMPARE(all[1].mid(0, 2), QStringList({"machine", "Computer"}));
    QCOMPARE(all[12].mid(0, 2), QStringList({"summary", "Score"}));
    QList<QStringList> rows{all[0]};
    for (const QStringList& row : all.mid(13))
        rows.push_back(row);
    QCOMPARE(rows[1],
             QStringList({"setting", "Echtzeitüberwachung", "available", "on", "on", "Echtzeitschutz", "yes"}));
    QCOMPARE(rows[2], QStringList({"setting", "Cloud-Blockierungsstufe, höher = strenger", "managed", "High (2)",
                                   "High+ (4)", "Cloud", "no"}));
    // An empty label falls back to the key; an absent value is an empty cell.
    QCOMPARE(rows[3],
             QStringList({"setting", "pua_protection", "available", "unknown", "Block (1)", "PUA", "unknown"}));
    QCOMPARE(rows[4],
             QStringList({"setting", "Manipulationsschutz", "readonly", "off", "unknown", "Schutz", "unknown"}));
    QCOMPARE(rows[5],
             QStringList({"asr", "Missbrauch anfälliger signierter Treiber blockieren", "configured", "Block (Enabled)",
                          "Block (Enabled)", "guid=56a863a9-875e-4185-98a7-b882c64b5ce5", "yes"}));
    QCOMPARE(rows[6], QStringList({"asr", "Block <&> \"quoted\" 'rule'", "not configured", "Disabled (off) (Disabled)",
                                   "Audit (AuditMode)", "guid=7674ba52-37eb-4a4f-a9a1-f0f9a1619a2c", "no"}));
    QCOMPARE(rows[7], QStringList({"asr", "Unknown rule", "configured", "Audit (AuditMode)", "",
                                   "guid=00000000-1111-2222-3333-444444444444", "unknown"}));
    QCOMPARE(rows[8], QStringList({"asr-event", "Missbrauch anfälliger signierter Treiber blockieren", "block", "'=1+2",
                                   "", "C:\\Users\\Jürgen\\Downloads\\Prüfung, \"final\".exe", ""}));
    QCOMPARE(rows[9], QStringList({"asr-event", "Block <&> \"quoted\" 'rule'", "audit", "' -1", "",
                                   "C:\\Program Files\\a-b\\tool.exe", ""}));
    QVERIFY(csv.find("Set-MpPreference") == std::string::npos);
}

void TestReport::csvFormulaSafety_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("cell");
    QTest::addRow("equals") << "=1+2"
                            << "'=1+2";
    QTest::addRow("plus") << "+41 79"
                          << "'+41 79";
    QTest::addRow("minus") << "-1"
                           << "'-1";
    QTest::addRow("at") << "@SUM(A1)"
                        << "'@SUM(A1)";
    QTest::addRow("tab") << "\tcmd"
                         << "'\tcmd";
    QTest::addRow("blank then minus") << " -1"
                                      << "' -1";
    QTest::addRow("blanks then equals") << "   =HYPERLINK(\"x\")"
                                        << "'   =HYPERLINK(\"x\")";
    QTest::addRow("no-break space then equals") << QString(QChar(0x00A0)) + "=1" << QString("'") + QChar(0x00A0) + "=1";
    QTest::addRow("carriage return") << "\r=1"
                                     << "'\r=1";
    QTest::addRow("line feed") << "\n@x"
                               << "'\n@x";
    QTest::addRow("inner minus") << "a-b"
                                 << "a-b";
    QTest::addRow("inner equals") << "a=b"
                                  << "a=b";
    QTest::addRow("plain") << "powershell.exe"
                           << "powershell.exe";
    QTest::addRow("empty") << ""
                           << "";
    QTest::addRow("only blanks") << "   "
                                 << "   ";
}

void TestReport::csvFormulaSafety()
{
    QFETCH(QString, value);
    QFETCH(QString, cell);
    const json report =
        util::build_report(json::object(), std::nullopt, json::array({event_with_process(value.toStdString())}));
    const QList<QStringList> rows = parse_csv(util::to_csv(report));
    QCOMPARE(rows.back().at(0), QStringLiteral("asr-event"));
    QCOMPARE(rows.back().at(3), cell);
}

void TestReport::csvQuotesOnlyWhereNeeded()
{
    json row = {{"key", "k"},
                {"label", "a,b"},
                {"state", "say \"hi\""},
                {"current", "line1\nline2"},
                {"recommended", "plain"},
                {"category", "cr\rhere"}};
    const json report = util::build_report(json{{"settings", json::array({row})}});
    const std::string csv = util::to_csv(report);
    const std::string expected_line =
        "setting,\"a,b\",\"say \"\"hi\"\"\",\"line1\nline2\",plain,\"cr\rhere\",unknown\n";
    QVERIFY2(csv.ends_with(expected_line), csv.c_str());
}

void TestReport::htmlIsWellFormedAndEscaped()
{
    const json report =
        util::build_report(fixture_state(), sample_changes(), std::nullopt, std::string("2026-07-11T21:00:00"));
    const std::string html = util::to_html(report);
    QVERIFY(html.find('\n') == std::string::npos);
    QVERIFY(html.starts_with("<!doctype html><html lang='en'><head><meta charset='utf-8'><title>Corvane report"
                             "</title><style>"));
    QVERIFY(html.ends_with("</body></html>"));
    // Self-contained: nothing is loaded from elsewhere.
    for (const char* outside : {"<script", "<link", "src=", "href=", "url(", "@import"})
        QVERIFY2(html.find(outside) == std::string::npos, outside);

    // Both quote characters, the ampersand and the angle brackets never reach the markup raw.
    QVERIFY(html.find("Block &lt;&amp;&gt; &quot;quoted&quot; &#x27;rule&#x27;") != std::string::npos);
    QVERIFY(html.find("<&") == std::string::npos);
    QVERIFY(html.find("C:\\Daten\\&lt;Prüfung&gt;") != std::string::npos);

    const Page page = parse_page(html);
    QVERIFY2(page.error.isEmpty(), qPrintable(page.error));
    QCOMPARE(page.title, QString("Corvane report"));
    QCOMPARE(page.h1, QString("Corvane ") + QChar(0x2014) + " hardening report");
    QCOMPARE(page.paragraphs, QStringList({QString("Version 26 ") + QChar(0x00B7) + " generated 2026-07-11 21:00:00"}));
    QCOMPARE(page.headings, QStringList({"Machine", "Settings", "ASR rules", "ASR events", "Changes applied"}));
    QCOMPARE(page.tables.size(), 5);

    const QList<QStringList> machine = page.tables[0];
    QCOMPARE(machine.mid(0, 10), (QList<QStringList>{{"Computer", ""},
                                                     {"Domain", ""},
                                                     {"Workgroup", ""},
                                                     {"OS", "Microsoft Windows 11 Pro"},
                                                     {"Build", "26100"},
                                                     {"Edition", "Professional"},
                                                     {"Server", "no"},
                                                     {"Defender version", "4.18.24090.11"},
                                                     {"Running mode", "Normal"},
                                                     {"Elevated", "no"}}));
    QCOMPARE(machine[10][0], QString("Read at"));
    QCOMPARE(machine[11][0], QString("Score"));
    const QList<QStringList> settings = page.tables[1];
    QCOMPARE(settings.size(), 5);
    QCOMPARE(settings[0], QStringList({"Setting", "State", "Current", "Recommended", "Compliant"}));
    QCOMPARE(settings[1], QStringList({"Echtzeitüberwachung", "available", "on", "on", "yes"}));
    QCOMPARE(settings[3], QStringList({"pua_protection", "available", "unknown", "Block (1)", "unknown"}));
    const QList<QStringList> asr = page.tables[2];
    QCOMPARE(asr[0], QStringList({"#", "Rule", "Action", "Recommended", "Compliant"}));
    QCOMPARE(asr[2],
             QStringList({"2", "Block <&> \"quoted\" 'rule'", "Disabled (off) (Disabled)", "Audit (AuditMode)", "no"}));
    QCOMPARE(asr[3], QStringList({"", "Unknown rule", "Audit (AuditMode)", "", "unknown"}));
    const QList<QStringList> events = page.tables[3];
    QCOMPARE(events[0], QStringList({"Mode", "Time", "Rule", "Process", "Path"}));
    QCOMPARE(events[1],
             QStringList({"block", "2026-07-11 20:30:05", "Missbrauch anfälliger signierter Treiber blockieren", "=1+2",
                          "C:\\Users\\Jürgen\\Downloads\\Prüfung, \"final\".exe"}));
    const QList<QStringList> changes = page.tables[4];
    QCOMPARE(changes,
             (QList<QStringList>{{"Time", "Setting", "Old", "New", "Result"},
                                 {"2026-07-11 20:50:00", "Cloud protection block level", "2", "4", "ok"},
                                 {"2026-07-11 20:51:00", "exclusion:path", "", "C:\\Daten\\<Prüfung>", "error"}}));
    // A setting's current value is coloured by its posture, a verdict by itself.
    const QStringList classes = td_classes(html);
    for (const char* cell : {"on=ok", "High (2)=bad", "unknown=warn", "yes=ok", "no=bad", "unknown=muted"})
        QVERIFY2(classes.contains(QString::fromUtf8(cell)), qPrintable(classes.join(QLatin1Char('|'))));
}

void TestReport::htmlSectionsFollowTheContent()
{
    const json state = fixture_state();
    // An explicit empty event list hides the events even though the state holds some; no changes, no section.
    const Page page = parse_page(util::to_html(util::build_report(state, std::nullopt, json::array())));
    QVERIFY2(page.error.isEmpty(), qPrintable(page.error));
    QCOMPARE(page.headings, QStringList({"Machine", "Settings", "ASR rules"}));

    const Page with_events = parse_page(util::to_html(util::build_report(state)));
    QCOMPARE(with_events.headings, QStringList({"Machine", "Settings", "ASR rules", "ASR events"}));
}

void TestReport::htmlOfAnEmptyState()
{
    const Page page = parse_page(util::to_html(util::build_report(json::object())));
    QVERIFY2(page.error.isEmpty(), qPrintable(page.error));
    QCOMPARE(page.headings, QStringList({"Machine", "Settings", "ASR rules"}));
    // Ten machine facts and the read time, all unknown, then the score of nothing checked.
    QCOMPARE(page.tables[0].size(), 12);
    for (int i = 0; i < 11; ++i)
    {
        QCOMPARE(page.tables[0][i].size(), 2);
        QCOMPARE(page.tables[0][i][1], QString());
    }
    QCOMPARE(page.tables[0][11], QStringList({"Score", "0 of 0 compliant (unknown)"}));
    QCOMPARE(page.tables[1], QList<QStringList>({{"Setting", "State", "Current", "Recommended", "Compliant"}}));
}

void TestReport::renderingToleratesMalformedRows()
{
    // Rows that are no maps, values of unexpected types and control characters never break a page.
    const json report = {
        {"tool", "Corvane"},
        {"version", 26},
        {"generated_at", nullptr},
        {"machine", "not a map"},
        {"settings",
         json::array(
             {"text row",
              7,
              nullptr,
              {{"key", "k"}, {"current", json::array({"a", true})}, {"recommended", 1.5}, {"state", "bell\x07here"}}})},
        {"asr", json::object()},
        {"events", json::array({json::array()})},
        {"changes", "none"}};
    const std::string html = util::to_html(report);
    const Page page = parse_page(html);
    QVERIFY2(page.error.isEmpty(), qPrintable(page.error));
    QCOMPARE(page.tables[1].size(), 5);
    QCOMPARE(page.tables[1][1], QStringList({"", "", "", "", "unknown"}));
    QCOMPARE(page.tables[1][4],
             QStringList({"k", QString("bell") + QChar(0xFFFD) + "here", "['a', True]", "1.5", "unknown"}));
    QCOMPARE(page.headings, QStringList({"Machine", "Settings", "ASR rules", "ASR events"}));

    const QList<QStringList> rows = parse_csv(util::to_csv(report));
    QCOMPARE(rows.size(), 1 + 12 + 4 + 1);
    QCOMPARE(rows[16], QStringList({"setting", "k", "bell\x07here", "['a', True]", "1.5", "", "unknown"}));
    QCOMPARE(rows[17], QStringList({"asr-event", "", "", "", "", "", ""}));

    // Text that is not valid UTF-8 comes out replaced, never as broken bytes.
    const json bad_text = util::build_report(json{{"settings", json::array({{{"key", "a\xff"}}})}});
    QVERIFY(QString::fromStdString(util::to_csv(bad_text)).contains(QChar(0xFFFD)));
    QVERIFY(util::to_json(bad_text).find("\xef\xbf\xbd") != std::string::npos);
}

void TestReport::exportWritesTheChosenFormat_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("rendered");
    QTest::addRow("json") << "json"
                          << "json";
    QTest::addRow("CSV upper case") << "CSV"
                                    << "csv";
    QTest::addRow("HTML upper case") << "HTML"
                                     << "html";
    QTest::addRow("Html mixed case") << "Html"
                                     << "html";
}

void TestReport::exportWritesTheChosenFormat()
{
    QFETCH(QString, format);
    QFETCH(QString, rendered);
    QTemporaryDir dir;
    const fs::path target = fs::path(dir.path().toStdString()) / "bericht-Prüfung.out";
    const json report = util::build_report(fixture_state(), sample_changes());
    const std::string text = util::export_report(report, target, format.toStdString());

    const std::string expected = rendered == "json"  ? util::to_json(report)
                                 : rendered == "csv" ? util::to_csv(report)
                                                     : util::to_html(report);
    QCOMPARE(QString::fromStdString(text), QString::fromStdString(expected));
    // Byte for byte: UTF-8 without a byte-order mark, line ends as rendered.
    QVERIFY(cvn::test::read_file(target) == expected);
    QVERIFY(!expected.starts_with("\xEF\xBB\xBF"));
    QCOMPARE(list_files(target.parent_path()), QStringList({QString::fromStdString(target.filename().string())}));
}

void TestReport::unknownFormatWritesNothing()
{
    QTemporaryDir dir;
    const fs::path target = fs::path(dir.path().toStdString()) / "report.xml";
    for (const std::string format : {"xml", "", "json "})
    {
        try
        {
            util::export_report(util::build_report(json::object()), target, format);
            QFAIL("an unknown format was accepted");
        }
        catch (const std::invalid_argument& error)
        {
            QCOMPARE(QString::fromUtf8(error.what()),
                     QString("Unknown report format: '%1' (json|csv|html)").arg(QString::fromStdString(format)));
        }
        QCOMPARE(list_files(target.parent_path()), QStringList());
    }
}

void TestReport::unwritableTargetIsAClearError()
{
    QTemporaryDir dir;
    const fs::path base(dir.path().toStdString());
    const fs::path locked = base / "locked";
    fs::create_directory(locked);
    fs::create_directory(base / "folder.html");
    const fs::path existing = locked / "report.html";
    {
        QFile file(QString::fromStdString(existing.string()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("old report");
    }
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    // Root (and Windows, where these bits do not lock a folder) writes anyway; that case is left out.
    QFile probe(QString::fromStdString((locked / "probe").string()));
    const bool can_lock = !probe.open(QIODevice::WriteOnly);
    if (!can_lock)
    {
        probe.close();
        probe.remove();
    }

    {
        QFile file(QString::fromStdString((base / "plain.txt").string()));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    std::vector<fs::path> targets = {base / "missing" / "report.html", base / "folder.html",
                                     base / "plain.txt" / "report.html"};
    if (can_lock)
        targets.push_back(existing);
    for (const fs::path& target : targets)
    {
        try
        {
            util::export_report(util::build_report(fixture_state()), target, "html");
            QFAIL(qPrintable("writing succeeded: " + QString::fromStdString(target.string())));
        }
        catch (const std::runtime_error& error)
        {
            const QString message = QString::fromUtf8(error.what());
            QVERIFY2(message.startsWith(QString::fromStdString(target.string()) + ": "), qPrintable(message));
            QVERIFY2(message.size() > int(target.string().size()) + 2, qPrintable(message));
        }
    }
    fs::permissions(locked, fs::perms::owner_all);
    // Nothing half-written: the old file is whole and no temporary file is left beside any target.
    QCOMPARE(cvn::test::read_file(existing), std::string("old report"));
    QCOMPARE(list_files(locked), QStringList({"report.html"}));
    QCOMPARE(list_files(base), QStringList({"plain.txt"}));
    if (!can_lock)
        qInfo("a read-only folder does not refuse writes here; only the missing and folder targets were tried");
}

void TestReport::exportReplacesAWholeFile()
{
    QTemporaryDir dir;
    const fs::path target = fs::path(dir.path().toStdString()) / "report.csv";
    {
        QFile file(QString::fromStdString(target.string()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(100000, 'x'));
    }
    const std::string text = util::export_report(util::build_report(fixture_state()), target, "csv");
    QVERIFY(cvn::test::read_file(target) == text);
}

void TestReport::formatFromFileName_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("format");
    QTest::addRow("html") << "C:/Berichte/report.html"
                          << "html";
    QTest::addRow("htm upper case") << "report.HTM"
                                    << "html";
    QTest::addRow("csv") << "bericht.Prüfung.CSV"
                         << "csv";
    QTest::addRow("json") << "/tmp/r.json"
                          << "json";
    QTest::addRow("other") << "r.xml"
                           << "xml";
    QTest::addRow("none") << "report"
                          << "";
}

void TestReport::formatFromFileName()
{
    QFETCH(QString, file);
    QFETCH(QString, format);
    QCOMPARE(QString::fromStdString(util::report_format_for(fs::path(file.toStdString()))), format);
}

QTEST_GUILESS_MAIN(TestReport)
#include "tst_report.moc"
