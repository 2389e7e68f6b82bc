// The texts of edit and timeline errors, walked from their tables.
#include "core/edit/edit_error.h"

#include <fmt/format.h>

#include <array>
#include <cassert>
#include <string_view>

namespace vc {

namespace {

// What a case carries: the fields of EditError it uses.
enum class EditErrorCarries {
  Nothing,
  Time,        // time
  Word,        // id, a word id
  Clip,        // id, a timeline clip id
  Connected,   // id, a connected-clip id
  PlainId,     // id, a chapter, export-range or label id
  WordPair,    // id (the start word) and end_word
  Timeline,    // timeline
  Transition,  // transition_kind and facet
  Rational,    // rational
};

struct EditErrorRow {
  EditErrorCarries carries;
  std::string_view text;
};

// Both this table and EditErrorKind are expanded from VC_EDIT_ERRORS, so row i describes
// enumerator i however the list is reordered.
constexpr std::array<EditErrorRow, kEditErrorCount> kEditErrorRows = {{
#define VC_EDIT_ERROR_ROW(name, carries, code, text) {EditErrorCarries::carries, text},
    VC_EDIT_ERRORS(VC_EDIT_ERROR_ROW)
#undef VC_EDIT_ERROR_ROW
}};

// Indexed by the value of TimelineErrorKind, so the texts must stand in the order in which the
// kinds are declared.
constexpr std::array<std::string_view, kTimelineErrorCount> kTimelineErrorTexts = {
#define VC_TIMELINE_ERROR_TEXT(name, text) text,
    VC_TIMELINE_ERRORS(VC_TIMELINE_ERROR_TEXT)
#undef VC_TIMELINE_ERROR_TEXT
};

// Adding or dropping a case stops the build here until the number is changed too.
static_assert(kEditErrorCount == 36);
static_assert(kTimelineErrorCount == 17);

// The kind is used as an index without a range test, so it must be a declared enumerator.
const EditErrorRow& row_of(EditErrorKind kind) {
  return kEditErrorRows[static_cast<std::size_t>(kind)];
}

// Values are formatted only when their placeholder occurs in the text.
struct TaggedId {
  std::string_view type;
  int64_t id;
};
struct TimeValue {
  Rational time;
};
struct NestedError {
  // Not owned; the EditError must outlive the format call that prints it.
  const EditError* error;
};

// Indexed by the enum's value, as is the facet table below, so a new kind or facet needs its name
// at the matching position.
constexpr std::array<std::string_view, 1> kTransitionKindNames = {"Crossfade"};
constexpr std::array<std::string_view, 2> kTransitionFacetNames = {"Video", "Audio"};

}  // namespace

}  // namespace vc

// fmt::formatter cannot be specialised from inside vc, which is why the namespace is closed above
// and reopened after these three.
template <>
struct fmt::formatter<vc::TaggedId> {
  // Consumes nothing, so a placeholder for this type cannot carry a format spec after a colon.
  constexpr auto parse(format_parse_context& ctx) { return ctx.begin(); }
  auto format(const vc::TaggedId& v, format_context& ctx) const {
    return fmt::format_to(ctx.out(), "{}({})", v.type, v.id);
  }
};

template <>
struct fmt::formatter<vc::TimeValue> {
  constexpr auto parse(format_parse_context& ctx) { return ctx.begin(); }
  auto format(const vc::TimeValue& v, format_context& ctx) const {
    return fmt::format_to(ctx.out(), "{}", vc::rational_debug_text(v.time));
  }
};

template <>
struct fmt::formatter<vc::NestedError> {
  constexpr auto parse(format_parse_context& ctx) { return ctx.begin(); }
  auto format(const vc::NestedError& v, format_context& ctx) const {
    // Only InvalidConnectedClip and Arithmetic have {error} in their texts, so a kind that does
    // not carry Timeline is Arithmetic when this runs.
    const bool timeline = vc::row_of(v.error->kind).carries == vc::EditErrorCarries::Timeline;
    return fmt::format_to(ctx.out(), "{}",
                          timeline ? vc::timeline_error_text(v.error->timeline)
                                   : vc::rational_error_text(v.error->rational));
  }
};

namespace vc {

EditError edit_error(EditErrorKind kind) {
  assert(row_of(kind).carries == EditErrorCarries::Nothing);
  return EditError{.kind = kind};
}

EditError edit_error(EditErrorKind kind, const Rational& time) {
  assert(row_of(kind).carries == EditErrorCarries::Time);
  return EditError{.kind = kind, .time = time};
}

EditError edit_error(EditErrorKind kind, int64_t id) {
  // Only the assert reads this, and with NDEBUG defined the assert disappears, hence maybe_unused.
  [[maybe_unused]] const EditErrorCarries carries = row_of(kind).carries;
  assert(carries == EditErrorCarries::Word || carries == EditErrorCarries::Clip ||
         carries == EditErrorCarries::Connected || carries == EditErrorCarries::PlainId);
  return EditError{.kind = kind, .id = id};
}

EditError edit_error(EditErrorKind kind, WordId start_word, WordId end_word) {
  assert(row_of(kind).carries == EditErrorCarries::WordPair);
  return EditError{.kind = kind, .id = start_word.value, .end_word = end_word};
}

// The payload's type fixes the kind here and in the next two overloads, so there is no pairing to
// assert.
EditError edit_error(const TimelineError& error) {
  return EditError{.kind = EditErrorKind::InvalidConnectedClip, .timeline = error};
}

EditError edit_error(const RationalError& error) {
  return EditError{.kind = EditErrorKind::Arithmetic, .rational = error};
}

EditError edit_error(TransitionKind kind, TransitionFacet facet) {
  return EditError{
      .kind = EditErrorKind::UnsupportedTransition, .transition_kind = kind, .facet = facet};
}

// Every argument is passed for every kind, and fmt ignores those that the text does not name. The
// kind and facet names are looked up each time, so those fields must hold valid enumerators even
// where unused. The texts are runtime format strings: a misspelt placeholder compiles and throws
// when formatted. LabelReversed with id 5 and end_word 3 gives "label end word WordId(3) precedes
// its start word WordId(5)".
std::string edit_error_text(const EditError& error) {
  return fmt::format(
      fmt::runtime(row_of(error.kind).text), fmt::arg("time", TimeValue{error.time}),
      fmt::arg("word", TaggedId{"WordId", error.id}),
      fmt::arg("start", TaggedId{"WordId", error.id}),
      fmt::arg("end", TaggedId{"WordId", error.end_word.value}),
      fmt::arg("clip", TaggedId{"ClipId", error.id}),
      fmt::arg("connected", TaggedId{"ConnectedClipId", error.id}), fmt::arg("id", error.id),
      fmt::arg("kind", kTransitionKindNames[static_cast<std::size_t>(error.transition_kind)]),
      fmt::arg("facet", kTransitionFacetNames[static_cast<std::size_t>(error.facet)]),
      fmt::arg("min", kZoomPercentMin), fmt::arg("max", kZoomPercentMax),
      fmt::arg("error", NestedError{&error}));
}

// Clip and connected-clip errors share the one id, and the text's placeholder decides its tag: id
// 4 prints as ClipId(4) for Overlap.
std::string timeline_error_text(const TimelineError& error) {
  return fmt::format(fmt::runtime(kTimelineErrorTexts[static_cast<std::size_t>(error.kind)]),
                     fmt::arg("clip", TaggedId{"ClipId", error.id}),
                     fmt::arg("connected", TaggedId{"ConnectedClipId", error.id}));
}

}  // namespace vc
