// Streaming reductions of decoded audio, fed chunk by chunk so that an
// analysis never holds a whole programme: waveform peaks over a known number
// of samples, and per-band energy envelopes through a bank of band filters.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace vc {

// Bucket j covers samples [j × total / buckets, (j + 1) × total / buckets).
struct PeakBuckets {
  std::vector<float> peaks;  // closed buckets; room reserved for all of them
  uint64_t total = 0;        // samples expected
  uint64_t buckets = 0;      // peaks wanted
  uint64_t consumed = 0;     // samples taken so far
  uint64_t boundary = 0;     // where the open bucket ends
  float current_max = 0.0f;  // largest magnitude in the open bucket
};

PeakBuckets new_peak_buckets(uint64_t total, uint64_t buckets);

// Folds samples in; those beyond total are ignored and the last bucket stays
// open. A NaN sample changes no peak.
void accumulate_peak_buckets(PeakBuckets& accumulator, std::span<const float> samples);

// Exactly `buckets` peaks, each at most 1: the open bucket is closed and
// buckets no sample reached are 0.
std::vector<float> push_clamped_peaks(PeakBuckets&& accumulator);

// y = b0 × x + b2 × x2 − a1 × y1 − a2 × y2 (a band-pass section has no b1).
struct FilterSection {
  double b0 = 0, b2 = 0, a1 = 0, a2 = 0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

// One output of the section for input x; the history moves on.
double run_filter_section(FilterSection& section, double x);

struct BandFilter {
  std::array<FilterSection, 2> sections;
  double energy = 0;           // since the last output value
  std::vector<double> output;  // one mean block energy per output
};

// The analysis that makes one sets the bands and the two sizes.
struct BandEnergyEnvelopes {
  std::vector<BandFilter> bands;
  uint32_t block_size = 1;  // never 0
  uint32_t blocks_per_output = 1;
  uint32_t block_count = 0;  // blocks since the last output value
};

// Each block's mean (over the full block size, also for a short last block)
// runs through every band's two sections; the squared outputs are averaged
// over blocks_per_output blocks into one output value per band.
void accumulate_band_energy(BandEnergyEnvelopes& accumulator, std::span<const float> samples);

}  // namespace vc
