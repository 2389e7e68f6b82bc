/*
 * Runs a video export in which decoded hardware frames go to the encoder by reference, and decides
 * beforehand whether a machine and a request allow that. The decode walk calls hardware_sink for
 * each frame; the sink can only answer go on or stop, so it leaves its reason in the HardwareSink
 * fields. After the walk, render_hardware_path reads those fields in a fixed order and turns them
 * into a result, an error or a fall back. Calls to the muxer and the hardware probes go through
 * seams.
 */
#include "core/export/hardware_path.h"

#include <algorithm>
#include <limits>

#include "core/export/internal/render_steps.h"
#include "core/media/encoder_choice.h"
#include "core/media/hw_decode.h"

namespace vc {

namespace {

// Returns false so that a failing step can store its error and stop the walk in one return
// statement.
bool stop_with(HardwareSink& sink, ExportError error) {
  sink.error = std::move(error);
  return false;
}

// Step 2 of the sink: the first frame must be a hardware frame whose family
// has the chosen encoder; else the export goes back to the software path.
bool open_on_first_frame(HardwareSink& sink, const AVFrame& frame) {
  // Checked before the muxer is opened, so a software frame falls back without any output having
  // been started.
  if (!is_hw_frame_format(frame.format)) {
    sink.fall_back = true;
    return false;
  }
  auto muxer = sink.seams.open_muxer(sink.rate, sink.width, sink.height, sink.loan.audio,
                                     sink.loan.path, frame, sink.loan.captions, sink.loan.spec);
  if (!muxer) {
    // Only a missing encoder sends the export back to the software path; any other failure to open
    // ends it with that error.
    if (std::holds_alternative<NoEncoder>(muxer.error().cause)) {
      sink.fall_back = true;
      return false;
    }
    return stop_with(sink, std::move(muxer.error()));
  }
  // Set only on success, because hardware_sink takes a filled muxer to mean that the first frame
  // has been accepted.
  sink.muxer = std::move(*muxer);
  if (sink.rate.num > 0 && sink.rate.den > 0)
    sink.grid = StreamClock{sink.rate.num, sink.rate.den, 0};
  // Progress is touched only once the muxer is open, so a fall back leaves no encoding stage
  // behind.
  sink.loan.progress->total_us = progress_total_us(sink.loan.output_duration);
  set_export_stage(*sink.loan.progress, ExportStage::Encoding);
  return true;
}

// The decode walk's verdict, after the cancel flag and the sink's own.
std::expected<void, ExportError> walk_outcome(const std::expected<void, MediaError>& walked) {
  if (walked) return {};
  // Having no play segments is reported as an empty span, the same error as a walk that delivered
  // no frame.
  if (std::holds_alternative<NoPlaySegments>(walked.error().cause)) return refused(EmptySpan{});
  return refused(walked.error());
}

}  // namespace

HardwarePathSeams ffmpeg_hardware_path_seams() {
  return HardwarePathSeams{
      .candidates = probe_h264_encoder_candidates,
      .chosen_encoder = chosen_h264_encoder,
      .probe = [] { return probe_hardware_codecs(); },
  };
}

bool hardware_path_eligible(const VideoRenderOptions& options, const HardwarePathSeams& seams) {
  if (options.decode.size || options.decode.crop_position) return false;
  if (!options.decode.hw_decode && !seams.candidates()) return false;
  if (!seams.chosen_encoder()) return false;
  // The probe comes last because it runs anew each time. A report without a pair must refuse too,
  // and it does not compare equal to false.
  return seams.probe().different_families == false;
}

HardwareSinkSeams ffmpeg_hardware_sink_seams() {
  return HardwareSinkSeams{
      .open_muxer =
          [](AVRational rate, uint32_t width, uint32_t height, const PcmBuffer* audio,
             const std::filesystem::path& path, const AVFrame& first,
             std::vector<CaptionSpan> spans, const EncodeSpec& spec) {
            return open_program_muxer(rate, width, height, audio, path, &first, std::move(spans),
                                      spec);
          },
      .encode = encode_frame,
      .push_audio = [](ProgramMuxer& muxer, const PcmBuffer& audio,
                       int64_t limit) { return push_programme_audio(muxer, audio, limit, false); },
  };
}

bool hardware_sink(HardwareSink& sink, const AVFrame& frame, const Rational& output_time) {
  // Tested before anything else, so a cancel seen on the first frame opens no muxer. Relaxed order
  // is enough, as the flag guards no other data.
  if (sink.loan.cancel && sink.loan.cancel->load(std::memory_order_relaxed)) {
    sink.aborted = true;
    return false;
  }
  if (!sink.muxer && !open_on_first_frame(sink, frame)) return false;
  report_export_progress(*sink.loan.progress, output_time.num, output_time.den);
  // At 30 fps with slot 2 filled last, a frame at 5/30 s gives 3 (slots 3, 4 and 5) and one at
  // 1/20 s gives 0.
  const int64_t repeat =
      sink.grid ? fill_stream_clock_slots(*sink.grid, output_time.num, output_time.den) : 1;
  if (repeat > 0 && !sink.sent) sink.sent.reset(av_frame_alloc());
  for (int64_t i = 0; i < repeat; ++i) {
    if (!sink.sent) return stop_with(sink, export_ffmpeg_error(AVERROR(ENOMEM)));
    // The encode step takes a mutable frame while the decoder's is const, so it gets a separate
    // reference, which shares the buffers of a reference-counted frame.
    if (const int referenced = av_frame_ref(sink.sent.get(), &frame); referenced < 0) {
      return stop_with(sink, export_ffmpeg_error(referenced));
    }
    auto encoded = sink.seams.encode(*sink.muxer, *sink.sent);
    // Released before the result is checked, so that success and failure both leave the frame
    // empty for the next reference.
    av_frame_unref(sink.sent.get());
    if (!encoded) return stop_with(sink, std::move(encoded.error()));
  }
  if (sink.loan.audio != nullptr) {
    auto pushed = sink.seams.push_audio(*sink.muxer, *sink.loan.audio,
                                        programme_audio_limit(*sink.muxer, *sink.loan.audio));
    if (!pushed) return stop_with(sink, std::move(pushed.error()));
  }
  return true;
}

std::expected<void, MediaError> decode_hardware_segments(const std::vector<PlaySegment>& segments,
                                                         const std::filesystem::path& source,
                                                         const VideoRenderOptions& options,
                                                         HardwareSink& sink,
                                                         uint64_t& damaged_packets) {
  if (segments.empty()) return std::unexpected(MediaError{NoPlaySegments{}});
  // The copy forces hardware decode on, since eligibility may rest on the candidates while the
  // flag is off.
  VideoDecodeOptions decode = options.decode;
  decode.hw_decode = true;
  auto decoder = open_video_decoder(source, decode);
  if (!decoder) return std::unexpected(std::move(decoder.error()));
  // These must be set before the walk, as the first frame opens the muxer with them.
  sink.rate = decoder->frame_rate;
  sink.width = decoder->width;
  sink.height = decoder->height;
  const FrameSink into_sink = [&](const AVFrame& frame, const Rational&,
                                  const Rational& output_time) -> std::expected<bool, MediaError> {
    return hardware_sink(sink, frame, output_time);
  };
  return walk_play_segments(*decoder, segments, into_sink, damaged_packets);
}

std::expected<std::variant<ExportResult, FallBack>, ExportError> render_hardware_path(
    ExportInputs& inputs) {
  auto started = start_render(inputs);
  if (!started) return std::unexpected(started.error());
  HardwareSink sink{.loan = lend_to_sink(inputs, *started)};
  uint64_t damaged_packets = 0;
  const auto walked = decode_hardware_segments(started->segments, inputs.source, inputs.options,
                                               sink, damaged_packets);
  // Cancel outranks every other outcome; the second test catches a flag raised after the last
  // frame.
  if (sink.aborted || is_set(inputs.cancel)) return refused(Cancelled{});
  if (sink.fall_back) return FallBack{};
  if (sink.error) return std::unexpected(std::move(*sink.error));
  if (auto outcome = walk_outcome(walked); !outcome) return std::unexpected(outcome.error());
  if (!sink.muxer) return refused(EmptySpan{});
  // A moved-from optional still counts as filled, hence the reset after the move.
  ProgramMuxer muxer = std::move(*sink.muxer);
  sink.muxer.reset();
  auto finished = finish_render(inputs, *started, std::move(muxer), damaged_packets);
  if (!finished) return std::unexpected(finished.error());
  return std::move(*finished);
}

}  // namespace vc
