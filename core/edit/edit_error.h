// Why an edit command was refused: 36 cases, each with one fixed text and the name
// of its wire error code, which core/ipc maps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/edit/timeline.h"
#include "core/edit/timeline_error.h"
#include "core/time/rational.h"

namespace vc {

// case, carries (which fields of EditError it uses), code, text. Placeholders:
//   {time}                 Rational { num: 1, den: 3 }, the parts as held
//   {word} {start} {end}   WordId(17)
//   {clip}                 ClipId(4)
//   {connected}            ConnectedClipId(2)
//   {id}                   the bare number
//   {kind} {facet}         Crossfade, Video, Audio
//   {min} {max}            the zoom percent bounds
//   {error}                the wrapped error's own text
// "clip" in the export-range texts is the front-end's word for an export range.
#define VC_EDIT_ERRORS(X)                                                                        \
  X(PointOutOfBounds, Time, PointOutOfBounds,                                                    \
    "point {time} is outside the open interval (0, duration)")                                   \
  X(RangeOutOfBounds, Nothing, RangeOutOfBounds, "range is outside [0, duration)")               \
  X(NoCutAt, Time, NoCutAt, "no cut boundary at {time}")                                         \
  X(CutExists, Time, CutExists, "a cut boundary already exists at {time}")                       \
  X(UnknownWord, Word, UnknownWord, "word id {word} is not in the source")                       \
  X(EmptyWordList, Nothing, EmptyWordList, "DeleteWords requires a non-empty word list")         \
  X(RegionAlreadyRemoved, Nothing, RegionAlreadyRemoved, "the target region is already removed") \
  X(NothingToRestore, Nothing, NothingToRestore,                                                 \
    "the target region has no struck time to restore")                                           \
  X(IllegalBoundaryMove, Nothing, IllegalBoundaryMove,                                           \
    "boundary move would cross zero, the duration, or an adjacent boundary")                     \
  X(NothingToClear, Word, NothingToClear, "no correction to clear for word {word}")              \
  X(UnknownChapter, PlainId, InvalidCommand, "no chapter with id {id}")                          \
  X(DuplicateChapter, PlainId, InvalidCommand, "chapter id {id} is already in use")              \
  X(UnknownExportRange, PlainId, InvalidCommand, "no clip with id {id}")                         \
  X(DuplicateExportRange, PlainId, InvalidCommand, "clip id {id} is already in use")             \
  X(ExportRangeReversed, WordPair, InvalidCommand,                                               \
    "clip end word {end} precedes its start word {start}")                                       \
  X(UnknownLabel, PlainId, InvalidCommand, "no label with id {id}")                              \
  X(DuplicateLabel, PlainId, InvalidCommand, "label id {id} is already in use")                  \
  X(LabelReversed, WordPair, InvalidCommand,                                                     \
    "label end word {end} precedes its start word {start}")                                      \
  X(NotOnTickGrid, Time, OffTickGrid,                                                            \
    "{time} s is not a whole number of ticks, so the timeline cannot hold it exactly")           \
  X(UnknownClip, Clip, InvalidCommand, "no clip with id {clip} on the timeline")                 \
  X(ClipDisabled, Clip, InvalidCommand,                                                          \
    "clip {clip} is disabled, so it has no edge on the output timeline")                         \
  X(NoRollPoint, Clip, InvalidCommand,                                                           \
    "clip {clip} has no playing clip after it, so no edit point to roll")                        \
  X(EmptyClipList, Nothing, InvalidCommand, "DeleteClips requires a non-empty clip list")        \
  X(IllegalMove, Nothing, InvalidCommand,                                                        \
    "a move must name a run of the list and land outside it")                                    \
  X(InvalidZoom, Nothing, InvalidCommand,                                                        \
    "a zoom must be {min}\u2013{max}% with its anchor inside the frame")                         \
  X(UnknownConnectedClip, Connected, InvalidCommand,                                             \
    "no connected clip with id {connected} on the timeline")                                     \
  X(DuplicateConnectedClip, Connected, InvalidCommand,                                           \
    "connected clip id {connected} is already in use")                                           \
  X(LaneOccupied, Connected, LaneOccupied,                                                       \
    "connected clip {connected} would overlap another on its lane")                              \
  X(VideoCardOverlap, Connected, VideoCardOverlap,                                               \
    "connected clip {connected} would play video at the same time as another")                   \
  X(HostClipStruck, Clip, InvalidCommand,                                                        \
    "clip {clip} is struck, so nothing can be connected to it")                                  \
  X(InvalidConnectedClip, Timeline, InvalidCommand, "invalid connected clip: {error}")           \
  X(UnsupportedTransition, Transition, InvalidCommand,                                           \
    "transition kind {kind} cannot apply to the {facet} facet")                                  \
  X(InternalCommand, Nothing, InternalCommand,                                                   \
    "RestoreRegion/RestoreChapter/RestoreClip/RestoreLabel are internal inverses, not user "     \
    "commands")                                                                                  \
  X(EmptyCompound, Nothing, InvalidCommand,                                                      \
    "a compound command must contain at least one sub-command")                                  \
  X(NestedCompound, Nothing, InvalidCommand, "compound commands cannot be nested")               \
  X(Arithmetic, Rational, Arithmetic, "{error}")

// Numbered from 0 in list order: PointOutOfBounds is 0, RangeOutOfBounds 1, NoCutAt 2. The value
// indexes the text table, and inserting a case renumbers those after it, so the number is no
// lasting name for an error.
enum class EditErrorKind {
#define VC_EDIT_ERROR_ENUMERATOR(name, carries, code, text) name,
  VC_EDIT_ERRORS(VC_EDIT_ERROR_ENUMERATOR)
#undef VC_EDIT_ERROR_ENUMERATOR
};

// Each case adds a +1 to the leading 0, so the sum follows the list by itself. It sizes the table
// of texts in edit_error.cpp.
inline constexpr std::size_t kEditErrorCount = 0
#define VC_EDIT_ERROR_COUNT(name, carries, code, text) +1
    VC_EDIT_ERRORS(VC_EDIT_ERROR_COUNT)
#undef VC_EDIT_ERROR_COUNT
    ;

// One refused edit. Only the fields that the case carries are set; the others
// keep their defaults, so equality compares what matters. Build one with the
// edit_error overloads below.
struct EditError {
  // Starts as the enumerator with value 0, PointOutOfBounds. A default EditError therefore does
  // not mean "no error"; success is told by the std::expected around it.
  EditErrorKind kind{};
  // Set for PointOutOfBounds, NoCutAt, CutExists and NotOnTickGrid.
  Rational time{};
  // A bare integer because words, timeline clips, connected clips, chapters, export ranges and
  // labels share it. The kind alone tells which is meant: 4 prints as ClipId(4) through {clip} but
  // as 4 through {id}.
  int64_t id = 0;  // the id a case carries; the start word of a reversed range
  // Set for ExportRangeReversed and LabelReversed only, where id holds the start word.
  WordId end_word = 0;
  // Set for InvalidConnectedClip only. It has a kind and an id of its own, and the outer id stays
  // 0.
  TimelineError timeline{};
  // Meaningful only when kind is Arithmetic; in other errors Overflow is just the starting value
  // and says nothing about what happened.
  RationalError rational{RationalErrorKind::Overflow};
  // This and facet matter only to UnsupportedTransition, but edit_error_text uses both as table
  // indexes for every kind, so they need valid values from the start.
  TransitionKind transition_kind = TransitionKind::Crossfade;
  TransitionFacet facet = TransitionFacet::Video;
  // Compares unused fields too. An error filled in by hand with a stray id would differ from the
  // same refusal made by edit_error.
  bool operator==(const EditError&) const = default;
};

// One overload per shape of payload; each asserts that the kind carries it.
EditError edit_error(EditErrorKind kind);
// For example, NoCutAt with 1/3 reads "no cut boundary at Rational { num: 1, den: 3 }".
EditError edit_error(EditErrorKind kind, const Rational& time);
// Serves the four shapes that carry a single id: Word, Clip, Connected and PlainId.
EditError edit_error(EditErrorKind kind, int64_t id);
// Unwraps a typed id for the overload above. The tag is lost in doing so, and the assert there
// only checks that the kind carries some id, so the caller must pair the kind with the right sort
// of id.
template <class Tag>
EditError edit_error(EditErrorKind kind, Id<Tag> id) {
  return edit_error(kind, id.value);
}
// The start word comes first. Both parameters have the same type, so swapping them compiles and
// yields a text with the words exchanged.
EditError edit_error(EditErrorKind kind, WordId start_word, WordId end_word);
// The wrapped error's text follows a prefix: a ConnectedEmpty for id 2 reads "invalid connected
// clip: connected clip ConnectedClipId(2) has no duration".
EditError edit_error(const TimelineError& error);                  // InvalidConnectedClip
// The rational error's text stands alone, with no prefix. Edit commands reach this when a time has
// parts that rational_from_parts refuses, such as a zero denominator.
EditError edit_error(const RationalError& error);                  // Arithmetic
EditError edit_error(TransitionKind kind, TransitionFacet facet);  // UnsupportedTransition

// Fills the placeholders of the kind's text from the error's fields; the zoom bounds come from
// constants, so InvalidZoom needs no payload.
std::string edit_error_text(const EditError& error);
// Used for a timeline error on its own, as when a new model cannot build its first timeline, and
// for the {error} part of InvalidConnectedClip.
std::string timeline_error_text(const TimelineError& error);

}  // namespace vc
