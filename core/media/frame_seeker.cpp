/*
 * Finds the picture to show at an output time t by mapping t through the render plan's play
 * segments to a time in the source file. seek_video_frame tries the cheaper routes first: keep the
 * current frame, decode forward, take over the second decoder, and only then seek and decode from
 * a keyframe. In the seeker, current is the frame at or before t, next the first one after it, and
 * held an earlier picture shown while current is empty. The second decoder is ready only if
 * preroll_next_segment is called repeatedly between requests as a segment nears its end.
 * seek_frames_at_time is a separate one-shot route that works on a decoder without this state.
 */
#include "core/media/frame_seeker.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <new>

#include "core/base/env.h"
#include "core/base/thread_name.h"
#include "core/time/time_lookup.h"

namespace vc {

namespace {

using Clock = std::chrono::steady_clock;

// Output time left in the playing segment, in seconds, at which preparing the next one begins.
constexpr Rational kPrerollLead{3, 2};
// Most time one preroll call spends decoding. It is checked between steps, so a single slow step
// can run over it.
constexpr auto kPrerollSlice = std::chrono::milliseconds(5);

double elapsed_ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Floating point serves the trace text only; frame choices compare exact rationals.
double seconds(const Rational& value) {
  return static_cast<double>(value.num) / static_cast<double>(value.den);
}

MediaError timestamp_error(const RationalError& error) {
  return MediaError{error};
}

[[nodiscard]] std::expected<Rational, MediaError> add(const Rational& a, const Rational& b) {
  auto sum = rational_add(a, b);
  if (!sum) return std::unexpected(timestamp_error(sum.error()));
  return *sum;
}

[[nodiscard]] std::expected<Rational, MediaError> minus(const Rational& a, const Rational& b) {
  auto difference = rational_saturating_sub(a, b);
  if (!difference) return std::unexpected(timestamp_error(difference.error()));
  return *difference;
}

[[nodiscard]] std::expected<Rational, MediaError> segment_output_end(const PlaySegment& segment) {
  auto length = minus(segment.source_end, segment.source_start);
  if (!length) return length;
  return add(segment.output_start, *length);
}

// The inverse of segment_source_time: with source 10..14 placed at output 3, source 12 is shown at
// 3 + (12 - 10) = 5.
[[nodiscard]] std::expected<Rational, MediaError> segment_output_time(const PlaySegment& segment,
                                                                      const Rational& source) {
  auto offset = minus(source, segment.source_start);
  if (!offset) return offset;
  return add(segment.output_start, *offset);
}

int64_t floor_micros(const Rational& value) {
  // The product is taken in 128 bits because a large numerator times a million overflows 64. The
  // result is cut down to whole microseconds, 1/3 giving 333333, and kept within 0..INT64_MAX.
  const i128 micros = i128{value.num} * 1'000'000 / std::max<int64_t>(value.den, 1);
  return micros > INT64_MAX ? INT64_MAX : std::max<int64_t>(static_cast<int64_t>(micros), 0);
}

[[nodiscard]] std::expected<void, MediaError> seek_demuxer(VideoDecoder& decoder, int64_t micros) {
  // Stream -1 makes the position count in microseconds. With the upper bound equal to the target,
  // the demuxer may land before the wanted time but not after it.
  const int sought = avformat_seek_file(decoder.input.get(), -1, INT64_MIN, micros, micros, 0);
  if (sought < 0) return std::unexpected(media_ffmpeg_error(sought));
  // Drops frames and references from the old position, and lets a codec that was already draining
  // take packets again.
  avcodec_flush_buffers(decoder.codec.get());
  return {};
}

[[nodiscard]] std::expected<void, MediaError> send_packet(VideoDecoder& decoder,
                                                          const AVPacket* packet) {
  const int sent = avcodec_send_packet(decoder.codec.get(), packet);
  // A null packet starts draining, and a codec that is already draining answers it with end of
  // file, which is no failure here. A full codec would count as one, so callers send only after a
  // receive gave no frame or straight after a flush.
  if (sent < 0 && !(packet == nullptr && sent == AVERROR_EOF)) {
    return std::unexpected(media_ffmpeg_error(sent));
  }
  return {};
}

// True once a request with a higher sequence number exists; without a shared counter a request is
// not superseded. Relaxed order suffices because only the number itself is used.
bool superseded(const ScrubControl& control) {
  return control.supersede &&
         control.supersede->load(std::memory_order_relaxed) > control.request_sequence;
}

// A decoded frame inside its segment, not converted yet: frames that are
// only passed over on the way to a time are never converted.
struct PendingFrame {
  FramePtr frame;
  Rational source;
  Rational output;
};

// Uses the conversion state of the decoder passed in, so the primary and the preroll decoder each
// keep their own scaler and zoom spans.
[[nodiscard]] std::expected<ConvertedFrame, MediaError> convert_pending(
    VideoDecoder& decoder, const PendingFrame& pending) {
  return convert_frame_to_output(decoder.conversion, *pending.frame, pending.source,
                                 pending.output);
}

// One frame of the decoder: decoded, skipped (neither set) or the end.
struct DecodeStep {
  std::optional<PendingFrame> frame;
  bool ended = false;
};

// Makes one move per call: takes a frame out of the codec or, when there is none, feeds it one
// packet or the final flush. A result with neither field set means call again, which lets
// preroll_next_segment stop between steps when its time is up.
[[nodiscard]] std::expected<DecodeStep, MediaError> decode_step(DecoderSlot& slot,
                                                                const PlaySegment& segment) {
  if (slot.drained) return DecodeStep{std::nullopt, true};
  VideoDecoder& decoder = slot.decoder;
  if (avcodec_receive_frame(decoder.codec.get(), slot.frame.get()) == 0) {
    auto source = timestamp_seconds(slot.frame->pts, decoder.time_base);
    if (!source) return std::unexpected(source.error());
    // A seek lands on a keyframe that may lie before the segment. The frames in between had to be
    // decoded as references but are not shown, nor are frames without a timestamp.
    if (!*source || **source < segment.source_start) return DecodeStep{};
    if (**source >= segment.source_end) {
      // The segment's end is excluded. Setting drained makes later calls answer at once, until a
      // new seek clears it.
      slot.drained = true;
      return DecodeStep{std::nullopt, true};
    }
    auto output = segment_output_time(segment, **source);
    if (!output) return std::unexpected(output.error());
    FramePtr taken(av_frame_alloc());
    if (!taken) return std::unexpected(media_ffmpeg_error(AVERROR(ENOMEM)));
    // Moves the buffers without copying pixels and leaves the slot's frame blank, ready for the
    // next receive.
    av_frame_move_ref(taken.get(), slot.frame.get());
    return DecodeStep{PendingFrame{std::move(taken), **source, *output}, false};
  }
  // The codec was flushed and has nothing more to give, so the stream ended before the segment
  // did.
  if (slot.eof_sent) {
    slot.drained = true;
    return DecodeStep{std::nullopt, true};
  }
  const PacketPtr packet(av_packet_alloc());
  if (!packet) return std::unexpected(media_ffmpeg_error(AVERROR(ENOMEM)));
  auto read = read_stream_packet(decoder, *packet);
  if (!read) return std::unexpected(read.error());
  if (!*read) {
    slot.eof_sent = true;
    // The codec may still hold frames back for reordering. The flush releases them, so this step
    // does not report the end yet.
    auto flushed = send_packet(decoder, nullptr);
    if (!flushed) return std::unexpected(flushed.error());
    return DecodeStep{};
  }
  auto sent = send_packet(decoder, packet.get());
  if (!sent) return std::unexpected(sent.error());
  return DecodeStep{};
}

// The next frame of the primary decoder in the segment; none at its end.
[[nodiscard]] std::expected<std::optional<PendingFrame>, MediaError> decode_next_frame(
    FrameSeeker& seeker, const PlaySegment& segment) {
  if (superseded(seeker.scrub)) return std::unexpected(MediaError{ScrubSuperseded{}});
  // The count goes up before the test: with a limit of 10, the eleventh call fails and reports 11.
  // Frames skipped before the segment are not counted, and scrub_seek sets the count back to 0.
  if (seeker.scrub.budget_on && ++seeker.decoded_frames > seeker.scrub.frame_limit) {
    return std::unexpected(MediaError{ScrubBudgetExhausted{seeker.decoded_frames}});
  }
  const Clock::time_point started = Clock::now();
  for (;;) {
    auto step = decode_step(seeker.primary, segment);
    if (!step) return std::unexpected(step.error());
    if (step->frame || step->ended) {
      seeker.trace.decode_ms += elapsed_ms(started);
      if (step->frame) ++seeker.trace.frames;
      return std::move(step->frame);
    }
  }
}

// Decodes frames of the primary decoder until the first one after t, which
// becomes next; the last one at or before t becomes current. Only those two
// are converted.
[[nodiscard]] std::expected<void, MediaError> decode_until_past(FrameSeeker& seeker,
                                                                const PlaySegment& segment,
                                                                const Rational& t) {
  // Callers have emptied or promoted next before this point, so if the segment ends first, next
  // stays empty.
  std::optional<PendingFrame> last;
  for (;;) {
    auto decoded = decode_next_frame(seeker, segment);
    if (!decoded) return std::unexpected(decoded.error());
    if (!*decoded) break;
    // With frames at 0.96, 1.00 and 1.04 and t = 1.01, the frame at 1.00 ends up in last and the
    // one at 1.04 becomes next.
    if ((*decoded)->output <= t) {
      last = std::move(*decoded);
      continue;
    }
    auto converted = convert_pending(seeker.primary.decoder, **decoded);
    if (!converted) return std::unexpected(converted.error());
    seeker.next = std::move(*converted);
    break;
  }
  // No new frame at or before t: current is left alone, so a picture promoted from next remains
  // the answer.
  if (!last) return {};
  auto converted = convert_pending(seeker.primary.decoder, *last);
  if (!converted) return std::unexpected(converted.error());
  seeker.current = std::move(*converted);
  return {};
}

[[nodiscard]] std::expected<void, MediaError> decode_forward_to(FrameSeeker& seeker,
                                                                const PlaySegment& segment,
                                                                const Rational& t) {
  // A buffered next that is still after t means current already answers t. Otherwise next is the
  // newest frame known to be due, so it is promoted before decoding goes on from there.
  if (seeker.next) {
    if (seeker.next->output_time > t) return {};
    seeker.current = std::move(seeker.next);
    seeker.next.reset();
  }
  return decode_until_past(seeker, segment, t);
}

// Whether a keyframe lies after the newest decoded frame and at or before t.
[[nodiscard]] std::expected<bool, MediaError> index_keyframe_ahead(const FrameSeeker& seeker,
                                                                   const PlaySegment& segment,
                                                                   const Rational& t) {
  // next was decoded after current, so it is the newer of the two when present.
  const std::optional<ConvertedFrame>& newest = seeker.next ? seeker.next : seeker.current;
  if (!newest) return false;
  auto source = segment_source_time(segment, t);
  if (!source) return std::unexpected(source.error());
  const std::optional<Rational> keyframe =
      last_time_at_or_before(seeker.primary.decoder.index->video_keyframes, *source);
  // Jumping to such a keyframe saves decoding everything before it. With the newest frame at 2 and
  // keyframes at 0, 4 and 8, a source time of 9 finds 8 and is worth a jump, while 3.5 finds 0 and
  // is reached by decoding on.
  return keyframe && newest->source_time < *keyframe;
}

// Needs a preroll slot with a prerolled frame, which seek_video_frame checks first. The outgoing
// picture moves to held, so there is still something to show if the new segment's first frame lies
// after t.
void switch_to_preroll(FrameSeeker& seeker, const PlaySegment& segment, const Rational& t) {
  if (seeker.current) seeker.held = std::move(seeker.current);
  seeker.current.reset();
  seeker.next.reset();
  // Swaps whole slots, so the codec, its position and its flags stay together. The old primary
  // becomes the spare, and with its segment cleared it must be seeked again before it is used.
  std::swap(seeker.primary, *seeker.preroll);
  seeker.primary.segment = segment;
  seeker.preroll->segment.reset();
  seeker.preroll->eof_sent = false;
  seeker.preroll->drained = false;
  ConvertedFrame prerolled = std::move(*seeker.prerolled);
  seeker.prerolled.reset();
  // The prerolled frame is only the first of its segment: it may already be due, or still lie
  // ahead of t and wait as next.
  if (prerolled.output_time <= t) {
    seeker.current = std::move(prerolled);
  } else {
    seeker.next = std::move(prerolled);
  }
}

// Declared ahead of its definition because seek_to falls back on it for the previous segment.
[[nodiscard]] std::expected<std::optional<ConvertedFrame>, MediaError> seek_and_decode_to(
    VideoDecoder& decoder, const PlaySegment& segment, const Rational& t, bool allow_fallback,
    SeekTrace& trace, const ScrubControl& control);

// Step 6 of a request: seek to t's source time and decode up to t.
[[nodiscard]] std::expected<void, MediaError> seek_to(FrameSeeker& seeker,
                                                      const SegmentLocation& location,
                                                      const Rational& t) {
  const PlaySegment& segment = location.segment;
  // While scrubbing, the old picture is dropped instead of held. With held empty, a request that
  // finds no frame at or before t goes on to the fallbacks below.
  if (seeker.current && !seeker.scrub_mode) seeker.held = std::move(seeker.current);
  seeker.current.reset();
  seeker.next.reset();
  auto source = segment_source_time(segment, t);
  if (!source) return std::unexpected(source.error());
  const Clock::time_point started = Clock::now();
  auto keyframe = seek_and_feed_decoder(seeker.primary.decoder, *source);
  seeker.trace.seek_ms += elapsed_ms(started);
  ++seeker.seeks;
  if (!keyframe) return std::unexpected(keyframe.error());
  // Set once the seek has succeeded. The seek also flushed the codec, so the marks for end of file
  // and end of segment no longer apply.
  seeker.primary.segment = segment;
  seeker.primary.eof_sent = false;
  seeker.primary.drained = false;
  auto decoded = decode_until_past(seeker, segment, t);
  if (!decoded) return std::unexpected(decoded.error());
  if (seeker.current || seeker.held) return {};
  // t can fall before the segment's first frame, for example at source 10.00 when that frame is at
  // 10.02. The last frame of the previous segment then fills the gap.
  if (location.previous) {
    ++seeker.seeks;
    auto previous = seek_and_decode_to(seeker.primary.decoder, *location.previous, t, false,
                                       seeker.trace, seeker.scrub);
    if (!previous) return std::unexpected(previous.error());
    seeker.current = std::move(*previous);
    seeker.next.reset();
    // The decoder now stands in the previous segment. Clearing the slot's segment keeps the next
    // request from decoding forward from the wrong place.
    seeker.primary.segment.reset();
  } else if (seeker.next) {
    // With no previous segment to borrow from, the first frame after t is shown rather than
    // nothing.
    seeker.current = std::move(seeker.next);
    seeker.next.reset();
  }
  return {};
}

// The pointer leads into the seeker itself, so it is good only until the next call that changes
// current or held.
const ConvertedFrame* shown_frame(const FrameSeeker& seeker) {
  if (seeker.current) return &*seeker.current;
  if (seeker.held) return &*seeker.held;
  return nullptr;
}

// The two times are filled in for PastTarget and Candidate only; the other kinds carry zeros.
struct ClassifiedFrame {
  enum Kind { Skipped, PastSegment, PastTarget, Candidate } kind;
  Rational source;
  Rational output;
};

[[nodiscard]] std::expected<ClassifiedFrame, MediaError> classify_decoded_frame(
    const AVFrame& frame, AVRational time_base, const PlaySegment& segment, const Rational& t) {
  auto source = timestamp_seconds(frame.pts, time_base);
  if (!source) return std::unexpected(source.error());
  if (!*source || **source < segment.source_start)
    return ClassifiedFrame{ClassifiedFrame::Skipped, {}, {}};
  // Tested before the target, so a frame beyond the segment's end counts as PastSegment even when
  // it is also after t.
  if (**source >= segment.source_end) return ClassifiedFrame{ClassifiedFrame::PastSegment, {}, {}};
  auto output = segment_output_time(segment, **source);
  if (!output) return std::unexpected(output.error());
  return ClassifiedFrame{*output > t ? ClassifiedFrame::PastTarget : ClassifiedFrame::Candidate,
                         **source, *output};
}

// Moves the picture out so the caller can receive into the same frame again. Unlike decode_step,
// it throws when allocation fails.
PendingFrame take_frame(AVFrame& frame, const ClassifiedFrame& classified) {
  FramePtr taken(av_frame_alloc());
  if (!taken) throw std::bad_alloc();
  av_frame_move_ref(taken.get(), &frame);
  return PendingFrame{std::move(taken), classified.source, classified.output};
}

// Seeks to t's source time in the segment and decodes the last frame at or
// before t (the first after it as a fallback when allowed).
[[nodiscard]] std::expected<std::optional<ConvertedFrame>, MediaError> seek_and_decode_to(
    VideoDecoder& decoder, const PlaySegment& segment, const Rational& t, bool allow_fallback,
    SeekTrace& trace, const ScrubControl& control) {
  auto unclamped = segment_source_time(segment, t);
  if (!unclamped) return std::unexpected(unclamped.error());
  // For a previous segment t usually lies past its end, so the target is held at that end: source
  // 10..14 placed at output 3 maps t = 8 to 15, which becomes 14. Its frames are then all at or
  // before t, and the last one is chosen.
  const Rational source = std::min(*unclamped, segment.source_end);
  trace.segment_decode = true;
  trace.segment = segment;
  trace.target = source;
  trace.keyframe =
      last_time_at_or_before(decoder.index->video_keyframes, source).value_or(Rational{});
  const Clock::time_point seek_started = Clock::now();
  auto keyframe = seek_and_feed_decoder(decoder, source);
  trace.seek_ms += elapsed_ms(seek_started);
  if (!keyframe) return std::unexpected(keyframe.error());

  const Clock::time_point decode_started = Clock::now();
  const FramePtr frame(av_frame_alloc());
  const PacketPtr packet(av_packet_alloc());
  if (!frame || !packet) return std::unexpected(media_ffmpeg_error(AVERROR(ENOMEM)));
  // The codec's reordering depth in frames. The search goes on past that many frames after t while
  // none at or before t has come: with a depth of 2, the third one ends it.
  const uint64_t reorder_allowance =
      static_cast<uint64_t>(std::max(decoder.codec->has_b_frames, 0));
  std::optional<PendingFrame> candidate;
  std::optional<PendingFrame> fallback;
  uint64_t received = 0;
  bool eof_sent = false;
  trace.stop = "none";
  for (;;) {
    if (avcodec_receive_frame(decoder.codec.get(), frame.get()) == 0) {
      ++received;
      ++trace.frames;
      // Counts every frame received, including those before the segment, since each has cost a
      // decode.
      if (control.budget_on && received > control.frame_limit) {
        return std::unexpected(MediaError{ScrubBudgetExhausted{received}});
      }
      auto classified = classify_decoded_frame(*frame, decoder.time_base, segment, t);
      if (!classified) return std::unexpected(classified.error());
      if (trace.first_times.size() < 2 && classified->kind != ClassifiedFrame::Skipped) {
        trace.first_times.push_back(classified->source);
      }
      if (classified->kind == ClassifiedFrame::Skipped) {
        ++trace.skipped;
        continue;
      }
      if (classified->kind == ClassifiedFrame::PastSegment) {
        trace.stop = "past-segment";
        break;
      }
      if (classified->kind == ClassifiedFrame::PastTarget) {
        // With a candidate in hand, the first frame after t proves that the candidate is the last
        // one due.
        if (candidate) {
          trace.stop = "past-target";
          break;
        }
        ++trace.past;
        // Only the first frame after t is kept, being the nearest to it.
        if (allow_fallback && !fallback) fallback = take_frame(*frame, *classified);
        if (trace.past > reorder_allowance) {
          trace.stop = "none-at-or-before-t";
          break;
        }
        continue;
      }
      // Each later frame that is still due replaces the one before, whose buffers are released.
      candidate = take_frame(*frame, *classified);
      continue;
    }
    if (eof_sent) {
      trace.stop = "end-of-stream";
      break;
    }
    auto read = read_stream_packet(decoder, *packet);
    if (!read) return std::unexpected(read.error());
    if (!*read) {
      eof_sent = true;
      auto flushed = send_packet(decoder, nullptr);
      if (!flushed) return std::unexpected(flushed.error());
      continue;
    }
    // Looked at once per packet, so a newer request also stops a long run of packets that yields
    // no frame.
    if (superseded(control)) return std::unexpected(MediaError{ScrubSuperseded{}});
    auto sent = send_packet(decoder, packet.get());
    // Released before the result is looked at, so the packet can be read into again and is let go
    // on failure too.
    av_packet_unref(packet.get());
    if (!sent) return std::unexpected(sent.error());
  }
  // Only the chosen frame is converted. With neither set, the result is an empty optional and not
  // an error.
  const std::optional<PendingFrame>& chosen = candidate ? candidate : fallback;
  std::optional<ConvertedFrame> shown;
  if (chosen) {
    auto converted = convert_pending(decoder, *chosen);
    if (!converted) return std::unexpected(converted.error());
    shown = std::move(*converted);
  }
  trace.decode_ms += elapsed_ms(decode_started);
  return shown;
}

}  // namespace

// A missing timestamp or unusable time base gives no time rather than an error, and negative
// timestamps count as 0. The product is formed in 128 bits and refused if it exceeds 64, so 3003
// ticks of 1/90000 s become 1001/30000.
std::expected<std::optional<Rational>, MediaError> timestamp_seconds(int64_t timestamp,
                                                                     AVRational time_base) {
  if (timestamp == AV_NOPTS_VALUE || time_base.num <= 0 || time_base.den <= 0) {
    return std::nullopt;
  }
  const i128 num = i128{std::max<int64_t>(timestamp, 0)} * time_base.num;
  if (num > INT64_MAX) {
    return std::unexpected(timestamp_error(RationalError{RationalErrorKind::Overflow, 0}));
  }
  return rational_reduce(static_cast<int64_t>(num), time_base.den);
}

// Returns true with a packet the caller must release, or false at the end of the file. Packets of
// other streams are released here before the next read.
std::expected<bool, MediaError> read_stream_packet(VideoDecoder& decoder, AVPacket& packet) {
  for (;;) {
    const int read = av_read_frame(decoder.input.get(), &packet);
    if (read == AVERROR_EOF) return false;
    if (read < 0) return std::unexpected(media_ffmpeg_error(read));
    if (packet.stream_index == decoder.stream_index) return true;
    av_packet_unref(&packet);
  }
}

// Moves each play step earlier by the crossfades that precede it in the plan. A clip at 0 lasting
// 10 s, a crossfade of 1 s and a clip at 10 give segments starting at 0 and 9, which overlap from
// 9 to 10.
std::expected<std::vector<PlaySegment>, MediaError> play_segments(const RenderPlan& plan) {
  std::vector<PlaySegment> segments;
  Rational crossfades{};
  for (const RenderStep& step : plan.steps) {
    if (const auto* crossfade = std::get_if<CrossfadeStep>(&step)) {
      auto sum = add(crossfades, crossfade->window.duration);
      if (!sum) return std::unexpected(sum.error());
      crossfades = *sum;
      continue;
    }
    const PlayStep& play = std::get<PlayStep>(step);
    auto start = minus(play.output_start, crossfades);
    if (!start) return std::unexpected(start.error());
    segments.push_back(PlaySegment{*start, play.source.start, play.source.end});
  }
  return segments;
}

std::expected<std::optional<SegmentLocation>, MediaError> locate_play_segment(
    const RenderPlan& plan, const Rational& t) {
  auto segments = play_segments(plan);
  if (!segments) return std::unexpected(segments.error());
  if (segments->empty()) return std::unexpected(MediaError{NoPlaySegments{}});
  std::optional<SegmentLocation> found;
  for (size_t i = 0; i < segments->size(); ++i) {
    const PlaySegment& segment = (*segments)[i];
    auto end = segment_output_end(segment);
    if (!end) return std::unexpected(end.error());
    // The loop runs on after a match, so where a crossfade makes two segments overlap the later
    // one wins: with 0..10 and 9..19, t = 9.5 belongs to the second.
    if (segment.output_start <= t && t < *end) {
      found = SegmentLocation{
          segment, i == 0 ? std::nullopt : std::optional<PlaySegment>((*segments)[i - 1])};
    }
  }
  if (found) return found;
  // A time in a gap before the last segment has no picture. One at or past the last segment's end
  // stays with that segment, so its final frame goes on being shown.
  if (t < segments->back().output_start) return std::nullopt;
  return SegmentLocation{segments->back(), std::nullopt};
}

// Not limited to the segment's end, so a caller asking for a later t has to clamp the result
// itself.
std::expected<Rational, MediaError> segment_source_time(const PlaySegment& segment,
                                                        const Rational& t) {
  auto offset = minus(t, segment.output_start);
  if (!offset) return offset;
  return add(segment.source_start, *offset);
}

bool read_play_lookahead_switch() {
  return env_switch("VELLUMCAST_PLAY_LOOKAHEAD", kOnUnlessOff);
}

std::string_view seek_road_name(SeekRoad road) {
  // The names are indexed by the enum's value, so a road added to SeekRoad needs its name at the
  // same position here.
  constexpr std::string_view kNames[] = {"empty", "reused", "decoded", "switched", "sought"};
  return kNames[static_cast<size_t>(road)];
}

std::expected<FrameSeeker, MediaError> open_frame_seeker(const std::filesystem::path& path,
                                                         const VideoDecodeOptions& options,
                                                         bool lookahead) {
  std::optional<DecoderSlot> preroll;
  if (lookahead) {
    // The second decoder is optional: if it cannot be opened, the error is dropped and the seeker
    // works without switching. A failure of the primary is returned.
    if (auto opened = open_video_decoder(path, options)) {
      preroll.emplace();
      preroll->decoder = std::move(*opened);
      preroll->frame.reset(av_frame_alloc());
    }
  }
  auto primary = open_video_decoder(path, options);
  if (!primary) return std::unexpected(primary.error());
  FrameSeeker seeker;
  seeker.primary.decoder = std::move(*primary);
  seeker.primary.frame.reset(av_frame_alloc());
  seeker.scrub = options.scrub;
  seeker.preroll = std::move(preroll);
  if (!seeker.primary.frame || (seeker.preroll && !seeker.preroll->frame)) {
    return std::unexpected(media_ffmpeg_error(AVERROR(ENOMEM)));
  }
  return seeker;
}

std::expected<FrameSeeker, MediaError> open_play_video_decoders(const std::filesystem::path& path,
                                                                const VideoDecodeOptions& options) {
  return open_frame_seeker(path, options, read_play_lookahead_switch());
}

std::expected<const ConvertedFrame*, MediaError> seek_video_frame(FrameSeeker& seeker,
                                                                  const RenderPlan& plan,
                                                                  const Rational& t) {
  auto located = locate_play_segment(plan, t);
  if (!located) return std::unexpected(located.error());
  seeker.trace = SeekTrace{};
  // No segment holds t. The null pointer is a successful answer meaning no picture, distinct from
  // an error.
  if (!*located) {
    seeker.current.reset();
    seeker.last_request = t;
    seeker.road = SeekRoad::Empty;
    if (seek_trace_enabled()) print_seek_trace(seeker.trace, t);
    return nullptr;
  }
  const PlaySegment& segment = (*located)->segment;
  // Done before any route is chosen: a change means that current, next and prerolled were
  // converted with the old spans, so each shortcut below requires that nothing changed.
  const bool changed = replace_segments_if_changed(seeker.primary.decoder.conversion, plan.zooms);
  const bool same_segment = seeker.primary.segment == segment;
  // A small step back that current still covers: with current at 1.00 and the last request at
  // 1.03, t = 1.01 needs no decoding.
  if (!changed && same_segment && seeker.last_request && t < *seeker.last_request &&
      seeker.current && seeker.current->output_time <= t) {
    seeker.last_request = t;
    seeker.road = SeekRoad::Reused;
    return &*seeker.current;
  }
  bool answered = false;
  if (!changed && same_segment && seeker.last_request && t >= *seeker.last_request) {
    auto ahead = index_keyframe_ahead(seeker, segment, t);
    if (!ahead) return std::unexpected(ahead.error());
    // A keyframe ahead leaves the request unanswered here, so it goes on to the seek below.
    if (!*ahead) {
      auto forward = decode_forward_to(seeker, segment, t);
      if (!forward) return std::unexpected(forward.error());
      // The trace was cleared for this request, so no frames means the answer came from pictures
      // already converted.
      seeker.road = seeker.trace.frames == 0 ? SeekRoad::Reused : SeekRoad::Decoded;
      answered = true;
    }
  }
  // The slot being on the right segment is not enough; without a finished first frame the request
  // seeks the primary instead.
  if (!answered && seeker.preroll && !changed && seeker.preroll->segment == segment &&
      seeker.prerolled) {
    switch_to_preroll(seeker, segment, t);
    // t may already be well past the prerolled first frame, so decoding continues from there.
    auto forward = decode_forward_to(seeker, segment, t);
    if (!forward) return std::unexpected(forward.error());
    seeker.road = SeekRoad::Switched;
    answered = true;
  }
  if (!answered) {
    auto sought = seek_to(seeker, **located, t);
    if (!sought) return std::unexpected(sought.error());
    seeker.road = SeekRoad::Sought;
  }
  // Kept set across requests until preroll_next_segment takes it, since the spare's frame is out
  // of date as well.
  seeker.zoom_changed = seeker.zoom_changed || changed;
  seeker.last_request = t;
  if (seek_trace_enabled()) print_seek_trace(seeker.trace, t);
  return shown_frame(seeker);
}

std::expected<const ConvertedFrame*, MediaError> scrub_seek(FrameSeeker& seeker,
                                                            const RenderPlan& plan,
                                                            const Rational& t,
                                                            ScrubControl control) {
  seeker.scrub = std::move(control);
  seeker.decoded_frames = 0;
  seeker.scrub_mode = true;
  auto shown = seek_video_frame(seeker, plan, t);
  seeker.scrub_mode = false;
  // The limits belong to this request alone; left in place, they could cut short a later plain
  // seek_video_frame.
  seeker.scrub.supersede.reset();
  seeker.scrub.budget_on = false;
  // A cancelled or failed request leaves the decoder part way through. Forgetting the segment, the
  // frames and the last request makes the next one seek afresh.
  if (!shown) {
    seeker.primary.segment.reset();
    seeker.current.reset();
    seeker.next.reset();
    seeker.held.reset();
    seeker.last_request.reset();
  }
  return shown;
}

std::expected<void, MediaError> preroll_next_segment(FrameSeeker& seeker, const RenderPlan& plan,
                                                     const Rational& t) {
  if (!seeker.preroll) return {};
  DecoderSlot& preroll = *seeker.preroll;
  // Reads and clears the mark in one step. The prepared frame was converted with the old spans, so
  // the slot is forgotten and has to be seeked again with the new ones.
  if (std::exchange(seeker.zoom_changed, false)) {
    preroll.segment.reset();
    seeker.prerolled.reset();
  }
  if (!seeker.primary.segment) return {};
  auto end = segment_output_end(*seeker.primary.segment);
  if (!end) return std::unexpected(end.error());
  auto remaining = minus(*end, t);
  if (!remaining) return std::unexpected(remaining.error());
  // For a segment ending at 10, nothing happens at t = 8, and preparation starts from 8.5.
  if (*remaining > kPrerollLead) return {};
  auto segments = play_segments(plan);
  if (!segments) return std::unexpected(segments.error());
  const auto stored = std::ranges::find(*segments, *seeker.primary.segment);
  // Nothing to prepare: the plan no longer contains the playing segment, or it is the last one.
  if (stored == segments->end() || stored + 1 == segments->end()) {
    preroll.segment.reset();
    seeker.prerolled.reset();
    return {};
  }
  const PlaySegment& upcoming = *(stored + 1);
  // The slot was positioned by an earlier call. Each further call decodes for a short slice until
  // the first frame is converted, then does nothing more.
  if (preroll.segment == upcoming) {
    const Clock::time_point started = Clock::now();
    while (!seeker.prerolled && !preroll.drained && Clock::now() - started < kPrerollSlice) {
      auto step = decode_step(preroll, upcoming);
      if (!step) return std::unexpected(step.error());
      if (step->frame) {
        auto converted = convert_pending(preroll.decoder, *step->frame);
        if (!converted) return std::unexpected(converted.error());
        seeker.prerolled = std::move(*converted);
      }
      if (step->ended) break;
    }
    return {};
  }
  // The first call for a segment only seeks and feeds a packet; decoding waits for the following
  // calls, which spreads the work.
  auto keyframe = seek_and_feed_decoder(preroll.decoder, upcoming.source_start);
  if (!keyframe) return std::unexpected(keyframe.error());
  // Must come before any frame is converted, because this decoder holds its own copy of the spans.
  replace_segments_if_changed(preroll.decoder.conversion, plan.zooms);
  preroll.segment = upcoming;
  preroll.eof_sent = false;
  preroll.drained = false;
  seeker.prerolled.reset();
  return {};
}

// Places the demuxer so that decoding can reach s and hands the codec the first packet, returning
// the indexed keyframe at or before s, or 0 when there is none. Callers must reset their own end
// marks afterwards.
std::expected<Rational, MediaError> seek_and_feed_decoder(VideoDecoder& decoder,
                                                          const Rational& s) {
  const Rational keyframe =
      last_time_at_or_before(decoder.index->video_keyframes, s).value_or(Rational{});
  int64_t position = floor_micros(s);
  const PacketPtr packet(av_packet_alloc());
  if (!packet) return std::unexpected(media_ffmpeg_error(AVERROR(ENOMEM)));
  for (int attempt = 0;; ++attempt) {
    auto sought = seek_demuxer(decoder, position);
    if (!sought) return std::unexpected(sought.error());
    auto read = read_stream_packet(decoder, *packet);
    if (!read) return std::unexpected(read.error());
    // Nothing follows this position, so no packet is fed and the caller's next read meets the end
    // itself.
    if (!*read) return keyframe;
    auto presented = timestamp_seconds(packet->pts, decoder.time_base);
    auto decoded = timestamp_seconds(packet->dts, decoder.time_base);
    if (!presented || !decoded) {
      av_packet_unref(packet.get());
      return std::unexpected(!presented ? presented.error() : decoded.error());
    }
    const int64_t decode_micros = *decoded ? floor_micros(**decoded) : 0;
    // The packet is accepted if it is shown at or before s, lacks a timestamp to judge by, or has
    // nothing earlier to seek to. It has been taken from the demuxer already, so it must be sent
    // here or it would be lost.
    if (!*presented || !*decoded || **presented <= s || decode_micros < 1) {
      auto sent = send_packet(decoder, packet.get());
      av_packet_unref(packet.get());
      if (!sent) return std::unexpected(sent.error());
      return keyframe;
    }
    av_packet_unref(packet.get());
    if (attempt == 0) {
      // A keyframe can be decoded before s yet shown after it. With s = 2.00 and a packet decoded
      // at 1.96 but shown at 2.04, the second try aims at 1959999 µs to reach the keyframe before
      // it.
      position = decode_micros - 1;
      continue;
    }
    // The second try also landed too late, so the index decides. No packet is fed here; the caller
    // reads on from that keyframe.
    auto fallback = seek_demuxer(decoder, floor_micros(keyframe));
    if (!fallback) return std::unexpected(fallback.error());
    return keyframe;
  }
}

std::expected<std::optional<ConvertedFrame>, MediaError> seek_frames_at_time(
    VideoDecoder& decoder, const std::optional<SegmentLocation>& location, const Rational& t,
    bool trace, double open_ms, const ScrubControl& control) {
  if (!location) return std::nullopt;
  SeekTrace record;
  record.open_ms = open_ms;
  // A later frame is accepted only when there is no previous segment; otherwise that segment's
  // last frame is preferred and fetched by a second search.
  auto found =
      seek_and_decode_to(decoder, location->segment, t, !location->previous, record, control);
  if (found && !*found && location->previous) {
    found = seek_and_decode_to(decoder, *location->previous, t, false, record, control);
  }
  // Printed for a failed search too, with the times of both searches added up in one record.
  if (trace) print_seek_trace(record, t);
  return found;
}

void print_seek_trace(const SeekTrace& trace, const Rational& t) {
  std::string line = fmt::format(
      "[seek_trace] t={:.3f}s | open {:.1f} ms | seek {:.1f} ms | decode {:.1f} ms ({} frames) | "
      "total {:.1f} ms",
      seconds(t), trace.open_ms, trace.seek_ms, trace.decode_ms, trace.frames,
      trace.open_ms + trace.seek_ms + trace.decode_ms);
  // Only a search through seek_and_decode_to fills these fields; other requests print the timings
  // alone.
  if (trace.segment_decode) {
    std::string first = "none";
    if (!trace.first_times.empty()) {
      first = fmt::format("{:.3f}", seconds(trace.first_times[0]));
      if (trace.first_times.size() > 1) {
        first += fmt::format(", {:.3f}", seconds(trace.first_times[1]));
      }
    }
    line += fmt::format(
        " | seg {:.3f}..{:.3f} at {:.3f} from keyframe {:.3f} | first pts {} | skipped {} past {} "
        "| stop {}",
        seconds(trace.segment.source_start), seconds(trace.segment.source_end),
        seconds(trace.target), seconds(trace.keyframe), first, trace.skipped, trace.past,
        trace.stop);
  }
  line += fmt::format("\n | thread {}\n", current_thread_name().value_or("unnamed"));
  // The text is written in one call, which keeps its two lines together when several threads trace
  // at once.
  std::fputs(line.c_str(), stderr);
}

}  // namespace vc
