/*
 * Copies a window of interleaved float samples into an FFmpeg frame, either split into one plane
 * per channel or converted to 16-bit. The frame must already have room for count sample frames.
 */
#include "core/export/internal/pcm_frame.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/base/poison_mutex.h"

namespace vc {

int16_t to_pcm16(float sample) {
  // Clamping keeps NaN, and converting NaN to an integer is undefined.
  if (std::isnan(sample)) return 0;
  return static_cast<int16_t>(std::clamp(sample, -1.0f, 1.0f) * 32767.0f);
}

void fill_pcm_frame(AVFrame& frame, std::span<const float> samples, size_t channels, size_t first,
                    size_t count) {
  if (frame.format == AV_SAMPLE_FMT_FLTP) {
    for (size_t c = 0; c < channels; ++c) {
      auto* plane = reinterpret_cast<float*>(frame.extended_data[c]);
      // With 2 channels and first = 10, plane 1 at k = 1 reads sample 11 * 2 + 1 = 23.
      for (size_t k = 0; k < count; ++k) plane[k] = samples[(first + k) * channels + c];
    }
    return;
  }
  if (frame.format == AV_SAMPLE_FMT_S16) {
    auto* out = reinterpret_cast<int16_t*>(frame.data[0]);
    const auto in = samples.subspan(first * channels, count * channels);
    std::transform(in.begin(), in.end(), out, to_pcm16);
    return;
  }
  throw InternalError(fmt::format("unexpected encoder sample format: {}", frame.format));
}

}  // namespace vc
