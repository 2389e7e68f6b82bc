/*
 * Carries a programme render from its plan to the finished file. start_render narrows the plan,
 * creates a temporary file and prepares the audio; lend_to_sink passes that state on to the
 * consumer of the frames; walk_play_segments decodes the picture; finish_render pushes the
 * remaining audio, closes the muxer and renames the temporary over the target. StartedRender holds
 * the state between these steps, and dropping it without a commit removes the temporary file.
 */
#include "core/export/internal/render_steps.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

#include "core/base/file_write.h"
#include "core/base/unique_fd.h"
#include "core/media/encoder_choice.h"
#include "core/media/frame_seeker.h"
#include "core/playback/render_plan_audio.h"

namespace vc {

namespace {

using Millis = std::chrono::duration<double, std::milli>;

// AVERROR turns the positive errno into FFmpeg's negative form, so system failures take the same
// route as library errors.
std::unexpected<ExportError> system_failure(int code) {
  return std::unexpected(export_ffmpeg_error(AVERROR(code)));
}

double millis_since(ExportClock::time_point since) {
  return Millis(ExportClock::now() - since).count();
}

ExportError treatment_error(TreatmentError error) {
  if (error.kind == TreatmentErrorKind::Loudness) {
    return ExportError{LoudnessFailed{std::move(error.text)}};
  }
  return ExportError{AudioCleanup{std::move(error.text)}};
}

// The programme audio at 48 kHz stereo, treated; none without an AAC encoder
// or an audio stream.
std::expected<PrerenderedAudio, ExportError> prerender_audio(ExportInputs& inputs,
                                                             const RenderPlan& plan) {
  ExportProgressState& progress = inputs.progress;
  set_export_stage(progress, ExportStage::AudioPrerender);
  PrerenderedAudio result;
  if (aac_mf_usable()) {
    auto rendered = render_plan_audio_for_export(plan, inputs.source, inputs.audio_track);
    if (rendered) {
      result.audio = std::move(*rendered);
    } else if (!render_stream_error_is_missing_audio(rendered.error())) {
      // Missing audio does not come here: it leaves result.audio empty and the export goes on
      // without sound.
      return refused(std::move(rendered.error()));
    }
  }
  set_export_stage(progress, ExportStage::AudioPrerender);
  if (!result.audio) return result;
  AudioTreatmentChain chain = inputs.treatment.value_or(AudioTreatmentChain{});
  // Works on a copy of the chain, so inputs.treatment stays as given, and comes before the check
  // for an empty chain.
  if (inputs.loudness) set_treatment_stage(chain, *inputs.loudness);
  if (chain.stages.empty()) return result;
  size_t finished = 0;
  auto treated = run_audio_treatment_chain(chain, std::move(*result.audio), [&](TreatmentKind) {
    // Progress is the share of stages finished: with 4 stages, the second call reports 0.5.
    ++finished;
    if (progress.callback) {
      progress.callback(ExportStage::AudioPrerender,
                        static_cast<float>(finished) / static_cast<float>(chain.stages.size()));
    }
  });
  if (!treated) return std::unexpected(treatment_error(std::move(treated.error())));
  result.audio = std::move(treated->buffer);
  result.loudness = treated->loudness;
  return result;
}

// Takes the end of the last segment on the output timeline as the whole length, so the segments
// must be in output order. A last segment covering source 10 to 14 and placed at 6 gives 6 + 4 =
// 10; no segments give zero.
std::expected<Rational, ExportError> video_duration(const std::vector<PlaySegment>& segments) {
  if (segments.empty()) return Rational{};
  const PlaySegment& last = segments.back();
  auto length = rational_saturating_sub(last.source_end, last.source_start);
  if (!length) return refused(MediaError{length.error()});
  auto end = rational_add(last.output_start, *length);
  if (!end) return refused(MediaError{end.error()});
  return *end;
}

}  // namespace

std::expected<TemporaryOutput, ExportError> TemporaryOutput::create(
    const std::filesystem::path& target) {
  TemporaryOutput temporary(target, replacing_temporary_path(target));
  // O_EXCL refuses a path that already exists. created_ is set only after this succeeds, since the
  // destructor would otherwise unlink a file that this object did not make.
  const UniqueFd file(
      ::open(temporary.path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!file) return system_failure(errno);
  temporary.created_ = true;
  return temporary;
}

TemporaryOutput::TemporaryOutput(std::filesystem::path target, std::filesystem::path path)
    : target_(std::move(target)), path_(std::move(path)) {}

// The source gives up created_; otherwise its destructor would unlink the file that the new object
// now owns.
TemporaryOutput::TemporaryOutput(TemporaryOutput&& other) noexcept
    : target_(std::move(other.target_)),
      path_(std::move(other.path_)),
      created_(std::exchange(other.created_, false)) {}

TemporaryOutput::~TemporaryOutput() {
  if (created_) ::unlink(path_.c_str());
}

// Syncs the data to disk before the rename, so that the target name does not point at unwritten
// content after a crash. Until the rename succeeds the old target stays as it was, and created_
// stays set so that a failed commit still ends with the temporary removed.
std::expected<void, ExportError> TemporaryOutput::commit() {
  const UniqueFd file(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file || ::fsync(file.get()) != 0) return system_failure(errno);
  if (::rename(path_.c_str(), target_.c_str()) != 0) return system_failure(errno);
  created_ = false;
  return {};
}

// The plan, span and cancel checks come before the temporary file exists. If the audio fails
// afterwards, the local temporary is destroyed on return and takes its file with it.
std::expected<StartedRender, ExportError> start_render(ExportInputs& inputs) {
  auto restricted = plan_program_segments(inputs.plan, inputs.span);
  if (!restricted) return refused(restricted.error());
  // The outer result holds an error, the inner one may be empty; the second case is reported as
  // EmptySpan.
  if (!*restricted) return refused(EmptySpan{});
  auto segments = play_segments(**restricted);
  if (!segments) return refused(std::move(segments.error()));
  auto duration = video_duration(*segments);
  if (!duration) return std::unexpected(duration.error());
  if (is_set(inputs.cancel)) return refused(Cancelled{});
  auto temporary = TemporaryOutput::create(inputs.output);
  if (!temporary) return std::unexpected(temporary.error());

  const ExportClock::time_point started = ExportClock::now();
  auto audio = prerender_audio(inputs, **restricted);
  if (!audio) return std::unexpected(audio.error());
  // The initializers run in order, so the audio time is read just before the encode clock starts
  // and the two periods do not overlap. finish_render adds them up for total_ms.
  return StartedRender{
      .plan = std::move(**restricted),
      .segments = std::move(*segments),
      .duration = *duration,
      .temporary = std::move(*temporary),
      .audio = std::move(*audio),
      .audio_prerender_ms = millis_since(started),
      .encode_started = ExportClock::now(),
  };
}

// The loan points into both arguments, so neither may be moved or destroyed while it is in use. A
// null audio pointer means there is no sound to write.
SinkLoan lend_to_sink(ExportInputs& inputs, StartedRender& started) {
  return SinkLoan{
      .cancel = inputs.cancel,
      .audio = started.audio.audio ? &*started.audio.audio : nullptr,
      .path = started.temporary.path(),
      .captions = inputs.captions.value_or(std::vector<CaptionSpan>{}),
      .spec = inputs.spec,
      .progress = &inputs.progress,
      .output_duration = started.duration,
  };
}

std::expected<void, MediaError> walk_play_segments(VideoDecoder& decoder,
                                                   const std::vector<PlaySegment>& segments,
                                                   const FrameSink& sink,
                                                   uint64_t& damaged_packets) {
  const FramePtr frame(av_frame_alloc());
  if (!frame) return std::unexpected(media_ffmpeg_error(AVERROR(ENOMEM)));
  for (const PlaySegment& segment : segments) {
    // A segment with a negative output start is placed at zero.
    const Rational offset = std::max(segment.output_start, Rational{});
    auto sought = seek_and_feed_decoder(decoder, segment.source_start);
    if (!sought) return std::unexpected(std::move(sought.error()));
    auto decoded = decode_segment(decoder, segment, offset, *frame, sink, damaged_packets);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    // An abort also returns success, so the caller cannot tell it from a complete walk by this
    // result.
    if (*decoded == SegmentEnd::Aborted) return {};
  }
  return {};
}

std::expected<ExportResult, ExportError> finish_render(ExportInputs& inputs, StartedRender& started,
                                                       ProgramMuxer muxer,
                                                       uint64_t damaged_packets) {
  set_export_stage(inputs.progress, ExportStage::Finalizing);
  if (started.audio.audio) {
    // The largest int64 sets no practical limit, so all the audio still left goes in before the
    // muxer is closed.
    if (auto pushed = push_programme_audio(muxer, *started.audio.audio,
                                           std::numeric_limits<int64_t>::max(), true);
        !pushed) {
      return std::unexpected(pushed.error());
    }
  }
  // The muxer has to finish before the commit, or an incomplete file would take the target's name.
  auto finished = finish_program_render(std::move(muxer));
  if (!finished) return std::unexpected(finished.error());
  if (auto committed = started.temporary.commit(); !committed) {
    return std::unexpected(committed.error());
  }
  // Read after the commit, so the sync and the rename count towards the encode time.
  const double encode_ms = millis_since(started.encode_started);
  return ExportResult{
      .loudness = started.audio.loudness,
      .audio_prerender_ms = started.audio_prerender_ms,
      .encode_ms = encode_ms,
      .total_ms = started.audio_prerender_ms + encode_ms,
      .frames_written = finished->frames_written,
      .file_size = finished->file_size,
      .audio_written = finished->audio_written,
      .damaged_packets = damaged_packets,
  };
}

}  // namespace vc
