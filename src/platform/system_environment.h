#pragma once

#include <string>
#include <utility>
#include <vector>

namespace cvn::platform
{
// The environment Microsoft Defender expands exclusion entries with: it runs as LocalSystem and knows the
// machine's system variables and LocalSystem's own profile values, never a signed-in user's (whose variables
// may shadow a machine variable of the same name). Pairs of (name, value) in UTF-8, values fully expanded,
// names as Windows spells them (compare them without letter case).
//
// On Windows: every value of HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment; SystemRoot,
// windir and SystemDrive from the system's Windows folder; ProgramFiles, ProgramFiles(x86), ProgramW6432 and
// the CommonProgramFiles family from HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion; ProgramData,
// ALLUSERSPROFILE and PUBLIC from the profile list; USERPROFILE, APPDATA and LOCALAPPDATA of LocalSystem's
// profile; COMPUTERNAME. REG_EXPAND_SZ values are expanded against these values only. Off Windows the
// "system_environment" member of the stand-in's machine file ({"name": "value"}). Empty when nothing can be
// read. Never throws; thread-safe.
std::vector<std::pair<std::string, std::string>> system_environment();
} // namespace cvn::platform
