// Small builders for tests of the timeline and what sits on it.
#pragma once

#include <string>

#include "core/edit/timeline.h"

namespace vc::testing {

inline Rational q(int64_t num, int64_t den = 1) {
  return Rational{num, den};
}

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

}  // namespace vc::testing
