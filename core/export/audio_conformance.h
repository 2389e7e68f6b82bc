// What an audio export with audio conformance asks of the encoder: the sample
// rates and bit rates that podcast and video platforms take without
// converting again. Without conformance, or without the source's figure, the
// export keeps the source's rate and the encoder's default bit rate.
#pragma once

#include <cstdint>
#include <optional>

namespace vc {

// 44100 and 48000 stay; their multiples go back down (88200 and 176400 to
// 44100, 96000 and 192000 to 48000); any other rate from 44100 up goes to the
// nearer of the two (44100 on a tie), and a lower rate up to 44100. None: the
// source's own rate.
std::optional<uint32_t> conformed_sample_rate(bool conformance,
                                              std::optional<uint32_t> source_rate);

// The source's bit rate, clamped to 96..128 kbit/s for mono and 128..256
// kbit/s for two channels or more. None (the encoder's default) without
// conformance or a known, non-zero source bit rate.
std::optional<int64_t> conformed_bit_rate(bool conformance, std::optional<uint32_t> source_bit_rate,
                                          uint16_t channels);

}  // namespace vc
