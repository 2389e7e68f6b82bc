/*
 * Starts a play on the caller's thread, feeds it from a detached producer thread and drains it in
 * the device callback. The producer decodes from the start frame, resamples when the rates differ
 * and writes interleaved samples into the ring; the callback reads them out, spreads them over the
 * device's channels and pads with silence. The threads share only the ring, the atomic cells of
 * the clock and an error slot, each held by shared pointers, so none depends on another's
 * lifetime. The producer must be running before the prefill wait, and the output stream is built
 * after it. Raising stop_requested is what makes the producer give up early.
 */
#include "core/playback/playback_engine.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <thread>

#include "core/base/overloaded.h"
#include "core/base/thread_name.h"

namespace vc {

namespace {

using namespace std::chrono_literals;

constexpr auto kPrefillDeadline = 3s;
constexpr auto kPrefillPoll = 2ms;
constexpr auto kRingFullBackOff = 10ms;

PlaybackStartError source_error(RenderStreamError error) {
  return PlaybackStartError{PlaybackSourceError{std::move(error)}};
}

// A non-negative double rounded into 64 bits; NaN and negatives give 0.
uint64_t saturate_u64(double value) {
  if (!(value > 0)) return 0;
  // The literal becomes 2^64 as a double, so each value that passes fits the cast, which would
  // otherwise be undefined. The cast drops the fraction; callers round first.
  if (value >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(value);
}

// floor(start × rate) with the den of a whole second counted as 1.
uint64_t start_frame_of(const Rational& start, uint32_t rate, uint64_t total_frames) {
  const i128 den = start.den < 2 ? 1 : start.den;
  // The product is taken in 128 bits before dividing: a start of 3/2 at 48000 Hz gives 144000 / 2
  // = frame 72000. Clamping to total_frames keeps the caller's subtraction of this frame from
  // going below zero.
  const i128 frame = std::max<i128>(i128{start.num} * rate / den, 0);
  return static_cast<uint64_t>(std::min<i128>(frame, total_frames));
}

AVChannelLayout default_layout(uint16_t channels) {
  AVChannelLayout layout{};
  av_channel_layout_default(&layout, channels);
  return layout;
}

// The ring-writing steps on converted programme samples; false once stopped.
bool feed_ring(ProducerState& state, OutputConverter& converter, std::span<const float> samples) {
  // The false result passes back through the sample callback of stream_playback_programme, which
  // is how a stop reaches the decoding walk.
  const std::vector<float> converted = convert_for_output(converter, samples);
  return write_into_ring(*state.ring, converted, state.stream.channels, *state.stop_requested,
                         *state.frames_produced);
}

// What the resampler still holds, interleaved.
std::vector<float> flush_resampler(OutputConverter& converter) {
  std::vector<float> flushed;
  const AVChannelLayout layout = default_layout(converter.channels);
  // A null input drains the resampler, with room for one second of output per call. The break on
  // an empty frame ends the loop even if the reported delay never reaches zero.
  while (swr_get_delay(converter.resampler.get(), converter.device_rate) > 0) {
    auto frame = convert_audio_frame(*converter.resampler, nullptr,
                                     std::max<int64_t>(converter.device_rate, 1),
                                     converter.device_rate, layout);
    if (!frame) throw InternalError("resampler flush failed: " + frame.error().text);
    if ((*frame)->nb_samples <= 0) break;
    const std::vector<float> part = interleave_planar_frame(**frame, converter.channels);
    flushed.insert(flushed.end(), part.begin(), part.end());
  }
  return flushed;
}

void store_render_error(RenderErrorSlot& slot, const RenderStreamError& error) {
  // With a poisoned slot the error is not stored, and start_audio_stream finds none to report.
  if (slot.poisoned()) return;
  *slot.lock() = error;
}

std::optional<RenderStreamError> take_render_error(RenderErrorSlot& slot) {
  if (slot.poisoned()) return std::nullopt;
  // The exchange empties the slot, so an error is handed out once.
  return std::exchange(*slot.lock(), std::nullopt);
}

// Device channel d of a programme frame: mono sounds on the first two
// channels, wider programmes copy one to one; the rest is silence.
float device_sample(const float* frame, uint16_t programme_channels, uint16_t d) {
  if (programme_channels == 1) return d < 2 ? frame[0] : 0.0f;
  return d < programme_channels ? frame[d] : 0.0f;
}

// Channel counts that differ: through the scratch buffer, whole frames at a time.
void spread_into_device_channels(OutputCallbackState& state, std::span<float> out) {
  // Both counts are raised to at least 1 because they are divisors below. For a mono programme on
  // a stereo device, out.size() 1024 asks for 512 frames; if the ring holds 300, 600 samples are
  // written, 424 become silence and 212 frames count as underrun.
  const uint16_t programme = std::max<uint16_t>(state.programme_channels, 1);
  const uint16_t device = std::max<uint16_t>(state.device_channels, 1);
  const size_t scratch_frames = state.scratch.size() / programme;
  size_t written = 0;
  while (true) {
    const size_t chunk = std::min(scratch_frames, (out.size() - written) / device);
    // Zero means the buffer is full or has less than one device frame left; the fill below covers
    // such a rest.
    if (chunk == 0) break;
    // Only whole programme frames are taken. Reading part of a frame would shift the channels of
    // everything after it. The producer can only add between this count and the read, so the
    // frames counted here are still there.
    const uint64_t whole = state.ring->filled() / programme;
    const size_t taken_frames = static_cast<size_t>(std::min<uint64_t>(whole, chunk));
    state.ring->read_some(std::span(state.scratch).first(taken_frames * programme));
    for (size_t j = 0; j < taken_frames; ++j) {
      const float* frame = state.scratch.data() + j * programme;
      for (uint16_t d = 0; d < device; ++d) {
        out[written + j * device + d] = device_sample(frame, programme, d);
      }
    }
    written += taken_frames * device;
    state.frames_played->fetch_add(taken_frames, std::memory_order_release);
    // A short chunk means the ring ran dry; the callback gives silence instead of waiting for
    // more.
    if (taken_frames < chunk) break;
  }
  std::fill(out.begin() + static_cast<ptrdiff_t>(written), out.end(), 0.0f);
  // Silence after the producer has ended is the programme's end, not an underrun.
  if (written < out.size() && !state.producer_ended->load(std::memory_order_acquire)) {
    state.underrun_frames->fetch_add((out.size() - written) / device, std::memory_order_release);
  }
}

}  // namespace

std::string playback_start_error_text(const PlaybackStartError& error) {
  return std::visit(
      Overloaded{
          [](const PlaybackSourceError& e) {
            return "audio source error: " + render_stream_error_text(e.cause);
          },
          [](const NoOutputDevice&) { return std::string("no default audio output device"); },
          [](const NoUsableOutputFormat& e) {
            return fmt::format("audio device has no usable output format (wanted {}Hz)",
                               e.wanted_rate);
          },
          [](const StreamBuildFailed& e) { return "stream build failed: " + e.cause.text; },
          [](const StreamPlayFailed& e) { return "stream play failed: " + e.cause.text; },
      },
      error.cause);
}

// ---- PlaybackHandle --------------------------------------------------------------

PlaybackHandle::PlaybackHandle(std::unique_ptr<OutputStream> stream, PlaybackClock clock)
    : stream_(std::move(stream)), clock_(std::move(clock)) {}

PlaybackHandle& PlaybackHandle::operator=(PlaybackHandle&& other) noexcept {
  if (this != &other) {
    // The play held so far is stopped before the other's stream and counters replace it.
    release();
    stream_ = std::move(other.stream_);
    clock_ = std::move(other.clock_);
  }
  return *this;
}

PlaybackHandle::~PlaybackHandle() {
  release();
}

void PlaybackHandle::release() {
  // The cells are null in a moved-from handle, whose destructor still comes through here. After
  // this call the clock holds null cells, so clock_position and its siblings must not be given it.
  if (clock_.stop_requested) clock_.stop_requested->store(true, std::memory_order_release);
  clock_ = PlaybackClock{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  stream_.reset();
}

// ---- Starting --------------------------------------------------------------------

std::optional<OutputStreamConfig> choose_output_config(std::span<const OutputConfigRange> ranges,
                                                       uint32_t programme_rate) {
  const OutputConfigRange* chosen = nullptr;
  uint32_t rate = programme_rate;
  for (const OutputConfigRange& range : ranges) {
    if (range.format == OutputSampleFormat::Float32 && range.min_rate <= programme_rate &&
        programme_rate <= range.max_rate) {
      chosen = &range;
      break;
    }
  }
  if (chosen == nullptr) {
    for (const OutputConfigRange& range : ranges) {
      if (range.format != OutputSampleFormat::Float32) continue;
      // With >= a later range of equal maximum replaces the earlier one. A 192000 Hz programme on
      // float ranges ending at 48000 and 96000 gets the second, at 96000.
      if (chosen == nullptr || range.max_rate >= chosen->max_rate) chosen = &range;
    }
    if (chosen == nullptr) return std::nullopt;
    rate = chosen->max_rate;
  }
  std::optional<uint32_t> buffer;
  // The smallest buffer the range allows is requested; without a stated size the choice is left
  // unset.
  if (chosen->buffer_size) buffer = chosen->buffer_size->min_frames;
  return OutputStreamConfig{chosen->channels, rate, buffer};
}

std::expected<PlaybackHandle, PlaybackStartError> start_audio_stream(
    AudioHost& host, const RenderPlan& plan, const std::filesystem::path& source,
    const AudioDecodeSpec& spec, const Rational& start) {
  // The source is opened before the device is looked up, so a bad source is reported even when
  // there is no output device.
  auto stream = open_render_stream(plan, source, spec);
  if (!stream) return std::unexpected(source_error(std::move(stream.error())));
  const uint32_t programme_rate = stream->sample_rate;
  const uint16_t channels = stream->channels;
  const uint64_t start_frame = start_frame_of(start, programme_rate, stream->total_frames);
  uint64_t remaining = stream->total_frames - start_frame;

  const std::shared_ptr<OutputDevice> device = host.default_output_device();
  if (!device) return std::unexpected(PlaybackStartError{NoOutputDevice{}});
  const auto ranges = device->supported_output_configs();
  if (!ranges) return std::unexpected(PlaybackStartError{NoOutputDevice{}});
  const std::optional<OutputStreamConfig> config = choose_output_config(*ranges, programme_rate);
  if (!config) return std::unexpected(PlaybackStartError{NoUsableOutputFormat{programme_rate}});
  const uint32_t device_rate = config->sample_rate;
  if (device_rate != programme_rate) {
    // From here remaining counts device frames: 96000 frames at 48000 Hz become 88200 at 44100 Hz.
    // The clock and the prefill target both need this unit.
    remaining = saturate_u64(std::round(static_cast<double>(remaining) * device_rate /
                                        static_cast<double>(programme_rate)));
  }

  PlaybackClock clock;
  clock.total_frames = remaining;
  clock.start = start;
  clock.device_rate = device_rate;
  auto ring = std::make_shared<AudioRing>(audio_ring_capacity(channels, device_rate));
  auto error_slot = std::make_shared<RenderErrorSlot>("playback error slot poisoned");

  // The thread gets its own state and shares the cells, so it outlives a failed start. Each later
  // error return must therefore raise stop_requested, or the producer would go on sleeping on a
  // full ring that nobody drains.
  std::thread(run_audio_producer, ProducerState{spec, *stream, source, ring, clock.stop_requested,
                                                clock.frames_produced, clock.producer_ended,
                                                error_slot, start_frame, device_rate})
      .detach();

  // The ring counts samples, hence the factor: 48000 Hz mono waits for 9600 samples. A shorter
  // rest lowers the target, and a start at the end needs no wait.
  const uint64_t target = std::min<uint64_t>(remaining, device_rate / 5) * channels;
  const auto deadline = std::chrono::steady_clock::now() + kPrefillDeadline;
  while (ring->filled() < target && !clock.producer_ended->load(std::memory_order_acquire) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kPrefillPoll);
  }
  // A render error fails the start only when no frame was produced. After a later error, the audio
  // already made is still played. Ending with no frames and no error also goes on to open the
  // device.
  if (clock.producer_ended->load(std::memory_order_acquire) &&
      clock.frames_produced->load(std::memory_order_acquire) == 0) {
    if (auto failure = take_render_error(*error_slot)) {
      clock.stop_requested->store(true, std::memory_order_release);
      return std::unexpected(source_error(std::move(*failure)));
    }
  }

  auto callback = std::make_shared<OutputCallbackState>();
  callback->ring = ring;
  callback->output_latency_frames = clock.output_latency_frames;
  callback->producer_ended = clock.producer_ended;
  callback->underrun_frames = clock.underrun_frames;
  callback->frames_played = clock.frames_played;
  callback->device_channels = config->channels;
  callback->programme_channels = channels;
  callback->device_rate = device_rate;
  // The lambda holds the callback state by shared pointer, so the state lives as long as the
  // stream keeps the callback.
  auto output = device->build_output_stream(
      *config,
      [callback](std::span<float> out, const OutputCallbackInfo& info) {
        fill_output_buffer(*callback, out, info);
      },
      [](const AudioOutputError& error) {
        fmt::print(stderr, "[playback_engine] audio stream error: {}\n", error.text);
      });
  if (!output) {
    clock.stop_requested->store(true, std::memory_order_release);
    return std::unexpected(PlaybackStartError{StreamBuildFailed{std::move(output.error())}});
  }
  if (auto played = (*output)->play(); !played) {
    clock.stop_requested->store(true, std::memory_order_release);
    output->reset();
    return std::unexpected(PlaybackStartError{StreamPlayFailed{std::move(played.error())}});
  }
  return PlaybackHandle(std::move(*output), std::move(clock));
}

std::expected<PlaybackHandle, PlaybackStartError> start_audio_stream(
    const RenderPlan& plan, const std::filesystem::path& source, const AudioDecodeSpec& spec,
    const Rational& start) {
  return start_audio_stream(default_audio_host(), plan, source, spec, start);
}

// ---- The producer ----------------------------------------------------------------

OutputConverter make_output_converter(uint16_t channels, uint32_t programme_rate,
                                      uint32_t device_rate) {
  OutputConverter converter{channels, programme_rate, device_rate, nullptr};
  if (channels == 0 || programme_rate == device_rate) return converter;
  AVChannelLayout layout = default_layout(channels);
  SwrContext* resampler = nullptr;
  if (swr_alloc_set_opts2(&resampler, &layout, AV_SAMPLE_FMT_FLTP, static_cast<int>(device_rate),
                          &layout, AV_SAMPLE_FMT_FLTP, static_cast<int>(programme_rate), 0,
                          nullptr) < 0 ||
      swr_init(resampler) < 0) {
    // Reached when either allocation or initialisation fails; swr_free accepts a null context, so
    // one path serves both.
    swr_free(&resampler);
    throw InternalError(
        fmt::format("could not make a resampler from {} Hz to {} Hz", programme_rate, device_rate));
  }
  converter.resampler.reset(resampler);
  return converter;
}

std::vector<float> convert_for_output(OutputConverter& converter, std::span<const float> samples) {
  // Without a resampler the samples are copied unchanged; this also covers a channel count of 0,
  // so the division below never sees it.
  if (!converter.resampler) return {samples.begin(), samples.end()};
  if (samples.empty()) return {};
  const uint16_t channels = converter.channels;
  const size_t frames = samples.size() / channels;
  FramePtr input(av_frame_alloc());
  if (!input) throw std::bad_alloc();
  input->format = AV_SAMPLE_FMT_FLTP;
  input->nb_samples = static_cast<int>(frames);
  input->sample_rate = static_cast<int>(converter.programme_rate);
  av_channel_layout_default(&input->ch_layout, channels);
  if (av_frame_get_buffer(input.get(), 0) < 0) throw std::bad_alloc();
  for (uint16_t c = 0; c < channels; ++c) {
    auto* plane = reinterpret_cast<float*>(input->extended_data[c]);
    // Splits the interleaved input into one plane per channel: in stereo, sample 7 is frame 3 of
    // channel 1.
    for (size_t j = 0; j < frames; ++j) plane[j] = samples[j * channels + c];
  }
  // The resampler may keep back some input, so one call can return fewer frames than the rate
  // ratio suggests. The rest comes with later calls or the final flush, which is why one converter
  // serves the whole play.
  auto output = convert_audio_frame(
      *converter.resampler, input.get(),
      resampled_frame_capacity(converter.device_rate, static_cast<int64_t>(frames),
                               converter.programme_rate),
      converter.device_rate, input->ch_layout);
  if (!output) throw InternalError("resampling for output failed: " + output.error().text);
  return interleave_planar_frame(**output, channels);
}

std::vector<float> interleave_planar_frame(const AVFrame& frame, int channels) {
  std::vector<float> interleaved;
  append_interleaved(frame, channels, 0, frame.nb_samples, interleaved);
  return interleaved;
}

bool write_into_ring(AudioRing& ring, std::span<const float> samples, uint16_t channels,
                     const std::atomic<bool>& stop_requested,
                     std::atomic<uint64_t>& frames_produced) {
  size_t written = 0;
  while (written < samples.size()) {
    // The flag is checked before each attempt, so a stop is noticed within about one back-off
    // sleep even when the ring stays full.
    if (stop_requested.load(std::memory_order_acquire)) return false;
    const uint64_t stored = ring.write_some(samples.subspan(written));
    if (stored == 0) {
      std::this_thread::sleep_for(kRingFullBackOff);
      continue;
    }
    written += stored;
    // The ring reports samples, the counter holds frames: 960 stored stereo samples add 480.
    frames_produced.fetch_add(stored / std::max<uint16_t>(channels, 1), std::memory_order_release);
  }
  return true;
}

void run_audio_producer(ProducerState state) {
  set_current_thread_name("audio-stream-producer");
  OutputConverter converter =
      make_output_converter(state.stream.channels, state.stream.sample_rate, state.device_rate);
  const auto walked = stream_playback_programme(
      state.stream, state.source, state.spec, state.start_frame,
      [&](std::span<const float> samples) { return feed_ring(state, converter, samples); });
  // The held tail is flushed only after a walk without error. If a stop ended the walk,
  // write_into_ring returns before storing anything.
  if (walked && converter.resampler) {
    const std::vector<float> flushed = flush_resampler(converter);
    write_into_ring(*state.ring, flushed, state.stream.channels, *state.stop_requested,
                    *state.frames_produced);
  }
  if (!walked) {
    fmt::print(stderr, "[playback_engine] streaming decode error: {}\n",
               render_stream_error_text(walked.error()));
    store_render_error(*state.error_slot, walked.error());
  }
  // This store must stay last. Its release order lets a reader that sees the flag also see the
  // final frames_produced and any stored error, on which the prefill check and playback_has_ended
  // rely.
  state.producer_ended->store(true, std::memory_order_release);
}

// ---- The device callback -----------------------------------------------------------

void fill_output_buffer(OutputCallbackState& state, std::span<float> out,
                        const OutputCallbackInfo& info) {
  // The gap between the two times is the delay until this buffer is heard: 0.05 s at 48000 Hz
  // stores 2400 frames. If the playback time is the earlier one, or the result is NaN, the
  // previous latency stays.
  if (info.playback_time >= info.callback_time) {
    const double latency =
        std::round(state.device_rate * (info.playback_time - info.callback_time));
    if (!std::isnan(latency)) {
      state.output_latency_frames->store(saturate_u64(latency), std::memory_order_release);
    }
  }
  if (state.device_channels != state.programme_channels) {
    spread_into_device_channels(state, out);
    return;
  }
  const uint16_t channels = std::max<uint16_t>(state.device_channels, 1);
  // Equal channel counts need no scratch buffer; the ring is read straight into the device buffer.
  const uint64_t taken = state.ring->read_some(out);
  std::fill(out.begin() + static_cast<ptrdiff_t>(taken), out.end(), 0.0f);
  if (taken < out.size() && !state.producer_ended->load(std::memory_order_acquire)) {
    state.underrun_frames->fetch_add((out.size() - taken) / channels, std::memory_order_release);
  }
  // Only samples taken from the ring count as played, so padding with silence does not move the
  // clock.
  state.frames_played->fetch_add(taken / channels, std::memory_order_release);
}

}  // namespace vc
