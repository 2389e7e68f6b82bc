/*
 * Turns a list of word ids into source time. Both entry points first resolve the ids to pointers
 * into source.words, and an error there ends the call. The first then covers all the words with
 * one span. The second does the same when the clips are empty or in source order, and otherwise
 * numbers the clips by run and widens one span per run.
 */
#include "core/edit/internal/word_range_spans.h"

#include <algorithm>
#include <optional>

#include "core/edit/internal/clip_index.h"
#include "core/edit/internal/structural_steps.h"

namespace vc {

namespace {

// The word of every id, in the order of the ids; a repeated id gives its word again.
[[nodiscard]] std::expected<std::vector<const SourceWord*>, EditError> resolve_words(
    const SourceTranscript& source, const WordTimeIndex& word_times,
    const std::vector<WordId>& ids) {
  // Refusing an empty list here is what lets cover() dereference its result without a check.
  if (ids.empty()) return std::unexpected(edit_error(EditErrorKind::EmptyWordList));
  std::vector<const SourceWord*> words;
  words.reserve(ids.size());
  for (WordId id : ids) {
    const auto index = word_times.first_word_index(id);
    if (!index) return std::unexpected(edit_error(EditErrorKind::UnknownWord, id));
    // These pointers refer into source.words, so they hold only while that vector stays unchanged.
    words.push_back(&source.words[*index]);
  }
  return words;
}

void widen(std::optional<TimeRange>& span, const SourceWord& word) {
  if (!span) {
    span = TimeRange{word.start, word.end};
    return;
  }
  span->start = std::min(span->start, word.start);
  span->end = std::max(span->end, word.end);
}

TimeRange cover(const std::vector<const SourceWord*>& words) {
  std::optional<TimeRange> span;
  for (const SourceWord* word : words) widen(span, *word);
  return *span;
}

// run[j] for every clip: a new run starts after a clip whose source successor is
// not the next clip of the list.
std::vector<std::size_t> run_numbers(const std::vector<ClipRecord>& clips,
                                     const ClipSourceIndex& index) {
  std::vector<std::size_t> run(clips.size(), 0);
  for (std::size_t j = 0; j + 1 < clips.size(); ++j) {
    // For clips [0, 5), [5, 10), [20, 30), [10, 20) the runs are 0, 0, 1, 2. A source gap does not
    // end a run: [0, 5) then [7, 9) share one when no other clip starts between them.
    const auto successor = index.first_starting_at_or_after(clips[j].source_out);
    run[j + 1] = successor == j + 1 ? run[j] : run[j] + 1;
  }
  return run;
}

}  // namespace

std::expected<TimeRange, EditError> span_of_word_ids_checked(const SourceTranscript& source,
                                                             const WordTimeIndex& word_times,
                                                             const std::vector<WordId>& ids) {
  auto words = resolve_words(source, word_times, ids);
  if (!words) return std::unexpected(words.error());
  return cover(*words);
}

std::expected<std::vector<TimeRange>, EditError> word_spans_by_run(
    const SourceTranscript& source, const WordTimeIndex& word_times,
    const std::vector<ClipRecord>& clips, const std::vector<WordId>& ids) {
  auto words = resolve_words(source, word_times, ids);
  if (!words) return std::unexpected(words.error());
  // Returning here for empty clips also keeps run.back() below valid.
  if (clips.empty() || clips_in_source_order(clips)) return std::vector<TimeRange>{cover(*words)};

  const ClipSourceIndex index(clips, ClipFilter::All);
  const std::vector<std::size_t> run = run_numbers(clips, index);
  // The loop below hands a word outside the clips to the run of the word before it, which needs
  // the words in start order.
  std::stable_sort(words->begin(), words->end(),
                   [](const SourceWord* a, const SourceWord* b) { return a->start < b->start; });
  std::vector<std::optional<TimeRange>> spans(run.back() + 1);
  std::size_t current = 0;
  for (const SourceWord* word : *words) {
    // Only the start of a word picks its run; the span then takes in the whole word, even where it
    // ends past the clip. Words before the first one found in a clip go to run 0.
    if (auto clip = index.containing(word->start)) current = run[*clip];
    widen(spans[current], *word);
  }
  std::vector<TimeRange> result;
  for (const auto& span : spans) {
    // A run that holds none of the words has no span and leaves no entry.
    if (span) result.push_back(*span);
  }
  return result;
}

}  // namespace vc
