/*
 * Runs transcription and speaker identification in three steps: a check of the open project that
 * gathers a plan, a job that works from that plan, and a commit that stores the result and brings
 * the cached edit model in line with it. The job takes no project, so both commits look the
 * session up again through the dispatcher instead of keeping a reference from the first step. Each
 * step returns at its first failure as a std::unexpected error, so whatever follows may rely on
 * the checks before it. Speaker replies are read from the project store, and the edit model is a
 * second copy that has to be updated along with it.
 */
#include "core/ipc/transcription_ops.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <utility>
#include <variant>

#include "core/edit/text_keys.h"
#include "core/ipc/dispatcher.h"
#include "core/ipc/error_mapping.h"
#include "core/ipc/event_sink.h"
#include "core/ipc/import_ops.h"
#include "core/ipc/model_replies.h"
#include "core/ipc/op.h"
#include "core/ipc/reply.h"
#include "core/ipc/scan_kinds.h"
#include "core/ipc/session.h"
#include "core/ipc/source_scan_ops.h"
#include "core/project/meta.h"
#include "core/project/session_load.h"
#include "core/project/sources.h"
#include "core/project/transcript_store.h"
#include "core/transcribe/model_files.h"

namespace vc {
namespace {

// The spoken rate the recogniser and the diariser take.
constexpr AudioDecodeSpec speech_decode_spec(std::optional<int64_t> voice_track) {
  // Both jobs decode with this one spec, so word times and speaker spans are measured on the same
  // track at the same rate. A null voice_track is passed on unchanged.
  return AudioDecodeSpec{voice_track, 16000, 1};
}

// Refused unless the project's primary source is the request's; `purpose`
// ends the sentence ("transcribing", "identifying speakers").
std::expected<void, IpcError> require_active_source(Project& project, SourceId source_id,
                                                    std::string_view purpose) {
  // There are two layers to unwrap: the outer expected is a failed read, the inner optional a
  // project without a primary source. The second gets the same refusal as a different source, so
  // it has to be tested before source_id is read.
  auto primary = get_primary_source(project);
  if (!primary) return std::unexpected(to_ipc_error(primary.error()));
  if (!*primary || (*primary)->source_id != source_id) {
    return std::unexpected(invalid_command(fmt::format(
        "source {} is not the project's active source; import it before {}", source_id, purpose)));
  }
  return {};
}

// What both prepare steps need of a source. A null voice_track or duration_micros is not an error
// here and goes into the plan as it is.
struct SourceFacts {
  std::filesystem::path media_path;
  std::optional<int64_t> voice_track;
  std::optional<int64_t> duration_micros;
};

// The media file (it must be there), the voice track and the probed duration.
std::expected<SourceFacts, IpcError> source_facts(Dispatcher& dispatcher, Project& project,
                                                  SourceId source_id) {
  // The file is resolved before the probe record is read, so a missing file is the error the
  // caller sees even if the duration could not be read either.
  auto audio = resolve_source_audio(dispatcher, source_id);
  if (!audio) return std::unexpected(std::move(audio.error()));
  auto duration = probe_duration_micros(project, source_id);
  if (!duration) return std::unexpected(to_ipc_error(duration.error()));
  return SourceFacts{std::move(audio->media_path), audio->voice_track, *duration};
}

// The request's count as the diariser takes it; a count past u32 asks for
// more speakers than any recording has.
std::optional<uint32_t> speaker_count_of(std::optional<uint64_t> count) {
  if (!count) return std::nullopt;
  // Clamped before the cast, which would otherwise wrap: 4294967296 becomes 4294967295 here and
  // not 0.
  return static_cast<uint32_t>(std::min<uint64_t>(*count, std::numeric_limits<uint32_t>::max()));
}

// The reply repeats the request's own count, not the narrower one given to the diariser:
// 5000000000 is answered as 5000000000 although the job ran with 4294967295. The clamp keeps a
// count above the int64_t maximum from turning negative.
std::optional<int64_t> reply_count(std::optional<uint64_t> count) {
  if (!count) return std::nullopt;
  return static_cast<int64_t>(
      std::min<uint64_t>(*count, static_cast<uint64_t>(std::numeric_limits<int64_t>::max())));
}

void emit_transcription_progress(EventSink& sink, float fraction) {
  sink.emit(EngineEvent(events::TranscriptionProgress{fraction}));
}

// Replaces the cached model with a fresh one over the primary source's stored
// transcript (none without a primary source), then gives it the stored
// crossfade. A failed load keeps the previous model.
std::expected<void, IpcError> install_fresh_model(ProjectSession& session) {
  auto transcript = load_source_transcript(session.project);
  if (!transcript) return std::unexpected(to_ipc_error(transcript.error()));
  if (!*transcript) {
    session.edit_model.reset();
    return {};
  }
  // The default EditState drops the edits made over the previous words, because they name words
  // the new transcript need not have.
  auto model = new_edit_model(std::move(**transcript), EditState{});
  if (!model) return std::unexpected(to_ipc_error(project_corrupt(model.error().text)));
  // The previous model is gone from here on. If reading the crossfade fails below, the error is
  // returned with the new model already in place.
  session.edit_model = std::move(*model);
  auto crossfade = get_crossfade_duration(session.project);
  if (!crossfade) return std::unexpected(to_ipc_error(crossfade.error()));
  if (*crossfade) {
    // Kept in lowest terms: a stored 20/1000 becomes 1/50 in the model.
    session.edit_model->crossfade_duration = rational_reduce((*crossfade)->num, (*crossfade)->den);
  }
  return {};
}

// The job's length of audio as a source duration.
Rational decoded_duration(const TranscribedWords& words) {
  // A rate of 0 would become the denominator, so the duration is given as zero instead. Otherwise
  // 160000 samples at 16000 per second reduce to 10/1.
  if (words.sample_rate == 0) return Rational{0, 1};
  return rational_reduce(static_cast<int64_t>(words.sample_count), words.sample_rate);
}

// A project without a primary source has no speakers, which is an empty list and not an error.
std::expected<std::vector<Speaker>, IpcError> primary_speakers(Project& project) {
  auto primary = get_primary_source(project);
  if (!primary) return std::unexpected(to_ipc_error(primary.error()));
  if (!*primary) return std::vector<Speaker>{};
  auto speakers = list_source_speakers(project, (*primary)->source_id);
  if (!speakers) return std::unexpected(to_ipc_error(speakers.error()));
  return std::move(*speakers);
}

// Reads the store and not the cached model, so it answers without a model too, and a rename
// replies with the whole list as it stands after the change.
ReplyOutcome speakers_reply(Project& project) {
  auto speakers = primary_speakers(project);
  if (!speakers) return std::unexpected(std::move(speakers.error()));
  return replies::Speakers{std::move(*speakers)};
}

}  // namespace

// ---- transcribe --------------------------------------------------------------------

std::expected<PreparedTranscription, IpcError> prepare_transcription(
    Dispatcher& dispatcher, SourceId source_id, std::string_view model_id,
    const std::filesystem::path& models_dir) {
  const std::optional<ModelId> model = parse_model_id(model_id);
  if (!model) {
    return std::unexpected(
        invalid_command(fmt::format("unknown transcription model id: {}", model_id)));
  }
  // The language-identification and speaker models recognise no words.
  if (catalogue_entry(*model).role != ModelRole::Recogniser) {
    return std::unexpected(invalid_command(fmt::format("model '{}' cannot transcribe", model_id)));
  }
  auto session = require_open_project(dispatcher);
  if (!session) return std::unexpected(std::move(session.error()));
  Project& project = (*session)->project;
  if (auto active = require_active_source(project, source_id, "transcribing"); !active) {
    return std::unexpected(std::move(active.error()));
  }
  auto file = model_file_status(models_dir, *model);
  if (!file) return std::unexpected(to_ipc_error(file.error()));
  // A file of the wrong size is refused like a missing one: with 1081140203 bytes in the
  // catalogue, a file of 1000 bytes does not count as present.
  if (file->status != ModelStatus::Present) {
    return std::unexpected(IpcError{
        IpcErrorCode::ModelUnavailable,
        fmt::format("transcription model '{}' is not downloaded; fetch it before transcribing",
                    model_id)});
  }
  auto facts = source_facts(dispatcher, project, source_id);
  if (!facts) return std::unexpected(std::move(facts.error()));
  auto hotwords = get_hotwords(project);
  if (!hotwords) return std::unexpected(to_ipc_error(hotwords.error()));

  // Only what the project and the model id decide is filled in here. The fields for diarize,
  // speaker_count, language and coverage_check keep their defaults until transcription_plan sets
  // them.
  PreparedTranscription prepared;
  prepared.plan.media_path = std::move(facts->media_path);
  prepared.plan.model = *model;
  prepared.plan.models_dir = models_dir;
  prepared.plan.hotwords = std::move(*hotwords);
  prepared.plan.decode_spec = speech_decode_spec(facts->voice_track);
  prepared.duration_micros = facts->duration_micros;
  return prepared;
}

// The order is one of dependence. The active source is checked before anything is written, the
// words are stored before install_fresh_model because that loads them back from the store, and
// progress 1.0 goes out only once all of it has succeeded.
ReplyOutcome commit_transcription(Dispatcher& dispatcher, SourceId source_id,
                                  std::span<const RecognizedWord> words, const Rational& duration,
                                  const std::optional<std::string>& detected_language,
                                  const std::optional<std::string>& requested_language,
                                  EventSink& sink) {
  auto session = require_open_project(dispatcher);
  if (!session) return std::unexpected(std::move(session.error()));
  Project& project = (*session)->project;
  // A source replaced while the job ran would get words nobody sees.
  if (auto active = require_active_source(project, source_id, "transcribing"); !active) {
    return std::unexpected(std::move(active.error()));
  }
  auto persisted = persist_transcript(project, source_id, words, duration);
  if (!persisted) return std::unexpected(to_ipc_error(persisted.error()));

  auto stored_language = get_project_language(project);
  if (!stored_language) return std::unexpected(to_ipc_error(stored_language.error()));
  // An empty choice skips the write and the stored language stays. An explicitly chosen "de"
  // outlasts a detected "fr", while a project without a language takes a detected "FR" as "fr".
  if (std::optional<ProjectLanguage> language =
          choose_project_language(requested_language, detected_language, *stored_language)) {
    if (auto set = set_project_language(project, language); !set) {
      return std::unexpected(to_ipc_error(set.error()));
    }
  }
  if (auto installed = install_fresh_model(**session); !installed) {
    return std::unexpected(std::move(installed.error()));
  }
  emit_transcription_progress(sink, 1.0f);
  // The detected language is reported as the job gave it, even when the project keeps another one.
  return replies::Transcribed{static_cast<int64_t>(persisted->word_count),
                              static_cast<int64_t>(persisted->non_speech_count), detected_language};
}

// Moves the plan out of `prepared` and drops its duration_micros, so a caller that needs the
// duration has to read it first.
TranscriptionPlan transcription_plan(PreparedTranscription prepared, const ops::Transcribe& op) {
  TranscriptionPlan plan = std::move(prepared.plan);
  plan.diarize = op.diarize;
  plan.speaker_count = speaker_count_of(op.speaker_count);
  plan.language = op.language;
  plan.coverage_check = op.coverage_check;
  return plan;
}

ReplyOutcome commit_transcribed(Dispatcher& dispatcher, const ops::Transcribe& op,
                                const TranscribedWords& words, EventSink& sink) {
  return commit_transcription(dispatcher, op.source_id, words.words, decoded_duration(words),
                              words.detected_language, op.language, sink);
}

ReplyOutcome transcribe_source(OpContext& context, ops::Transcribe& op) {
  auto prepared = prepare_transcription(context.dispatcher, op.source_id, op.model_id,
                                        std::filesystem::path(op.models_dir.text));
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  TranscriptionPlan plan = transcription_plan(std::move(*prepared), op);
  // Copied now because the plan is moved into the job below and the coverage reply still needs the
  // model.
  const ModelId model = plan.model;
  EventSink& sink = context.sink;
  // Sent after the prepare step has passed, so a refused request emits no progress.
  emit_transcription_progress(sink, 0.0f);
  // This form takes no read turn; one the plan carries is released by the job.
  auto outcome = run_transcription_callback(
      std::move(plan), [&sink](float fraction) { emit_transcription_progress(sink, fraction); });
  if (!outcome) return std::unexpected(to_ipc_error(outcome.error()));
  // A coverage gap is an outcome of the job and not an error. It returns before the commit, so the
  // project keeps the transcript and model it had.
  if (const auto* gap = std::get_if<LanguageCoverageGap>(&*outcome)) {
    return language_not_covered_reply(model, *gap);
  }
  // Without a cancel flag the job runs to its end.
  return commit_transcribed(context.dispatcher, op, std::get<TranscribedWords>(*outcome), sink);
}

// ---- diarizeSource -------------------------------------------------------------------

std::expected<DiarizationPlan, IpcError> prepare_diarization(Dispatcher& dispatcher,
                                                             SourceId source_id) {
  auto session = require_open_project(dispatcher);
  if (!session) return std::unexpected(std::move(session.error()));
  Project& project = (*session)->project;
  if (auto active = require_active_source(project, source_id, "identifying speakers"); !active) {
    return std::unexpected(std::move(active.error()));
  }
  auto facts = source_facts(dispatcher, project, source_id);
  if (!facts) return std::unexpected(std::move(facts.error()));
  // The spans come from the cached model, so a project with no model and one whose transcript has
  // no words get the same refusal.
  const std::optional<EditModel>& model = (*session)->edit_model;
  if (!model || model->transcript.words.empty()) {
    return std::unexpected(
        invalid_command("this source has no transcript to identify speakers in"));
  }
  DiarizationPlan plan{
      std::move(facts->media_path), facts->voice_track, facts->duration_micros, {}};
  plan.spans.reserve(model->transcript.words.size());
  // Position is the only link between a span and its word: the commit takes one entry per word in
  // this order, so no word may be skipped or moved here.
  for (const SourceWord& word : model->transcript.words) {
    plan.spans.push_back({word.start, word.end});
  }
  return plan;
}

ReplyOutcome commit_diarization(Dispatcher& dispatcher, SourceId source_id,
                                std::span<const std::optional<uint32_t>> assignment,
                                std::optional<uint64_t> requested_speaker_count) {
  auto session = require_open_project(dispatcher);
  if (!session) return std::unexpected(std::move(session.error()));
  Project& project = (*session)->project;
  // This call also guards against a transcript that changed meanwhile: one entry for three stored
  // words is refused. It therefore has to come before the cached model is touched.
  auto counts = write_speaker_assignment(project, source_id, assignment);
  if (!counts) return std::unexpected(to_ipc_error(counts.error()));
  // The assignment holds indices, while the model needs the stored speakers and their ids, so both
  // are read back. Both reads finish before the model is changed, which leaves its old labels
  // whole if one of them fails.
  auto speakers = list_source_speakers(project, source_id);
  if (!speakers) return std::unexpected(to_ipc_error(speakers.error()));
  auto word_speakers = list_word_speakers(project, source_id);
  if (!word_speakers) return std::unexpected(to_ipc_error(word_speakers.error()));
  if ((*session)->edit_model) {
    set_transcript_speakers(*(*session)->edit_model, std::move(*speakers),
                            std::move(*word_speakers));
  }
  return replies::Diarized{
      static_cast<int64_t>(counts->word_count), static_cast<int64_t>(counts->speaker_count),
      reply_count(requested_speaker_count), static_cast<int64_t>(counts->carried_labels)};
}

std::expected<DiarizationResult, TranscriptionJobError> run_diarization_job(
    const DiarizationPlan& plan, const ops::DiarizeSource& op, ScanSink& scan) {
  // The speaker count is taken from the request here, since prepare_diarization never sees it; the
  // transcribe path puts it into its plan instead.
  const DiarizeRequest request{true, speaker_count_of(op.speaker_count)};
  return run_diarization(plan.media_path, std::filesystem::path(op.models_dir.text), request,
                         speech_decode_spec(plan.voice_track), plan.spans, scan);
}

ReplyOutcome diarize_source_one_shot(OpContext& context, ops::DiarizeSource& op) {
  auto plan = prepare_diarization(context.dispatcher, op.source_id);
  if (!plan) return std::unexpected(std::move(plan.error()));
  // A source without a probed duration goes in as 0.
  ScanSink scan = new_scan_sink(plan->duration_micros.value_or(0), nullptr, nullptr);
  auto speakers = run_diarization_job(*plan, op, scan);
  if (!speakers) return std::unexpected(to_ipc_error(speakers.error()));
  // The job reports a cancel as a value, which becomes an error here so that nothing is committed.
  // It has to be tested before the std::get below, which throws on any other alternative.
  if (std::holds_alternative<DiarizationCancelled>(*speakers)) {
    return std::unexpected(scan_cancelled_error(ScanKind::Diarize));
  }
  return commit_diarization(context.dispatcher, op.source_id,
                            std::get<std::vector<std::optional<uint32_t>>>(*speakers),
                            op.speaker_count);
}

// ---- models ------------------------------------------------------------------------

ReplyOutcome model_local_status_op(OpContext&, ops::ModelLocalStatus& op) {
  // The context is left unused here and in the two operations below, so they answer from the
  // models directory without an open project.
  return model_status_reply(op.model_id, std::filesystem::path(op.models_dir.text));
}

ReplyOutcome model_local_statuses_op(OpContext&, ops::ModelLocalStatuses& op) {
  return model_statuses_reply(op.model_ids, std::filesystem::path(op.models_dir.text));
}

ReplyOutcome prune_retired_models_op(OpContext&, ops::PruneRetiredModels& op) {
  return prune_retired_models_reply(std::filesystem::path(op.models_dir.text));
}

// ---- speakers ----------------------------------------------------------------------

std::optional<IpcError> check_speaker_label(const ops::RenameSpeaker& op) {
  // Trims with the same function as rename_speaker_op, so a label that passes here cannot turn out
  // empty there.
  if (trim_white_space(op.label).empty()) return invalid_command("speaker label must not be empty");
  return std::nullopt;
}

ReplyOutcome rename_speaker_op(OpContext& context, ops::RenameSpeaker& op) {
  // One trimmed copy serves both the store and the cached model, so "  Host  " becomes "Host" in
  // both.
  const std::string label(trim_white_space(op.label));
  // Needs context.session to be set already, as get_speakers_op does; neither looks the project up
  // itself.
  Project& project = context.session->project;
  auto changed = rename_speaker(project, op.speaker_id, label);
  if (!changed) return std::unexpected(to_ipc_error(changed.error()));
  // No changed row means that no speaker has this id. Returning here keeps the cached model from
  // being renamed on its own.
  if (*changed == 0) {
    return std::unexpected(invalid_command(fmt::format("no speaker with id {}", op.speaker_id)));
  }
  // The cached copy has to follow the store, or the model would go on showing the old label. The
  // reply is read from the store, so the result of this call does not affect it.
  if (context.session->edit_model) {
    (void)rename_model_speaker(*context.session->edit_model, op.speaker_id, label);
  }
  return speakers_reply(project);
}

ReplyOutcome get_speakers_op(OpContext& context, ops::GetSpeakers&) {
  return speakers_reply(context.session->project);
}

}  // namespace vc
