/*
 * Converts the error types of the engine's parts into the code and message that an IPC reply
 * carries. The message mostly comes from the error's own text function, while the code comes from
 * a table indexed by the error's kind, from a look at its cause, or is fixed for the type. Errors
 * that wrap others are visited and handed to the conversion of the inner type, so the same cause
 * gets the same code by whichever way it arrives. The tables rely on the order of their enums,
 * which is partly checked at compile time.
 */
#include "core/ipc/error_mapping.h"

#include <array>
#include <cstddef>
#include <variant>

#include "core/base/overloaded.h"
#include "core/export/audition.h"
#include "core/export/programme_analysis.h"
#include "core/ipc/scan_kinds.h"
#include "core/playback/playback_engine.h"
#include "core/playback/render_stream.h"

namespace vc {

namespace {

// The kind is stored beside the code only so that the order can be checked; lookups go by
// position.
struct ProjectErrorCodeRow {
  ProjectErrorKind kind;
  IpcErrorCode code;
};

// The store's kinds with their codes, in kind order.
constexpr std::array<ProjectErrorCodeRow, kProjectErrorKindCount> kProjectErrorCodes = {{
    {ProjectErrorKind::AlreadyExists, IpcErrorCode::ProjectAlreadyExists},
    {ProjectErrorKind::NotFound, IpcErrorCode::ProjectNotFound},
    {ProjectErrorKind::NotAProject, IpcErrorCode::NotAProject},
    {ProjectErrorKind::NewerSchema, IpcErrorCode::NewerSchema},
    {ProjectErrorKind::Corrupt, IpcErrorCode::ProjectCorrupt},
    {ProjectErrorKind::UnknownSource, IpcErrorCode::UnknownSource},
    {ProjectErrorKind::UnknownAsset, IpcErrorCode::UnknownAsset},
    {ProjectErrorKind::RelinkHashMismatch, IpcErrorCode::RelinkHashMismatch},
    {ProjectErrorKind::UnrelatablePath, IpcErrorCode::UnrelatablePath},
    {ProjectErrorKind::Io, IpcErrorCode::Io},
    {ProjectErrorKind::Sqlite, IpcErrorCode::Storage},
}};

// Row i must hold the kind numbered i, because project_error_code uses the kind as an index.
// Swapped rows fail here, and so does a row left out: the array fills up with a row of kind 0,
// which does not match its position.
consteval bool rows_in_kind_order() {
  for (size_t i = 0; i < kProjectErrorCodes.size(); ++i) {
    if (static_cast<size_t>(kProjectErrorCodes[i].kind) != i) return false;
  }
  return true;
}
// Makes a wrong order a build error instead of a wrong code at run time.
static_assert(rows_in_kind_order());

// The code column of the edit error table.
constexpr std::array<IpcErrorCode, kEditErrorCount> kEditErrorCodes = {
#define VC_EDIT_ERROR_CODE(name, carries, code, text) IpcErrorCode::code,
    VC_EDIT_ERRORS(VC_EDIT_ERROR_CODE)
#undef VC_EDIT_ERROR_CODE
};

// The code column of the model file error table.
constexpr IpcErrorCode kModelFileErrorCodes[] = {
#define VC_MODEL_FILE_ERROR_CODE(name, code, text) IpcErrorCode::code,
    VC_MODEL_FILE_ERRORS(VC_MODEL_FILE_ERROR_CODE)
#undef VC_MODEL_FILE_ERROR_CODE
};

// In kind order.
constexpr std::array<IpcErrorCode, kTranscriptPersistErrorKindCount> kTranscriptPersistErrorCodes =
    {
        IpcErrorCode::TranscriptionFailed,  // NotTiled
        IpcErrorCode::InvalidCommand,       // TranscriptChanged
        IpcErrorCode::Storage,              // Sqlite
};

// The session load's own failures, in kind order.
constexpr std::array<IpcErrorCode, 4> kSessionLoadFailureCodes = {
    IpcErrorCode::InvalidCommand,  // RangeReversed
    IpcErrorCode::ProjectCorrupt,  // NotTiled
    IpcErrorCode::ProjectCorrupt,  // ClipsQuery
    IpcErrorCode::ProjectCorrupt,  // PassthroughInvalid
};
// The size must be one more than the number of the last kind: 4 entries for the kinds 0 to 3.
static_assert(kSessionLoadFailureCodes.size() ==
              static_cast<size_t>(SessionLoadFailureKind::PassthroughInvalid) + 1);

// Shared by the programme analysis and the audition, so both report an unreadable source length in
// the same words.
IpcError source_length_error(const MediaIndexError& error) {
  return IpcError{IpcErrorCode::Io,
                  "could not read the source's length: " + media_index_error_text(error)};
}

}  // namespace

IpcErrorCode project_error_code(ProjectErrorKind kind) {
  // The kind must be one of the declared enumerators, since the index is not checked.
  return kProjectErrorCodes[static_cast<size_t>(kind)].code;
}

IpcErrorCode edit_error_code(EditErrorKind kind) {
  // The table is generated from the same list as the edit errors, so its order follows that list
  // and no row is written by hand.
  return kEditErrorCodes[static_cast<size_t>(kind)];
}

IpcError project_error_to_ipc_error(const ProjectError& error) {
  return IpcError{project_error_code(error.kind), error.text()};
}

IpcError sqlite_error_to_ipc_error(const SqliteError& error) {
  // Wrapped as a ProjectError first, so a bare database error gets the same code and text as one
  // reported by the store.
  return project_error_to_ipc_error(ProjectError(error));
}

IpcError edit_error_to_ipc_error(const EditError& error) {
  return IpcError{edit_error_code(error.kind), edit_error_text(error)};
}

IpcError transcript_persist_error_to_ipc_error(const TranscriptPersistError& error) {
  // The table has no kind column, so a change to the order of the enum has to be repeated there.
  return IpcError{kTranscriptPersistErrorCodes[static_cast<size_t>(error.kind)], error.text()};
}

IpcError time_error_to_ipc_error(const RationalError& error) {
  return IpcError{IpcErrorCode::Arithmetic, rational_error_text(error)};
}

IpcError fcpxml_error_to_ipc_error(const FcpxmlError& error) {
  return IpcError{IpcErrorCode::Arithmetic, fcpxml_error_text(error)};
}

IpcError model_file_error_to_ipc_error(const ModelFileError& error) {
  return IpcError{kModelFileErrorCodes[static_cast<size_t>(error.kind)],
                  model_file_error_text(error)};
}

IpcError session_load_error_to_ipc_error(const SessionLoadError& error) {
  // The load's own failures take their code from the table and keep their message. Any other
  // alternative goes to the to_ipc_error overload for its type, and one without an overload does
  // not compile.
  return std::visit(Overloaded{
                        [](const SessionLoadFailure& failure) {
                          return IpcError{
                              kSessionLoadFailureCodes[static_cast<size_t>(failure.kind)],
                              failure.message};
                        },
                        [](const auto& other) { return to_ipc_error(other); },
                    },
                    error);
}

IpcError download_error_to_ipc_error(const DownloadError& error) {
  return IpcError{IpcErrorCode::DownloadFailed, download_error_text(error)};
}

IpcError render_stream_error_to_ipc_error(const RenderStreamError& error) {
  // Missing audio says something about the source, so it is reported as a failed probe; every
  // other cause counts as a failed export.
  return IpcError{render_stream_error_is_missing_audio(error) ? IpcErrorCode::MediaProbeFailed
                                                              : IpcErrorCode::ExportFailed,
                  render_stream_error_text(error)};
}

IpcError playback_start_error_to_ipc_error(const PlaybackStartError& error) {
  // Null when playback failed for a reason other than a source.
  const auto* source = std::get_if<PlaybackSourceError>(&error.cause);
  const IpcErrorCode code = source == nullptr
                                ? IpcErrorCode::MediaUnavailable
                                : render_stream_error_to_ipc_error(source->cause).code;
  return IpcError{code, playback_start_error_text(error)};
}

IpcError overlay_image_header_error_to_ipc_error(const OverlayImageHeaderError& error) {
  // A file that cannot be read is kept apart from one that was read but is not a usable image.
  const IpcErrorCode code = error.kind == OverlayImageHeaderError::Kind::Io
                                ? IpcErrorCode::Io
                                : IpcErrorCode::UnsupportedFormat;
  return IpcError{code, error.text()};
}

IpcError job_error_to_ipc_error(const TranscriptionJobError& error) {
  return IpcError{IpcErrorCode::Io, transcription_job_error_text(error)};
}

IpcError audio_stream_error_to_ipc_error(const AudioStreamError& error) {
  return IpcError{IpcErrorCode::MediaProbeFailed, audio_stream_error_text(error)};
}

IpcError audio_range_error_to_ipc_error(const AudioRangeError& error) {
  // An empty range is a mistake in the request, while the other causes concern the media.
  const IpcErrorCode code = std::holds_alternative<EmptyRange>(error.cause)
                                ? IpcErrorCode::InvalidCommand
                                : IpcErrorCode::MediaProbeFailed;
  return IpcError{code, audio_range_error_text(error)};
}

IpcError programme_analysis_error_to_ipc_error(const ProgrammeAnalysisError& error) {
  // Each alternative has a lambda of its own and there is no catch-all, so a new cause does not
  // compile until it is given a conversion here.
  return std::visit(
      Overloaded{
          [](const RenderStreamError& e) { return render_stream_error_to_ipc_error(e); },
          [](const LoudnessGraphError& e) {
            return IpcError{IpcErrorCode::ExportFailed,
                            "loudness measurement failed: " + loudness_graph_error_text(e)};
          },
          [](const MediaIndexError& e) { return source_length_error(e); },
          [](const Cancelled&) { return scan_cancelled_error(ScanKind::Analysis); },
      },
      error.cause);
}

IpcError marker_error_to_ipc_error(MarkerError error) {
  // Without a default label, compilers can warn when an enumerator is added and not handled.
  switch (error) {
    case MarkerError::UnsupportedMarkerFile:
      return IpcError{IpcErrorCode::UnsupportedFormat,
                      "not a supported marker file: expected a Twitch marker CSV (rows of "
                      "`timestamp,role,username,description`) or a Rivlet/Premiere marker CSV (a "
                      "header with `Timecode In` and optional `Timecode Out`, `Name`, `Comment` "
                      "columns)"};
    case MarkerError::TimeOverflow:
      return IpcError{IpcErrorCode::InvalidCommand, "marker time arithmetic overflowed"};
  }
  // Both enumerators return above, so only a value outside the enum gets here; it yields a
  // value-initialised error.
  return {};
}

IpcError audition_failure_to_ipc_error(const AuditionFailure& failure) {
  // InvalidCommand is passed on as such, and any other failure code becomes ExportFailed.
  const IpcErrorCode code = failure.code == AuditionFailureCode::InvalidCommand
                                ? IpcErrorCode::InvalidCommand
                                : IpcErrorCode::ExportFailed;
  return IpcError{code, failure.text};
}

IpcError audition_error_to_ipc_error(const AuditionError& error) {
  // A length error and a cancellation need wording specific to this place; the remaining causes
  // use their own conversions. The scan kind makes the cancellation name the audition and not the
  // analysis.
  return std::visit(Overloaded{
                        [](const MediaIndexError& e) { return source_length_error(e); },
                        [](const Cancelled&) { return scan_cancelled_error(ScanKind::Audition); },
                        [](const auto& e) { return to_ipc_error(e); },
                    },
                    error.cause);
}

IpcError treatment_error_to_ipc_error(const TreatmentError& error) {
  return IpcError{IpcErrorCode::ExportFailed, treatment_failed_text(error)};
}

IpcError id3_error_to_ipc_error(const Id3Error& error) {
  return IpcError{IpcErrorCode::ExportFailed, "id3 chapter tagging failed: " + error.text};
}

IpcError export_error_to_ipc_error(const ExportError& error) {
  // The export error gives its code as a name, so it is compared with the name of
  // StreamUnavailable. That one code is kept, and all others are reported as ExportFailed with the
  // full text.
  const bool no_encoder =
      export_error_code(error) == ipc_error_code_name(IpcErrorCode::StreamUnavailable);
  return IpcError{no_encoder ? IpcErrorCode::StreamUnavailable : IpcErrorCode::ExportFailed,
                  export_error_text(error)};
}

}  // namespace vc
