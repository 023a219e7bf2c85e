#pragma once

// Off Windows the stand-in's machine file is the one source of the Windows facts that the program asks the
// operating system for in-process (known folders, the NT device map, the system environment): never the
// Linux host's own environment, which says nothing about the simulated Windows.
#include "json.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace cvn::platform::posix
{
// The machine file cvn-sim uses: CVN_SIM_MACHINE when set and not empty, else sim-machine.json in the data
// folder (LOCALAPPDATA or HOME, joined with Corvane).
std::filesystem::path sim_machine_path();

// The top-level member of the machine file as it stands now; nullopt when the file is missing, unreadable,
// not a JSON object within the machine file's bounds, or has no such member. Never throws; thread-safe.
std::optional<json> sim_machine_member(std::string_view name);
} // namespace cvn::platform::posix
