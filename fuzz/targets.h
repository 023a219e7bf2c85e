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
// The profile loader: Profile::from_text, then the file form and JSON form of what it read.
void profile_loader(std::string_view bytes);
// The change-log line reader: util::parse_changelog over the bytes as a whole file.
void changelog_lines(std::string_view bytes);
// The snapshot loader: util::snapshot_state_of, and the usability test a rollback asks.
void snapshot_loader(std::string_view bytes);
// The exclusion check: the first byte picks the list, the rest is the entry; judged against the standard
// layout, and the resolved form read again by normalize_windows_path.
void exclusion_check(std::string_view bytes);
} // namespace cvn::fuzz
