// Listening to a source: the audition clip of one audio stream (ten short
// snippets joined as one 16 kHz mono WAV, so that a user hears which stream is
// which), the A/B audition (one excerpt of the programme rendered once and
// treated two ways, brought to the same level when the comparison is not about
// loudness), and the in-memory WAV that carries them.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/analysis/audio_analysis.h"
#include "core/analysis/silences.h"
#include "core/edit/render_plan.h"
#include "core/export/loudness.h"
#include "core/export/loudness_normalization.h"
#include "core/export/programme_analysis.h"
#include "core/export/treatment_chain.h"
#include "core/json/codec.h"
#include "core/json/record.h"
#include "core/media/audio_errors.h"
#include "core/media/audio_filter_graph.h"
#include "core/media/pcm_buffer.h"
#include "core/media/scan_sink.h"
#include "core/playback/audition_treatment.h"
#include "core/time/rational.h"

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
  std::string a_wav_base64;  // side a, a WAV file in standard base64
  std::string b_wav_base64;  // side b
  bool level_matched = false;
  // What the loudness target did to the programme: side b's, else side a's;
  // none when no side could be brought to a target.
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

// ---- The A/B audition ----------------------------------------------------------------

// An analysis with what it was taken of, as the session caches it.
struct KeyedAudioAnalysis {
  AudioAnalysisKey key;
  AudioAnalysis analysis;
  bool operator==(const KeyedAudioAnalysis&) const = default;
};

// Where the loudness reading comes from: no side has a target, the programme
// is measured now, or an analysis is already held.
using AuditionLoudnessSource = std::variant<std::monostate, AudioAnalysisJob, KeyedAudioAnalysis>;

// What the operation prepares under the lock; the audition reads no session.
struct AuditionPlan {
  std::optional<uint32_t> stream_index;  // none: the best audio stream
  std::optional<MillisSpan> window;      // none: centred in the programme
  AuditionLoudnessSource loudness;
  AuditionTreatment a;
  AuditionTreatment b;
  std::filesystem::path source;
  std::optional<RenderPlan> programme;  // none: the whole source
  // Seconds from the window's start; none when the source has no transcript.
  std::optional<std::vector<SpeechInterval>> speech_spans;
  uint16_t channels = 2;
};

// The pair, and the analysis measured or reused, for the session's cache.
struct AuditionResult {
  AuditionPair pair;
  std::optional<KeyedAudioAnalysis> analysis;
};

// The analysis's failure, the source's unreadable length, a negative window
// start, the render's failure, a refused or failed treatment (an empty
// window, a cut that fails and a failed level match among them), or the
// raised cancel flag after the analysis.
struct AuditionError {
  std::variant<ProgrammeAnalysisError, MediaIndexError, RationalError, RenderStreamError,
               AuditionFailure, Cancelled>
      cause;
  bool operator==(const AuditionError&) const = default;
};

inline constexpr uint32_t kAuditionRate = 48000;

// Measures (or takes) the loudness, cuts the window out of the programme,
// renders it once at 48 kHz, cleans it once when both sides ask for the same
// cleanup, applies each side's loudness, level-matches the two when their
// targets are equal, and encodes both. The cancel flag is checked before the
// render and between cleanup and loudness; the analysis watches it too. A
// finished audition reports 1.0.
[[nodiscard]] std::expected<AuditionResult, AuditionError> build_audition_clip(
    const AuditionPlan& plan, ScanSink& sink);

// Whether the comparison is not about loudness: both targets absent, the
// same preset, or the same custom pair.
bool same_loudness_target(const AuditionTreatment& a, const AuditionTreatment& b);

using LoudnessMeter =
    std::function<std::expected<LoudnessReading, LoudnessGraphError>(const PcmBuffer&)>;

// Brings the louder excerpt down to the quieter one when both measure above
// -70 LUFS: true then, also when the two were already level. Otherwise false
// and nothing changes. a is measured first; the first failure is returned.
[[nodiscard]] std::expected<bool, LoudnessGraphError> level_match_pair(
    PcmBuffer& a, PcmBuffer& b, const LoudnessMeter& measure = measure_loudness);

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
