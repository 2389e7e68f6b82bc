// Waveform peaks: a fixed number of peak values of a source's audio, decoded
// as one channel at the stream's own rate, for the waveform drawn under the
// transcript and the timeline. Each peak is the largest magnitude in its
// bucket (bucket k covers samples [k × T / N, (k + 1) × T / N)), NaN ignored,
// at most 1, 0 for a bucket no sample reached.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "core/json/codec.h"
#include "core/json/record.h"
#include "core/media/audio_decode.h"
#include "core/time/rational.h"

namespace vc {

struct WaveformPeaks {
  std::vector<float> peaks;  // one per bucket
  uint64_t frames = 0;       // samples per channel the peaks stand for
  uint32_t sample_rate = 0;  // of the decoded audio
  bool operator==(const WaveformPeaks&) const = default;
};

// The keys in the order of the waveformPeaks reply.
template <class = void>
constexpr auto json_record(RecordTag<WaveformPeaks>) {
  return record<WaveformPeaks>("WaveformPeaks", field("peaks", &WaveformPeaks::peaks),
                               field("sample_rate", &WaveformPeaks::sample_rate),
                               field("frames", &WaveformPeaks::frames));
}

// Takes the peaks finished so far with the scan's fraction done.
using PartialPeaksCallback = PartialPeaks;

struct WaveformScanCancelled {
  bool operator==(const WaveformScanCancelled&) const = default;
};
using WaveformJobResult = std::variant<WaveformPeaks, WaveformScanCancelled>;

// The peaks of samples in memory; 0 buckets give none.
std::vector<float> downsample_peaks(std::span<const float> samples, uint64_t buckets);

// The peaks of the first prefix seconds of a stream (none: the default one).
[[nodiscard]] std::expected<WaveformPeaks, AudioStreamError> waveform_peaks_from_samples(
    const std::filesystem::path& path, std::optional<int64_t> stream_index, uint64_t buckets,
    double prefix_seconds);

// The peaks of [start, end) of the source, decoded exactly; frames is the
// range's sample count.
[[nodiscard]] std::expected<WaveformPeaks, AudioRangeError> scan_waveform_range(
    const std::filesystem::path& path, uint64_t buckets, std::optional<int64_t> stream_index,
    const Rational& start, const Rational& end);

// The whole stream in two passes: the first counts the samples (and, with a
// duration hint, hands provisional peaks over the estimated length about 20
// times), the second folds exactly that many into the peaks (handing
// provisional peaks itself only when the first could not). The sink's cancel
// flag is read per chunk and after each pass.
[[nodiscard]] std::expected<WaveformJobResult, AudioStreamError> waveform_peaks_job(
    const std::filesystem::path& path, uint64_t buckets, std::optional<int64_t> stream_index,
    int64_t duration_hint_micros, ScanSink& sink, const PartialPeaksCallback& partial);

// The same two passes without progress, provisional peaks or cancellation.
[[nodiscard]] std::expected<WaveformPeaks, AudioStreamError> scan_waveform_peaks(
    const std::filesystem::path& path, uint64_t buckets, std::optional<int64_t> stream_index);

}  // namespace vc
