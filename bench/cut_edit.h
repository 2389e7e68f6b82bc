// The stored edit the history benchmarks reopen: 2,000 clips, clip c keeping
// [2c, 2c + 1) of the source with the second after it removed and a crossfade
// at each cut, and the mixed session of edits logged over it.
#pragma once

#include <cstdint>

#include "core/edit/command.h"
#include "core/edit/edit_model.h"
#include "core/edit/timeline.h"

namespace vc {

inline constexpr int64_t kCutEditClips = 2000;

inline Shadow cut_edit_timeline() {
  Shadow shadow;
  for (int64_t c = 0; c < kCutEditClips; ++c) {
    ClipRecord clip;
    clip.id = c + 1;
    clip.source_in = Rational{2 * c, 1};
    clip.source_out = Rational{2 * c + 1, 1};
    if (c + 1 < kCutEditClips) {
      clip.tail_transition = default_birth_transition(kDefaultCrossfadeDuration);
    }
    shadow.timeline.clips.push_back(clip);
  }
  shadow.next_clip_id = kCutEditClips + 1;
  return shadow;
}

// The k-th command of a mixed session, spread over the clips: blades and their
// heals, strikes, transitions, corrections and labels.
inline Command cut_edit_session_command(int64_t k) {
  const int64_t c = (k * 7) % kCutEditClips;
  const Rational in{2 * c, 1};
  switch (k % 6) {
    case 0:
      return StructuralCommand{BladeAt{*rational_add(in, {1, 4})}};
    case 1:
      return StructuralCommand{
          ToggleStrike{{*rational_add(in, {1, 2}), *rational_add(in, {3, 4})}}};
    case 2:
      return TransitionCommand{
          SetTailTransition{c + 1, TransitionFacet::Audio, {TransitionKind::Crossfade, {1, 50}}}};
    case 3:
      return CorrectionCommand{CorrectWord{2 * c + 1, "fixed"}};
    case 4:
      return AnnotationCommand{AddLabel{k, 2 * c + 1, 2 * c + 1, "label", std::nullopt}};
    default:
      return StructuralCommand{
          HealAt{*rational_add(Rational{2 * ((k - 5) * 7 % kCutEditClips), 1}, {1, 4})}};
  }
}

}  // namespace vc
