// The software render sink of a video export: each decoded source frame of a
// play segment is mapped to output time, converted to NV12 at the output size
// on the CPU, held until the next one arrives and then written as many times
// as the constant output frame grid needs, with the overlays and burnt-in
// captions drawn once per converted frame and the audio kept in step.
//
//   seek_and_feed_decoder → decode_segment → map_frame_to_output →
//   software_sink (the first frame opens the muxer) → … → flush_held_frame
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
#include <vector>

#include "core/export/export_burn_in.h"
#include "core/export/program_muxer.h"
#include "core/export/render_programme.h"
#include "core/export/stream_clock.h"
#include "core/media/frame_conversion.h"
#include "core/media/frame_seeker.h"
#include "core/media/video_decoder.h"

namespace vc {

// The rate of a reframed export with the clamp on: below 23 fps the numerator
// (in lowest terms) doubled until at least 23 (23/1 when that overflows);
// above 60 exactly 60/1; rates with a non-positive part as they are.
AVRational clamp_export_frame_rate(AVRational rate);

// The output frame grid and the frame waiting to be written. Slot k of the
// grid lies at k / rate; a frame is written once for every slot it reaches.
struct FrameHold {
  std::optional<StreamClock> grid;  // none: a rate with a non-positive part
  std::optional<ConvertedFrame> held;
};

FrameHold start_frame_hold(AVRational rate);

// The slots from the grid's last filled one up to output time t, the grid
// moved along; 1 without a grid.
int64_t frame_repeat(FrameHold& hold, const Rational& t);

struct HeldWrite {
  ConvertedFrame frame;
  int64_t repeat = 0;
};

// Swaps `next` in; the frame held before, with its repeat up to next's time.
std::optional<HeldWrite> hold_frame(FrameHold& hold, ConvertedFrame next);

// A decoded frame's place: before the segment (skipped), at or past its end
// (the segment is done), or inside it at a source and an output time.
struct MappedFrame {
  enum Kind : uint8_t { Skip, SegmentDone, Inside } kind = Skip;
  Rational source_time;
  Rational output_time;
};

// Frames without a timestamp or with a time base that has a non-positive part
// are skipped; the output time is offset + (t - source start), exact.
[[nodiscard]] std::expected<MappedFrame, MediaError> map_frame_to_output(const AVFrame& frame,
                                                                         AVRational time_base,
                                                                         const PlaySegment& segment,
                                                                         const Rational& offset);

// Takes one frame inside the segment; false stops the decode (the sink keeps
// its reason), an error ends it.
using FrameSink = std::function<std::expected<bool, MediaError>(
    const AVFrame& frame, const Rational& source_time, const Rational& output_time)>;

enum class SegmentEnd : uint8_t { Done, Aborted };

// Decodes a play segment, already sought, into the sink. A packet the decoder
// refuses as invalid data is skipped and counted in `damaged_packets`: one
// damaged packet costs its own pictures, not the export.
[[nodiscard]] std::expected<SegmentEnd, MediaError> decode_segment(
    VideoDecoder& decoder, const PlaySegment& segment, const Rational& offset, AVFrame& frame,
    const FrameSink& sink, uint64_t& damaged_packets);

enum class BurnInState : uint8_t { NotStarted, Started, Off };

// What the driver lends the sink for one render, and the sink's own state.
struct SoftwareSink {
  SinkLoan loan;
  bool reframed = false;
  bool fps_clamp = false;
  Rational span_start;
  const ExportOverlays* overlays = nullptr;  // none or empty: nothing drawn

  bool aborted = false;                // the cancel flag was seen
  std::optional<ExportError> error{};  // the first failure, reported after the walk
  std::optional<ProgramMuxer> muxer{};
  FrameHold hold{};
  BurnInState burn_in_state = BurnInState::NotStarted;
  ExportBurnIn burn_in{};
};

// The per-frame work: convert (a failure goes back to the decode loop), check
// the cancel flag, open the muxer on the first frame, report progress, hold
// the new frame and write the one held before.
[[nodiscard]] std::expected<bool, MediaError> software_sink(SoftwareSink& sink,
                                                            VideoDecoder& decoder,
                                                            const AVFrame& frame,
                                                            const Rational& source_time,
                                                            const Rational& output_time);

// The overlay time of an output frame: (t + span start) in milliseconds,
// rounded half up, each part rounded on its own when the sum overflows.
int64_t overlay_time_ms(const Rational& t, const Rational& span_start);

// Draws the overlays into the frame (burn-in started on first use), writes it
// `repeat` times, then the audio that belongs to the frames written.
[[nodiscard]] std::expected<void, ExportError> write_frame_with_overlays(SoftwareSink& sink,
                                                                         ConvertedFrame& frame,
                                                                         int64_t repeat);

// After the last segment: the held frame written up to the output duration.
[[nodiscard]] std::expected<void, ExportError> flush_held_frame(SoftwareSink& sink);

}  // namespace vc
