// The zero-copy hardware path of a video export: when nothing is drawn into
// or converted in the picture, the hardware decoder's frames go straight into
// the hardware H.264 encoder of the same family, never copied to system
// memory. The path gives up on its first frame (not a hardware frame, or no
// encoder for its frames) and hands the whole export back to the software
// path.
//
//   hardware_path_eligible → render_hardware_path → decode_hardware_segments
//   → hardware_sink per frame (the first opens the muxer) → finishing
#pragma once

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "core/export/program_muxer.h"
#include "core/export/render_programme.h"
#include "core/export/stream_clock.h"
#include "core/media/frame_seeker.h"
#include "core/media/hw_probe.h"
#include "core/media/video_decoder.h"

namespace vc {

// What eligibility asks of the machine; tests replace them.
struct HardwarePathSeams {
  std::function<bool()> candidates;  // probe_h264_encoder_candidates
  std::function<std::optional<std::string_view>()> chosen_encoder;
  std::function<HwProbeReport()> probe;  // probe_hardware_codecs, anew each call
};

HardwarePathSeams ffmpeg_hardware_path_seams();

// True only when, in this order: no preset size and no crop; hardware decode
// is asked for (the options' flag, else the candidates' answer); an H.264
// encoder is chosen; and a fresh probe pairs a decoder and an encoder of one
// family. The first refusal stops the checks.
bool hardware_path_eligible(const VideoRenderOptions& options, const HardwarePathSeams& seams);

// The path gave up before its first frame was encoded: the export runs again
// on the software path from the start.
struct FallBack {
  bool operator==(const FallBack&) const = default;
};

[[nodiscard]] std::expected<std::variant<ExportResult, FallBack>, ExportError> render_hardware_path(
    ExportInputs& inputs);

// The muxer opening, encoding and audio push of the hardware sink; tests
// replace them to count what is encoded.
struct HardwareSinkSeams {
  std::function<std::expected<ProgramMuxer, ExportError>(
      AVRational rate, uint32_t width, uint32_t height, const PcmBuffer* audio,
      const std::filesystem::path& path, const AVFrame& first, std::vector<CaptionSpan> spans,
      const EncodeSpec& spec)>
      open_muxer;
  std::function<std::expected<void, ExportError>(ProgramMuxer&, AVFrame&)> encode;
  std::function<std::expected<void, ExportError>(ProgramMuxer&, const PcmBuffer&, int64_t limit)>
      push_audio;
};

HardwareSinkSeams ffmpeg_hardware_sink_seams();

// What the driver lends the hardware sink for one render, and its own state.
struct HardwareSink {
  SinkLoan loan{};
  HardwareSinkSeams seams = ffmpeg_hardware_sink_seams();
  AVRational rate{0, 1};  // the source's, set by the decode walk
  uint32_t width = 0;
  uint32_t height = 0;

  bool aborted = false;    // the cancel flag was seen
  bool fall_back = false;  // the first frame cannot stay on the GPU
  std::optional<ExportError> error{};
  std::optional<ProgramMuxer> muxer{};
  std::optional<StreamClock> grid{};  // none: a rate with a non-positive part
  FramePtr sent{};                    // a new reference to the frame being encoded
};

// The per-frame work; false stops the decode (the sink keeps its reason).
// Each frame fills every grid slot up to and including its own, so a frame
// at or before the last filled slot is not encoded, though the audio is still
// pushed.
bool hardware_sink(HardwareSink& sink, const AVFrame& frame, const Rational& output_time);

// The decoder opened with hardware decode set, the walk as on the software
// path; "render plan has no play segments" without a play segment.
[[nodiscard]] std::expected<void, MediaError> decode_hardware_segments(
    const std::vector<PlaySegment>& segments, const std::filesystem::path& source,
    const VideoRenderOptions& options, HardwareSink& sink, uint64_t& damaged_packets);

}  // namespace vc
