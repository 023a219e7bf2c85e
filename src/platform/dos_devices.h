#pragma once

#include <string>
#include <utility>
#include <vector>

namespace cvn::platform
{
// (NT device target, drive name) for every drive letter A to Z that is in use,
// e.g. ("\Device\HarddiskVolume3", "C:"), in A-to-Z order. A letter whose
// QueryDosDeviceW call fails is skipped. Off Windows the "dos_devices" member
// of the stand-in's machine file ({"C:": "\Device\HarddiskVolume3"}).
std::vector<std::pair<std::string, std::string>> query_dos_devices();
} // namespace cvn::platform
