#pragma once

#include <string_view>

// The terminal the command line talks to: whether a person can be asked, and
// the question itself.
namespace cvn::cli
{
// Whether standard input is a terminal.
bool stdin_is_terminal();

// Whether a confirmation can be asked: standard input is a terminal, or a test run (CVN_TEST set) declares
// its pipe one with CVN_CLI_ASSUME_TTY=1.
bool can_confirm();

// Asks the question on standard error and reads one line from standard input: true for "y" or "yes" (and
// German "j" or "ja"), in any letter case; anything else, or the end of input, is no.
bool ask(std::string_view question);

// Makes the console take and show UTF-8 (Windows); nothing elsewhere.
void prepare_console();
} // namespace cvn::cli
