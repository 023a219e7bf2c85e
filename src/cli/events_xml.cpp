#include "cli/events_xml.h"

#include "backend/asr.h"
#include "backend/events.h"
#include "cli/cli.h"
#include "cli/format.h"
#include "i18n.h"
#include "model/settings_schema.h"
#include "model/text.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace cvn::cli
{
using i18n::tr;

namespace
{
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
// is looked at, so a file of broken elements costs time in proportion to its length.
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

// The refusal the event reader gives a document type, so a refused file is told from a broken one.
const std::string& doctype_refusal()
{
    static const std::string message = [] {
        try
        {
            backend::parse_event_xml("<!DOCTYPE Event><Event/>");
        }
        catch (const std::invalid_argument& e)
        {
            return std::string(e.what());
        }
        return std::string();
    }();
    return message;
}

// The family key of an event id, or empty for an id no family reads.
std::string family_of(const json& event_id)
{
    const auto id = model::convert_to_integer(event_id);
    if (!id || event_id.is_boolean())
        return {};
    auto in = [&id](auto ids) { return std::find(ids.begin(), ids.end(), *id) != ids.end(); };
    if (in(backend::ASR_EVENT_IDS))
        return "events";
    if (in(backend::CFA_EVENT_IDS))
        return "cfa_events";
    if (in(backend::DETECTION_EVENT_IDS))
        return "detections";
    if (in(backend::NP_EVENT_IDS))
        return "np_events";
    return {};
}

json record_of(const std::string& family, const backend::RawEventRow& row)
{
    if (family == "events")
    {
        json record = backend::asr_event_record(row);
        const json guid = record.value("rule_guid", json(nullptr));
        const json name = record.value("rule_name", json(nullptr));
        if (guid.is_string() && name.is_string() && !name.get<std::string>().empty())
            record["rule_name"] = i18n::asr_rule_name(guid.get<std::string>(), name.get<std::string>());
        return record;
    }
    if (family == "cfa_events")
        return backend::cfa_event_record(row);
    if (family == "detections")
        return backend::detection_event_record(row);
    return backend::np_event_record(row);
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
} // namespace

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
        out.push_back({std::string(text.substr(start, end - start)), lines.at(start)});
        start = end >= limit ? following : next_start(text, end);
    }
    return out;
}

std::string utf8_text(const std::string& bytes)
{
    return model::decode_file_text(bytes).text;
}

void read_event_text(const std::string& file, const std::string& bytes, XmlEvents& result)
{
    auto add = [&result](const backend::RawEventRow& row) {
        const std::string family = family_of(row.value("EventId", json(nullptr)));
        if (family.empty())
        {
            ++result.other_ids;
            return;
        }
        if (!result.families.contains(family))
            result.families[family] = json::array();
        result.families[family].push_back(record_of(family, row));
    };
    const std::string text = utf8_text(bytes);
    try
    {
        for (const backend::RawEventRow& row : backend::parse_event_xml_sequence(text))
            add(row);
        return;
    }
    catch (const std::invalid_argument& e)
    {
        if (e.what() == doctype_refusal() || next_start(text, 0) == std::string_view::npos)
        {
            result.problems.push_back(file + ": " + e.what());
            return;
        }
    }
    // One broken element must not cost the others: read them one by one.
    const std::vector<EventElement> elements = split_event_elements(text);
    for (std::size_t i = 0; i < elements.size(); ++i)
    {
        try
        {
            add(backend::parse_event_xml(elements[i].text));
        }
        catch (const std::invalid_argument& e)
        {
            result.problems.push_back(
                fill(tr("{file}: event {n} (line {line}): {error}"), {{"file", file},
                                                                      {"n", std::to_string(i + 1)},
                                                                      {"line", std::to_string(elements[i].line)},
                                                                      {"error", e.what()}}));
        }
    }
}

XmlEvents read_event_files(const std::vector<std::string>& files)
{
    XmlEvents result;
    for (const std::string& file : files)
    {
        std::ifstream in(path_from_utf8(file), std::ios::binary);
        if (!in)
        {
            result.problems.push_back(fill(tr("{file}: the file cannot be read"), {{"file", file}}));
            continue;
        }
        std::string bytes;
        char buffer[65536];
        while (bytes.size() <= EVENT_XML_FILE_CAP && (in.read(buffer, sizeof buffer) || in.gcount() > 0))
            bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (bytes.size() > EVENT_XML_FILE_CAP)
        {
            result.problems.push_back(fill(tr("{file}: larger than {n} MB, not read"),
                                           {{"file", file}, {"n", std::to_string(EVENT_XML_FILE_CAP >> 20)}}));
            continue;
        }
        read_event_text(file, bytes, result);
    }
    return result;
}
} // namespace cvn::cli
