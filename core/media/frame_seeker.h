// Which frame is shown at an output time of a render plan: the time is mapped
// to a play segment, then the frame already held is returned, the decoder
// decodes forward, a decoder prepared for the next segment takes over, or the
// decoder seeks and decodes up to the time.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/edit/render_plan.h"
#include "core/media/media_error.h"
#include "core/media/video_decoder.h"

namespace vc {

// Output interval [output_start, output_start + source length); a source time
// s maps to output_start + (s - source_start).
struct PlaySegment {
  Rational output_start;
  Rational source_start;
  Rational source_end;
  bool operator==(const PlaySegment&) const = default;
};

// The play segment holding a time, and the play segment before it in the plan.
struct SegmentLocation {
  PlaySegment segment;
  std::optional<PlaySegment> previous;
};

// The play steps as segments, each output start moved back by the crossfades
// before it (never below 0).
[[nodiscard]] std::expected<std::vector<PlaySegment>, MediaError> play_segments(
    const RenderPlan& plan);

// The last play segment holding t; past the end the last segment; none before
// it. A plan without play steps is an error.
[[nodiscard]] std::expected<std::optional<SegmentLocation>, MediaError> locate_play_segment(
    const RenderPlan& plan, const Rational& t);

// source_start + max(0, t - output_start), not clamped to the end.
[[nodiscard]] std::expected<Rational, MediaError> segment_source_time(const PlaySegment& segment,
                                                                      const Rational& t);

// VELLUMCAST_PLAY_LOOKAHEAD, on unless it reads "0", "off" or "false".
bool read_play_lookahead_switch();

// A decoder with its FFmpeg frame, the segment it stands in and its flags.
struct DecoderSlot {
  VideoDecoder decoder;
  FramePtr frame;
  std::optional<PlaySegment> segment;
  bool eof_sent = false;
  bool drained = false;
};

// How the last request was answered.
enum class SeekRoad : uint8_t { Empty, Reused, Decoded, Switched, Sought };
std::string_view seek_road_name(SeekRoad road);

struct SeekTrace {
  bool segment_decode = false;
  PlaySegment segment;
  Rational target;
  Rational keyframe;
  double open_ms = 0;
  double seek_ms = 0;
  double decode_ms = 0;
  uint64_t frames = 0;
  uint64_t skipped = 0;
  uint64_t past = 0;
  std::vector<Rational> first_times;  // at most two
  std::string_view stop = "none";
};

struct FrameSeeker {
  DecoderSlot primary;
  std::optional<Rational> last_request;
  ScrubControl scrub;
  std::optional<DecoderSlot> preroll;
  std::optional<ConvertedFrame> prerolled;
  std::optional<ConvertedFrame> current;  // shown at the last request
  std::optional<ConvertedFrame> next;     // the first decoded frame after it
  std::optional<ConvertedFrame> held;     // current before the last seek
  uint64_t decoded_frames = 0;            // attempts counted against the budget
  bool zoom_changed = false;
  bool scrub_mode = false;
  uint64_t seeks = 0;  // demuxer seeks of the primary decoder
  SeekRoad road = SeekRoad::Empty;
  SeekTrace trace;
};

// A seeker of the file, with a look-ahead decoder when `lookahead` is set and
// it opens (its failure only leaves it out).
[[nodiscard]] std::expected<FrameSeeker, MediaError> open_frame_seeker(
    const std::filesystem::path& path, const VideoDecodeOptions& options, bool lookahead);

// The playback seeker: a look-ahead decoder when read_play_lookahead_switch is on.
[[nodiscard]] std::expected<FrameSeeker, MediaError> open_play_video_decoders(
    const std::filesystem::path& path, const VideoDecodeOptions& options);

// The frame shown at output time t (borrowed from the seeker), or none.
[[nodiscard]] std::expected<const ConvertedFrame*, MediaError> seek_video_frame(
    FrameSeeker& seeker, const RenderPlan& plan, const Rational& t);

// seek_video_frame bounded by the scrub control; a failure clears the slots.
[[nodiscard]] std::expected<const ConvertedFrame*, MediaError> scrub_seek(FrameSeeker& seeker,
                                                                          const RenderPlan& plan,
                                                                          const Rational& t,
                                                                          ScrubControl control);

// After a frame at t is shown in playback: readies the next segment's decoder
// within 1.5 s of the seam, decoding its first frame in slices of 5 ms.
[[nodiscard]] std::expected<void, MediaError> preroll_next_segment(FrameSeeker& seeker,
                                                                   const RenderPlan& plan,
                                                                   const Rational& t);

// Seeks the demuxer so that the next frames start at or before s; the index
// keyframe at or before s.
[[nodiscard]] std::expected<Rational, MediaError> seek_and_feed_decoder(VideoDecoder& decoder,
                                                                        const Rational& s);

// A timestamp as exact seconds: none for a missing one or a time base
// without two positive parts; a negative one counts as 0.
[[nodiscard]] std::expected<std::optional<Rational>, MediaError> timestamp_seconds(
    int64_t timestamp, AVRational time_base);

// The next packet of the decoder's stream, the others dropped; false at the
// end of the input.
[[nodiscard]] std::expected<bool, MediaError> read_stream_packet(VideoDecoder& decoder,
                                                                 AVPacket& packet);

// One-shot: the frame shown at t in the located segment (the previous
// segment's last frame when the segment's first lies after t).
[[nodiscard]] std::expected<std::optional<ConvertedFrame>, MediaError> seek_frames_at_time(
    VideoDecoder& decoder, const std::optional<SegmentLocation>& location, const Rational& t,
    bool trace, double open_ms, const ScrubControl& control);

// The trace lines of a request, on standard error.
void print_seek_trace(const SeekTrace& trace, const Rational& t);

}  // namespace vc
