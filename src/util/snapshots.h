#pragma once

#include "json.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cvn::util
{
// Snapshot files: the machine state saved before every write, the point a
// rollback returns to. Files are only ever added, never pruned. The functions
// keep no state; two threads may call them, but not for the same target.

inline constexpr std::string_view SNAPSHOT_KIND = "cvn-snapshot";
inline constexpr std::string_view SNAPSHOT_PREFIX = "snapshot-";
inline constexpr std::string_view SNAPSHOT_SUFFIX = ".json";
inline constexpr std::string_view SNAPSHOT_TMP_SUFFIX = ".tmp";

// The backups folder in the data folder, created with its parents when
// missing. Throws std::runtime_error naming the folder when it cannot be.
std::filesystem::path backup_dir();

// True for a state map a rollback can use: a map whose "prefs" is a non-empty
// map. A failed preference read leaves "prefs" empty.
bool is_usable_snapshot_state(const json& state);

// What a snapshot says about itself besides its state; every member is optional in the file, and a file
// without them (an older one, or a bare state) reads as all absent.
struct SnapshotMeta
{
    std::optional<std::string> created;  // when writing: keep this time instead of now
    std::optional<std::string> label;    // what the snapshot was taken for (a preset, a profile, a command)
    std::optional<std::string> batch;    // the transaction it was taken before
    std::optional<std::int64_t> changes; // how many changes that transaction sent
    // Set when that transaction changed nothing after all: "declined" (the UAC prompt was declined) or "not_run"
    // (it stopped before its first change); changes is then 0. Absent: it ran, or the file is older.
    std::optional<std::string> outcome;
    // When the lists in the state were read on the elevated side; only a snapshot with lists_read_elevated holds
    // lists a rollback may restore, whatever lists it shows otherwise.
    std::optional<std::string> lists_read_at;
    bool lists_read_elevated = false;
};

// Writes {"kind", "created", the metadata present, "state"} to `target` (default: the backups folder
// and "snapshot-YYYYMMDD-HHMMSS-<6 hex>.json") through "<target>.tmp", synced
// to disk, then renamed over the target, so readers see no file or a whole
// one. `stamp` replaces the current time in the default name, as
// "YYYYMMDD-HHMMSS" or any date-time parse_timestamp accepts. Returns the
// target. Throws std::invalid_argument for a bad stamp and std::runtime_error
// for a state that is not usable (a failed read) or when writing fails.
std::filesystem::path create_snapshot(const json& state, const std::optional<std::string>& stamp = std::nullopt,
                                      const std::optional<std::filesystem::path>& target = std::nullopt,
                                      const SnapshotMeta& meta = {});

// The metadata of a snapshot file; all absent for an unreadable file or one without them. Never throws.
SnapshotMeta load_snapshot_meta(const std::filesystem::path& path);

// load_snapshot and load_snapshot_meta of one file from a single read and parse, as a listing needs both (a
// snapshot may be tens of megabytes). Never throws.
struct SnapshotFile
{
    json state;
    SnapshotMeta meta;
};
SnapshotFile read_snapshot_file(const std::filesystem::path& path);

// The snapshot files of the backups folder, newest first (by name). A missing
// or unreadable folder gives an empty list; temporary files are never listed.
std::vector<std::filesystem::path> list_snapshots();

// The newest snapshot whose state is usable (is_usable_snapshot_state), so a
// damaged or failed newest file never hides an older good one; nullopt when
// there is none. Never throws for damaged files.
std::optional<std::filesystem::path> latest_snapshot();

// The state stored in a snapshot file: the "state" map of a snapshot, a bare
// state map as a whole, and an empty map for anything else (unreadable file,
// invalid UTF-8 or JSON, larger or deeper than JSON_SNAPSHOT allows, a non-map
// state). Never throws.
json load_snapshot(const std::filesystem::path& path);

// The same for a snapshot file's text.
json snapshot_state_of(std::string_view text);
} // namespace cvn::util
