// The fleet deployment script: a baseline (preset, profile file or this machine) and the lists an administrator
// chose to embed, rendered by the program's own generator and written as UTF-8 with a byte-order mark. The
// script never runs here.
#include "backend/deploy_script.h"
#include "backend/plan.h"
#include "backend/self_guard.h"
#include "cli/cli.h"
#include "cli/format.h"
#include "cli/output.h"
#include "controller.h"
#include "controller_flow.h"
#include "i18n.h"
#include "model/product.h"
#include "model/profiles.h"
#include "model/repr.h"
#include "model/script_export.h"
#include "model/settings_schema.h"

#include <QDate>
#include <QString>

#include <algorithm>
#include <array>
#include <filesystem>

namespace cvn::cli
{
using i18n::tr;

namespace
{
// The name the reference machine's baseline carries inside the script; fixed, so the script text does not
// depend on the language of the run that wrote it.
constexpr std::string_view REFERENCE_PROFILE_NAME = "Reference machine state";

struct AdditionName
{
    std::string_view name;
    bool model::AdditionsSelection::*flag;
};

constexpr std::array<AdditionName, 8> ADDITION_NAMES{{
    {"cfa-protected", &model::AdditionsSelection::cfa_protected},
    {"cfa-allowed", &model::AdditionsSelection::cfa_allowed},
    {"exclusion-paths", &model::AdditionsSelection::exclusion_paths},
    {"exclusion-extensions", &model::AdditionsSelection::exclusion_extensions},
    {"exclusion-processes", &model::AdditionsSelection::exclusion_processes},
    {"exclusion-ips", &model::AdditionsSelection::exclusion_ips},
    {"asr-only-exclusions", &model::AdditionsSelection::asr_only_exclusions},
    {"asr-rule-exclusions", &model::AdditionsSelection::asr_rule_exclusions},
}};

// The selection --add names. Throws UsageError for an unknown or empty name.
model::AdditionsSelection selection_of(const std::string& text)
{
    model::AdditionsSelection selection;
    std::size_t start = 0;
    while (true)
    {
        const std::size_t end = std::min(text.find(',', start), text.size());
        const std::string name = QString::fromStdString(text.substr(start, end - start)).trimmed().toStdString();
        const auto known = std::find_if(ADDITION_NAMES.begin(), ADDITION_NAMES.end(),
                                        [&name](const AdditionName& a) { return a.name == name; });
        if (known == ADDITION_NAMES.end())
            throw UsageError(fill(tr("--add: unknown list {value}; the lists are {names}"),
                                  {{"value", model::repr_text(name)}, {"names", addition_names()}}));
        selection.*(known->flag) = true;
        if (end >= text.size())
            break;
        start = end + 1;
    }
    return selection;
}

// Whether the baseline runs Network Protection in Block or Audit, so that servers need its opt-in.
bool network_protection_on(const model::Profile& profile)
{
    if (!profile.mp_preference.is_object())
        return false;
    const auto value = profile.mp_preference.find(std::string(model::setting_by_key("network_protection")->param));
    if (value == profile.mp_preference.end() || value->is_boolean())
        return false;
    const auto mode = model::convert_to_integer(*value);
    return mode && (*mode == 1 || *mode == 2);
}

model::Profile preset_for(const std::string& name, bool is_server)
{
    try
    {
        return model::get_preset(name, is_server);
    }
    catch (const std::invalid_argument& e)
    {
        throw UsageError(e.what());
    }
}
} // namespace

std::string addition_names()
{
    std::string names;
    for (const AdditionName& a : ADDITION_NAMES)
        names += (names.empty() ? "" : ", ") + std::string(a.name);
    return names;
}

int cmd_deploy_script(const Invocation& inv)
{
    const std::string& file = inv.args.at(0);
    const std::optional<std::string> preset = inv.value("preset");
    const std::optional<std::string> profile_file = inv.value("profile");
    const bool current = inv.flag("current");
    if (static_cast<int>(preset.has_value()) + static_cast<int>(profile_file.has_value()) + static_cast<int>(current) !=
        1)
        throw UsageError(tr("give exactly one of --preset NAME, --profile FILE and --current"));
    const std::optional<std::string> add = inv.value("add");
    const std::optional<model::AdditionsSelection> selection =
        add ? std::optional<model::AdditionsSelection>(selection_of(*add)) : std::nullopt;

    // Everything the user typed is checked before the machine is read.
    model::Profile desktop;
    std::optional<model::Profile> server;
    if (preset)
    {
        desktop = preset_for(*preset, false);
        server = preset_for(*preset, true);
    }
    else if (profile_file)
        desktop = load_profile_argument(*profile_file);
    if (const auto server_file = inv.value("server-profile"))
        server = load_profile_argument(*server_file);

    std::optional<model::Additions> additions;
    if (current || selection)
    {
        const MachineState state = read_with_lists(inv, true);
        if (current)
        {
            if (!state.prefs.is_object() || state.prefs.empty())
            {
                complain(tr("The preferences could not be read, so this machine's state cannot serve as the "
                            "baseline."));
                return EXIT_FAILED;
            }
            desktop = backend::profile_from_state(state.prefs, state.asr_config, std::string(REFERENCE_PROFILE_NAME));
            // Exclusions weaken protection: they travel only as reviewed additions, never inside the baseline.
            desktop.asr_only_exclusions.clear();
        }
        if (selection)
        {
            // A list that could not be read would be embedded as empty and the script would claim it complete.
            std::vector<std::string_view> wanted;
            for (const AdditionName& a : ADDITION_NAMES)
            {
                if ((*selection).*(a.flag))
                    wanted.push_back(list_named(a.name).setting_key);
            }
            require_lists(state, wanted);
            additions = model::additions_from_state(controller::serializable_state(state), *selection);
        }
    }

    // This machine's own self-lockout exclusions name its program path, which means nothing on the fleet's
    // machines: they are left out wherever they come from, and the summary says so.
    const backend::self_guard::OwnEntries own = backend::self_guard::own_entries();
    std::size_t left_out = controller::leave_out_self_guard_entries(desktop, own);
    if (server)
        left_out += controller::leave_out_self_guard_entries(*server, own);
    if (additions)
        left_out += controller::leave_out_self_guard_entries(*additions, own);

    if (additions)
    {
        std::vector<std::string> risky;
        try
        {
            risky = backend::embedded_entry_warnings(*additions);
        }
        catch (const std::invalid_argument& e)
        {
            complain(e.what());
            return EXIT_USAGE;
        }
        if (!risky.empty())
        {
            // The script adds them on every target: the same conscious confirmation as adding them here.
            say("! " + controller::warnings_heading());
            for (const std::string& warning : risky)
                say(wrap_indented(warning, "  - ", 4));
            say(wrap_indented(controller::risky_exclusions_warning(risky.size()), "  "));
            if (!inv.flag("force"))
            {
                complain(controller::risky_exclusions_confirmation(risky.size(), controller::FrontEnd::command_line));
                return EXIT_USAGE;
            }
        }
    }

    std::string text;
    try
    {
        const std::string today = QDate::currentDate().toString(Qt::ISODate).toStdString();
        text = backend::render_deploy_script(desktop, server, model::PROGRAM_VERSION, today, additions);
    }
    catch (const std::invalid_argument& e)
    {
        // A refused profile or entry: nothing is written.
        complain(e.what());
        return EXIT_USAGE;
    }
    try
    {
        backend::write_deploy_script(path_from_utf8(file), text);
    }
    catch (const std::exception& e)
    {
        complain(fill(tr("Could not write the script: {error}"), {{"error", e.what()}}));
        return EXIT_FAILED;
    }
    say(fill(tr("Deployment script written: {path}"), {{"path", file}}));
    say(wrap_indented(fill(tr("Embedded list entries: {n} (added on the targets if missing, never removed). Deploy "
                              "it as a GPO computer startup script (runs as SYSTEM, no interaction) or through your "
                              "RMM. It can run again and again and only ever strengthens; its log is under "
                              "ProgramData, and exit code 0 means the machine converged."),
                           {{"n", std::to_string(additions ? additions->total() : 0)}}),
                      ""));
    if (left_out > 0)
        say(wrap_indented(controller::self_guard_left_out_message(left_out), ""));
    if (network_protection_on(desktop))
        say(wrap_indented(tr("On Windows Server, Defender enforces Network Protection only with its opt-in, which the "
                             "script sets only when run with -AllowNetworkProtectionOnServer; without it, each server "
                             "logs the missing opt-in as SKIP with the command that sets it. The script never sets "
                             "AllowDatagramProcessingOnWinServer."),
                          ""));
    return EXIT_OK;
}
} // namespace cvn::cli
