// The whole-programme render after its index fetch, with the decode of a play
// step's source range handed in: tests give segments of their own making, such
// as one in another format than the first.
#pragma once

#include <expected>
#include <functional>
#include <vector>

#include "core/media/audio_decode.h"
#include "core/media/pcm_buffer.h"
#include "core/playback/internal/render_seams.h"

namespace vc {

// Appends the decoded samples of a play step's source range to `into`.
using SegmentDecode = std::function<std::expected<AudioDecoded, AudioRangeError>(
    const TimeRange& source, std::vector<float>& into)>;

// Decodes the plays in order and joins them, decoding into two buffers that
// take turns, so that their memory is not mapped afresh for every segment.
// `source_duration` (0: unknown) bounds the room reserved for the result.
[[nodiscard]] std::expected<PcmBuffer, RenderStreamError> join_plan_segments(
    const PlanSeams& seams, const Rational& source_duration, const SegmentDecode& decode);

}  // namespace vc
