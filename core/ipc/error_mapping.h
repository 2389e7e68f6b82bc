// The engine's errors as wire errors: each module's error keeps its own text,
// and ipc gives it the code the wire reports.
//
// One table names every error type that reaches an operation with its mapper;
// `to_ipc_error` is the one name a handler uses for all of them, and
// `map_error` lifts a module's result into an operation's result. An error type
// joins by a row here, a code column (below) and its mapper.
#pragma once

#include <expected>
#include <type_traits>
#include <utility>

#include "core/captions/overlay_image.h"
#include "core/edit/edit_error.h"
#include "core/export/export_error.h"
#include "core/export/fcpxml.h"
#include "core/export/id3_chapters.h"
#include "core/export/treatment_chain.h"
#include "core/ipc/ipc_error.h"
#include "core/media/audio_errors.h"
#include "core/project/project_error.h"
#include "core/project/session_load.h"
#include "core/project/transcript_store.h"
#include "core/time/rational.h"
#include "core/transcribe/markers.h"
#include "core/transcribe/model_download.h"
#include "core/transcribe/model_files.h"
#include "core/transcribe/transcribe_error.h"

// X(ErrorType, mapper)
#define VC_ERROR_MAPPERS(X)                                           \
  X(ProjectError, project_error_to_ipc_error)                         \
  X(SqliteError, sqlite_error_to_ipc_error)                           \
  X(EditError, edit_error_to_ipc_error)                               \
  X(RationalError, time_error_to_ipc_error)                           \
  X(ModelFileError, model_file_error_to_ipc_error)                    \
  X(TranscriptPersistError, transcript_persist_error_to_ipc_error)    \
  X(SessionLoadError, session_load_error_to_ipc_error)                \
  X(DownloadError, download_error_to_ipc_error)                       \
  X(RenderStreamError, render_stream_error_to_ipc_error)              \
  X(PlaybackStartError, playback_start_error_to_ipc_error)            \
  X(FcpxmlError, fcpxml_error_to_ipc_error)                           \
  X(OverlayImageHeaderError, overlay_image_header_error_to_ipc_error) \
  X(TranscriptionJobError, job_error_to_ipc_error)                    \
  X(AudioStreamError, audio_stream_error_to_ipc_error)                \
  X(AudioRangeError, audio_range_error_to_ipc_error)                  \
  X(MarkerError, marker_error_to_ipc_error)                           \
  X(AuditionFailure, audition_failure_to_ipc_error)                   \
  X(ProgrammeAnalysisError, programme_analysis_error_to_ipc_error)    \
  X(AuditionError, audition_error_to_ipc_error)                       \
  X(TreatmentError, treatment_error_to_ipc_error)                     \
  X(Id3Error, id3_error_to_ipc_error)                                 \
  X(ExportError, export_error_to_ipc_error)

namespace vc {

// Declared only: playback's headers bring media's names, which some users of
// this header also take from elsewhere.
struct RenderStreamError;
struct PlaybackStartError;
struct ProgrammeAnalysisError;
struct AuditionError;

// ---- Codes by case --------------------------------------------------------------

// The code depends on the kind alone: Sqlite gives storage, Io gives io.
[[nodiscard]] IpcErrorCode project_error_code(ProjectErrorKind kind);
[[nodiscard]] IpcErrorCode edit_error_code(EditErrorKind kind);

// ---- Mappers: the message is the error's own text, whole ------------------------

[[nodiscard]] IpcError project_error_to_ipc_error(const ProjectError& error);
// A failing SQL statement is the store's Sqlite kind: code storage, SQLite's text.
[[nodiscard]] IpcError sqlite_error_to_ipc_error(const SqliteError& error);
[[nodiscard]] IpcError edit_error_to_ipc_error(const EditError& error);
// NotTiled: transcription_failed; TranscriptChanged: invalid_command; Sqlite: storage.
[[nodiscard]] IpcError transcript_persist_error_to_ipc_error(const TranscriptPersistError& error);
// Every time error is arithmetic: "denominator must be positive, got 0", ...
[[nodiscard]] IpcError time_error_to_ipc_error(const RationalError& error);
// An unknown model id or a refused path is invalid_command, a failed inspection io.
[[nodiscard]] IpcError model_file_error_to_ipc_error(const ModelFileError& error);
// Each alternative through its own mapper; the load's own failures carry
// their codes here: a reversed range is invalid_command, the rest project_corrupt.
[[nodiscard]] IpcError session_load_error_to_ipc_error(const SessionLoadError& error);
// Every failed download is download_failed with its own text.
[[nodiscard]] IpcError download_error_to_ipc_error(const DownloadError& error);
// A source without audio is media_probe_failed, every other case export_failed.
[[nodiscard]] IpcError render_stream_error_to_ipc_error(const RenderStreamError& error);
// A failing source keeps its render code; the device cases are media_unavailable.
[[nodiscard]] IpcError playback_start_error_to_ipc_error(const PlaybackStartError& error);
// A file that cannot be read is io; one that is no PNG or JPEG, or whose header
// does not read, unsupported_format.
[[nodiscard]] IpcError overlay_image_header_error_to_ipc_error(
    const OverlayImageHeaderError& error);

// A timeline document that cannot be built is arithmetic: a builder's time
// error, or the text of the spine rule a result went beyond.
[[nodiscard]] IpcError fcpxml_error_to_ipc_error(const FcpxmlError& error);

// Both kinds are io with the job's text: "audio decode failed: ...",
// "PCM feed file failed: ..." or "transcription failed: ...".
[[nodiscard]] IpcError job_error_to_ipc_error(const TranscriptionJobError& error);

// A source's audio that cannot be read is media_probe_failed with the decode's
// text: "no audio stream in container", "ffmpeg decode error: ...".
[[nodiscard]] IpcError audio_stream_error_to_ipc_error(const AudioStreamError& error);
// The same, except that an empty range is the caller's: invalid_command "start
// must be strictly less than end".
[[nodiscard]] IpcError audio_range_error_to_ipc_error(const AudioRangeError& error);

// A file of neither layout is unsupported_format naming both; a time past the
// 64-bit range is invalid_command "marker time arithmetic overflowed".
[[nodiscard]] IpcError marker_error_to_ipc_error(MarkerError error);

// An audition side asking for a treatment its excerpt cannot have is
// invalid_command; a failed treatment or level match export_failed.
[[nodiscard]] IpcError audition_failure_to_ipc_error(const AuditionFailure& failure);

// A render error as the render maps it; the loudness graph's is export_failed
// "loudness measurement failed: …", an unreadable media index io "could not
// read the source's length: …", and a raised cancel flag the analysis scan's
// cancelled.
[[nodiscard]] IpcError programme_analysis_error_to_ipc_error(const ProgrammeAnalysisError& error);

// Each cause through its own mapper: the analysis keeps the analysis scan's
// cancelled text, a later raised flag is the A / B's; a negative window start
// is arithmetic and an unreadable source length io, as the analysis words it.
[[nodiscard]] IpcError audition_error_to_ipc_error(const AuditionError& error);

// A failed treatment is export_failed "loudness normalization failed: …" or
// "audio cleanup failed: …".
[[nodiscard]] IpcError treatment_error_to_ipc_error(const TreatmentError& error);
// export_failed "id3 chapter tagging failed: …".
[[nodiscard]] IpcError id3_error_to_ipc_error(const Id3Error& error);
// A video export that could open no H.264 encoder is stream_unavailable,
// every other one export_failed; the export error's text either way.
[[nodiscard]] IpcError export_error_to_ipc_error(const ExportError& error);

#define VC_ERROR_MAPPER_OVERLOAD(Type, mapper)                    \
  [[nodiscard]] inline IpcError to_ipc_error(const Type& error) { \
    return mapper(error);                                         \
  }
VC_ERROR_MAPPERS(VC_ERROR_MAPPER_OVERLOAD)
#undef VC_ERROR_MAPPER_OVERLOAD
[[nodiscard]] inline IpcError to_ipc_error(IpcError error) {
  return error;
}

// A module's result as an operation's result, its error mapped.
template <class T, class E>
[[nodiscard]] std::expected<T, IpcError> map_error(std::expected<T, E> result) {
  if (!result) return std::unexpected(to_ipc_error(std::move(result.error())));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

}  // namespace vc
