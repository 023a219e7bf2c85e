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

} // namespace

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
    backend::EventXmlSequence sequence;
    try
    {
        sequence = backend::parse_event_xml_sequence(text);
    }
    catch (const std::invalid_argument& e)
    {
        result.problems.push_back(file + ": " + e.what());
        return;
    }
    for (const backend::RawEventRow& row : sequence.rows)
        add(row);
    // One broken element must not cost the others: each is named, the rest is read.
    for (const backend::EventXmlProblem& problem : sequence.problems)
        result.problems.push_back(
            fill(tr("{file}: event {n} (line {line}): {error}"), {{"file", file},
                                                                  {"n", std::to_string(problem.index + 1)},
                                                                  {"line", std::to_string(problem.line)},
                                                                  {"error", problem.message}}));
    result.skipped += sequence.problems.size();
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
