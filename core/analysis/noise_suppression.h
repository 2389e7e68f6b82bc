// Noise suppression of one 48 kHz mono channel, hop by hop through a
// suppression runtime, the result aligned sample for sample with the input.
// The runtime is an interface of three operations (load, create, process one
// hop); this build's runtime is libspeexdsp's preprocessor, a classical
// spectral suppressor with its own noise tracking: steady noise (hiss, hum,
// fans, room tone) goes well, changing noise (chatter, traffic) less so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vc {

// What a suppressor is set up with. The local-SNR thresholds, the post-filter
// and the mask reduction belong to neural runtimes; libspeexdsp has no
// counterpart and uses only the channel count and the attenuation limit.
struct SuppressorSettings {
  uint16_t channels = 1;
  bool post_filter = false;
  float post_filter_beta = 0.02f;
  float attenuation_limit_db = 100.0f;
  float min_local_snr_db = -15.0f;
  float max_erb_local_snr_db = 35.0f;
  float max_df_local_snr_db = 35.0f;
  int mask_reduction = 2;
  bool operator==(const SuppressorSettings&) const = default;
};

// What an instance reports of itself, in samples (the look-ahead in hops).
struct SuppressionShape {
  size_t hop = 0;
  size_t fft_size = 0;
  size_t lookahead = 0;
};

enum class HopFailureKind : uint8_t { Shape, Runtime };

struct HopFailure {
  HopFailureKind kind = HopFailureKind::Runtime;
  std::string text;
};

// One running stream: each call continues the last, on one thread only.
class SuppressionInstance {
 public:
  virtual ~SuppressionInstance() = default;
  virtual SuppressionShape shape() const = 0;
  // One hop in, one hop out (both shape().hop samples).
  [[nodiscard]] virtual std::expected<void, HopFailure> process_hop(std::span<const float> in,
                                                                    std::span<float> out) = 0;
};

class SuppressionRuntime {
 public:
  virtual ~SuppressionRuntime() = default;
  [[nodiscard]] virtual std::expected<void, std::string> load_model() const = 0;
  [[nodiscard]] virtual std::expected<std::unique_ptr<SuppressionInstance>, std::string>
  create_instance(const SuppressorSettings& settings) const = 0;
};

// libspeexdsp's preprocessor, denoising only: hops of 480 samples, a window of
// two hops (the FFT size 960), no look-ahead.
const SuppressionRuntime& speexdsp_runtime();

// An instance with its hop H and its latency D = (FFT size − H) + look-ahead · H.
struct NoiseSuppressor {
  std::unique_ptr<SuppressionInstance> instance;
  size_t hop = 0;
  size_t delay = 0;
};

// A suppressor at the attenuation limit given (100 dB without one), or
// "noise suppression init failed: {}" with the runtime's text.
[[nodiscard]] std::expected<NoiseSuppressor, std::string> new_noise_suppressor(
    std::optional<float> attenuation_limit_db,
    const SuppressionRuntime& runtime = speexdsp_runtime());

// The enhanced samples, as many as the input and aligned with it: the input
// padded with zeros to whole hops past its end plus the latency, the first D
// outputs dropped. Failures: "noise suppression process failed: {}",
// "noise suppression input shape: {}".
[[nodiscard]] std::expected<std::vector<float>, std::string> suppress_noise(
    NoiseSuppressor& suppressor, std::span<const float> samples);

// Each channel of interleaved samples through a fresh suppressor, one after
// the other; the result interleaved as the input, whose length must be whole
// frames of at least one channel.
[[nodiscard]] std::expected<std::vector<float>, std::string> suppress_noise_per_channel(
    std::span<const float> samples, size_t channels, std::optional<float> attenuation_limit_db,
    const SuppressionRuntime& runtime = speexdsp_runtime());

// How many suppressors this process has set up.
uint64_t noise_suppressors_created();

}  // namespace vc
