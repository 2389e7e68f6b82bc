// The transcription job: the source's audio decoded to 16 kHz mono, the
// language chosen, the recogniser run (a whisper context or a session), the
// words timed and, when asked, their speakers identified.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/media/audio_streams.h"
#include "core/media/read_gate.h"
#include "core/project/transcript_store.h"
#include "core/transcribe/diarization.h"
#include "core/transcribe/model_catalogue.h"
#include "core/transcribe/speech_library.h"
#include "core/transcribe/transcribe_error.h"

namespace vc {

struct TranscriptionPlan {
  std::filesystem::path media_path;
  ModelId model = ModelId::LargeV3;
  std::filesystem::path models_dir;
  bool diarize = false;
  std::optional<uint32_t> speaker_count;
  std::optional<std::string> language;
  bool coverage_check = false;
  std::optional<std::string> hotwords;
  AudioDecodeSpec decode_spec{std::nullopt, 16000, 1};
  std::optional<ReadTicket> read_ticket;
  // Read after the decode, between the built-in recogniser's pieces and
  // after the recognition; none: the job runs to its end.
  CancelFlag cancel;
  std::function<void()> heartbeat;  // while the decode runs, as a scan's
};

struct TranscribedWords {
  std::vector<RecognizedWord> words;
  std::optional<std::string> detected_language;
  uint64_t sample_count = 0;
  uint32_t sample_rate = 0;
};

// The plan's cancel flag stopped the job; nothing it heard is kept.
struct TranscriptionCancelled {
  bool operator==(const TranscriptionCancelled&) const = default;
};

using TranscriptionOutcome =
    std::variant<TranscribedWords, LanguageCoverageGap, TranscriptionCancelled>;

// How a job reports: `progress` gets the fractions the job marks itself (0.0
// and 1.0); `session_progress`, when set, the library's (step, total) calls,
// possibly on the library's threads.
struct TranscriptionReporter {
  std::function<void(float)> progress;
  SessionProgress session_progress;
};

[[nodiscard]] std::expected<TranscriptionOutcome, TranscriptionJobError> run_transcription(
    TranscriptionPlan plan, const TranscriptionReporter& reporter);

// The shell's instance: every fraction, the library's calls included, goes
// to `emit_progress` (which notes the operation alive and emits the event).
[[nodiscard]] std::expected<TranscriptionOutcome, TranscriptionJobError>
run_transcription_app_events(TranscriptionPlan plan, std::function<void(float)> emit_progress);

// The one-shot instance: the job's own marks go to the sink; the library's
// progress calls are ignored.
[[nodiscard]] std::expected<TranscriptionOutcome, TranscriptionJobError> run_transcription_callback(
    TranscriptionPlan plan, std::function<void(float)> progress);

// (step, total) with total > 0 becomes step / total clamped to [0, 1].
SessionProgress forward_session_progress(std::function<void(float)> emit_progress);

// ---- the pieces of the job ----

inline constexpr int32_t kLargeV3DtwHeads = 13;
inline constexpr int32_t kLargeV3TurboDtwHeads = 14;

// Whisper tokens walked into words, times in hundredths of a second.
[[nodiscard]] std::expected<std::vector<RecognizedWord>, TranscribeError> collect_whisper_words(
    const SpeechLibrary& library, void* context);

// Each comma-separated piece's tokens marked with U+2581 and joined.
std::string normalize_hotwords(std::string_view text);

[[nodiscard]] std::expected<RecognizedWord, TranscribeError> timed_word_from_seconds(
    std::string text, double start, double end);

struct RefineParams {
  uint32_t sample_rate = 16000;
  uint32_t window_ms = 10;
  float threshold_fraction = 0.05f;
  float min_peak = 0.005f;
  uint32_t min_end_trim_ms = 120;
  uint32_t end_pad_ms = 30;
  uint32_t min_start_trim_ms = 80;
  uint32_t start_pad_ms = 20;
  uint32_t min_word_ms = 60;
};

// Moves word starts later and ends earlier to the loud part of each word.
void refine_word_bounds_by_energy(std::span<RecognizedWord> words, std::span<const float> samples,
                                  const RefineParams& params);

}  // namespace vc
