// Interleaved float samples into an encoder's frame, as the audio export and
// the video export's AAC track hand them to FFmpeg.
#pragma once

extern "C" {
#include <libavutil/frame.h>
}

#include <cstddef>
#include <cstdint>
#include <span>

namespace vc {

// Clamped to [-1, 1], scaled by 32767 and truncated toward zero; NaN is 0.
int16_t to_pcm16(float sample);

// Sample frames [first, first + count) of the interleaved samples into the
// frame's format, 16-bit interleaved or planar float (anything else is an
// InternalError).
void fill_pcm_frame(AVFrame& frame, std::span<const float> samples, size_t channels, size_t first,
                    size_t count);

}  // namespace vc
