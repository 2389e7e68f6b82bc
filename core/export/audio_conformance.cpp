/*
 * Turns a source's audio figures into the rates to ask of an encoder. A sample rate is first
 * looked up in a table of exact matches and only then compared by distance; a bit rate is clamped
 * to a range picked by channel count.
 */
#include "core/export/audio_conformance.h"

#include <algorithm>
#include <array>

namespace vc {

namespace {

struct RateRule {
  uint32_t source;
  uint32_t target;
};

// Must be searched before the distance rule: 88200 lies nearer to 48000, yet has to halve to
// 44100.
constexpr std::array<RateRule, 6> kConformedRates{{
    {44100, 44100},
    {48000, 48000},
    {88200, 44100},
    {176400, 44100},
    {96000, 48000},
    {192000, 48000},
}};

struct BitRateRange {
  int64_t low;
  int64_t high;
};

constexpr BitRateRange kMonoBitRates{96000, 128000};
constexpr BitRateRange kMultichannelBitRates{128000, 256000};

}  // namespace

std::optional<uint32_t> conformed_sample_rate(bool conformance,
                                              std::optional<uint32_t> source_rate) {
  if (!conformance || !source_rate) return std::nullopt;
  const uint32_t rate = *source_rate;
  const auto* rule = std::ranges::find(kConformedRates, rate, &RateRule::source);
  if (rule != kConformedRates.end()) return rule->target;
  if (rate < 44100) return 44100;
  // Subtracting the smaller from the larger keeps the unsigned result from wrapping. 46050 is 1950
  // from both, and the strict comparison below leaves that tie at 44100.
  const uint32_t to_44100 = rate > 44100 ? rate - 44100 : 44100 - rate;
  const uint32_t to_48000 = rate > 48000 ? rate - 48000 : 48000 - rate;
  return to_48000 < to_44100 ? 48000 : 44100;
}

std::optional<int64_t> conformed_bit_rate(bool conformance, std::optional<uint32_t> source_bit_rate,
                                          uint16_t channels) {
  if (!conformance || !source_bit_rate || *source_bit_rate == 0) return std::nullopt;
  const BitRateRange range = channels >= 2 ? kMultichannelBitRates : kMonoBitRates;
  return std::clamp(static_cast<int64_t>(*source_bit_rate), range.low, range.high);
}

}  // namespace vc
