#pragma once

// Machines on which Network Protection is set to Block, and what every front end must make of it: on Windows
// Server the mode is in force only with its opt-in (AllowNetworkProtectionOnWinServer, and on Windows Server
// 2016 and 2012 R2 AllowNetworkProtectionDownLevel as well). One table for the command line's test and the
// window's, so that the two cannot drift apart.
#include "json.h"
#include "sim_case.h"

#include <QStringList>

#include <memory>
#include <string>
#include <vector>

namespace cvn::test
{
struct ServerCase
{
    const char* name;
    const char* release;       // the Windows Server release of the stand-in's server machine; "" the workstation
    const char* on_win_server; // AllowNetworkProtectionOnWinServer: "on", "off" or "absent" (not reported)
    const char* down_level;    // AllowNetworkProtectionDownLevel, the same way
    const char* enforced;      // the judgment: "yes", "no", "unknown", or "" where the opt-in is no case
    const char* posture;       // the posture of the Network Protection row
    const char* command;       // the command that sets what is missing; "" for none
};

inline const std::vector<ServerCase>& server_cases()
{
    static const std::vector<ServerCase> cases{
        {"workstation", "", "off", "off", "", "good", ""},
        {"Server 2022, opt-in off", "2022", "off", "off", "no", "bad",
         "Set-MpPreference -AllowNetworkProtectionOnWinServer $true"},
        {"Server 2022, opt-in on", "2022", "on", "off", "yes", "good", ""},
        {"Server 2022, opt-in not reported", "2022", "absent", "off", "unknown", "warn",
         "Set-MpPreference -AllowNetworkProtectionOnWinServer $true"},
        {"Server 2016, only the server opt-in on", "2016", "on", "off", "no", "bad",
         "Set-MpPreference -AllowNetworkProtectionDownLevel $true"},
        {"Server 2016, both off", "2016", "off", "off", "no", "bad",
         "Set-MpPreference -AllowNetworkProtectionDownLevel $true -AllowNetworkProtectionOnWinServer $true"},
        {"Server 2016, both on", "2016", "on", "on", "yes", "good", ""},
    };
    return cases;
}

// The case's machine: the demo workstation, or the Server Core machine of its release, with the opt-ins set.
inline std::unique_ptr<SimCase> server_case_machine(const ServerCase& c)
{
    const std::string release = c.release;
    auto sim = std::make_unique<SimCase>(
        release.empty() ? QStringList{} : QStringList{QStringLiteral("--server"), QString::fromStdString(release)});
    sim->edit([&c](json& machine) {
        json& prefs = machine["defender"]["preferences"];
        prefs["EnableNetworkProtection"] = 1;
        const auto set = [&prefs](const char* name, const std::string& value) {
            if (value == "absent")
                prefs.erase(name);
            else
                prefs[name] = value == "on";
        };
        set("AllowNetworkProtectionOnWinServer", c.on_win_server);
        set("AllowNetworkProtectionDownLevel", c.down_level);
    });
    return sim;
}
} // namespace cvn::test
