#include "targets.h"

#include "backend/asr.h"
#include "backend/events.h"
#include "cli/events_xml.h"
#include "json.h"
#include "model/profiles.h"
#include "model/text.h"
#include "util/changelog.h"
#include "util/exclusion_check.h"
#include "util/profile_file.h"
#include "util/snapshots.h"

#include "ps_literal.h"

#include <QString>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace cvn::fuzz
{
namespace
{
// A broken promise: reported like a crash, so the input is kept as a finding.
void require(bool condition, const char* what)
{
    if (condition)
        return;
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}
} // namespace

void profile_loader(std::string_view bytes)
{
    model::Profile profile;
    try
    {
        profile = util::profile_from_bytes(bytes);
    }
    catch (const std::invalid_argument&)
    {
        return;
    }
    (void)profile.to_json_dict().dump();
    std::string text;
    try
    {
        text = profile.to_file_text();
    }
    catch (const std::invalid_argument&)
    {
        // A text in the profile that is not UTF-8 cannot be written; the error says so.
        return;
    }
    // What the program writes, it reads back.
    try
    {
        (void)util::profile_from_bytes(text);
    }
    catch (const std::invalid_argument&)
    {
        require(false, "a written profile does not load");
    }
}

void changelog_lines(std::string_view bytes)
{
    for (const util::ChangeEntry& entry : util::parse_changelog(bytes).entries)
        (void)entry.to_dict().dump();
}

void snapshot_loader(std::string_view bytes)
{
    const json state = util::snapshot_state_of(bytes);
    require(state.is_object(), "a snapshot state that is not a map");
    (void)util::is_usable_snapshot_state(state);
    (void)state.dump();
}

void exclusion_check(std::string_view bytes)
{
    if (bytes.empty())
        return;
    static constexpr util::ExclusionList LISTS[]{util::ExclusionList::path,
                                                 util::ExclusionList::process,
                                                 util::ExclusionList::extension,
                                                 util::ExclusionList::ip,
                                                 util::ExclusionList::asr,
                                                 util::ExclusionList::cfa_allowed_app,
                                                 util::ExclusionList::cfa_protected_folder};
    const util::ExclusionList list = LISTS[static_cast<unsigned char>(bytes[0]) % std::size(LISTS)];
    const std::string_view entry = bytes.substr(1);
    const util::ExclusionVerdict verdict = util::check_exclusion(list, entry, util::standard_exclusion_context());
    require(!model::has_unsafe_characters(verdict.message), "a message with a control character");
    require(verdict.message.empty() == (verdict.verdict == util::Verdict::fine), "a message without a verdict");
    require(verdict.codes.empty() == (verdict.verdict == util::Verdict::fine), "codes without a verdict");
    // Judging what Defender will match gives no more than judging the entry: resolving is idempotent.
    if (!verdict.resolved.empty())
        require(util::normalize_windows_path(util::normalize_windows_path(verdict.resolved)) ==
                    util::normalize_windows_path(verdict.resolved),
                "normalising twice differs from normalising once");
}

void event_xml(std::string_view bytes)
{
    cli::XmlEvents events;
    cli::read_event_text("fuzz.xml", std::string(bytes), events);
}

namespace
{
// Whether UTF-8 text holds a character XML 1.0 does not allow (the C0 controls but tab, line feed and carriage
// return; U+FFFE, U+FFFF).
bool holds_forbidden_character(const std::string& text)
{
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return true;
        if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(text[i + 2]) == 0xBE || static_cast<unsigned char>(text[i + 2]) == 0xBF))
            return true;
    }
    return false;
}

bool any_forbidden_character(const json& value)
{
    if (value.is_string())
        return holds_forbidden_character(value.get_ref<const std::string&>());
    if (value.is_object())
    {
        for (const auto& [key, item] : value.items())
        {
            if (holds_forbidden_character(key) || any_forbidden_character(item))
                return true;
        }
    }
    if (value.is_array())
    {
        for (const json& item : value)
        {
            if (any_forbidden_character(item))
                return true;
        }
    }
    return false;
}
} // namespace

void operational_events(std::string_view bytes)
{
    // What the runner hands on is JSON text: valid UTF-8, whatever the child printed.
    const std::size_t nul = bytes.find('\0');
    const auto utf8 = [](std::string_view part) {
        return QString::fromUtf8(part.data(), static_cast<qsizetype>(part.size())).toStdString();
    };
    const std::string xml = utf8(bytes.substr(0, nul));
    json section = json::object();
    section["Xml"] = xml;
    if (nul != std::string_view::npos)
        section["Config"] = utf8(bytes.substr(nul + 1));
    static constexpr std::array<int, 8> ALL{1116, 1117, 1121, 1122, 1123, 1124, 1125, 1126};
    const backend::EventRead read = backend::read_operational_events(ALL, 200, section);
    require(read.status != backend::EventLogStatus::log_missing, "an export read as a missing log");
    (void)read.to_dict().dump();
    if (read.failed())
    {
        require(read.events.empty() && !read.error.empty(), "a failed read with events or without its reason");
        return;
    }
    require(read.events.size() + read.skipped == backend::split_event_elements(xml).size(),
            "an event neither read nor counted");
    for (const json& row : read.events)
    {
        require(row.is_object() && !row["EventId"].is_null(), "a row without its event id");
        require(!any_forbidden_character(row), "a character XML forbids in a row");
        for (const json& record : {backend::asr_event_record(row), backend::cfa_event_record(row),
                                   backend::detection_event_record(row), backend::np_event_record(row)})
            (void)record.dump();
    }
}

void ps_literal(std::string_view bytes)
{
    for (sim::ParseMode mode : {sim::ParseMode::Expression, sim::ParseMode::Argument})
    {
        try
        {
            (void)sim::to_text(sim::parse_value(bytes, mode));
        }
        catch (const sim::PsParseError&)
        {}
    }
    try
    {
        (void)sim::parse_command(bytes);
    }
    catch (const sim::PsParseError&)
    {}
}
} // namespace cvn::fuzz
