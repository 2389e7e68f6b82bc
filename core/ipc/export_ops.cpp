/*
 * Carries out the export requests: chapters, description, captions, an FCPXML timeline and
 * rendered audio. Text exports first build a PreparedTextExport from the model and the project,
 * then export_text_job writes it; prepare_and_write joins the two and makes the reply. Audio
 * follows the same split, with a plan and a preparation gathered through the dispatcher and a job
 * that renders, treats, encodes, tags and commits the file. Errors from other layers are turned
 * into IpcError at each step and returned at once, so later steps run only on good values.
 */
#include "core/ipc/export_ops.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <expected>
#include <string_view>
#include <utility>
#include <variant>

#include "core/base/file_write.h"
#include "core/captions/caption_files.h"
#include "core/export/audio_conformance.h"
#include "core/export/audio_encode.h"
#include "core/export/chapters.h"
#include "core/export/fcpxml.h"
#include "core/export/id3_chapters.h"
#include "core/export/treatment_chain.h"
#include "core/ipc/analysis_ops.h"
#include "core/ipc/error_mapping.h"
#include "core/ipc/event.h"
#include "core/ipc/event_sink.h"
#include "core/ipc/op.h"
#include "core/ipc/reply.h"
#include "core/ipc/session.h"
#include "core/playback/render_plan_audio.h"
#include "core/project/meta.h"
#include "core/project/sources.h"

namespace vc {

namespace {

using Prepared = std::expected<PreparedTextExport, IpcError>;

IpcError io_failure(std::string message) {
  return IpcError{IpcErrorCode::Io, std::move(message)};
}

IpcError arithmetic(std::string message) {
  return IpcError{IpcErrorCode::Arithmetic, std::move(message)};
}

// A view's part taken back through the one door for outside times.
std::expected<Rational, IpcError> checked_time(const Rational& t) {
  auto checked = rational_from_parts(t.num, t.den);
  if (!checked) return std::unexpected(to_ipc_error(checked.error()));
  return *checked;
}

// What a failed write of each kind is told as: "failed to write <noun> to <path>".
constexpr std::array<std::string_view, 4> kTextExportNouns{"captions", "chapters", "description",
                                                           "FCPXML"};

// The document's only source: the one the edit is built on. Its stored path
// names it when the file has gone.
std::expected<TimelineSource, IpcError> timeline_source(Project& project, const EditModel& model) {
  // There are two ways to have no source: the lookup itself fails, or it succeeds with an empty
  // optional. The second gets its own message.
  auto primary = map_error(get_primary_source(project));
  if (!primary) return std::unexpected(std::move(primary.error()));
  if (!*primary) return std::unexpected(io_failure("the project has no source media"));
  const SourceId id = (*primary)->source_id;
  // The row is read before the media path is resolved because the error for a missing file quotes
  // its rel_path. It also supplies the content hash.
  auto row = map_error(get_source(project, id));
  if (!row) return std::unexpected(std::move(row.error()));
  auto media = map_error(resolve_source_media_path(project, id));
  if (!media) return std::unexpected(std::move(media.error()));
  // get_if gives null when the result holds another alternative than a present file.
  const auto* present = std::get_if<SourceMediaPresent>(&*media);
  if (present == nullptr) {
    return std::unexpected(
        io_failure("source media file is missing (relink required): " + row->rel_path));
  }
  // The same normalized path is probed and put in the document, so the format describes the file
  // the document names.
  const std::filesystem::path path = normalize_media_path(present->path);
  const SourceFormat format = probe_source_format(path);
  // Frame rate, timecode and size come from the probed file, but the duration comes from the
  // transcript.
  return TimelineSource{format.frame_rate,
                        format.start_timecode,
                        path.string(),
                        row->content_hash,
                        format.width,
                        format.height,
                        id,
                        model.transcript.duration};
}

}  // namespace

// Checks run in a fixed order: the id, then whether the clip is orphaned, then its times. A clip
// from 2 to 5 seconds gives the range {2, 5}.
std::expected<CaptionRange, IpcError> resolve_export_range_in(
    std::span<const ExportRangeView> views, std::optional<ExportRangeId> clip_id) {
  // Without a clip the views are not looked at, so an empty span is fine here.
  if (!clip_id) return CaptionRange{};
  const auto view = std::ranges::find(views, *clip_id, &ExportRangeView::id);
  if (view == views.end())
    return std::unexpected(invalid_command(fmt::format("no clip with id {}", *clip_id)));
  // Tested before the times, so that a fully cut clip is reported by its title and not through
  // whatever its span holds.
  if (view->orphaned) {
    return std::unexpected(IpcError{
        IpcErrorCode::ClipOrphaned,
        fmt::format(
            "clip {} is orphaned (its text is fully cut) \u2014 restore the text to export it",
            view->title)});
  }
  auto start = checked_time(view->output_start);
  if (!start) return std::unexpected(std::move(start.error()));
  auto end = checked_time(view->output_end);
  if (!end) return std::unexpected(std::move(end.error()));
  // Only an end before the start is refused; equal ends pass as an empty range.
  if (*end < *start) return std::unexpected(arithmetic("clip span end precedes its start"));
  return CaptionRange{*start, *end};
}

std::expected<CaptionRange, IpcError> resolve_export_range(const EditModel& model,
                                                           std::optional<ExportRangeId> clip_id) {
  // Repeats the test made in resolve_export_range_in so that a whole-programme export neither
  // builds the views nor fails because they could not be built.
  if (!clip_id) return CaptionRange{};
  auto views = build_export_range_views(model.transcript, model.edit_state);
  if (!views) return std::unexpected(to_ipc_error(views.error()));
  return resolve_export_range_in(*views, clip_id);
}

Prepared prepare_chapter_export(const EditModel& model, const RequestPath& output_path) {
  auto chapters = map_error(build_chapters_text(model));
  if (!chapters) return std::unexpected(std::move(chapters.error()));
  // The text is set even when there are no chapters to list, so an empty string still produces a
  // file. export_chapters_op relies on this when it dereferences the path.
  return PreparedTextExport{TextExportKind::Chapters, std::move(chapters->text), output_path.text};
}

// Joins the stored "description" text with freshly built chapters. The chapters come first, so if
// both would fail, the chapters' error is the one returned.
Prepared prepare_description_export(ProjectSession& session, const EditModel& model,
                                    const RequestPath& output_path) {
  auto chapters = map_error(build_chapters_text(model));
  if (!chapters) return std::unexpected(std::move(chapters.error()));
  auto stored = map_error(get_standing_text(session.project, "description"));
  if (!stored) return std::unexpected(std::move(stored.error()));
  return PreparedTextExport{TextExportKind::Description,
                            compose_description_text(*stored, chapters->text), output_path.text};
}

Prepared prepare_caption_export(const EditModel& model, const ops::ExportCaptions& op) {
  // Resolved before the captions are made, so a wrong or orphaned clip is refused without building
  // text.
  auto range = resolve_export_range(model, op.clip_id);
  if (!range) return std::unexpected(std::move(range.error()));
  auto text = map_error(export_caption_file(model.transcript, model.edit_state, op.format, *range,
                                            op.punctuation_cues));
  if (!text) return std::unexpected(std::move(text.error()));
  return PreparedTextExport{TextExportKind::Captions, std::move(*text), op.output_path.text};
}

Prepared export_timeline(ProjectSession& session, const EditModel& model,
                         const ops::ExportTimeline& op) {
  auto source = timeline_source(session.project, model);
  if (!source) return std::unexpected(std::move(source.error()));
  // The span is a one-element view of the local source, which therefore has to stay alive,
  // unmoved, until the document is written.
  auto document = map_error(write_fcpxml_document(model, std::span(&*source, 1),
                                                  op.include_captions, op.punctuation_cues));
  if (!document) return std::unexpected(std::move(document.error()));
  return PreparedTextExport{TextExportKind::Timeline, std::move(*document), op.output_path.text};
}

std::expected<void, IpcError> export_text_job(const PreparedTextExport& prepared) {
  // Having nothing to write counts as success, and a file already at the path is not touched.
  if (!prepared.text) return {};
  auto written =
      write_file_replacing(prepared.output_path, std::as_bytes(std::span(*prepared.text)));
  if (written) return {};
  // The kind's numeric value picks the noun, so TextExportKind and kTextExportNouns must keep the
  // same order: Chapters is 1 and gives "failed to write chapters to ...". A new kind needs a noun
  // at its own position.
  return std::unexpected(io_failure(fmt::format(
      "failed to write {} to {}: {}", kTextExportNouns[static_cast<size_t>(prepared.kind)],
      prepared.output_path, os_error_text(written.error().code))));
}

// The path is checked first, so a request wrong in both ways gets the path error. The format is
// compared exactly; "FCPXML" in capitals is refused.
std::optional<IpcError> check_export_timeline(const ops::ExportTimeline& op) {
  if (auto refused = check_output_path(op)) return refused;
  if (op.format != "fcpxml") {
    return IpcError{IpcErrorCode::UnsupportedFormat,
                    fmt::format("unsupported timeline export format: {}", op.format)};
  }
  return std::nullopt;
}

ReplyOutcome get_youtube_chapters_op(OpContext& context, ops::GetYoutubeChapters&) {
  auto chapters = map_error(build_chapters_text(*context.model));
  if (!chapters) return std::unexpected(std::move(chapters.error()));
  return replies::YoutubeChapters{std::move(chapters->text), chapters->chapter_count};
}

namespace {

// The prepare step and the job back to back; the reply is made from the path
// written, or none when nothing was.
template <class MakeReply>
ReplyOutcome prepare_and_write(Prepared prepared, MakeReply make_reply) {
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  // The reply is made only after this succeeds, so make_reply may treat its call as proof that the
  // job is done.
  if (auto written = export_text_job(*prepared); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return make_reply(prepared->text ? std::optional(prepared->output_path) : std::nullopt);
}

}  // namespace

// Dereferencing the path is valid because prepare_chapter_export sets the text whenever it
// succeeds, and a set text means a path is passed.
ReplyOutcome export_chapters_op(OpContext& context, ops::ExportChapters& op) {
  return prepare_and_write(prepare_chapter_export(*context.model, op.output_path),
                           [](auto path) { return replies::ExportedChapters{std::move(*path)}; });
}

// Unlike the chapter export, this hands on the optional path as it is, since a description may
// have nothing to write and then the reply names no file.
ReplyOutcome export_description(OpContext& context, ops::ExportDescription& op) {
  return prepare_and_write(
      prepare_description_export(*context.session, *context.model, op.output_path),
      [](auto path) { return replies::ExportedDescription{std::move(path)}; });
}

// The path can be dereferenced here too: a successful prepare_caption_export has a text.
ReplyOutcome export_captions_op(OpContext& context, ops::ExportCaptions& op) {
  return prepare_and_write(prepare_caption_export(*context.model, op),
                           [](auto path) { return replies::ExportedCaptions{std::move(*path)}; });
}

ReplyOutcome export_timeline_op(OpContext& context, ops::ExportTimeline& op) {
  // Sent before export_timeline runs, because that call is an argument of the next statement.
  context.sink.emit(events::ExportTimelineProgress{0.0f});
  return prepare_and_write(export_timeline(*context.session, *context.model, op), [&](auto path) {
    // Runs inside make_reply, hence only after the write. If building or writing fails, 0.0 stays
    // the last progress event and the error reply ends the request.
    context.sink.emit(events::ExportTimelineProgress{1.0f});
    return replies::ExportedTimeline{std::move(*path)};
  });
}

// ---- exportAudio ---------------------------------------------------------------------

std::expected<PreparedAudioRender, IpcError> prepare_audio_export(Dispatcher& dispatcher,
                                                                  RenderPlan plan,
                                                                  const ops::ExportAudio& op) {
  // Asking for chapters in a format other than MP3 is not an error; the wish is dropped.
  const bool chapters = op.embed_chapters && op.format == AudioFormat::Mp3;
  return prepare_audio_render(
      dispatcher, std::move(plan),
      AudioRenderRequest{op.source_id, chapters, op.audio_conformance, op.audio_track});
}

namespace {

IpcError export_failed(std::string message) {
  return IpcError{IpcErrorCode::ExportFailed, std::move(message)};
}

// The rendered audio after the treatments the record and the target ask for.
std::expected<TreatedAudio, IpcError> treated_audio(const PreparedAudioRender& prepared,
                                                    const std::optional<LoudnessTarget>& loudness,
                                                    PcmBuffer rendered) {
  // With neither cleanup nor a loudness target the chain gets no stages but is still run, so the
  // caller receives a TreatedAudio in every case.
  AudioTreatmentChain chain;
  if (prepared.cleanup) {
    apply_cleanup_request(chain, {prepared.cleanup->speech_spans, prepared.cleanup->room_echo,
                                  prepared.cleanup->cleanup});
  }
  if (loudness) set_treatment_stage(chain, LoudnessConform{*loudness});
  // The callback takes the kind of a treatment and does nothing with it, so this export sends no
  // events for single treatments.
  return map_error(run_audio_treatment_chain(chain, std::move(rendered), [](TreatmentKind) {}));
}

// Samples are counted over all channels, so dividing by the channel count gives frames: 96000
// samples in 2 channels at 48000 Hz are 48000 frames, or 1000000 microseconds. Multiplying before
// dividing keeps the fraction of a second; the rest is cut off, so one frame at 48000 Hz gives 20.
// No channels gives 0, and a rate of 0 is raised to 1 to avoid dividing by zero.
int64_t duration_micros(const PcmBuffer& buffer) {
  if (buffer.channels == 0) return 0;
  const auto frames = static_cast<int64_t>(buffer.samples.size() / buffer.channels);
  return frames * 1'000'000 / std::max<int64_t>(buffer.sample_rate, 1);
}

}  // namespace

std::expected<replies::Exported, IpcError> export_audio_job(
    const PreparedAudioRender& prepared, AudioFormat format,
    const std::optional<LoudnessTarget>& loudness, const std::filesystem::path& output_path) {
  const AudioDecodeSpec spec{prepared.audio_track,
                             conformed_sample_rate(prepared.audio_conformance, prepared.audio_rate),
                             prepared.audio_channels};
  auto rendered = map_error(render_plan_audio(prepared.plan, prepared.media_path, spec));
  if (!rendered) return std::unexpected(std::move(rendered.error()));
  auto treated = treated_audio(prepared, loudness, std::move(*rendered));
  if (!treated) return std::unexpected(std::move(treated.error()));
  // Refers into treated, which must not be moved from before the reply is built.
  const PcmBuffer& audio = treated->buffer;

  // Encoding and tagging both work on output.path(), and output_path changes only at commit. The
  // early return on an encoding error therefore has to stay ahead of the commit.
  ReplacingFile output(output_path);
  // Uses the channel count of the treated buffer, the one that is encoded, not the count asked for
  // in the decode spec.
  const auto bit_rate =
      conformed_bit_rate(prepared.audio_conformance, prepared.audio_bitrate, audio.channels);
  if (auto encoded = encode_audio_file(audio, format, output.path(), bit_rate); !encoded) {
    return std::unexpected(export_failed(audio_encode_error_text(encoded.error(), format)));
  }
  // Other formats get an empty list, which also makes the chapter count in the reply 0. The format
  // is tested again because it reaches this job separately from the prepared marks.
  const std::span<const ChapterMark> marks = format == AudioFormat::Mp3
                                                 ? std::span(prepared.chapter_marks)
                                                 : std::span<const ChapterMark>{};
  // A failed tagging still leaves the encoded audio in place, untagged.
  auto tagged = map_error(write_id3_chapters(output.path(), marks));
  // The tagging result is held back until after this step, so if both fail the commit error is the
  // one reported.
  if (auto committed = output.commit(); !committed) {
    return std::unexpected(export_failed(std::move(committed.error().message)));
  }
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  // Duration, rate and channels describe the buffer after treatment, which is what the file was
  // encoded from.
  return replies::Exported{output_path.string(), duration_micros(audio), audio.sample_rate,
                           audio.channels,       treated->loudness,      marks.size()};
}

ReplyOutcome export_audio_one_shot(OpContext& context, ops::ExportAudio& op) {
  auto plan = plan_audio_render(context.dispatcher);
  if (!plan) return std::unexpected(std::move(plan.error()));
  // Checked before the preparation, so a refused target costs no further work and sends no
  // progress event.
  if (op.loudness) {
    if (auto refused = check_loudness_target(*op.loudness)) {
      return std::unexpected(std::move(*refused));
    }
  }
  auto prepared = prepare_audio_export(context.dispatcher, std::move(*plan), op);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  // Failures up to here send no event at all. A failure in the job leaves this 0.0 as the last
  // one.
  context.sink.emit(events::ExportProgress{0.0f, std::nullopt});
  auto exported = export_audio_job(*prepared, op.format, op.loudness, op.output_path.text);
  if (!exported) return std::unexpected(std::move(exported.error()));
  context.sink.emit(events::ExportProgress{1.0f, std::nullopt});
  // Moves the value out of the expected, because the reply is built from the Exported record and
  // not from the expected that wraps it.
  return std::move(*exported);
}

}  // namespace vc
