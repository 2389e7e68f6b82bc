// The error codes of failed operations and the error object that carries one.
// A leaf of the engine: the edit layer below ipc maps its errors onto these codes,
// so this header depends on the standard library and core/json's choices alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/choice.h"

namespace vc {

// Declaration order is the wire index; the name is the snake_case wire form.
#define VC_IPC_ERROR_CODES(X)                                             \
  X(ProjectNotFound, "project_not_found")                                 \
  X(ProjectAlreadyExists, "project_already_exists")                       \
  X(NotAProject, "not_a_project")                                         \
  X(NewerSchema, "newer_schema")                                          \
  X(ProjectCorrupt, "project_corrupt")                                    \
  X(UnknownSource, "unknown_source")                                      \
  X(UnknownAsset, "unknown_asset")                                        \
  X(AssetMissing, "asset_missing")                                        \
  X(RelinkHashMismatch, "relink_hash_mismatch")                           \
  X(UnrelatablePath, "unrelatable_path")                                  \
  X(Io, "io")                                                             \
  X(UnsupportedFormat, "unsupported_format")                              \
  X(MediaUnavailable, "media_unavailable")                                \
  X(MediaProbeFailed, "media_probe_failed")                               \
  X(ExportFailed, "export_failed")                                        \
  X(StreamUnavailable, "stream_unavailable")                              \
  X(TranscriptionUnavailable, "transcription_unavailable")                \
  X(ModelUnavailable, "model_unavailable")                                \
  X(TranscriptionFailed, "transcription_failed")                          \
  X(DownloadFailed, "download_failed")                                    \
  X(InvalidCommand, "invalid_command")                                    \
  X(LaneOccupied, "lane_occupied")                                        \
  X(VideoCardOverlap, "video_card_overlap")                               \
  X(OffTickGrid, "off_tick_grid")                                         \
  X(UnknownWord, "unknown_word")                                          \
  X(EmptyWordList, "empty_word_list")                                     \
  X(PointOutOfBounds, "point_out_of_bounds")                              \
  X(RangeOutOfBounds, "range_out_of_bounds")                              \
  X(NoCutAt, "no_cut_at")                                                 \
  X(CutExists, "cut_exists")                                              \
  X(RegionAlreadyRemoved, "region_already_removed")                       \
  X(NothingToRestore, "nothing_to_restore")                               \
  X(IllegalBoundaryMove, "illegal_boundary_move")                         \
  X(NothingToClear, "nothing_to_clear")                                   \
  X(InternalCommand, "internal_command")                                  \
  X(ClipOrphaned, "clip_orphaned")                                        \
  X(Cancelled, "cancelled")                                               \
  X(NoProjectOpen, "no_project_open")                                     \
  X(NoTranscript, "no_transcript")                                        \
  X(StructuralEditInCorrectionMode, "structural_edit_in_correction_mode") \
  X(Arithmetic, "arithmetic")                                             \
  X(Storage, "storage")

enum class IpcErrorCode : uint8_t {
#define VC_IPC_ERROR_CODE_ENUMERATOR(name, wire) name,
  VC_IPC_ERROR_CODES(VC_IPC_ERROR_CODE_ENUMERATOR)
#undef VC_IPC_ERROR_CODE_ENUMERATOR
};

inline constexpr std::size_t kIpcErrorCodeCount = 0
#define VC_IPC_ERROR_CODE_COUNT(name, wire) +1
    VC_IPC_ERROR_CODES(VC_IPC_ERROR_CODE_COUNT)
#undef VC_IPC_ERROR_CODE_COUNT
    ;

// Written by its wire name; there is no reading back, since no request carries
// a code.
constexpr auto json_choice(ChoiceTag<IpcErrorCode>) {
  return ChoiceDesc<IpcErrorCode, kIpcErrorCodeCount>{{
#define VC_IPC_ERROR_CODE_NAME(name, wire) wire,
      VC_IPC_ERROR_CODES(VC_IPC_ERROR_CODE_NAME)
#undef VC_IPC_ERROR_CODE_NAME
  }};
}

// The failure of one operation: what kind, and a sentence naming the offending value.
struct IpcError {
  IpcErrorCode code{};
  std::string message;
  bool operator==(const IpcError&) const = default;
};

// The snake_case wire name of a code.
std::string_view ipc_error_code_name(IpcErrorCode code);

}  // namespace vc
