// The marker operations: markers from a marker file or from the primary
// source's chapter marks become labels on the words they cover, one import
// one undo step. The shell's router runs the steps apart; the rows run them
// back to back.
//
//   prepare (mutex)                  job (no mutex)                  commit (mutex)
//   prepare_marker_import            import_markers_job              commit_marker_import
//   prepare_embedded_marker_import   import_embedded_markers_job     commit_marker_import
//   prepare_embedded_marker_count    get_embedded_marker_count_job   (none)
//
// The commit ties markers to the words of the model it finds then, so a
// transcript replaced while the job ran is met by the word search, not refused.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>

#include "core/edit/ids.h"
#include "core/edit/transcript.h"
#include "core/ipc/op_context.h"
#include "core/ipc/op_table.h"
#include "core/ipc/reply.h"
#include "core/transcribe/markers.h"

namespace vc {

class Dispatcher;

struct MarkerImportPlan {
  std::filesystem::path path;
  Rational duration;  // the edit model's source axis
  Rational offset;    // may be negative
  std::optional<Rational> frame_rate;
};

struct EmbeddedMarkerPlan {
  std::filesystem::path media_path;
  Rational duration;
};

// ---- Prepare ----------------------------------------------------------------------

// offset_den below 1 is invalid_command "offset_den must be positive, got 0",
// before the project is looked at.
[[nodiscard]] std::expected<MarkerImportPlan, IpcError> prepare_marker_import(
    Dispatcher& dispatcher, const std::filesystem::path& path, int64_t offset_num,
    int64_t offset_den);
[[nodiscard]] std::expected<EmbeddedMarkerPlan, IpcError> prepare_embedded_marker_import(
    Dispatcher& dispatcher);
// The primary source's media file; unknown_source "no source media imported"
// without a source, io when the file is gone.
[[nodiscard]] std::expected<std::filesystem::path, IpcError> primary_source_media(
    Dispatcher& dispatcher);
// The count needs no edit model: its prepare is the media lookup alone.
[[nodiscard]] inline std::expected<std::filesystem::path, IpcError> prepare_embedded_marker_count(
    Dispatcher& dispatcher) {
  return primary_source_media(dispatcher);
}

// ---- Jobs -------------------------------------------------------------------------

// io "could not read marker file m.csv: No such file or directory (os error 2)",
// also for bytes that are not UTF-8; then the file's own refusals.
[[nodiscard]] std::expected<PlacedMarkers, IpcError> import_markers_job(
    const MarkerImportPlan& plan);
// skipped counts the unusable chapters and the placement's drops.
[[nodiscard]] std::expected<PlacedMarkers, IpcError> import_embedded_markers_job(
    const EmbeddedMarkerPlan& plan);
// Every chapter entry, the unusable ones too.
[[nodiscard]] std::expected<replies::EmbeddedMarkerCount, IpcError> get_embedded_marker_count_job(
    const std::filesystem::path& media_path);

// ---- Commit -----------------------------------------------------------------------

// The first to the last word that [start, end] touches (both bounds
// inclusive), else the one nearest word (the earlier on a tie); none without
// words or when a distance does not fit. The words are in transcript order,
// which is time order, so both searches are binary.
[[nodiscard]] std::optional<std::pair<WordId, WordId>> marker_word_range(
    std::span<const SourceWord> words, const Rational& start, const Rational& end);

// One AddLabel per marker with words, all applied as one step; a marker
// without words is skipped. None with words: imported 0, the current undo
// state, nothing applied or announced.
[[nodiscard]] std::expected<replies::MarkersImported, IpcError> commit_marker_import(
    Dispatcher& dispatcher, const PlacedMarkers& placed, EditOrigin origin, EventSink& sink);

// ---- Rows -------------------------------------------------------------------------

// The path's NUL byte, then offset_den below 1.
std::optional<IpcError> check_import_markers(const ops::ImportMarkers& op);

ReplyOutcome import_markers_one_shot(OpContext& context, ops::ImportMarkers& op);
ReplyOutcome import_embedded_markers_one_shot(OpContext& context, ops::ImportEmbeddedMarkers& op);
ReplyOutcome get_embedded_marker_count_one_shot(OpContext& context,
                                                ops::GetEmbeddedMarkerCount& op);

}  // namespace vc
