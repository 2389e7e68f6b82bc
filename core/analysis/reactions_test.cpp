/*
 * Tests the reaction detector on synthetic envelopes whose results can be worked out by hand, then
 * the whole scan on generated media. Envelope lays bursts over a steady level, and steps_of
 * converts candidates back to envelope steps so that the table can state clip start, length and
 * peak as small integers. Separate tests pin the levels and JSON of a candidate and the ordering
 * rules of percentile_select. The final test covers a finished scan, a cancelled one and a file
 * without audio.
 */
#include "core/analysis/reactions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/json/codec.h"
#include "core/media/media_testing.h"

namespace vc {
namespace {

constexpr float kSteady = -30;

// A steady envelope of `steps` 250 ms steps, with changes laid over it.
struct Envelope {
  // The setters return a reference to allow chaining on a temporary; the tests copy `levels` out
  // within the same expression, before the temporary is gone.
  std::vector<float> levels;
  explicit Envelope(size_t steps, float level = kSteady) : levels(steps, level) {}
  // `length` steps `db` above the steady level from `at`, the third `bump` more.
  Envelope& burst(size_t at, size_t length, float db, float bump = 0.5f) {
    // The raised third step makes the peak unique, so a burst at 200 peaks at 202. Nothing checks
    // the range: at + length must not exceed the envelope's size.
    for (size_t i = 0; i < length; ++i) levels[at + i] = kSteady + db + (i == 2 ? bump : 0.0f);
    return *this;
  }
  Envelope& set(size_t at, std::vector<float> values) {
    // Overwrites levels as absolute values, unlike burst; they too must fit within the envelope.
    std::ranges::copy(values, levels.begin() + static_cast<std::ptrdiff_t>(at));
    return *this;
  }
};

// Steps of a candidate: its clip start, clip length and peak.
struct Steps {
  int64_t start;
  int64_t length;
  int64_t peak;
  bool operator==(const Steps&) const = default;
};

std::vector<Steps> steps_of(const std::vector<ReactionCandidate>& candidates) {
  std::vector<Steps> steps;
  for (const ReactionCandidate& c : candidates) {
    // The divisions are exact, because the detector only stores whole multiples of the step.
    steps.push_back({c.start_micros / kReactionStepMicros, c.duration_micros / kReactionStepMicros,
                     c.peak_micros / kReactionStepMicros});
  }
  return steps;
}

// A two-step baseline (the quieter of a step and the one before it), no
// floor, a long gap: a step can be louder than the peak yet outside the run.
const ReactionParams kNarrow{.window = 2,
                             .min_gap = 20,
                             .clip_steps = 4,
                             .threshold_db = 6.5f,
                             .floor_offset_db = 0,
                             .use_floor = false};

TEST(Reactions, DetectTheRunsThatRiseAboveTheBaseline) {
  // With these parameters a short burst leaves the baseline at -30: 8 loud steps among 120 lie
  // above rank floor(0.8 × 119) = 95.
  const ReactionParams scan = reaction_scan_params(std::nullopt);
  struct Case {
    const char* name;
    std::vector<float> envelope;
    ReactionParams params;
    std::vector<Steps> expected;
  };
  // Some cases hinge on one number. The 6 dB burst has no bump, since 0.5 more would reach the
  // threshold of 6.5. A run over 200 to 207 ends at 208, so the next may start at 228: the burst
  // at 220 is over by then, the one at 232 is not. In the kNarrow case steps 3 and 4 both stand
  // out by 10 dB, the first is the peak and step 4 is louder, so the run is dropped; a gap counted
  // from it would have hidden step 10.
  const Case cases[] = {
      {"one step gives nothing", Envelope(1).levels, scan, {}},
      {"a 7 dB burst of 2 s: one candidate at its loudest step",
       Envelope(400).burst(200, 8, 7).levels,
       scan,
       {{122, 120, 202}}},
      {"a 6 dB burst: none", Envelope(400).burst(200, 8, 6, 0).levels, scan, {}},
      {"a second burst 3 s after the run is skipped",
       Envelope(400).burst(200, 8, 7).burst(220, 8, 7).levels,
       scan,
       {{122, 120, 202}}},
      {"a second burst 6 s after the run is reported",
       Envelope(400).burst(200, 8, 7).burst(232, 8, 7).levels,
       scan,
       {{122, 120, 202}, {154, 120, 234}}},
      {"a louder step within two of the peak drops the run, and no gap starts from it",
       Envelope(30, 0).set(3, {10, 20, 20}).set(10, {10}).levels,
       kNarrow,
       {{8, 4, 10}}},
      {"a peak in the first seconds: the clip starts at 0",
       Envelope(400).burst(5, 8, 7).levels,
       scan,
       {{0, 120, 7}}},
      {"a peak near the end: the clip ends with the envelope",
       Envelope(400).burst(390, 8, 7).levels,
       scan,
       {{280, 120, 392}}},
      {"an envelope shorter than the clip: the clip covers it",
       Envelope(60).burst(30, 8, 7).levels,
       scan,
       {{0, 60, 32}}},
      {"clip_secs 10: clips of 40 steps, two thirds before the peak",
       Envelope(400).burst(200, 8, 7).levels,
       reaction_scan_params(10),
       {{176, 40, 202}}},
      {"clip_secs 0: clips of one step",
       Envelope(400).burst(200, 8, 7).levels,
       reaction_scan_params(0),
       {{202, 1, 202}}},
      {"39 active steps: the reference is the 80th percentile of all steps",
       Envelope(400).burst(300, 8, 7).set(20, std::vector<float>(39, -10)).levels,
       scan,
       {{222, 120, 302}}},
      {"40 active steps: the reference is theirs, above the burst",
       Envelope(400).burst(300, 8, 7).set(20, std::vector<float>(40, -10)).levels,
       scan,
       {}},
      {"by prominence, equal ones by start",
       Envelope(600).burst(400, 8, 7).burst(100, 8, 7).burst(250, 8, 9).levels,
       scan,
       {{172, 120, 252}, {22, 120, 102}, {322, 120, 402}}},
  };
  // In the 39 and 40 step cases the loud block fills over a fifth of the windows around it, so its
  // own baseline is -10 and it is no candidate. One step more moves the reference from -30 to -10,
  // which leaves the burst at about -23 below the baseline.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(steps_of(detect_reactions(c.envelope, c.params)), c.expected);
  }
}

TEST(Reactions, CandidateLevelsAndTheirJson) {
  // 20 s are 80 steps, of which 2 × 80 / 3 = 53 precede the peak: the clip starts at step 202 - 53
  // = 149, or 37.25 s, and the peak is at 50.5 s.
  const auto candidates =
      detect_reactions(Envelope(400).burst(200, 8, 7).levels, reaction_scan_params(20));
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(to_json_text(candidates[0]),
            R"({"start_micros":37250000,"duration_micros":20000000,"peak_micros":50500000,)"
            R"("prominence_db":7.5,"level_db":-22.5,"baseline_db":-30.0})");
}

TEST(Reactions, PercentileSelectByTotalOrder) {
  std::vector<float> scratch;
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(percentile_select({}, 80, scratch), -inf);
  const std::vector<float> values = {5, 1, 4, 2, 3};
  EXPECT_EQ(percentile_select(values, 0, scratch), 1);
  EXPECT_EQ(percentile_select(values, 80, scratch), 4);  // rank floor(3.2)
  EXPECT_EQ(percentile_select(values, 100, scratch), 5);
  // NaN sorts above infinity, -0 below +0.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(std::isnan(percentile_select(std::vector<float>{nan, inf, 1}, 100, scratch)));
  // In ascending order these are 1, infinity, NaN, and rank floor(50 × 2 / 100) = 1 is the
  // infinity.
  EXPECT_EQ(percentile_select(std::vector<float>{nan, inf, 1}, 50, scratch), inf);
  // The sign bit is tested because -0 and +0 compare equal.
  EXPECT_TRUE(std::signbit(percentile_select(std::vector<float>{0.0f, -0.0f}, 0, scratch)));
}

// Quiet noise with a loud second at 10 s and at 20 s: the decode's envelope
// and the scan's end of progress come before the detector's candidates.
TEST(ReactionScan, DecodesTheStreamThenDetects) {
  const testing::TempDir dir;
  // The noise grows from a factor of 0.01 to 0.51, about 34 dB. Two loud seconds are too few steps
  // for a reference of their own, so the quiet noise sets the baseline.
  const std::filesystem::path bursts = testing::make_media(
      dir, "bursts.wav",
      "-f lavfi -i "
      "\"aevalsrc=(0.01+0.5*(between(t\\,10\\,11)+between(t\\,20\\,21)))*(random(0)-0.5):"
      "s=16000:d=30\"");
  const std::filesystem::path silent =
      testing::make_media(dir, "silent.mp4", testing::test_video_args("64x48", "25", 10));

  std::vector<float> fractions;
  ScanSink sink = new_scan_sink(30'000'000, nullptr, [&](float f) { fractions.push_back(f); });
  const auto found = scan_reaction_candidates(bursts, std::nullopt, 2, sink);
  ASSERT_TRUE(found) << audio_stream_error_text(found.error());
  const auto& candidates = std::get<std::vector<ReactionCandidate>>(*found);
  ASSERT_EQ(candidates.size(), 2u);
  std::vector<int64_t> peaks_secs;
  for (const ReactionCandidate& c : candidates) {
    EXPECT_EQ(c.duration_micros, 2'000'000);
    // Whole seconds are enough: which step of a loud second peaks depends on the random noise.
    peaks_secs.push_back(c.peak_micros / 1'000'000);
  }
  // Candidates come by prominence, and the noise decides which of the two bursts is the stronger.
  std::ranges::sort(peaks_secs);
  EXPECT_EQ(peaks_secs, (std::vector<int64_t>{10, 20}));
  EXPECT_EQ(sink.last_percent, 100);
  ASSERT_FALSE(fractions.empty());
  EXPECT_EQ(fractions.back(), 1.0f);

  // The flag is up before the scan begins. The result is then a value and not an error, and
  // last_percent is not moved to 100.
  ScanSink raised = new_scan_sink(0, std::make_shared<std::atomic<bool>>(true), nullptr);
  EXPECT_EQ(scan_reaction_candidates(bursts, std::nullopt, std::nullopt, raised),
            ReactionScanResult{ReactionScanCancelled{}});
  EXPECT_EQ(raised.last_percent, -1);

  // A default sink without a progress callback; the decoder's error comes back unchanged.
  ScanSink inert;
  EXPECT_EQ(scan_reaction_candidates(silent, std::nullopt, std::nullopt, inert),
            std::unexpected(AudioStreamError{NoAudioStream{}}));
}

}  // namespace
}  // namespace vc
