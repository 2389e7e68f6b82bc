// Listening to a source: the audition clip of one audio stream (ten short
// snippets joined as one 16 kHz mono WAV, so that a user hears which stream is
// which), the window of an A/B audition, the pair of untreated and treated
// excerpts, and the in-memory WAV that carries them.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/export/loudness_normalization.h"
#include "core/json/codec.h"
#include "core/json/record.h"
#include "core/media/audio_errors.h"

namespace vc {

// Source time in microseconds.
struct AuditionWindow {
  int64_t source_start_micros = 0;
  int64_t duration_micros = 0;
  bool operator==(const AuditionWindow&) const = default;
};

// The audition clip of one stream: a WAV file and where its snippets came from.
struct AuditionClip {
  std::vector<uint8_t> wav;
  uint32_t sample_rate = 0;
  std::vector<AuditionWindow> windows;  // one per snippet, in order
  bool operator==(const AuditionClip&) const = default;
};

struct AuditionPair {
  uint64_t start_ms = 0;  // the excerpt
  uint64_t end_ms = 0;
  uint32_t sample_rate = 0;
  uint16_t channels = 0;
  std::string a_wav_base64;  // untreated, a WAV file in standard base64
  std::string b_wav_base64;  // treated
  bool level_matched = false;
  std::optional<LoudnessNormalization> loudness;
  bool operator==(const AuditionPair&) const = default;
};

// A half-open span of programme time in milliseconds.
struct MillisSpan {
  int64_t start_ms = 0;
  int64_t end_ms = 0;
  bool operator==(const MillisSpan&) const = default;
};

inline constexpr int64_t kAuditionWindowMs = 16'000;
inline constexpr uint32_t kAuditionClipRate = 16'000;

// A 16-bit PCM WAV file: the 44-byte header, then each sample as
// round(clamp(x, -1, 1) × 32767), NaN as 0. A channel count below 2 is mono.
// The sizes are 32-bit: callers pass seconds of audio, not hours.
[[nodiscard]] std::vector<uint8_t> encode_wav_pcm16(uint32_t sample_rate, uint16_t channels,
                                                    std::span<const float> samples);

// The 16-second window of a programme of duration_ms that covers most of the
// spans (sorted and disjoint): of the centred window and, for each span, the
// windows starting at its start and ending at its end, the one with the most
// coverage, then the nearest the centre, then the earliest. A programme of at
// most 16 s is its own window.
[[nodiscard]] MillisSpan choose_audition_window(std::span<const MillisSpan> spans,
                                                int64_t duration_ms);

// The excerpt of the stream (read_audio_excerpt at 16 kHz mono) as one WAV,
// with a window per snippet. A media index that cannot be built is the
// keyframe-index error.
[[nodiscard]] std::expected<AuditionClip, AudioRangeError> build_audition_wav(
    const std::filesystem::path& path, uint32_t stream_index);

template <class = void>
constexpr auto json_record(RecordTag<AuditionWindow>) {
  return record<AuditionWindow>("AuditionWindow",
                                field("source_start_micros", &AuditionWindow::source_start_micros),
                                field("duration_micros", &AuditionWindow::duration_micros));
}

template <class = void>
constexpr auto json_record(RecordTag<AuditionPair>) {
  return record<AuditionPair>("AuditionPair", field("start_ms", &AuditionPair::start_ms),
                              field("end_ms", &AuditionPair::end_ms),
                              field("sample_rate", &AuditionPair::sample_rate),
                              field("channels", &AuditionPair::channels),
                              field("a_wav_base64", &AuditionPair::a_wav_base64),
                              field("b_wav_base64", &AuditionPair::b_wav_base64),
                              field("level_matched", &AuditionPair::level_matched),
                              field("loudness", &AuditionPair::loudness));
}

}  // namespace vc
