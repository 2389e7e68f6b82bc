// Caption cues in whole milliseconds, re-timed to the start of an exported
// range, and the highlight phrases that word-by-word captions light up.
// Milliseconds round half up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "core/captions/caption_words.h"
#include "core/json/record.h"
#include "core/time/rational.h"

namespace vc {

struct TimedWord {
  std::string text;
  int64_t start_ms = 0;
  int64_t end_ms = 0;
  bool operator==(const TimedWord&) const = default;
};

struct TimedCaption {
  std::string text;
  std::vector<std::vector<TimedWord>> phrases;  // the cue's words in order
  int64_t start_ms = 0;
  int64_t end_ms = 0;
  bool operator==(const TimedCaption&) const = default;
};

// Their JSON form, for the tools: {"text", "start_ms", "end_ms"} and a
// caption's "phrases" (empty when left out).
template <class = void>
constexpr auto json_record(RecordTag<TimedWord>) {
  return record<TimedWord>("TimedWord", field("text", &TimedWord::text),
                           field("start_ms", &TimedWord::start_ms),
                           field("end_ms", &TimedWord::end_ms));
}
template <class = void>
constexpr auto json_record(RecordTag<TimedCaption>) {
  return record<TimedCaption>(
      "TimedCaption", field("text", &TimedCaption::text),
      defaulted_field("phrases", &TimedCaption::phrases, std::vector<std::vector<TimedWord>>{}),
      field("start_ms", &TimedCaption::start_ms), field("end_ms", &TimedCaption::end_ms));
}

// A cue as the MP4 caption stream takes it: the same fields as a word's.
using CaptionSpan = TimedWord;

// Word positions [first, past_last) of one cue.
struct HighlightPhrase {
  size_t first = 0;
  size_t past_last = 0;
  bool operator==(const HighlightPhrase&) const = default;
};

// Every time t becomes t - start, or 0 before the start; a difference that
// does not fit fails the whole list.
[[nodiscard]] std::expected<std::vector<CaptionCue>, RationalError> rebase_cue_times(
    std::span<const CaptionCue> cues, const Rational& range_start);
[[nodiscard]] std::expected<std::vector<CaptionWord>, RationalError> rebase_word_times(
    std::span<const CaptionWord> words, const Rational& range_start);

std::vector<TimedCaption> cues_to_timed_captions(std::span<const CaptionCue> cues);
std::vector<CaptionSpan> cues_to_ms_spans(std::span<const CaptionCue> cues);
std::vector<TimedWord> words_to_timed_words(std::span<const CaptionWord> words);

// Phrases of at most three words, ending at punctuation or a pause of 0.3 s.
std::vector<HighlightPhrase> split_cue_into_phrases(std::span<const CaptionWord> words);

}  // namespace vc
