// Decoded audio held whole: interleaved 32-bit float samples with their rate
// and channel count, as the programme renderers, the treatment chain,
// loudness conformance and the audio export pass it along.
#pragma once

#include <cstdint>
#include <vector>

namespace vc {

struct PcmBuffer {
  std::vector<float> samples;  // nominally within -1.0 .. 1.0
  uint32_t sample_rate = 0;
  uint16_t channels = 0;
  bool operator==(const PcmBuffer&) const = default;
};

}  // namespace vc
