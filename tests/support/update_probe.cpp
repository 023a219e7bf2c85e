// Runs the update check straight from main with no Qt application object, as the command line does, twice in
// a row, and prints each answer and the C locale afterwards: the check must bring what Qt needs and take it
// away again without changing the caller's locale.
#include "backend/update_check.h"

#include <QCoreApplication>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fputs("usage: cvn-update-probe <address> <extra CA PEM file>\n", stderr);
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (int round = 0; round < 2; ++round)
    {
        try
        {
            const int version = cvn::backend::fetch_latest_version(argv[1], std::chrono::seconds(20), {pem});
            std::printf("version %d\n", version);
        }
        catch (const std::exception& error)
        {
            std::printf("error %s\n", error.what());
        }
        std::printf("application object left: %s\n", QCoreApplication::instance() ? "yes" : "no");
    }
    const char* locale = std::setlocale(LC_ALL, nullptr);
    std::printf("locale %s\n", locale ? locale : "(none)");
    return 0;
}
