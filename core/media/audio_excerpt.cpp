/*
 * Picks the windows of an excerpt from the source's length, then decodes them one after another
 * into snippets. The windows share one context of references, and each successful decode appends
 * to its snippet list, so the snippets end up in window order.
 */
#include "core/media/audio_excerpt.h"

#include <algorithm>

#include "core/media/audio_decode.h"

namespace vc {

namespace {

__extension__ typedef __int128 i128;

constexpr int64_t kMicrosPerSecond = 1'000'000;
constexpr int64_t kWindowMicros = 3'000'000;
constexpr int64_t kOneWindowUpTo = 33'000'000;
constexpr int kWindows = 10;

}  // namespace

std::vector<MicrosWindow> audio_excerpt_windows(int64_t duration_micros) {
  // The lower limit of 1 keeps the window from being empty, which the range decode would refuse.
  if (duration_micros <= kOneWindowUpTo) return {{0, std::max<int64_t>(duration_micros, 1)}};
  std::vector<MicrosWindow> windows;
  windows.reserve(kWindows);
  for (int i = 0; i < kWindows; ++i) {
    // Below the duration, so the product's quotient fits.
    const auto centred = static_cast<int64_t>(i128{duration_micros} * (90 * i + 45) / 900);
    // The starts lie at 5 %, 15 %, ... 95 % of the duration. Below 60 s the last one would run
    // past the end, so it is pulled back: for 40 s, 38 s becomes 37 s.
    const int64_t start = std::min(duration_micros - kWindowMicros, centred);
    windows.push_back({start, start + kWindowMicros});
  }
  return windows;
}

std::expected<void, AudioRangeError> decode_audio_range_per_channel(ExcerptContext& excerpt,
                                                                    int64_t start_micros,
                                                                    int64_t end_micros) {
  if (start_micros < 0 || end_micros < 0) return std::unexpected(AudioRangeError{EmptyRange{}});
  AudioSnippet snippet{start_micros, {}};
  std::expected<AudioDecoded, AudioRangeError> decoded = decode_audio_range_into_excerpt(
      excerpt.path, excerpt.index, Rational{start_micros, kMicrosPerSecond},
      Rational{end_micros, kMicrosPerSecond}, excerpt.spec, snippet.samples);
  if (!decoded) return std::unexpected(decoded.error());
  // Appended only after success, so a failed decode leaves the list as it was.
  excerpt.snippets.push_back(std::move(snippet));
  return {};
}

std::expected<std::vector<AudioSnippet>, AudioRangeError> read_audio_excerpt(
    const std::filesystem::path& path, const MediaIndex& index, int64_t duration_micros,
    const AudioDecodeSpec& spec) {
  std::vector<AudioSnippet> snippets;
  ExcerptContext excerpt{path, index, spec, snippets};
  for (const MicrosWindow& window : audio_excerpt_windows(duration_micros)) {
    if (auto read = decode_audio_range_per_channel(excerpt, window.start_micros, window.end_micros);
        !read) {
      return std::unexpected(read.error());
    }
  }
  return snippets;
}

}  // namespace vc
