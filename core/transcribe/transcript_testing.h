// For tests of the transcript tools: a transcript of one word a second, and
// edits that strike stretches of it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/edit/edit_state.h"
#include "core/edit/text_keys.h"
#include "core/edit/word_view_testing.h"

namespace vc::testing {

// Word i (from 1) of the text says its i-th blank-separated piece over
// [i - 1, i) s; the source ends one second after the last word.
inline SourceTranscript spoken(std::string_view text) {
  std::vector<SourceWord> words;
  for (const std::string_view piece : split_white_space(text)) {
    const auto n = static_cast<int64_t>(words.size());
    words.push_back(word(n + 1, q(n), q(n + 1), std::string(piece)));
  }
  const Rational duration = q(static_cast<int64_t>(words.size()) + 1);
  return transcript(duration, std::move(words));
}

// The source played in order, with the seconds [from, to) struck.
inline EditState struck_between(const SourceTranscript& source, Rational from, Rational to) {
  std::vector<ClipRecord> clips;
  if (Rational{0, 1} < from) clips.push_back(clip(1, q(0), from));
  clips.push_back(struck_clip(2, from, to));
  if (to < source.duration) clips.push_back(clip(3, to, source.duration));
  return state_with(std::move(clips));
}

}  // namespace vc::testing
