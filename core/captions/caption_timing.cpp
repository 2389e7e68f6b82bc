/*
 * Converts cues from exact rational times to what the caption outputs take. Re-timing stays in
 * rationals and can fail; the conversions to milliseconds come afterwards and return plain lists.
 * Word-by-word captions also need each cue cut into short phrases, which are found on the exact
 * times before the words are rounded.
 */
#include "core/captions/caption_timing.h"

#include "core/captions/caption_text.h"
#include "core/time/tick_grid.h"

namespace vc {
namespace {

constexpr Rational kPhrasePause{3, 10};
constexpr size_t kPhraseWords = 3;

// An empty difference stands for a time before the start and becomes 0. With a start of 10 s, 19/2
// s gives 0 and 51/5 s gives 1/5 s.
std::expected<Rational, RationalError> rebased(const Rational& t, const Rational& start) {
  auto shifted = rational_checked_sub(t, start);
  if (!shifted) return std::unexpected(shifted.error());
  return shifted->value_or(Rational{0, 1});
}

// Whether the pause from `before` to `after` is at least 0.3 s.
bool pause_ends_phrase(const CaptionWord& before, const CaptionWord& after) {
  // Words that overlap have no pause between them.
  if (after.start < before.end) return false;
  auto gap = rational_checked_sub(after.start, before.end);
  // A difference that could not be computed counts as no pause, so the phrase goes on. Exactly
  // 3/10 s does end it, 29/100 s does not.
  return gap && *gap && !(**gap < kPhrasePause);
}

}  // namespace

std::expected<std::vector<CaptionCue>, RationalError> rebase_cue_times(
    std::span<const CaptionCue> cues, const Rational& range_start) {
  std::vector<CaptionCue> rebased_cues;
  rebased_cues.reserve(cues.size());
  for (const CaptionCue& cue : cues) {
    // Words and cue are shifted by the same start, which keeps them aligned with each other.
    auto words = rebase_word_times(cue.words, range_start);
    if (!words) return std::unexpected(words.error());
    auto start = rebased(cue.start, range_start);
    if (!start) return std::unexpected(start.error());
    auto end = rebased(cue.end, range_start);
    if (!end) return std::unexpected(end.error());
    rebased_cues.push_back({cue.text, std::move(*words), *start, *end});
  }
  return rebased_cues;
}

std::expected<std::vector<CaptionWord>, RationalError> rebase_word_times(
    std::span<const CaptionWord> words, const Rational& range_start) {
  std::vector<CaptionWord> rebased_words;
  rebased_words.reserve(words.size());
  for (const CaptionWord& word : words) {
    auto start = rebased(word.start, range_start);
    if (!start) return std::unexpected(start.error());
    auto end = rebased(word.end, range_start);
    if (!end) return std::unexpected(end.error());
    rebased_words.push_back({word.text, *start, *end});
  }
  return rebased_words;
}

std::vector<TimedCaption> cues_to_timed_captions(std::span<const CaptionCue> cues) {
  std::vector<TimedCaption> captions;
  captions.reserve(cues.size());
  for (const CaptionCue& cue : cues) {
    // The caption's times are the cue's own, which may reach beyond its last word.
    TimedCaption caption{
        cue.text, {}, rational_to_rounded_millis(cue.start), rational_to_rounded_millis(cue.end)};
    const std::span<const CaptionWord> words = cue.words;
    for (const HighlightPhrase& phrase : split_cue_into_phrases(words)) {
      // Phrase positions count within this cue's word list, so the slice has to be taken from the
      // same list.
      caption.phrases.push_back(
          words_to_timed_words(words.subspan(phrase.first, phrase.past_last - phrase.first)));
    }
    captions.push_back(std::move(caption));
  }
  return captions;
}

std::vector<CaptionSpan> cues_to_ms_spans(std::span<const CaptionCue> cues) {
  std::vector<CaptionSpan> spans;
  spans.reserve(cues.size());
  for (const CaptionCue& cue : cues) {
    spans.push_back(
        {cue.text, rational_to_rounded_millis(cue.start), rational_to_rounded_millis(cue.end)});
  }
  return spans;
}

std::vector<TimedWord> words_to_timed_words(std::span<const CaptionWord> words) {
  std::vector<TimedWord> timed;
  timed.reserve(words.size());
  for (const CaptionWord& word : words) {
    // Start and end are rounded separately, so two words that meet at one instant still meet in
    // milliseconds.
    timed.push_back(
        {word.text, rational_to_rounded_millis(word.start), rational_to_rounded_millis(word.end)});
  }
  return timed;
}

std::vector<HighlightPhrase> split_cue_into_phrases(std::span<const CaptionWord> words) {
  std::vector<HighlightPhrase> phrases;
  size_t first = 0;
  for (size_t j = 0; j < words.size(); ++j) {
    // The test for the last word must come first: it stops the evaluation before words[j + 1] is
    // read past the end. It also closes the final phrase, so no words are left over.
    const bool ends = j + 1 == words.size() || j + 1 - first == kPhraseWords ||
                      ends_with_sentence_punctuation(words[j].text) ||
                      ends_with_clause_punctuation(words[j].text) ||
                      pause_ends_phrase(words[j], words[j + 1]);
    if (!ends) continue;
    // The next phrase begins where this one ends, so the phrases cover each word once: seven
    // unpunctuated words with short pauses give [0, 3), [3, 6) and [6, 7).
    phrases.push_back({first, j + 1});
    first = j + 1;
  }
  return phrases;
}

}  // namespace vc
