// The JSON form of edit commands, one format for the front-end's requests and
// for the undo log, so its names never change.
//
// A single command is an object tagged by "kind" with the variant's wire name
// ("AddClip" for AddExportRange), then its fields in declaration order; a
// Compound is an array of commands. The writer is compact and byte-exact. The
// reader buffers the whole value once, then offers it to the six families in
// declaration order and last to the Compound list; the first that reads it
// wins, and the refusals of the others are dropped. Each family takes the tag
// anywhere in an object or first in an array, by wire name or by variant index,
// and its fields by name or, in an array, in order. Anything no alternative
// reads is refused with only kCommandMismatch.
//
// Values are taken as written: a Rational is not reduced and may have a zero
// or negative denominator, ids and lanes are bounded only by their widths. The
// edit model judges a command when it is applied.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "core/edit/command.h"
#include "core/edit/record_json.h"
#include "core/json/codec.h"
#include "core/json/record.h"
#include "core/json/tagged.h"
#include "core/json/values.h"

namespace vc {

// ---- The fields of every variant, in declaration order ------------------------

// StructuralCommand
template <class = void>
constexpr auto json_record(RecordTag<DeleteWords>) {
  return record<DeleteWords>("DeleteWords", field("words", &DeleteWords::words));
}
template <class = void>
constexpr auto json_record(RecordTag<ToggleStrike>) {
  return record<ToggleStrike>("ToggleStrike", field("range", &ToggleStrike::range));
}
template <class = void>
constexpr auto json_record(RecordTag<BladeAt>) {
  return record<BladeAt>("BladeAt", field("at", &BladeAt::at));
}
template <class = void>
constexpr auto json_record(RecordTag<HealAt>) {
  return record<HealAt>("HealAt", field("at", &HealAt::at));
}
template <class = void>
constexpr auto json_record(RecordTag<TrimBoundary>) {
  return record<TrimBoundary>("TrimBoundary", field("boundary", &TrimBoundary::boundary),
                              field("by", &TrimBoundary::by), field("dir", &TrimBoundary::dir));
}
template <class = void>
constexpr auto json_record(RecordTag<NudgeCutPoint>) {
  return record<NudgeCutPoint>("NudgeCutPoint", field("cut", &NudgeCutPoint::cut),
                               field("by", &NudgeCutPoint::by), field("dir", &NudgeCutPoint::dir));
}
template <class = void>
constexpr auto json_record(RecordTag<RestoreRegion>) {
  return record<RestoreRegion>("RestoreRegion", field("range", &RestoreRegion::range));
}
template <class = void>
constexpr auto json_record(RecordTag<RestoreStrike>) {
  return record<RestoreStrike>("RestoreStrike", field("range", &RestoreStrike::range));
}
template <class = void>
constexpr auto json_record(RecordTag<TrimClipIn>) {
  return record<TrimClipIn>("TrimClipIn", field("clip", &TrimClipIn::clip),
                            field("to", &TrimClipIn::to), field("cut", &TrimClipIn::cut));
}
template <class = void>
constexpr auto json_record(RecordTag<TrimClipOut>) {
  return record<TrimClipOut>("TrimClipOut", field("clip", &TrimClipOut::clip),
                             field("to", &TrimClipOut::to), field("cut", &TrimClipOut::cut));
}
template <class = void>
constexpr auto json_record(RecordTag<DeleteClips>) {
  return record<DeleteClips>("DeleteClips", field("clips", &DeleteClips::clips),
                             field("cut", &DeleteClips::cut));
}
template <class = void>
constexpr auto json_record(RecordTag<MoveClips>) {
  return record<MoveClips>("MoveClips", field("first", &MoveClips::first),
                           field("last", &MoveClips::last), field("before", &MoveClips::before));
}
template <class = void>
constexpr auto json_record(RecordTag<RollEdit>) {
  return record<RollEdit>("RollEdit", field("clip", &RollEdit::clip), field("to", &RollEdit::to),
                          field("cut", &RollEdit::cut));
}

// CorrectionCommand
template <class = void>
constexpr auto json_record(RecordTag<CorrectWord>) {
  return record<CorrectWord>("CorrectWord", field("word", &CorrectWord::word),
                             field("text", &CorrectWord::text));
}
template <class = void>
constexpr auto json_record(RecordTag<ClearCorrection>) {
  return record<ClearCorrection>("ClearCorrection", field("word", &ClearCorrection::word));
}

// AnnotationCommand
template <class = void>
constexpr auto json_record(RecordTag<AddChapter>) {
  return record<AddChapter>("AddChapter", field("id", &AddChapter::id),
                            field("word", &AddChapter::word), field("title", &AddChapter::title));
}
template <class = void>
constexpr auto json_record(RecordTag<RenameChapter>) {
  return record<RenameChapter>("RenameChapter", field("id", &RenameChapter::id),
                               field("title", &RenameChapter::title));
}
template <class = void>
constexpr auto json_record(RecordTag<MoveChapter>) {
  return record<MoveChapter>("MoveChapter", field("id", &MoveChapter::id),
                             field("word", &MoveChapter::word));
}
template <class = void>
constexpr auto json_record(RecordTag<DeleteChapter>) {
  return record<DeleteChapter>("DeleteChapter", field("id", &DeleteChapter::id));
}
template <class = void>
constexpr auto json_record(RecordTag<RestoreChapter>) {
  return record<RestoreChapter>("RestoreChapter", field("id", &RestoreChapter::id),
                                field("word", &RestoreChapter::word),
                                field("title", &RestoreChapter::title));
}
template <class = void>
constexpr auto json_record(RecordTag<AddExportRange>) {
  return record<AddExportRange>("AddExportRange", field("id", &AddExportRange::id),
                                field("start_word", &AddExportRange::start_word),
                                field("end_word", &AddExportRange::end_word),
                                field("title", &AddExportRange::title));
}
template <class = void>
constexpr auto json_record(RecordTag<RenameExportRange>) {
  return record<RenameExportRange>("RenameExportRange", field("id", &RenameExportRange::id),
                                   field("title", &RenameExportRange::title));
}
template <class = void>
constexpr auto json_record(RecordTag<RetimeExportRange>) {
  return record<RetimeExportRange>("RetimeExportRange", field("id", &RetimeExportRange::id),
                                   field("start_word", &RetimeExportRange::start_word),
                                   field("end_word", &RetimeExportRange::end_word));
}
template <class = void>
constexpr auto json_record(RecordTag<DeleteExportRange>) {
  return record<DeleteExportRange>("DeleteExportRange", field("id", &DeleteExportRange::id));
}
template <class = void>
constexpr auto json_record(RecordTag<RestoreExportRange>) {
  return record<RestoreExportRange>("RestoreExportRange", field("id", &RestoreExportRange::id),
                                    field("start_word", &RestoreExportRange::start_word),
                                    field("end_word", &RestoreExportRange::end_word),
                                    field("title", &RestoreExportRange::title));
}
template <class = void>
constexpr auto json_record(RecordTag<AddLabel>) {
  return record<AddLabel>("AddLabel", field("id", &AddLabel::id),
                          field("start_word", &AddLabel::start_word),
                          field("end_word", &AddLabel::end_word), field("title", &AddLabel::title),
                          field("note", &AddLabel::note));
}
template <class = void>
constexpr auto json_record(RecordTag<RenameLabel>) {
  return record<RenameLabel>("RenameLabel", field("id", &RenameLabel::id),
                             field("title", &RenameLabel::title));
}
template <class = void>
constexpr auto json_record(RecordTag<SetLabelNote>) {
  return record<SetLabelNote>("SetLabelNote", field("id", &SetLabelNote::id),
                              field("note", &SetLabelNote::note));
}
template <class = void>
constexpr auto json_record(RecordTag<RetimeLabel>) {
  return record<RetimeLabel>("RetimeLabel", field("id", &RetimeLabel::id),
                             field("start_word", &RetimeLabel::start_word),
                             field("end_word", &RetimeLabel::end_word));
}
template <class = void>
constexpr auto json_record(RecordTag<DeleteLabel>) {
  return record<DeleteLabel>("DeleteLabel", field("id", &DeleteLabel::id));
}
template <class = void>
constexpr auto json_record(RecordTag<RestoreLabel>) {
  return record<RestoreLabel>(
      "RestoreLabel", field("id", &RestoreLabel::id),
      field("start_word", &RestoreLabel::start_word), field("end_word", &RestoreLabel::end_word),
      field("title", &RestoreLabel::title), field("note", &RestoreLabel::note));
}

// TransitionCommand
template <class = void>
constexpr auto json_record(RecordTag<SetTransition>) {
  return record<SetTransition>("SetTransition", field("seam", &SetTransition::seam),
                               field("facet", &SetTransition::facet),
                               field("spec", &SetTransition::spec));
}
template <class = void>
constexpr auto json_record(RecordTag<RemoveTransition>) {
  return record<RemoveTransition>("RemoveTransition", field("seam", &RemoveTransition::seam),
                                  field("facet", &RemoveTransition::facet));
}
template <class = void>
constexpr auto json_record(RecordTag<SetTailTransition>) {
  return record<SetTailTransition>("SetTailTransition", field("clip", &SetTailTransition::clip),
                                   field("facet", &SetTailTransition::facet),
                                   field("spec", &SetTailTransition::spec));
}
template <class = void>
constexpr auto json_record(RecordTag<RemoveTailTransition>) {
  return record<RemoveTailTransition>("RemoveTailTransition",
                                      field("clip", &RemoveTailTransition::clip),
                                      field("facet", &RemoveTailTransition::facet));
}

// FramingCommand
template <class = void>
constexpr auto json_record(RecordTag<SetClipZoom>) {
  return record<SetClipZoom>("SetClipZoom", field("clip", &SetClipZoom::clip),
                             field("zoom", &SetClipZoom::zoom));
}

// ConnectedCommand
template <class = void>
constexpr auto json_record(RecordTag<AddConnectedClip>) {
  return record<AddConnectedClip>("AddConnectedClip",
                                  field("connected", &AddConnectedClip::connected));
}
template <class = void>
constexpr auto json_record(RecordTag<MoveConnectedClip>) {
  return record<MoveConnectedClip>("MoveConnectedClip", field("id", &MoveConnectedClip::id),
                                   field("clip", &MoveConnectedClip::clip),
                                   field("at", &MoveConnectedClip::at));
}
template <class = void>
constexpr auto json_record(RecordTag<SetConnectedClipDuration>) {
  return record<SetConnectedClipDuration>("SetConnectedClipDuration",
                                          field("id", &SetConnectedClipDuration::id),
                                          field("duration", &SetConnectedClipDuration::duration));
}
template <class = void>
constexpr auto json_record(RecordTag<SetConnectedClipLane>) {
  return record<SetConnectedClipLane>("SetConnectedClipLane",
                                      field("id", &SetConnectedClipLane::id),
                                      field("lane", &SetConnectedClipLane::lane));
}
template <class = void>
constexpr auto json_record(RecordTag<SetConnectedClipFrame>) {
  return record<SetConnectedClipFrame>("SetConnectedClipFrame",
                                       field("id", &SetConnectedClipFrame::id),
                                       field("frame", &SetConnectedClipFrame::frame));
}
template <class = void>
constexpr auto json_record(RecordTag<SetConnectedClipContent>) {
  return record<SetConnectedClipContent>("SetConnectedClipContent",
                                         field("id", &SetConnectedClipContent::id),
                                         field("content", &SetConnectedClipContent::content));
}
template <class = void>
constexpr auto json_record(RecordTag<DeleteConnectedClip>) {
  return record<DeleteConnectedClip>("DeleteConnectedClip", field("id", &DeleteConnectedClip::id));
}

// ---- The families: tagged by "kind" with their wire names ---------------------

template <class Family, size_t N>
constexpr TaggedDesc<Family> command_family(const std::array<VariantNames, N>& names) {
  return tagged<Family>(family_names<Family>().family, "kind", names);
}

constexpr auto json_tagged(TaggedTag<StructuralCommand>) {
  return command_family<StructuralCommand>(kStructuralNames);
}
constexpr auto json_tagged(TaggedTag<CorrectionCommand>) {
  return command_family<CorrectionCommand>(kCorrectionNames);
}
constexpr auto json_tagged(TaggedTag<AnnotationCommand>) {
  return command_family<AnnotationCommand>(kAnnotationNames);
}
constexpr auto json_tagged(TaggedTag<TransitionCommand>) {
  return command_family<TransitionCommand>(kTransitionNames);
}
constexpr auto json_tagged(TaggedTag<FramingCommand>) {
  return command_family<FramingCommand>(kFramingNames);
}
constexpr auto json_tagged(TaggedTag<ConnectedCommand>) {
  return command_family<ConnectedCommand>(kConnectedNames);
}

// Each family's reader from buffered content is built once, in command_json.cpp.
// clang-format off
#define VC_COMMAND_FAMILIES(X) \
  X(StructuralCommand)         \
  X(CorrectionCommand)         \
  X(AnnotationCommand)         \
  X(TransitionCommand)         \
  X(FramingCommand)            \
  X(ConnectedCommand)
// clang-format on
#define VC_FAMILY_READER_DECLARATION(Family) \
  extern template std::expected<Family, JsonError> read_content<Family>(const Content&);
VC_COMMAND_FAMILIES(VC_FAMILY_READER_DECLARATION)
#undef VC_FAMILY_READER_DECLARATION

inline constexpr std::string_view kCommandMismatch =
    "data did not match any variant of untagged enum Command";

// Lets a command stand wherever the JSON module reads or writes a value.
// Two readers walk the same family table and variant records: from buffered
// content (the undo log's road, member order kept, a repeated "kind" refused)
// and from the value tree (a request's road: each key once in byte order, the
// last value of a repeated key kept).
template <>
struct JsonCodec<Command> {
  // Buffers the value (syntax and nesting failures pass unchanged), then reads it.
  [[nodiscard]] static std::expected<Command, JsonError> read(TextReader& reader);
  [[nodiscard]] static std::expected<Command, JsonError> read(const Content& node);
  [[nodiscard]] static std::expected<Command, JsonError> read(const Value& node);
  static void write(JsonWriter& writer, const Command& command);
  static Value to_value(const Command& command);
};

// The compact text: {"kind":"BladeAt","at":{"num":3,"den":2}}. Cannot fail.
std::string write_command_json(const Command& command);

// One stored command text; only JSON whitespace may follow the command.
[[nodiscard]] std::expected<Command, JsonError> parse_command_json(std::string_view text);

// A command from buffered content (the undo log) or from a request's value
// tree, by the rules above.
[[nodiscard]] std::expected<Command, JsonError> deserialize_command(const Content& content);
[[nodiscard]] std::expected<Command, JsonError> deserialize_command(const Value& tree);

// The same members and values as the text, as a value tree.
Value command_to_value(const Command& command);

// An undo entry's kind from a command's value tree: the string "kind" of an
// object ("DeleteWords", "AddClip"), "Compound" for an array, else "Unknown".
std::string undo_entry_kind(const Value& tree);

// A Compound with every nested Compound replaced by its members, in order; any
// other command unchanged.
Command flatten_command(Command command);

}  // namespace vc
