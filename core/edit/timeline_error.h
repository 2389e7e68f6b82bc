// The first invariant that a timeline breaks, with the offending id.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vc {

// case, text. {clip} is written ClipId(<id>), {connected} ConnectedClipId(<id>).
// The first eight carry a clip id, the others a connected-clip id.
#define VC_TIMELINE_ERRORS(X)                                                                      \
  X(EmptyClip, "clip {clip} has no duration")                                                      \
  X(Overlap, "clip {clip} overlaps another clip in source time")                                   \
  X(NotCanonical, "clip {clip} should have been joined to the clip preceding it")                  \
  X(MixedSources, "clip {clip} references a different source than the first clip")                 \
  X(DuplicateId, "clip id {clip} appears more than once")                                          \
  X(NotReduced, "clip {clip} stores an unreduced rational")                                        \
  X(OffTickGrid, "clip {clip} has a time that is not a whole number of ticks")                     \
  X(Disabled, "clip {clip} is disabled, which is not supported yet")                               \
  X(ConnectedDuplicateId, "connected clip id {connected} appears more than once")                  \
  X(ConnectedUnknownClip, "connected clip {connected} is connected to a clip that does not exist") \
  X(ConnectedOutsideClip, "connected clip {connected} is connected at a point outside its clip")   \
  X(ConnectedEmpty, "connected clip {connected} has no duration")                                  \
  X(ConnectedNotReduced, "connected clip {connected} stores an unreduced rational")                \
  X(ConnectedOffTickGrid,                                                                          \
    "connected clip {connected} has a time that is not a whole number of ticks")                   \
  X(ConnectedOnStoryline, "connected clip {connected} is on lane 0, which is the storyline")       \
  X(ConnectedBadFrame, "connected clip {connected} has a frame outside the safe box")              \
  X(ConnectedLaneOverlap, "connected clip {connected} overlaps another on the same lane")

// Enumerators are numbered from 0 in list order, so moving an entry changes the values of those
// after it. The order also carries meaning: entries up to Disabled go with clip ids, so a new clip
// error belongs before ConnectedDuplicateId and a new connected-clip error after it.
enum class TimelineErrorKind {
#define VC_TIMELINE_ERROR_ENUMERATOR(name, text) name,
  VC_TIMELINE_ERRORS(VC_TIMELINE_ERROR_ENUMERATOR)
#undef VC_TIMELINE_ERROR_ENUMERATOR
};

// Each list entry contributes one "+1" to the leading 0, so the initialiser reads 0 +1 +1 and so
// on. The eight clip entries and nine connected ones give 17, and adding an entry to the list
// updates the count by itself.
inline constexpr std::size_t kTimelineErrorCount = 0
#define VC_TIMELINE_ERROR_COUNT(name, text) +1
    VC_TIMELINE_ERRORS(VC_TIMELINE_ERROR_COUNT)
#undef VC_TIMELINE_ERROR_COUNT
    ;

// There is no value here for "no error": success is the value side of the std::expected that
// carries this type.
struct TimelineError {
  // Value-initialising gives the enumerator numbered 0, so a default-made error reads as EmptyClip
  // with id 0.
  TimelineErrorKind kind{};
  // The raw number alone is ambiguous, since clip 5 and connected clip 5 may both exist; read it
  // together with kind.
  int64_t id = 0;  // a ClipId up to Disabled, a ConnectedClipId after it
  bool operator==(const TimelineError&) const = default;
};

// timeline_error_text (core/edit/edit_error.h) writes the texts.

}  // namespace vc
