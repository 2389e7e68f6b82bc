/*
 * Suppresses noise by feeding audio hop by hop to a stateful instance behind a runtime interface,
 * with speexdsp as the runtime supplied here. new_noise_suppressor loads the runtime, creates an
 * instance and works out its delay from the shape it reports. suppress_noise pads the input, runs
 * the hops in order and cuts the delay off again, so output lines up with input and has its
 * length. The per-channel form splits interleaved audio, gives each channel a fresh suppressor and
 * weaves the results back together.
 */
#include "core/analysis/noise_suppression.h"

#include <fmt/format.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cmath>

#include "core/analysis/series.h"

namespace vc {
namespace {

// Shared by all threads, hence atomic; it only grows.
std::atomic<uint64_t> suppressors_created{0};

// The speexdsp state is set up for this rate and nothing here resamples. A hop of 480 samples is
// 10 ms of it.
constexpr int kSpeexRate = 48000;
constexpr size_t kSpeexHop = 480;
// Its analysis window spans two hops.
constexpr size_t kSpeexFftSize = 2 * kSpeexHop;

// The API takes 16-bit samples. Full scale sits at 0.5 so that decoded peaks
// up to 2.0 pass the suppressor unclipped.
constexpr float kSpeexScale = 16384.0f;

// 1.0 becomes 16384, and anything from 2.0 up ends at 32767. NaN is replaced first because
// clamping would let it through, and converting it, or a value out of range, to an integer is
// undefined.
spx_int16_t to_speex_sample(float sample) {
  if (std::isnan(sample)) return 0;
  const float scaled = std::round(sample * kSpeexScale);
  return static_cast<spx_int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

struct SpeexControl {
  int request;
  spx_int32_t value;
};

// Owns the speexdsp state and destroys it once; copying is deleted because two owners would free
// it twice. The state adapts to the audio it has heard, so one instance should follow one stream.
class SpeexInstance final : public SuppressionInstance {
 public:
  explicit SpeexInstance(SpeexPreprocessState* state) : state_(state) {}
  ~SpeexInstance() override { speex_preprocess_state_destroy(state_); }
  SpeexInstance(const SpeexInstance&) = delete;
  SpeexInstance& operator=(const SpeexInstance&) = delete;

  SuppressionShape shape() const override { return {kSpeexHop, kSpeexFftSize, 0}; }

  std::expected<void, HopFailure> process_hop(std::span<const float> in,
                                              std::span<float> out) override {
    // speexdsp is given only a pointer and works on the hop size set at creation, so a wrong
    // length has to be caught here.
    if (in.size() != kSpeexHop || out.size() != kSpeexHop) {
      return std::unexpected(HopFailure{
          HopFailureKind::Shape,
          fmt::format("expected 1 x {}, got {} in and {} out", kSpeexHop, in.size(), out.size())});
    }
    std::ranges::transform(in, frame_.begin(), to_speex_sample);
    // Works in place on frame_. The return value is a voice decision, of no use with voice
    // detection off.
    speex_preprocess_run(state_, frame_.data());
    std::ranges::transform(frame_, out.begin(),
                           [](spx_int16_t s) { return static_cast<float>(s) / kSpeexScale; });
    return {};
  }

 private:
  SpeexPreprocessState* state_;
  std::array<spx_int16_t, kSpeexHop> frame_{};
};

class SpeexRuntime final : public SuppressionRuntime {
 public:
  // Nothing to load: the suppressor carries no model.
  std::expected<void, std::string> load_model() const override { return {}; }

  std::expected<std::unique_ptr<SuppressionInstance>, std::string> create_instance(
      const SuppressorSettings& settings) const override {
    if (settings.channels != 1) {
      return std::unexpected(
          fmt::format("speexdsp suppresses one channel, not {}", settings.channels));
    }
    SpeexPreprocessState* state = speex_preprocess_state_init(kSpeexHop, kSpeexRate);
    if (state == nullptr) {
      return std::unexpected(
          fmt::format("speexdsp could not set up {} samples at {} Hz", kSpeexHop, kSpeexRate));
    }
    // Wrapped before the controls are set, so that an early return below still destroys the state.
    auto instance = std::make_unique<SpeexInstance>(state);
    // Denoising only: gain control and its own dereverberation stay off, since
    // the chain has stages of its own for those. Voice detection is off from
    // the start (setting it prints a warning).
    const SpeexControl controls[] = {
        {SPEEX_PREPROCESS_SET_DENOISE, 1},
        {SPEEX_PREPROCESS_SET_AGC, 0},
        {SPEEX_PREPROCESS_SET_DEREVERB, 0},
        {SPEEX_PREPROCESS_SET_NOISE_SUPPRESS,
         static_cast<spx_int32_t>(-std::lround(settings.attenuation_limit_db))},
    };
    // Copied by value because speexdsp takes a non-const pointer to the setting. The attenuation
    // limit goes in negated and rounded to whole decibels: 12.4 is passed as −12. A non-zero
    // return means the request was refused.
    for (SpeexControl control : controls) {
      if (speex_preprocess_ctl(state, control.request, &control.value) != 0) {
        return std::unexpected(fmt::format("speexdsp refused control {} with value {}",
                                           control.request, control.value));
      }
    }
    return instance;
  }
};

}  // namespace

// Built on first use and kept until the program ends, so callers may hold the reference.
const SuppressionRuntime& speexdsp_runtime() {
  static const SpeexRuntime runtime;
  return runtime;
}

std::expected<NoiseSuppressor, std::string> new_noise_suppressor(
    std::optional<float> attenuation_limit_db, const SuppressionRuntime& runtime) {
  const auto init_failed = [](const std::string& text) {
    return std::unexpected(fmt::format("noise suppression init failed: {}", text));
  };
  // Loading comes first, and both failures share one prefix. Without a given limit the default in
  // SuppressorSettings stands.
  if (auto loaded = runtime.load_model(); !loaded) return init_failed(loaded.error());
  SuppressorSettings settings;
  if (attenuation_limit_db) settings.attenuation_limit_db = *attenuation_limit_db;
  auto instance = runtime.create_instance(settings);
  if (!instance) return init_failed(instance.error());
  const SuppressionShape shape = (*instance)->shape();
  // Reached only when both steps succeeded, so failed attempts are not counted.
  ++suppressors_created;
  // The delay is the part of the window beyond one hop, plus the lookahead in hops. For speexdsp
  // that is 960 − 480 + 0 = 480 samples.
  return NoiseSuppressor{std::move(*instance), shape.hop,
                         shape.fft_size - shape.hop + shape.lookahead * shape.hop};
}

std::expected<std::vector<float>, std::string> suppress_noise(NoiseSuppressor& suppressor,
                                                              std::span<const float> samples) {
  const size_t hop = suppressor.hop;
  assert(hop > 0);
  const size_t n = samples.size();
  // Room for the input and the delay, rounded up to whole hops. With n = 1000, a delay of 480 and
  // a hop of 480 it is 1959 / 480 = 4 hops, 1920 samples. The zeros at the end push the last real
  // samples out of the suppressor. Even an empty input runs one hop here.
  const size_t padded = (n + suppressor.delay + hop - 1) / hop * hop;
  std::vector<float> input(padded, 0.0f);
  std::ranges::copy(samples, input.begin());
  std::vector<float> output(padded, 0.0f);
  // Order matters, since each hop builds on the state left by the one before. That state is not
  // reset afterwards, so another call on the same suppressor carries on after the padding zeros.
  for (size_t start = 0; start + hop <= padded; start += hop) {
    auto done = suppressor.instance->process_hop(std::span(input).subspan(start, hop),
                                                 std::span(output).subspan(start, hop));
    // Both kinds of failure end the run and discard the output so far; only the wording differs.
    if (!done && done.error().kind == HopFailureKind::Shape) {
      return std::unexpected(fmt::format("noise suppression input shape: {}", done.error().text));
    }
    if (!done) {
      return std::unexpected(
          fmt::format("noise suppression process failed: {}", done.error().text));
    }
  }
  // The first D outputs are the runtime's latency; P − D ≥ n always.
  const size_t skip = std::min(suppressor.delay, padded);
  // In the example above 1920 − 480 leaves 1440 samples, which the resize trims to the 1000 asked
  // for.
  output.erase(output.begin(), output.begin() + static_cast<ptrdiff_t>(skip));
  output.resize(n, 0.0f);
  return output;
}

std::expected<std::vector<float>, std::string> suppress_noise_per_channel(
    std::span<const float> samples, size_t channels, std::optional<float> attenuation_limit_db,
    const SuppressionRuntime& runtime) {
  // The caller must pass at least one channel and whole frames; the division below and the
  // interleaving rely on it.
  assert(channels > 0 && samples.size() % channels == 0);
  const size_t frames = samples.size() / channels;
  std::vector<float> out(samples.size(), 0.0f);
  // A suppressor's state follows one stream, so each channel has its own.
  for (size_t c = 0; c < channels; ++c) {
    // Adds one to the creation count per channel. If a channel fails, the whole call fails and
    // finished channels are dropped.
    auto suppressor = new_noise_suppressor(attenuation_limit_db, runtime);
    if (!suppressor) return std::unexpected(suppressor.error());
    const auto cleaned =
        suppress_noise(*suppressor, channel_samples(samples, channels, c, 0, frames));
    if (!cleaned) return std::unexpected(cleaned.error());
    // Puts the channel back in its interleaved place: frame 3 of channel 1 in stereo goes to index
    // 7. Reading `frames` values is sound because suppress_noise returns as many samples as it was
    // given.
    for (size_t f = 0; f < frames; ++f) out[f * channels + c] = (*cleaned)[f];
  }
  return out;
}

uint64_t noise_suppressors_created() {
  return suppressors_created.load();
}

}  // namespace vc
