/*
 * Drives an export from its first checks to the finished file. render_programme_to_file refuses
 * bad input, works out what the pictures need and tries the hardware path if they can pass
 * untouched; when that yields no result, the software path runs from its own start. There the play
 * segments are decoded into a SoftwareSink, whose muxer is handed to finish_render at the end. The
 * inputs are owned by the driver and lent to the sink, and the progress functions keep their
 * throttle in the state they are given.
 */
#include "core/export/render_programme.h"

#include <algorithm>
#include <limits>

#include "core/base/io_error.h"
#include "core/export/hardware_path.h"
#include "core/export/internal/render_steps.h"
#include "core/export/software_sink.h"
#include "core/media/encoder_choice.h"
#include "core/media/media_open.h"
#include "core/media/media_probe.h"
#include "core/media/video_geometry.h"

namespace vc {

namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(250);

// Step 3: the source opens and its pictures may be exported under the spec;
// what they need (nothing without a video stream).
std::expected<SourcePictureNeeds, ExportError> check_source(const ExportInputs& inputs) {
  auto input = open_input(inputs.source);
  if (!input) return refused(std::move(input.error()));
  const int stream = av_find_best_stream(input->get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (stream < 0) return SourcePictureNeeds{};
  const AVCodecParameters& video = *(*input)->streams[stream]->codecpar;
  const SourcePictureNeeds needs =
      source_picture_needs(video.color_primaries, video.color_trc, video.color_space, video.width,
                           video.height, inputs.spec.max_width);
  // HDR is refused only for a conformant spec; otherwise it is reported in the needs and the
  // export goes on.
  if (needs.hdr && inputs.spec.conformant) return refused(HdrSource{});
  return needs;
}

// Takes the plan separately because the software path asks about the started render's plan, not
// the one in the inputs.
bool reframed(const ExportInputs& inputs, const RenderPlan& plan) {
  return inputs.options.decode.crop_position || inputs.options.decode.size || !plan.zooms.empty();
}

// Step 4: the picture reaches the encoder untouched, and the machine pairs a
// hardware decoder with an encoder of its family.
bool takes_hardware_path(const ExportInputs& inputs, const SourcePictureNeeds& needs) {
  // Overlays that are present but empty count as none. A source that needs any picture work is
  // turned away here, before either eligibility check is asked.
  const bool untouched = (!inputs.overlays || export_overlays_empty(*inputs.overlays)) &&
                         !needs.colour_conversion && !needs.downscale && inputs.plan.zooms.empty();
  if (!untouched) return false;
  if (inputs.hardware_path_check) return inputs.hardware_path_check(inputs.options);
  return hardware_path_eligible(inputs.options, ffmpeg_hardware_path_seams());
}

// Step 8: every play segment sought and decoded into the software sink.
std::expected<void, MediaError> walk_software_segments(SoftwareSink& sink,
                                                       const ExportInputs& inputs,
                                                       const StartedRender& started,
                                                       uint64_t& damaged_packets) {
  VideoDecodeOptions options = inputs.options.decode;
  // Hardware decoding stays on only for a reframed output, and this line cannot turn it on when
  // the options did not ask for it.
  options.hw_decode = options.hw_decode && sink.reframed;
  auto decoder = open_video_decoder(inputs.source, options);
  if (!decoder) return std::unexpected(std::move(decoder.error()));
  // The zooms must reach the decoder's conversion before the walk delivers its first frame.
  replace_segments_if_changed(decoder->conversion, started.plan.zooms);
  // The callback refers to the decoder and the sink, which both outlive the walk below.
  const FrameSink into_sink = [&](const AVFrame& decoded, const Rational& source_time,
                                  const Rational& output_time) {
    return software_sink(sink, *decoder, decoded, source_time, output_time);
  };
  return walk_play_segments(*decoder, started.segments, into_sink, damaged_packets);
}

// Steps 5 to 11.
std::expected<ExportResult, ExportError> render_software_path(ExportInputs& inputs) {
  auto started = start_render(inputs);
  if (!started) return std::unexpected(started.error());
  // The sink points into the inputs for its overlays and is lent the started render, so both must
  // stay alive and in place while it is used.
  SoftwareSink sink{
      .loan = lend_to_sink(inputs, *started),
      .reframed = reframed(inputs, started->plan),
      .fps_clamp = inputs.options.fps_clamp,
      .span_start = inputs.span.start,
      .overlays = inputs.overlays ? &*inputs.overlays : nullptr,
  };
  uint64_t damaged_packets = 0;
  // A default-constructed value means success, so skipping the walk for a programme without
  // segments leaves no false error behind.
  std::expected<void, MediaError> walked;
  if (!started->segments.empty()) {
    walked = walk_software_segments(sink, inputs, *started, damaged_packets);
  }
  // The order decides which cause is reported. A cancel wins over any error, and the sink's own
  // error wins over the walk's, so an export the user stopped is not shown as a failed one.
  if (sink.aborted || is_set(inputs.cancel)) return refused(Cancelled{});
  if (sink.error) return std::unexpected(std::move(*sink.error));
  if (!walked) return refused(std::move(walked.error()));
  // Without segments, or without a muxer in the sink, there is no file to finish, so the span is
  // refused as empty.
  if (started->segments.empty() || !sink.muxer) return refused(EmptySpan{});
  // The held frame is flushed while the sink still owns its muxer; taking the muxer first would
  // leave the flush without one.
  if (auto flushed = flush_held_frame(sink); !flushed) return std::unexpected(flushed.error());
  ProgramMuxer muxer = std::move(*sink.muxer);
  // Moving out of an optional leaves it engaged, so the reset makes the sink plainly hold no
  // muxer.
  sink.muxer.reset();
  return finish_render(inputs, *started, std::move(muxer), damaged_packets);
}

}  // namespace

uint64_t progress_total_us(const Rational& duration) {
  // The product is formed in 128 bits because a large numerator times a million would overflow 64.
  // A denominator below 1 is treated as 1, which avoids dividing by zero. For 1001/30000 s the
  // result is 33,366 microseconds, the fraction being dropped.
  const i128 micros = i128{duration.num} * 1'000'000 / std::max<int64_t>(duration.den, 1);
  return static_cast<uint64_t>(std::clamp<i128>(micros, 0, std::numeric_limits<int64_t>::max()));
}

void set_export_stage(ExportProgressState& progress, ExportStage stage) {
  progress.stage = stage;
  // Restarting the clock here means an encoding report 100 ms after the stage change is dropped,
  // so the 0 stays visible for at least one interval.
  progress.last_report = progress.now();
  if (progress.callback) progress.callback(stage, 0.0f);
}

void report_export_progress(ExportProgressState& progress, int64_t num, int64_t den) {
  // A total of 0 is turned away here because it is the divisor below.
  if (!progress.callback || progress.stage != ExportStage::Encoding || progress.total_us == 0) {
    return;
  }
  const ExportClock::time_point now = progress.now();
  // A dropped call leaves last_report alone; updating it would let frequent calls postpone the
  // next report for ever.
  if (progress.last_report && now - *progress.last_report < kProgressInterval) return;
  const i128 micros = i128{num} * 1'000'000 / std::max<int64_t>(den, 1);
  const i128 saturated = std::clamp<i128>(micros, std::numeric_limits<int64_t>::min(),
                                          std::numeric_limits<int64_t>::max());
  progress.last_report = now;
  // Times before 0 count as 0 and times past the end as 1. At 5/2 s of a 10,000,000 microsecond
  // programme the fraction is 2,500,000 / 10,000,000 = 0.25.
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

// Takes the inputs by value because the decode options are changed below and the progress state is
// updated during the render.
std::expected<ExportResult, ExportError> render_programme_to_file(ExportInputs inputs) {
  if (const auto refusal = nul_byte_refusal("output", inputs.output)) {
    return refused(FfmpegError{AVERROR(EINVAL), *refusal});
  }
  // The cheap refusals come before the source is opened, so a cancelled export or a machine
  // without an encoder costs no file access.
  if (is_set(inputs.cancel)) return refused(Cancelled{});
  if (!chosen_h264_encoder()) return refused(NoEncoder{});
  init_ffmpeg();
  auto needs = check_source(inputs);
  if (!needs) return std::unexpected(needs.error());
  // Set before the path is chosen, so the hardware check and both renderers see the same decode
  // options.
  inputs.options.decode.nv12 = true;
  inputs.options.decode.bt601_conversion = true;
  inputs.options.decode.max_width = inputs.spec.max_width;
  if (takes_hardware_path(inputs, *needs)) {
    auto hardware = render_hardware_path(inputs);
    if (!hardware) return std::unexpected(std::move(hardware.error()));
    // Any other alternative means the hardware path handed the export back without an error, and
    // control falls through to the software path.
    if (auto* result = std::get_if<ExportResult>(&*hardware)) return std::move(*result);
  }
  return render_software_path(inputs);
}

}  // namespace vc
