#include "util/report.h"

#include "model/product.h"
#include "model/repr.h"
#include "model/text.h"
#include "util/atomic_file.h"
#include "util/timefmt.h"

#include <QString>

#include <array>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace cvn::util
{
namespace
{
// Machine facts in report order, with the label the HTML page shows for each.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> MACHINE_FIELDS{{
    {"os_caption", "OS"},
    {"os_build", "Build"},
    {"edition_id", "Edition"},
    {"is_server", "Server"},
    {"am_product_version", "Defender version"},
    {"am_running_mode", "Running mode"},
    {"is_elevated", "Elevated"},
}};

constexpr std::string_view HTML_STYLE =
    "body{font-family:'Segoe UI',Arial,sans-serif;margin:2rem;color:#1b1b1b}"
    "h1{font-size:1.4rem}"
    "h2{font-size:1.1rem;border-bottom:1px solid #d0d0d0;padding-bottom:.2rem;margin-top:1.6rem}"
    "table{width:100%;border-collapse:collapse}"
    "th,td{border:1px solid #d0d0d0;padding:.35rem .5rem;text-align:left;vertical-align:top;"
    "overflow-wrap:anywhere}"
    "th{background:#eeeeee;white-space:nowrap}"
    ".ok{color:#1e7b34}.warn{color:#a86400}.bad{color:#b3261e}.muted{color:#6b6b6b}"
    ".nowrap{white-space:nowrap}";

// Short cells (times, modes, numbers) stay on one line; long paths and names may wrap anywhere.
constexpr std::string_view NOWRAP = "nowrap";

// A member of a map, null when the value is no map or lacks the key: rendering never fails on a missing key.
const json& member(const json& object, std::string_view key)
{
    static const json null_value;
    if (!object.is_object())
        return null_value;
    const auto it = object.find(key);
    return it == object.end() ? null_value : *it;
}

const json& list_member(const json& object, std::string_view key)
{
    static const json empty_list = json::array();
    const json& value = member(object, key);
    return value.is_array() ? value : empty_list;
}

std::string valid_utf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

// A setting's display name: its label, else its key.
std::string row_name(const json& row)
{
    std::string name = cell_text(member(row, "label"));
    return name.empty() ? cell_text(member(row, "key")) : name;
}

bool is_configured(const json& row)
{
    const json& value = member(row, "configured");
    return value.is_boolean() && value.get<bool>();
}

// ---- CSV ----

bool is_formula_start(char32_t c)
{
    return c == U'=' || c == U'+' || c == U'-' || c == U'@' || c == U'\t' || c == U'\r' || c == U'\n';
}

// Spreadsheets run a cell that starts with a formula character, and some skip leading blanks first; an
// apostrophe in front makes them show the text instead.
std::string spreadsheet_safe(const std::string& text)
{
    const QString value = QString::fromStdString(text);
    const QList<uint> chars = value.toUcs4();
    for (const uint c : chars)
    {
        if (is_formula_start(c))
            return "'" + text;
        if (!QChar::isSpace(c))
            break;
    }
    return text;
}

std::string csv_field(const json& value)
{
    const std::string text = spreadsheet_safe(cell_text(value));
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text)
    {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

void csv_row(std::string& out, std::initializer_list<json> cells)
{
    bool first = true;
    for (const json& cell : cells)
    {
        if (!first)
            out += ',';
        first = false;
        out += csv_field(cell);
    }
    out += '\n';
}

// ---- HTML ----

std::string html_escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
    {
        const auto byte = static_cast<unsigned char>(c);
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
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#x27;";
            break;
        default:
            // Control characters have no place in an HTML or XML document; show that something was there.
            if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7f)
                out += "\xEF\xBF\xBD";
            else
                out += c;
        }
    }
    return out;
}

std::string html_cell(std::string_view tag, const std::string& text, std::string_view css_class = {})
{
    std::string out = "<" + std::string(tag);
    if (!css_class.empty())
        out += " class='" + std::string(css_class) + "'";
    out += ">" + html_escape(text) + "</" + std::string(tag) + ">";
    return out;
}

void html_table(std::string& out, std::initializer_list<std::string_view> headers,
                const std::vector<std::vector<std::pair<std::string, std::string_view>>>& rows)
{
    out += "<table><thead><tr>";
    for (const std::string_view header : headers)
        out += html_cell("th", std::string(header));
    out += "</tr></thead><tbody>";
    for (const auto& row : rows)
    {
        out += "<tr>";
        for (const auto& [text, css_class] : row)
            out += html_cell("td", text, css_class);
        out += "</tr>";
    }
    out += "</tbody></table>";
}

// The colour of a setting's current value follows its posture.
std::string_view posture_class(const json& row)
{
    const std::string posture = cell_text(member(row, "posture"));
    if (posture == "good")
        return "ok";
    if (posture == "audit" || posture == "warn")
        return "warn";
    if (posture == "bad")
        return "bad";
    if (posture == "readonly")
        return "muted";
    return {};
}

} // namespace

std::string cell_text(const json& value)
{
    if (value.is_null() || value.is_discarded())
        return {};
    if (value.is_boolean())
        return value.get<bool>() ? "yes" : "no";
    if (value.is_string())
        return valid_utf8(value.get<std::string>());
    return valid_utf8(model::repr(value));
}

namespace
{
// A change-log result as the report's reader says it.
std::string result_text(const json& result)
{
    return result == json(RESULT_NOT_EFFECTIVE) ? std::string("not effective") : cell_text(result);
}
} // namespace

json build_report(const json& state, const std::optional<std::vector<ChangeEntry>>& changes,
                  const std::optional<json>& events, const std::optional<std::string>& generated_at)
{
    json machine = json::object();
    const json& capability = member(state, "capability");
    for (const auto& [key, label] : MACHINE_FIELDS)
        machine[std::string(key)] = member(capability, key);

    json change_rows = json::array();
    if (changes)
    {
        for (const ChangeEntry& entry : *changes)
            change_rows.push_back(entry.to_dict());
    }

    json report = json::object();
    report["tool"] = model::PRODUCT_NAME;
    report["version"] = model::PROGRAM_VERSION;
    report["generated_at"] = generated_at ? *generated_at : local_timestamp_now();
    report["machine"] = std::move(machine);
    report["settings"] = list_member(state, "settings");
    report["asr"] = list_member(state, "asr_config");
    if (events)
        report["events"] = events->is_array() ? *events : json::array();
    else
        report["events"] = list_member(state, "events");
    report["changes"] = std::move(change_rows);
    return report;
}

std::string to_json(const json& report)
{
    return report.dump(2, ' ', false, json::error_handler_t::replace);
}

std::string to_csv(const json& report)
{
    std::string out;
    csv_row(out, {"section", "name", "state", "current", "recommended", "detail"});
    for (const json& row : list_member(report, "settings"))
        csv_row(out, {"setting", row_name(row), member(row, "state"), member(row, "current"),
                      member(row, "recommended"), member(row, "category")});
    for (const json& row : list_member(report, "asr"))
        csv_row(out, {"asr", member(row, "name"), is_configured(row) ? "configured" : "not configured",
                      member(row, "action"), member(row, "recommended"), "guid=" + cell_text(member(row, "guid"))});
    for (const json& event : list_member(report, "events"))
        csv_row(out, {"asr-event", member(event, "rule_name"), member(event, "mode"), member(event, "process_name"), "",
                      member(event, "path")});
    return out;
}

std::string to_html(const json& report)
{
    const std::string product = cell_text(member(report, "tool"));
    std::string out = "<!doctype html><html lang='en'><head><meta charset='utf-8'>";
    out += "<title>" + html_escape(product + " report") + "</title>";
    out += "<style>" + std::string(HTML_STYLE) + "</style></head><body>";
    out += "<h1>" + html_escape(product) + " &mdash; hardening report</h1>";
    out += "<p class='muted'>Version " + html_escape(cell_text(member(report, "version"))) + " &middot; generated " +
           html_escape(format_local(member(report, "generated_at"))) + "</p>";

    out += "<h2>Machine</h2><table><tbody>";
    const json& machine = member(report, "machine");
    for (const auto& [key, label] : MACHINE_FIELDS)
        out +=
            "<tr>" + html_cell("th", std::string(label)) + html_cell("td", cell_text(member(machine, key))) + "</tr>";
    out += "</tbody></table>";

    std::vector<std::vector<std::pair<std::string, std::string_view>>> rows;
    for (const json& row : list_member(report, "settings"))
        rows.push_back({{row_name(row), {}},
                        {cell_text(member(row, "state")), {}},
                        {cell_text(member(row, "current")), posture_class(row)},
                        {cell_text(member(row, "recommended")), {}}});
    out += "<h2>Settings</h2>";
    html_table(out, {"Setting", "State", "Current", "Recommended"}, rows);

    rows.clear();
    for (const json& row : list_member(report, "asr"))
        rows.push_back({{cell_text(member(row, "number")), NOWRAP},
                        {cell_text(member(row, "name")), {}},
                        {cell_text(member(row, "action")), {}},
                        {cell_text(member(row, "recommended")), {}}});
    out += "<h2>ASR rules</h2>";
    html_table(out, {"#", "Rule", "Action", "Recommended"}, rows);

    const json& events = list_member(report, "events");
    if (!events.empty())
    {
        rows.clear();
        for (const json& event : events)
            rows.push_back({{cell_text(member(event, "mode")), NOWRAP},
                            {format_local(member(event, "time_created")), NOWRAP},
                            {cell_text(member(event, "rule_name")), {}},
                            {cell_text(member(event, "process_name")), {}},
                            {cell_text(member(event, "path")), {}}});
        out += "<h2>ASR events</h2>";
        html_table(out, {"Mode", "Time", "Rule", "Process", "Path"}, rows);
    }

    const json& changes = list_member(report, "changes");
    if (!changes.empty())
    {
        rows.clear();
        for (const json& change : changes)
            rows.push_back({{format_local(member(change, "ts")), NOWRAP},
                            {cell_text(member(change, "setting")), {}},
                            {cell_text(member(change, "oldValue")), {}},
                            {cell_text(member(change, "newValue")), {}},
                            {result_text(member(change, "result")), {}}});
        out += "<h2>Changes applied</h2>";
        html_table(out, {"Time", "Setting", "Old", "New", "Result"}, rows);
    }

    out += "</body></html>";
    return out;
}

std::string report_format_for(const std::filesystem::path& path)
{
    std::string ending = model::path_text(path.extension());
    if (ending.starts_with('.'))
        ending.erase(0, 1);
    ending = model::ascii_lower(ending);
    return ending == "htm" ? std::string(REPORT_FORMAT_HTML) : ending;
}

std::string export_report(const json& report, const std::filesystem::path& path, std::string_view format)
{
    const std::string chosen = model::ascii_lower(format);
    std::string text;
    if (chosen == REPORT_FORMAT_JSON)
        text = to_json(report);
    else if (chosen == REPORT_FORMAT_CSV)
        text = to_csv(report);
    else if (chosen == REPORT_FORMAT_HTML)
        text = to_html(report);
    else
        throw std::invalid_argument("Unknown report format: " + model::repr_text(format) + " (json|csv|html)");

    try
    {
        write_file_atomic(path, text);
    }
    catch (const std::system_error& error)
    {
        throw std::runtime_error(model::path_text(path) + ": " + error.code().message());
    }
    return text;
}
} // namespace cvn::util
