// The audio output layer: the default output device of the default host, its
// supported output configurations, and a 32-bit float output stream with a
// data callback and an error callback, started by play() and stopped by
// dropping it. PortAudio is the real host; the null host paces a thread by
// the monotonic clock for headless runs, or runs each period when a test asks.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vc {

enum class OutputSampleFormat { Float32, Int16, Int32 };

struct BufferSizeRange {
  uint32_t min_frames = 0;
  uint32_t max_frames = 0;
  bool operator==(const BufferSizeRange&) const = default;
};

// One supported output configuration: a channel count over a range of rates.
struct OutputConfigRange {
  uint16_t channels = 0;
  uint32_t min_rate = 0;
  uint32_t max_rate = 0;
  std::optional<BufferSizeRange> buffer_size;  // none: unknown
  OutputSampleFormat format = OutputSampleFormat::Float32;
  bool operator==(const OutputConfigRange&) const = default;
};

struct OutputStreamConfig {
  uint16_t channels = 0;
  uint32_t sample_rate = 0;
  std::optional<uint32_t> buffer_frames;  // none: the host's default
  bool operator==(const OutputStreamConfig&) const = default;
};

// Instants on the host's clock, in seconds: when the callback runs, and when
// its first sample will be heard.
struct OutputCallbackInfo {
  double callback_time = 0;
  double playback_time = 0;
};

// The library's failures, in its own words.
struct AudioOutputError {
  std::string text;
  bool operator==(const AudioOutputError&) const = default;
};

// Fills the whole interleaved buffer. It runs on the device's thread.
using OutputDataCallback = std::function<void(std::span<float>, const OutputCallbackInfo&)>;
using OutputErrorCallback = std::function<void(const AudioOutputError&)>;

// Dropping the stream stops it; the callbacks never run after that.
class OutputStream {
 public:
  virtual ~OutputStream() = default;
  [[nodiscard]] virtual std::expected<void, AudioOutputError> play() = 0;
};

class OutputDevice {
 public:
  virtual ~OutputDevice() = default;
  [[nodiscard]] virtual std::expected<std::vector<OutputConfigRange>, AudioOutputError>
  supported_output_configs() = 0;
  [[nodiscard]] virtual std::expected<std::unique_ptr<OutputStream>, AudioOutputError>
  build_output_stream(const OutputStreamConfig& config, OutputDataCallback data,
                      OutputErrorCallback error) = 0;
};

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  // None when the host has no default output device.
  virtual std::shared_ptr<OutputDevice> default_output_device() = 0;
};

// VELLUMCAST_AUDIO_OUTPUT=null selects the null host (a 48 kHz stereo device
// without latency); anything else PortAudio. Made on first use.
AudioHost& default_audio_host();

// ---- The null device -----------------------------------------------------------

// Runs a null stream's periods on the caller's thread, so that a test decides
// when the device asks for audio and no wall clock races the producer.
class NullDevicePeriods {
 public:
  // Runs one period of the playing stream: false when no stream plays.
  bool run_one();
  // The stream's side: its period while it plays, none once it is dropped
  // (which waits for a period that is running).
  void set_period(std::function<void()> period);

 private:
  std::mutex mutex_;
  std::function<void()> period_;  // the playing stream's, while it plays
};

struct NullDeviceSettings {
  std::vector<OutputConfigRange> configs = {
      {2, 8000, 192000, BufferSizeRange{64, 8192}, OutputSampleFormat::Float32}};
  double latency_seconds = 0;     // playback instant minus callback instant
  uint32_t default_buffer = 480;  // frames, when the range gives no buffer sizes
  // Set: periods run only through it. None: a thread runs them in real time.
  std::shared_ptr<NullDevicePeriods> periods;
  // Sees every buffer the callback filled, on the device's thread.
  std::function<void(std::span<const float>)> capture;
  std::optional<AudioOutputError> config_error;  // listing the configurations fails
  std::optional<AudioOutputError> build_error;
  std::optional<AudioOutputError> play_error;
};

std::unique_ptr<AudioHost> make_null_audio_host(NullDeviceSettings settings);
// A host without a default output device.
std::unique_ptr<AudioHost> make_deviceless_audio_host();

// ---- PortAudio -----------------------------------------------------------------

// PortAudio's default host; its device names which PCM the default output is.
std::unique_ptr<AudioHost> make_portaudio_host();
// The names of PortAudio's output devices, for the smoke test.
std::vector<std::string> portaudio_output_device_names();
// A host whose default output device is the PortAudio device of that name.
std::unique_ptr<AudioHost> make_portaudio_host_for_device(const std::string& name);

}  // namespace vc
