// The readers of outside input as the fuzz harnesses drive them, one function each, so that a crash input
// found by a harness replays through exactly the same code in the unit tests. Each takes arbitrary bytes,
// catches only the failures its reader documents, and aborts (through a failed check) when a documented
// promise is broken: an escaped message that still holds a control character, for example.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace cvn::fuzz
{
// The profile loader: util::profile_from_bytes, then the file form and JSON form of what it read.
void profile_loader(std::string_view bytes);
// The change-log line reader: util::parse_changelog over the bytes as a whole file.
void changelog_lines(std::string_view bytes);
// The snapshot loader: util::snapshot_state_of, and the usability test a rollback asks.
void snapshot_loader(std::string_view bytes);
// The exclusion check: the first byte picks the list, the rest is the entry; judged against the standard
// layout, and the resolved form read again by normalize_windows_path.
void exclusion_check(std::string_view bytes);
// The command line's reader of exported event XML (cvn events --from-xml), as it reads one file's bytes.
void event_xml(std::string_view bytes);
// The reader of the live log's event section as the stand-in answers it, {Xml: the export, Config: the log's
// configuration} (backend::read_operational_events): the bytes up to a first NUL are the export, the rest the
// configuration. Every element is read or counted, and no character XML forbids reaches a row.
void operational_events(std::string_view bytes);
// The stand-in's reader of PowerShell literals and commands: whatever the program sends it, it must refuse with
// its parse error, never crash.
void ps_literal(std::string_view bytes);

// The harness names, as scripts/fuzz and tests/data/fuzz name them, with their functions.
struct Target
{
    std::string_view name;
    void (*run)(std::string_view);
};
inline constexpr Target TARGETS[]{{"event_xml", event_xml},
                                  {"operational_events", operational_events},
                                  {"profile_loader", profile_loader},
                                  {"changelog_lines", changelog_lines},
                                  {"snapshot_loader", snapshot_loader},
                                  {"ps_literal", ps_literal},
                                  {"exclusion_check", exclusion_check}};
} // namespace cvn::fuzz
