// Exact audio decoding. decode_audio_range hands out the samples whose output
// sample numbers run from floor(start × rate) up to floor(end × rate),
// seeking through the source's media index; decode_audio_stream decodes one
// stream whole. Both convert to the spec's rate and channel count, as
// interleaved 32-bit floats in FFmpeg's default channel order, and feed a
// sink; the members below differ only in their sink.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "core/base/io_error.h"
#include "core/media/audio_accumulators.h"
#include "core/media/audio_errors.h"
#include "core/media/audio_resample.h"
#include "core/media/audio_streams.h"
#include "core/media/media_index.h"
#include "core/media/scan_sink.h"
#include "core/time/rational.h"

namespace vc {

// What a decode produced. Packets the decoder refused as invalid data are
// skipped and counted rather than failing the whole decode.
struct AudioDecoded {
  DecodedAudioFormat format;
  uint64_t skipped_packets = 0;
  bool operator==(const AudioDecoded&) const = default;
};

// Takes a chunk of interleaved samples (whole sample frames); false stops the
// decode, which still succeeds.
using AudioChunkSink = std::function<bool(std::span<const float>)>;

[[nodiscard]] std::expected<AudioDecoded, AudioRangeError> decode_audio_range(
    const std::filesystem::path& path, const MediaIndex& index, const Rational& start,
    const Rational& end, const AudioDecodeSpec& spec, const AudioChunkSink& sink);

// The whole stream from its first packet. Its first sample sits at the first
// frame's timestamp, as in range decodes and the index: a stream that starts
// later than 0 is preceded by silence up to its start.
[[nodiscard]] std::expected<AudioDecoded, AudioStreamError> decode_audio_stream(
    const std::filesystem::path& path, const AudioDecodeSpec& spec, const AudioChunkSink& sink);

// ---- members of decode_audio_range ----

struct DecodedAudio {
  AudioDecoded decoded;
  std::vector<float> samples;
};

// The programme analysis: the feed measures the chunk, reports progress and
// answers false when the measurement failed (which it keeps) or the scan was
// cancelled.
[[nodiscard]] std::expected<AudioDecoded, AudioRangeError> decode_audio_range_into_analysis(
    const std::filesystem::path& path, const MediaIndex& index, const Rational& start,
    const Rational& end, const AudioDecodeSpec& spec, const AudioChunkSink& feed_analysis_chunk);

// Playback: the feed writes into the audio ring and answers false once
// playback has stopped.
[[nodiscard]] std::expected<AudioDecoded, AudioRangeError> decode_audio_range_into_playback(
    const std::filesystem::path& path, const MediaIndex& index, const Rational& start,
    const Rational& end, const AudioDecodeSpec& spec, const AudioChunkSink& feed_playback_chunk);

[[nodiscard]] std::expected<AudioDecoded, AudioRangeError> decode_audio_range_into_peaks(
    const std::filesystem::path& path, const MediaIndex& index, const Rational& start,
    const Rational& end, const AudioDecodeSpec& spec, PeakBuckets& peaks);

// Appends to the caller's buffer.
[[nodiscard]] std::expected<AudioDecoded, AudioRangeError> decode_audio_range_into_excerpt(
    const std::filesystem::path& path, const MediaIndex& index, const Rational& start,
    const Rational& end, const AudioDecodeSpec& spec, std::vector<float>& excerpt);

[[nodiscard]] std::expected<DecodedAudio, AudioRangeError> decode_audio_range_into_buffer(
    const std::filesystem::path& path, const MediaIndex& index, const Rational& start,
    const Rational& end, const AudioDecodeSpec& spec);

// ---- members of decode_audio_stream ----

struct AsrDecoded {
  AudioDecoded decoded;
  uint64_t values_written = 0;
  std::optional<IoError> write_error;  // held for the caller, which reports it
};

// Writes the samples as little-endian 32-bit floats to the descriptor through
// an 8192-byte buffer, flushed at the end; reports progress at the spec's
// rate (none without one). Stops on a write error or a cancelled scan. The
// name is the one write errors show.
[[nodiscard]] std::expected<AsrDecoded, AudioStreamError> decode_audio_stream_for_asr(
    const std::filesystem::path& path, const AudioDecodeSpec& spec, int descriptor,
    const std::filesystem::path& descriptor_name, ScanSink& scan);

// Hands the closed peaks so far with the progress fraction, each time their
// number has grown by `step` since the last hand-over.
using PartialPeaks = std::function<void(std::span<const float> peaks, float fraction)>;

struct PeakScan {
  PeakBuckets* peaks = nullptr;  // none: counting only
  uint32_t progress_rate = 0;    // the rate progress is counted at
  uint64_t step = 0;             // 0: no partial results
  PartialPeaks partial;
};

// Folds the samples into the peaks; partial results only while the caller has
// no earlier peaks to show.
[[nodiscard]] std::expected<AudioDecoded, AudioStreamError> decode_audio_stream_into_peaks(
    const std::filesystem::path& path, const AudioDecodeSpec& spec, const PeakScan& scan,
    bool earlier_peaks_empty, ScanSink& sink);

// Counts the values into `counted`, and folds them into the peaks when given.
[[nodiscard]] std::expected<AudioDecoded, AudioStreamError> decode_audio_stream_counting_samples(
    const std::filesystem::path& path, const AudioDecodeSpec& spec, uint64_t& counted,
    const PeakScan& scan, ScanSink& sink);

// One level in dB per 4000 values: 20 × log10(max(rms, 0.000001)), summed in
// double and kept as the float the reaction detector takes; a trailing
// partial window gives nothing. Progress is counted at 16000 Hz.
[[nodiscard]] std::expected<AudioDecoded, AudioStreamError> decode_audio_stream_for_reactions(
    const std::filesystem::path& path, const AudioDecodeSpec& spec, std::vector<float>& envelope,
    ScanSink& sink);

// At most floor(rate × max(duration, 0)) × channels values, the rate being
// the one source_audio_rate gives for the spec.
[[nodiscard]] std::expected<DecodedAudio, AudioStreamError> decode_audio_stream_for_analysis(
    const std::filesystem::path& path, const AudioDecodeSpec& spec, double duration_seconds);

}  // namespace vc
