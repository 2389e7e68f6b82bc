/*
 * Decodes the audio of a media file into interleaved floats at a chosen rate and channel count,
 * either for a time range or for the whole stream. Both ways open the input and decoder, then the
 * resampler, run one packet loop with a frame handler, and drain the resampler if nothing stopped
 * the loop. The first timestamp fixes where the samples lie in time; later ones are not consulted.
 * The remaining functions wrap these two with sinks that collect, measure or write the samples,
 * and a sink returning false ends the decode early.
 */
#include "core/media/audio_decode.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/media/media_open.h"

namespace vc {

namespace {

__extension__ typedef __int128 i128;

constexpr int64_t kMaxSample = std::numeric_limits<int64_t>::max();

// Clamping before the cast keeps a huge time at the end of the 64-bit range instead of letting it
// wrap to the other sign.
int64_t saturate_i64(i128 value) {
  return static_cast<int64_t>(
      std::clamp<i128>(value, std::numeric_limits<int64_t>::min(), kMaxSample));
}

// floor(rate × time) for a non-negative exact time.
int64_t sample_at(const Rational& time, uint32_t rate) {
  // Integer division truncates toward zero, which equals the floor only for non-negative values.
  // For example 1/3 s at 44100 gives 14700; the denominator must not be 0.
  return saturate_i64(i128{time.num} * rate / time.den);
}

// floor(rate × t) for a frame's timestamp, t in double precision as
// tb.num × pts / max(tb.den, 1); NaN gives 0.
int64_t sample_of_timestamp(int64_t pts, AVRational time_base, uint32_t rate) {
  const double t = static_cast<double>(time_base.num) * static_cast<double>(pts) /
                   static_cast<double>(std::max(time_base.den, 1));
  const double f = std::floor(static_cast<double>(rate) * t);
  if (std::isnan(f)) return 0;
  // The literal is 2 to the power of 63, the first double beyond int64_t. Casting a value outside
  // the type's range is undefined, so both ends are handled before the cast.
  if (f >= 9.2233720368547758e18) return kMaxSample;
  if (f <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(f);
}

// The output sample a frame starts at, from its packet's timestamp. A frame
// shorter than its packet lost its front to the decoder's start skip (Opus
// skips its pre-skip again after a seek), so it starts that much later. A
// time base coarser than a sample (Matroska's milliseconds) rounds a packet's
// start by up to half a tick; there the start is put back on the codec's
// frame grid, which begins at minus the encoder's padding, when a grid point
// lies within that rounding.
int64_t anchor_sample(const AVFrame& frame, const AVStream& stream, const AVCodecContext& decoder,
                      uint32_t rate) {
  const AVRational tb = stream.time_base;
  const double decoder_rate = std::max(decoder.sample_rate, 0);
  const double per_tick = decoder_rate * tb.num / std::max(tb.den, 1);
  const double packet_samples = static_cast<double>(frame.pkt_duration) * per_tick;
  // Without a decoder rate, or with a packet duration that is missing or shorter than the frame,
  // there is no lost front to work out, and the timestamp alone decides.
  if (decoder_rate == 0 || packet_samples < frame.nb_samples || packet_samples <= 0) {
    return sample_of_timestamp(frame.pts, tb, rate);
  }
  double start = static_cast<double>(frame.pts) * per_tick;
  if (per_tick > 1.0) {
    // The padding sets where the grid begins; the decoder's delay stands in when the stream gives
    // none.
    const double padding =
        stream.codecpar->initial_padding > 0 ? stream.codecpar->initial_padding : decoder.delay;
    // At 48000 Hz with millisecond ticks a tick is 48 samples. A 960-sample packet with padding
    // 312 and timestamp 14 starts at 672; the nearest grid point is 648, which is 24 away and
    // within the 24.5 allowed.
    const double on_grid =
        std::round((start + padding) / packet_samples) * packet_samples - padding;
    if (std::fabs(on_grid - start) <= per_tick / 2 + 0.5) start = on_grid;
  }
  // A first packet on the grid at -312 whose frame kept 648 of 960 samples moves up by 312 and so
  // starts at 0.
  start += packet_samples - frame.nb_samples;
  // The position is rounded in decoder samples before it is scaled, so a tiny floating-point error
  // just below a whole sample does not make the floor lose one.
  const double f = std::floor(std::round(start) * rate / decoder_rate);
  if (std::isnan(f)) return 0;
  return saturate_i64(static_cast<i128>(std::clamp(f, -9e18, 9e18)));
}

// The last entry at or before the time, by bisection.
std::optional<Rational> last_at_or_before(const std::vector<Rational>& times,
                                          const Rational& time) {
  // The times must be sorted in ascending order. With 0, 2 and 4, a time of 3 or 2 gives 2, and a
  // time before 0 gives nothing.
  const auto after = std::upper_bound(times.begin(), times.end(), time);
  if (after == times.begin()) return std::nullopt;
  return *(after - 1);
}

// Why setting a decode up failed, in the range decode's words (a missing
// best stream is its own case there); the stream decode retells it.
using SetupError = AudioRangeError;

// Everything one decode holds open. stream points into input, so it is valid only while input
// lives. Members are destroyed in reverse order, which releases the resampler and the decoder
// before the input. Copying is off because the destructor releases the channel layout, and two
// copies could release the same one.
struct OpenedDecode {
  MediaInput input;
  AVStream* stream = nullptr;
  CodecContextPtr decoder;
  ResamplerPtr resampler;
  AVChannelLayout output_layout{};
  uint32_t rate = 0;
  uint16_t channels = 1;
  int decoder_channels = 0;
  uint32_t decoder_rate = 0;
  uint64_t skipped_packets = 0;

  OpenedDecode() = default;
  OpenedDecode(const OpenedDecode&) = delete;
  OpenedDecode& operator=(const OpenedDecode&) = delete;
  ~OpenedDecode() { av_channel_layout_uninit(&output_layout); }

  AudioDecoded decoded() const { return AudioDecoded{{rate, channels}, skipped_packets}; }
};

// Steps of both families up to the seek: open, choose the stream, open its
// decoder. A missing best stream is told apart for the range decode.
std::expected<void, SetupError> open_decode(OpenedDecode& d, const std::filesystem::path& path,
                                            std::optional<int64_t> stream_index) {
  init_ffmpeg();
  std::expected<MediaInput, FfmpegError> input = open_input_with_probe_limits(path);
  if (!input) return std::unexpected(AudioRangeError{input.error()});
  d.input = std::move(*input);
  std::expected<AVStream*, AudioStreamError> stream = find_audio_stream(*d.input, stream_index);
  if (!stream) {
    if (std::holds_alternative<NoAudioStream>(stream.error().cause)) {
      return std::unexpected(AudioRangeError{NoAudioStream{}});
    }
    return std::unexpected(AudioRangeError{stream.error()});
  }
  d.stream = *stream;
  std::expected<CodecContextPtr, FfmpegError> decoder = open_audio_decoder(*d.stream);
  if (!decoder) return std::unexpected(AudioRangeError{decoder.error()});
  d.decoder = std::move(*decoder);
  d.decoder_channels = d.decoder->ch_layout.nb_channels;
  d.decoder_rate = static_cast<uint32_t>(std::max(d.decoder->sample_rate, 0));
  return {};
}

// The output format and the resampler into it.
std::expected<void, FfmpegError> open_output(OpenedDecode& d, const AudioDecodeSpec& spec) {
  // Without a requested rate the output keeps the decoder's own, so open_decode has to run first.
  // A request for 0 channels is taken as mono.
  d.rate = spec.sample_rate.value_or(d.decoder_rate);
  d.channels = std::max<uint16_t>(spec.channels, 1);
  av_channel_layout_default(&d.output_layout, d.channels);
  std::expected<ResamplerPtr, FfmpegError> resampler =
      open_resampler(*d.decoder, d.rate, d.output_layout);
  if (!resampler) return std::unexpected(resampler.error());
  d.resampler = std::move(*resampler);
  return {};
}

// Handles one decoded frame; false stops the decode.
using FrameHandler = std::function<std::expected<bool, FfmpegError>(AVFrame&)>;

// Receives every frame the decoder has ready. Receive errors only end this
// packet's frames.
std::expected<bool, FfmpegError> receive_frames(OpenedDecode& d, AVFrame& frame,
                                                const FrameHandler& handle) {
  // A nonzero result also covers the ordinary cases, where the decoder needs another packet or has
  // been drained.
  while (avcodec_receive_frame(d.decoder.get(), &frame) == 0) {
    const std::expected<void, FfmpegError> labelled =
        label_decoded_frame(frame, d.decoder_channels);
    const std::expected<bool, FfmpegError> go_on =
        labelled ? handle(frame) : std::unexpected(labelled.error());
    // Released before the result is looked at, so the one reused frame is empty on each way out. A
    // handler must copy what it wants to keep.
    av_frame_unref(&frame);
    if (!go_on || !*go_on) return go_on;
  }
  return true;
}

// The packet loop and the end of stream. False when the handler stopped.
std::expected<bool, FfmpegError> decode_packets(OpenedDecode& d, const FrameHandler& handle) {
  // One packet and one frame serve the whole loop, so each must be unreferenced before it is
  // filled again.
  PacketPtr packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  if (!packet || !frame) return std::unexpected(ffmpeg_error(AVERROR(ENOMEM)));
  for (;;) {
    const int read = av_read_frame(d.input.get(), packet.get());
    if (read == AVERROR_EOF) break;
    if (read < 0) return std::unexpected(ffmpeg_error(read));
    if (packet->stream_index != d.stream->index) {
      av_packet_unref(packet.get());
      continue;
    }
    const int sent = avcodec_send_packet(d.decoder.get(), packet.get());
    // The decoder keeps its own reference to the data it needs, so the packet can be released
    // whether or not the send succeeded.
    av_packet_unref(packet.get());
    if (sent == AVERROR_INVALIDDATA) {
      // One damaged packet costs its own samples, not the whole decode.
      ++d.skipped_packets;
      continue;
    }
    if (sent < 0) return std::unexpected(ffmpeg_error(sent));
    std::expected<bool, FfmpegError> go_on = receive_frames(d, *frame, handle);
    if (!go_on || !*go_on) return go_on;
  }
  // A null packet tells the decoder that the stream has ended; frames it held back for delay then
  // come out through the last receive_frames call.
  if (const int flushed = avcodec_send_packet(d.decoder.get(), nullptr); flushed < 0) {
    return std::unexpected(ffmpeg_error(flushed));
  }
  return receive_frames(d, *frame, handle);
}

// What the resampler still holds, frame by frame, until it gives 0 samples
// or the handler stops.
std::expected<void, FfmpegError> drain_resampler(
    OpenedDecode& d, const std::function<bool(const AVFrame&)>& handle) {
  for (;;) {
    // A null input frame asks for the samples still buffered. The capacity is one second of
    // output, at least 1, and the loop repeats in case more is held.
    std::expected<FramePtr, FfmpegError> drained = convert_audio_frame(
        *d.resampler, nullptr, std::max<uint32_t>(d.rate, 1), d.rate, d.output_layout);
    if (!drained) return std::unexpected(drained.error());
    if ((*drained)->nb_samples == 0 || !handle(**drained)) return {};
  }
}

// open_decode fails with an FFmpeg error, an AudioStreamError or NoAudioStream, so whatever is
// left after the two checks is the missing stream.
AudioStreamError stream_setup_error(const SetupError& error) {
  if (const auto* stream = std::get_if<AudioStreamError>(&error.cause)) return *stream;
  if (const auto* ffmpeg = std::get_if<FfmpegError>(&error.cause)) return AudioStreamError{*ffmpeg};
  return AudioStreamError{NoAudioStream{}};
}

}  // namespace

// Seeks to an indexed point at or before start, decodes from there and trims to the exact samples.
// The sink sees non-empty chunks only, and its span is valid just during the call because the
// buffer is reused.
std::expected<AudioDecoded, AudioRangeError> decode_audio_range(
    const std::filesystem::path& path, const MediaIndex& index, const Rational& start,
    const Rational& end, const AudioDecodeSpec& spec, const AudioChunkSink& sink) {
  if (start >= end) return std::unexpected(AudioRangeError{EmptyRange{}});
  // Audio packet times are preferred as the nearer entry points; video keyframes serve when no
  // audio packet lies at or before start, and a default Rational when neither list has one.
  std::optional<Rational> seek_time = last_at_or_before(index.audio_packets, start);
  if (!seek_time) seek_time = last_at_or_before(index.video_keyframes, start);
  const Rational seek = seek_time.value_or(Rational{});
  const int64_t seek_micros = sample_at(seek, 1000000);

  OpenedDecode d;
  if (auto opened = open_decode(d, path, spec.stream_index); !opened) {
    return std::unexpected(opened.error());
  }
  // A container without an index of its own (MP3, ADTS) seeks by estimate
  // and can land a frame or more late, where a bit reservoir still decodes
  // to silence; starting half a second earlier costs little and the
  // timestamps put the samples in place.
  const bool estimated = (d.input->iformat->flags & AVFMT_GENERIC_INDEX) != 0;
  const int64_t target = estimated ? std::max<int64_t>(0, seek_micros - 500000) : seek_micros;
  // Stream index -1 makes the times microseconds. The target is also the upper limit, since
  // landing after it would lose the front of the range.
  const int sought =
      avformat_seek_file(d.input.get(), -1, std::numeric_limits<int64_t>::min(), target, target, 0);
  if (sought < 0) return std::unexpected(AudioRangeError{ffmpeg_error(sought)});
  // The decoder must forget its state from before the seek, or old data would mix into the first
  // frames.
  avcodec_flush_buffers(d.decoder.get());
  if (auto output = open_output(d, spec); !output) {
    return std::unexpected(AudioRangeError{output.error()});
  }

  const int64_t start_sample = sample_at(start, d.rate);
  // Both ends are floored on the same sample grid, so the length is their difference and adjacent
  // ranges meet without a gap or an overlap. A range that lies within one sample yields 0 and ends
  // successfully with no sink call.
  const int64_t wanted = sample_at(end, d.rate) - start_sample;
  if (wanted <= 0) return d.decoded();
  // The skip is provisional: it trusts the indexed seek time and is replaced once a frame with a
  // timestamp shows where decoding really began.
  RangeTrim trim{std::max<int64_t>(0, start_sample - sample_at(seek, d.rate)), wanted, 0};
  bool anchored = false;
  bool stopped = false;
  std::vector<float> chunk;
  // Hands the kept samples on; false once the run is complete or the sink stopped.
  auto pass_on = [&](bool complete) {
    if (!chunk.empty()) {
      stopped = !sink(chunk);
      chunk.clear();
    }
    return !complete && !stopped;
  };
  std::expected<bool, FfmpegError> decoded =
      decode_packets(d, [&](AVFrame& frame) -> std::expected<bool, FfmpegError> {
        if (!anchored && frame.pts != AV_NOPTS_VALUE) {
          anchored = true;
          const int64_t at = anchor_sample(frame, *d.stream, *d.decoder, d.rate);
          // With start_sample 48000, a frame at 47000 gives a skip of 1000. A frame at 48500 gives
          // no skip and 500 missing samples.
          trim.skip = std::max<int64_t>(0, start_sample - at);
          // The stream starts after the range does (or the demuxer landed
          // late): silence stands for the missing samples, so that the rest
          // keeps its place in time.
          const int64_t missing = std::min(at - start_sample, trim.wanted);
          if (missing > 0 && trim.position == 0) {
            chunk.assign(static_cast<size_t>(missing) * d.channels, 0.0f);
            // The silence counts toward the range, so the total length stays as asked. It waits in
            // chunk and leaves through pass_on after this frame is resampled.
            trim.wanted -= missing;
          }
        }
        std::expected<bool, FfmpegError> complete = resample_audio_frame(
            frame, *d.resampler, d.decoder_rate, d.rate, d.output_layout, trim, chunk);
        if (!complete) return std::unexpected(complete.error());
        return pass_on(*complete);
      });
  if (!decoded) return std::unexpected(AudioRangeError{decoded.error()});
  // True means the input ran to its end without a stop, so the tail of the range may still sit in
  // the resampler.
  if (*decoded && !trim.complete()) {
    auto drained = drain_resampler(d, [&](const AVFrame& frame) {
      return pass_on(trim_frame_into_range(frame, d.channels, trim, chunk));
    });
    if (!drained) return std::unexpected(AudioRangeError{drained.error()});
  }
  return d.decoded();
}

// Decodes from the beginning of the file to its end with no seek and no trimming. Here the sink is
// also called for a frame that converts to no samples, so it must accept an empty span.
std::expected<AudioDecoded, AudioStreamError> decode_audio_stream(const std::filesystem::path& path,
                                                                  const AudioDecodeSpec& spec,
                                                                  const AudioChunkSink& sink) {
  OpenedDecode d;
  if (auto opened = open_decode(d, path, spec.stream_index); !opened) {
    return std::unexpected(stream_setup_error(opened.error()));
  }
  if (auto output = open_output(d, spec); !output) {
    return std::unexpected(AudioStreamError{output.error()});
  }
  std::vector<float> interleaved;
  bool placed = false;  // whether the first timestamp has placed the stream
  int64_t produced = 0;
  auto hand_over = [&](const AVFrame& converted) {
    interleaved.clear();
    append_interleaved(converted, d.channels, 0, converted.nb_samples, interleaved);
    produced += converted.nb_samples;
    return sink(interleaved);
  };
  std::expected<bool, FfmpegError> decoded =
      decode_packets(d, [&](AVFrame& frame) -> std::expected<bool, FfmpegError> {
        if (!placed && frame.pts != AV_NOPTS_VALUE) {
          placed = true;
          // A stream that starts after 0 is preceded by silence, so that
          // sample n lies at n / rate seconds as in the range decode.
          const int64_t silence = anchor_sample(frame, *d.stream, *d.decoder, d.rate) - produced;
          if (silence > 0) {
            interleaved.assign(static_cast<size_t>(silence) * d.channels, 0.0f);
            produced += silence;
            if (!sink(interleaved)) return false;
          }
        }
        std::expected<FramePtr, FfmpegError> converted =
            convert_audio_frame(*d.resampler, &frame,
                                resampled_frame_capacity(d.rate, frame.nb_samples, d.decoder_rate),
                                d.rate, d.output_layout);
        if (!converted) return std::unexpected(converted.error());
        return hand_over(**converted);
      });
  if (!decoded) return std::unexpected(AudioStreamError{decoded.error()});
  // A sink that stopped the loop must not be called again, so the drain runs only after a full
  // read.
  if (*decoded) {
    if (auto drained = drain_resampler(d, hand_over); !drained) {
      return std::unexpected(AudioStreamError{drained.error()});
    }
  }
  return d.decoded();
}

// ---- range members ----

std::expected<AudioDecoded, AudioRangeError> decode_audio_range_into_analysis(
    const std::filesystem::path& path, const MediaIndex& index, const Rational& start,
    const Rational& end, const AudioDecodeSpec& spec, const AudioChunkSink& feed_analysis_chunk) {
  // Passes the sink straight through, so its return value still decides whether the decode goes
  // on.
  return decode_audio_range(path, index, start, end, spec, feed_analysis_chunk);
}

std::expected<AudioDecoded, AudioRangeError> decode_audio_range_into_playback(
    const std::filesystem::path& path, const MediaIndex& index, const Rational& start,
    const Rational& end, const AudioDecodeSpec& spec, const AudioChunkSink& feed_playback_chunk) {
  return decode_audio_range(path, index, start, end, spec, feed_playback_chunk);
}

// Each float of the interleaved chunks counts as one sample, so the total in peaks must include
// all channels. The last bucket is still open on return; push_clamped_peaks closes it.
std::expected<AudioDecoded, AudioRangeError> decode_audio_range_into_peaks(
    const std::filesystem::path& path, const MediaIndex& index, const Rational& start,
    const Rational& end, const AudioDecodeSpec& spec, PeakBuckets& peaks) {
  return decode_audio_range(path, index, start, end, spec, [&](std::span<const float> chunk) {
    accumulate_peak_buckets(peaks, chunk);
    return true;
  });
}

// Appends to whatever excerpt already holds. After an error the samples delivered before it remain
// there.
std::expected<AudioDecoded, AudioRangeError> decode_audio_range_into_excerpt(
    const std::filesystem::path& path, const MediaIndex& index, const Rational& start,
    const Rational& end, const AudioDecodeSpec& spec, std::vector<float>& excerpt) {
  return decode_audio_range(path, index, start, end, spec, [&](std::span<const float> chunk) {
    excerpt.insert(excerpt.end(), chunk.begin(), chunk.end());
    return true;
  });
}

std::expected<DecodedAudio, AudioRangeError> decode_audio_range_into_buffer(
    const std::filesystem::path& path, const MediaIndex& index, const Rational& start,
    const Rational& end, const AudioDecodeSpec& spec) {
  // The buffer is local, so on an error the partial samples are dropped with it.
  DecodedAudio out;
  std::expected<AudioDecoded, AudioRangeError> decoded =
      decode_audio_range_into_excerpt(path, index, start, end, spec, out.samples);
  if (!decoded) return std::unexpected(decoded.error());
  out.decoded = *decoded;
  return out;
}

// ---- stream members ----

namespace {

// Little-endian 32-bit floats through an 8192-byte buffer to a descriptor,
// holding the first write error.
class FloatFileWriter {
 public:
  FloatFileWriter(int descriptor, const std::filesystem::path& name)
      : descriptor_(descriptor), name_(name) {}

  bool write(std::span<const float> values) {
    for (const float value : values) {
      // The buffer holds 2048 floats; the flush happens when the next one arrives, so a full
      // buffer may remain after the call.
      if (filled_ + sizeof(float) > kBufferBytes && !flush()) return false;
      uint32_t bits = std::bit_cast<uint32_t>(value);
      if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap32(bits);
      std::memcpy(buffer_ + filled_, &bits, sizeof bits);
      filled_ += sizeof bits;
      // Counts values taken into the buffer, which runs ahead of what has reached the descriptor
      // until the next flush.
      ++written_;
    }
    return true;
  }

  bool flush() {
    size_t done = 0;
    // A write may take only part of the data, so the loop goes on from where it ended. An
    // interrupted call is tried again, and one that writes nothing is reported as EIO, since errno
    // says nothing in that case.
    while (done < filled_) {
      const ssize_t wrote = ::write(descriptor_, buffer_ + done, filled_ - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        error_ = io_error_from_errno("write", name_, wrote < 0 ? errno : EIO);
        return false;
      }
      done += static_cast<size_t>(wrote);
    }
    filled_ = 0;
    return true;
  }

  uint64_t written() const { return written_; }
  std::optional<IoError>& error() { return error_; }

 private:
  static constexpr size_t kBufferBytes = 8192;
  int descriptor_;
  const std::filesystem::path& name_;
  char buffer_[kBufferBytes];
  size_t filled_ = 0;
  uint64_t written_ = 0;
  std::optional<IoError> error_;
};

// Folds values into the scan's peaks and hands partial results by the step rule.
class PeakFolder {
 public:
  PeakFolder(const PeakScan& scan, bool partial_allowed, const ScanSink& sink)
      : scan_(scan), partial_allowed_(partial_allowed), sink_(sink) {}

  void fold(std::span<const float> values) {
    if (scan_.peaks == nullptr) return;
    accumulate_peak_buckets(*scan_.peaks, values);
    const uint64_t closed = scan_.peaks->peaks.size();
    if (!partial_allowed_ || !scan_.partial || scan_.step == 0) return;
    // At least step newly closed buckets are needed for a report. With a step of 10, a chunk that
    // brings the count from 0 to 23 causes one report, and the next comes at 33 or later.
    if (closed < reported_ + scan_.step) return;
    reported_ = closed;
    // The callers report progress for a chunk before folding it, so the fraction is read after
    // that update. The open bucket is not among the peaks handed over.
    scan_.partial(scan_.peaks->peaks, scan_fraction(sink_));
  }

 private:
  const PeakScan& scan_;
  bool partial_allowed_;
  const ScanSink& sink_;
  uint64_t reported_ = 0;
};

}  // namespace

// A failed write stops the decode like any sink that returns false, so the result still counts as
// a success and the write error travels inside AsrDecoded. Decode errors take the other path.
std::expected<AsrDecoded, AudioStreamError> decode_audio_stream_for_asr(
    const std::filesystem::path& path, const AudioDecodeSpec& spec, int descriptor,
    const std::filesystem::path& descriptor_name, ScanSink& scan) {
  FloatFileWriter writer(descriptor, descriptor_name);
  const uint32_t progress_rate = spec.sample_rate.value_or(0);
  std::expected<AudioDecoded, AudioStreamError> decoded =
      decode_audio_stream(path, spec, [&](std::span<const float> values) {
        if (!writer.write(values)) return false;
        return report_scan_progress(scan, values.size(), progress_rate);
      });
  if (!decoded) return std::unexpected(decoded.error());
  // Writes the last partly filled buffer, also when the progress report stopped the decode. The
  // return value can be ignored because a failure is kept in error().
  if (!writer.error()) writer.flush();
  return AsrDecoded{*decoded, writer.written(), std::move(writer.error())};
}

std::expected<AudioDecoded, AudioStreamError> decode_audio_stream_into_peaks(
    const std::filesystem::path& path, const AudioDecodeSpec& spec, const PeakScan& scan,
    bool earlier_peaks_empty, ScanSink& sink) {
  PeakFolder folder(scan, earlier_peaks_empty, sink);
  return decode_audio_stream(path, spec, [&](std::span<const float> values) {
    // The answer is held back until after the fold, so the chunk that brings a stop is still part
    // of the peaks.
    const bool go_on = report_scan_progress(sink, values.size(), scan.progress_rate);
    folder.fold(values);
    return go_on;
  });
}

std::expected<AudioDecoded, AudioStreamError> decode_audio_stream_counting_samples(
    const std::filesystem::path& path, const AudioDecodeSpec& spec, uint64_t& counted,
    const PeakScan& scan, ScanSink& sink) {
  PeakFolder folder(scan, true, sink);
  return decode_audio_stream(path, spec, [&](std::span<const float> values) {
    // Adds to the caller's count and counts floats, so a stereo frame adds two per time step.
    counted += values.size();
    const bool go_on = report_scan_progress(sink, values.size(), scan.progress_rate);
    folder.fold(values);
    return go_on;
  });
}

std::expected<AudioDecoded, AudioStreamError> decode_audio_stream_for_reactions(
    const std::filesystem::path& path, const AudioDecodeSpec& spec, std::vector<float>& envelope,
    ScanSink& sink) {
  // A window is 4000 values, a quarter of a second at the 16000 given to the progress report. The
  // sum carries over chunk borders. A last window that is not full adds nothing: 10000 values give
  // 2 entries.
  constexpr size_t kWindow = 4000;
  double sum = 0;
  size_t in_window = 0;
  return decode_audio_stream(path, spec, [&](std::span<const float> values) {
    for (const float value : values) {
      sum += static_cast<double>(value) * value;
      if (++in_window == kWindow) {
        const double rms = std::sqrt(sum / kWindow);
        // The floor keeps silence at -120 dB, where the logarithm of 0 would be minus infinity. An
        // RMS of 1 gives 0 dB and 0.1 gives -20.
        envelope.push_back(static_cast<float>(20.0 * std::log10(std::max(rms, 0.000001))));
        sum = 0;
        in_window = 0;
      }
    }
    return report_scan_progress(sink, values.size(), 16000);
  });
}

// Decodes from the start of the stream but keeps no more than duration_seconds of it. For 2.5 s of
// stereo at 48000 Hz the limit is 240000 floats.
std::expected<DecodedAudio, AudioStreamError> decode_audio_stream_for_analysis(
    const std::filesystem::path& path, const AudioDecodeSpec& spec, double duration_seconds) {
  std::expected<uint32_t, AudioStreamError> rate = source_audio_rate(path, spec);
  if (!rate) return std::unexpected(rate.error());
  const double samples = std::floor(static_cast<double>(*rate) * std::max(duration_seconds, 0.0));
  // Values from 2 to the power of 64 up would not fit the cast and become the maximum. A NaN
  // duration fails both comparisons and gives 0 frames.
  const uint64_t frames = samples >= 1.8446744073709552e19 ? std::numeric_limits<uint64_t>::max()
                          : samples > 0                    ? static_cast<uint64_t>(samples)
                                                           : 0;
  const uint64_t channels = std::max<uint16_t>(spec.channels, 1);
  // Dividing first detects a product that would overflow; the limit then becomes the largest value
  // instead of wrapping to a small one.
  const uint64_t limit = frames > std::numeric_limits<uint64_t>::max() / channels
                             ? std::numeric_limits<uint64_t>::max()
                             : frames * channels;
  DecodedAudio out;
  // The reservation stops at 16777216 floats, 64 MiB, so a huge duration does not claim memory up
  // front; the vector grows beyond that as samples arrive.
  out.samples.reserve(static_cast<size_t>(std::min<uint64_t>(limit, 16777216)));
  std::expected<AudioDecoded, AudioStreamError> decoded =
      decode_audio_stream(path, spec, [&](std::span<const float> values) {
        // The buffer never grows past limit, so the subtraction cannot wrap. With a limit of 0 the
        // first chunk adds nothing and stops the decode.
        const uint64_t room = limit - out.samples.size();
        const size_t take = static_cast<size_t>(std::min<uint64_t>(values.size(), room));
        out.samples.insert(out.samples.end(), values.begin(),
                           values.begin() + static_cast<std::ptrdiff_t>(take));
        return out.samples.size() < limit;
      });
  if (!decoded) return std::unexpected(decoded.error());
  out.decoded = *decoded;
  return out;
}

}  // namespace vc
