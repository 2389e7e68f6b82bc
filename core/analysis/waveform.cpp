/*
 * Reduces audio to a fixed number of peaks, either from samples held in memory or by folding a
 * decode straight into buckets. Buckets can only be laid out once the sample count is known: a
 * range derives it from its times and the stream's rate, while a whole stream is decoded twice,
 * first to count and then to fold. A duration hint lets the counting pass show an estimate early,
 * but the final peaks come from the second pass alone. Cancellation is a result of its own,
 * separate from the errors.
 */
#include "core/analysis/waveform.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/media/audio_streams.h"
#include "core/media/index_cache.h"

namespace vc {

namespace {

// __extension__ keeps pedantic builds from warning about the 128-bit types, which are not standard
// C++.
__extension__ typedef __int128 i128;
__extension__ typedef unsigned __int128 u128;

constexpr uint64_t kPartialsPerPass = 20;
constexpr int64_t kMicrosPerSecond = 1'000'000;

AudioDecodeSpec mono_at_own_rate(std::optional<int64_t> stream_index) {
  return {stream_index, std::nullopt, 1};
}

// Clamps before narrowing, because a plain cast would wrap a large time to an unrelated number,
// possibly of the other sign.
int64_t saturate_i64(i128 value) {
  return static_cast<int64_t>(std::clamp<i128>(value, std::numeric_limits<int64_t>::min(),
                                               std::numeric_limits<int64_t>::max()));
}

// A negative difference becomes 0, so a range that ends before it starts does not turn into a huge
// count.
uint64_t saturate_u64(i128 value) {
  return static_cast<uint64_t>(
      std::clamp<i128>(value, 0, i128{std::numeric_limits<uint64_t>::max()}));
}

// time × rate truncated toward zero. In 128 bits: microsecond times from a
// request overflow 64 bits once multiplied by a rate.
int64_t sample_number(const Rational& time, uint32_t rate) {
  // The cast comes before the product, so the multiplication itself is 128 bits wide. For
  // 1'234'500 / 1'000'000 s at 8000 Hz this gives sample 9876. The denominator must not be 0.
  return saturate_i64(i128{time.num} * rate / time.den);
}

}  // namespace

std::vector<float> downsample_peaks(std::span<const float> samples, uint64_t buckets) {
  std::vector<float> peaks;
  peaks.reserve(buckets);
  const uint64_t total = samples.size();
  // Neighbouring buckets share a bound, so no sample is skipped or counted twice: 7 samples in 3
  // buckets split at 0, 2, 4 and 7. With 2 samples in 4 buckets the bounds are 0, 0, 1, 1, 2, and
  // the empty slices give 0. With 0 buckets the loop never runs, so nothing is divided by 0.
  const auto bound = [&](uint64_t k) { return static_cast<size_t>(u128{k} * total / buckets); };
  for (uint64_t k = 0; k < buckets; ++k) {
    float peak = 0;
    for (const float x : samples.subspan(bound(k), bound(k + 1) - bound(k))) {
      if (std::fabs(x) > peak) peak = std::fabs(x);  // false for NaN
    }
    peaks.push_back(std::min(peak, 1.0f));
  }
  return peaks;
}

std::expected<WaveformPeaks, AudioStreamError> waveform_peaks_from_samples(
    const std::filesystem::path& path, std::optional<int64_t> stream_index, uint64_t buckets,
    double prefix_seconds) {
  std::expected<DecodedAudio, AudioStreamError> decoded =
      decode_audio_stream_for_analysis(path, mono_at_own_rate(stream_index), prefix_seconds);
  if (!decoded) return std::unexpected(decoded.error());
  const DecodedAudioFormat format = decoded->decoded.format;
  return WaveformPeaks{downsample_peaks(decoded->samples, buckets),
                       format.channels == 0 ? 0 : decoded->samples.size() / format.channels,
                       format.sample_rate};
}

std::expected<WaveformPeaks, AudioRangeError> scan_waveform_range(
    const std::filesystem::path& path, uint64_t buckets, std::optional<int64_t> stream_index,
    const Rational& start, const Rational& end) {
  const AudioDecodeSpec spec = mono_at_own_rate(stream_index);
  std::expected<uint32_t, AudioStreamError> rate = source_audio_rate(path, spec);
  if (!rate) return std::unexpected(AudioRangeError{rate.error()});
  // Each end is truncated to a sample before subtracting, so ranges that share an end time meet at
  // the same sample. This total is also what is returned as frames, even where the stream ends
  // earlier.
  const uint64_t total =
      saturate_u64(i128{sample_number(end, *rate)} - sample_number(start, *rate));
  std::expected<SharedMediaIndex, MediaIndexError> index = get_or_build_media_index(path);
  if (!index) return std::unexpected(AudioRangeError{index.error()});
  PeakBuckets peaks = new_peak_buckets(total, buckets);
  std::expected<AudioDecoded, AudioRangeError> decoded =
      decode_audio_range_into_peaks(path, **index, start, end, spec, peaks);
  if (!decoded) return std::unexpected(decoded.error());
  return WaveformPeaks{push_clamped_peaks(std::move(peaks)), total, decoded->format.sample_rate};
}

std::expected<WaveformJobResult, AudioStreamError> waveform_peaks_job(
    const std::filesystem::path& path, uint64_t buckets, std::optional<int64_t> stream_index,
    int64_t duration_hint_micros, ScanSink& sink, const PartialPeaksCallback& partial) {
  const AudioDecodeSpec spec = mono_at_own_rate(stream_index);
  std::expected<uint32_t, AudioStreamError> rate = source_audio_rate(path, spec);
  if (!rate) return std::unexpected(rate.error());
  // Integer division gives 0 below 20 buckets, hence the floor of 1; 100 buckets give a step of 5.
  const uint64_t step = std::max<uint64_t>(1, buckets / kPartialsPerPass);

  // Pass 1 counts the samples; with a hint it also shows peaks laid over the
  // estimated length, which pass 2 then corrects.
  std::optional<PeakBuckets> preview;
  if (duration_hint_micros >= 1) {
    // A hint of 5'000'000 µs at 8000 Hz lays the preview over 40'000 samples.
    preview = new_peak_buckets(saturate_u64(i128{duration_hint_micros} * *rate / kMicrosPerSecond),
                               buckets);
  }
  uint64_t count = 0;
  // The scan holds a pointer into preview, so preview may be moved from only after this call
  // returns.
  std::expected<AudioDecoded, AudioStreamError> counted = decode_audio_stream_counting_samples(
      path, spec, count, PeakScan{preview ? &*preview : nullptr, *rate, step, partial}, sink);
  if (!counted) return std::unexpected(counted.error());
  // Checked before count is used, since a pass cut short would leave it too small to lay out the
  // final buckets.
  if (scan_cancelled(sink)) return WaveformScanCancelled{};
  const std::vector<float> preview_peaks =
      preview ? push_clamped_peaks(std::move(*preview)) : std::vector<float>{};
  // Samples never close the last bucket, so the finished preview is news.
  if (!preview_peaks.empty() && partial) partial(preview_peaks, scan_fraction(sink));

  PeakBuckets peaks = new_peak_buckets(count, buckets);
  // The flag is true when pass 1 had no preview to show, so the provisional peaks then come from
  // this pass.
  std::expected<AudioDecoded, AudioStreamError> folded = decode_audio_stream_into_peaks(
      path, spec, PeakScan{&peaks, *rate, step, partial}, preview_peaks.empty(), sink);
  if (!folded) return std::unexpected(folded.error());
  if (scan_cancelled(sink)) return WaveformScanCancelled{};
  // Set outright, because the sink's expected duration may differ from the real one and leave the
  // last report short of 100.
  sink.last_percent = 100;
  if (sink.progress) sink.progress(1.0f);
  const DecodedAudioFormat format = folded->format;
  return WaveformPeaks{push_clamped_peaks(std::move(peaks)),
                       count / std::max<uint64_t>(format.channels, 1), format.sample_rate};
}

std::expected<WaveformPeaks, AudioStreamError> scan_waveform_peaks(
    const std::filesystem::path& path, uint64_t buckets, std::optional<int64_t> stream_index) {
  ScanSink never_cancelled;
  // A hint of 0 skips the preview, and the default sink and empty callback leave nobody to report
  // to.
  std::expected<WaveformJobResult, AudioStreamError> scanned =
      waveform_peaks_job(path, buckets, stream_index, 0, never_cancelled, {});
  if (!scanned) return std::unexpected(scanned.error());
  if (auto* peaks = std::get_if<WaveformPeaks>(&*scanned)) return std::move(*peaks);
  throw std::logic_error("an inert scan is never cancelled");
}

}  // namespace vc
