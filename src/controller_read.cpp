// What the state reader tells people about a read that did not deliver every section: the one wording both
// front ends show, so the command line and the window never describe one failure in two ways.
#include "controller.h"

#include "i18n.h"
#include "model/text.h"

#include <algorithm>
#include <set>

namespace cvn::controller
{
namespace
{
using i18n::tr;

std::string joined(const std::vector<std::string>& parts)
{
    std::string out;
    for (const std::string& part : parts)
        out += (out.empty() ? "" : ", ") + part;
    return out;
}

// The line on the run as a whole, or nothing for a run that went to its end.
std::optional<std::string> run_line(const ReadFailure& failure)
{
    std::vector<std::string> names;
    for (const std::string& key : failure.unanswered)
        names.push_back(section_label(key));
    const std::string sections = joined(names);
    const std::string seconds = std::to_string(failure.timeout_s);
    switch (failure.ending)
    {
    case backend::BatchEnding::finished:
        return std::nullopt;
    case backend::BatchEnding::timed_out:
        if (names.empty())
            return model::fill(tr("The state read timed out after {seconds} s."), {{"seconds", seconds}});
        return model::fill(tr("The state read timed out after {seconds} s; no answer from {sections}."),
                           {{"seconds", seconds}, {"sections", sections}});
    case backend::BatchEnding::cancelled:
        return model::fill(tr("The state read was cancelled; not read: {sections}."), {{"sections", sections}});
    case backend::BatchEnding::not_available:
        return model::fill(tr("Windows PowerShell could not be started, so nothing was read: {error}"),
                           {{"error", failure.error}});
    case backend::BatchEnding::failed:
        if (names.empty())
            return model::fill(tr("The state read failed: {error}"), {{"error", failure.error}});
        return model::fill(tr("The state read failed ({error}); no answer from {sections}."),
                           {{"error", failure.error}, {"sections", sections}});
    }
    return std::nullopt;
}
} // namespace

std::string section_label(std::string_view key)
{
    static const std::pair<const char*, const char*> LABELS[] = {
        {"capability", "the machine's capabilities"},
        {"policy", "the policy settings"},
        {"status", "Defender's status"},
        {"prefs", "Defender's settings"},
        {"sac", "Smart App Control"},
        {"exploit", "the exploit protection settings"},
        {"events_asr", "the ASR rule events"},
        {"events_cfa", "the Controlled Folder Access events"},
        {"events_det", "the threat detections"},
        {"events_np", "the Network Protection events"},
        {"device_guard", "the Device Guard state (Credential Guard, memory integrity)"},
    };
    for (const auto& [k, label] : LABELS)
    {
        if (key == k)
            return tr(label);
    }
    return std::string(key);
}

std::string section_problem(std::string_view key, std::string_view error)
{
    return model::fill(tr("Could not read {what}: {error}"),
                       {{"what", section_label(key)}, {"error", std::string(error)}});
}

std::vector<std::string> read_problems(const MachineState& state)
{
    std::vector<std::string> out;
    std::set<std::string> told;
    if (state.read_failure)
    {
        if (std::optional<std::string> line = run_line(*state.read_failure))
            out.push_back(std::move(*line));
        told.insert(state.read_failure->unanswered.begin(), state.read_failure->unanswered.end());
    }
    if (state.failed_sections && state.failed_sections->is_object())
    {
        for (const auto& [key, message] : state.failed_sections->items())
        {
            if (told.count(key))
                continue;
            out.push_back(section_problem(key, message.is_string() ? message.get<std::string>() : message.dump()));
        }
    }
    return out;
}

std::vector<std::string> sections_lost(const MachineState& fresh, const MachineState& shown)
{
    std::vector<std::string> lost;
    if (!fresh.failed_sections || !fresh.failed_sections->is_object())
        return lost;
    const json none = json::object();
    const json& before = shown.failed_sections && shown.failed_sections->is_object() ? *shown.failed_sections : none;
    for (const auto& [key, message] : fresh.failed_sections->items())
    {
        if (!before.contains(key))
            lost.push_back(key);
    }
    return lost;
}
} // namespace cvn::controller
