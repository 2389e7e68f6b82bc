// One-shot frame decoding, and decoded frames as shared pictures.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>

#include "core/captions/premul_image.h"
#include "core/edit/render_plan.h"
#include "core/media/frame_conversion.h"
#include "core/media/media_error.h"
#include "core/media/video_decoder.h"

namespace vc {

// A shared picture and its time in milliseconds.
struct TimedPicture {
  PremulImageHandle image;
  int64_t time_ms = 0;
};

// floor(num × 1000 / den), saturating; a denominator below 1 counts as 1.
int64_t whole_milliseconds(const Rational& time);

// The frame's pixels as a new shared, opaque picture, at its output time.
TimedPicture share_frame_pixels(const ConvertedFrame& frame);

// The frame shown at output time t of the plan, decoded by a decoder opened
// for this call alone; none (and no decoder opened) when no segment holds t.
[[nodiscard]] std::expected<std::optional<ConvertedFrame>, MediaError> decode_frames_at_times(
    const std::filesystem::path& path, const RenderPlan& plan, const Rational& t,
    const VideoDecodeOptions& options);

}  // namespace vc
