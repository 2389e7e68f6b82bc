/*
 * Checks that noise suppression returns output aligned with its input, passes its settings on and
 * words its failures. The first three tests use FakeRuntime, a pure delay line, so a correct
 * suppress_noise gives back the input unchanged and a mistake in padding or dropping shows as a
 * shift. What the runtime was asked is recorded in the runtime itself, where a test can read it
 * while the suppressor owns the instance. The last two tests run the default runtime, whose exact
 * output is not known, and so only bound it: where a click lands and how far the SNR rises.
 */
#include "core/analysis/noise_suppression.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "core/analysis/speech_testing.h"

namespace vc {
namespace {

// A runtime that delays its input by its own latency, (960 − 480) + 2 · 480
// = 1440 samples, recording what it was asked.
struct FakeRuntime final : SuppressionRuntime {
  std::string load_failure;
  std::string create_failure;
  std::optional<HopFailure> hop_failure;  // on the second hop
  // Mutable because create_instance is const and the instances hold a const reference, yet both
  // record here.
  mutable std::vector<SuppressorSettings> created;
  mutable size_t hops = 0;

  struct Instance final : SuppressionInstance {
    // A reference, so the runtime has to outlive its instances; the tests declare it before the
    // suppressor.
    const FakeRuntime& runtime;
    // As many zeros as the latency that shape() implies; the two have to change together.
    std::deque<float> line = std::deque<float>(1440, 0.0f);
    explicit Instance(const FakeRuntime& r) : runtime(r) {}
    SuppressionShape shape() const override { return {480, 960, 2}; }
    std::expected<void, HopFailure> process_hop(std::span<const float> in,
                                                std::span<float> out) override {
      // The count goes up before the check, so a failing hop is counted too, and the first hop
      // succeeds.
      if (++runtime.hops == 2 && runtime.hop_failure) return std::unexpected(*runtime.hop_failure);
      for (size_t i = 0; i < in.size(); ++i) {
        // Push before pop: the sample taken out is the one put in 1440 samples earlier.
        line.push_back(in[i]);
        out[i] = line.front();
        line.pop_front();
      }
      return {};
    }
  };

  std::expected<void, std::string> load_model() const override {
    if (!load_failure.empty()) return std::unexpected(load_failure);
    return {};
  }
  std::expected<std::unique_ptr<SuppressionInstance>, std::string> create_instance(
      const SuppressorSettings& settings) const override {
    if (!create_failure.empty()) return std::unexpected(create_failure);
    created.push_back(settings);
    return std::make_unique<Instance>(*this);
  }
};

TEST(SuppressNoise, PadsToWholeHopsPastTheLatencyAndAlignsTheOutput) {
  struct Length {
    size_t n;
    size_t hops;
  };
  // The hops are (n + 1440) / 480 rounded up: 0 gives exactly 3, 1 spills into a fourth, 480 gives
  // 1920 / 480 = 4, and 481 spills into a fifth.
  for (const Length length : {Length{0, 3}, Length{1, 4}, Length{480, 4}, Length{481, 5}}) {
    FakeRuntime runtime;
    auto suppressor = new_noise_suppressor(std::nullopt, runtime);
    ASSERT_TRUE(suppressor.has_value());
    EXPECT_EQ(suppressor->delay, 1440u);
    std::vector<float> input(length.n, 0.0f);
    // An impulse exposes a shift of a single sample, which zeros would hide. With 480 samples it
    // goes in at 240, leaves the runtime at 1680 and is back at 240 once 1440 outputs are dropped.
    if (length.n > 0) input[length.n / 2] = 1.0f;
    const auto output = suppress_noise(*suppressor, input);
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(runtime.hops, length.hops) << length.n;
    EXPECT_EQ(*output, input) << length.n;
  }
}

TEST(SuppressNoise, PassesTheAttenuationLimit) {
  FakeRuntime runtime;
  ASSERT_TRUE(new_noise_suppressor(std::nullopt, runtime).has_value());
  ASSERT_TRUE(new_noise_suppressor(12.0f, runtime).has_value());
  ASSERT_EQ(runtime.created.size(), 2u);
  EXPECT_EQ(runtime.created[0], SuppressorSettings{});
  EXPECT_EQ(runtime.created[0].attenuation_limit_db, 100.0f);
  EXPECT_EQ(runtime.created[0].channels, 1);
  EXPECT_EQ(runtime.created[1].attenuation_limit_db, 12.0f);
}

TEST(SuppressNoise, ReportsTheRuntimesFailures) {
  FakeRuntime no_model;
  no_model.load_failure = "no model";
  EXPECT_EQ(new_noise_suppressor(std::nullopt, no_model).error(),
            "noise suppression init failed: no model");
  FakeRuntime refused;
  refused.create_failure = "bad settings";
  EXPECT_EQ(new_noise_suppressor(std::nullopt, refused).error(),
            "noise suppression init failed: bad settings");
  struct HopCase {
    HopFailure failure;
    std::string text;
  };
  for (const HopCase& c :
       {HopCase{{HopFailureKind::Runtime, "stream broke"},
                "noise suppression process failed: stream broke"},
        HopCase{{HopFailureKind::Shape, "1 x 479"}, "noise suppression input shape: 1 x 479"}}) {
    FakeRuntime failing;
    failing.hop_failure = c.failure;
    auto suppressor = new_noise_suppressor(std::nullopt, failing);
    ASSERT_TRUE(suppressor.has_value());
    // Ten hops of input, so the second hop, where the fake fails, is reached.
    const auto output = suppress_noise(*suppressor, std::vector<float>(4800));
    ASSERT_FALSE(output.has_value());
    EXPECT_EQ(output.error(), c.text);
  }
}

TEST(SpeexSuppressor, AClickComesOutWhereItWent) {
  auto suppressor = new_noise_suppressor(std::nullopt);
  ASSERT_TRUE(suppressor.has_value());
  EXPECT_EQ(suppressor->hop, 480u);
  // The window of 960 less the hop of 480, with no look-ahead to add.
  EXPECT_EQ(suppressor->delay, 480u);
  std::vector<float> input(9600, 0.0f);
  input[5000] = 0.8f;
  const auto output = suppress_noise(*suppressor, input);
  ASSERT_TRUE(output.has_value());
  ASSERT_EQ(output->size(), input.size());
  // Compared by magnitude, so that a click that comes out negative counts as well.
  const auto loudest = std::ranges::max_element(*output, {}, [](float s) { return std::fabs(s); });
  EXPECT_EQ(loudest - output->begin(), 5000);
  // Keeps the position check from passing on the largest value of a nearly silent output.
  EXPECT_GT(std::fabs(*loudest), 0.1f);
}

TEST(SpeexSuppressor, RaisesTheSnrOfSpeechInWhiteNoise) {
  const testing::TempDir dir;
  const std::vector<float> speech = testing::spoken_at_48k(
      dir, "The quick brown fox jumps over the lazy dog, and then it runs away into the woods.");
  ASSERT_GT(speech.size(), 48000u);
  // Noise with the mean square of the speech puts the mix at 0 dB, which is checked below before
  // the gain is judged.
  const std::vector<float> noise =
      testing::white_noise(speech.size(), testing::mean_square(speech), 7);
  std::vector<float> noisy(speech.size());
  for (size_t i = 0; i < noisy.size(); ++i) noisy[i] = speech[i] + noise[i];
  auto suppressor = new_noise_suppressor(std::nullopt);
  ASSERT_TRUE(suppressor.has_value());
  const auto cleaned = suppress_noise(*suppressor, noisy);
  ASSERT_TRUE(cleaned.has_value());
  const double before = testing::snr_db(speech, noisy);
  const double after = testing::snr_db(speech, *cleaned);
  EXPECT_NEAR(before, 0.0, 0.1);
  EXPECT_GE(after - before, 8.0) << "from " << before << " dB to " << after << " dB";
}

}  // namespace
}  // namespace vc
