#include "targets.h"

#include "cli/events_xml.h"
#include "json.h"
#include "model/profiles.h"
#include "model/text.h"
#include "util/changelog.h"
#include "util/exclusion_check.h"
#include "util/profile_file.h"
#include "util/snapshots.h"

#include "ps_literal.h"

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
