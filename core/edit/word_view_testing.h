// Small builders for tests of the views of an edit.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/edit/edit_state.h"
#include "core/edit/timeline_testing.h"
#include "core/edit/transcript.h"

namespace vc::testing {

// Word ids double as reading-order numbers.
inline SourceWord word(WordId id, Rational start, Rational end, std::string text = "word") {
  return SourceWord{id, id.value, std::move(text), start, end};
}

inline SourceTranscript transcript(Rational duration, std::vector<SourceWord> words) {
  SourceTranscript source;
  source.words = std::move(words);
  source.duration = duration;
  return source;
}

inline EditState state_with(std::vector<ClipRecord> clips) {
  EditState state;
  state.timeline = Shadow{Timeline{std::move(clips), {}}, 100, 1};
  return state;
}

}  // namespace vc::testing
