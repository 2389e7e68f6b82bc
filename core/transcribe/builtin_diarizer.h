// The model-free speaker identification used when no external speech library
// is loaded: the words' speech turns are described by the mean and spread of
// their cepstra and clustered by average linkage; turns too short to judge
// join their nearest voice afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "core/analysis/speech_features.h"
#include "core/media/read_gate.h"
#include "core/project/transcript_store.h"
#include "core/transcribe/diarization.h"
#include "core/transcribe/transcribe_error.h"

namespace vc {

// A turn longer than this is cut at a word start, so that one turn rarely
// holds two voices.
inline constexpr double kTurnCutSeconds = 3.0;

// Words [first_word, after_word) spoken from start to end (seconds).
struct SpeakerTurn {
  double start = 0;
  double end = 0;
  size_t first_word = 0;
  size_t after_word = 0;
  std::optional<uint32_t> speaker;
  bool operator==(const SpeakerTurn&) const = default;
};

// The groups of group_words_for_diarization, cut where they run longer than
// kTurnCutSeconds, each ending where the grouping's segment would; two
// neighbouring scraps of speech (under 0.5 s each, under 1 s apart) are one.
std::vector<SpeakerTurn> speaker_turns(std::span<const RecognizedWord> words);

// Clusters a and b (named by their first item) joined at that distance.
struct ClusterMerge {
  size_t a = 0;
  size_t b = 0;
  float distance = 0;
};

// The average-linkage merges of `count` items whose distances are the
// row-major count × count matrix, nearest first. Quadratic in the count: a
// nearest-neighbour chain finds each merge without a full search.
std::vector<ClusterMerge> average_linkage_merges(std::vector<float> distances, size_t count);

// The cluster of each item once the first `merges` merges are made, numbered
// by the first item of each cluster in item order.
std::vector<uint32_t> cut_merges(std::span<const ClusterMerge> merges, size_t count,
                                 size_t applied);

// The speakers of the turns over features already computed; turns without a
// speech frame get none. Speakers are numbered by first appearance.
std::vector<SpeakerTurn> cluster_speaker_turns(std::vector<SpeakerTurn> turns,
                                               const SpeechFeatures& features,
                                               const DiarizerOptions& options);

using BuiltinDiarization = std::variant<std::vector<SpeakerTurn>, DiarizationCancelled>;

// The turns of the words with their speakers, from 16 kHz mono samples; the
// cancel flag is read after the features and after the clustering.
[[nodiscard]] std::expected<BuiltinDiarization, TranscribeError> diarize_builtin(
    std::span<const RecognizedWord> words, std::span<const float> samples,
    const DiarizerOptions& options, const CancelFlag& cancel);

}  // namespace vc
