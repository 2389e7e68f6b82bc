// A short excerpt of a source's audio: one window over the whole of a short
// source, else ten 3-second windows centred at 5 %, 15 %, ... 95 % of its
// length, each decoded exactly. Auditions and the voice-track scores listen
// to these instead of the whole stream.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <vector>

#include "core/media/audio_errors.h"
#include "core/media/audio_streams.h"
#include "core/media/media_index.h"

namespace vc {

// One decoded window: where it starts, and its interleaved samples.
struct AudioSnippet {
  int64_t start_micros = 0;
  std::vector<float> samples;
  bool operator==(const AudioSnippet&) const = default;
};

// A stretch of a stream, [start, end) in microseconds.
struct MicrosWindow {
  int64_t start_micros = 0;
  int64_t end_micros = 0;
  bool operator==(const MicrosWindow&) const = default;
};

// Over 33 s: ten windows of 3 s starting at
// min(duration − 3 s, duration × (90 × i + 45) / 900); otherwise one window
// [0, max(duration, 1)). Microseconds throughout.
std::vector<MicrosWindow> audio_excerpt_windows(int64_t duration_micros);

// What the windows of one excerpt are decoded from, and the snippets so far.
struct ExcerptContext {
  const std::filesystem::path& path;
  const MediaIndex& index;
  const AudioDecodeSpec& spec;
  std::vector<AudioSnippet>& snippets;
};

// Decodes [start, end) µs exactly and appends it as one snippet. A negative
// bound is the empty range; nothing is appended on failure.
[[nodiscard]] std::expected<void, AudioRangeError> decode_audio_range_per_channel(
    ExcerptContext& excerpt, int64_t start_micros, int64_t end_micros);

// The snippets of every window in order; the first window that fails ends
// the read with its error.
[[nodiscard]] std::expected<std::vector<AudioSnippet>, AudioRangeError> read_audio_excerpt(
    const std::filesystem::path& path, const MediaIndex& index, int64_t duration_micros,
    const AudioDecodeSpec& spec);

}  // namespace vc
