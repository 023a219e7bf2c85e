// cvn-sim: the Windows stand-in. Started in place of powershell.exe (argv[0]
// stays the Windows path), it runs the program's scripts on the simulated
// machine of the machine file. `cvn-sim --init-demo PATH [--server RELEASE]` writes a demo machine.
#include "machine.h"
#include "ps_encoding.h"
#include "script.h"

#include <QString>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace
{
void write_all(std::FILE* stream, const std::string& text)
{
    if (!text.empty())
        std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

// Code page 850 (the OEM code page of a Western European Windows), bytes 0x80 to 0xFF.
// clang-format off
constexpr char32_t CP850_HIGH[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

// Without the UTF-8 switch PowerShell writes its output in the console's OEM code page: a character the code
// page holds becomes its byte there, any other one a '?'.
std::string console_code_page(const std::string& text)
{
    std::string out;
    const QString decoded = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    for (const char32_t c : decoded.toUcs4())
    {
        if (c < 0x80)
        {
            out += static_cast<char>(c);
            continue;
        }
        const auto at = std::find(std::begin(CP850_HIGH), std::end(CP850_HIGH), c);
        out += at == std::end(CP850_HIGH) ? '?' : static_cast<char>(0x80 + (at - std::begin(CP850_HIGH)));
    }
    return out;
}
} // namespace

int main(int argc, char** argv)
{
    using namespace cvn::sim;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);

    if (!args.empty() && args[0] == "--init-demo")
    {
        if ((args.size() != 2 && args.size() != 4) || (args.size() == 4 && args[2] != "--server"))
        {
            std::cerr << "usage: cvn-sim --init-demo PATH [--server 2016|2019|2022]\n";
            return 2;
        }
        try
        {
            const QDateTime now = QDateTime::currentDateTimeUtc();
            write_machine_file(args[1], args.size() == 4
                                            ? demo_server_machine(now, QString::fromStdString(args[3]).toInt())
                                            : demo_machine(now));
        }
        catch (const MachineError& e)
        {
            std::cerr << "cvn-sim: " << e.what() << "\n";
            return 1;
        }
        return 0;
    }

    std::vector<std::string> full;
    full.emplace_back(argc > 0 ? argv[0] : POWERSHELL_EXE);
    full.insert(full.end(), args.begin(), args.end());
    if (windows_command_line_length(full) >= WINDOWS_COMMAND_LINE_LIMIT)
    {
        // Windows would not have started the process at all (error 206); the
        // stand-in can only report it and exit with that code.
        write_all(stderr, "Program 'powershell.exe' failed to run: The filename or extension is too long.\r\n");
        return 206;
    }

    // Windows holds no environment variable of 32,767 characters or more, so
    // a process handed one could not have been started.
    if (const char* broker = std::getenv("CVN_BROKER_ENCODED");
        broker && std::strlen(broker) >= WINDOWS_COMMAND_LINE_LIMIT)
    {
        write_all(stderr, "Program 'powershell.exe' failed to run: The environment is incorrect.\r\n");
        return 206;
    }

    Session session{Machine(default_machine_path())};
    const char* elevated = std::getenv("CVN_SIM_ELEVATED");
    session.elevated = elevated && std::string(elevated) == "1";
    try
    {
        session.load();
    }
    catch (const MachineError& e)
    {
        write_all(stderr, std::string("cvn-sim: ") + e.what() + "\r\n");
        return 1;
    }
    Output output;
    // Standard output as the console writes it: in the OEM code page until the script switched to UTF-8, then
    // UTF-8 with one byte-order mark before the first character.
    bool written = false;
    output.flush = [&session, &written](Output& o) {
        std::string out = std::move(o.out);
        o.out.clear();
        if (out.empty())
            return;
        if (!o.utf8)
            out = console_code_page(out);
        else if (!written && session.machine.value("powershell", json::object()).value("utf8_bom", true))
            out = "\xEF\xBB\xBF" + out;
        written = true;
        write_all(stdout, out);
    };
    int rc = 1;
    try
    {
        rc = run_powershell(args, session, output);
    }
    catch (const MachineError& e)
    {
        output.err += std::string("cvn-sim: ") + e.what() + "\r\n";
        rc = 1;
    }
    output.flush_now();
    write_all(stderr, output.err);
    return rc;
}
