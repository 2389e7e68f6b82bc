/*
 * Turns a render plan into a list of play and crossfade steps in sample frames, then decodes those
 * steps in order into a sink. Opening settles the rate first, since the frame numbers and seam
 * lengths rest on it. The playback and analysis walks share one loop and differ only in the decode
 * function and the sink they hand it. A sink that answers false ends a walk with a frame count,
 * while index and decode failures come back as errors.
 */
#include "core/playback/render_stream.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/base/overloaded.h"
#include "core/media/crossfade_mix.h"
#include "core/media/index_cache.h"
#include "core/media/sample_positions.h"
#include "core/playback/internal/render_seams.h"

namespace vc {

namespace {

RenderStreamError decode_failure(const AudioRangeError& cause) {
  return RenderStreamError{SegmentDecodeError{cause}};
}

std::string format_text(const DecodedAudioFormat& format) {
  return fmt::format("({}, {})", format.sample_rate, format.channels);
}

// The source time of a frame at the stream rate; frames before 0 count as 0.
Rational frame_time(int64_t frame, uint32_t rate) {
  return rational_reduce(std::max<int64_t>(frame, 0), rate);
}

using DecodeMember = std::expected<AudioDecoded, AudioRangeError> (*)(
    const std::filesystem::path&, const MediaIndex&, const Rational&, const Rational&,
    const AudioDecodeSpec&, const AudioChunkSink&);

// The walk both uses share: the play steps go through the decode member into
// `feed`, the mixed crossfades straight into `feed`; false from it stops.
std::expected<uint64_t, RenderStreamError> walk_render_stream(const RenderStream& stream,
                                                              const std::filesystem::path& source,
                                                              const AudioDecodeSpec& spec,
                                                              uint64_t skip, DecodeMember decode,
                                                              const AudioChunkSink& feed) {
  // The index comes before the first step, so a source that cannot be indexed fails even when the
  // skip passes over the whole programme.
  const auto index = get_or_build_media_index(source);
  if (!index) return std::unexpected(RenderStreamError{RenderIndexError{index.error()}});
  const uint32_t rate = stream.sample_rate;
  const uint16_t channels = stream.channels;
  uint64_t processed = 0;
  bool stopped = false;
  // Counts a chunk before asking the sink, so a refused chunk's frames are in the result. The
  // refusal is kept in `stopped` because it is no decode error; without it the walk would go on to
  // the next step.
  const AudioChunkSink counted = [&](std::span<const float> samples) {
    processed += samples.size() / channels;
    if (!feed(samples)) stopped = true;
    return !stopped;
  };
  for (const StreamStep& step : stream.steps) {
    const auto length = static_cast<uint64_t>(stream_step_frames(step));
    // A step wholly before the start is passed over undecoded. With steps of 3200, 800 and 3200
    // frames, a skip of 3500 leaves 300 after the first step, which falls inside the crossfade.
    if (skip >= length) {
      skip -= length;
      continue;
    }
    if (const auto* play = std::get_if<StreamPlay>(&step)) {
      const int64_t from = play->start_frame + static_cast<int64_t>(skip);
      const auto decoded = decode(source, **index, frame_time(from, rate),
                                  frame_time(play->end_frame, rate), spec, counted);
      if (!decoded) return std::unexpected(decode_failure(decoded.error()));
      if (stopped) return processed;
    } else {
      const auto& fade = std::get<StreamCrossfade>(step);
      // Both sides are decoded in full even after a skip, because the gains depend on a frame's
      // place in the whole crossfade; the front is cut off after mixing.
      const auto outgoing =
          decode_audio_range_into_buffer(source, **index, frame_time(fade.out_start, rate),
                                         frame_time(fade.out_start + fade.frames, rate), spec);
      if (!outgoing) return std::unexpected(decode_failure(outgoing.error()));
      const auto incoming =
          decode_audio_range_into_buffer(source, **index, frame_time(fade.in_start, rate),
                                         frame_time(fade.in_start + fade.frames, rate), spec);
      if (!incoming) return std::unexpected(decode_failure(incoming.error()));
      const std::vector<float> mixed = mix_equal_power_crossfade(
          outgoing->samples, incoming->samples, fade.window.duration, rate, channels);
      // Counted in samples, so 300 stereo frames drop 600. The product is taken in 128 bits
      // because a 64-bit frame count times the channels can overflow.
      const i128 dropped = i128{skip} * channels;
      if (dropped < static_cast<i128>(mixed.size())) {
        const auto rest = std::span(mixed).subspan(static_cast<size_t>(dropped));
        processed += rest.size() / channels;
        if (!feed(rest)) return processed;
      }
    }
    skip = 0;
  }
  return processed;
}

}  // namespace

// A crossfade counts its frames once although both segments supply them: two 10-frame segments
// with a 4-frame fade make 6 + 4 + 6 = 16.
int64_t stream_step_frames(const StreamStep& step) {
  return std::visit(
      Overloaded{[](const StreamPlay& play) { return play.end_frame - play.start_frame; },
                 [](const StreamCrossfade& fade) { return fade.frames; }},
      step);
}

std::string render_stream_error_text(const RenderStreamError& error) {
  return std::visit(
      Overloaded{
          [](const NoPlaySegments&) { return std::string("render plan has no play segments"); },
          [](const RenderIndexError& e) {
            return "index error: " + media_index_error_text(e.cause);
          },
          [](const SegmentDecodeError& e) {
            return "segment decode error: " + audio_range_error_text(e.cause);
          },
          [](const NonCanonicalSegment& e) {
            return fmt::format("segment {} decoded to {}, expected canonical {}", e.index,
                               format_text(e.format), format_text(e.canonical));
          },
          [](const SegmentShorterThanSeams& e) {
            return fmt::format("segment {} has {} frames but its seams consume {}", e.index,
                               e.length, e.consumed);
          },
      },
      error.cause);
}

// Two variants have to match, the decode error outside and NoAudioStream inside it. An index error
// gives false whatever its cause.
bool render_stream_error_is_missing_audio(const RenderStreamError& error) {
  const auto* decode = std::get_if<SegmentDecodeError>(&error.cause);
  return decode != nullptr && std::holds_alternative<NoAudioStream>(decode->cause.cause);
}

std::expected<RenderStream, RenderStreamError> open_render_stream(
    const RenderPlan& plan, const std::filesystem::path& source, const AudioDecodeSpec& spec) {
  const auto seams = split_render_plan(plan);
  if (!seams) return std::unexpected(seams.error());

  RenderStream stream;
  if (spec.sample_rate) {
    stream.sample_rate = *spec.sample_rate;
  } else {
    const auto rate = open_audio_decoder(source);
    if (!rate) return std::unexpected(decode_failure(rate.error()));
    stream.sample_rate = *rate;
  }
  // The rate becomes a denominator and the channel count a divisor in the walk, so neither may be
  // 0.
  stream.sample_rate = std::max<uint32_t>(stream.sample_rate, 1);
  stream.channels = std::max<uint16_t>(spec.channels, 1);

  const std::vector<TimeRange>& plays = seams->plays;
  const auto frames = ranges_to_sample_positions(plays, stream.sample_rate);
  std::vector<int64_t> lengths;
  for (const auto& [start, end] : frames) lengths.push_back(std::max<int64_t>(end - start, 0));
  // x[j]: the frames the crossfade of seam j (after play j) takes, 0 at a hard cut.
  std::vector<int64_t> x(plays.size() - 1, 0);
  for (size_t j = 0; j < x.size(); ++j) {
    x[j] = seam_crossfade_frames(seam_window(*seams, j), stream.sample_rate, lengths[j],
                                 lengths[j + 1]);
  }
  for (size_t j = 0; j < plays.size(); ++j) {
    const int64_t in = j == 0 ? 0 : x[j - 1];
    const int64_t out = j == x.size() ? 0 : x[j];
    // Two seams that each fit can still take more than the segment between them: 4 + 4 frames out
    // of 6 is refused here. Segments are numbered from 0.
    if (auto fits = check_segment_seams(j, lengths[j], in, out); !fits) {
      return std::unexpected(fits.error());
    }
    const auto [start, end] = frames[j];
    // A play keeps what its seams leave. Frames 20 to 30 with 4 taken at the front play from 24;
    // frames 20 to 28 with 4 taken at each end leave nothing, and no step is added.
    if (end - out - start - in > 0) stream.steps.push_back(StreamPlay{start + in, end - out});
    if (j < x.size() && x[j] > 0) {
      // Pushed between the outgoing and the incoming play, as the walk takes the steps in list
      // order. The window can be dereferenced because a hard cut has x[j] == 0.
      stream.steps.push_back(
          StreamCrossfade{end - x[j], frames[j + 1].first, x[j], *seam_window(*seams, j)});
    }
  }
  for (const StreamStep& step : stream.steps) {
    stream.total_frames += static_cast<uint64_t>(stream_step_frames(step));
  }
  return stream;
}

std::expected<uint64_t, RenderStreamError> stream_playback_programme(
    const RenderStream& stream, const std::filesystem::path& source, const AudioDecodeSpec& spec,
    uint64_t skip_frames, const AudioChunkSink& feed_playback_chunk) {
  return walk_render_stream(stream, source, spec, skip_frames, decode_audio_range_into_playback,
                            feed_playback_chunk);
}

// Loudness goes first: when it refuses a chunk, neither the collectors nor the scan see it. The
// collectors cannot stop the walk, and without a scan it goes on.
bool feed_analysis_chunk(AnalysisSinks& sinks, std::span<const float> samples,
                         const RenderStream& stream) {
  if (sinks.loudness && !sinks.loudness(samples)) return false;
  for (const auto& collect : sinks.level_collectors) {
    if (collect) collect(samples);
  }
  if (sinks.scan == nullptr) return true;
  return report_scan_progress(*sinks.scan, samples.size() / stream.channels, stream.sample_rate);
}

std::expected<uint64_t, RenderStreamError> render_programme_audio_for_analysis(
    const RenderStream& stream, const std::filesystem::path& source, const AudioDecodeSpec& spec,
    uint64_t skip_frames, AnalysisSinks& sinks) {
  return walk_render_stream(
      stream, source, spec, skip_frames, decode_audio_range_into_analysis,
      [&](std::span<const float> samples) { return feed_analysis_chunk(sinks, samples, stream); });
}

}  // namespace vc
