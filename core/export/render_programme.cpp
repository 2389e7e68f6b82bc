#include "core/export/render_programme.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "core/base/file_write.h"
#include "core/base/io_error.h"
#include "core/base/unique_fd.h"
#include "core/export/software_sink.h"
#include "core/media/encoder_choice.h"
#include "core/media/media_open.h"
#include "core/media/media_probe.h"
#include "core/media/video_geometry.h"
#include "core/playback/render_plan_audio.h"

namespace vc {

namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(250);

using Millis = std::chrono::duration<double, std::milli>;

std::unexpected<ExportError> refused(auto cause) {
  return std::unexpected(ExportError{std::move(cause)});
}

std::unexpected<ExportError> system_failure(int code) {
  return std::unexpected(export_ffmpeg_error(AVERROR(code)));
}

bool is_set(const std::shared_ptr<const std::atomic<bool>>& flag) {
  return flag && flag->load(std::memory_order_relaxed);
}

// The file the muxer writes: a sibling of the output with its extension last,
// so that the container follows the name. It is renamed over the output once
// complete and on disk; dropped unrenamed, it is removed.
class TemporaryOutput {
 public:
  static std::expected<TemporaryOutput, ExportError> create(const std::filesystem::path& target) {
    TemporaryOutput temporary(target, replacing_temporary_path(target));
    const UniqueFd file(
        ::open(temporary.path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!file) return system_failure(errno);
    temporary.created_ = true;
    return temporary;
  }
  TemporaryOutput(TemporaryOutput&& other) noexcept
      : target_(std::move(other.target_)),
        path_(std::move(other.path_)),
        created_(std::exchange(other.created_, false)) {}
  TemporaryOutput& operator=(TemporaryOutput&&) = delete;
  ~TemporaryOutput() {
    if (created_) ::unlink(path_.c_str());
  }

  const std::filesystem::path& path() const { return path_; }

  std::expected<void, ExportError> commit() {
    const UniqueFd file(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file || ::fsync(file.get()) != 0) return system_failure(errno);
    if (::rename(path_.c_str(), target_.c_str()) != 0) return system_failure(errno);
    created_ = false;
    return {};
  }

 private:
  TemporaryOutput(std::filesystem::path target, std::filesystem::path path)
      : target_(std::move(target)), path_(std::move(path)) {}
  std::filesystem::path target_;
  std::filesystem::path path_;
  bool created_ = false;
};

// Step 3: the source opens and its pictures may be exported under the spec.
std::expected<void, ExportError> check_source(const ExportInputs& inputs) {
  auto input = open_input(inputs.source);
  if (!input) return refused(std::move(input.error()));
  const int stream = av_find_best_stream(input->get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (stream < 0) return {};
  const AVCodecParameters& video = *(*input)->streams[stream]->codecpar;
  const SourcePictureNeeds needs =
      source_picture_needs(video.color_primaries, video.color_trc, video.color_space, video.width,
                           video.height, inputs.spec.max_width);
  if (needs.hdr && inputs.spec.conformant) return refused(HdrSource{});
  // The zero-copy hardware path would be chosen here when nothing is drawn,
  // converted or downscaled; until it exists every export takes the software
  // path.
  return {};
}

struct PrerenderedAudio {
  std::optional<PcmBuffer> audio;
  std::optional<LoudnessNormalization> loudness;
};

ExportError treatment_error(TreatmentError error) {
  if (error.kind == TreatmentErrorKind::Loudness) {
    return ExportError{LoudnessFailed{std::move(error.text)}};
  }
  return ExportError{AudioCleanup{std::move(error.text)}};
}

// Step 7: the programme audio at 48 kHz stereo, treated; none without an
// AAC encoder or an audio stream.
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
      return refused(std::move(rendered.error()));
    }
  }
  set_export_stage(progress, ExportStage::AudioPrerender);
  if (!result.audio) return result;
  AudioTreatmentChain chain = inputs.treatment.value_or(AudioTreatmentChain{});
  if (inputs.loudness) set_treatment_stage(chain, *inputs.loudness);
  if (chain.stages.empty()) return result;
  size_t finished = 0;
  auto treated = run_audio_treatment_chain(chain, std::move(*result.audio), [&](TreatmentKind) {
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

// The output end of the last play segment: how long the exported video runs.
std::expected<Rational, ExportError> video_duration(const std::vector<PlaySegment>& segments) {
  if (segments.empty()) return Rational{};
  const PlaySegment& last = segments.back();
  auto length = rational_saturating_sub(last.source_end, last.source_start);
  if (!length) return refused(MediaError{length.error()});
  auto end = rational_add(last.output_start, *length);
  if (!end) return refused(MediaError{end.error()});
  return *end;
}

bool reframed(const ExportInputs& inputs, const RenderPlan& plan) {
  return inputs.options.decode.crop_position || inputs.options.decode.size || !plan.zooms.empty();
}

// Step 8: every play segment sought and decoded into the sink. The segments'
// output starts already hold the running shift of the crossfades before them.
std::expected<void, MediaError> walk_segments(SoftwareSink& sink, const ExportInputs& inputs,
                                              const RenderPlan& plan,
                                              const std::vector<PlaySegment>& segments,
                                              uint64_t& damaged_packets) {
  VideoDecodeOptions options = inputs.options.decode;
  options.hw_decode = options.hw_decode && sink.reframed;
  auto decoder = open_video_decoder(inputs.source, options);
  if (!decoder) return std::unexpected(std::move(decoder.error()));
  replace_segments_if_changed(decoder->conversion, plan.zooms);
  const FramePtr frame(av_frame_alloc());
  if (!frame) return std::unexpected(media_ffmpeg_error(AVERROR(ENOMEM)));
  const FrameSink into_sink = [&](const AVFrame& decoded, const Rational& source_time,
                                  const Rational& output_time) {
    return software_sink(sink, *decoder, decoded, source_time, output_time);
  };
  for (const PlaySegment& segment : segments) {
    const Rational offset = std::max(segment.output_start, Rational{});
    auto sought = seek_and_feed_decoder(*decoder, segment.source_start);
    if (!sought) return std::unexpected(std::move(sought.error()));
    auto decoded = decode_segment(*decoder, segment, offset, *frame, into_sink, damaged_packets);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    if (*decoded == SegmentEnd::Aborted) return {};
  }
  return {};
}

double millis_since(ExportClock::time_point since) {
  return Millis(ExportClock::now() - since).count();
}

}  // namespace

void set_export_stage(ExportProgressState& progress, ExportStage stage) {
  progress.stage = stage;
  progress.last_report = progress.now();
  if (progress.callback) progress.callback(stage, 0.0f);
}

void report_export_progress(ExportProgressState& progress, int64_t num, int64_t den) {
  if (!progress.callback || progress.stage != ExportStage::Encoding || progress.total_us == 0) {
    return;
  }
  const ExportClock::time_point now = progress.now();
  if (progress.last_report && now - *progress.last_report < kProgressInterval) return;
  const i128 micros = i128{num} * 1'000'000 / std::max<int64_t>(den, 1);
  const i128 saturated = std::clamp<i128>(micros, std::numeric_limits<int64_t>::min(),
                                          std::numeric_limits<int64_t>::max());
  progress.last_report = now;
  const double fraction = std::min(
      static_cast<double>(std::max<i128>(saturated, 0)) / static_cast<double>(progress.total_us),
      1.0);
  progress.callback(ExportStage::Encoding, static_cast<float>(fraction));
}

SourcePictureNeeds source_picture_needs(AVColorPrimaries primaries,
                                        AVColorTransferCharacteristic transfer, AVColorSpace space,
                                        int width, int height, std::optional<uint32_t> max_width) {
  return SourcePictureNeeds{
      .hdr = color_class_of(primaries, transfer, space, width, height) == SourceColorClass::Hdr,
      .colour_conversion = is_bt601_source(space, width, height),
      .downscale = max_width && width > 0 && static_cast<uint32_t>(width) > *max_width,
  };
}

std::expected<ExportResult, ExportError> render_programme_to_file(ExportInputs inputs) {
  if (const auto refusal = nul_byte_refusal("output", inputs.output)) {
    return refused(FfmpegError{AVERROR(EINVAL), *refusal});
  }
  if (is_set(inputs.cancel)) return refused(Cancelled{});
  if (!chosen_h264_encoder()) return refused(NoEncoder{});
  init_ffmpeg();
  if (auto checked = check_source(inputs); !checked) return std::unexpected(checked.error());
  inputs.options.decode.nv12 = true;
  inputs.options.decode.bt601_conversion = true;
  inputs.options.decode.max_width = inputs.spec.max_width;

  auto restricted = plan_program_segments(inputs.plan, inputs.span);
  if (!restricted) return refused(restricted.error());
  if (!*restricted) return refused(EmptySpan{});
  const RenderPlan& plan = **restricted;
  auto segments = play_segments(plan);
  if (!segments) return refused(std::move(segments.error()));
  auto duration = video_duration(*segments);
  if (!duration) return std::unexpected(duration.error());
  if (is_set(inputs.cancel)) return refused(Cancelled{});
  auto temporary = TemporaryOutput::create(inputs.output);
  if (!temporary) return std::unexpected(temporary.error());

  const ExportClock::time_point started = ExportClock::now();
  auto prerendered = prerender_audio(inputs, plan);
  if (!prerendered) return std::unexpected(prerendered.error());
  const double audio_prerender_ms = millis_since(started);
  const ExportClock::time_point encode_started = ExportClock::now();

  SoftwareSink sink{
      .cancel = inputs.cancel,
      .reframed = reframed(inputs, plan),
      .fps_clamp = inputs.options.fps_clamp,
      .audio = prerendered->audio ? &*prerendered->audio : nullptr,
      .path = temporary->path(),
      .captions = inputs.captions.value_or(std::vector<CaptionSpan>{}),
      .spec = inputs.spec,
      .progress = &inputs.progress,
      .output_duration = *duration,
      .span_start = inputs.span.start,
      .overlays = inputs.overlays ? &*inputs.overlays : nullptr,
  };
  uint64_t damaged_packets = 0;
  std::expected<void, MediaError> walked;
  if (!segments->empty()) walked = walk_segments(sink, inputs, plan, *segments, damaged_packets);
  if (sink.aborted || is_set(inputs.cancel)) return refused(Cancelled{});
  if (sink.error) return std::unexpected(std::move(*sink.error));
  if (!walked) return refused(std::move(walked.error()));
  if (segments->empty() || !sink.muxer) return refused(EmptySpan{});
  if (auto flushed = flush_held_frame(sink); !flushed) return std::unexpected(flushed.error());

  set_export_stage(inputs.progress, ExportStage::Finalizing);
  if (sink.audio != nullptr) {
    if (auto pushed = push_programme_audio(*sink.muxer, *sink.audio,
                                           std::numeric_limits<int64_t>::max(), true);
        !pushed) {
      return std::unexpected(pushed.error());
    }
  }
  ProgramMuxer muxer = std::move(*sink.muxer);
  sink.muxer.reset();
  auto finished = finish_program_render(std::move(muxer));
  if (!finished) return std::unexpected(finished.error());
  if (auto committed = temporary->commit(); !committed) return std::unexpected(committed.error());
  const double encode_ms = millis_since(encode_started);
  return ExportResult{
      .loudness = prerendered->loudness,
      .audio_prerender_ms = audio_prerender_ms,
      .encode_ms = encode_ms,
      .total_ms = audio_prerender_ms + encode_ms,
      .frames_written = finished->frames_written,
      .file_size = finished->file_size,
      .audio_written = finished->audio_written,
      .damaged_packets = damaged_packets,
  };
}

}  // namespace vc
