/*
 * Records the timings of one play and reduces them to a report, which is then written as a log
 * line or as JSON. A play starts with new_playback_metrics, adds stage times, its source and one
 * sample per presented frame, and ends with finish_playback_metrics. That step leaves the
 * recording unchanged and walks the samples once, comparing each with the one before, so they must
 * have been recorded in the order shown. The two writers work from the report alone.
 */
#include "core/playback/playback_metrics.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <limits>
#include <utility>

#include "core/json/codec.h"

namespace vc {
namespace {

constexpr size_t kSampleCapacity = 4096;  // two minutes at 30 fps before the first growth
// An interval must be longer than this to be a stall; exactly 200 ms is not one.
constexpr double kStallIntervalMs = 200;

// Indexed by the numeric value of PlaybackStage, so the order here must be that of the enum. A
// stage added to one needs its place in the other.
constexpr std::array kStageSlots = {
    &PlaybackMetrics::engine_ready_ms, &PlaybackMetrics::handed_off_ms,
    &PlaybackMetrics::pump_started_ms, &PlaybackMetrics::decoder_ready_ms,
    &PlaybackMetrics::first_audio_ms};

double positive_or_zero(double value) {
  // A NaN fails the comparison and so also becomes 0.
  return value > 0 ? value : 0;
}

// Rounded, 0 when negative or not a number, all ones when too large.
uint64_t saturating_count(double value) {
  // Written as a negated comparison so that NaN, which compares false with everything, is caught
  // here too.
  if (!(value > 0)) return 0;
  // The limit is 2^64, which a double holds exactly. Converting a value this large to uint64_t is
  // undefined, so it must be caught before the cast.
  if (value >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  // The cast drops any fraction, so callers round first, with ceil or round.
  return static_cast<uint64_t>(value);
}

// Nearest rank: for q = 0.95 and n = 4, ceil(3.8) = 4 gives index 3. The rank is capped at n, and
// n must not be 0, since no index would be valid then.
size_t percentile_index(double q, size_t n) {
  const uint64_t i = saturating_count(std::ceil(q * static_cast<double>(n)));
  return i == 0 ? 0 : static_cast<size_t>(std::min<uint64_t>(i, n) - 1);
}

}  // namespace

PlaybackMetrics new_playback_metrics(double start_s, double pump_fps, bool source_fps_known,
                                     double source_fps) {
  PlaybackMetrics metrics;
  // A rate that is zero, negative or not finite counts as unknown even if the caller says
  // otherwise. The raw value is stored anyway, and is read only when this flag is set.
  metrics.source_fps_known = source_fps_known && std::isfinite(source_fps) && source_fps > 0;
  metrics.source_fps = source_fps;
  metrics.start_s = start_s;
  metrics.pump_fps = pump_fps;
  // Reserved up front so that recording a frame during the play seldom has to allocate.
  metrics.samples.reserve(kSampleCapacity);
  return metrics;
}

void set_playback_stage_ms(PlaybackMetrics& metrics, PlaybackStage stage, double ms) {
  std::optional<double>& slot = metrics.*kStageSlots[static_cast<size_t>(stage)];
  if (!slot) slot = ms;
}

void set_playback_source(PlaybackMetrics& metrics, PlaybackSourceInfo source) {
  metrics.source = std::move(source);
}

void record_present_sample(PlaybackMetrics& metrics, const PresentSample& sample) {
  metrics.samples.push_back(sample);
  // Every sample past the start gets here, but the stage keeps its first value, so only the
  // earliest one sets the first audio time.
  if (sample.clock_s > metrics.start_s) {
    set_playback_stage_ms(metrics, PlaybackStage::FirstAudio, sample.wall_ms);
  }
}

PercentileSummary percentile_summary(std::span<const double> values) {
  if (values.empty()) return {};
  std::vector<double> sorted(values.begin(), values.end());
  // A plain less-than gives no valid ordering once a NaN is present, and std::sort requires one.
  // The total order puts a positive NaN after all numbers.
  std::ranges::sort(sorted, [](double a, double b) { return std::strong_order(a, b) < 0; });
  const size_t n = sorted.size();
  return {.p50 = sorted[percentile_index(0.5, n)],
          .p95 = sorted[percentile_index(0.95, n)],
          .p99 = sorted[percentile_index(0.99, n)],
          .max = sorted.back()};
}

PlaybackReport finish_playback_metrics(const PlaybackMetrics& metrics, double wall_end_ms,
                                       double clock_end_s, double underrun_ms) {
  const std::vector<PresentSample>& samples = metrics.samples;
  PlaybackReport report;
  report.source = metrics.source;
  report.start_position_s = metrics.start_s;
  report.wall_s = positive_or_zero(wall_end_ms / 1000);
  report.media_advanced_s = positive_or_zero(clock_end_s - metrics.start_s);
  report.pump_fps = metrics.pump_fps;
  if (metrics.source_fps_known) report.source_fps = metrics.source_fps;
  report.engine_ready_ms = metrics.engine_ready_ms;
  report.handed_off_ms = metrics.handed_off_ms;
  report.pump_started_ms = metrics.pump_started_ms;
  report.decoder_ready_ms = metrics.decoder_ready_ms;
  report.first_audio_ms = metrics.first_audio_ms;
  report.frames_presented = samples.size();
  // At 30 fps the budget is 33.3 ms. Without a positive rate it is 0, and then any render time
  // above zero counts as over budget.
  report.budget_ms = metrics.pump_fps > 0 ? 1000 / metrics.pump_fps : 0;
  report.overran_slots = metrics.overran_slots;
  report.held_back_slots = metrics.held_back_slots;
  report.audio_underrun_ms = underrun_ms;

  std::vector<double> render, intervals, lateness, offsets;
  render.reserve(samples.size());
  lateness.reserve(samples.size());
  offsets.reserve(samples.size());
  double hitch_ms = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    const PresentSample& sample = samples[i];
    render.push_back(sample.render_ms);
    lateness.push_back(sample.lateness_ms);
    if (sample.render_ms > report.budget_ms) ++report.over_budget_frames;
    // Lateness up to a quarter of the budget is forgiven and only the excess adds up. With a
    // budget of 33.3 ms, a frame 20 ms late adds 11.7 and one 1 ms late adds nothing.
    hitch_ms += std::max(sample.lateness_ms - report.budget_ms / 4, 0.0);
    const double offset_ms = (sample.clock_s - sample.frame_s) * 1000;
    // The percentiles use the size of the offset, while the maximum and minimum below keep its
    // sign, positive when the clock is ahead of the frame. They start from the first offset, not
    // from 0, so a play that is always ahead has a positive minimum.
    offsets.push_back(std::abs(offset_ms));
    report.av_offset_max_ms = std::max(report.av_offset_max_ms.value_or(offset_ms), offset_ms);
    report.av_offset_min_ms = std::min(report.av_offset_min_ms.value_or(offset_ms), offset_ms);
    // Only neighbours are compared, so a frame shown again after a different one counts anew.
    if (i == 0 || sample.frame_s != samples[i - 1].frame_s) ++report.distinct_frames;
    // The first sample has no predecessor, so n samples give n − 1 intervals.
    if (i == 0) continue;
    const double interval = sample.wall_ms - samples[i - 1].wall_ms;
    intervals.push_back(interval);
    if (interval > kStallIntervalMs) {
      ++report.stalls;
      report.stall_total_ms += interval;
    }
    report.longest_gap_ms = std::max(report.longest_gap_ms, interval);
  }
  if (!samples.empty()) {
    report.first_frame_ms = samples.front().wall_ms;
    // The hitch rate is taken over the time from the first frame to the end, so a slow start does
    // not dilute it. Without a positive span it keeps its default.
    const double span_s = (wall_end_ms - samples.front().wall_ms) / 1000;
    if (span_s > 0) report.hitch_ms_per_s = hitch_ms / span_s;
  }
  if (report.source_fps) {
    const uint64_t expected =
        saturating_count(std::round(report.media_advanced_s * *report.source_fps));
    report.frames_expected = expected;
    // The counts are unsigned, so subtracting when more frames were shown than expected would wrap
    // to a huge number.
    report.dropped_frames =
        expected > report.distinct_frames ? expected - report.distinct_frames : 0;
    // With nothing expected there is no percentage, and the field stays empty rather than dividing
    // by zero.
    if (expected > 0) {
      report.dropped_pct =
          static_cast<double>(*report.dropped_frames) * 100 / static_cast<double>(expected);
    }
  }
  report.produce_ms = percentile_summary(render);
  report.present_interval_ms = percentile_summary(intervals);
  report.present_lateness_ms = percentile_summary(lateness);
  report.av_offset_abs_ms = percentile_summary(offsets);
  return report;
}

namespace {

constexpr std::string_view kAbsent = "–";

// Fixed decimals; not a number reads "NaN", as the log has always shown it.
std::string fixed(double value, int decimals) {
  if (std::isnan(value)) return "NaN";
  // The inner braces take the precision from the second argument.
  return fmt::format("{:.{}f}", value, decimals);
}

std::string stage(const std::optional<double>& ms) {
  return ms ? fixed(*ms, 0) : std::string(kAbsent);
}

}  // namespace

std::string format_playback_metrics(const PlaybackReport& r) {
  std::string source;
  // The separator belongs to this prefix, so a report without a source starts directly with the
  // start position.
  if (r.source) {
    source = fmt::format("{} {}x{} {} → {} frames | ", r.source->file, r.source->width,
                         r.source->height, r.source->source_pixel, r.source->frames);
  }
  std::string dropped = "– (source fps unknown)";
  if (r.dropped_frames && r.frames_expected && r.dropped_pct) {
    dropped =
        fmt::format("{}/{} ({}%)", *r.dropped_frames, *r.frames_expected, fixed(*r.dropped_pct, 1));
  }
  // Arguments match placeholders by position only. Nearly all are strings, so two swapped ones
  // would still compile and put a figure under the wrong label.
  return fmt::format(
      "{}start {}s | first frame {} ms, first audio {} ms (engine {}, handed off {}, pump {}, "
      "decoder {} ms) | dropped {} | produce p50 {} p99 {} max {} ms (budget {}) | interval p50 "
      "{} p99 {} ms | late p50 {} p99 {} ms | hitch {} ms/s | A/V |p99| {} ms | stalls {} ({} ms, "
      "longest gap {} ms) | underrun {} ms | held back {}",
      source, fixed(r.start_position_s, 1), stage(r.first_frame_ms), stage(r.first_audio_ms),
      stage(r.engine_ready_ms), stage(r.handed_off_ms), stage(r.pump_started_ms),
      stage(r.decoder_ready_ms), dropped, fixed(r.produce_ms.p50, 1), fixed(r.produce_ms.p99, 1),
      fixed(r.produce_ms.max, 1), fixed(r.budget_ms, 1), fixed(r.present_interval_ms.p50, 1),
      fixed(r.present_interval_ms.p99, 1), fixed(r.present_lateness_ms.p50, 1),
      fixed(r.present_lateness_ms.p99, 1), fixed(r.hitch_ms_per_s, 1),
      fixed(r.av_offset_abs_ms.p99, 0), r.stalls, fixed(r.stall_total_ms, 0),
      fixed(r.longest_gap_ms, 0), fixed(r.audio_underrun_ms, 0), r.held_back_slots);
}

std::string serialize_playback_metrics(const PlaybackReport& report) {
  std::string out;
  out.reserve(128);
  JsonWriter writer(out);
  write_json(writer, report);
  return out;
}

}  // namespace vc
