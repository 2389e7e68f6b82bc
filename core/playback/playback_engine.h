// The playback engine: one start_audio_stream call plays the programme from a
// position through the default output device. A producer thread renders the
// programme into an AudioRing at the device rate, and the device callback
// drains it; both count what they move in the PlaybackClock, so the audio
// drives the position. There is no pause: releasing the handle stops the play.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/base/poison_mutex.h"
#include "core/edit/render_plan.h"
#include "core/media/audio_resample.h"
#include "core/media/audio_streams.h"
#include "core/playback/audio_output.h"
#include "core/playback/audio_ring.h"
#include "core/playback/playback_clock.h"
#include "core/playback/render_stream.h"

namespace vc {

// ---- PlaybackStartError --------------------------------------------------------

struct PlaybackSourceError {
  RenderStreamError cause;
  bool operator==(const PlaybackSourceError&) const = default;
};
struct NoOutputDevice {
  bool operator==(const NoOutputDevice&) const = default;
};
struct NoUsableOutputFormat {
  uint32_t wanted_rate = 0;  // the programme's
  bool operator==(const NoUsableOutputFormat&) const = default;
};
struct StreamBuildFailed {
  AudioOutputError cause;
  bool operator==(const StreamBuildFailed&) const = default;
};
struct StreamPlayFailed {
  AudioOutputError cause;
  bool operator==(const StreamPlayFailed&) const = default;
};

// "audio source error: <text>", "no default audio output device", "audio
// device has no usable output format (wanted 48000Hz)", "stream build failed:
// <text>", "stream play failed: <text>".
struct PlaybackStartError {
  std::variant<PlaybackSourceError, NoOutputDevice, NoUsableOutputFormat, StreamBuildFailed,
               StreamPlayFailed>
      cause;
  bool operator==(const PlaybackStartError&) const = default;
};
std::string playback_start_error_text(const PlaybackStartError& error);

// ---- The handle ----------------------------------------------------------------

// One started play. Releasing it raises stop_requested, lets go of the
// counters and drops the output stream; the producer ends by itself.
class PlaybackHandle {
 public:
  PlaybackHandle(std::unique_ptr<OutputStream> stream, PlaybackClock clock);
  PlaybackHandle(PlaybackHandle&&) noexcept = default;
  PlaybackHandle& operator=(PlaybackHandle&&) noexcept;
  ~PlaybackHandle();

  const PlaybackClock& clock() const { return clock_; }

 private:
  void release();
  std::unique_ptr<OutputStream> stream_;
  PlaybackClock clock_;
};

// ---- Starting a play -----------------------------------------------------------

// The output configuration for a programme rate: the first float range that
// holds the rate, used at it; else the float range with the highest maximum
// (the last of equals), used at its maximum; none without a float range.
std::optional<OutputStreamConfig> choose_output_config(std::span<const OutputConfigRange> ranges,
                                                       uint32_t programme_rate);

// Plays the plan's programme of the source from `start` (programme seconds)
// through the host's default output device. Blocks while the render stream
// opens, for the prefill (200 ms of audio, at most 3 s of waiting) and during
// device set-up. Playback uses one channel at the source's own rate.
[[nodiscard]] std::expected<PlaybackHandle, PlaybackStartError> start_audio_stream(
    AudioHost& host, const RenderPlan& plan, const std::filesystem::path& source,
    const AudioDecodeSpec& spec, const Rational& start);
[[nodiscard]] std::expected<PlaybackHandle, PlaybackStartError> start_audio_stream(
    const RenderPlan& plan, const std::filesystem::path& source, const AudioDecodeSpec& spec,
    const Rational& start);

// ---- The producer --------------------------------------------------------------

// Programme samples to the device rate, keeping the channel count; a
// resampler only when the rates differ.
struct OutputConverter {
  uint16_t channels = 1;
  uint32_t programme_rate = 1;
  uint32_t device_rate = 1;
  ResamplerPtr resampler;
};

// Throws InternalError when a needed resampler cannot be made.
OutputConverter make_output_converter(uint16_t channels, uint32_t programme_rate,
                                      uint32_t device_rate);

// Interleaved programme samples in, interleaved device-rate samples out.
std::vector<float> convert_for_output(OutputConverter& converter, std::span<const float> samples);

// Sample j of channel c lands at j × channels + c.
std::vector<float> interleave_planar_frame(const AVFrame& frame, int channels);

using RenderErrorSlot = PoisonMutex<std::optional<RenderStreamError>>;

// What the producer thread owns of one play.
struct ProducerState {
  AudioDecodeSpec spec;
  RenderStream stream;
  std::filesystem::path source;
  std::shared_ptr<AudioRing> ring;
  FlagCell stop_requested;
  CounterCell frames_produced;
  FlagCell producer_ended;
  std::shared_ptr<RenderErrorSlot> error_slot;
  uint64_t start_frame = 0;
  uint32_t device_rate = 1;
};

// Streams the programme into the ring until it ends, fails or is stopped,
// then flushes the resampler and sets producer_ended in every case.
void run_audio_producer(ProducerState state);

// Writes every sample while stop_requested is not raised, sleeping 10 ms
// whenever the ring is full and counting whole frames into frames_produced.
// False when a stop cut the write short.
bool write_into_ring(AudioRing& ring, std::span<const float> samples, uint16_t channels,
                     const std::atomic<bool>& stop_requested,
                     std::atomic<uint64_t>& frames_produced);

// ---- The device callback -------------------------------------------------------

// What the callback owns: everything allocated before the stream starts.
struct OutputCallbackState {
  std::vector<float> scratch = std::vector<float>(8192);
  std::shared_ptr<AudioRing> ring;
  CounterCell output_latency_frames;
  FlagCell producer_ended;
  CounterCell underrun_frames;
  CounterCell frames_played;
  uint16_t device_channels = 1;
  uint16_t programme_channels = 1;
  uint32_t device_rate = 1;
};

// Fills the device buffer from the ring; allocates nothing and takes no lock.
// Missing samples are silence, counted as underrun while the producer runs.
void fill_output_buffer(OutputCallbackState& state, std::span<float> out,
                        const OutputCallbackInfo& info);

}  // namespace vc
