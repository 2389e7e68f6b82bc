// The transcription and speaker operations: transcribe and diarizeSource in
// their prepare, job and commit steps (the shell runs the steps itself; the
// one-shot forms compose them inside dispatch), the model file operations
// and the speaker names.
//
//   prepare (mutex)  ->  job (no mutex)  ->  commit (mutex)
//   checks, gathers      decodes, recognises  stores, rebuilds the cached model
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/ipc/op_context.h"
#include "core/ipc/op_table.h"
#include "core/transcribe/diarization.h"
#include "core/transcribe/transcription_job.h"

namespace vc {

class Dispatcher;
class EventSink;

// What the transcription job needs of the project; the caller adds the
// request's own choices (diarize, speaker count, language, coverage check).
struct PreparedTranscription {
  TranscriptionPlan plan;
  std::optional<int64_t> duration_micros;  // from the source's probe record
};

// "transcribe#prepare": the model id before the project, then the active
// source, the model file, the media file, the voice track, the hotwords and
// the probed duration.
[[nodiscard]] std::expected<PreparedTranscription, IpcError> prepare_transcription(
    Dispatcher& dispatcher, SourceId source_id, std::string_view model_id,
    const std::filesystem::path& models_dir);

// "transcribe#commit": stores the words (and clears the edit history, whose
// steps name the old words), settles the project language, installs a fresh
// edit model with the stored crossfade and emits transcriptionProgress 1.0.
// A source that is no longer the project's active one gets nothing written.
[[nodiscard]] ReplyOutcome commit_transcription(
    Dispatcher& dispatcher, SourceId source_id, std::span<const RecognizedWord> words,
    const Rational& duration, const std::optional<std::string>& detected_language,
    const std::optional<std::string>& requested_language, EventSink& sink);

// The prepared plan with the request's own choices.
TranscriptionPlan transcription_plan(PreparedTranscription prepared, const ops::Transcribe& op);

// commit_transcription of the job's words, the decoded audio's length as the
// source's duration.
[[nodiscard]] ReplyOutcome commit_transcribed(Dispatcher& dispatcher, const ops::Transcribe& op,
                                              const TranscribedWords& words, EventSink& sink);

struct DiarizationPlan {
  std::filesystem::path media_path;
  std::optional<int64_t> voice_track;
  std::optional<int64_t> duration_micros;
  std::vector<WordSpan> spans;  // the cached model's words, in transcript order
};

// "diarizeSource#prepare": the active source, its media file, voice track and
// duration, and the spans of the cached model's words (none: refused).
[[nodiscard]] std::expected<DiarizationPlan, IpcError> prepare_diarization(Dispatcher& dispatcher,
                                                                           SourceId source_id);

// "diarizeSource#commit": one speaker index (or none) per word; a transcript
// that changed while the job ran is refused and nothing is written.
[[nodiscard]] ReplyOutcome commit_diarization(Dispatcher& dispatcher, SourceId source_id,
                                              std::span<const std::optional<uint32_t>> assignment,
                                              std::optional<uint64_t> requested_speaker_count);

// The diarisation job of the request over the prepared plan.
[[nodiscard]] std::expected<DiarizationResult, TranscriptionJobError> run_diarization_job(
    const DiarizationPlan& plan, const ops::DiarizeSource& op, ScanSink& scan);

// ---- Rows ------------------------------------------------------------------------

// A models directory with a NUL byte names another folder once the system
// cuts it there.
template <class O>
std::optional<IpcError> check_models_dir(const O& op) {
  auto path = op.models_dir.checked("models_dir");
  if (!path) return invalid_command(std::move(path.error()));
  return std::nullopt;
}

// An empty label, once trimmed, is refused before the project is looked at.
std::optional<IpcError> check_speaker_label(const ops::RenameSpeaker& op);

ReplyOutcome transcribe_source(OpContext& context, ops::Transcribe& op);
ReplyOutcome diarize_source_one_shot(OpContext& context, ops::DiarizeSource& op);
ReplyOutcome model_local_status_op(OpContext& context, ops::ModelLocalStatus& op);
ReplyOutcome model_local_statuses_op(OpContext& context, ops::ModelLocalStatuses& op);
ReplyOutcome prune_retired_models_op(OpContext& context, ops::PruneRetiredModels& op);
ReplyOutcome rename_speaker_op(OpContext& context, ops::RenameSpeaker& op);
ReplyOutcome get_speakers_op(OpContext& context, ops::GetSpeakers& op);

}  // namespace vc
