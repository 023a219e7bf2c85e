#include "cli/terminal.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdio>
#include <iostream>
#include <string>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace cvn::cli
{
bool stdin_is_terminal()
{
#ifdef _WIN32
    return _isatty(_fileno(stdin)) != 0;
#else
    return ::isatty(STDIN_FILENO) != 0;
#endif
}

bool can_confirm()
{
    if (stdin_is_terminal())
        return true;
    // A test pipes its answer; the switch is honoured only in test runs, so a deployment pipeline without a
    // terminal can never be made to wait on a prompt.
    return qEnvironmentVariableIsSet("CVN_TEST") && qgetenv("CVN_CLI_ASSUME_TTY") == "1";
}

bool ask(std::string_view question)
{
    if (!question.empty())
        std::fwrite(question.data(), 1, question.size(), stderr);
    std::fputc(' ', stderr);
    std::fflush(stderr);
    std::string answer;
    if (!std::getline(std::cin, answer))
    {
        std::fputc('\n', stderr);
        return false;
    }
    const QByteArray word = QByteArray::fromStdString(answer).trimmed().toLower();
    return word == "y" || word == "yes" || word == "j" || word == "ja";
}

void prepare_console()
{
#ifdef _WIN32
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
#endif
}
} // namespace cvn::cli
