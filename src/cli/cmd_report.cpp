// The compliance report: the whole state and the recent change-log written as HTML, JSON or CSV.
#include "cli/cli.h"
#include "cli/format.h"
#include "cli/output.h"
#include "controller.h"
#include "controller_flow.h"
#include "i18n.h"
#include "model/repr.h"
#include "model/text.h"
#include "util/changelog.h"
#include "util/report.h"

#include <algorithm>
#include <array>
#include <filesystem>

namespace cvn::cli
{
using i18n::tr;

namespace
{
// How many of the newest change-log entries a report carries.
constexpr int REPORT_CHANGES = 500;

constexpr std::array<std::string_view, 3> FORMATS{util::REPORT_FORMAT_HTML, util::REPORT_FORMAT_JSON,
                                                  util::REPORT_FORMAT_CSV};

bool known_format(const std::string& format)
{
    return std::find(FORMATS.begin(), FORMATS.end(), format) != FORMATS.end();
}

// --format as given, or what the file's ending asks for; an ending that names no format gives JSON, as in the
// desktop program.
std::string chosen_format(const std::optional<std::string>& option, const std::filesystem::path& path)
{
    if (option)
    {
        const std::string format = model::ascii_lower(*option);
        if (!known_format(format))
            throw UsageError(
                fill(tr("--format must be html, json or csv, not {value}"), {{"value", model::repr_text(*option)}}));
        return format;
    }
    const std::string format = util::report_format_for(path);
    return known_format(format) ? format : std::string(util::REPORT_FORMAT_JSON);
}
} // namespace

int cmd_report(const Invocation& inv)
{
    const std::string& file = inv.args.at(0);
    const std::filesystem::path path = path_from_utf8(file);
    const std::string format = chosen_format(inv.value("format"), path);

    const MachineState state = controller::read_state({.include_events = true});
    require_defender(state);
    const util::ChangeLog changes = util::with_verdicts(util::tail(REPORT_CHANGES));
    const json report = controller::compliance_report(state, changes);
    try
    {
        util::export_report(report, path, format);
    }
    catch (const std::exception& e)
    {
        complain(fill(tr("Could not write report: {error}"), {{"error", e.what()}}));
        return EXIT_FAILED;
    }
    say(fill(tr("Report written: {path} ({format})"), {{"path", file}, {"format", format}}));
    // The report says it too; whoever made it should not have to open it to learn that the log is damaged.
    for (const std::string& note : util::changelog_damage_notes(changes.damage))
        say(wrap_indented(note, ""));
    return EXIT_OK;
}
} // namespace cvn::cli
