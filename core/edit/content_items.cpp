/*
 * Accepts a transcript's content only if its words and non-speech regions, taken together in time
 * order, cover the source exactly. The spans are copied out and ordered, then a cursor walks them
 * from zero, and the first break in the chain becomes the error. The inputs are moved into the
 * result only after the last check. Speakers are attached afterwards, in a separate step.
 */
#include "core/edit/content_items.h"

#include <fmt/format.h>

#include <algorithm>
#include <ranges>
#include <utility>

#include "core/base/sort_unless_sorted.h"
#include "core/time/time_range.h"

namespace vc {
namespace {

ContentError tiling_error(std::string detail) {
  return ContentError{ContentErrorKind::Tiling, std::move(detail)};
}

// Strict on purpose of the merge: equal starts compare as neither before the other, which is what
// keeps words ahead of regions.
bool starts_before(const TimeRange& a, const TimeRange& b) {
  return a.start < b.start;
}

// The [start, end) of every word, then of every region, sorted by start with
// earlier items first among equal starts. A stored transcript gives both lists
// in order already, so each is sorted only when it is not, then the two are
// merged, words first at equal starts.
std::vector<TimeRange> content_spans(const std::vector<SourceWord>& words,
                                     const std::vector<NonSpeechRegion>& non_speech) {
  std::vector<TimeRange> spans;
  spans.reserve(words.size() + non_speech.size());
  for (const SourceWord& word : words) spans.push_back({word.start, word.end});
  for (const NonSpeechRegion& region : non_speech) spans.push_back({region.start, region.end});
  // Marks where the words end and the regions begin; taken after the last push_back, since growth
  // could invalidate it.
  const auto regions = spans.begin() + static_cast<std::ptrdiff_t>(words.size());
  stable_sort_unless_sorted(std::ranges::subrange(spans.begin(), regions), starts_before);
  stable_sort_unless_sorted(std::ranges::subrange(regions, spans.end()), starts_before);
  std::inplace_merge(spans.begin(), regions, spans.end(), starts_before);
  return spans;
}

}  // namespace

std::string content_error_text(const ContentError& error) {
  if (error.kind == ContentErrorKind::DurationNotPositive) return "duration must be positive";
  return "content must tile [0, duration) with no gaps or overlaps: " + error.detail;
}

std::expected<SourceTranscript, ContentError> content_items_from_transcript(
    const Rational& duration, std::vector<SourceWord> words,
    std::vector<NonSpeechRegion> non_speech) {
  if (duration.num < 1)
    return std::unexpected(ContentError{ContentErrorKind::DurationNotPositive, {}});
  // The end of what is covered so far. For [0,1), [1,2), [2,3) it goes 0, 1, 2, 3.
  Rational cursor{0, 1};
  for (const TimeRange& span : content_spans(words, non_speech)) {
    // Tested before the start, because an empty item sitting exactly at the cursor would pass the
    // other checks unnoticed.
    if (span.end <= span.start) return std::unexpected(tiling_error("zero-width content item"));
    // One comparison finds both faults: a start of 3/2 with the cursor at 1 is a gap, a start of 1
    // with the cursor at 3/2 an overlap.
    if (span.start != cursor) {
      return std::unexpected(
          tiling_error(fmt::format("gap or overlap at {} (expected {})",
                                   rational_debug_text(span.start), rational_debug_text(cursor))));
    }
    cursor = span.end;
  }
  // Also refuses empty lists, whose cursor is still 0 while the duration is positive.
  if (cursor != duration) {
    return std::unexpected(
        tiling_error(fmt::format("content ends at {}, not duration {}", rational_debug_text(cursor),
                                 rational_debug_text(duration))));
  }
  SourceTranscript transcript;
  transcript.words = std::move(words);
  transcript.non_speech = std::move(non_speech);
  transcript.duration = duration;
  return transcript;
}

SourceTranscript assemble_loaded_transcript(SourceTranscript transcript,
                                            std::vector<Speaker> speakers,
                                            std::map<WordId, SpeakerId> speaker_of_word) {
  transcript.speakers = std::move(speakers);
  transcript.word_speakers = std::move(speaker_of_word);
  return transcript;
}

}  // namespace vc
