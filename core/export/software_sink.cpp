/*
 * Turns the decoded frames of successive play segments into a constant-rate video with overlays
 * and audio. decode_segment feeds packets to the decoder and passes frames inside the segment to
 * its sink callback. software_sink converts the new frame but writes the one held before it,
 * because a frame's repeat count is known only once the next time is. SoftwareSink carries the
 * muxer, the held frame and the grid from call to call, so output times must rise, and
 * flush_held_frame must come last or the final frame is lost.
 */
#include "core/export/software_sink.h"

#include <algorithm>
#include <climits>
#include <limits>

namespace vc {

namespace {

// Being int64_t, this makes its products with a denominator 64 bits wide, so they cannot overflow.
constexpr int64_t kLowestClampedFps = 23;
constexpr int kHighestClampedFps = 60;

MediaError timestamp_error(const RationalError& error) {
  return MediaError{error};
}

// round(num / den) with halves rounded up, for den >= 1.
i128 round_half_up(i128 num, i128 den) {
  const i128 shifted = num + den / 2;
  i128 q = shifted / den;
  // Division truncates toward zero, so a negative quotient with a remainder is lowered by one to
  // get the floor: -5/3 shifts to -4/3, truncates to -1 and becomes -2.
  if (shifted % den != 0 && shifted < 0) --q;
  return q;
}

int64_t saturate(i128 value) {
  return static_cast<int64_t>(std::clamp<i128>(value, std::numeric_limits<int64_t>::min(),
                                               std::numeric_limits<int64_t>::max()));
}

int64_t round_ms(const Rational& t) {
  // The product is taken in 128 bits because a large numerator times 1000 can exceed 64. 1/16 s is
  // 62.5 ms and gives (1000 + 8) / 16 = 63.
  return saturate(round_half_up(i128{t.num} * 1000, std::max<int64_t>(t.den, 1)));
}

bool overlays_wanted(const SoftwareSink& sink) {
  return sink.overlays != nullptr && !export_overlays_empty(*sink.overlays);
}

bool cancelled(const SoftwareSink& sink) {
  // Without a flag the render cannot be cancelled. Relaxed order is enough, as no other data is
  // read on the strength of the flag.
  return sink.loan.cancel && sink.loan.cancel->load(std::memory_order_relaxed);
}

std::expected<void, ExportError> open_sink_muxer(SoftwareSink& sink, const VideoDecoder& decoder,
                                                 const ConvertedFrame& first) {
  AVRational rate = decoder.frame_rate;
  if (sink.reframed && sink.fps_clamp) rate = clamp_export_frame_rate(rate);
  // The grid and the muxer must get the same rate, or the repeat counts would not match the frame
  // slots of the file.
  sink.hold = start_frame_hold(rate);
  auto muxer = open_program_muxer(rate, first.width, first.height, sink.loan.audio, sink.loan.path,
                                  nullptr, sink.loan.captions, sink.loan.spec);
  if (!muxer) return std::unexpected(std::move(muxer.error()));
  sink.muxer = std::move(*muxer);
  sink.loan.progress->total_us = progress_total_us(sink.loan.output_duration);
  set_export_stage(*sink.loan.progress, ExportStage::Encoding);
  return {};
}

std::expected<void, ExportError> draw_overlays(SoftwareSink& sink, ConvertedFrame& frame) {
  if (sink.burn_in_state == BurnInState::NotStarted) {
    // Prepared for the size of the first frame drawn and reused for later ones. On failure the
    // state stays NotStarted.
    auto prepared = prepare_export_burn_in(frame.width, frame.height, *sink.overlays);
    if (!prepared) return std::unexpected(ExportError{CaptionBurnIn{std::move(prepared.error())}});
    sink.burn_in = std::move(*prepared);
    sink.burn_in_state = BurnInState::Started;
  }
  draw_export_overlays(sink.burn_in, frame.pixels, frame.width, frame.height,
                       overlay_time_ms(frame.output_time, sink.span_start));
  return {};
}

}  // namespace

AVRational clamp_export_frame_rate(AVRational rate) {
  if (rate.num <= 0 || rate.den <= 0) return rate;
  if (int64_t{rate.num} > int64_t{kHighestClampedFps} * rate.den) return {kHighestClampedFps, 1};
  if (int64_t{rate.num} >= kLowestClampedFps * rate.den) return rate;
  AVRational reduced{};
  av_reduce(&reduced.num, &reduced.den, rate.num, rate.den, INT_MAX);
  int64_t num = reduced.num;
  // Doubling starts below 23 and so ends below 46, inside the upper limit. 20/2 is reduced to 10/1
  // and becomes 20/1, then 40/1.
  while (num < kLowestClampedFps * reduced.den) {
    num *= 2;
    if (num > INT_MAX) return {static_cast<int>(kLowestClampedFps), 1};
  }
  return {static_cast<int>(num), reduced.den};
}

FrameHold start_frame_hold(AVRational rate) {
  FrameHold hold;
  if (rate.num > 0 && rate.den > 0) hold.grid = StreamClock{rate.num, rate.den, 0};
  return hold;
}

int64_t frame_repeat(FrameHold& hold, const Rational& t) {
  if (!hold.grid) return 1;
  // Moves the grid, so call it once per frame time and in rising order. A 15 fps source on a 30
  // fps grid gives 2 per frame; a 120 fps source on a 60 fps grid gives 0 for every other frame.
  return advance_stream_clock(*hold.grid, t.num, t.den);
}

std::optional<HeldWrite> hold_frame(FrameHold& hold, ConvertedFrame next) {
  // Copied first, because `next` is moved from on the following line.
  const Rational t = next.output_time;
  std::optional<ConvertedFrame> previous = std::exchange(hold.held, std::move(next));
  // The first frame leaves the grid where it is, so slots before its own time fall to it when the
  // second frame arrives.
  if (!previous) return std::nullopt;
  const int64_t repeat = frame_repeat(hold, t);
  return HeldWrite{std::move(*previous), repeat};
}

std::expected<MappedFrame, MediaError> map_frame_to_output(const AVFrame& frame,
                                                           AVRational time_base,
                                                           const PlaySegment& segment,
                                                           const Rational& offset) {
  auto t = timestamp_seconds(frame.pts, time_base);
  if (!t) return std::unexpected(t.error());
  if (!*t || **t < segment.source_start) return MappedFrame{};
  if (**t >= segment.source_end) return MappedFrame{MappedFrame::SegmentDone, {}, {}};
  // With an offset of 2 s and a segment from 3 s, a frame at 3.5 s is 0.5 s in and lands at output
  // 2.5 s.
  auto into = rational_saturating_sub(**t, segment.source_start);
  if (!into) return std::unexpected(timestamp_error(into.error()));
  auto output = rational_add(offset, *into);
  if (!output) return std::unexpected(timestamp_error(output.error()));
  return MappedFrame{MappedFrame::Inside, **t, *output};
}

namespace {

// The frames the decoder has ready, each mapped and given to the sink. False
// when the segment is done or the sink stopped (`end` says which).
std::expected<bool, MediaError> receive_frames(VideoDecoder& decoder, const PlaySegment& segment,
                                               const Rational& offset, AVFrame& frame,
                                               const FrameSink& sink, SegmentEnd& end) {
  for (;;) {
    const int received = avcodec_receive_frame(decoder.codec.get(), &frame);
    // EAGAIN means the decoder wants another packet, EOF that it is drained; both leave `end` as
    // it was.
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return true;
    if (received < 0) return std::unexpected(media_ffmpeg_error(received));
    auto mapped = map_frame_to_output(frame, decoder.time_base, segment, offset);
    if (!mapped) {
      av_frame_unref(&frame);
      return std::unexpected(mapped.error());
    }
    // Frames leave the decoder in presentation order, so the first one at or past the end closes
    // the segment even if packets remain.
    if (mapped->kind == MappedFrame::SegmentDone) {
      av_frame_unref(&frame);
      end = SegmentEnd::Done;
      return false;
    }
    if (mapped->kind == MappedFrame::Inside) {
      // The frame is unreferenced right after this call, so a sink must not keep a pointer into
      // it.
      auto taken = sink(frame, mapped->source_time, mapped->output_time);
      if (!taken || !*taken) {
        av_frame_unref(&frame);
        if (!taken) return std::unexpected(taken.error());
        end = SegmentEnd::Aborted;
        return false;
      }
    }
    av_frame_unref(&frame);
  }
}

}  // namespace

std::expected<SegmentEnd, MediaError> decode_segment(VideoDecoder& decoder,
                                                     const PlaySegment& segment,
                                                     const Rational& offset, AVFrame& frame,
                                                     const FrameSink& sink,
                                                     uint64_t& damaged_packets) {
  const PacketPtr packet(av_packet_alloc());
  if (!packet) return std::unexpected(media_ffmpeg_error(AVERROR(ENOMEM)));
  SegmentEnd end = SegmentEnd::Done;
  for (;;) {
    auto read = read_stream_packet(decoder, *packet);
    if (!read) return std::unexpected(read.error());
    if (!*read) break;
    const int sent = avcodec_send_packet(decoder.codec.get(), packet.get());
    av_packet_unref(packet.get());
    if (sent == AVERROR_INVALIDDATA) {
      ++damaged_packets;
      continue;
    }
    if (sent < 0) return std::unexpected(media_ffmpeg_error(sent));
    // Taking out every ready frame after each packet leaves the decoder room for the next one.
    auto go_on = receive_frames(decoder, segment, offset, frame, sink, end);
    if (!go_on) return std::unexpected(go_on.error());
    if (!*go_on) return end;
  }
  // A null packet starts draining, which releases frames held back for reordering. libavcodec then
  // accepts no new packets until avcodec_flush_buffers is called.
  const int flushed = avcodec_send_packet(decoder.codec.get(), nullptr);
  if (flushed < 0 && flushed != AVERROR_EOF) return std::unexpected(media_ffmpeg_error(flushed));
  auto go_on = receive_frames(decoder, segment, offset, frame, sink, end);
  if (!go_on) return std::unexpected(go_on.error());
  return end;
}

std::expected<bool, MediaError> software_sink(SoftwareSink& sink, VideoDecoder& decoder,
                                              const AVFrame& frame, const Rational& source_time,
                                              const Rational& output_time) {
  auto converted = convert_frame_to_output(decoder.conversion, frame, source_time, output_time);
  if (!converted) return std::unexpected(converted.error());
  if (cancelled(sink)) {
    sink.aborted = true;
    return false;
  }
  if (!sink.muxer) {
    if (auto opened = open_sink_muxer(sink, decoder, *converted); !opened) {
      // A muxer or write failure is an ExportError, which this function's MediaError result cannot
      // carry, so it is kept in the sink and false stops the decode.
      sink.error = std::move(opened.error());
      return false;
    }
  }
  report_export_progress(*sink.loan.progress, output_time.num, output_time.den);
  std::optional<HeldWrite> previous = hold_frame(sink.hold, std::move(*converted));
  if (!previous) return true;
  if (auto written = write_frame_with_overlays(sink, previous->frame, previous->repeat); !written) {
    sink.error = std::move(written.error());
    return false;
  }
  return true;
}

int64_t overlay_time_ms(const Rational& t, const Rational& span_start) {
  if (auto sum = rational_add(t, span_start)) return round_ms(*sum);
  // Rounding the parts separately can be a millisecond off: 0.5 ms twice gives 2 instead of 1.
  return saturate(i128{round_ms(t)} + round_ms(span_start));
}

std::expected<void, ExportError> write_frame_with_overlays(SoftwareSink& sink,
                                                           ConvertedFrame& frame, int64_t repeat) {
  // A frame that reached no slot is dropped before any drawing or audio work.
  if (repeat <= 0) return {};
  if (!overlays_wanted(sink)) {
    sink.burn_in_state = BurnInState::Off;
  } else if (auto drawn = draw_overlays(sink, frame); !drawn) {
    return drawn;
  }
  // The repeats share one set of pixels, so an overlay stands still across all slots of a frame.
  for (int64_t i = 0; i < repeat; ++i) {
    if (auto written = write_video_frame(*sink.muxer, frame.pixels); !written) return written;
  }
  if (sink.loan.audio == nullptr) return {};
  return push_programme_audio(*sink.muxer, *sink.loan.audio,
                              programme_audio_limit(*sink.muxer, *sink.loan.audio), false);
}

std::expected<void, ExportError> flush_held_frame(SoftwareSink& sink) {
  if (!sink.muxer || !sink.hold.held) return {};
  // Fills the slots left up to the end: in 3.5 s at 30 fps, a last frame at 104/30 s is written
  // once.
  const int64_t repeat = frame_repeat(sink.hold, sink.loan.output_duration);
  ConvertedFrame last = std::move(*sink.hold.held);
  // Moving the frame out leaves the optional engaged; the reset makes a second flush do nothing.
  sink.hold.held.reset();
  return write_frame_with_overlays(sink, last, repeat);
}

}  // namespace vc
