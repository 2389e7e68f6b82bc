// The null host: one device whose stream calls the data callback once per
// buffer period, from a thread paced by the monotonic clock or from whoever
// runs its periods, and throws the samples away (after showing them to the
// capture, when there is one).
#include <chrono>
#include <thread>

#include "core/base/env.h"
#include "core/playback/audio_output.h"

namespace vc {

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock's epoch is arbitrary, so only differences between these values mean anything.
double seconds_since_epoch(Clock::time_point instant) {
  return std::chrono::duration<double>(instant.time_since_epoch()).count();
}

class NullOutputStream final : public OutputStream {
 public:
  // The buffer counts samples, not frames: 512 frames of 2 channels make 1024 floats. Its size is
  // read through settings_, which is declared and so initialised first, because the parameter has
  // been moved from by then.
  NullOutputStream(std::shared_ptr<const NullDeviceSettings> settings,
                   const OutputStreamConfig& config, OutputDataCallback data)
      : settings_(std::move(settings)),
        config_(config),
        data_(std::move(data)),
        buffer_(static_cast<size_t>(config.buffer_frames.value_or(settings_->default_buffer)) *
                config.channels) {}
  ~NullOutputStream() override {
    // Clearing the period takes the mutex that run_one holds during its call, so once this returns
    // no period driven from outside can still be using the stream.
    if (settings_->periods) settings_->periods->set_period({});
    if (thread_.joinable()) {
      thread_.request_stop();
      thread_.join();
    }
  }

  std::expected<void, AudioOutputError> play() override {
    if (settings_->play_error) return std::unexpected(*settings_->play_error);
    // With periods in the settings no thread starts, and sound advances only when run_one is
    // called. Otherwise the first play starts the thread, and a later one finds it joinable and
    // leaves it alone.
    if (settings_->periods) {
      settings_->periods->set_period([this] { run_period(); });
    } else if (!thread_.joinable()) {
      thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    }
    return {};
  }

 private:
  void run_period() {
    const double now = seconds_since_epoch(Clock::now());
    // The buffer is reused without clearing, so it still holds the last period's samples when the
    // callback gets it. The second time is when the samples would be heard, the latency after now.
    data_(buffer_, OutputCallbackInfo{now, now + settings_->latency_seconds});
    if (settings_->capture) settings_->capture(buffer_);
  }

  void run(const std::stop_token& stop) {
    const uint64_t frames = buffer_.size() / std::max<uint16_t>(config_.channels, 1);
    // 480 frames at 48000 Hz give a period of 10 ms. The lower bounds of 1 keep a zero channel
    // count or rate out of the divisions.
    const std::chrono::duration<double> period(static_cast<double>(frames) /
                                               std::max<uint32_t>(config_.sample_rate, 1));
    Clock::time_point next = Clock::now();
    while (!stop.stop_requested()) {
      run_period();
      // The deadline moves on from the previous deadline, not from the present, so the time spent
      // in the callback adds no drift. After a late period the sleep returns at once until the
      // loop has caught up. A stop is noticed only between periods, so the destructor may wait for
      // one.
      next += std::chrono::duration_cast<Clock::duration>(period);
      std::this_thread::sleep_until(next);
    }
  }

  std::shared_ptr<const NullDeviceSettings> settings_;
  OutputStreamConfig config_;
  OutputDataCallback data_;
  std::vector<float> buffer_;
  std::jthread thread_;
};

class NullOutputDevice final : public OutputDevice {
 public:
  explicit NullOutputDevice(NullDeviceSettings settings)
      : settings_(std::make_shared<const NullDeviceSettings>(std::move(settings))) {}

  std::expected<std::vector<OutputConfigRange>, AudioOutputError> supported_output_configs()
      override {
    if (settings_->config_error) return std::unexpected(*settings_->config_error);
    return settings_->configs;
  }

  std::expected<std::unique_ptr<OutputStream>, AudioOutputError> build_output_stream(
      const OutputStreamConfig& config, OutputDataCallback data, OutputErrorCallback) override {
    if (settings_->build_error) return std::unexpected(*settings_->build_error);
    return std::make_unique<NullOutputStream>(settings_, config, std::move(data));
  }

 private:
  // Shared with each stream built here, so a stream can outlive its device.
  std::shared_ptr<const NullDeviceSettings> settings_;
};

class NullAudioHost final : public AudioHost {
 public:
  explicit NullAudioHost(std::shared_ptr<OutputDevice> device) : device_(std::move(device)) {}
  std::shared_ptr<OutputDevice> default_output_device() override { return device_; }

 private:
  std::shared_ptr<OutputDevice> device_;
};

}  // namespace

bool NullDevicePeriods::run_one() {
  std::lock_guard hold(mutex_);
  if (!period_) return false;
  // Runs with the mutex held, which is what makes set_period wait for a running period. The period
  // must therefore not call set_period or run_one on the same object.
  period_();
  return true;
}

void NullDevicePeriods::set_period(std::function<void()> period) {
  std::lock_guard hold(mutex_);
  period_ = std::move(period);
}

std::unique_ptr<AudioHost> make_null_audio_host(NullDeviceSettings settings) {
  return std::make_unique<NullAudioHost>(std::make_shared<NullOutputDevice>(std::move(settings)));
}

std::unique_ptr<AudioHost> make_deviceless_audio_host() {
  // The host exists but its default device is null, which stands for a machine without an output.
  return std::make_unique<NullAudioHost>(nullptr);
}

AudioHost& default_audio_host() {
  // The variable is read once, on the first call, and the static's initialisation is thread-safe.
  // Later changes to the environment have no effect, and any value but "null" selects PortAudio.
  static const std::unique_ptr<AudioHost> host = [] {
    const auto choice = env_value("VELLUMCAST_AUDIO_OUTPUT");
    if (choice && *choice == "null") return make_null_audio_host({});
    return make_portaudio_host();
  }();
  return *host;
}

}  // namespace vc
