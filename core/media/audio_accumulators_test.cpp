/*
 * Checks the peak and band-energy reductions against values worked out by hand. Peak cases run as
 * a table through a helper that cuts the input into pieces, so that results are shown not to
 * depend on chunk borders. The band cases set filter coefficients directly and look at the outputs
 * as well as at the state left between outputs.
 */
#include "core/media/audio_accumulators.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vc {
namespace {

// Runs the whole sequence of set up, feed and close; the default piece of 3 makes chunk borders
// fall inside buckets.
std::vector<float> peaks_of(uint64_t total, uint64_t buckets, const std::vector<float>& samples,
                            size_t piece = 3) {
  PeakBuckets accumulator = new_peak_buckets(total, buckets);
  for (size_t at = 0; at < samples.size(); at += piece) {
    accumulate_peak_buckets(accumulator,
                            std::span(samples).subspan(at, std::min(piece, samples.size() - at)));
  }
  return push_clamped_peaks(std::move(accumulator));
}

TEST(PeakBuckets, Cases) {
  const std::vector<float> ten = {0.1f, -0.5f, 0.2f, 0.3f, 0.9f, 0.2f, 0.1f, -2.0f, 0.0f, 0.4f};
  struct Case {
    const char* name;
    uint64_t total, buckets;
    std::vector<float> samples;
    std::vector<float> peaks;
  };
  // Exact comparison works because a peak is an input magnitude, 0 or the clamp value 1, with no
  // arithmetic in between. In the first case the buckets hold samples 0-1, 2-4, 5-6 and 7-9, and
  // -2.0 is clamped to 1.
  const Case cases[] = {
      {"10 samples into 4 buckets, clamped to 1", 10, 4, ten, {0.5f, 0.9f, 0.2f, 1.0f}},
      {"3 samples into 6 buckets leave empty ones at 0",
       3,
       6,
       {0.5f, -0.25f, 0.75f},
       {0.0f, 0.5f, 0.0f, 0.25f, 0.0f, 0.75f}},
      {"0 buckets give nothing", 10, 0, ten, {}},
      {"fewer samples than expected still give every bucket",
       10,
       4,
       {0.3f, 0.1f, -0.6f},
       {0.3f, 0.6f, 0.0f, 0.0f}},
      {"samples beyond the total are ignored", 2, 2, {0.1f, 0.2f, 0.9f}, {0.1f, 0.2f}},
      {"a NaN sample changes no peak", 2, 1, {NAN, 0.25f}, {0.25f}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(peaks_of(c.total, c.buckets, c.samples), c.peaks) << c.name;
    EXPECT_EQ(peaks_of(c.total, c.buckets, c.samples, 1), c.peaks) << c.name << ", one by one";
  }
}

TEST(BandEnergyEnvelopes, AveragesBlocksIntoOutputs) {
  // One pass-through band: b0 = 1 and nothing else, so each output is the
  // mean of the squared block means.
  BandEnergyEnvelopes envelopes;
  BandFilter band;
  band.sections[0].b0 = 1;
  band.sections[1].b0 = 1;
  envelopes.bands = {band};
  envelopes.block_size = 2;
  envelopes.blocks_per_output = 2;
  const std::vector<float> samples = {1, 1, 3, 3, 5};  // blocks: mean 1, 3, and 5 / 2
  accumulate_band_energy(envelopes, samples);
  EXPECT_EQ(envelopes.bands[0].output, (std::vector<double>{(1.0 + 9.0) / 2}));
  // The third block has no partner, so its energy of 6.25 waits in the band for the next call.
  EXPECT_EQ(envelopes.block_count, 1u);
  EXPECT_DOUBLE_EQ(envelopes.bands[0].energy, 2.5 * 2.5);

  // A section's recursion: y = b0 x + b2 x2 - a1 y1 - a2 y2.
  BandEnergyEnvelopes recursive;
  BandFilter echo;
  echo.sections[0] = FilterSection{.b0 = 1, .b2 = 0.5, .a1 = 0.25, .a2 = 0};
  echo.sections[1].b0 = 1;
  recursive.bands = {echo};
  recursive.block_size = 1;
  recursive.blocks_per_output = 1;
  // Blocks of one sample make each mean the sample itself, so the outputs are the squared impulse
  // response.
  accumulate_band_energy(recursive, std::vector<float>{1, 0, 0});
  // y: 1, -0.25, 0.5 + 0.0625
  EXPECT_EQ(recursive.bands[0].output, (std::vector<double>{1, 0.0625, 0.5625 * 0.5625}));

  BandEnergyEnvelopes no_bands;
  no_bands.block_size = 4;
  no_bands.blocks_per_output = 2;
  // 12 samples make 3 blocks: two complete an output and one stays counted, even without a band to
  // write to.
  accumulate_band_energy(no_bands, std::vector<float>(12, 0.5f));
  EXPECT_EQ(no_bands.block_count, 1u);
}

}  // namespace
}  // namespace vc
