// Speaker identification: the words' spans and the samples go to the speech
// library's diarisation, grouped into speech turns when the speaker-embedding
// model is in the models directory, one span per word without it. Without
// the external library the built-in diarizer (builtin_diarizer.h) answers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "core/media/audio_streams.h"
#include "core/media/scan_sink.h"
#include "core/project/transcript_store.h"
#include "core/time/rational.h"
#include "core/transcribe/transcribe_error.h"

namespace vc {

struct DiarizeRequest {
  bool enabled = false;
  std::optional<uint32_t> speaker_count;  // 0 counts as none
};

enum class DiarizerChoice : uint8_t { Foxnose, SegmentsOnly };

struct DiarizerOptions {
  std::optional<uint32_t> speaker_count;
  uint32_t max_speakers = 8;
  uint32_t min_speakers = 0;
  std::optional<std::filesystem::path> wespeaker_model_path;
  DiarizerChoice choice = DiarizerChoice::SegmentsOnly;
};

// The speaker-embedding model's file, when it is in the models directory,
// selects the grouped method.
DiarizerOptions speaker_model_path(const std::filesystem::path& models_dir,
                                   const DiarizeRequest& request);

inline constexpr double kGroupGapSeconds = 0.3 + 1e-6;
inline constexpr double kWordCountsForSeconds = 2.0;

// Runs of words [first, after last) that form one speech turn.
std::vector<std::pair<size_t, size_t>> group_words_for_diarization(
    std::span<const RecognizedWord> words);

struct DiarizeSegment {
  double start = 0;  // seconds
  double end = 0;
  int32_t speaker = -1;
};

std::vector<DiarizeSegment> word_ranges_to_diarization_segments(
    std::span<const RecognizedWord> words, std::span<const std::pair<size_t, size_t>> ranges);

// round(seconds × 100), saturating, NaN as 0.
int64_t seconds_to_centiseconds(double seconds);

// Fills the speakers of the words in place; a word whose span got no speaker
// keeps its own.
[[nodiscard]] std::expected<void, TranscribeError> assign_speakers(std::span<RecognizedWord> words,
                                                                   std::span<const float> samples,
                                                                   const DiarizerOptions& options);

struct DiarizationCancelled {};

struct WordSpan {
  Rational start;
  Rational end;
};

using DiarizationResult = std::variant<std::vector<std::optional<uint32_t>>, DiarizationCancelled>;

// The diarizeSource job: decodes the source through the scan sink, then
// identifies the speakers of the spans; the cancel flag is read after the
// decode and after the library call, or between the built-in diarizer's stages.
[[nodiscard]] std::expected<DiarizationResult, TranscriptionJobError> run_diarization(
    const std::filesystem::path& media_path, const std::filesystem::path& models_dir,
    const DiarizeRequest& request, const AudioDecodeSpec& spec, std::span<const WordSpan> spans,
    ScanSink& scan);

}  // namespace vc
