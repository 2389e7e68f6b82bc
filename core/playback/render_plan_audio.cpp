#include "core/playback/render_plan_audio.h"

#include <algorithm>
#include <span>
#include <vector>

#include "core/media/crossfade_mix.h"
#include "core/media/index_cache.h"
#include "core/media/sample_positions.h"
#include "core/playback/internal/segment_join.h"

namespace vc {

namespace {

int64_t frames_of(const DecodedAudio& segment) {
  const uint16_t channels = segment.decoded.format.channels;
  return channels == 0 ? 0 : static_cast<int64_t>(segment.samples.size() / channels);
}

// Samples of frames [from, to) of an interleaved buffer.
std::span<const float> frame_span(const std::vector<float>& samples, int64_t from, int64_t to,
                                  uint16_t channels) {
  return std::span(samples).subspan(static_cast<size_t>(from) * channels,
                                    static_cast<size_t>(to - from) * channels);
}

// The frames the plays cover inside the source, which the joined programme
// never exceeds: the room reserved once, so that appending never moves it.
size_t planned_samples(const PlanSeams& seams, const Rational& source_duration,
                       const DecodedAudioFormat& format) {
  if (source_duration <= Rational{0, 1}) return 0;
  std::vector<TimeRange> inside;
  for (const TimeRange& play : seams.plays) {
    inside.push_back({std::min(play.start, source_duration), std::min(play.end, source_duration)});
  }
  uint64_t frames = 0;
  for (const auto& [start, end] : ranges_to_sample_positions(inside, format.sample_rate)) {
    frames += static_cast<uint64_t>(std::max<int64_t>(end - start, 0));
  }
  return static_cast<size_t>(frames) * format.channels;
}

}  // namespace

std::expected<PcmBuffer, RenderStreamError> join_plan_segments(const PlanSeams& seams,
                                                               const Rational& source_duration,
                                                               const SegmentDecode& decode) {
  const auto decode_segment = [&](size_t j) -> std::expected<DecodedAudio, RenderStreamError> {
    auto decoded = decode(seams.plays[j]);
    if (!decoded) return std::unexpected(RenderStreamError{SegmentDecodeError{decoded.error()}});
    return std::move(*decoded);
  };
  auto current = decode_segment(0);
  if (!current) return std::unexpected(current.error());
  const DecodedAudioFormat canonical = current->decoded.format;
  const uint16_t channels = canonical.channels;
  PcmBuffer result{{}, canonical.sample_rate, channels};
  result.samples.reserve(planned_samples(seams, source_duration, canonical));

  int64_t in = 0;  // the frames of the current segment the seam before it took
  for (size_t j = 0; j < seams.plays.size(); ++j) {
    const int64_t frames = frames_of(*current);
    std::expected<DecodedAudio, RenderStreamError> next;
    int64_t out = 0;
    if (j + 1 < seams.plays.size()) {
      next = decode_segment(j + 1);
      if (!next) return std::unexpected(next.error());
      if (next->decoded.format != canonical) {
        return std::unexpected(
            RenderStreamError{NonCanonicalSegment{j + 1, next->decoded.format, canonical}});
      }
      out = seam_crossfade_frames(seam_window(seams, j), canonical.sample_rate, frames,
                                  frames_of(*next));
    }
    if (auto fits = check_segment_seams(j, frames, in, out); !fits) {
      return std::unexpected(fits.error());
    }
    const auto kept = frame_span(current->samples, in, frames - out, channels);
    result.samples.insert(result.samples.end(), kept.begin(), kept.end());
    if (out > 0) {
      const std::vector<float> mixed = mix_equal_power_crossfade(
          frame_span(current->samples, frames - out, frames, channels),
          frame_span(next->samples, 0, out, channels), seam_window(seams, j)->duration,
          canonical.sample_rate, channels);
      result.samples.insert(result.samples.end(), mixed.begin(), mixed.end());
    }
    // The appended segment goes; the next one becomes the current.
    current = std::move(next);
    in = out;
  }
  return result;
}

std::expected<PcmBuffer, RenderStreamError> render_plan_audio(const RenderPlan& plan,
                                                              const std::filesystem::path& source,
                                                              const AudioDecodeSpec& spec) {
  const auto seams = split_render_plan(plan);
  if (!seams) return std::unexpected(seams.error());
  const auto index = get_or_build_media_index(source);
  if (!index) return std::unexpected(RenderStreamError{RenderIndexError{index.error()}});
  return join_plan_segments(*seams, (*index)->duration, [&](const TimeRange& range) {
    return decode_audio_range_into_buffer(source, **index, range.start, range.end, spec);
  });
}

std::expected<PcmBuffer, RenderStreamError> render_plan_audio_for_export(
    const RenderPlan& plan, const std::filesystem::path& source,
    std::optional<int64_t> audio_track) {
  return render_plan_audio(plan, source, {audio_track, kExportSampleRate, kExportChannels});
}

}  // namespace vc
