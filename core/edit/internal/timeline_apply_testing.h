// Running one command through apply_to_timeline on a working copy, and putting the
// clips back from its restore steps, for the tests of the structural edits.
#pragma once

#include <algorithm>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/edit/command.h"
#include "core/edit/edit_error.h"
#include "core/edit/internal/restore_step.h"
#include "core/edit/internal/timeline_apply.h"
#include "core/edit/timeline_change.h"
#include "core/edit/timeline_testing.h"
#include "core/edit/transcript.h"

namespace vc::testing {

// The default birth transition: an audio crossfade of 1/100 s.
inline const Transition kBirth{std::nullopt, TransitionSpec{TransitionKind::Crossfade, {1, 100}}};

inline SourceTranscript source_of(Rational duration, std::vector<SourceWord> words = {}) {
  SourceTranscript source;
  source.duration = duration;
  source.words = std::move(words);
  return source;
}

// A source of ten seconds without words.
inline const SourceTranscript kTen = source_of(q(10));

// New clips get ids from 100 on, or from past the largest id in use.
inline Shadow shadow_of(std::vector<ClipRecord> clips) {
  Shadow shadow;
  shadow.next_clip_id = 100;
  for (const ClipRecord& c : clips)
    shadow.next_clip_id = std::max(shadow.next_clip_id, ClipId{c.id.value + 1});
  shadow.timeline.clips = std::move(clips);
  return shadow;
}

struct Applied {
  Shadow shadow;
  std::vector<TimelineRestoreStep> steps;
  std::vector<ClipId> ids;
  std::optional<std::vector<ConnectedClip>> saved;
};

[[nodiscard]] inline std::expected<Applied, EditError> apply(
    const SourceTranscript& source, Shadow shadow, const Command& command,
    std::optional<Transition> birth = kBirth) {
  Applied applied{std::move(shadow), {}, {}, {}};
  ClipIdSource ids = ClipIdSource::recording();
  const WordTimeIndex word_times(source.words);
  TimelineChange change{source, word_times,    &applied.shadow, std::move(birth),
                        ids,    applied.steps, applied.saved};
  if (auto result = apply_to_timeline(change, command); !result) {
    return std::unexpected(result.error());
  }
  applied.ids = ids.handed_out();
  return applied;
}

// The clips put back from the steps, newest first, as undo does.
inline std::vector<ClipRecord> undone(std::vector<ClipRecord> clips,
                                      const std::vector<TimelineRestoreStep>& steps) {
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) apply_restore_step(*step, clips);
  return clips;
}

inline Command structural(StructuralCommand command) {
  return Command{std::move(command)};
}

inline TimeRange range(Rational start, Rational end) {
  return TimeRange{start, end};
}

}  // namespace vc::testing
