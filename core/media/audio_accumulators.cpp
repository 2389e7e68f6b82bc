/*
 * Reduces a sample stream to bucket peaks or to band energies. The state lives in the struct the
 * caller passes, so a stream may arrive over many calls. Peaks are set up once, folded into and
 * closed by push_clamped_peaks, while band energies reach each band's output as samples come in.
 */
#include "core/media/audio_accumulators.h"

#include <algorithm>
#include <cmath>

namespace vc {

namespace {

__extension__ typedef unsigned __int128 u128;

// The product can exceed 64 bits before the division, hence the wider type. 10 samples in 4
// buckets end at 2, 5, 7 and 10. buckets must not be 0.
uint64_t bucket_end(uint64_t bucket, uint64_t total, uint64_t buckets) {
  return static_cast<uint64_t>(u128{bucket + 1} * total / buckets);
}

}  // namespace

double run_filter_section(FilterSection& section, double x) {
  const double y =
      section.b0 * x + section.b2 * section.x2 - section.a1 * section.y1 - section.a2 * section.y2;
  section.x2 = section.x1;
  section.x1 = x;
  section.y2 = section.y1;
  section.y1 = y;
  return y;
}

PeakBuckets new_peak_buckets(uint64_t total, uint64_t buckets) {
  PeakBuckets accumulator;
  accumulator.total = total;
  accumulator.buckets = buckets;
  accumulator.peaks.reserve(buckets);
  accumulator.boundary = buckets == 0 ? 0 : total / buckets;
  return accumulator;
}

void accumulate_peak_buckets(PeakBuckets& a, std::span<const float> samples) {
  const uint64_t last_open = a.buckets == 0 ? 0 : a.buckets - 1;
  for (const float sample : samples) {
    if (a.consumed >= a.total) return;
    if (a.consumed >= a.boundary && a.peaks.size() < last_open) {
      a.peaks.push_back(std::min(a.current_max, 1.0f));
      a.current_max = 0.0f;
      a.boundary = bucket_end(a.peaks.size(), a.total, a.buckets);
      // With more buckets than samples some have no width: of 6 buckets over 3 samples, the second
      // and third both end at 1, so the third closes at 0.
      while (a.consumed >= a.boundary && a.peaks.size() < last_open) {
        a.peaks.push_back(0.0f);
        a.boundary = bucket_end(a.peaks.size(), a.total, a.buckets);
      }
    }
    const float magnitude = std::fabs(sample);
    if (magnitude > a.current_max) a.current_max = magnitude;  // false for NaN
    ++a.consumed;
  }
}

std::vector<float> push_clamped_peaks(PeakBuckets&& a) {
  // The first pass closes the open bucket; the cleared maximum then makes the remaining ones 0.
  while (a.peaks.size() < a.buckets) {
    a.peaks.push_back(std::min(a.current_max, 1.0f));
    a.current_max = 0.0f;
  }
  return std::move(a.peaks);
}

void accumulate_band_energy(BandEnergyEnvelopes& a, std::span<const float> samples) {
  // A step of 0 would keep the loop from advancing. Blocks restart with each call, so a chunk that
  // ends mid-block closes a short one.
  const size_t block_size = std::max<uint32_t>(a.block_size, 1);
  for (size_t at = 0; at < samples.size(); at += block_size) {
    const std::span<const float> block =
        samples.subspan(at, std::min(block_size, samples.size() - at));
    if (!a.bands.empty()) {
      double sum = 0;
      for (const float sample : block) sum += sample;
      const double mean = sum / static_cast<double>(block_size);
      for (BandFilter& band : a.bands) {
        const double y =
            run_filter_section(band.sections[1], run_filter_section(band.sections[0], mean));
        band.energy += y * y;
      }
    }
    if (++a.block_count == a.blocks_per_output) {
      for (BandFilter& band : a.bands) {
        band.output.push_back(band.energy / a.blocks_per_output);
        band.energy = 0;
      }
      a.block_count = 0;
    }
  }
}

}  // namespace vc
