#include "cli/terminal.h"

#include "platform/console.h"
#include "platform/test_seams.h"

#include <QByteArray>

#include <cstdio>
#include <iostream>
#include <string>

namespace cvn::cli
{
bool stdin_is_terminal()
{
    return platform::stdin_is_terminal();
}

bool can_confirm()
{
    if (stdin_is_terminal())
        return true;
    // A test pipes its answer; the switch is honoured only in test runs, so a deployment pipeline without a
    // terminal can never be made to wait on a prompt.
    return platform::test_override("CVN_CLI_ASSUME_TTY") == "1";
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
    platform::use_utf8_console();
}
} // namespace cvn::cli
