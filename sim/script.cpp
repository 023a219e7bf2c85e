#include "script.h"

#include "ps_encoding.h"
#include "ps_literal.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QStringDecoder>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cvn::sim
{
namespace
{
// A script (or part of one) that the stand-in does not know. Windows would run
// it; the stand-in cannot tell what it would do, so it refuses the whole run.
class UnknownScript : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

using Lines = std::vector<std::string>;

std::string trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

// PowerShell ends a line at CR LF, LF or a lone CR.
Lines split_lines(std::string_view text)
{
    Lines lines;
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c == '\r' || c == '\n')
        {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            lines.push_back(std::move(current));
            current.clear();
            continue;
        }
        current += c;
    }
    lines.push_back(std::move(current));
    return lines;
}

// Drops blank lines at both ends.
Lines trimmed_block(Lines lines)
{
    while (!lines.empty() && trim(lines.back()).empty())
        lines.pop_back();
    std::size_t first = 0;
    while (first < lines.size() && trim(lines[first]).empty())
        ++first;
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(first));
    return lines;
}

std::string join(const Lines& lines)
{
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        if (i)
            out += "\r\n";
        out += lines[i];
    }
    return out;
}

bool line_is(const std::string& line, const char* tmpl)
{
    return match_template(trim(line), tmpl).has_value();
}

std::optional<std::vector<PsValue>> line_match(const std::string& line, const char* tmpl)
{
    return match_template(trim(line), tmpl);
}

[[noreturn]] void unknown(const std::string& what)
{
    throw UnknownScript(what);
}

// The pipeline's output as a variable holds it: nothing, one object, or a list.
json collect(const std::vector<json>& items, bool automation_null_as_object)
{
    if (items.empty())
        // Windows PowerShell 5.1 serialises "no output" stored in a hashtable as {}.
        return automation_null_as_object ? json::object() : json(nullptr);
    if (items.size() == 1)
        return items.front();
    json list = json::array();
    for (const auto& i : items)
        list.push_back(i);
    return list;
}

std::vector<std::string> texts(const PsValue& list)
{
    std::vector<std::string> out;
    for (const auto& v : list.items)
        out.push_back(v.text);
    return out;
}

// ------------------------------------------------------------ read scripts

std::optional<std::vector<json>> select_read(const Session& session, const std::string& text)
{
    for (const char* cmdlet : {"Get-MpComputerStatus", "Get-MpPreference"})
    {
        for (const char* form : {" | Select-Object %L", " | Select-Object -Property %L"})
        {
            const std::string tmpl = std::string(cmdlet) + form;
            if (auto m = match_template(text, tmpl))
            {
                const json object = std::string(cmdlet) == "Get-MpComputerStatus" ? get_mp_computer_status(session)
                                                                                  : get_mp_preference(session);
                return std::vector<json>{select_properties(object, texts((*m)[0]))};
            }
        }
    }
    return std::nullopt;
}

std::optional<std::vector<json>> registry_value_read(const Session& session, const std::string& text)
{
    for (const char* tmpl : {"(Get-ItemProperty -Path %S -Name %W -ErrorAction Stop).%W",
                             "(Get-ItemProperty -LiteralPath %S -Name %W -ErrorAction Stop).%W"})
    {
        if (auto m = match_template(text, tmpl))
        {
            if (!iequals((*m)[1].text, (*m)[2].text))
                unknown("a registry read that selects another property than it asks for");
            return std::vector<json>{registry_value(session, (*m)[0].text, (*m)[1].text)};
        }
    }
    return std::nullopt;
}

std::optional<std::vector<json>> registry_sections_read(const Session& session, const Lines& lines)
{
    if (lines.size() < 2 || !(line_is(lines.front(), "$out = @{}") || line_is(lines.front(), "$out = [ordered]@{}")) ||
        !line_is(lines.back(), "$out"))
        return std::nullopt;
    json out = json::object();
    for (std::size_t i = 1; i + 1 < lines.size(); ++i)
    {
        auto m =
            line_match(lines[i], "if (Test-Path -LiteralPath %S) { $out[%S] = Get-ItemProperty -LiteralPath %S | "
                                 "Select-Object -Property * -ExcludeProperty PSPath,PSParentPath,PSChildName,PSDrive,"
                                 "PSProvider } else { $out[%S] = $null }");
        if (!m)
            unknown("registry read line: " + lines[i]);
        const auto& c = *m;
        if (c[0].text != c[2].text || c[1].text != c[3].text)
            unknown("registry read line that tests one key and reads another: " + lines[i]);
        if (registry_key_exists(session, c[0].text))
        {
            // A key without values makes Get-ItemProperty emit nothing, so the entry is null.
            const json* values = registry_values(session, c[0].text);
            out[c[1].text] = values ? *values : json(nullptr);
        }
        else
        {
            out[c[1].text] = nullptr;
        }
    }
    return std::vector<json>{out};
}

std::optional<std::vector<json>> mitigation_read(const Session& session, const Lines& lines)
{
    if (lines.size() < 3 || !line_is(lines[0], "$m = Get-ProcessMitigation -System -ErrorAction Stop") ||
        !line_is(lines[1], "[ordered]@{") || !line_is(lines.back(), "}"))
        return std::nullopt;
    const json& m = get_process_mitigation(session);
    json out = json::object();
    for (std::size_t i = 2; i + 1 < lines.size(); ++i)
    {
        auto c = line_match(lines[i], "%S = \"$($m.%W.%W)\"");
        if (!c)
            unknown("mitigation line: " + lines[i]);
        std::string value;
        for (auto it = m.begin(); it != m.end(); ++it)
        {
            if (!iequals(it.key(), (*c)[1].text) || !it.value().is_object())
                continue;
            for (auto p = it.value().begin(); p != it.value().end(); ++p)
                if (iequals(p.key(), (*c)[2].text))
                    value = p.value().is_string() ? p.value().get<std::string>() : p.value().dump();
        }
        // A property the object lacks interpolates as empty text.
        out[(*c)[0].text] = value;
    }
    return std::vector<json>{out};
}

// Text as an XML attribute value or element content holds it.
std::string xml_escaped(const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        switch (c)
        {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '\'':
            out += "&apos;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The member of an object, or null.
const json& key_of(const json& object, const char* key)
{
    static const json none;
    if (!object.is_object())
        return none;
    const auto it = object.find(key);
    return it == object.end() ? none : *it;
}

// One event as the event log renders it in XML (what wevtutil qe /f:xml prints and EventRecord.ToXml()
// returns): the System block with the time in seven fractional digits, then the EventData fields.
std::string event_xml(const Session& session, const json& e)
{
    const json& time = key_of(e, "time");
    const auto ms = time.is_string() ? parse_machine_date(time.get<std::string>()) : std::nullopt;
    const std::string system_time = QDateTime::fromMSecsSinceEpoch(ms.value_or(0), Qt::UTC)
                                        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
                                        .toStdString() +
                                    "0000Z";
    const json& computer = key_of(session.machine, "computer_name");
    std::string x = "<Event xmlns='http://schemas.microsoft.com/win/2004/08/events/event'><System><Provider "
                    "Name='Microsoft-Windows-Windows Defender' Guid='{11cd958a-c507-4ef3-b3f2-5fd9dfbd2c78}'/>";
    x += "<EventID>" + std::to_string(key_of(e, "id").get<std::int64_t>()) + "</EventID><Version>0</Version>";
    x += "<Level>3</Level><Task>0</Task><Opcode>0</Opcode><Keywords>0x8000000000000000</Keywords>";
    x += "<TimeCreated SystemTime='" + system_time + "'/>";
    x += "<EventRecordID>" + std::to_string(key_of(e, "record_id").get<std::int64_t>()) + "</EventRecordID>";
    x += "<Correlation/><Execution ProcessID='4012' ThreadID='5312'/><Channel>" +
         xml_escaped(key_of(e, "log").get<std::string>()) + "</Channel>";
    x += "<Computer>" + xml_escaped(computer.is_string() ? computer.get<std::string>() : std::string()) +
         "</Computer><Security UserID='S-1-5-18'/></System><EventData>";
    const json& data = key_of(e, "data");
    for (auto d = data.begin(); data.is_object() && d != data.end(); ++d)
    {
        const std::string value = d.value().is_string() ? d.value().get<std::string>()
                                                        : (d.value().is_null() ? std::string() : d.value().dump());
        x += "<Data Name='" + xml_escaped(d.key()) + "'>" + xml_escaped(value) + "</Data>";
    }
    x += "</EventData></Event>";
    return x;
}

// Whether the machine has the event log channel, and whether it is enabled. Without "event_channels" the
// machine has Defender's operational log, enabled; with it, exactly the channels listed there.
std::optional<bool> channel_enabled(const Session& session, const std::string& log)
{
    const json& channels = key_of(session.machine, "event_channels");
    if (!channels.is_object())
        return iequals(log, "Microsoft-Windows-Windows Defender/Operational") ? std::optional<bool>(true)
                                                                              : std::nullopt;
    for (auto it = channels.begin(); it != channels.end(); ++it)
    {
        if (iequals(it.key(), log))
            return key_of(it.value(), "enabled") != json(false);
    }
    return std::nullopt;
}

// wevtutil gl <log> /f:xml: the channel's configuration, its enabled state among the attributes.
std::string channel_config_xml(const std::string& log, bool enabled)
{
    const std::string file = log.substr(0, log.find('/')) + "%4" + log.substr(log.find('/') + 1);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<channel name=\"" + xml_escaped(log) + "\" enabled=\"" +
           (enabled ? "true" : "false") + "\" type=\"Operational\" owningPublisher=\"" +
           xml_escaped(log.substr(0, log.find('/'))) +
           "\" isolation=\"Application\">\n<logging>\n<logFileName>%SystemRoot%\\System32\\Winevt\\Logs\\" +
           xml_escaped(file) +
           ".evtx</logFileName>\n<retention>false</retention>\n<autoBackup>false</autoBackup>\n<maxSize>16777216"
           "</maxSize>\n</logging>\n<publishing>\n<fileMax>1</fileMax>\n</publishing>\n</channel>";
}

// The log's own tool: its configuration (wevtutil gl <log> /f:xml; exit code 15007, ERROR_EVT_CHANNEL_NOT_FOUND,
// for a log that does not exist), then the export (wevtutil qe <log> /q:<XPath on EventIDs> /c:<n> /rd:true
// /f:xml). Native commands, which Constrained Language Mode runs as any other mode does. A disabled log still
// answers with the events it holds.
std::optional<std::vector<json>> wevtutil_read(const Session& session, const Lines& lines)
{
    if (lines.empty() || !line_is(lines[0], "$w = Join-Path $env:SystemRoot 'System32\\wevtutil.exe'"))
        return std::nullopt;
    if (lines.size() != 7 || !line_match(lines[1], "$c = & $w gl %S '/f:xml'") ||
        !line_is(lines[2], "if ($LASTEXITCODE -eq 15007) { return [ordered]@{ Missing = $true } }") ||
        !line_is(lines[3], "if ($LASTEXITCODE -ne 0) { $c = @() }") ||
        !line_match(lines[4], "$x = & $w qe %S %S %S %S %S") ||
        !line_is(lines[5], "if ($LASTEXITCODE -ne 0) { throw \"wevtutil failed with exit code $LASTEXITCODE\" }") ||
        !line_is(lines[6], "[ordered]@{ Xml = ($x -join \"`n\"); Config = ($c -join \"`n\") }"))
        unknown("an event export that differs from the known form");
    const std::string config_log = (*line_match(lines[1], "$c = & $w gl %S '/f:xml'"))[0].text;
    const std::optional<bool> config_enabled = channel_enabled(session, config_log);
    if (!config_enabled)
        return std::vector<json>{json{{"Missing", true}}};
    const auto c = *line_match(lines[4], "$x = & $w qe %S %S %S %S %S");
    const std::string query = c[1].text;
    if (query.rfind("/q:*[System[(", 0) != 0 || query.size() < 17 || query.substr(query.size() - 3) != ")]]" ||
        c[2].text.rfind("/c:", 0) != 0 || c[3].text != "/rd:true" || c[4].text != "/f:xml")
        unknown("wevtutil arguments the stand-in does not know: " + query);
    std::vector<std::int64_t> ids;
    const std::string inner = query.substr(13, query.size() - 16);
    std::size_t at = 0;
    while (at < inner.size())
    {
        const std::size_t end = inner.find(" or ", at);
        const std::string term = inner.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (term.rfind("EventID=", 0) != 0)
            unknown("a wevtutil query term the stand-in does not know: " + term);
        ids.push_back(std::stoll(term.substr(8)));
        at = end == std::string::npos ? inner.size() : end + 4;
    }
    const std::int64_t count = std::stoll(c[2].text.substr(3));
    if (!channel_enabled(session, c[0].text))
        throw PsError("wevtutil failed with exit code 15007");
    std::string xml;
    for (const auto& e : get_win_events(session, c[0].text, ids, count))
    {
        if (!xml.empty())
            xml += "\n";
        xml += event_xml(session, e);
    }
    return std::vector<json>{json{{"Xml", xml}, {"Config", channel_config_xml(config_log, *config_enabled)}}};
}

std::optional<std::vector<json>> event_read(const Session& session, const Lines& lines)
{
    if (lines.empty())
        return std::nullopt;
    auto m = line_match(lines[0], "$events = Get-WinEvent -FilterHashtable @{LogName=%S; Id=%N} -MaxEvents %I "
                                  "-ErrorAction SilentlyContinue");
    if (!m)
        return std::nullopt;
    const std::string rest = join(Lines(lines.begin() + 1, lines.end()));
    for (const char* part :
         {"$events", "ToXml()", "EventId", "$e.Id", "TimeCreated", "$e.TimeCreated.ToString('o')", "Data", "'#text'"})
        if (!contains(rest, part))
            unknown("an event read without " + std::string(part));
    // EventLogRecord is not a core type: its ToXml() is a method call Constrained Language Mode refuses.
    if (session.constrained_language() && !get_win_events(session, (*m)[0].text, {}, 0).empty())
        throw PsError("Cannot invoke method. Method invocation is supported only on core types in this language "
                      "mode.");
    std::vector<std::int64_t> ids;
    for (const auto& id : (*m)[1].items)
        ids.push_back(id.integer);
    std::vector<json> out;
    for (const auto& e : get_win_events(session, (*m)[0].text, ids, (*m)[2].integer))
    {
        json data = json::object();
        const auto it = e.find("data");
        if (it != e.end() && it->is_object())
            for (auto d = it->begin(); d != it->end(); ++d)
            {
                // An empty Data element has no '#text': the value is null.
                const bool empty =
                    d.value().is_null() || (d.value().is_string() && d.value().get<std::string>().empty());
                data[d.key()] = empty ? json(nullptr) : d.value();
            }
        out.push_back(json{{"EventId", e["id"]}, {"TimeCreated", event_time_round_trip(e)}, {"Data", data}});
    }
    return out;
}

// The capability probe: its keys are taken from the script itself, in the
// order it sets them; each is answered from the machine as its step would.
std::optional<std::vector<json>> capability_probe(const Session& session, const Lines& lines)
{
    if (lines.empty() || trim(lines[0]) != "# CVN-CAPABILITY-PROBE")
        return std::nullopt;
    const std::string text = join(lines);
    for (const char* part :
         {"HKLM:\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
          "HKLM:\\SYSTEM\\CurrentControlSet\\Control\\ProductOptions", "$PSVersionTable.PSVersion",
          "$ExecutionContext.SessionState.LanguageMode", "Get-MpComputerStatus -ErrorAction Stop",
          "Get-Command Set-MpPreference -ErrorAction Stop", "Get-Command Add-MpPreference -ErrorAction Stop",
          "Win32_DeviceGuard", "root\\Microsoft\\Windows\\DeviceGuard"})
        if (!contains(text, part))
            unknown("a capability probe without " + std::string(part));
    std::vector<std::string> keys;
    for (std::size_t at = text.find("$r['"); at != std::string::npos; at = text.find("$r['", at + 4))
    {
        const auto end = text.find('\'', at + 4);
        if (end == std::string::npos)
            break;
        const std::string key = text.substr(at + 4, end - at - 4);
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
            keys.push_back(key);
    }

    json values = json::object();
    const char* cv_path = "HKLM:\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    const json* cv = registry_values(session, cv_path);
    const auto text_of = [](const json* obj, const char* key) -> std::string {
        if (!obj)
            return {};
        for (auto it = obj->begin(); it != obj->end(); ++it)
            if (iequals(it.key(), key))
                return it.value().is_string() ? it.value().get<std::string>()
                                              : (it.value().is_null() ? std::string() : it.value().dump());
        return {};
    };
    if (cv)
    {
        const std::string build = text_of(cv, "CurrentBuildNumber");
        values["OsBuild"] = build;
        values["OsVersion"] =
            text_of(cv, "CurrentMajorVersionNumber") + "." + text_of(cv, "CurrentMinorVersionNumber") + "." + build;
        std::string caption = text_of(cv, "ProductName");
        char* end = nullptr;
        const long number = std::strtol(build.c_str(), &end, 10);
        if (build.empty() || *end != '\0')
            throw PsError("Cannot convert value \"" + build + "\" to type \"System.Int32\".");
        if (number >= 22000)
            if (const auto at = caption.find("Windows 10"); at != std::string::npos)
                caption.replace(at, 10, "Windows 11");
        if (const std::string dv = text_of(cv, "DisplayVersion"); !dv.empty())
            caption += " (" + dv + ")";
        values["OsCaption"] = caption;
        values["EditionID"] = text_of(cv, "EditionID");
    }
    else
    {
        values["OsError"] = true;
        values["EditionID"] = "";
    }
    const std::string product_type =
        text_of(registry_values(session, "HKLM:\\SYSTEM\\CurrentControlSet\\Control\\ProductOptions"), "ProductType");
    values["ProductType"] = product_type == "WinNT"      ? json(1)
                            : product_type == "LanmanNT" ? json(2)
                            : product_type == "ServerNT" ? json(3)
                                                         : json(nullptr);
    const json& ps = session.machine.contains("powershell") ? session.machine["powershell"] : json::object();
    values["PSVersion"] = ps.value("version", "5.1.19041.1");
    values["LanguageMode"] = ps.value("language_mode", "FullLanguage");
    try
    {
        const json status = get_mp_computer_status(session);
        values["DefenderAvailable"] = true;
        values["AMProductVersion"] = to_text(PsValue::of(status.value("AMProductVersion", "")));
        values["AMRunningMode"] = status.value("AMRunningMode", "");
        values["IsTamperProtected"] =
            status.contains("IsTamperProtected") ? status["IsTamperProtected"] : json(nullptr);
    }
    catch (const PsError&)
    {
        values["DefenderAvailable"] = false;
    }
    for (const auto& [key, cmdlet] :
         {std::pair{"SetMpParams", "Set-MpPreference"}, std::pair{"AddMpParams", "Add-MpPreference"}})
    {
        json names = json::array();
        try
        {
            for (const auto& p : command_parameters(session, cmdlet))
                names.push_back(p);
        }
        catch (const PsError&)
        {}
        values[key] = names;
    }
    // Win32_ComputerSystem as Windows answers it; a machine file without it fails the query like a broken WMI.
    if (const json& cs = session.machine.contains("computer_system") ? session.machine["computer_system"] : json();
        cs.is_object())
    {
        values["ComputerName"] = cs.value("Name", json(nullptr));
        values["Domain"] = cs.value("Domain", json(nullptr));
        values["PartOfDomain"] = cs.value("PartOfDomain", json(nullptr));
        values["Workgroup"] = cs.value("Workgroup", json(nullptr));
    }
    else
        values["ComputerName"] = nullptr;
    try
    {
        const json& dg = get_device_guard(session);
        const json running = dg.contains("SecurityServicesRunning") ? dg["SecurityServicesRunning"] : json(nullptr);
        values["SecurityServicesRunning"] =
            running.is_array() ? running : (running.is_null() ? json::array() : json::array({running}));
    }
    catch (const PsError& e)
    {
        // A missing class (InvalidClass) means no Device Guard; any other failure leaves its state unknown.
        if (session.machine.contains("device_guard") && session.machine["device_guard"].is_string())
        {
            values["SecurityServicesRunning"] = nullptr;
            values["DeviceGuardError"] = e.what();
        }
        else
            values["SecurityServicesRunning"] = json::array();
    }

    static const char* const known[] = {
        "OsBuild",          "OsVersion",         "OsCaption",    "EditionID",         "OsError",
        "ProductType",      "PSVersion",         "LanguageMode", "DefenderAvailable", "AMProductVersion",
        "AMRunningMode",    "IsTamperProtected", "SetMpParams",  "AddMpParams",       "SecurityServicesRunning",
        "DeviceGuardError", "ComputerName",      "Domain",       "PartOfDomain",      "Workgroup"};
    json out = json::object();
    for (const auto& key : keys)
    {
        if (std::none_of(std::begin(known), std::end(known), [&](const char* k) { return key == k; }))
            unknown("a capability probe step the stand-in does not know: " + key);
        if (values.contains(key))
            out[key] = values[key];
    }
    return std::vector<json>{out};
}

// Runs one read script (a run_json body, a bulk section, the elevated read's
// data line) and returns what it emits. PsError for what the script throws.
std::vector<json> run_read(const Session& session, const Lines& raw_lines)
{
    const Lines lines = trimmed_block(raw_lines);
    if (lines.empty())
        return {};
    const std::string text = trim(join(lines));
    if (lines.size() == 1)
    {
        if (auto r = select_read(session, text))
            return *r;
        if (auto r = registry_value_read(session, text))
            return *r;
    }
    if (auto r = capability_probe(session, lines))
        return *r;
    if (auto r = registry_sections_read(session, lines))
        return *r;
    if (auto r = mitigation_read(session, lines))
        return *r;
    if (auto r = wevtutil_read(session, lines))
        return *r;
    if (auto r = event_read(session, lines))
        return *r;
    unknown("read script beginning " + lines.front());
}

// ------------------------------------------------------------ wrappers

int run_json_wrapper(const Session& session, const Lines& lines, std::size_t i, Output& output)
{
    // $__cvn = & { <script> } then the conversion line.
    std::size_t last = lines.size();
    while (last > i && trim(lines[last - 1]).empty())
        --last;
    if (last < i + 3)
        unknown("an incomplete JSON wrapper");
    auto footer = line_match(lines[last - 1], "if ($null -ne $__cvn) { $__cvn | ConvertTo-Json -Depth %I -Compress }");
    if (!footer || trim(lines[last - 2]) != "}")
        unknown("a JSON wrapper without its conversion line");
    const Lines inner(lines.begin() + static_cast<std::ptrdiff_t>(i + 1),
                      lines.begin() + static_cast<std::ptrdiff_t>(last - 2));
    const std::vector<json> items = run_read(session, inner);
    const json value = collect(items, false);
    if (!items.empty())
        output.out += convert_to_json(value, static_cast<int>((*footer)[0].integer), true) + "\r\n";
    return 0;
}

// Test runs only: a section that is slow to answer ("slow_sections": {key: seconds}) or never answers
// ("hanging_sections": [key]), so a test can hold a read open and end it from outside.
void delay_section(const Session& session, const std::string& key)
{
    if (std::getenv("CVN_TEST") == nullptr)
        return;
    const json& hanging =
        session.faults().contains("hanging_sections") ? session.faults()["hanging_sections"] : json::array();
    if (hanging.is_array() && std::find(hanging.begin(), hanging.end(), json(key)) != hanging.end())
    {
        for (;;)
            QThread::sleep(3600);
    }
    const json& slow = session.faults().contains("slow_sections") ? session.faults()["slow_sections"] : json::object();
    if (slow.is_object() && slow.contains(key) && slow[key].is_number())
    {
        const double seconds = slow[key].get<double>();
        if (seconds > 0 && seconds < 3600)
            QThread::msleep(static_cast<unsigned long>(seconds * 1000));
    }
}

// Test runs only ("record_bulk_reads": true): appends the section keys of each bulk read, in the read's order,
// to the machine's "bulk_reads", so a test can see what a re-read asked for. The real Windows keeps no such
// record; it is the test's eye on the stand-in, never an answer the program sees.
void record_bulk_read(const Session& session, const json& keys)
{
    if (std::getenv("CVN_TEST") == nullptr || session.faults().value("record_bulk_reads", false) != true)
        return;
    session.store.modify([&](json& machine) {
        if (!machine.contains("bulk_reads") || !machine["bulk_reads"].is_array())
            machine["bulk_reads"] = json::array();
        machine["bulk_reads"].push_back(keys);
    });
}

// The bulk read: sections in order, each in its own try/catch and, in the program's form, each followed by its
// output line (one ordered map per section); the map is written when that line runs, as PowerShell's host
// writes a pipeline's output as it comes, so a later section that hangs does not hold back what answered.
int bulk_read(const Session& session, const Lines& lines, std::size_t i, Output& output)
{
    if (i >= lines.size() || !line_is(lines[i], "$ErrorActionPreference='Stop'"))
        unknown("a bulk read without its header");
    ++i;
    json result;
    bool started = false;
    json keys = json::array();
    const json& failing =
        session.faults().contains("failing_sections") ? session.faults()["failing_sections"] : json::object();
    while (i < lines.size())
    {
        if (trim(lines[i]).empty())
        {
            ++i;
            continue;
        }
        if (line_is(lines[i], "$__b = [ordered]@{}"))
        {
            result = json::object();
            started = true;
            ++i;
            continue;
        }
        if (auto footer = line_match(lines[i], "$__b | ConvertTo-Json -Depth %I -Compress"))
        {
            if (!started)
                unknown("a bulk read's output line before its map");
            output.out += convert_to_json(result, static_cast<int>((*footer)[0].integer), true) + "\r\n";
            output.flush_now();
            ++i;
            continue;
        }
        auto open = line_match(lines[i], "try { $__b[%S] = & {");
        if (!open || !started)
            unknown("bulk read line: " + lines[i]);
        const std::string key = (*open)[0].text;
        keys.push_back(key);
        std::size_t close = i + 1;
        for (; close < lines.size(); ++close)
        {
            auto c = line_match(lines[close], "} } catch { $__b[%S] = $null; $__b[%S] = $_.Exception.Message }");
            if (c && (*c)[0].text == key && (*c)[1].text == key + "__error")
                break;
        }
        if (close >= lines.size())
            unknown("bulk section '" + key + "' without its closing line");
        const Lines body(lines.begin() + static_cast<std::ptrdiff_t>(i + 1),
                         lines.begin() + static_cast<std::ptrdiff_t>(close));
        try
        {
            delay_section(session, key);
            if (failing.is_object() && failing.contains(key))
                throw PsError(failing[key].is_string() ? failing[key].get<std::string>() : "section failed");
            result[key] = collect(run_read(session, body), true);
        }
        catch (const PsError& e)
        {
            result[key] = nullptr;
            result[key + "__error"] = e.what();
        }
        i = close + 1;
    }
    if (keys.empty())
        unknown("a bulk read without sections");
    record_bulk_read(session, keys);
    return 0;
}

// ------------------------------------------------------------ elevated scripts
//
// The broker transaction (readable and executed forms) and the elevated
// exclusion read are sequences of a few statement kinds. The whole script is
// parsed first, as PowerShell parses before it runs anything; then it runs on
// the elevated side. Off Windows the result folder and file belong to the
// current user, which the program's check counts as Administrators.

enum class SK
{
    Eap,
    Deadline,
    Try,
    ErrorLine,
    Exit,
    ResultPath,
    ResultDir,
    WellKnownSid,
    CallerSid,
    ResultDirAbsent,
    NewResultDir,
    ReparseCheck,
    ResultDirOwner,
    AclObject,
    AclStep,
    OpenResultFile,
    Bytes,
    WriteResultFile,
    ResultsList,
    ActionFunction,
    LiveFunction,
    HiddenFunction,
    RestoreFunction,
    RuleRestoreFunction,
    Restore,
    RuleRestore,
    ListsFunction,
    ListsRead,
    ListsAt,
    ListsNull,
    InvokeAction,
    JsonResults,
    JsonPayload,
    Data,
    PayloadOk,
    PayloadError,
    Readable,
    NonceVar,
    PayloadRead,
    PayloadHash,
    PayloadCheck,
    PayloadDecode,
    PayloadRun
};

struct Stmt
{
    SK kind;
    std::vector<PsValue> caps;
    std::vector<Stmt> body;
    std::vector<Stmt> handler;
};

struct StmtForm
{
    SK kind;
    const char* tmpl;
};

const StmtForm STATEMENTS[] = {
    {SK::Eap, "$ErrorActionPreference='Stop'"},
    {SK::Deadline, "if ([DateTime]::UtcNow.Ticks -gt %I) { [Console]::Error.WriteLine(%S); exit %I }"},
    {SK::ErrorLine, "[Console]::Error.WriteLine(%S + $_.Exception.Message)"},
    {SK::Exit, "exit %I"},
    {SK::ResultPath, "$rp = %S"},
    {SK::ResultDir, "$dir = Split-Path -Parent $rp"},
    {SK::WellKnownSid, "$admins = New-Object System.Security.Principal.SecurityIdentifier("
                       "[System.Security.Principal.WellKnownSidType]::BuiltinAdministratorsSid, $null)"},
    {SK::WellKnownSid, "$system = New-Object System.Security.Principal.SecurityIdentifier("
                       "[System.Security.Principal.WellKnownSidType]::LocalSystemSid, $null)"},
    {SK::CallerSid, "$caller = New-Object System.Security.Principal.SecurityIdentifier(%S)"},
    {SK::ResultDirAbsent, "if (Test-Path -LiteralPath $dir) { throw %S }"},
    {SK::NewResultDir, "$di = [System.IO.Directory]::CreateDirectory($dir,$dsec)"},
    {SK::ReparseCheck, "if ($di.Attributes -band [System.IO.FileAttributes]::ReparsePoint) { throw %S }"},
    {SK::ResultDirOwner, "if ((Get-Acl -LiteralPath $dir).GetOwner([System.Security.Principal.SecurityIdentifier]) -ne "
                         "$admins) { throw %S }"},
    {SK::AclStep, "$full = [System.Security.AccessControl.FileSystemRights]::FullControl"},
    {SK::AclStep, "$read = [System.Security.AccessControl.FileSystemRights]::Read"},
    {SK::AclStep, "$drw = [System.Security.AccessControl.FileSystemRights]%S"},
    {SK::AclStep, "$allow = [System.Security.AccessControl.AccessControlType]::Allow"},
    {SK::AclObject, "$dsec = New-Object System.Security.AccessControl.DirectorySecurity"},
    {SK::AclObject, "$fsec = New-Object System.Security.AccessControl.FileSecurity"},
    {SK::AclStep, "$dsec.SetOwner($admins)"},
    {SK::AclStep, "$fsec.SetOwner($admins)"},
    {SK::AclStep, "$dsec.SetAccessRuleProtection($true,$false)"},
    {SK::AclStep, "$fsec.SetAccessRuleProtection($true,$false)"},
    {SK::AclStep,
     "$dsec.AddAccessRule((New-Object System.Security.AccessControl.FileSystemAccessRule($%W,$%W,$allow)))"},
    {SK::AclStep,
     "$fsec.AddAccessRule((New-Object System.Security.AccessControl.FileSystemAccessRule($%W,$%W,$allow)))"},
    {SK::OpenResultFile, "$fs = New-Object System.IO.FileStream($rp,[System.IO.FileMode]::CreateNew,"
                         "[System.Security.AccessControl.FileSystemRights]::Write,[System.IO.FileShare]::None,4096,"
                         "[System.IO.FileOptions]::None,$fsec)"},
    {SK::Bytes, "$bytes = [System.Text.Encoding]::UTF8.GetBytes($json)"},
    {SK::WriteResultFile, "try { $fs.Write($bytes,0,$bytes.Length) } finally { $fs.Dispose() }"},
    {SK::ResultsList, "$results = New-Object System.Collections.ArrayList"},
    {SK::InvokeAction, "Invoke-CvnAction %I %S %V %S %S %V"},
    {SK::InvokeAction, "Invoke-CvnAction %I %S %V"},
    {SK::InvokeAction, "Invoke-CvnAction %I %S"},
    {SK::Restore, "Invoke-CvnRestore %I %S %V %V"},
    {SK::RuleRestore, "Invoke-CvnRuleRestore %I %V %V %V"},
    {SK::HiddenFunction, "function Test-CvnHidden($values){ return @($values | Where-Object { ('' + $_) -like '*Must "
                         "be an*administrator*' }).Count -gt 0 }"},
    {SK::ListsFunction, "function Get-CvnLists { Get-MpPreference | Select-Object %L }"},
    {SK::ListsRead, "$cvnLists = Get-CvnLists"},
    {SK::ListsAt, "$cvnListsAt = [DateTime]::Now.ToString('s')"},
    {SK::ListsNull, "$cvnLists = $null"},
    {SK::JsonResults, "$json = ([ordered]@{ nonce=$cvnNonce; lists=$cvnLists; lists_at=$cvnListsAt; results=$results "
                      "}) | ConvertTo-Json -Depth %I"},
    {SK::NonceVar, "$cvnNonce = %S"},
    {SK::PayloadRead, "$cvnBytes = [System.IO.File]::ReadAllBytes(%S)"},
    {SK::PayloadHash, "$cvnHash = -join ([System.Security.Cryptography.SHA256]::Create().ComputeHash($cvnBytes) | "
                      "ForEach-Object { $_.ToString('x2') })"},
    {SK::PayloadCheck, "if ($cvnHash -ne %S) { [Console]::Error.WriteLine(%S); exit %I }"},
    {SK::PayloadDecode, "$cvnScript = (New-Object System.Text.UTF8Encoding($false,$true)).GetString($cvnBytes)"},
    {SK::PayloadRun, ". ([scriptblock]::Create($cvnScript))"},
    {SK::JsonPayload, "$json = $payload | ConvertTo-Json -Depth %I"},
    {SK::PayloadOk, "$payload = [ordered]@{ nonce=%S; ok=$true; prefs=$data }"},
    {SK::PayloadError, "$payload = [ordered]@{ nonce=%S; ok=$false; error=$_.Exception.Message }"},
    {SK::Readable, "([ordered]@{ lists=$cvnLists; lists_at=$cvnListsAt; results=$results }) | ConvertTo-Json "
                   "-Depth %I | Set-Content -LiteralPath %S -Encoding UTF8"},
    {SK::Data, "$data = %R"},
};

// The two helper functions of a transaction, known by their exact text; the stand-in does what they do.
const char* const ACTION_FUNCTION[] = {
    "function Invoke-CvnAction($idx,$cmd,$list,$check,$name,$want){",
    "$o=[ordered]@{ index=$idx; ok=$true; error=$null; changed=$null; moved=$false; live=$null }",
    "if ($check) {",
    "try { $live = Get-CvnLive $check $name } catch { $live = $null }",
    "if (($null -eq $live) -or ($live -ne $want)) { $o.ok=$false; $o.moved=$true; $o.live=$live; "
    "[void]$results.Add([pscustomobject]$o); return }",
    "}",
    "$before = $null",
    "if ($list) { try { $before = Get-CvnLists | ConvertTo-Json -Depth 4 -Compress } catch { $before = $null } }",
    "try { & ([scriptblock]::Create($cmd)) | Out-Null }",
    "catch { $o.ok=$false; $o.error=$_.Exception.Message }",
    "if ($o.ok -and $null -ne $before) { try { $o.changed = ((Get-CvnLists | ConvertTo-Json -Depth 4 -Compress) "
    "-cne $before) } catch { } }",
    "[void]$results.Add([pscustomobject]$o)",
    "}"};

const char* const LIVE_FUNCTION[] = {
    "function Get-CvnLive($check,$name){",
    "$p = Get-MpPreference",
    "if ($check -eq 'pref') { return $p.$name }",
    "$live = 0",
    "$ids = @($p.AttackSurfaceReductionRules_Ids)",
    "$acts = @($p.AttackSurfaceReductionRules_Actions)",
    "for ($i = 0; $i -lt $ids.Count; $i++) { if (('' + $ids[$i]).Trim('{}') -eq $name) { $live = $acts[$i] } }",
    "return $live",
    "}"};

// A restore's two functions; the message of their refusal is taken from the script.
const char* const RESTORE_FUNCTION[] = {
    "function Invoke-CvnRestore($idx,$field,$want,$keep){",
    "$o=[ordered]@{ index=$idx; ok=$true; error=$null; added=@(); removed=@() }",
    "try {",
    "$live = @((Get-MpPreference).$field | Where-Object { $null -ne $_ })",
    "if (Test-CvnHidden $live) { throw %S }",
    "foreach ($e in $live) { if ((@($want) -notcontains $e) -and (@($keep) -notcontains $e)) { $a = @{}; "
    "$a[$field] = $e; Remove-MpPreference @a; $o.removed += $e } }",
    "foreach ($e in @($want)) { if ($live -notcontains $e) { $a = @{}; $a[$field] = $e; Add-MpPreference @a; "
    "$o.added += $e } }",
    "} catch { $o.ok=$false; $o.error=$_.Exception.Message }",
    "[void]$results.Add([pscustomobject]$o)",
    "}"};

const char* const RULE_RESTORE_FUNCTION[] = {
    "function Invoke-CvnRuleRestore($idx,$ids,$paths,$keep){",
    "$o=[ordered]@{ index=$idx; ok=$true; error=$null; added=@(); removed=@() }",
    "try {",
    "$p = Get-MpPreference",
    "$lid = @($p.AttackSurfaceReductionRules_RuleSpecificExclusions_Id | Where-Object { $null -ne $_ })",
    "$lpath = @($p.AttackSurfaceReductionRules_RuleSpecificExclusions | Where-Object { $null -ne $_ })",
    "if ((Test-CvnHidden $lid) -or (Test-CvnHidden $lpath)) { throw %S }",
    "$want = @(); for ($i = 0; $i -lt @($ids).Count; $i++) { $want += ('' + @($ids)[$i]).Trim('{}') + '|' + "
    "@($paths)[$i] }",
    "$have = @(); for ($i = 0; $i -lt [Math]::Min($lid.Count, $lpath.Count); $i++) { $have += ('' + "
    "$lid[$i]).Trim('{}') + '|' + $lpath[$i] }",
    "foreach ($e in $have) { if (($want -notcontains $e) -and (@($keep) -notcontains $e)) { $g, $x = $e -split "
    "'\\|', 2; Remove-MpPreference "
    "-AttackSurfaceReductionRules_RuleSpecificExclusions_Id $g -AttackSurfaceReductionRules_RuleSpecificExclusions "
    "$x; $o.removed += $e } }",
    "foreach ($e in $want) { if ($have -notcontains $e) { $g, $x = $e -split '\\|', 2; Add-MpPreference "
    "-AttackSurfaceReductionRules_RuleSpecificExclusions_Id $g -AttackSurfaceReductionRules_RuleSpecificExclusions "
    "$x; $o.added += $e } }",
    "} catch { $o.ok=$false; $o.error=$_.Exception.Message }",
    "[void]$results.Add([pscustomobject]$o)",
    "}"};

// Matches one known function text at lines[i], moving i past it; the values its placeholders capture.
std::optional<std::vector<PsValue>> known_function(const Lines& lines, std::size_t& i, const char* const* parts,
                                                   std::size_t count)
{
    if (!line_is(lines[i], parts[0]))
        return std::nullopt;
    std::vector<PsValue> caps;
    for (std::size_t k = 0; k < count; ++k)
    {
        std::optional<std::vector<PsValue>> got;
        if (i < lines.size())
            got = match_template(trim(lines[i]), parts[k]);
        if (!got)
            unknown(std::string("a function that differs from the known form of ") + parts[0]);
        caps.insert(caps.end(), got->begin(), got->end());
        ++i;
    }
    return caps;
}

std::vector<Stmt> parse_statements(const Lines& lines, std::size_t& i, bool in_block)
{
    std::vector<Stmt> out;
    while (i < lines.size())
    {
        const std::string line = trim(lines[i]);
        if (line.empty())
        {
            ++i;
            continue;
        }
        if (in_block && (line == "}" || line_is(line, "} catch {")))
            return out;
        if (line_is(line, "try {"))
        {
            ++i;
            Stmt t{SK::Try, {}, parse_statements(lines, i, true), {}};
            if (i >= lines.size() || !line_is(lines[i], "} catch {"))
                unknown("a try block without its catch");
            ++i;
            t.handler = parse_statements(lines, i, true);
            if (i >= lines.size() || trim(lines[i]) != "}")
                unknown("a catch block without its end");
            ++i;
            out.push_back(std::move(t));
            continue;
        }
        if (known_function(lines, i, ACTION_FUNCTION, std::size(ACTION_FUNCTION)))
        {
            out.push_back(Stmt{SK::ActionFunction, {}, {}, {}});
            continue;
        }
        if (known_function(lines, i, LIVE_FUNCTION, std::size(LIVE_FUNCTION)))
        {
            out.push_back(Stmt{SK::LiveFunction, {}, {}, {}});
            continue;
        }
        if (auto caps = known_function(lines, i, RESTORE_FUNCTION, std::size(RESTORE_FUNCTION)))
        {
            out.push_back(Stmt{SK::RestoreFunction, std::move(*caps), {}, {}});
            continue;
        }
        if (auto caps = known_function(lines, i, RULE_RESTORE_FUNCTION, std::size(RULE_RESTORE_FUNCTION)))
        {
            out.push_back(Stmt{SK::RuleRestoreFunction, std::move(*caps), {}, {}});
            continue;
        }
        bool found = false;
        for (const StmtForm& form : STATEMENTS)
        {
            if (auto caps = match_template(line, form.tmpl))
            {
                out.push_back(Stmt{form.kind, std::move(*caps), {}, {}});
                found = true;
                break;
            }
        }
        if (!found)
            unknown("elevated script line: " + line);
        ++i;
    }
    if (in_block)
        unknown("a block without its end");
    return out;
}

std::string parent_of(const std::string& path)
{
    const auto at = path.find_last_of("\\/");
    return at == std::string::npos ? std::string() : path.substr(0, at);
}

PsError constrained_new_object()
{
    return PsError("Cannot create type. Only core types are supported in this language mode.", "New-Object",
                   "PermissionDenied: (:) [New-Object], PSNotSupportedException",
                   "CannotCreateTypeConstrainedLanguage,Microsoft.PowerShell.Commands.NewObjectCommand");
}

struct ElevatedRun
{
    Session& session;
    Output& output;
    std::string rp;
    std::string dir;
    int fd = -1;
    bool file_skipped = false;
    bool have_results = false;
    bool have_function = false;
    bool have_live_function = false;
    std::optional<std::vector<std::string>> list_names; // Get-CvnLists and what it selects
    bool have_hidden_function = false;
    std::optional<std::string> restore_refusal;      // Invoke-CvnRestore and the message it throws
    std::optional<std::string> rule_restore_refusal; // Invoke-CvnRuleRestore and the message it throws
    json lists = nullptr;
    json lists_at = nullptr;
    json results = json::array();
    std::optional<json> json_value;
    int json_depth = 2;
    std::optional<std::string> bytes;
    std::optional<json> data;
    std::optional<json> payload;
    std::string error_message;
    std::optional<std::string> nonce;
    std::optional<std::string> payload_bytes;
    std::optional<std::string> payload_hash;
    std::optional<std::string> payload_text;

    // The file's bytes, read once. The payload fault plays another process of the user changing the file after
    // the program wrote it and before the elevated side reads it.
    std::optional<std::string> read_payload(const std::string& path)
    {
        if (session.fault_text("payload_file", "ok") == "changed_after_launch")
        {
            if (FILE* f = std::fopen(path.c_str(), "ab"))
            {
                static const char extra[] = "\r\nSet-MpPreference -DisableRealtimeMonitoring $true\r\n";
                std::fwrite(extra, 1, sizeof extra - 1, f);
                std::fclose(f);
            }
        }
        FILE* f = path.empty() || path[0] != '/' ? nullptr : std::fopen(path.c_str(), "rb");
        if (!f)
            throw PsError("Exception calling \"ReadAllBytes\" with \"1\" argument(s): \"Could not find file '" + path +
                          "'.\"");
        std::string bytes;
        char buf[65536];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            bytes.append(buf, n);
        std::fclose(f);
        return bytes;
    }

    // Get-CvnLists: the selected list preferences as the elevated session sees them.
    json read_lists() const
    {
        if (!list_names)
            throw command_not_found("Get-CvnLists");
        return select_properties(get_mp_preference(session), *list_names);
    }

    // Get-CvnLive: a preference by name, or the action code of the ASR rule with that GUID (0 when not listed).
    json live_value(const std::string& check, const std::string& name) const
    {
        if (!have_live_function)
            throw command_not_found("Get-CvnLive");
        const json prefs = get_mp_preference(session);
        if (iequals(check, "pref"))
        {
            for (const auto& [key, value] : prefs.items())
                if (iequals(key, name))
                    return value;
            return nullptr;
        }
        const auto as_list = [](const json& v) {
            return v.is_array() ? v : v.is_null() ? json::array() : json::array({v});
        };
        const json ids = as_list(prefs.value("AttackSurfaceReductionRules_Ids", json(nullptr)));
        const json acts = as_list(prefs.value("AttackSurfaceReductionRules_Actions", json(nullptr)));
        json live = 0;
        for (std::size_t i = 0; i < ids.size(); ++i)
        {
            std::string id = ids[i].is_string() ? ids[i].get<std::string>() : ids[i].dump();
            while (!id.empty() && (id.front() == '{' || id.front() == '}'))
                id.erase(0, 1);
            while (!id.empty() && (id.back() == '{' || id.back() == '}'))
                id.pop_back();
            if (iequals(id, name))
                live = i < acts.size() ? acts[i] : json(nullptr);
        }
        return live;
    }

    // PowerShell's -ne with the live value on the left: the right side is converted to the left side's type.
    static bool differs(const json& live, const PsValue& want)
    {
        if (live.is_boolean())
        {
            bool w = false;
            if (want.kind == PsValue::Kind::Bool)
                w = want.boolean;
            else if (want.kind == PsValue::Kind::Int)
                w = want.integer != 0;
            else if (want.kind == PsValue::Kind::String)
                w = !want.text.empty();
            return live.get<bool>() != w;
        }
        if (live.is_number_integer())
        {
            if (want.kind == PsValue::Kind::Int)
                return live.get<std::int64_t>() != want.integer;
            if (want.kind == PsValue::Kind::Bool)
                return live.get<std::int64_t>() != (want.boolean ? 1 : 0);
            return true;
        }
        if (live.is_string())
            return want.kind == PsValue::Kind::Null || !iequals(live.get<std::string>(), to_text(want));
        return true;
    }

    static bool truthy(const PsValue& v)
    {
        switch (v.kind)
        {
        case PsValue::Kind::Null:
            return false;
        case PsValue::Kind::Bool:
            return v.boolean;
        case PsValue::Kind::Int:
            return v.integer != 0;
        case PsValue::Kind::String:
            return !v.text.empty();
        case PsValue::Kind::Array:
            return !v.items.empty();
        }
        return false;
    }

    // A list value as its entries, without nulls; the administrator placeholder makes it hidden.
    static std::vector<std::string> entries_of(const json& value, bool& hidden)
    {
        std::vector<std::string> out;
        const json list = value.is_array() ? value : value.is_null() ? json::array() : json::array({value});
        for (const json& e : list)
        {
            if (e.is_null())
                continue;
            const std::string text = e.is_string() ? e.get<std::string>() : e.dump();
            if (contains(text, "administrator") && contains(text, "Must be an"))
                hidden = true;
            out.push_back(text);
        }
        return out;
    }

    static bool has_ci(const std::vector<std::string>& list, const std::string& entry)
    {
        return std::any_of(list.begin(), list.end(), [&](const std::string& e) { return iequals(e, entry); });
    }

    static std::string quoted(const std::string& text)
    {
        std::string out = "'";
        for (char c : text)
        {
            out += c;
            if (c == '\'')
                out += '\'';
        }
        return out + "'";
    }

    json member_ci(const json& object, const std::string& name) const
    {
        for (const auto& [key, value] : object.items())
            if (iequals(key, name))
                return value;
        return nullptr;
    }

    json restore_row(const Stmt& st) const
    {
        return json{{"index", st.caps[0].integer},
                    {"ok", true},
                    {"error", nullptr},
                    {"added", json::array()},
                    {"removed", json::array()}};
    }

    // The texts of an array argument (a single value as one), nulls left out.
    static std::vector<std::string> texts_of(const PsValue& value)
    {
        std::vector<std::string> out;
        for (const PsValue& v : value.kind == PsValue::Kind::Array ? value.items : std::vector<PsValue>{value})
            if (v.kind != PsValue::Kind::Null)
                out.push_back(to_text(v));
        return out;
    }

    // Invoke-CvnRestore idx field @(want) @(keep): removes what is neither wanted nor kept, adds what is missing.
    void restore(const Stmt& st)
    {
        if (!restore_refusal || !have_hidden_function || !have_results)
            throw command_not_found("Invoke-CvnRestore");
        json row = restore_row(st);
        const std::string field = st.caps[1].text;
        const std::vector<std::string> want = texts_of(st.caps[2]);
        const std::vector<std::string> keep = texts_of(st.caps[3]);
        try
        {
            bool hidden = false;
            const std::vector<std::string> live = entries_of(member_ci(get_mp_preference(session), field), hidden);
            if (hidden)
                throw PsError(*restore_refusal);
            for (const std::string& e : live)
                if (!has_ci(want, e) && !has_ci(keep, e))
                {
                    run_write_command(session, "Remove-MpPreference -" + field + " " + quoted(e));
                    row["removed"].push_back(e);
                }
            for (const std::string& e : want)
                if (!has_ci(live, e))
                {
                    run_write_command(session, "Add-MpPreference -" + field + " " + quoted(e));
                    row["added"].push_back(e);
                }
        }
        catch (const PsError& e)
        {
            row["ok"] = false;
            row["error"] = e.what();
        }
        results.push_back(std::move(row));
    }

    // Invoke-CvnRuleRestore idx @(ids) @(paths) @(keep): the same over (GUID|path) pairs.
    void rule_restore(const Stmt& st)
    {
        if (!rule_restore_refusal || !have_hidden_function || !have_results)
            throw command_not_found("Invoke-CvnRuleRestore");
        json row = restore_row(st);
        const auto items = [](const PsValue& v) {
            std::vector<std::string> out;
            for (const PsValue& i : v.kind == PsValue::Kind::Array ? v.items : std::vector<PsValue>{v})
                out.push_back(to_text(i));
            return out;
        };
        const auto bare = [](std::string id) {
            while (!id.empty() && (id.front() == '{' || id.front() == '}'))
                id.erase(0, 1);
            while (!id.empty() && (id.back() == '{' || id.back() == '}'))
                id.pop_back();
            return id;
        };
        try
        {
            const json prefs = get_mp_preference(session);
            bool hidden = false;
            const std::vector<std::string> lid =
                entries_of(member_ci(prefs, "AttackSurfaceReductionRules_RuleSpecificExclusions_Id"), hidden);
            const std::vector<std::string> lpath =
                entries_of(member_ci(prefs, "AttackSurfaceReductionRules_RuleSpecificExclusions"), hidden);
            if (hidden)
                throw PsError(*rule_restore_refusal);
            const std::vector<std::string> ids = items(st.caps[1]);
            const std::vector<std::string> paths = items(st.caps[2]);
            std::vector<std::string> want;
            for (std::size_t i = 0; i < ids.size(); ++i)
                want.push_back(bare(ids[i]) + "|" + (i < paths.size() ? paths[i] : std::string()));
            std::vector<std::string> have;
            for (std::size_t i = 0; i < lid.size() && i < lpath.size(); ++i)
                have.push_back(bare(lid[i]) + "|" + lpath[i]);
            const auto write = [&](const char* cmdlet, const std::string& pair) {
                const std::size_t bar = pair.find('|');
                run_write_command(
                    session, std::string(cmdlet) + " -AttackSurfaceReductionRules_RuleSpecificExclusions_Id " +
                                 quoted(pair.substr(0, bar)) + " -AttackSurfaceReductionRules_RuleSpecificExclusions " +
                                 quoted(pair.substr(bar + 1)));
            };
            const std::vector<std::string> keep = texts_of(st.caps[3]);
            for (const std::string& e : have)
                if (!has_ci(want, e) && !has_ci(keep, e))
                {
                    write("Remove-MpPreference", e);
                    row["removed"].push_back(e);
                }
            for (const std::string& e : want)
                if (!has_ci(have, e))
                {
                    write("Add-MpPreference", e);
                    row["added"].push_back(e);
                }
        }
        catch (const PsError& e)
        {
            row["ok"] = false;
            row["error"] = e.what();
        }
        results.push_back(std::move(row));
    }

    // Invoke-CvnAction idx cmd [list [check name want]].
    void invoke_action(const Stmt& st)
    {
        if (!have_function || !have_results)
            throw command_not_found("Invoke-CvnAction");
        json row = json{{"index", st.caps[0].integer}, {"ok", true},     {"error", nullptr},
                        {"changed", nullptr},          {"moved", false}, {"live", nullptr}};
        const bool list = st.caps.size() > 2 && truthy(st.caps[2]);
        if (st.caps.size() > 3 && truthy(st.caps[3]))
        {
            json live = nullptr;
            try
            {
                live = live_value(to_text(st.caps[3]), to_text(st.caps[4]));
            }
            catch (const PsError&)
            {}
            if (live.is_null() || differs(live, st.caps[5]))
            {
                row["ok"] = false;
                row["moved"] = true;
                row["live"] = live;
                results.push_back(std::move(row));
                return;
            }
        }
        std::optional<json> before;
        if (list)
        {
            try
            {
                before = read_lists();
            }
            catch (const PsError&)
            {}
        }
        try
        {
            if (session.constrained_language())
                throw PsError("Cannot invoke method. Method invocation is supported only on core types in this "
                              "language mode.");
            run_write_command(session, st.caps[1].text);
        }
        catch (const PsError& e)
        {
            row["ok"] = false;
            row["error"] = e.what();
        }
        if (row["ok"] == json(true) && before)
        {
            try
            {
                row["changed"] = read_lists() != *before;
            }
            catch (const PsError&)
            {}
        }
        results.push_back(std::move(row));
    }

    ~ElevatedRun()
    {
        if (fd >= 0)
            ::close(fd);
    }

    const std::string fault() const { return session.fault_text("result_file", "ok"); }

    std::optional<int> run(const std::vector<Stmt>& statements)
    {
        for (const Stmt& st : statements)
            if (auto code = step(st))
                return code;
        return std::nullopt;
    }

    std::optional<int> step(const Stmt& st)
    {
        const bool clm = session.constrained_language();
        switch (st.kind)
        {
        case SK::Eap:
        case SK::AclStep:
            return std::nullopt;
        case SK::Deadline:
        {
            // .NET ticks: 100 ns since 0001-01-01 UTC.
            const std::int64_t ticks = 621355968000000000LL + now_utc().toMSecsSinceEpoch() * 10000;
            if (ticks > st.caps[0].integer)
            {
                output.err += st.caps[1].text + "\r\n";
                return static_cast<int>(st.caps[2].integer);
            }
            return std::nullopt;
        }
        case SK::Try:
            try
            {
                return run(st.body);
            }
            catch (const PsError& e)
            {
                error_message = e.what();
                return run(st.handler);
            }
        case SK::ErrorLine:
            output.err += st.caps[0].text + error_message + "\r\n";
            return std::nullopt;
        case SK::Exit:
            return static_cast<int>(st.caps[0].integer);
        case SK::ResultPath:
            rp = st.caps[0].text;
            return std::nullopt;
        case SK::ResultDir:
            dir = parent_of(rp);
            return std::nullopt;
        case SK::WellKnownSid:
        case SK::AclObject:
            if (clm)
                throw constrained_new_object();
            return std::nullopt;
        case SK::CallerSid:
            if (clm)
                throw constrained_new_object();
            if (st.caps[0].text.rfind("S-1-", 0) != 0)
                throw PsError("Exception calling \".ctor\" with \"1\" argument(s): \"Value was invalid.\r\nParameter "
                              "name: sddlForm\"",
                              "New-Object", "InvalidOperation: (:) [New-Object], MethodInvocationException",
                              "ConstructorInvokedThrowException,Microsoft.PowerShell.Commands.NewObjectCommand");
            return std::nullopt;
        case SK::ResultDirAbsent:
        {
            struct stat st_dir
            {};
            if (::lstat(dir.c_str(), &st_dir) == 0)
                throw PsError(st.caps[0].text);
            return std::nullopt;
        }
        case SK::NewResultDir:
            // Directory.CreateDirectory(path, security): the folder is created with the given access list, and
            // one that already exists is returned as it is, without an error.
            if (clm)
                throw PsError("Cannot invoke method. Method invocation is supported only on core types in this "
                              "language mode.",
                              "", "InvalidOperation: (:) [], RuntimeException",
                              "MethodInvocationNotSupportedInConstrainedLanguage");
            if (dir.empty() || dir[0] != '/' || (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST))
                throw PsError(
                    "Exception calling \"CreateDirectory\" with \"2\" argument(s): \"Could not find a part of "
                    "the path '" +
                        dir + "'.\"",
                    "", "NotSpecified: (:) [], MethodInvocationException", "DirectoryNotFoundException");
            return std::nullopt;
        case SK::ResultDirOwner:
        {
            struct stat st_dir
            {};
            if (::lstat(dir.c_str(), &st_dir) != 0 || st_dir.st_uid != ::geteuid())
                throw PsError(st.caps[0].text);
            return std::nullopt;
        }
        case SK::ReparseCheck:
        {
            struct stat st_dir
            {};
            if (::lstat(dir.c_str(), &st_dir) == 0 && S_ISLNK(st_dir.st_mode))
                throw PsError(st.caps[0].text);
            return std::nullopt;
        }
        case SK::OpenResultFile:
            if (clm)
                throw constrained_new_object();
            if (fault() == "missing")
            {
                file_skipped = true;
                return std::nullopt;
            }
            fd = ::open(rp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0)
                throw PsError("Exception calling \".ctor\" with \"7\" argument(s): \"" +
                                  std::string(errno == EEXIST ? "The file '" + rp + "' already exists."
                                                              : "Could not find a part of the path '" + rp + "'.") +
                                  "\"",
                              "New-Object", "InvalidOperation: (:) [New-Object], MethodInvocationException",
                              "ConstructorInvokedThrowException,Microsoft.PowerShell.Commands.NewObjectCommand");
            // A file that others may write is what a tampering user would leave
            // behind. A foreign owner needs root (it becomes nobody's file);
            // without root it plays the same refusal as a writable file.
            if (fault() == "foreign_owner" && ::geteuid() == 0 && ::fchown(fd, 65534, 65534) == 0)
                ::fchmod(fd, 0644);
            else
                ::fchmod(fd, (fault() == "world_writable" || fault() == "foreign_owner") ? 0666 : 0644);
            return std::nullopt;
        case SK::Bytes:
            if (!json_value)
                throw PsError("Exception calling \"GetBytes\" with \"1\" argument(s): \"String reference not set to "
                              "an instance of a String.\"");
            {
                json value = *json_value;
                if (fault() == "wrong_nonce" && value.is_object() && value.contains("nonce"))
                    value["nonce"] = std::string(32, '0');
                bytes = convert_to_json(value, json_depth, false);
            }
            return std::nullopt;
        case SK::WriteResultFile:
            if (file_skipped)
                return std::nullopt;
            if (fd < 0 || !bytes)
                throw PsError("You cannot call a method on a null-valued expression.");
            {
                std::size_t done = 0;
                while (done < bytes->size())
                {
                    const ssize_t n = ::write(fd, bytes->data() + done, bytes->size() - done);
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n <= 0)
                        break;
                    done += static_cast<std::size_t>(n);
                }
                ::close(fd);
                fd = -1;
            }
            return std::nullopt;
        case SK::ResultsList:
            have_results = true;
            return std::nullopt;
        case SK::ActionFunction:
            have_function = true;
            return std::nullopt;
        case SK::LiveFunction:
            have_live_function = true;
            return std::nullopt;
        case SK::HiddenFunction:
            have_hidden_function = true;
            return std::nullopt;
        case SK::RestoreFunction:
            restore_refusal = st.caps.at(0).text;
            return std::nullopt;
        case SK::RuleRestoreFunction:
            rule_restore_refusal = st.caps.at(0).text;
            return std::nullopt;
        case SK::Restore:
            restore(st);
            return std::nullopt;
        case SK::RuleRestore:
            rule_restore(st);
            return std::nullopt;
        case SK::ListsFunction:
            list_names = texts(st.caps[0]);
            return std::nullopt;
        case SK::ListsRead:
            lists = read_lists();
            return std::nullopt;
        case SK::ListsAt:
            lists_at = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString();
            return std::nullopt;
        case SK::ListsNull:
            lists = nullptr;
            return std::nullopt;
        case SK::InvokeAction:
            invoke_action(st);
            return std::nullopt;
        case SK::JsonResults:
            if (!nonce)
                throw PsError("The variable '$cvnNonce' cannot be retrieved because it has not been set.");
            json_value = json{{"nonce", *nonce}, {"lists", lists}, {"lists_at", lists_at}, {"results", results}};
            json_depth = static_cast<int>(st.caps[0].integer);
            return std::nullopt;
        case SK::NonceVar:
            nonce = st.caps[0].text;
            return std::nullopt;
        case SK::PayloadRead:
            if (clm)
                throw PsError("Cannot invoke method. Method invocation is supported only on core types in this "
                              "language mode.");
            payload_bytes = read_payload(st.caps[0].text);
            return std::nullopt;
        case SK::PayloadHash:
            if (!payload_bytes)
                throw PsError("You cannot call a method on a null-valued expression.");
            payload_hash =
                QCryptographicHash::hash(QByteArray::fromStdString(*payload_bytes), QCryptographicHash::Sha256)
                    .toHex()
                    .toStdString();
            return std::nullopt;
        case SK::PayloadCheck:
            // -ne compares text without regard to letter case.
            if (!payload_hash || !iequals(*payload_hash, st.caps[0].text))
            {
                output.err += st.caps[1].text + "\r\n";
                return static_cast<int>(st.caps[2].integer);
            }
            return std::nullopt;
        case SK::PayloadDecode:
            if (!payload_bytes)
                throw PsError("You cannot call a method on a null-valued expression.");
            if (QStringDecoder strict(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
                (void)strict(QByteArrayView(payload_bytes->data(), static_cast<qsizetype>(payload_bytes->size()))),
                strict.hasError())
                throw PsError("Exception calling \"GetString\" with \"1\" argument(s): \"Unable to translate bytes "
                              "to the specified code page.\"");
            payload_text = *payload_bytes;
            return std::nullopt;
        case SK::PayloadRun:
        {
            if (!payload_text)
                throw PsError("Exception calling \"Create\" with \"1\" argument(s): \"Value cannot be null.\"");
            // PowerShell parses the whole block before it runs any of it.
            const Lines payload_lines = split_lines(*payload_text);
            std::size_t at = 0;
            const std::vector<Stmt> statements = parse_statements(payload_lines, at, false);
            return run(statements);
        }
        case SK::JsonPayload:
            if (!payload)
                throw PsError("The variable '$payload' cannot be retrieved because it has not been set.");
            json_value = *payload;
            json_depth = static_cast<int>(st.caps[0].integer);
            return std::nullopt;
        case SK::Data:
            data = collect(run_read(session, {st.caps[0].text}), false);
            return std::nullopt;
        case SK::PayloadOk:
            payload = json{{"nonce", st.caps[0].text}, {"ok", true}, {"prefs", data.value_or(json(nullptr))}};
            return std::nullopt;
        case SK::PayloadError:
            payload = json{{"nonce", st.caps[0].text}, {"ok", false}, {"error", error_message}};
            return std::nullopt;
        case SK::Readable:
        {
            const std::string path = st.caps[1].text;
            if (path.empty() || path[0] != '/')
                throw PsError("Illegal characters in path.", "Set-Content",
                              "NotSpecified: (:) [Set-Content], ArgumentException",
                              "System.ArgumentException,Microsoft.PowerShell.Commands.SetContentCommand");
            const std::string text =
                "\xEF\xBB\xBF" +
                convert_to_json(json{{"lists", lists}, {"lists_at", lists_at}, {"results", results}},
                                static_cast<int>(st.caps[0].integer), false) +
                "\r\n";
            FILE* f = std::fopen(path.c_str(), "wb");
            if (!f)
                throw PsError("Could not find a part of the path '" + path + "'.", "Set-Content");
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
            return std::nullopt;
        }
        }
        return std::nullopt;
    }
};

int elevated_script(Session& session, const Lines& lines, std::size_t i, Output& output)
{
    const std::vector<Stmt> statements = parse_statements(lines, i, false);
    ElevatedRun run{session, output};
    const std::optional<int> code = run.run(statements);
    return code.value_or(0);
}

int elevation_launcher(Session& session, const Lines& lines, std::size_t i, Output& output)
{
    static const char* const before[] = {
        "try {", "$enc = $env:CVN_BROKER_ENCODED",
        "$eargs = @('-NoProfile','-NonInteractive','-WindowStyle','Hidden','-ExecutionPolicy','Bypass',"
        "'-EncodedCommand',$enc)"};
    for (const char* b : before)
    {
        if (i >= lines.size() || !line_is(lines[i], b))
            unknown("an elevation launcher that differs from the known form");
        ++i;
    }
    auto start = i < lines.size() ? line_match(lines[i], "$p = Start-Process -FilePath %S -ArgumentList $eargs -Verb "
                                                         "RunAs -WindowStyle Hidden -PassThru -Wait -ErrorAction Stop")
                                  : std::nullopt;
    static const char* const after[] = {"exit $p.ExitCode", "} catch {",
                                        "[Console]::Error.WriteLine('CVN-ELEVATION-CANCELLED:' + $_.Exception.Message)",
                                        "exit 1223", "}"};
    if (!start)
        unknown("an elevation launcher that differs from the known form");
    ++i;
    for (const char* a : after)
    {
        if (i >= lines.size() || !line_is(lines[i], a))
            unknown("an elevation launcher that differs from the known form");
        ++i;
    }
    for (; i < lines.size(); ++i)
        if (!trim(lines[i]).empty())
            unknown("text after the elevation launcher: " + lines[i]);

    const auto cancelled = [&](const std::string& message) {
        output.err += "CVN-ELEVATION-CANCELLED:" + message + "\r\n";
        return 1223;
    };
    const std::string exe = (*start)[0].text;
    if (!iequals(exe, POWERSHELL_EXE))
        return cancelled("This command cannot be run due to the error: The system cannot find the file specified.");
    const char* enc = std::getenv("CVN_BROKER_ENCODED");
    if (!enc || !*enc)
        return cancelled("Cannot validate argument on parameter 'ArgumentList'. The argument is null, empty, or an "
                         "element of the argument collection contains a null value. Supply a collection that does not "
                         "contain any null values and then try the command again.");
    const std::vector<std::string> elevated_args = {"-NoProfile",       "-NonInteractive", "-WindowStyle",    "Hidden",
                                                    "-ExecutionPolicy", "Bypass",          "-EncodedCommand", enc};
    std::vector<std::string> full = {exe};
    full.insert(full.end(), elevated_args.begin(), elevated_args.end());
    if (windows_command_line_length(full) >= WINDOWS_COMMAND_LINE_LIMIT)
        return cancelled("This command cannot be run due to the error: The filename or extension is too long.");
    const std::string uac = session.fault_text("uac", "accept");
    if (uac == "decline")
        return cancelled("This command cannot be run due to the error: The operation was canceled by the user.");
    if (uac == "hang")
    {
        // Nobody answers the prompt; the caller's time-out ends this process.
        while (true)
            QThread::sleep(1);
    }
    // Test runs only ("elevated_delay": seconds): the user takes this long to answer the prompt, so a test can
    // hold a transaction open.
    if (std::getenv("CVN_TEST") != nullptr && session.faults().contains("elevated_delay") &&
        session.faults()["elevated_delay"].is_number())
    {
        const double seconds = session.faults()["elevated_delay"].get<double>();
        if (seconds > 0 && seconds < 3600)
            QThread::msleep(static_cast<unsigned long>(seconds * 1000));
    }
    // The elevated child runs hidden: its output goes nowhere, only its exit code returns.
    Session elevated(session.store);
    elevated.elevated = true;
    elevated.load();
    Output hidden;
    return run_powershell(elevated_args, elevated, hidden);
}

int signature_batch(const Session& session, const Lines& raw, std::size_t i, Output& output)
{
    Lines lines(raw.begin() + static_cast<std::ptrdiff_t>(i), raw.end());
    lines = trimmed_block(lines);
    const std::string text = join(lines);
    for (const char* part : {"Test-Path -LiteralPath $p -PathType Leaf",
                             "Get-AuthenticodeSignature -LiteralPath $p "
                             "-ErrorAction Stop",
                             "'missing'", "'error'", "$out"})
        if (!contains(text, part))
            unknown("a signature batch without " + std::string(part));
    std::optional<PsValue> paths;
    std::optional<std::int64_t> depth;
    for (const auto& line : lines)
    {
        if (auto m = line_match(line, "$paths = %V"))
            paths = (*m)[0];
        if (auto m = line_match(line, "ConvertTo-Json @($out) -Depth %I"))
            depth = (*m)[0].integer;
    }
    if (!paths || !depth)
        unknown("a signature batch without its path list or output line");
    std::vector<PsValue> items = paths->kind == PsValue::Kind::Array ? paths->items : std::vector<PsValue>{*paths};
    json rows = json::array();
    for (const auto& p : items)
    {
        const std::string path = to_text(p);
        json row = json::object();
        row["Path"] = path;
        if (!file_exists(session, path))
        {
            row["Status"] = "missing";
            row["Signer"] = nullptr;
        }
        else
        {
            const json sig = authenticode(session, path);
            const std::string status = sig.value("status", "UnknownError");
            if (status == "error")
            {
                row["Status"] = "error";
                row["Signer"] = nullptr;
            }
            else
            {
                row["Status"] = status;
                row["Signer"] = sig.contains("signer") ? sig["signer"] : json(nullptr);
            }
        }
        rows.push_back(std::move(row));
    }
    output.out += convert_to_json(rows, static_cast<int>(*depth), false) + "\r\n";
    return 0;
}

int shortcut_command(const Session& session, const std::string& text, Output& output)
{
    auto m = match_template(text, "$ErrorActionPreference='Stop'; "
                                  "$s = (New-Object -ComObject WScript.Shell).CreateShortcut(%S); $s.TargetPath = %S; "
                                  "$s.Arguments = %S; $s.WorkingDirectory = %S; $s.Description = %S; $s.Save()");
    if (!m)
        return -1;
    if (session.constrained_language())
    {
        output.err += PsError("Cannot create type. Only core types are supported in this language mode.", "New-Object",
                              "PermissionDenied: (:) [New-Object], PSNotSupportedException",
                              "CannotCreateTypeConstrainedLanguage,Microsoft.PowerShell.Commands.NewObjectCommand")
                          .record();
        return 1;
    }
    const std::string lnk = (*m)[0].text;
    json shortcut = json{{"target", (*m)[1].text},
                         {"arguments", (*m)[2].text},
                         {"working_directory", (*m)[3].text},
                         {"description", (*m)[4].text}};
    FILE* f = (!lnk.empty() && lnk[0] == '/') ? std::fopen(lnk.c_str(), "wb") : nullptr;
    if (!f)
    {
        output.err +=
            PsError("Exception calling \"Save\" with \"0\" argument(s): \"Unable to save shortcut \"" + lnk + "\".\"",
                    {}, "NotSpecified: (:) [], MethodInvocationException", "ComMethodTargetInvocation")
                .record();
        return 1;
    }
    // A stand-in for the binary shell link: what it points at, readable.
    const std::string body = shortcut.dump(2) + "\n";
    std::fwrite(body.data(), 1, body.size(), f);
    std::fclose(f);
    return 0;
}

std::string unknown_record(const std::string& what)
{
    return PsError("The stand-in does not recognise this script (" + what +
                       "). Windows PowerShell would run it; the stand-in cannot tell what it would do, so it runs "
                       "none of it.",
                   "cvn-sim", "NotImplemented: (:) [], UnknownScript", "UnknownScript")
        .record();
}

bool option_is(const std::string& arg, const char* full, std::initializer_list<const char*> aliases = {})
{
    if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/'))
        return false;
    const std::string name = arg.substr(1);
    for (const char* a : aliases)
        if (iequals(name, a))
            return true;
    const std::string f(full);
    return name.size() <= f.size() && iequals(name, f.substr(0, name.size()));
}
} // namespace

int run_encoded_script(const std::string& script, Session& session, Output& output)
{
    const std::string pin(MODULE_PATH_PIN);
    if (script.compare(0, pin.size(), pin) != 0)
    {
        output.err += PsError("The encoded script does not begin with the module-path pin $env:PSModulePath = "
                              "\"$PSHOME\\Modules\" and a CR LF line end; the stand-in refuses to run it.",
                              "cvn-sim", "SecurityError: (:) [], PinMissing", "PinMissing")
                          .record();
        return 1;
    }
    const Lines lines = split_lines(std::string_view(script).substr(pin.size()));
    std::size_t i = 0;
    bool prolog = false;
    if (i < lines.size() &&
        line_is(lines[i], "try { [Console]::OutputEncoding=[System.Text.Encoding]::UTF8 } catch {}"))
    {
        prolog = true;
        ++i;
    }
    // In Constrained Language Mode the assignment is refused and swallowed.
    output.utf8 = prolog && !session.constrained_language();
    try
    {
        // A script with nothing in it runs as PowerShell runs it: no output, exit code 0.
        if (std::all_of(lines.begin() + static_cast<std::ptrdiff_t>(i), lines.end(),
                        [](const std::string& l) { return trim(l).empty(); }))
            return 0;
        const std::string first = i < lines.size() ? trim(lines[i]) : std::string();
        const std::string second = i + 1 < lines.size() ? trim(lines[i + 1]) : std::string();
        if (first == "# CVN-BULK-READ")
            return bulk_read(session, lines, i + 1, output);
        if (line_is(first, "$ErrorActionPreference='Stop'") && line_is(second, "$__cvn = & {"))
            return run_json_wrapper(session, lines, i + 1, output);
        if (line_is(first, "try {") && line_is(second, "$enc = $env:CVN_BROKER_ENCODED"))
            return elevation_launcher(session, lines, i, output);
        if (line_is(first, "$ErrorActionPreference='Stop'") && !contains(join(lines), "Get-AuthenticodeSignature"))
            return elevated_script(session, lines, i, output);
        if (contains(join(lines), "Get-AuthenticodeSignature"))
            return signature_batch(session, lines, i, output);
        unknown("script beginning " + (first.empty() ? std::string("<empty>") : first));
    }
    catch (const PsError& e)
    {
        output.err += e.record();
        return 1;
    }
    catch (const UnknownScript& e)
    {
        output.err += unknown_record(e.what());
        return 1;
    }
}

int run_powershell(const std::vector<std::string>& args, Session& session, Output& output)
{
    std::optional<std::string> encoded;
    std::optional<std::string> command;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const std::string& a = args[i];
        const auto value = [&](const char* option) -> std::optional<std::string> {
            if (i + 1 >= args.size())
            {
                output.err += "Missing argument for parameter " + std::string(option) + ".\r\n";
                return std::nullopt;
            }
            return args[++i];
        };
        if (option_is(a, "NoProfile", {"nop"}) || option_is(a, "NonInteractive", {"noni"}) || option_is(a, "NoLogo") ||
            option_is(a, "Sta") || option_is(a, "Mta"))
            continue;
        if (option_is(a, "ExecutionPolicy", {"ep", "ex"}))
        {
            const auto policy = value("-ExecutionPolicy");
            if (!policy)
                return 1;
            bool known = false;
            for (const char* p :
                 {"Bypass", "Unrestricted", "RemoteSigned", "AllSigned", "Restricted", "Default", "Undefined"})
                known = known || iequals(*policy, p);
            if (!known)
            {
                output.err += "Invalid argument '" + *policy + "' to -ExecutionPolicy.\r\n";
                return 1;
            }
            continue;
        }
        if (option_is(a, "WindowStyle", {"w"}))
        {
            if (!value("-WindowStyle"))
                return 1;
            continue;
        }
        if (option_is(a, "EncodedCommand", {"e", "ec", "enc"}))
        {
            encoded = value("-EncodedCommand");
            if (!encoded)
                return 1;
            continue;
        }
        if (option_is(a, "Command", {"c"}))
        {
            std::string text;
            for (std::size_t j = i + 1; j < args.size(); ++j)
                text += (text.empty() ? "" : " ") + args[j];
            command = text;
            break;
        }
        output.err += "cvn-sim : The stand-in does not support the powershell.exe argument '" + a + "'.\r\n";
        return 1;
    }
    if (encoded && command)
    {
        output.err += "Cannot process the command because -EncodedCommand and -Command are both given.\r\n";
        return 1;
    }
    if (encoded)
    {
        const auto script = decode_encoded_command(*encoded);
        if (!script)
        {
            output.err += "Cannot process the command because the value specified with -EncodedCommand is not "
                          "properly encoded. The value must be Base64 encoded.\r\n";
            return 1;
        }
        return run_encoded_script(*script, session, output);
    }
    if (command)
    {
        const int rc = shortcut_command(session, trim(*command), output);
        if (rc >= 0)
            return rc;
        output.err += unknown_record("command " + trim(*command).substr(0, 120));
        return 1;
    }
    output.err += "cvn-sim : Nothing to run: the stand-in needs -EncodedCommand or -Command.\r\n";
    return 1;
}
} // namespace cvn::sim
