// Small builders for tests of the timeline and what sits on it.
#pragma once

#include <string>

#include "core/edit/timeline.h"
#include "core/edit/transcript.h"
#include "core/time/rational_testing.h"

namespace vc::testing {

inline ClipRecord clip(ClipId id, Rational in, Rational out) {
  ClipRecord c;
  c.id = id;
  c.source_in = in;
  c.source_out = out;
  return c;
}

template <typename Change>
ClipRecord clip(ClipId id, Rational in, Rational out, Change change) {
  ClipRecord c = clip(id, in, out);
  change(c);
  return c;
}

inline ConnectedClip connected(ConnectedClipId id, ClipId host, Rational at, Rational duration,
                               uint32_t lane = 1,
                               ConnectedContent content = ConnectedText{"title", TextStyle{}}) {
  return ConnectedClip{
      id, host, at, duration, lane, ConnectedFrame{5000, 5000, 2000}, std::move(content)};
}

inline Transition video_crossfade(Rational duration) {
  return Transition{TransitionSpec{TransitionKind::Crossfade, duration}, std::nullopt};
}

// Changes for clip(id, in, out, change): struck, bladed through, and a tail
// crossfade of the video or of the audio.
inline const auto struck = [](ClipRecord& c) { c.struck = true; };
inline const auto through = [](ClipRecord& c) { c.through_edit = true; };
inline const auto struck_through = [](ClipRecord& c) {
  c.struck = true;
  c.through_edit = true;
};
inline auto tail(Rational d) {
  return [d](ClipRecord& c) { c.tail_transition = video_crossfade(d); };
}
inline auto audio_tail(Rational d) {
  return [d](ClipRecord& c) {
    c.tail_transition = Transition{std::nullopt, TransitionSpec{TransitionKind::Crossfade, d}};
  };
}

inline ClipRecord struck_clip(ClipId id, Rational in, Rational out) {
  return clip(id, in, out, struck);
}

// A source word whose text is "w".
inline SourceWord plain_word(WordId id, Rational start, Rational end) {
  return SourceWord{id, id.value, "w", start, end};
}

// A source word whose text is "w" and its number.
inline SourceWord numbered_word(WordId id, Rational start, Rational end) {
  // Appended rather than "w" + ..., which g++ 12 at -O3 misreads as an overlapping copy.
  std::string text = "w";
  text += std::to_string(id.value);
  return SourceWord{id, id.value, std::move(text), start, end};
}

}  // namespace vc::testing
