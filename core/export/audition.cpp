#include "core/export/audition.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "core/media/audio_excerpt.h"
#include "core/media/index_cache.h"
#include "core/time/tick_grid.h"

namespace vc {
namespace {

constexpr size_t kWavHeaderBytes = 44;
constexpr int64_t kMicrosPerSecond = 1'000'000;

void put_text(std::vector<uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

void put_little_endian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int b = 0; b < bytes; ++b) out.push_back(static_cast<uint8_t>(value >> (8 * b)));
}

int16_t pcm16_sample(float x) {
  if (std::isnan(x)) return 0;
  const double scaled = std::round(std::clamp(static_cast<double>(x), -1.0, 1.0) * 32767.0);
  return static_cast<int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

// The milliseconds of the spans inside [start, start + W): from the first span
// that ends after start, while the spans begin before its end.
int64_t coverage(std::span<const MillisSpan> spans, int64_t start) {
  const int64_t end = start + kAuditionWindowMs;
  auto span = std::ranges::upper_bound(spans, start, {}, &MillisSpan::end_ms);
  int64_t covered = 0;
  for (; span != spans.end() && span->start_ms < end; ++span) {
    covered += std::max<int64_t>(0, std::min(span->end_ms, end) - std::max(span->start_ms, start));
  }
  return covered;
}

}  // namespace

std::vector<uint8_t> encode_wav_pcm16(uint32_t sample_rate, uint16_t channels,
                                      std::span<const float> samples) {
  const uint16_t written_channels = channels < 2 ? 1 : channels;
  const auto block_align = static_cast<uint16_t>(written_channels * 2);
  const auto data_bytes = static_cast<uint32_t>(samples.size() * 2);
  std::vector<uint8_t> out;
  out.reserve(kWavHeaderBytes + samples.size() * 2);
  put_text(out, "RIFF");
  put_little_endian(out, data_bytes + 36, 4);
  put_text(out, "WAVEfmt ");
  put_little_endian(out, 16, 4);  // format chunk size
  put_little_endian(out, 1, 2);   // integer PCM
  put_little_endian(out, written_channels, 2);
  put_little_endian(out, sample_rate, 4);
  put_little_endian(out, sample_rate * block_align, 4);  // byte rate
  put_little_endian(out, block_align, 2);
  put_little_endian(out, 16, 2);  // bits per sample
  put_text(out, "data");
  put_little_endian(out, data_bytes, 4);
  for (const float x : samples) put_little_endian(out, static_cast<uint16_t>(pcm16_sample(x)), 2);
  return out;
}

MillisSpan choose_audition_window(std::span<const MillisSpan> spans, int64_t duration_ms) {
  if (duration_ms <= kAuditionWindowMs) return {0, std::max<int64_t>(duration_ms, 0)};
  const int64_t slack = duration_ms - kAuditionWindowMs;
  const int64_t centre = slack / 2;
  struct Candidate {
    int64_t covered;
    int64_t distance;
    int64_t start;
  };
  Candidate best{coverage(spans, centre), 0, centre};
  const auto consider = [&](int64_t start) {
    const Candidate candidate{coverage(spans, start),
                              start > centre ? start - centre : centre - start, start};
    if (candidate.covered > best.covered ||
        (candidate.covered == best.covered &&
         (candidate.distance < best.distance ||
          (candidate.distance == best.distance && candidate.start <= best.start)))) {
      best = candidate;
    }
  };
  for (const MillisSpan& span : spans) {
    consider(std::clamp<int64_t>(span.start_ms, 0, slack));
    // Written so that an end near the 64-bit minimum cannot wrap.
    consider(span.end_ms <= kAuditionWindowMs ? 0
                                              : std::min(span.end_ms - kAuditionWindowMs, slack));
  }
  return {best.start, best.start + kAuditionWindowMs};
}

std::expected<AuditionClip, AudioRangeError> build_audition_wav(const std::filesystem::path& path,
                                                                uint32_t stream_index) {
  std::expected<SharedMediaIndex, MediaIndexError> index = get_or_build_media_index(path);
  if (!index) return std::unexpected(AudioRangeError{std::move(index.error())});
  std::expected<std::vector<AudioSnippet>, AudioRangeError> snippets =
      read_audio_excerpt(path, **index, rational_to_micros((*index)->duration),
                         AudioDecodeSpec{stream_index, kAuditionClipRate, 1});
  if (!snippets) return std::unexpected(std::move(snippets.error()));
  AuditionClip clip{{}, kAuditionClipRate, {}};
  size_t total = 0;
  for (const AudioSnippet& snippet : *snippets) total += snippet.samples.size();
  std::vector<float> joined;
  joined.reserve(total);
  for (const AudioSnippet& snippet : *snippets) {
    joined.insert(joined.end(), snippet.samples.begin(), snippet.samples.end());
    clip.windows.push_back({snippet.start_micros, static_cast<int64_t>(snippet.samples.size()) *
                                                      kMicrosPerSecond / kAuditionClipRate});
  }
  clip.wav = encode_wav_pcm16(kAuditionClipRate, 1, joined);
  return clip;
}

}  // namespace vc
