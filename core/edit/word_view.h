// The words as the edit presents them: one view per transcript word with its cut
// state, display text, speaker and filler flag; the words' places on the output
// timeline; and the through edits that fall where no word carries them.
//
// Each is recomputed from the transcript and the edit state on every call. Output
// times come from the source-to-output mapping; a time that does not fit 64 bits
// fails the whole call with the overflow error.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/edit/edit_state.h"
#include "core/edit/output_time.h"
#include "core/edit/timeline.h"
#include "core/edit/transcript.h"
#include "core/time/rational.h"
#include "core/time/time_range.h"

namespace vc {

enum class WordStatus { Kept, PartiallyCut, Cut };

// Why the cut part of a word is cut: struck clips, no clip at all, or both.
enum class CutKind { Struck, Removed, Mixed };

struct WordView {
  WordId id = 0;
  int64_t seq = 0;
  std::string text;  // the correction when there is one, else the word's own text
  WordStatus status = WordStatus::Kept;
  std::optional<SpeakerId> speaker_id;
  bool filler = false;
  std::optional<CutKind> cut_kind;
  bool operator==(const WordView&) const = default;
};

struct WordTiming {
  WordId id = 0;
  int64_t seq = 0;
  WordStatus status = WordStatus::Kept;
  TimeRange source;
  TimeRange output;
  bool operator==(const WordTiming&) const = default;
};

// A through edit inside a non-speech region, placed after the word before it.
struct TranscriptMarker {
  Rational at{};  // source time
  NonSpeechKind region = NonSpeechKind::NoSpeech;
  std::optional<WordId> after_word;
  bool operator==(const TranscriptMarker&) const = default;
};

// A filler phrase is one or more lower-case words matched against consecutive
// transcript words; a vocabulary is a list of phrases.
using FillerPhrase = std::vector<std::string>;
using FillerVocabulary = std::vector<FillerPhrase>;

// The edit state's timeline, or null when it has none.
const Timeline* edit_timeline(const EditState& state);

// The source time the edit leaves out: empty without a timeline.
IntervalSet view_excluded_set(const Rational& source_duration, const Timeline* timeline);

// The correction of the word when there is one, else the word's own text.
const std::string& word_display_text(const EditState& state, const SourceWord& word);

// The status of every word against the excluded set, in transcript order: kept
// when none of it is excluded (so a zero-length word is always kept), cut when all
// of it is, partially cut otherwise.
[[nodiscard]] std::expected<std::vector<WordStatus>, RationalError> word_statuses(
    std::span<const SourceWord> words, const IntervalSet& excluded);

// The output map of the kept segments in the timeline's order (source order
// without a timeline), for the excluded set of that timeline.
[[nodiscard]] std::expected<OutputTimeMap, RationalError> timeline_order_map(
    const Rational& source_duration, const Timeline* timeline, const IntervalSet& excluded);

// What the views placed in the timeline's order read: the output map and the
// status of every word, computed once per request.
struct WordPlacement {
  OutputTimeMap map;
  std::vector<WordStatus> statuses;
};

[[nodiscard]] std::expected<WordPlacement, RationalError> word_placement(
    const SourceTranscript& source, const Timeline* timeline);

// One view per word in transcript order. With a timeline each view also says why
// its cut part is cut; the filler flag marks the words of the vocabulary's
// occurrences among consecutive kept words.
[[nodiscard]] std::expected<std::vector<WordView>, RationalError> compute_word_views(
    const SourceTranscript& source, const EditState& state, const FillerVocabulary& vocabulary);

[[nodiscard]] std::expected<std::vector<WordView>, RationalError> word_views_with_default_fillers(
    const SourceTranscript& source, const EditState& state);

// Every word's source and output span, ordered by output start, then source start.
// A word whose output end would fall before its output start (it straddles a seam
// of segments played out of source order) ends where it starts.
[[nodiscard]] std::expected<std::vector<WordTiming>, RationalError> word_timeline(
    const SourceTranscript& source, const Timeline* timeline);

// One marker per through edit (by source time, ascending) that lies inside a
// non-speech region; none without a timeline.
std::vector<TranscriptMarker> transcript_markers(const SourceTranscript& source,
                                                 const Timeline* timeline);

// The source_in of every clip marked as a through edit.
std::vector<Rational> through_edit_points(const std::vector<ClipRecord>& clips);

}  // namespace vc
