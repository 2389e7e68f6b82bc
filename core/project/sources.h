// The project's media sources and the one placement of the programme source.
//
// Every imported file is one row of `sources`, found again by its content hash;
// the file the edit works on is placed by one row of `placements`, on the
// 'video' track when it has video, else on 'audio'. Importing another file
// replaces the placed one and clears everything that belonged to it: its
// transcript, the annotations on its words, the undo log and the snapshots.
// Source rows are never deleted.
//
// The primary source is the source of the first placement (by placement id),
// else the lowest source id, else none.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/edit/ids.h"
#include "core/project/launcher_summary.h"
#include "core/project/project.h"
#include "core/project/project_error.h"

namespace vc {

// The seeded tracks, by the `kind` text of their row.
enum class TrackKind : uint8_t { Video, Audio, Text };
inline constexpr std::array<std::string_view, 3> kTrackKindNames = {"video", "audio", "text"};

inline std::string_view track_kind_name(TrackKind kind) {
  return kTrackKindNames[static_cast<size_t>(kind)];
}

struct ImportedSource {
  SourceId source_id = 0;
  ClipId placement_id = 0;  // the import reply's clip_id
  bool already_placed = false;
  bool operator==(const ImportedSource&) const = default;
};

struct PrimarySource {
  SourceId source_id = 0;
  std::string probe_json;
  std::optional<TrackKind> track_kind;  // none: the source has no placement
  bool operator==(const PrimarySource&) const = default;
};

struct SourceRow {
  SourceId source_id = 0;
  std::string rel_path;  // the stored path
  std::string content_hash;
  bool operator==(const SourceRow&) const = default;
};

// An existing regular file.
struct SourceMediaPresent {
  std::filesystem::path path;
  bool operator==(const SourceMediaPresent&) const = default;
};
// The stored path names nothing, a folder, or an entry that cannot be read.
struct SourceMediaMissing {
  std::string rel_path;
  std::string content_hash;
  bool operator==(const SourceMediaMissing&) const = default;
};
using SourceMedia = std::variant<SourceMediaPresent, SourceMediaMissing>;

// In one transaction. The file already placed changes nothing (already_placed).
// A known source whose stored path no longer names a file takes the new path
// and probe facts, so that importing a moved file heals it; a live stored path
// is kept. Placing a source also stores its probed frame rate (see
// store_source_frame_rate) in the same transaction, so the source and its
// rate land together. Any failure leaves the project as it was.
[[nodiscard]] std::expected<ImportedSource, ProjectError> import_source(
    Project& project, const std::filesystem::path& media, std::string_view content_hash,
    std::string_view probe_json, bool has_video, int64_t duration_micros,
    std::optional<uint32_t> fps_num, std::optional<uint32_t> fps_den);

// Clears what belonged to a replaced source (annotations on its words, its
// transcript) and the whole edit history and launcher summary. Opens no
// transaction: it runs inside the caller's.
[[nodiscard]] std::expected<void, ProjectError> reset_source_history(SqliteConnection& connection,
                                                                     SourceId source_id);

[[nodiscard]] std::expected<std::optional<PrimarySource>, ProjectError> get_primary_source(
    Project& project);
// UnknownSource(id) when absent.
[[nodiscard]] std::expected<SourceRow, ProjectError> get_source(Project& project,
                                                                SourceId source_id);
// By source id.
[[nodiscard]] std::expected<std::vector<SourceRow>, ProjectError> list_sources(Project& project);
[[nodiscard]] std::expected<SourceMedia, ProjectError> resolve_source_media_path(
    Project& project, SourceId source_id);
// The resolved path of the primary source; the file need not exist.
[[nodiscard]] std::expected<std::optional<std::filesystem::path>, ProjectError>
primary_source_media_path(Project& project);

// The container stream index chosen for transcription; NULL or negative: none.
[[nodiscard]] std::expected<std::optional<int64_t>, ProjectError> get_voice_track(
    Project& project, SourceId source_id);
// Stores the container stream index (none: NULL); UnknownSource(id) when no
// row has the id.
[[nodiscard]] std::expected<void, ProjectError> set_voice_track(
    Project& project, SourceId source_id, std::optional<uint32_t> voice_track);

// Probe facts: one top-level member of the source's probe_json, an integer in
// the range of the result type; out of range, another kind, or probe_json that
// is not JSON: none.
//   audio_rate u32   audio_bitrate u32   audio_channels u16   duration_micros i64
[[nodiscard]] std::expected<std::optional<uint32_t>, ProjectError> probe_audio_rate(
    Project& project, SourceId source_id);
[[nodiscard]] std::expected<std::optional<uint32_t>, ProjectError> probe_audio_bitrate(
    Project& project, SourceId source_id);
[[nodiscard]] std::expected<std::optional<uint16_t>, ProjectError> probe_audio_channels(
    Project& project, SourceId source_id);
[[nodiscard]] std::expected<std::optional<int64_t>, ProjectError> probe_duration_micros(
    Project& project, SourceId source_id);

// The stored launcher card; absent or undecodable: none.
[[nodiscard]] std::expected<std::optional<LauncherSummary>, ProjectError> read_launcher_summary(
    Project& project);
// Stores the card of the project as it is now, with the primary source's hash
// (empty without one); true when the stored card changed, false when it was
// already equal and nothing was written.
[[nodiscard]] std::expected<bool, ProjectError> refresh_launcher_summary(
    Project& project, std::string_view opening_words, int64_t first_clip_source_start_micros,
    int64_t first_clip_duration_micros, int64_t output_duration_micros);

}  // namespace vc
