/*
 * Finds loud moments in a level envelope and turns each into a suggested clip.
 * scan_reaction_candidates decodes a stream into the envelope and hands it to detect_reactions,
 * which subtracts a rolling baseline, walks the runs of steps that stand out, places a clip around
 * each accepted peak and sorts the result. Baselines and references all come from
 * percentile_select, which shares one scratch buffer across the calls of a detection. Positions
 * stay in envelope steps until a candidate is stored in microseconds.
 */
#include "core/analysis/reactions.h"

#include <algorithm>
#include <compare>
#include <limits>

#include "core/media/audio_decode.h"

namespace vc {

namespace {

// Plain < is no strict weak ordering once a NaN is present, and std::nth_element requires one.
bool total_less(float a, float b) {
  return std::strong_order(a, b) < 0;
}

// baseline[j]: the 80th percentile of the window around step j, raised to the
// programme-wide reference when the params ask for it.
std::vector<float> rolling_baseline(std::span<const float> levels, const ReactionParams& params,
                                    std::vector<float>& scratch) {
  // The window is [j - h, j + h), cut at the ends of the envelope: with a window of 120, step 200
  // sees steps 140 to 259. The lower limit of j + 1 on its end keeps step j inside when h is 0, so
  // the percentile always has a value.
  const size_t n = levels.size();
  const uint64_t h = params.window / 2;
  std::vector<float> baseline(n);
  for (size_t j = 0; j < n; ++j) {
    const size_t first = j > h ? static_cast<size_t>(j - h) : 0;
    const size_t last =
        std::max(h < n - j ? static_cast<size_t>(j + h) : n, j + 1);  // j + h without overflow
    baseline[j] = percentile_select(levels.subspan(first, last - first), 80, scratch);
  }
  if (!params.use_floor) return baseline;
  // The reference is taken from steps at least 10 dB above the quiet level, so long pauses do not
  // pull it down. Fewer than 40 such steps (10 s) are too few, and all steps are used instead.
  const float quiet = percentile_select(levels, 10, scratch);
  std::vector<float> active;
  for (const float level : levels) {
    if (level >= quiet + 10.0f) active.push_back(level);
  }
  const float reference = active.size() >= 40 ? percentile_select(active, 80, scratch)
                                              : percentile_select(levels, 80, scratch);
  const float bound = reference - params.floor_offset_db;
  for (float& b : baseline) b = std::max(b, bound);
  return baseline;
}

// Whether a step within two of the peak is louder than it.
bool louder_step_near(std::span<const float> levels, size_t peak) {
  const size_t first = peak >= 2 ? peak - 2 : 0;
  const size_t last = std::min(levels.size(), peak + 3);
  for (size_t i = first; i < last; ++i) {
    // Strictly louder, so an equal neighbour does not disqualify the peak.
    if (levels[i] > levels[peak]) return true;
  }
  return false;
}

int64_t micros(size_t steps) {
  return static_cast<int64_t>(steps) * kReactionStepMicros;
}

}  // namespace

ReactionParams reaction_scan_params(std::optional<uint32_t> clip_secs) {
  // The seconds are widened to 64 bits before the multiplication by 4, so a large clip_secs cannot
  // wrap.
  return {.window = 120,
          .min_gap = 20,
          .clip_steps = clip_secs ? uint64_t{*clip_secs} * 4 : 120,
          .threshold_db = 6.5f,
          .floor_offset_db = 0.0f,
          .use_floor = true};
}

float percentile_select(std::span<const float> values, double p, std::vector<float>& scratch) {
  if (values.empty()) return -std::numeric_limits<float>::infinity();
  // The selection reorders its data, so it works on a copy; `values` must not be a view of
  // `scratch` itself.
  scratch.assign(values.begin(), values.end());
  const auto rank = static_cast<size_t>(p * static_cast<double>(values.size() - 1) / 100);
  const auto nth = scratch.begin() + static_cast<std::ptrdiff_t>(std::min(rank, values.size() - 1));
  std::nth_element(scratch.begin(), nth, scratch.end(), total_less);
  return *nth;
}

std::vector<ReactionCandidate> detect_reactions(std::span<const float> envelope,
                                                const ReactionParams& params) {
  std::vector<ReactionCandidate> candidates;
  const size_t n = envelope.size();
  if (n == 0) return candidates;
  std::vector<float> scratch;
  scratch.reserve(n);
  const std::vector<float> baseline = rolling_baseline(envelope, params, scratch);
  std::vector<float> prominence(n);
  // Minus infinity less minus infinity is NaN, which fails the threshold comparison, so digital
  // silence starts no run.
  for (size_t k = 0; k < n; ++k) prominence[k] = envelope[k] - baseline[k];

  const auto in_run = [&](size_t k) { return prominence[k] >= params.threshold_db; };
  // Between 1 and n, which keeps n - clip below from wrapping.
  const size_t clip =
      static_cast<size_t>(std::min<uint64_t>(n, std::max<uint64_t>(params.clip_steps, 1)));
  const uint64_t gap = std::max<uint64_t>(params.min_gap, 1);
  size_t cursor = 0;
  size_t earliest = 0;
  for (;;) {
    // If a run begins within the gap and lasts beyond it, the search enters it at `earliest` and
    // judges only the remaining part.
    size_t k = std::max(cursor, earliest);
    while (k < n && !in_run(k)) ++k;
    if (k >= n) break;
    size_t peak = k;
    size_t end = k;
    for (; end < n && in_run(end); ++end) {
      // Strict, so the first of equally prominent steps is the peak.
      if (prominence[end] > prominence[peak]) peak = end;
    }
    cursor = end;
    // The peak is the most prominent step, not necessarily the loudest, since the baseline moves.
    // A dropped run advances only the cursor, so it opens no gap.
    if (louder_step_near(envelope, peak)) continue;
    // Two thirds of the clip lie before the peak: peak 202 with 120 steps starts at 202 - 80 =
    // 122. Near the beginning the start is held at 0, near the end at n - clip.
    const size_t start = std::min(n - clip, peak - std::min(peak, 2 * clip / 3));
    candidates.push_back({micros(start), micros(clip), micros(peak), prominence[peak],
                          envelope[peak], baseline[peak]});
    // Compared by subtraction, so a huge gap ends the search instead of overflowing.
    earliest = gap < n - cursor ? static_cast<size_t>(cursor + gap) : n;
  }
  // Stable, so candidates whose clips were both held to the same start keep the order of their
  // peaks.
  std::ranges::stable_sort(candidates, [](const ReactionCandidate& a, const ReactionCandidate& b) {
    if (const auto order = std::strong_order(b.prominence_db, a.prominence_db); order != 0) {
      return order < 0;
    }
    return a.start_micros < b.start_micros;
  });
  return candidates;
}

std::expected<ReactionScanResult, AudioStreamError> scan_reaction_candidates(
    const std::filesystem::path& path, std::optional<int64_t> stream_index,
    std::optional<uint32_t> clip_secs, ScanSink& sink) {
  std::vector<float> envelope;
  std::expected<AudioDecoded, AudioStreamError> decoded = decode_audio_stream_for_reactions(
      path, AudioDecodeSpec{stream_index, 16000, 1}, envelope, sink);
  if (!decoded) return std::unexpected(decoded.error());
  // Checked before the final progress, so a cancelled scan never reports completion from here. The
  // detection that follows takes no sink and runs to its end.
  if (scan_cancelled(sink)) return ReactionScanCancelled{};
  sink.last_percent = 100;
  if (sink.progress) sink.progress(1.0f);
  return detect_reactions(envelope, reaction_scan_params(clip_secs));
}

}  // namespace vc
