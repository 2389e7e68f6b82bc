// The PortAudio host. PortAudio lists no configurations, so they are found by
// asking Pa_IsFormatSupported for float output at each common rate, stereo
// before mono; the latency is outputBufferDacTime − currentTime.
#include <portaudio.h>

#include <array>

#include "core/playback/audio_output.h"

namespace vc {

namespace {

constexpr std::array<uint32_t, 10> kCommonRates = {8000,  11025, 16000, 22050, 32000,
                                                   44100, 48000, 88200, 96000, 192000};
// Stereo comes first so that supported_output_configs lists the stereo rates ahead of the mono
// ones.
constexpr std::array<uint16_t, 2> kChannelChoices = {2, 1};

AudioOutputError portaudio_error(PaError code) {
  return AudioOutputError{Pa_GetErrorText(code)};
}

// Initialised once and kept for the process: streams may outlive any one host.
std::expected<void, AudioOutputError> init_portaudio() {
  // The static runs Pa_Initialize on the first call alone, and concurrent first callers wait for
  // it. A failure is stored as well, so later calls return the same error without trying again.
  static const PaError status = Pa_Initialize();
  if (status != paNoError) return std::unexpected(portaudio_error(status));
  return {};
}

// PortAudio holds this object's address as the callback's user pointer, so the object must stay in
// place while its stream is open; the deleted copies also rule out moves.
class PortAudioStream final : public OutputStream {
 public:
  PortAudioStream(uint16_t channels, OutputDataCallback data)
      : channels_(channels), data_(std::move(data)) {}
  // A null stream_ means that open failed or never ran. Otherwise the stream is aborted, dropping
  // queued audio, and closed before data_ is destroyed, so the callback cannot reach a dead
  // member.
  ~PortAudioStream() override {
    if (stream_ == nullptr) return;
    Pa_AbortStream(stream_);
    Pa_CloseStream(stream_);
  }
  PortAudioStream(const PortAudioStream&) = delete;
  PortAudioStream& operator=(const PortAudioStream&) = delete;

  // Must succeed before play, which passes stream_ to Pa_StartStream.
  std::expected<void, AudioOutputError> open(PaDeviceIndex device,
                                             const OutputStreamConfig& config) {
    PaStreamParameters output{};
    output.device = device;
    output.channelCount = config.channels;
    output.sampleFormat = paFloat32;
    output.suggestedLatency = Pa_GetDeviceInfo(device)->defaultLowOutputLatency;
    // With no buffer_frames, PortAudio picks the block size and may vary it between calls, so the
    // callback sizes its span from the frame count it is given.
    const PaError opened = Pa_OpenStream(
        &stream_, nullptr, &output, config.sample_rate,
        config.buffer_frames.value_or(paFramesPerBufferUnspecified), paNoFlag, &callback, this);
    if (opened != paNoError) {
      // Keeps the destructor from aborting and closing a handle that was not opened.
      stream_ = nullptr;
      return std::unexpected(portaudio_error(opened));
    }
    return {};
  }

  std::expected<void, AudioOutputError> play() override {
    const PaError started = Pa_StartStream(stream_);
    if (started != paNoError) return std::unexpected(portaudio_error(started));
    return {};
  }

 private:
  // Runs in PortAudio's audio context, so data_ must return quickly and not block.
  static int callback(const void*, void* output, unsigned long frames,
                      const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags, void* user) {
    auto& self = *static_cast<PortAudioStream*>(user);
    // Samples are interleaved, so 512 stereo frames make a span of 1024 floats. channels_ has to
    // equal the channelCount given to open, or the span would not match the buffer.
    const std::span out(static_cast<float*>(output), frames * self.channels_);
    self.data_(out, OutputCallbackInfo{time->currentTime, time->outputBufferDacTime});
    return paContinue;
  }

  uint16_t channels_;
  OutputDataCallback data_;
  PaStream* stream_ = nullptr;
};

class PortAudioDevice final : public OutputDevice {
 public:
  explicit PortAudioDevice(PaDeviceIndex device) : device_(device) {}

  // Each accepted pair becomes a range whose two rates are equal, since single rates are what was
  // tested. A stereo device accepting all ten rates yields 20 entries; one accepting none yields
  // an empty list, not an error.
  std::expected<std::vector<OutputConfigRange>, AudioOutputError> supported_output_configs()
      override {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device_);
    if (info == nullptr) return std::unexpected(portaudio_error(paInvalidDevice));
    std::vector<OutputConfigRange> configs;
    for (const uint16_t channels : kChannelChoices) {
      if (channels > info->maxOutputChannels) continue;
      PaStreamParameters output{};
      output.device = device_;
      output.channelCount = channels;
      output.sampleFormat = paFloat32;
      output.suggestedLatency = info->defaultLowOutputLatency;
      for (const uint32_t rate : kCommonRates) {
        if (Pa_IsFormatSupported(nullptr, &output, rate) == paFormatIsSupported) {
          configs.push_back({channels, rate, rate, std::nullopt, OutputSampleFormat::Float32});
        }
      }
    }
    return configs;
  }

  // PortAudio reports no errors while a stream runs, so the error callback
  // has nothing to hear.
  std::expected<std::unique_ptr<OutputStream>, AudioOutputError> build_output_stream(
      const OutputStreamConfig& config, OutputDataCallback data, OutputErrorCallback) override {
    // The stream is on the heap before open passes its address to PortAudio, so moving the
    // unique_ptr to the caller leaves that address valid. It stays silent until play.
    auto stream = std::make_unique<PortAudioStream>(config.channels, std::move(data));
    if (auto opened = stream->open(device_, config); !opened) {
      return std::unexpected(opened.error());
    }
    return stream;
  }

 private:
  PaDeviceIndex device_;
};

class PortAudioHost final : public AudioHost {
 public:
  explicit PortAudioHost(std::optional<std::string> device_name)
      : device_name_(std::move(device_name)) {}

  // Null covers failed initialisation, no default device and an unmatched name alike.
  std::shared_ptr<OutputDevice> default_output_device() override {
    if (!init_portaudio()) return nullptr;
    if (!device_name_) {
      const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
      if (device == paNoDevice) return nullptr;
      return std::make_shared<PortAudioDevice>(device);
    }
    // The name must match exactly, the first match wins, and there is no fallback to the default
    // device. A negative count, PortAudio's error result, ends the loop at once.
    for (PaDeviceIndex device = 0; device < Pa_GetDeviceCount(); ++device) {
      const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
      if (info != nullptr && info->maxOutputChannels > 0 && *device_name_ == info->name) {
        return std::make_shared<PortAudioDevice>(device);
      }
    }
    return nullptr;
  }

 private:
  std::optional<std::string> device_name_;
};

}  // namespace

std::unique_ptr<AudioHost> make_portaudio_host() {
  return std::make_unique<PortAudioHost>(std::nullopt);
}

// The name is not checked here; an unknown one shows up as a null device from
// default_output_device.
std::unique_ptr<AudioHost> make_portaudio_host_for_device(const std::string& name) {
  return std::make_unique<PortAudioHost>(name);
}

// Uses the same output-channel test as the lookup by name, and keeps duplicate names. Failed
// initialisation gives an empty list.
std::vector<std::string> portaudio_output_device_names() {
  std::vector<std::string> names;
  if (!init_portaudio()) return names;
  for (PaDeviceIndex device = 0; device < Pa_GetDeviceCount(); ++device) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    if (info != nullptr && info->maxOutputChannels > 0) names.emplace_back(info->name);
  }
  return names;
}

}  // namespace vc
