// Source spans of transcript words: the smallest span covering a word list, and
// the spans of the same words split by the runs of clips that play in source
// order, so that words selected across a moved passage give one span per passage.
#pragma once

#include <expected>
#include <vector>

#include "core/edit/edit_error.h"
#include "core/edit/timeline.h"
#include "core/edit/transcript.h"
#include "core/edit/word_times.h"
#include "core/time/time_range.h"

namespace vc {

// [smallest start, largest end] over the words; EmptyWordList for no ids, then
// UnknownWord for the first id that names no word. `word_times` is the index of
// source.words.
[[nodiscard]] std::expected<TimeRange, EditError> span_of_word_ids_checked(
    const SourceTranscript& source, const WordTimeIndex& word_times,
    const std::vector<WordId>& ids);

// One span per run of clips (consecutive clips each followed in the list by its
// source successor) that holds some of the words, in list order of the runs; a
// word in no clip joins the run of the word before it in start order. A timeline
// that plays in source order gives the single span of span_of_word_ids_checked.
[[nodiscard]] std::expected<std::vector<TimeRange>, EditError> word_spans_by_run(
    const SourceTranscript& source, const WordTimeIndex& word_times,
    const std::vector<ClipRecord>& clips, const std::vector<WordId>& ids);

}  // namespace vc
