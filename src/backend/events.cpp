#include "backend/events.h"

#include "backend/defender_backend.h"
#include "i18n.h"
#include "model/repr.h"
#include "model/settings_schema.h"
#include "model/text.h"
#include "util/logging.h"

#include <QString>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace cvn::backend
{
namespace
{
// A process or path value in drive-letter form. Only text is translated; anything else is kept as it came.
json translated(const json& value, const util::DeviceMap* devices)
{
    if (!value.is_string())
        return value;
    const std::optional<std::string> text = value.get<std::string>();
    return json(*(devices ? util::nt_device_to_win32(text, *devices) : util::nt_device_to_win32(text)));
}

json data_of(const RawEventRow& row)
{
    if (row.is_object())
    {
        const auto it = row.find("Data");
        if (it != row.end() && it->is_object())
            return *it;
    }
    return json::object();
}

json member(const RawEventRow& row, const char* key)
{
    if (row.is_object())
    {
        const auto it = row.find(key);
        if (it != row.end())
            return *it;
    }
    return nullptr;
}

bool event_id_is(const json& event_id, int id)
{
    const auto number = model::convert_to_integer(event_id);
    return number && !event_id.is_boolean() && *number == id;
}

// --- XML -------------------------------------------------------------------------------------------------------

[[noreturn]] void throw_parse_error(const QXmlStreamReader& xml)
{
    throw std::invalid_argument("event XML does not parse: " + xml.errorString().toStdString() + " (line " +
                                std::to_string(xml.lineNumber()) + ", column " + std::to_string(xml.columnNumber()) +
                                ")");
}

const util::Logger& log()
{
    return util::get_logger("cvn.events");
}

constexpr std::string_view DOCTYPE_REFUSED = "event XML carries a DOCTYPE declaration and is refused";

// Whether the text holds "<!doctype" in any letter case: one pass, no copy.
bool holds_doctype(std::string_view text)
{
    static constexpr std::string_view WANTED = "<!doctype";
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1))
    {
        if (text.size() - at < WANTED.size())
            return false;
        bool same = true;
        for (std::size_t i = 1; i < WANTED.size() && same; ++i)
            same = (static_cast<unsigned char>(text[at + i]) | 0x20) == static_cast<unsigned char>(WANTED[i]);
        if (same)
            return true;
    }
    return false;
}

// Event XML never carries a document type; refusing one outright rules out entity expansion of any kind. Bytes
// that are not UTF-8 arrive as U+FFFD, and say so through `damaged`.
QString checked_text(std::string_view text, bool& damaged)
{
    if (holds_doctype(text))
        throw std::invalid_argument(std::string(DOCTYPE_REFUSED));
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString decoded = decoder(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    damaged = decoder.hasError();
    return decoded;
}

// What XML 1.0 allows as a character (its Char production).
bool xml_char(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

int digit_value(char16_t c, bool hex)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (hex && c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (hex && c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Replaces every character XML 1.0 does not allow by U+FFFD: raw (a control character, U+FFFE, U+FFFF, half a
// surrogate pair) and written as a character reference ("&#1;", "&#x1;"), which is how an attacker who controls a
// command line breaks an event for a strict reader. Inside a comment or a CDATA section a reference is plain text
// and stays. Anything else that is malformed is left for the parser to refuse. One pass; true when it replaced any.
bool recover_characters(QString& text)
{
    QString out;
    qsizetype copied = 0;
    bool replaced = false;
    const auto replace = [&](qsizetype from, qsizetype to) {
        if (!replaced)
            out.reserve(text.size());
        out.append(QStringView(text).mid(copied, from - copied));
        out.append(QChar(0xFFFD));
        copied = to;
        replaced = true;
    };
    const QStringView view(text);
    const qsizetype n = view.size();
    qsizetype plain_until = 0; // a comment or CDATA section runs up to here
    for (qsizetype i = 0; i < n; ++i)
    {
        const char16_t c = view[i].unicode();
        if (c == u'<' && i >= plain_until)
        {
            const auto skip_to = [&](qsizetype from, QStringView end) {
                const qsizetype at = view.indexOf(end, from);
                plain_until = at < 0 ? n : at + end.size();
            };
            if (view.mid(i, 4) == u"<!--")
                skip_to(i + 4, u"-->");
            else if (view.mid(i, 9) == u"<![CDATA[")
                skip_to(i + 9, u"]]>");
            continue;
        }
        if (c == u'&' && i >= plain_until && i + 1 < n && view[i + 1] == u'#')
        {
            qsizetype j = i + 2;
            const bool hex = j < n && view[j] == u'x';
            if (hex)
                ++j;
            const qsizetype digits = j;
            char32_t value = 0;
            for (int d; j < n && (d = digit_value(view[j].unicode(), hex)) >= 0; ++j)
                value = value > 0x10FFFF ? value : value * (hex ? 16 : 10) + static_cast<char32_t>(d);
            if (j > digits && j < n && view[j] == u';' && !xml_char(value))
            {
                replace(i, j + 1);
                i = j;
            }
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(view[i + 1].unicode()))
        {
            ++i;
            continue;
        }
        if (QChar::isSurrogate(c) || !xml_char(c))
            replace(i, i + 1);
    }
    if (!replaced)
        return false;
    out.append(view.mid(copied));
    text = std::move(out);
    return true;
}

QString attribute(const QXmlStreamReader& xml, QLatin1String local_name)
{
    for (const QXmlStreamAttribute& attr : xml.attributes())
    {
        if (attr.name() == local_name)
            return attr.value().toString();
    }
    return {};
}

// Reads from the start of an Event element to its end.
RawEventRow read_event(QXmlStreamReader& xml)
{
    json event_id = nullptr;
    json time_created = nullptr;
    json record_id = nullptr;
    json computer = nullptr;
    // PowerShell's map ignores the case of field names: a later field replaces an earlier one of the same name in
    // its place, spelling included. Windows does write such pairs ("Product Version", "Product version"), and both
    // transports must give the same row.
    std::vector<std::pair<QString, json>> fields;
    while (xml.readNextStartElement())
    {
        if (xml.name() == QLatin1String("System"))
        {
            while (xml.readNextStartElement())
            {
                if (xml.name() == QLatin1String("EventID"))
                {
                    const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                    const auto number = model::convert_to_integer(json(text.toStdString()));
                    event_id = number ? json(*number) : json(nullptr);
                }
                else if (xml.name() == QLatin1String("TimeCreated"))
                {
                    if (const QString value = attribute(xml, QLatin1String("SystemTime")); !value.isNull())
                        time_created = value.toStdString();
                    xml.skipCurrentElement();
                }
                else if (xml.name() == QLatin1String("EventRecordID"))
                {
                    const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                    const auto number = model::convert_to_integer(json(text.trimmed().toStdString()));
                    record_id = number ? json(*number) : json(nullptr);
                }
                else if (xml.name() == QLatin1String("Computer"))
                {
                    const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                    computer = text.isEmpty() ? json(nullptr) : json(text.toStdString());
                }
                else
                {
                    xml.skipCurrentElement();
                }
            }
        }
        else if (xml.name() == QLatin1String("EventData"))
        {
            while (xml.readNextStartElement())
            {
                if (xml.name() != QLatin1String("Data"))
                {
                    xml.skipCurrentElement();
                    continue;
                }
                const QString name = attribute(xml, QLatin1String("Name"));
                const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                if (name.isEmpty())
                    continue;
                json value = text.isEmpty() ? json(nullptr) : json(text.toStdString());
                const auto same = std::find_if(fields.begin(), fields.end(), [&name](const auto& field) {
                    return field.first.compare(name, Qt::CaseInsensitive) == 0;
                });
                if (same == fields.end())
                    fields.emplace_back(name, std::move(value));
                else
                    *same = {name, std::move(value)};
            }
        }
        else
        {
            xml.skipCurrentElement();
        }
    }
    if (xml.hasError())
        throw_parse_error(xml);
    json row = json::object();
    row["EventId"] = event_id;
    row["TimeCreated"] = time_created;
    json data = json::object();
    for (const auto& [name, value] : fields)
        data[name.toStdString()] = value;
    row["Data"] = data;
    row["RecordId"] = record_id;
    row["Computer"] = computer;
    return row;
}

// Advances to the next start element of the document (any depth), refusing a document type on the way.
bool next_start_element(QXmlStreamReader& xml)
{
    while (!xml.atEnd())
    {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::DTD)
            throw std::invalid_argument(std::string(DOCTYPE_REFUSED));
        if (token == QXmlStreamReader::StartElement)
            return true;
    }
    if (xml.hasError())
        throw_parse_error(xml);
    return false;
}

// A leading byte-order mark and XML declaration, which cannot stand inside the wrapper of a sequence.
QString without_declaration(const QString& text)
{
    qsizetype start = 0;
    while (start < text.size() && (text[start].isSpace() || text[start] == QChar(0xFEFF)))
        ++start;
    if (text.mid(start, 5) == QLatin1String("<?xml"))
    {
        const qsizetype end = text.indexOf(QLatin1String("?>"), start);
        if (end >= 0)
            start = end + 2;
    }
    return text.mid(start);
}

template <typename RecordOf>
std::vector<EventRecord> records_from_xml(const std::vector<std::string>& texts, RecordOf of)
{
    std::vector<EventRecord> out;
    out.reserve(texts.size());
    for (const std::string& text : texts)
        out.push_back(of(parse_event_xml(text)));
    return out;
}

template <typename RecordOf>
EventRead read_family(std::span<const int> ids, int max_events, const Raw& raw, RecordOf of)
{
    EventRead read = read_operational_events(ids, max_events, raw);
    for (json& row : read.events)
        row = of(row);
    return read;
}

EventRead failed_read(std::string message)
{
    EventRead read;
    read.status = EventLogStatus::read_failed;
    read.error = std::move(message);
    return read;
}

// Whether wevtutil's configuration of the log (gl /f:xml: a "channel" element with an "enabled" attribute) says
// that it is disabled. A configuration that cannot be read says nothing.
bool channel_disabled(std::string_view config)
{
    QXmlStreamReader xml(QString::fromUtf8(config.data(), static_cast<qsizetype>(config.size())));
    while (!xml.atEnd())
    {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::DTD)
            return false;
        if (token == QXmlStreamReader::StartElement)
            return xml.name() == QLatin1String("channel") &&
                   attribute(xml, QLatin1String("enabled")).compare(QLatin1String("false"), Qt::CaseInsensitive) == 0;
    }
    return false;
}

// Line numbers of offsets met in increasing order, counting each stretch of text once.
class LineCounter
{
public:
    explicit LineCounter(std::string_view text) : m_text(text) {}
    int at(std::size_t offset)
    {
        m_line += static_cast<int>(std::count(m_text.begin() + static_cast<std::ptrdiff_t>(m_counted),
                                              m_text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
        m_counted = offset;
        return m_line;
    }

private:
    std::string_view m_text;
    std::size_t m_counted = 0;
    int m_line = 1;
};

bool ends_tag_name(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>' || c == '/';
}

// The next "<Event" start tag at or after pos (not "<EventData"), or npos.
std::size_t next_start(std::string_view text, std::size_t pos)
{
    while ((pos = text.find("<Event", pos)) != std::string_view::npos)
    {
        const std::size_t after = pos + 6;
        if (after >= text.size() || ends_tag_name(text[after]))
            return pos;
        pos = after;
    }
    return std::string_view::npos;
}

// The end of the element starting at start, limited by limit: after "</Event>", or limit. Nothing beyond limit
// is looked at, so a text of broken elements costs time in proportion to its length.
std::size_t element_end(std::string_view whole, std::size_t start, std::size_t limit)
{
    const std::string_view text = whole.substr(0, limit);
    std::size_t pos = start;
    while ((pos = text.find("</Event", pos)) != std::string_view::npos)
    {
        std::size_t after = pos + 7;
        while (after < text.size() &&
               (text[after] == ' ' || text[after] == '\t' || text[after] == '\r' || text[after] == '\n'))
            ++after;
        if (after < text.size() && text[after] == '>')
            return after + 1;
        pos += 7;
    }
    // A start tag that closes itself ("<Event/>") is a whole element too.
    const std::size_t tag_end = text.find('>', start);
    if (tag_end != std::string_view::npos && tag_end > start && text[tag_end - 1] == '/')
        return tag_end + 1;
    return limit;
}

// --- records ---------------------------------------------------------------------------------------------------

} // namespace

bool event_path_damaged(const json& value)
{
    if (!value.is_string())
        return false;
    const std::string& text = value.get_ref<const std::string&>();
    return text.find('?') != std::string::npos || text.find("\xEF\xBF\xBD") != std::string::npos;
}

const std::optional<std::string>& require_intact_event_path(const std::optional<std::string>& path)
{
    if (path && event_path_damaged(json(*path)))
        throw std::invalid_argument(i18n::tr(EVENT_PATH_DAMAGED));
    return path;
}

void add_event_identity(EventRecord& rec, const RawEventRow& row, std::initializer_list<const char*> path_fields)
{
    rec["record_id"] = row.is_object() ? row.value("RecordId", json(nullptr)) : json(nullptr);
    rec["computer"] = row.is_object() ? row.value("Computer", json(nullptr)) : json(nullptr);
    if (const auto it = row.is_object() ? row.find("TextUnreliable") : row.end();
        row.is_object() && it != row.end() && *it == json(true))
    {
        rec["text_unreliable"] = true;
        return;
    }
    for (const char* field : path_fields)
    {
        if (const auto it = rec.find(field); it != rec.end() && event_path_damaged(*it))
        {
            rec["text_unreliable"] = true;
            break;
        }
    }
}

namespace
{

const std::initializer_list<std::string_view> PROCESS_FIELDS = {"Process Name", "ProcessName"};
const std::initializer_list<std::string_view> PATH_FIELDS = {"Path", "Target File Name", "File Name", "FileName"};
const std::initializer_list<std::string_view> DETECTION_TIME_FIELDS = {"Detection Time", "DetectionTime"};

EventRecord cfa_record(const RawEventRow& row, const util::DeviceMap* devices)
{
    const json data = data_of(row);
    const json event_id = member(row, "EventId");
    json rec = json::object();
    rec["event_id"] = event_id;
    rec["mode"] = event_id_is(event_id, 1123) ? "block" : "audit";
    rec["time_created"] = member(row, "TimeCreated");
    rec["detection_time"] = first_non_empty(data, DETECTION_TIME_FIELDS);
    rec["app"] = translated(first_non_empty(data, PROCESS_FIELDS), devices);
    rec["target"] = translated(first_non_empty(data, PATH_FIELDS), devices);
    add_event_identity(rec, row, {"app", "target"});
    rec["raw"] = data;
    return rec;
}

EventRecord detection_record(const RawEventRow& row, const util::DeviceMap* devices)
{
    const json data = data_of(row);
    const json event_id = member(row, "EventId");
    json rec = json::object();
    rec["event_id"] = event_id;
    rec["kind"] = event_id_is(event_id, 1116) ? "detected" : "action";
    rec["time_created"] = member(row, "TimeCreated");
    rec["detection_time"] = first_non_empty(data, DETECTION_TIME_FIELDS);
    rec["threat"] = first_non_empty(data, {"Threat Name", "ThreatName"});
    rec["severity"] = first_non_empty(data, {"Severity Name", "SeverityName"});
    rec["category"] = first_non_empty(data, {"Category Name", "CategoryName"});
    rec["action"] = first_non_empty(data, {"Action Name", "ActionName"});
    rec["path"] = translated(first_non_empty(data, PATH_FIELDS), devices);
    rec["process_name"] = translated(first_non_empty(data, PROCESS_FIELDS), devices);
    add_event_identity(rec, row, {"path", "process_name"});
    rec["raw"] = data;
    return rec;
}

EventRecord np_record(const RawEventRow& row, const util::DeviceMap* devices)
{
    const json data = data_of(row);
    const json event_id = member(row, "EventId");
    json rec = json::object();
    rec["event_id"] = event_id;
    rec["mode"] = event_id_is(event_id, 1126) ? "block" : "audit";
    rec["time_created"] = member(row, "TimeCreated");
    rec["detection_time"] = first_non_empty(data, DETECTION_TIME_FIELDS);
    rec["destination"] = first_non_empty(data, {"Destination", "URL", "URI"});
    rec["process_name"] = translated(first_non_empty(data, PROCESS_FIELDS), devices);
    rec["user"] = first_non_empty(data, {"User"});
    add_event_identity(rec, row, {"process_name"});
    rec["raw"] = data;
    return rec;
}
} // namespace

std::string_view event_log_status_name(EventLogStatus status)
{
    switch (status)
    {
    case EventLogStatus::ok:
        return "ok";
    case EventLogStatus::log_missing:
        return "log_missing";
    case EventLogStatus::log_disabled:
        return "log_disabled";
    case EventLogStatus::read_failed:
        break;
    }
    return "read_failed";
}

json EventReadOutcome::to_dict() const
{
    json out = json::object();
    out["status"] = std::string(event_log_status_name(status));
    out["skipped"] = skipped;
    out["error"] = failed() ? json(error) : json(nullptr);
    return out;
}

std::string operational_events_script(std::span<const int> ids, int max_events)
{
    if (ids.empty())
        throw std::invalid_argument("operational_events_script needs at least one event id");
    if (max_events < 1)
        throw std::invalid_argument("max_events must be at least 1, got " + std::to_string(max_events));
    // EventRecord.ToXml() is a method call on a type that Constrained Language Mode refuses; the log's own
    // export gives the same XML with nothing but a native command. A log that does not exist is told by its
    // configuration read (15007, ERROR_EVT_CHANNEL_NOT_FOUND); a configuration the user may not read only leaves
    // its enabled state unknown. A failed export raises instead of answering with an empty list.
    std::string query = "*[System[(";
    for (std::size_t i = 0; i < ids.size(); ++i)
        query += (i ? " or EventID=" : "EventID=") + std::to_string(ids[i]);
    query += ")]]";
    const std::string log = ps_quote(DEFENDER_LOG);
    std::string script;
    script += "$w = Join-Path $env:SystemRoot 'System32\\wevtutil.exe'\r\n";
    script += "$c = & $w gl " + log + " '/f:xml'\r\n";
    script += "if ($LASTEXITCODE -eq 15007) { return [ordered]@{ Missing = $true } }\r\n";
    script += "if ($LASTEXITCODE -ne 0) { $c = @() }\r\n";
    script += "$x = & $w qe " + log + " " + ps_quote("/q:" + query) + " " +
              ps_quote("/c:" + std::to_string(max_events)) + " '/rd:true' '/f:xml'\r\n";
    script += "if ($LASTEXITCODE -ne 0) { throw \"wevtutil failed with exit code $LASTEXITCODE\" }\r\n";
    script += "[ordered]@{ Xml = ($x -join \"`n\"); Config = ($c -join \"`n\") }\r\n";
    return script;
}

EventRead read_operational_events(std::span<const int> ids, int max_events, const Raw& raw)
{
    json payload;
    if (is_fetch(raw))
    {
        const std::string script = operational_events_script(ids, max_events);
        JsonOptions options;
        options.depth = 4;
        try
        {
            payload = run_json(script, options);
        }
        catch (const std::exception& e)
        {
            // A launch error the runner passes on unchanged is PowerShell trouble too: the events are unknown.
            return failed_read(e.what());
        }
    }
    else
    {
        payload = std::get<json>(raw);
    }
    if (payload.is_array() && payload.size() == 1 && payload[0].is_object() &&
        (payload[0].contains("Xml") || payload[0].contains("Missing")))
        payload = payload[0];
    if (payload.is_null())
        return failed_read("the event read gave no result");
    EventRead read;
    if (payload.is_object() && payload.contains("Missing"))
    {
        if (payload["Missing"] != json(true))
            return failed_read("the event read gave an answer of another form");
        read.status = EventLogStatus::log_missing;
        return read;
    }
    if (payload.is_object() && payload.contains("Xml"))
    {
        const json& xml = payload["Xml"];
        if (!xml.is_string())
            return failed_read("the event export is not text");
        EventXmlSequence sequence;
        try
        {
            sequence = parse_event_xml_sequence(xml.get_ref<const std::string&>());
        }
        catch (const std::invalid_argument& e)
        {
            return failed_read(e.what());
        }
        if (const auto config = payload.find("Config");
            config != payload.end() && config->is_string() && channel_disabled(config->get_ref<const std::string&>()))
            read.status = EventLogStatus::log_disabled;
        read.skipped = sequence.problems.size();
        for (json& row : sequence.rows)
        {
            if (row["EventId"].is_null())
                ++read.skipped;
            else
                read.events.push_back(std::move(row));
        }
        if (read.skipped > 0)
            log().warning("event read: " + std::to_string(read.skipped) +
                          " event(s) of the export could not be read and were left out" +
                          (sequence.problems.empty() ? std::string() : "; the first: " + sequence.problems[0].message));
        return read;
    }
    // Rows as fixtures and the earlier transport give them.
    if (payload.is_object())
        payload = json::array({payload});
    if (!payload.is_array())
        return failed_read("the event read gave an answer of another form");
    for (const json& row : payload)
    {
        if (!row.is_object())
            continue;
        const auto it = row.find("EventId");
        if (it != row.end() && !it->is_null())
            read.events.push_back(row);
    }
    return read;
}

RawEventRow parse_event_xml(std::string_view text)
{
    bool damaged = false;
    QString decoded = checked_text(text, damaged);
    damaged = recover_characters(decoded) || damaged;
    QXmlStreamReader xml(decoded);
    if (!next_start_element(xml))
        throw_parse_error(xml);
    if (xml.name() != QLatin1String("Event"))
        throw std::invalid_argument("event XML has no Event element at its root: " +
                                    model::repr_text(xml.name().toString().toStdString()));
    RawEventRow row = read_event(xml);
    while (!xml.atEnd())
    {
        if (xml.readNext() == QXmlStreamReader::DTD)
            throw std::invalid_argument(std::string(DOCTYPE_REFUSED));
    }
    if (xml.hasError())
        throw_parse_error(xml);
    if (damaged)
        row["TextUnreliable"] = true;
    return row;
}

std::vector<EventElement> split_event_elements(std::string_view text)
{
    std::vector<EventElement> out;
    LineCounter lines(text);
    std::size_t start = next_start(text, 0);
    while (start != std::string_view::npos)
    {
        const std::size_t following = next_start(text, start + 6);
        const std::size_t limit = following == std::string_view::npos ? text.size() : following;
        const std::size_t end = element_end(text, start, limit);
        out.push_back({text.substr(start, end - start), lines.at(start)});
        start = end >= limit ? following : next_start(text, end);
    }
    return out;
}

EventXmlSequence parse_event_xml_sequence(std::string_view text)
{
    if (holds_doctype(text))
        throw std::invalid_argument(std::string(DOCTYPE_REFUSED));
    EventXmlSequence out;
    // The stream reader cannot go on after an error, so each event is a document of its own: one broken event
    // costs only itself.
    const std::vector<EventElement> elements = split_event_elements(text);
    if (elements.empty())
    {
        // No event at all: still well-formed (nothing, a declaration, an empty wrapper), or not an export.
        bool damaged = false;
        QString body = without_declaration(checked_text(text, damaged));
        recover_characters(body);
        QXmlStreamReader xml(QLatin1String("<cvn-event-sequence>") + body + QLatin1String("</cvn-event-sequence>"));
        while (next_start_element(xml))
        {}
        if (xml.hasError())
            throw_parse_error(xml);
        return out;
    }
    out.rows.reserve(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i)
    {
        try
        {
            out.rows.push_back(parse_event_xml(elements[i].text));
        }
        catch (const std::invalid_argument& e)
        {
            out.problems.push_back({i, elements[i].line, e.what()});
        }
    }
    return out;
}

json first_non_empty(const json& data, std::initializer_list<std::string_view> names)
{
    if (!data.is_object())
        return nullptr;
    for (std::string_view name : names)
    {
        const auto it = data.find(std::string(name));
        if (it == data.end() || it->is_null())
            continue;
        if (it->is_string() && it->get_ref<const std::string&>().empty())
            continue;
        return *it;
    }
    return nullptr;
}

EventRecord cfa_event_record(const RawEventRow& row)
{
    return cfa_record(row, nullptr);
}

EventRecord cfa_event_record(const RawEventRow& row, const util::DeviceMap& devices)
{
    return cfa_record(row, &devices);
}

EventRecord detection_event_record(const RawEventRow& row)
{
    return detection_record(row, nullptr);
}

EventRecord detection_event_record(const RawEventRow& row, const util::DeviceMap& devices)
{
    return detection_record(row, &devices);
}

EventRecord np_event_record(const RawEventRow& row)
{
    return np_record(row, nullptr);
}

EventRecord np_event_record(const RawEventRow& row, const util::DeviceMap& devices)
{
    return np_record(row, &devices);
}

EventRead get_cfa_events(int max_events, const Raw& raw)
{
    return read_family(CFA_EVENT_IDS, max_events, raw, [](const RawEventRow& row) { return cfa_event_record(row); });
}

EventRead get_detection_events(int max_events, const Raw& raw)
{
    return read_family(DETECTION_EVENT_IDS, max_events, raw,
                       [](const RawEventRow& row) { return detection_event_record(row); });
}

EventRead get_np_events(int max_events, const Raw& raw)
{
    return read_family(NP_EVENT_IDS, max_events, raw, [](const RawEventRow& row) { return np_event_record(row); });
}

std::vector<EventRecord> parse_cfa_events_from_xml(const std::vector<std::string>& texts)
{
    return records_from_xml(texts, [](const RawEventRow& row) { return cfa_event_record(row); });
}

std::vector<EventRecord> parse_detection_events_from_xml(const std::vector<std::string>& texts)
{
    return records_from_xml(texts, [](const RawEventRow& row) { return detection_event_record(row); });
}

std::vector<EventRecord> parse_np_events_from_xml(const std::vector<std::string>& texts)
{
    return records_from_xml(texts, [](const RawEventRow& row) { return np_event_record(row); });
}

bool np_server_optin_missing(bool is_server, const std::optional<json>& enable_np,
                             const std::optional<json>& allow_on_server)
{
    if (!is_server || !enable_np || !allow_on_server)
        return false;
    const auto mode = model::convert_to_integer(*enable_np);
    if (!mode || (*mode != 1 && *mode != 2))
        return false;
    const json& optin = *allow_on_server;
    if (optin.is_boolean())
        return !optin.get<bool>();
    if (optin.is_number())
        return optin == 0;
    return false;
}

namespace
{
// An opt-in as Get-MpPreference reports it: a flag, or 0 and 1; anything else (absent, null, text) is unknown.
std::optional<bool> optin_value(const json& prefs, std::string_view name)
{
    if (!prefs.is_object())
        return std::nullopt;
    const auto it = prefs.find(name);
    if (it == prefs.end())
        return std::nullopt;
    if (it->is_boolean())
        return it->get<bool>();
    if (it->is_number_integer() && (*it == 0 || *it == 1))
        return *it == 1;
    return std::nullopt;
}

std::string joined(const std::vector<std::string>& names)
{
    std::string out;
    for (const std::string& name : names)
        out += (out.empty() ? "" : ", ") + name;
    return out;
}
} // namespace

std::optional<bool> NpServerOptIn::enforced() const
{
    if (!applies)
        return std::nullopt;
    if (!missing.empty())
        return false;
    if (!unknown.empty())
        return std::nullopt;
    return true;
}

std::string NpServerOptIn::command() const
{
    std::string out;
    for (const std::string& name : required)
    {
        const bool off = std::find(missing.begin(), missing.end(), name) != missing.end();
        const bool not_known = std::find(unknown.begin(), unknown.end(), name) != unknown.end();
        if (off || not_known)
            out += " -" + name + " " + ps_quote(true);
    }
    return out.empty() ? out : "Set-MpPreference" + out;
}

std::string NpServerOptIn::verdict() const
{
    if (!applies)
        return {};
    const std::optional<bool> on = enforced();
    if (!on)
        return i18n::tr("enforcement unknown");
    return *on ? i18n::tr("enforced") : i18n::tr("not enforced");
}

std::string NpServerOptIn::finding() const
{
    if (!applies)
        return {};
    std::string reason;
    if (missing.size() == 1)
        reason = model::fill(i18n::tr("Windows Server ignores the Network Protection mode while {name} is off"),
                             {{"name", missing.front()}});
    else if (!missing.empty())
        reason = model::fill(i18n::tr("Windows Server ignores the Network Protection mode while {names} are off"),
                             {{"names", joined(missing)}});
    else if (build_unknown && unknown.size() == 1 && unknown.front() == NP_DOWNLEVEL_OPTIN_PARAM)
        reason = model::fill(i18n::tr("the Windows build could not be read, and Windows Server 2016 and 2012 R2 "
                                      "enforce the Network Protection mode only with {name} on as well"),
                             {{"name", std::string(NP_DOWNLEVEL_OPTIN_PARAM)}});
    else if (!unknown.empty())
        reason = model::fill(i18n::tr("Windows Server enforces the Network Protection mode only with its opt-in, and "
                                      "{names} could not be read"),
                             {{"names", joined(unknown)}});
    else
        reason = model::fill(i18n::tr("the Windows Server opt-in is on ({names})"), {{"names", joined(required)}});
    return verdict() + ": " + reason;
}

std::string NpServerOptIn::advice() const
{
    const std::string line = command();
    if (line.empty())
        return {};
    return model::fill(i18n::tr("CVN never sets it on its own - set it with: {command}"), {{"command", line}});
}

NpServerOptIn np_server_optin(bool is_server, const std::optional<std::int64_t>& os_build, const json& np_mode,
                              const json& prefs)
{
    NpServerOptIn out;
    const auto mode = np_mode.is_boolean() ? std::nullopt : model::convert_to_integer(np_mode);
    out.applies = is_server && mode && (*mode == 1 || *mode == 2);
    if (!out.applies)
        return out;
    out.build_unknown = !os_build.has_value();
    // Microsoft's order: the down-level opt-in first, where the build needs it.
    if (out.build_unknown || *os_build <= NP_DOWNLEVEL_LAST_BUILD)
        out.required.emplace_back(NP_DOWNLEVEL_OPTIN_PARAM);
    out.required.emplace_back(NP_SERVER_OPTIN_PARAM);
    for (const std::string& name : out.required)
    {
        const std::optional<bool> on = optin_value(prefs, name);
        if (on && *on)
            continue;
        // Without the build, an off down-level opt-in may be one this server does not need: no claim either way.
        const bool judged = !(out.build_unknown && name == NP_DOWNLEVEL_OPTIN_PARAM);
        if (on && judged)
            out.missing.push_back(name);
        else
            out.unknown.push_back(name);
    }
    return out;
}

Action build_cfa_allow_action(const std::optional<std::string>& app_path)
{
    return add_cfa_allowed_app_action(require_intact_event_path(app_path).value_or(std::string()));
}

Action build_exclusion_action(std::string_view kind, const std::optional<std::string>& value)
{
    return add_exclusion_action(kind, require_intact_event_path(value).value_or(std::string()));
}

Action build_np_audit_action(const std::optional<json>& current, bool managed)
{
    // Network Protection is policy-modelled: the caller decides managed, and the broker skips a managed write.
    return set_setting_action(*model::setting_by_key("network_protection"), json(2), current, managed);
}

Action build_np_server_optin_action()
{
    Action action;
    action.description = "Enable Network Protection on Windows Server (" + std::string(NP_SERVER_OPTIN_PARAM) + ")";
    action.command = "Set-MpPreference -" + std::string(NP_SERVER_OPTIN_PARAM) + " " + ps_quote(true);
    action.setting_key = std::string(KEY_NP_SERVER_OPTIN);
    action.kind = std::string(KIND_SET);
    action.old_value = false;
    action.new_value = true;
    action.tags = {"cloud", "server"};
    return action;
}
} // namespace cvn::backend
