// The whole-programme render after its index fetch, with the decode of a play
// step's source range handed in: tests give segments of their own making, such
// as one in another format than the first.
#pragma once

#include <expected>
#include <functional>

#include "core/media/audio_decode.h"
#include "core/media/pcm_buffer.h"
#include "core/playback/internal/render_seams.h"

namespace vc {

using SegmentDecode =
    std::function<std::expected<DecodedAudio, AudioRangeError>(const TimeRange& source)>;

// Decodes the plays in order and joins them. `source_duration` (0: unknown)
// bounds the room reserved for the result.
[[nodiscard]] std::expected<PcmBuffer, RenderStreamError> join_plan_segments(
    const PlanSeams& seams, const Rational& source_duration, const SegmentDecode& decode);

}  // namespace vc
