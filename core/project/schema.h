// The project file's schema: seven forward-only migration scripts. Script n
// brings a file from version n - 1 to n. A released script never changes; every
// later change is a new script.
//
//   1  meta, sources (relative paths only), speakers, words, non_speech_regions,
//      corrections, tracks with three seeded rows, clips, region_states, undo_log
//   2  annotations
//   3  sources rebuilt: absolute paths admitted where no relative form exists
//   4  sources.voice_track
//   5  clips renamed placements (clip_id to placement_id); undo_log.timeline_json
//   6  nothing: the version bump marks timelines whose clips may be in any order
//   7  connected_assets
//
// Times are exact rationals in two INTEGER columns <name>_num >= 0 and
// <name>_den > 0; the VIRTUAL <name>_sec columns exist only for index pruning.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace vc {

inline constexpr int64_t kSupportedSchemaVersion = 7;

// kMigrationScripts[n - 1] is script n.
extern const std::array<std::string_view, kSupportedSchemaVersion> kMigrationScripts;

// The script that brings a file to version n (1 to 7).
std::string_view migration_script(int64_t version);

// The tables of a file and the columns of each, as sqlite_master and
// pragma_table_xinfo list them.
using FileSchema = std::map<std::string, std::set<std::string, std::less<>>, std::less<>>;

// What keeps the file from holding the schema of `version` (1 to 7): "missing
// table sources", "missing column sources.voice_track", or, when the file
// wholly holds the different schema of a later version, the first table or
// column that version adds ("unexpected table connected_assets"). None when it
// matches. Tables and columns of no version are let be.
std::optional<std::string> schema_mismatch(const FileSchema& file, int64_t version);

}  // namespace vc
