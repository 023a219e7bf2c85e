#pragma once

// The simulated Windows machine: one JSON file that every stand-in process
// reads and updates. Its layout is described in demo.cpp, which writes the
// demo machine.

#include "ps_json.h"

#include <QDateTime>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace cvn::sim
{
// The machine file cannot be read, parsed or replaced.
class MachineError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// CVN_SIM_MACHINE when set and not empty, otherwise sim-machine.json in the
// user's data folder (LOCALAPPDATA\Corvane, or HOME/Corvane).
std::filesystem::path default_machine_path();

// The demo machine: a Windows 11 Pro workstation as it stands at `now`.
json demo_machine(const QDateTime& now);

// A domain-joined Windows Server Core machine of the given release (2016, 2019 or 2022), Datacenter edition, with
// Network Protection set to Block and its Windows Server opt-ins off. Throws MachineError for another release.
json demo_server_machine(const QDateTime& now, int release);

// Writes a machine document to path atomically (temporary file, then rename).
// Throws MachineError.
void write_machine_file(const std::filesystem::path& path, const json& machine);

class Machine
{
public:
    explicit Machine(std::filesystem::path path) : m_path(std::move(path)) {}

    const std::filesystem::path& path() const { return m_path; }

    // The machine as stored now, read under a shared lock. A missing file is
    // first created from the demo machine. Throws MachineError.
    json load() const;

    // Applies change to a fresh read under an exclusive lock and replaces the
    // file atomically, so two stand-in processes never lose each other's
    // writes. Returns the machine after the change. Throws MachineError.
    json modify(const std::function<void(json&)>& change) const;

private:
    std::filesystem::path m_path;
};
} // namespace cvn::sim
