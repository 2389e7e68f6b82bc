/*
 * Small helpers over lists of words and cues: cleaning text for an ASS script, picking words by
 * position, and reducing cue times to milliseconds. Each builds a new list or string and leaves
 * its input unchanged.
 */
#include "core/captions/caption_words.h"

#include "core/time/tick_grid.h"

namespace vc {

namespace {

char ass_safe(char c) {
  switch (c) {
    case '\n':
    case '\r':
      return ' ';
    case '\\':
      return '/';
    case '{':
      return '(';
    case '}':
      return ')';
    default:
      return c;
  }
}

// Cuts off twice and never rounds up: 2/3 s is 666666 microseconds, then 666 ms, where rounding to
// the nearest would give 667.
int64_t whole_ms(const Rational& t) {
  return rational_to_micros(t) / 1000;
}

}  // namespace

// Every character replaced is ASCII, and no byte of a multi-byte UTF-8 sequence is,
// so replacing bytes replaces characters.
std::string sanitize_ass_text(std::string_view text) {
  std::string safe(text);
  for (char& c : safe) c = ass_safe(c);
  return safe;
}

std::vector<CaptionWord> gather_caption_words(std::span<const CaptionWord> words,
                                              std::span<const std::size_t> indexes) {
  std::vector<CaptionWord> gathered;
  gathered.reserve(indexes.size());
  // Positions are not checked against the list, and a repeated position copies its word again.
  for (const std::size_t i : indexes) gathered.push_back(words[i]);
  return gathered;
}

std::vector<std::string_view> gather_caption_texts(std::span<const CaptionWord> words,
                                                   std::span<const std::size_t> indexes) {
  std::vector<std::string_view> texts;
  texts.reserve(indexes.size());
  // The views point into the strings of `words`, so that list must outlive the result unchanged.
  for (const std::size_t i : indexes) texts.push_back(words[i].text);
  return texts;
}

std::vector<CueSpanMs> cue_spans_ms(std::span<const CaptionCue> cues) {
  std::vector<CueSpanMs> spans;
  spans.reserve(cues.size());
  for (const CaptionCue& cue : cues) spans.push_back({whole_ms(cue.start), whole_ms(cue.end)});
  return spans;
}

}  // namespace vc
