// Parsing one command's arguments with Qt's parser, and the help pages.
#include "cli/cli.h"
#include "cli/output.h"
#include "i18n.h"
#include "model/repr.h"

#include <algorithm>

namespace cvn::cli
{
using i18n::tr;

namespace
{
QString q(std::string_view text)
{
    // Takes the length explicitly, so the view needs no terminating null.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string option_label(const OptionSpec& option)
{
    std::string label;
    for (const QString& name : option.names)
    {
        if (!label.empty())
            label += ", ";
        // One-character names get a single dash: {"h", "help"} with no value name gives "-h,
        // --help", and "lang" gives "--lang en|de".
        label += (name.size() == 1 ? "-" : "--") + name.toStdString();
    }
    if (!option.value_name.isEmpty())
        label += " " + option.value_name.toStdString();
    return label;
}

// The options every command takes.
std::vector<OptionSpec> common_options()
{
    // Built fresh on each call, so tr translates the help text into the language active at that
    // moment.
    return {
        {{QStringLiteral("h"), QStringLiteral("help")}, {}, tr("Show this help and exit.")},
        {{QStringLiteral("lang")}, QStringLiteral("en|de"), tr("Language of every message, for this run only.")},
    };
}
// Whether the command (or every command) takes the option. Qt's parser warns on standard error when asked
// about one it was not given, and the shared code asks every command for --json.
bool defines(const CommandSpec* spec, const QString& name)
{
    auto named = [&name](const OptionSpec& option) { return option.names.contains(name); };
    const std::vector<OptionSpec> common = common_options();
    // With a null spec, only the common options count.
    return std::any_of(common.begin(), common.end(), named) ||
           (spec != nullptr && std::any_of(spec->options.begin(), spec->options.end(), named));
}
} // namespace

bool Invocation::flag(const char* name) const
{
    const QString key = QString::fromLatin1(name);
    // defines is checked first, so the parser is never asked about an option it was not given, and
    // isSet is never reached for one.
    return defines(spec, key) && parser->isSet(key);
}

std::optional<std::string> Invocation::value(const char* name) const
{
    const QString key = QString::fromLatin1(name);
    if (!defines(spec, key) || !parser->isSet(key))
        return std::nullopt;
    return parser->value(key).toStdString();
}

Invocation parse_command(const CommandSpec& spec, const QStringList& arguments, QCommandLineParser& parser)
{
    // The command's own options come first and the common ones after, the same order command_help
    // lists them in.
    std::vector<OptionSpec> options = spec.options;
    for (OptionSpec& common : common_options())
        options.push_back(std::move(common));
    for (const OptionSpec& option : options)
    {
        QCommandLineOption qt_option(option.names, q(option.help));
        if (!option.value_name.isEmpty())
            qt_option.setValueName(option.value_name);
        parser.addOption(qt_option);
    }
    // Qt's parser treats the first element as the program name, so one is put in front of the real
    // arguments.
    QStringList full{QStringLiteral("cvn")};
    full += arguments;
    // Fails on an unknown option or a missing option value; the parser's message is prefixed with
    // the command name.
    if (!parser.parse(full))
        throw UsageError(spec.name + ": " + parser.errorText().toStdString());

    Invocation inv;
    inv.spec = &spec;
    inv.parser = &parser;
    for (const QString& arg : parser.positionalArguments())
        inv.args.push_back(arg.toStdString());
    // --help returns before the count checks, so "cvn COMMAND --help" works even when the command
    // requires arguments.
    if (inv.flag("help"))
        return inv;
    const auto count = static_cast<int>(inv.args.size());
    if (count < spec.min_args)
        throw UsageError(fill(tr("{command}: missing argument. Usage: cvn {synopsis}"),
                              {{"command", spec.name}, {"synopsis", spec.synopsis}}));
    // A negative max_args means no upper limit. Index max_args is the first surplus argument: with
    // max_args 1 and arguments a b, "b" is reported.
    if (spec.max_args >= 0 && count > spec.max_args)
        throw UsageError(fill(tr("{command}: unexpected argument {arg}. Usage: cvn {synopsis}"),
                              {{"command", spec.name},
                               {"arg", model::repr_text(inv.args[static_cast<std::size_t>(spec.max_args)])},
                               {"synopsis", spec.synopsis}}));
    return inv;
}

std::string command_help(const CommandSpec& spec)
{
    const std::string usage = tr("Usage:") + " ";
    // The synopsis is wrapped with the translated "Usage: " as its lead, and the description with
    // no indent.
    std::string text =
        wrap_indented("cvn " + spec.synopsis, usage) + "\n\n" + wrap_indented(spec.description, "") + "\n";
    if (!spec.arguments.empty())
    {
        text += "\n" + tr("Arguments:") + "\n";
        Table table({"", ""}, 1);
        for (const auto& [name, help] : spec.arguments)
            table.add({name, help});
        for (const std::string& line : table.lines())
            text += line + "\n";
    }
    text += "\n" + tr("Options:") + "\n";
    Table table({"", ""}, 1);
    for (const OptionSpec& option : spec.options)
        table.add({option_label(option), option.help});
    // The common options are listed after the command's own options.
    for (const OptionSpec& option : common_options())
        table.add({option_label(option), option.help});
    for (const std::string& line : table.lines())
        text += line + "\n";
    return text;
}

std::string program_help()
{
    std::string text = tr("Usage:") + " cvn [--lang en|de] " + tr("COMMAND [OPTIONS] [ARGUMENTS]") + "\n" +
                       "       cvn --version | --help | " + tr("COMMAND") + " --help\n\n";
    text += wrap_indented(tr("The command line of Corvane: every read and every write of the desktop program, "
                             "without a desktop. Every write shows its planned actions and warnings, asks for "
                             "confirmation, takes a snapshot, runs as one elevated transaction (one UAC prompt), "
                             "is written to the change-log, read back and verified, and can be undone."),
                          "") +
            "\n\n" + tr("Commands:") + "\n";
    Table table({"", ""}, 1);
    for (const CommandSpec& spec : commands())
    {
        // Commands with an empty summary are left out of this list.
        if (!spec.summary.empty())
            table.add({spec.name, spec.summary});
    }
    for (const std::string& line : table.lines())
        text += line + "\n";

    text += "\n" + tr("Confirmation:") + "\n" +
            wrap_indented(tr("A write asks \"Apply ...? [y/N]\" when standard input is a terminal. --yes applies "
                             "without asking. Without a terminal (a pipeline, a remote script) a write without "
                             "--yes is refused with exit code 2; --dry-run shows everything and writes nothing."),
                          "  ") +
            "\n";

    text += "\n" + tr("Exit codes:") + "\n";
    Table codes({"", ""}, 1);
    codes.add({"0", tr("done, or nothing to do")});
    // These codes are the program's documented exit status values and are shown to the user as
    // they are written here.
    codes.add({"1", tr("a change failed or did not take effect (for example blocked by Tamper Protection), or a "
                       "read or file operation failed")});
    codes.add({"2", tr("usage or input error, also a write without --yes where there is no terminal")});
    codes.add({"3", tr("declined: the confirmation or the UAC prompt was answered no, or elevation is not "
                       "possible")});
    codes.add({"4", tr("PowerShell or Microsoft Defender is not available, or PowerShell runs in Constrained "
                       "Language Mode (no writes)")});
    for (const std::string& line : codes.lines())
        text += line + "\n";
    text += "\n" + tr("Run 'cvn COMMAND --help' for the options of one command.") + "\n";
    return text;
}
} // namespace cvn::cli
