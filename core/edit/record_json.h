// The JSON forms of the edit model's value records, shared by edit commands and
// by the stored documents: ZoomAnchor, ClipZoom, TransitionSpec, ConnectedClip,
// ConnectedFrame, ConnectedContent (tagged by "kind": text, image, video),
// TextStyle, Rgba and RangePoint, and the choices TrimCut, TransitionFacet,
// TransitionKind, CaptionPreset, TextFont and EditOrigin. Rational, TimeRange and Direction are in
// core/json/values.h. Including this header gives each type its JsonCodec: read
// from JSON text and from buffered content, written as compact text and as a
// value tree, with the dialect's failure texts.
//
// Commands and documents read these records alike, so there is one codec:
// - ConnectedContent's tag is a name when read from JSON text (a stored
//   timeline) and may also be the variant's index when read from buffered
//   content (inside a command); the tagged-choice reader already tells the two.
// - TextStyle leaves out an absent "background" (never null) in every form, and
//   its array form may stop after "textColor".
// - Values are taken as written: percents, lanes, frame values and rationals
//   are bounded only by their integer widths; the edit model judges them.
// Document-only records (Transition with its left-out facets, ClipRecord and
// its defaults, Timeline, Shadow) and the lenient caption-style reading belong
// to the document codec, which builds on these.
#pragma once

#include <expected>
#include <optional>

#include "core/edit/command.h"
#include "core/edit/edit_origin.h"
#include "core/edit/timeline.h"
#include "core/edit/word_range.h"
#include "core/json/choice.h"
#include "core/json/error.h"
#include "core/json/node.h"
#include "core/json/record.h"
#include "core/json/tagged.h"
#include "core/json/values.h"

namespace vc {

constexpr auto json_choice(ChoiceTag<TrimCut>) {
  return choice<TrimCut>("disable", "remove");
}

constexpr auto json_choice(ChoiceTag<TransitionFacet>) {
  return choice<TransitionFacet>("video", "audio");
}

constexpr auto json_choice(ChoiceTag<TransitionKind>) {
  return choice<TransitionKind>("crossfade");
}

constexpr auto json_choice(ChoiceTag<CaptionPreset>) {
  return choice<CaptionPreset>("classic", "box", "minimal", "wordByWord");
}

constexpr auto json_choice(ChoiceTag<TextFont>) {
  return choice<TextFont>("bold", "semiBold", "medium");
}

constexpr auto json_choice(ChoiceTag<EditOrigin>) {
  return choice<EditOrigin>("text", "timeline", "api");
}

// The records here that many units read or write (range points, zooms,
// transition specs, frames, colours, text styles and connected clips) have
// their codecs built once, in record_json.cpp, rather than inline in every such
// unit: each is the record's own codec, declared right after its description
// and before any record that holds it. ConnectedContent's tagged codec, with
// the text, image and video records it reads, stays inline.
template <class T>
struct OutOfLineRecordCodec {
  [[nodiscard]] static std::expected<T, JsonError> read(TextReader& reader);
  [[nodiscard]] static std::expected<T, JsonError> read(const Content& node);
  [[nodiscard]] static std::expected<T, JsonError> read(const Value& node);
  static void write(JsonWriter& writer, const T& value);
  static Value to_value(const T& value);
};

template <class = void>
constexpr auto json_record(RecordTag<RangePoint>) {
  return record<RangePoint>("RangePoint", field("clip", &RangePoint::clip),
                            field("at", &RangePoint::at));
}
template <>
struct JsonCodec<RangePoint> : OutOfLineRecordCodec<RangePoint> {};

template <class = void>
constexpr auto json_record(RecordTag<ZoomAnchor>) {
  return record<ZoomAnchor>("ZoomAnchor", field("x", &ZoomAnchor::x), field("y", &ZoomAnchor::y));
}
template <>
struct JsonCodec<ZoomAnchor> : OutOfLineRecordCodec<ZoomAnchor> {};

template <class = void>
constexpr auto json_record(RecordTag<ClipZoom>) {
  return record<ClipZoom>("ClipZoom", field("percent", &ClipZoom::percent),
                          field("anchor", &ClipZoom::anchor));
}
template <>
struct JsonCodec<ClipZoom> : OutOfLineRecordCodec<ClipZoom> {};

template <class = void>
constexpr auto json_record(RecordTag<TransitionSpec>) {
  return record<TransitionSpec>("TransitionSpec", field("kind", &TransitionSpec::kind),
                                field("duration", &TransitionSpec::duration));
}
template <>
struct JsonCodec<TransitionSpec> : OutOfLineRecordCodec<TransitionSpec> {};

template <class = void>
constexpr auto json_record(RecordTag<ConnectedFrame>) {
  return record<ConnectedFrame>("ConnectedFrame", field("cx", &ConnectedFrame::cx),
                                field("cy", &ConnectedFrame::cy),
                                field("size", &ConnectedFrame::size));
}
template <>
struct JsonCodec<ConnectedFrame> : OutOfLineRecordCodec<ConnectedFrame> {};

template <class = void>
constexpr auto json_record(RecordTag<Rgba>) {
  return record<Rgba>("Rgba", field("r", &Rgba::r), field("g", &Rgba::g), field("b", &Rgba::b),
                      field("a", &Rgba::a));
}
template <>
struct JsonCodec<Rgba> : OutOfLineRecordCodec<Rgba> {};

// "background" is left out when absent, and an array of three elements ends
// before it (the absent default); fewer than three name all four elements.
template <class = void>
constexpr auto json_record(RecordTag<TextStyle>) {
  using Background = std::optional<Rgba>;
  return record<TextStyle>("TextStyle", field("look", &TextStyle::look),
                           field("font", &TextStyle::font),
                           field("textColor", &TextStyle::text_color),
                           Field<TextStyle, Background, JsonCodec<Background>>{
                               "background", &TextStyle::background, Absent::Omit,
                               std::optional<Background>(std::in_place)});
}
template <>
struct JsonCodec<TextStyle> : OutOfLineRecordCodec<TextStyle> {};

template <class = void>
constexpr auto json_record(RecordTag<ConnectedText>) {
  return record<ConnectedText>("Text", field("text", &ConnectedText::text),
                               field("style", &ConnectedText::style));
}

template <class = void>
constexpr auto json_record(RecordTag<ConnectedImage>) {
  return record<ConnectedImage>("Image", field("asset", &ConnectedImage::asset));
}

template <class = void>
constexpr auto json_record(RecordTag<ConnectedVideo>) {
  return record<ConnectedVideo>("Video", field("asset", &ConnectedVideo::asset));
}

constexpr auto json_tagged(TaggedTag<ConnectedContent>) {
  return tagged<ConnectedContent>("ConnectedContent", "kind",
                                  {{"Text", "text"}, {"Image", "image"}, {"Video", "video"}});
}

// All seven members are required.
template <class = void>
constexpr auto json_record(RecordTag<ConnectedClip>) {
  return record<ConnectedClip>(
      "ConnectedClip", field("id", &ConnectedClip::id), field("clip", &ConnectedClip::clip),
      field("at", &ConnectedClip::at), field("duration", &ConnectedClip::duration),
      field("lane", &ConnectedClip::lane), field("frame", &ConnectedClip::frame),
      field("content", &ConnectedClip::content));
}
template <>
struct JsonCodec<ConnectedClip> : OutOfLineRecordCodec<ConnectedClip> {};

}  // namespace vc
