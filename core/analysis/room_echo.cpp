/*
 * Estimates how long sound lingers in a room (RT60, the time a level takes to fall by 60 dB) from
 * the decays found in ordinary audio. There are two ways in: estimate_rt60 filters a complete mono
 * signal, while new_room_echo_collector sets up band filters whose gathered energies are later
 * given to estimate_room_echo. Both produce one level per 5 ms and band, covering 20 ms each, and
 * pass them to find_decays. The decay times of all bands are pooled, and room_echo_reading takes
 * their median.
 */
#include "core/analysis/room_echo.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "core/analysis/filter_banks.h"
#include "core/analysis/series.h"

namespace vc {
namespace {

constexpr size_t kMinLevels = 16;
constexpr size_t kPeakReach = 5;        // steps on each side of a peak
constexpr size_t kMaxDecaySteps = 200;  // 1 s
// A decay has to be longer than this, so 8 steps is the shortest that passes.
constexpr size_t kMinDecaySteps = 7;
constexpr double kRiseDb = 6;
// Equals the drop at which the fit ends, so a walk that passes the depth check has also reached
// kFitEndDb.
constexpr double kMinDepthDb = 25;
constexpr double kFitStartDb = -5;
constexpr double kFitEndDb = -25;
// Steps between the two ends of the fit, which therefore spans at least 5 levels.
constexpr size_t kMinFitSteps = 4;
constexpr double kMinFitR2 = 0.9;
// Has to match the spacing of the levels given to find_decays; both callers derive theirs from the
// same 0.005 s.
constexpr double kStepSeconds = 0.005;
constexpr size_t kMinDecayCount = 5;
constexpr double kAudibleRt60 = 0.15;

// IEEE total order, so that NaN sorts too (negative NaN first, positive last).
bool total_order_less(double a, double b) {
  const auto key = [](double v) {
    const auto bits = std::bit_cast<int64_t>(v);
    // For negative values a larger magnitude has larger bits, so all but the sign bit are flipped
    // to reverse their order. -0 becomes -1 and sorts just below +0, which is 0.
    return bits < 0 ? bits ^ INT64_MAX : bits;
  };
  return key(a) < key(b);
}

// The 10th percentile, interpolated between neighbours of the sorted values.
double tenth_percentile(std::vector<double> values) {
  std::ranges::sort(values, total_order_less);
  // Needs at least one value, or size() - 1 wraps. For 16 values the position is 1.5, halfway
  // between the second and third smallest.
  const double at = static_cast<double>(values.size() - 1) * 0.1;
  const auto low = static_cast<size_t>(std::floor(at));
  const auto high = static_cast<size_t>(std::ceil(at));
  return values[low] + (values[high] - values[low]) * (at - std::floor(at));
}

bool is_local_peak(std::span<const double> smoothed, size_t j) {
  // Needs kPeakReach steps on both sides of j, which the loop in find_decays guarantees.
  double highest = smoothed[j - kPeakReach];
  for (size_t i = j - kPeakReach + 1; i <= j + kPeakReach; ++i) {
    highest = std::fmax(highest, smoothed[i]);  // fmax skips NaN
  }
  // Equality is enough, so a step on a flat top counts as a peak.
  return smoothed[j] >= highest;
}

// The first offset in [0, length) at which the decay from `start` has fallen
// by `drop_db` (negative), or length when it never does.
size_t first_fall_to(std::span<const double> smoothed, size_t start, size_t length,
                     double drop_db) {
  for (size_t offset = 0; offset < length; ++offset) {
    if (smoothed[start + offset] - smoothed[start] <= drop_db) return offset;
  }
  return length;
}

// -60 / slope of the least-squares line through the levels, one per step, or
// none when the fit is flat, rising or loose.
std::optional<double> fitted_rt60(std::span<const double> levels) {
  const double count = static_cast<double>(levels.size());
  double mean_t = 0;
  double mean_y = 0;
  for (size_t i = 0; i < levels.size(); ++i) {
    mean_t += static_cast<double>(i) * kStepSeconds;
    mean_y += levels[i];
  }
  mean_t /= count;
  mean_y /= count;
  double stt = 0;
  double sty = 0;
  double syy = 0;
  for (size_t i = 0; i < levels.size(); ++i) {
    const double dt = static_cast<double>(i) * kStepSeconds - mean_t;
    const double dy = levels[i] - mean_y;
    stt += dt * dt;
    sty += dt * dy;
    syy += dy * dy;
  }
  // Written as a negated condition so that NaN is rejected too. A single level gives stt = 0 and
  // equal levels give syy = 0, either of which would divide by zero below.
  if (!(stt > 0 && syy > 0)) return std::nullopt;
  const double slope = sty / stt;
  // The squared correlation of time and level: 1 for a perfectly straight decay.
  const double r2 = sty * sty / (stt * syy);
  if (!(slope < 0 && r2 >= kMinFitR2)) return std::nullopt;
  // The slope is in dB per second: a fall of 1 dB per 5 ms step is -200, which gives 0.3 s.
  return -60 / slope;
}

// Follows the decay from the peak at j; where the walk stopped, and the
// decay's reverberation time when it is clean.
std::pair<size_t, std::optional<double>> follow_decay(std::span<const double> smoothed, size_t j) {
  // The walk ends after 1 s, at the end of the levels, or at the first step more than 6 dB above
  // the lowest so far, where a new sound has begun. Smaller bumps are tolerated.
  const size_t end = std::min(j + kMaxDecaySteps, smoothed.size());
  double lowest = smoothed[j];
  size_t k = j + 1;
  for (; k < end; ++k) {
    if (smoothed[k] > lowest + kRiseDb) break;
    lowest = std::min(lowest, smoothed[k]);
  }
  const size_t length = k - j;
  // The negated comparison also turns away a NaN depth.
  if (length <= kMinDecaySteps || !(smoothed[j] - lowest >= kMinDepthDb)) return {k, std::nullopt};
  // Starting 5 dB down leaves the rounded top of the peak out of the fit.
  const size_t fit_start = first_fall_to(smoothed, j, length, kFitStartDb);
  const size_t fit_end = first_fall_to(smoothed, j, length, kFitEndDb);
  if (fit_start == length || fit_end == length || fit_end < fit_start + kMinFitSteps) {
    return {k, std::nullopt};
  }
  // Both ends are included, hence the + 1: at 1 dB per step the fit runs over offsets 5 to 25,
  // which are 21 levels.
  return {k, fitted_rt60(smoothed.subspan(j + fit_start, fit_end - fit_start + 1))};
}

FilterSection section_at_rest(const BandPassSection& section) {
  // Members not named here take their defaults.
  return {.b0 = section.b0, .b2 = section.b2, .a1 = section.a1, .a2 = section.a2};
}

// One pass of the section over the whole signal, from rest.
void filter_pass(const BandPassSection& section, std::vector<double>& signal) {
  // A fresh filter for each pass, so no state carries over from the previous one.
  FilterSection filter = section_at_rest(section);
  for (double& value : signal) value = run_filter_section(filter, value);
}

}  // namespace

std::vector<double> find_decays(std::span<const double> levels) {
  const size_t n = levels.size();
  if (n < kMinLevels) return {};
  std::vector<double> powers;
  powers.reserve(n);
  // The smoothing is given powers rather than dB values.
  for (const double level : levels) powers.push_back(std::pow(10.0, level / 10));
  const std::vector<double> smoothed = smoothed_energy_db(powers, n, 0, n);
  // The 10th percentile stands for the background; a peak must rise 30 dB above it, which leaves
  // room for the 25 dB fall.
  const double threshold = tenth_percentile(smoothed) + 30;
  std::vector<double> decays;
  for (size_t j = kPeakReach; j + kPeakReach < n;) {
    if (!(smoothed[j] >= threshold && is_local_peak(smoothed, j))) {
      ++j;
      continue;
    }
    const auto [stop, rt60] = follow_decay(smoothed, j);
    if (rt60) decays.push_back(*rt60);
    // Continues where the walk stopped, so the steps of one decay are not searched for further
    // peaks.
    j = std::max(j + 1, stop);
  }
  return decays;
}

std::optional<RoomEchoReading> room_echo_reading(std::vector<double> decay_times) {
  const size_t count = decay_times.size();
  // Too few decays give no reading at all, rather than a doubtful one.
  if (count < kMinDecayCount) return std::nullopt;
  std::ranges::sort(decay_times, total_order_less);
  // The median keeps a few stray decays from moving the result. An even count averages the middle
  // two: 0.1, 0.1, 0.2, 0.3, 0.4, 0.4 gives 0.25, which is audible.
  const double median = count % 2 == 1 ? decay_times[count / 2]
                                       : (decay_times[count / 2 - 1] + decay_times[count / 2]) / 2;
  return RoomEchoReading{.rt60_s = median, .decays = count, .audible = median >= kAudibleRt60};
}

std::optional<RoomEchoReading> estimate_rt60(std::span<const float> mono, uint32_t sample_rate) {
  const auto window = static_cast<size_t>(0.02 * sample_rate);
  const auto hop = static_cast<size_t>(0.005 * sample_rate);
  // Rates below 200 Hz truncate the hop to 0, which would be a division by zero below; a signal
  // shorter than the window would wrap the frame count.
  if (hop == 0 || mono.size() < window) return std::nullopt;
  const std::vector<double> signal(mono.begin(), mono.end());
  std::vector<double> decays;
  for (const RoomEchoBand& band : new_room_echo_band_filters(sample_rate)) {
    std::vector<double> filtered = signal;
    // Two passes forward and two over the reversed signal cancel each other's phase shift, so the
    // band's energy stays at its place in time. Without the second reversal the decays would be
    // read backwards.
    for (int pass = 0; pass < 2; ++pass) filter_pass(band.first, filtered);
    std::ranges::reverse(filtered);
    for (int pass = 0; pass < 2; ++pass) filter_pass(band.first, filtered);
    std::ranges::reverse(filtered);
    // Only whole windows count: 48000 samples at 48 kHz give (48000 - 960) / 240 + 1 = 197.
    const size_t frames = (filtered.size() - window) / hop + 1;
    const std::vector<double> levels = frame_energy_db(filtered, hop, window, 0, frames);
    std::ranges::copy(find_decays(levels), std::back_inserter(decays));
  }
  return room_echo_reading(std::move(decays));
}

BandEnergyEnvelopes new_room_echo_collector(uint32_t sample_rate, uint16_t channels) {
  BandEnergyEnvelopes collector;
  for (const RoomEchoBand& band : new_room_echo_band_filters(sample_rate)) {
    // Here each band uses both of its sections, where estimate_rt60 runs the first one repeatedly.
    collector.bands.push_back(
        BandFilter{.sections = {section_at_rest(band.first), section_at_rest(band.second)},
                   .energy = 0,
                   .output = {}});
  }
  // Both sizes are at least 1, even for no channels or a very low rate. At 48 kHz an output covers
  // 240 blocks, or 5 ms.
  collector.block_size = std::max<uint32_t>(channels, 1);
  collector.blocks_per_output = std::max<uint32_t>(static_cast<uint32_t>(0.005 * sample_rate), 1);
  return collector;
}

std::optional<RoomEchoReading> estimate_room_echo(BandEnergyEnvelopes&& envelopes) {
  // Takes over the buffers, so they are released when this function returns.
  const BandEnergyEnvelopes consumed = std::move(envelopes);
  std::vector<double> decays;
  for (const BandFilter& band : consumed.bands) {
    const std::vector<double>& energies = band.output;
    // Besides having no full window, a shorter band would wrap the size() - 3 below.
    if (energies.size() < 4) continue;
    std::vector<double> levels;
    levels.reserve(energies.size() - 3);
    for (size_t i = 0; i + 3 < energies.size(); ++i) {
      // Four neighbouring 5 ms energies make a 20 ms window that moves by 5 ms, the same framing
      // as in estimate_rt60.
      const double mean = (energies[i] + energies[i + 1] + energies[i + 2] + energies[i + 3]) / 4;
      // The small addend turns zero energy into -200 dB instead of minus infinity.
      levels.push_back(10 * std::log10(mean + 1e-20));
    }
    std::ranges::copy(find_decays(levels), std::back_inserter(decays));
  }
  return room_echo_reading(std::move(decays));
}

}  // namespace vc
