/*
 * Decodes the single frame shown at an output time and wraps frames as shared pictures. The plan
 * is consulted first, then a decoder is opened, given the plan's zooms and handed to the seek,
 * which does the decoding.
 */
#include "core/media/frame_at_time.h"

#include <chrono>
#include <limits>
#include <memory>

#include "core/media/frame_seeker.h"

namespace vc {

int64_t whole_milliseconds(const Rational& time) {
  // The 128-bit product cannot overflow: 3/2 gives 3000 / 2 = 1500. The raised denominator avoids
  // a division by zero.
  const i128 millis = i128{time.num} * 1000 / std::max<int64_t>(time.den, 1);
  if (millis > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (millis < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(millis);
}

TimedPicture share_frame_pixels(const ConvertedFrame& frame) {
  return TimedPicture{std::make_shared<const PremulImage>(
                          PremulImage{frame.pixels, frame.width, frame.height, true}),
                      whole_milliseconds(frame.output_time)};
}

std::expected<std::optional<ConvertedFrame>, MediaError> decode_frames_at_times(
    const std::filesystem::path& path, const RenderPlan& plan, const Rational& t,
    const VideoDecodeOptions& options) {
  auto located = locate_play_segment(plan, t);
  if (!located) return std::unexpected(located.error());
  if (!*located) return std::nullopt;
  const bool trace = seek_trace_enabled();
  const auto started = std::chrono::steady_clock::now();
  auto decoder = open_video_decoder(path, options);
  if (!decoder) return std::unexpected(decoder.error());
  // The zooms must be in place before the seek, because each conversion looks up its zoom from
  // them.
  replace_segments_if_changed(decoder->conversion, plan.zooms);
  // Time spent opening is measured only for the seek trace and is 0 otherwise.
  const double open_ms =
      trace ? std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                  .count()
            : 0;
  return seek_frames_at_time(*decoder, *located, t, trace, open_ms, options.scrub);
}

}  // namespace vc
