// cvn: the headless front end over the same core as the desktop program.
#include "backend/powershell.h"
#include "cli/cli.h"
#include "cli/output.h"
#include "cli/terminal.h"
#include "i18n.h"
#include "i18n_qt.h"
#include "model/product.h"
#include "model/repr.h"
#include "model/settings_schema.h"
#include "util/logging.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace
{
using namespace cvn::cli;
using cvn::i18n::tr;

// --lang applies to this run only: it is handed to the language layer as CVN_LANG, which outranks the stored
// choice and is never written to the user's configuration. Looked for before anything is said, so that even a
// usage error speaks the chosen language. Returns the refused value, if any.
std::optional<std::string> apply_language(const QStringList& args)
{
    for (qsizetype i = 1; i < args.size(); ++i)
    {
        const QString& arg = args[i];
        if (arg == QLatin1String("--"))
            break;
        QString value;
        if (arg == QLatin1String("--lang") && i + 1 < args.size())
            value = args[i + 1];
        else if (arg.startsWith(QLatin1String("--lang=")))
            value = arg.mid(7);
        else
            continue;
        const QString code = value.trimmed().toLower();
        if (code != QLatin1String("en") && code != QLatin1String("de"))
            return value.toStdString();
        qputenv("CVN_LANG", code.toLatin1());
    }
    return std::nullopt;
}

// Whether the arguments ask for JSON: also known when the run ends before its options are parsed.
bool asks_for_json(const QStringList& args)
{
    for (qsizetype i = 1; i < args.size(); ++i)
    {
        if (args[i] == QLatin1String("--"))
            break;
        if (args[i] == QLatin1String("--json"))
            return true;
    }
    return false;
}

int usage_error(const std::string& message, const std::string& command)
{
    complain(message);
    std::fputs((command.empty() ? tr("Run 'cvn --help' for usage.")
                                : fill(tr("Run 'cvn {command} --help' for usage."), {{"command", command}}))
                   .append("\n")
                   .c_str(),
               stderr);
    return EXIT_USAGE;
}

int run(QCoreApplication& app)
{
    const QStringList args = QCoreApplication::arguments();
    if (const auto refused = apply_language(args))
        return usage_error(fill(tr("unsupported language {value}; supported: {codes}"),
                                {{"value", cvn::model::repr_text(*refused)}, {"codes", "['en', 'de']"}}),
                           {});
    // Qt's own texts (the argument parser's errors) in the active language; English where none is found.
    cvn::i18n::install_qt_translations(app);

    // A catalog row without its documentation link (or otherwise broken) must never reach a user.
    const auto problems = cvn::model::validate_catalog();
    if (!problems.empty())
    {
        for (const auto& problem : problems)
            complain(problem);
        return EXIT_FAILED;
    }

    QCommandLineParser top;
    top.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    top.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}));
    top.addOption(QCommandLineOption(QStringLiteral("version")));
    top.addOption(QCommandLineOption(QStringLiteral("lang"), {}, QStringLiteral("en|de")));
    if (!top.parse(args))
        return usage_error(top.errorText().toStdString(), {});
    if (top.isSet(QStringLiteral("version")))
    {
        say("cvn " + std::string(cvn::model::PROGRAM_VERSION));
        return EXIT_OK;
    }
    QStringList rest = top.positionalArguments();
    if (top.isSet(QStringLiteral("help")))
    {
        std::string text = program_help();
        text.pop_back();
        say(text);
        return EXIT_OK;
    }
    if (rest.isEmpty())
        return usage_error(tr("no command given"), {});

    const std::string name = rest.takeFirst().toStdString();
    const std::vector<CommandSpec> table = commands();
    const auto spec =
        std::find_if(table.begin(), table.end(), [&name](const CommandSpec& s) { return s.name == name; });
    if (spec == table.end())
        return usage_error(fill(tr("unknown command {command}"), {{"command", cvn::model::repr_text(name)}}), {});

    QCommandLineParser parser;
    try
    {
        const Invocation inv = parse_command(*spec, rest, parser);
        if (inv.flag("help"))
        {
            std::string text = command_help(*spec);
            text.pop_back();
            say(text);
            return EXIT_OK;
        }
        set_json_output(inv.wants_json());
        // Log lines go to cvn.log only: the console carries the command's own messages, in the user's language
        // (a failed read section is told there by the command). Help and usage errors never create the data
        // folder.
        cvn::util::setup_logging(cvn::util::LogLevel::Warning, true, false);
        return spec->run(inv);
    }
    catch (const UsageError& e)
    {
        return usage_error(e.what(), name);
    }
    catch (const Exit& e)
    {
        return e.code;
    }
    catch (const cvn::backend::PowerShellNotAvailable& e)
    {
        complain(e.what());
        return EXIT_UNAVAILABLE;
    }
    catch (const std::exception& e)
    {
        complain(fill(tr("error: {error}"), {{"error", e.what()}}));
        return EXIT_FAILED;
    }
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("cvn"));
    prepare_console();
    const int code = run(app);
    close_json_output(code, asks_for_json(QCoreApplication::arguments()));
    return code;
}
