/*
 * Turns a render plan into one buffer by splitting it into plays and seams, looking up the
 * source's index and joining the decoded plays in order. The join keeps only the current and the
 * next segment: it appends the part of the current one that no seam uses, then the mix of its tail
 * with the next one's head. Decoding comes in as a callback, so the join itself knows nothing of
 * files.
 */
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

// One play step's decode: its samples and the format the decode produced.
struct DecodedSegment {
  std::vector<float> samples;
  DecodedAudioFormat format;

  // Zero channels count as no frames, which avoids a division by zero.
  int64_t frames() const {
    return format.channels == 0 ? 0 : static_cast<int64_t>(samples.size() / format.channels);
  }
  // Samples of frames [from, to).
  std::span<const float> frame_span(int64_t from, int64_t to) const {
    // Needs 0 <= from <= to <= frames(); a negative difference would turn into a huge size in the
    // cast.
    return std::span(samples).subspan(static_cast<size_t>(from) * format.channels,
                                      static_cast<size_t>(to - from) * format.channels);
  }
};

// The frames the plays cover inside the source, which the joined programme
// never exceeds: the room reserved once, so that appending never moves it.
size_t planned_samples(const PlanSeams& seams, const Rational& source_duration,
                       const DecodedAudioFormat& format) {
  // Without a usable duration nothing is reserved, and the result grows as it is filled.
  if (source_duration <= Rational{0, 1}) return 0;
  std::vector<TimeRange> inside;
  for (const TimeRange& play : seams.plays) {
    // A play that runs past the end counts only up to it: 2 s to 4 s of a 3 s source gives 1 s, or
    // 48000 frames at 48 kHz.
    inside.push_back({std::min(play.start, source_duration), std::min(play.end, source_duration)});
  }
  uint64_t frames = 0;
  for (const auto& [start, end] : ranges_to_sample_positions(inside, format.sample_rate)) {
    frames += static_cast<uint64_t>(std::max<int64_t>(end - start, 0));
  }
  return static_cast<size_t>(frames) * format.channels;
}

}  // namespace

// Needs at least one play, as the first is decoded before the loop. Two plays of 28800 frames with
// a 9600 frame seam give 19200 kept, 9600 mixed and 19200 kept, 48000 in all.
std::expected<PcmBuffer, RenderStreamError> join_plan_segments(const PlanSeams& seams,
                                                               const Rational& source_duration,
                                                               const SegmentDecode& decode) {
  // Decodes play j into `segment`, dropping what it held.
  const auto decode_into = [&](size_t j,
                               DecodedSegment& segment) -> std::expected<void, RenderStreamError> {
    // Clearing keeps the vector's capacity, so after the swap below the two buffers can be reused
    // from segment to segment.
    segment.samples.clear();
    const auto decoded = decode(seams.plays[j], segment.samples);
    if (!decoded) return std::unexpected(RenderStreamError{SegmentDecodeError{decoded.error()}});
    segment.format = decoded->format;
    return {};
  };
  DecodedSegment current;
  DecodedSegment next;
  if (auto decoded = decode_into(0, current); !decoded) return std::unexpected(decoded.error());
  const DecodedAudioFormat canonical = current.format;
  const uint16_t channels = canonical.channels;
  PcmBuffer result{{}, canonical.sample_rate, channels};
  result.samples.reserve(planned_samples(seams, source_duration, canonical));

  int64_t in = 0;  // the frames of the current segment the seam before it took
  for (size_t j = 0; j < seams.plays.size(); ++j) {
    const int64_t frames = current.frames();
    int64_t out = 0;
    if (j + 1 < seams.plays.size()) {
      if (auto decoded = decode_into(j + 1, next); !decoded) {
        return std::unexpected(decoded.error());
      }
      // Must come before the seam is measured, since frame counts at different rates cannot be
      // compared.
      if (next.format != canonical) {
        return std::unexpected(
            RenderStreamError{NonCanonicalSegment{j + 1, next.format, canonical}});
      }
      out = seam_crossfade_frames(seam_window(seams, j), canonical.sample_rate, frames,
                                  next.frames());
    }
    // Must pass before the spans below are taken: with 6 frames and seams of 4 on both sides, the
    // kept part would run from 4 to 2.
    if (auto fits = check_segment_seams(j, frames, in, out); !fits) {
      return std::unexpected(fits.error());
    }
    const auto kept = current.frame_span(in, frames - out);
    result.samples.insert(result.samples.end(), kept.begin(), kept.end());
    if (out > 0) {
      // The mix gets the plan's full fade duration, even where a short neighbour has cut the
      // number of frames mixed.
      const std::vector<float> mixed = mix_equal_power_crossfade(
          current.frame_span(frames - out, frames), next.frame_span(0, out),
          seam_window(seams, j)->duration, canonical.sample_rate, channels);
      result.samples.insert(result.samples.end(), mixed.begin(), mixed.end());
    }
    // The appended segment is dropped; the next one becomes the current.
    std::swap(current, next);
    in = out;
  }
  return result;
}

std::expected<PcmBuffer, RenderStreamError> render_plan_audio(const RenderPlan& plan,
                                                              const std::filesystem::path& source,
                                                              const AudioDecodeSpec& spec) {
  // The plan is split first, so one with no plays fails before the source is touched.
  const auto seams = split_render_plan(plan);
  if (!seams) return std::unexpected(seams.error());
  const auto index = get_or_build_media_index(source);
  if (!index) return std::unexpected(RenderStreamError{RenderIndexError{index.error()}});
  return join_plan_segments(
      *seams, (*index)->duration, [&](const TimeRange& range, std::vector<float>& into) {
        return decode_audio_range_into_excerpt(source, **index, range.start, range.end, spec, into);
      });
}

// Fixes the rate and channel count, so segments of any source are converted alike.
std::expected<PcmBuffer, RenderStreamError> render_plan_audio_for_export(
    const RenderPlan& plan, const std::filesystem::path& source,
    std::optional<int64_t> audio_track) {
  return render_plan_audio(plan, source, {audio_track, kExportSampleRate, kExportChannels});
}

}  // namespace vc
