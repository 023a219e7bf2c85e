#include "backend/events.h"

#include "backend/defender_backend.h"
#include "i18n.h"
#include "model/repr.h"
#include "model/settings_schema.h"

#include <QString>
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

// Event XML never carries a document type; refusing one outright rules out entity expansion of any kind.
QString checked_text(std::string_view text)
{
    const QString decoded = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (decoded.contains(QLatin1String("<!doctype"), Qt::CaseInsensitive))
        throw std::invalid_argument("event XML carries a DOCTYPE declaration and is refused");
    return decoded;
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
            throw std::invalid_argument("event XML carries a DOCTYPE declaration and is refused");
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
std::vector<EventRecord> read_family(std::span<const int> ids, int max_events, const Raw& raw, RecordOf of)
{
    std::vector<EventRecord> out;
    for (const RawEventRow& row : read_operational_events(ids, max_events, raw))
        out.push_back(of(row));
    return out;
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

std::string operational_events_script(std::span<const int> ids, int max_events)
{
    if (ids.empty())
        throw std::invalid_argument("operational_events_script needs at least one event id");
    if (max_events < 1)
        throw std::invalid_argument("max_events must be at least 1, got " + std::to_string(max_events));
    // EventRecord.ToXml() is a method call on a type that Constrained Language Mode refuses; the log's own
    // export gives the same XML with nothing but a native command. A failed export raises instead of answering
    // with an empty list.
    std::string query = "*[System[(";
    for (std::size_t i = 0; i < ids.size(); ++i)
        query += (i ? " or EventID=" : "EventID=") + std::to_string(ids[i]);
    query += ")]]";
    std::string script;
    script += "$x = & (Join-Path $env:SystemRoot 'System32\\wevtutil.exe') qe " + ps_quote(DEFENDER_LOG) + " " +
              ps_quote("/q:" + query) + " " + ps_quote("/c:" + std::to_string(max_events)) + " '/rd:true' '/f:xml'\r\n";
    script += "if ($LASTEXITCODE -ne 0) { throw \"wevtutil failed with exit code $LASTEXITCODE\" }\r\n";
    script += "[ordered]@{ Xml = ($x -join \"`n\") }\r\n";
    return script;
}

std::vector<RawEventRow> read_operational_events(std::span<const int> ids, int max_events, const Raw& raw)
{
    json payload;
    if (is_fetch(raw))
    {
        const std::string script = operational_events_script(ids, max_events);
        JsonOptions options;
        options.depth = 4;
        options.as_list = true;
        options.default_value = json::array();
        try
        {
            payload = try_run_json(script, options);
        }
        catch (const std::exception&)
        {
            // A launch error the runner passes on unchanged is PowerShell trouble too: no events.
            return {};
        }
    }
    else
    {
        payload = std::get<json>(raw);
    }
    if (payload.is_object() && payload.contains("Xml"))
    {
        const json& xml = payload["Xml"];
        if (!xml.is_string())
            return {};
        try
        {
            return parse_event_xml_sequence(xml.get_ref<const std::string&>());
        }
        catch (const std::invalid_argument&)
        {
            return {};
        }
    }
    if (payload.is_object())
        payload = json::array({payload});
    std::vector<RawEventRow> rows;
    if (!payload.is_array())
        return rows;
    for (const json& row : payload)
    {
        if (!row.is_object())
            continue;
        const auto it = row.find("EventId");
        if (it != row.end() && !it->is_null())
            rows.push_back(row);
    }
    return rows;
}

RawEventRow parse_event_xml(std::string_view text)
{
    QXmlStreamReader xml(checked_text(text));
    if (!next_start_element(xml))
        throw_parse_error(xml);
    if (xml.name() != QLatin1String("Event"))
        throw std::invalid_argument("event XML has no Event element at its root: " +
                                    model::repr_text(xml.name().toString().toStdString()));
    RawEventRow row = read_event(xml);
    while (!xml.atEnd())
    {
        if (xml.readNext() == QXmlStreamReader::DTD)
            throw std::invalid_argument("event XML carries a DOCTYPE declaration and is refused");
    }
    if (xml.hasError())
        throw_parse_error(xml);
    return row;
}

std::vector<RawEventRow> parse_event_xml_sequence(std::string_view text)
{
    // wevtutil prints one Event element after another with no root; a wrapper makes that one document.
    const QString body = without_declaration(checked_text(text));
    QXmlStreamReader xml(QLatin1String("<cvn-event-sequence>") + body + QLatin1String("</cvn-event-sequence>"));
    std::vector<RawEventRow> rows;
    while (next_start_element(xml))
    {
        if (xml.name() == QLatin1String("Event"))
            rows.push_back(read_event(xml));
    }
    if (xml.hasError())
        throw_parse_error(xml);
    return rows;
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

std::vector<EventRecord> get_cfa_events(int max_events, const Raw& raw)
{
    return read_family(CFA_EVENT_IDS, max_events, raw, [](const RawEventRow& row) { return cfa_event_record(row); });
}

std::vector<EventRecord> get_detection_events(int max_events, const Raw& raw)
{
    return read_family(DETECTION_EVENT_IDS, max_events, raw,
                       [](const RawEventRow& row) { return detection_event_record(row); });
}

std::vector<EventRecord> get_np_events(int max_events, const Raw& raw)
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
