#include "util/report.h"

#include "i18n.h"
#include "model/asr_rules.h"
#include "model/product.h"
#include "model/repr.h"
#include "model/settings_schema.h"
#include "model/text.h"
#include "util/atomic_file.h"
#include "util/display_text.h"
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
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> MACHINE_FIELDS{{
    {"computer_name", "Computer"},
    {"domain", "Domain"},
    {"workgroup", "Workgroup"},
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

using i18n::tr;

// Whether a setting meets the recommendation: its posture says so; null when that is not known.
json setting_compliant(const json& row)
{
    const std::string posture = cell_text(member(row, "posture"));
    if (posture == model::POSTURE_GOOD)
        return true;
    if (posture == model::POSTURE_BAD || posture == model::POSTURE_AUDIT)
        return false;
    return nullptr;
}

// Whether a rule's mode is at least the recommended one; null without a recommendation or a readable mode.
json rule_compliant(const json& row)
{
    const json& recommended = member(row, "recommended");
    const json& action = member(row, "action");
    if (!recommended.is_string() || !action.is_string() || !model::action_to_int(action.get<std::string>()))
        return nullptr;
    return model::action_rank(action.get<std::string>()) >= model::action_rank(recommended.get<std::string>());
}

std::string words_of_setting(const json& row, const json& value)
{
    const model::Setting* setting = model::setting_by_key(cell_text(member(row, "key")));
    if (setting == nullptr)
        return cell_text(value);
    return i18n::feature_state_text(*setting, value);
}

// "words (raw)" when the words say something the raw value does not.
std::string words_and_raw(const std::string& words, const json& raw)
{
    const std::string text = cell_text(raw);
    if (words.empty())
        return text;
    return raw.is_boolean() || text.empty() || text == words ? words : words + " (" + text + ")";
}

// A setting's "enforcement" member when the machine does not enforce its mode (Network Protection on Windows Server
// without the opt-in) or that is unknown; else null.
const json& unenforced(const json& row)
{
    static const json null_value;
    const json& enforcement = member(row, "enforcement");
    return enforcement.is_object() && member(enforcement, "enforced") != json(true) ? enforcement : null_value;
}

// The finding and the step that would change it, as one text.
std::string enforcement_text(const json& enforcement)
{
    std::string text = cell_text(member(enforcement, "finding"));
    if (const std::string advice = cell_text(member(enforcement, "advice")); !advice.empty())
        text += "; " + advice;
    return text;
}

std::string compliant_text(const json& compliant)
{
    if (!compliant.is_boolean())
        return tr("unknown");
    return compliant.get<bool>() ? tr("yes") : tr("no");
}

// A change's target as its reader says it: the rule's or the setting's name instead of its key.
std::string change_target(const std::string& key)
{
    if (key.starts_with("asr:"))
    {
        if (const std::optional<model::AsrRule> rule = model::rule_by_guid(key.substr(4)))
            return i18n::asr_rule_name(rule->guid, rule->name);
    }
    if (const model::Setting* setting = model::setting_by_key(key))
        return i18n::setting_label(setting->key, setting->label);
    return key;
}

// A change-log text as a cell shows it: the file is the user's to edit, so a planted text is shortened.
std::string log_text(const std::string& text)
{
    return shorten_for_display(text);
}

std::string log_text(const json& value)
{
    return log_text(cell_text(value));
}

// A change's target, with the mark of the program's own self-lockout exclusions when the line is about one.
std::string marked_target(const json& change)
{
    std::string target = log_text(member(change, "target"));
    const json& own = member(change, "self_guard");
    if (own.is_boolean() && own.get<bool>())
        target += " (" + i18n::self_guard_mark() + ")";
    return target;
}

std::string machine_label(std::string_view key)
{
    for (const auto& [k, label] : MACHINE_FIELDS)
    {
        if (k == key)
            return tr(std::string(label));
    }
    return std::string(key);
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

// A setting's state as the report shows it: the words of a failed policy read in place of "managed".
std::string state_text(const json& row)
{
    const json& note = member(row, "policy_note");
    return note.is_string() ? note.get<std::string>() : cell_text(member(row, "state"));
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
    return result == json(RESULT_NOT_EFFECTIVE) ? i18n::tr("not effective") : log_text(result);
}

// The report's count of change-log lines not read, as changelog_damage_notes words it.
std::vector<std::string> damage_notes(const json& report)
{
    const json& damage = member(report, "changelog_damage");
    ChangeLogDamage counts;
    if (const json& lines = member(damage, "unreadable_lines"); lines.is_number_unsigned())
        counts.unreadable_lines = lines.get<std::size_t>();
    counts.last_line_cut = member(damage, "last_line_cut") == json(true);
    return changelog_damage_notes(counts);
}
} // namespace

json build_report(const json& state, const std::optional<std::vector<ChangeEntry>>& changes,
                  const std::optional<json>& events, const std::optional<std::string>& generated_at,
                  const std::function<bool(const ChangeEntry&)>& own_change, const ChangeLogDamage& changes_damage)
{
    json machine = json::object();
    const json& capability = member(state, "capability");
    for (const auto& [key, label] : MACHINE_FIELDS)
        machine[std::string(key)] = member(capability, key);

    json change_rows = json::array();
    if (changes)
    {
        for (const ChangeEntry& entry : *changes)
        {
            json row = entry.to_dict();
            row["self_guard"] = own_change && own_change(entry);
            change_rows.push_back(std::move(row));
        }
    }

    std::size_t checked = 0;
    std::size_t compliant = 0;
    const auto count = [&](const json& verdict) {
        if (!verdict.is_boolean())
            return;
        ++checked;
        compliant += verdict.get<bool>() ? 1 : 0;
    };
    // A failed policy read makes every value count as managed although no policy may exist: such a row says so
    // in place of "managed".
    const json& policy_error = member(state, "policy_read_error");
    json settings = json::array();
    for (json row : list_member(state, "settings"))
    {
        if (!row.is_object())
            continue;
        if (policy_error.is_string() && cell_text(member(row, "state")) == "managed")
            row["policy_note"] = i18n::policy_unknown_text(policy_error.get<std::string>());
        row["compliant"] = setting_compliant(row);
        row["current_text"] = words_of_setting(row, member(row, "current"));
        row["recommended_text"] = words_of_setting(row, member(row, "recommended"));
        count(row["compliant"]);
        settings.push_back(std::move(row));
    }
    json rules = json::array();
    for (json row : list_member(state, "asr_config"))
    {
        if (!row.is_object())
            continue;
        row["compliant"] = rule_compliant(row);
        row["action_text"] = i18n::asr_mode_text(member(row, "action"));
        row["recommended_text"] = member(row, "recommended").is_string()
                                      ? json(i18n::asr_mode_text(member(row, "recommended")))
                                      : json(nullptr);
        count(row["compliant"]);
        rules.push_back(std::move(row));
    }
    for (json& change : change_rows)
        change["target"] = change_target(cell_text(member(change, "setting")));

    json report = json::object();
    report["tool"] = model::PRODUCT_NAME;
    report["version"] = model::PROGRAM_VERSION;
    report["generated_at"] = generated_at ? *generated_at : local_timestamp_now();
    // The moment the machine was read, which a report is evidence of.
    report["read_at"] = member(state, "generated_at");
    report["machine"] = std::move(machine);
    report["summary"] =
        json{{"compliant", compliant},
             {"checked", checked},
             {"score_percent", checked == 0 ? json(nullptr) : json((compliant * 100 + checked / 2) / checked)}};
    report["policy_read_error"] = policy_error.is_string() ? policy_error : json(nullptr);
    report["settings"] = std::move(settings);
    report["asr"] = std::move(rules);
    if (events)
        report["events"] = events->is_array() ? *events : json::array();
    else
        report["events"] = list_member(state, "events");
    report["changes"] = std::move(change_rows);
    report["changelog_damage"] = changes_damage.to_dict();
    return report;
}

std::string to_json(const json& report)
{
    return report.dump(2, ' ', false, json::error_handler_t::replace);
}

namespace
{
std::string score_text(const json& report)
{
    const json& summary = member(report, "summary");
    const json& percent = member(summary, "score_percent");
    return model::fill(tr("{compliant} of {checked} compliant ({percent})"),
                       {{"compliant", cell_text(member(summary, "compliant"))},
                        {"checked", cell_text(member(summary, "checked"))},
                        {"percent", percent.is_null() ? tr("unknown") : cell_text(percent) + "%"}});
}
} // namespace

std::string to_csv(const json& report)
{
    std::string out;
    csv_row(out,
            {tr("section"), tr("name"), tr("state"), tr("current"), tr("recommended"), tr("detail"), tr("compliant")});
    const json& machine = member(report, "machine");
    for (const auto& [key, label] : MACHINE_FIELDS)
        csv_row(out, {"machine", machine_label(key), "", member(machine, key), "", "", ""});
    csv_row(out, {"machine", tr("Read at"), "", format_local(member(report, "read_at")), "", "", ""});
    csv_row(out, {"summary", tr("Score"), "", score_text(report), "", "", ""});
    for (const json& row : list_member(report, "settings"))
        csv_row(out, {"setting", row_name(row), state_text(row),
                      words_and_raw(cell_text(member(row, "current_text")), member(row, "current")),
                      words_and_raw(cell_text(member(row, "recommended_text")), member(row, "recommended")),
                      member(row, "category"), compliant_text(member(row, "compliant"))});
    // A mode the machine does not enforce gets a row of its own kind, so the setting rows keep their form.
    for (const json& row : list_member(report, "settings"))
        if (const json& enforcement = unenforced(row); !enforcement.is_null())
            csv_row(out, {"setting-enforcement", row_name(row), member(enforcement, "verdict"),
                          words_and_raw(cell_text(member(row, "current_text")), member(row, "current")), "",
                          enforcement_text(enforcement), compliant_text(member(row, "compliant"))});
    for (const json& row : list_member(report, "asr"))
        csv_row(out, {"asr", member(row, "name"), is_configured(row) ? tr("configured") : tr("not configured"),
                      words_and_raw(cell_text(member(row, "action_text")), member(row, "action")),
                      words_and_raw(cell_text(member(row, "recommended_text")), member(row, "recommended")),
                      "guid=" + cell_text(member(row, "guid")), compliant_text(member(row, "compliant"))});
    for (const json& event : list_member(report, "events"))
        csv_row(out, {"asr-event", member(event, "rule_name"), member(event, "mode"), member(event, "process_name"), "",
                      member(event, "path"), ""});
    for (const json& change : list_member(report, "changes"))
        csv_row(out, {"change", marked_target(change), result_text(member(change, "result")),
                      log_text(member(change, "newValue")), "", log_text(format_local(member(change, "ts"))), ""});
    for (const std::string& note : damage_notes(report))
        csv_row(out, {"change-log", tr("Not read"), "", "", "", note, ""});
    return out;
}

std::string to_html(const json& report)
{
    const std::string product = cell_text(member(report, "tool"));
    std::string out =
        "<!doctype html><html lang='" + html_escape(i18n::current_lang()) + "'><head><meta charset='utf-8'>";
    out += "<title>" + html_escape(model::fill(tr("{product} report"), {{"product", product}})) + "</title>";
    out += "<style>" + std::string(HTML_STYLE) + "</style></head><body>";
    out += "<h1>" + html_escape(model::fill(tr("{product} — hardening report"), {{"product", product}})) + "</h1>";
    out += "<p class='muted'>" +
           html_escape(model::fill(tr("Version {version} · generated {time}"),
                                   {{"version", cell_text(member(report, "version"))},
                                    {"time", format_local(member(report, "generated_at"))}})) +
           "</p>";

    out += "<h2>" + html_escape(tr("Machine")) + "</h2><table><tbody>";
    const json& machine = member(report, "machine");
    for (const auto& [key, label] : MACHINE_FIELDS)
        out +=
            "<tr>" + html_cell("th", machine_label(key)) + html_cell("td", cell_text(member(machine, key))) + "</tr>";
    out += "<tr>" + html_cell("th", tr("Read at")) + html_cell("td", format_local(member(report, "read_at"))) + "</tr>";
    out += "<tr>" + html_cell("th", tr("Score")) + html_cell("td", score_text(report)) + "</tr>";
    out += "</tbody></table>";

    const auto verdict_class = [](const json& compliant) -> std::string_view {
        if (!compliant.is_boolean())
            return "muted";
        return compliant.get<bool>() ? "ok" : "bad";
    };
    std::vector<std::vector<std::pair<std::string, std::string_view>>> rows;
    for (const json& row : list_member(report, "settings"))
    {
        std::string current = words_and_raw(cell_text(member(row, "current_text")), member(row, "current"));
        if (const json& enforcement = unenforced(row); !enforcement.is_null())
            current += " - " + enforcement_text(enforcement);
        rows.push_back({{row_name(row), {}},
                        {state_text(row), {}},
                        {current, posture_class(row)},
                        {words_and_raw(cell_text(member(row, "recommended_text")), member(row, "recommended")), {}},
                        {compliant_text(member(row, "compliant")), verdict_class(member(row, "compliant"))}});
    }
    const std::string h_compliant = tr("Compliant");
    out += "<h2>" + html_escape(tr("Settings")) + "</h2>";
    const std::string h_setting = tr("Setting");
    const std::string h_state = tr("State");
    const std::string h_current = tr("Current");
    const std::string h_recommended = tr("Recommended");
    html_table(out, {h_setting, h_state, h_current, h_recommended, h_compliant}, rows);

    rows.clear();
    for (const json& row : list_member(report, "asr"))
        rows.push_back({{cell_text(member(row, "number")), NOWRAP},
                        {cell_text(member(row, "name")), {}},
                        {words_and_raw(cell_text(member(row, "action_text")), member(row, "action")), {}},
                        {words_and_raw(cell_text(member(row, "recommended_text")), member(row, "recommended")), {}},
                        {compliant_text(member(row, "compliant")), verdict_class(member(row, "compliant"))}});
    out += "<h2>" + html_escape(tr("ASR rules")) + "</h2>";
    const std::string h_rule = tr("Rule");
    const std::string h_action = tr("Action");
    html_table(out, {"#", h_rule, h_action, h_recommended, h_compliant}, rows);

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
        out += "<h2>" + html_escape(tr("ASR events")) + "</h2>";
        const std::string h_mode = tr("Mode");
        const std::string h_time = tr("Time");
        const std::string h_process = tr("Process");
        const std::string h_path = tr("Path");
        html_table(out, {h_mode, h_time, h_rule, h_process, h_path}, rows);
    }

    const json& changes = list_member(report, "changes");
    const std::vector<std::string> not_read = damage_notes(report);
    if (!changes.empty() || !not_read.empty())
        out += "<h2>" + html_escape(tr("Changes applied")) + "</h2>";
    // Said above the table: a damaged change-log must not pass for a short one.
    for (const std::string& note : not_read)
        out += "<p class='warn'>" + html_escape(note) + "</p>";
    if (!changes.empty())
    {
        rows.clear();
        for (const json& change : changes)
            rows.push_back({{log_text(format_local(member(change, "ts"))), NOWRAP},
                            {marked_target(change), {}},
                            {log_text(member(change, "oldValue")), {}},
                            {log_text(member(change, "newValue")), {}},
                            {result_text(member(change, "result")), {}}});
        const std::string h_time = tr("Time");
        const std::string h_old = tr("Old");
        const std::string h_new = tr("New");
        const std::string h_result = tr("Result");
        html_table(out, {h_time, h_setting, h_old, h_new, h_result}, rows);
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
