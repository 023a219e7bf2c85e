#pragma once

#include "backend/machine_state.h"
#include "json.h"
#include "model/text.h"

#include <QCommandLineParser>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The headless front end: every command is a thin layer over the controller,
// the builders and the catalogs. Output for people goes to standard output,
// in the active language; with --json standard output carries one JSON
// document and every message goes to standard error.
namespace cvn::cli
{
// The exit codes a script can rely on.
inline constexpr int EXIT_OK = 0;          // done, or nothing to do
inline constexpr int EXIT_FAILED = 1;      // a change failed or did not take effect; a read or file failed
inline constexpr int EXIT_USAGE = 2;       // usage or input error
inline constexpr int EXIT_DECLINED = 3;    // the confirmation or the UAC prompt was declined
inline constexpr int EXIT_UNAVAILABLE = 4; // PowerShell or Microsoft Defender cannot be used

// A usage or input error; what() is the message for the user, already translated.
class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Ends the command with an exit code after its message has been shown.
struct Exit
{
    int code;
};

struct OptionSpec
{
    QStringList names;  // "json", or {"h", "help"}
    QString value_name; // empty for a flag
    std::string help;   // translated
};

struct Invocation;

struct CommandSpec
{
    std::string name;
    std::string synopsis;    // what follows "cvn " in the usage line
    std::string summary;     // one line for the command list, translated
    std::string description; // the paragraph of the command's help, translated
    std::vector<OptionSpec> options;
    std::vector<std::pair<std::string, std::string>> arguments; // name, help (translated)
    int min_args = 0;
    int max_args = 0; // -1: any number
    int (*run)(const Invocation&) = nullptr;
};

// One parsed command line of a command.
struct Invocation
{
    const CommandSpec* spec = nullptr;
    const QCommandLineParser* parser = nullptr;
    std::vector<std::string> args; // the positional arguments, UTF-8

    bool flag(const char* name) const;
    std::optional<std::string> value(const char* name) const;
    bool wants_json() const { return flag("json"); }
};

// The command table, built in the active language.
std::vector<CommandSpec> commands();

// Parses the command's arguments (without the command name). Throws UsageError.
Invocation parse_command(const CommandSpec& spec, const QStringList& arguments, QCommandLineParser& parser);

// The help texts.
std::string program_help();
std::string command_help(const CommandSpec& spec);

using model::fill;

// Command groups (one file each).
int cmd_status(const Invocation& inv);
int cmd_events(const Invocation& inv);
int cmd_exclusions(const Invocation& inv);
int cmd_presets(const Invocation& inv);
int cmd_history(const Invocation& inv);
int cmd_snapshot(const Invocation& inv);
int cmd_export_profile(const Invocation& inv);
int cmd_plan(const Invocation& inv);
int cmd_apply(const Invocation& inv);
int cmd_import_profile(const Invocation& inv);
int cmd_set(const Invocation& inv);
int cmd_asr(const Invocation& inv);
int cmd_exclusion(const Invocation& inv);
int cmd_cfa(const Invocation& inv);
int cmd_remedy(const Invocation& inv);
int cmd_rollback(const Invocation& inv);
int cmd_undo(const Invocation& inv);
int cmd_runner(const Invocation& inv);
int cmd_learn(const Invocation& inv);
int cmd_report(const Invocation& inv);
int cmd_check_update(const Invocation& inv);
int cmd_deploy_script(const Invocation& inv);
// The list names deploy-script --add accepts, comma-separated, in the order the script embeds them.
std::string addition_names();

// The state a command that needs the admin-gated lists works on: with --elevated the lists of one elevated read
// (one UAC prompt) laid over a fresh read, the preferences included; without it the fresh read, where those lists
// are null unless this process is elevated. With whole_state false and --elevated only the lists are read (the
// rest of the record stays empty). Throws Exit after saying why the read failed.
MachineState read_with_lists(const Invocation& inv, bool whole_state = false);
// Refuses with exit code 1 and a hint to pass --elevated when one of the wanted lists (given by their setting
// keys) could not be read.
void require_lists(const MachineState& state, const std::vector<std::string_view>& wanted);
} // namespace cvn::cli
