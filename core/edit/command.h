// The edit command vocabulary: six families of records and the Compound list,
// under one Command. The JSON form lives in command_json; what each command does
// lives with the edit operations.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/edit/timeline.h"
#include "core/time/tick_grid.h"
#include "core/time/time_range.h"

namespace vc {

// What a cut does to the material it takes away: strike it, or remove it.
enum class TrimCut { Disable, Remove };

// ---- StructuralCommand --------------------------------------------------------

struct DeleteWords {
  std::vector<WordId> words;
  bool operator==(const DeleteWords&) const = default;
};
struct ToggleStrike {
  TimeRange range;
  bool operator==(const ToggleStrike&) const = default;
};
struct BladeAt {
  Rational at;
  bool operator==(const BladeAt&) const = default;
};
struct HealAt {
  Rational at;
  bool operator==(const HealAt&) const = default;
};
struct TrimBoundary {
  Rational boundary;
  Rational by;
  Direction dir = Direction::Later;
  bool operator==(const TrimBoundary&) const = default;
};
struct NudgeCutPoint {
  Rational cut;
  Rational by;
  Direction dir = Direction::Later;
  bool operator==(const NudgeCutPoint&) const = default;
};
// Only ever an inverse; a user may not send it.
struct RestoreRegion {
  TimeRange range;
  bool operator==(const RestoreRegion&) const = default;
};
struct RestoreStrike {
  TimeRange range;
  bool operator==(const RestoreStrike&) const = default;
};
struct TrimClipIn {
  ClipId clip = 0;
  Rational to;
  TrimCut cut = TrimCut::Disable;
  bool operator==(const TrimClipIn&) const = default;
};
struct TrimClipOut {
  ClipId clip = 0;
  Rational to;
  TrimCut cut = TrimCut::Disable;
  bool operator==(const TrimClipOut&) const = default;
};
struct DeleteClips {
  std::vector<ClipId> clips;
  TrimCut cut = TrimCut::Disable;
  bool operator==(const DeleteClips&) const = default;
};
struct MoveClips {
  ClipId first = 0;
  ClipId last = 0;
  std::optional<ClipId> before;  // absent: to the end
  bool operator==(const MoveClips&) const = default;
};
struct RollEdit {
  ClipId clip = 0;
  Rational to;
  TrimCut cut = TrimCut::Disable;
  bool operator==(const RollEdit&) const = default;
};

using StructuralCommand = std::variant<DeleteWords, ToggleStrike, BladeAt, HealAt, TrimBoundary,
                                       NudgeCutPoint, RestoreRegion, RestoreStrike, TrimClipIn,
                                       TrimClipOut, DeleteClips, MoveClips, RollEdit>;

// ---- CorrectionCommand --------------------------------------------------------

struct CorrectWord {
  WordId word = 0;
  std::string text;
  bool operator==(const CorrectWord&) const = default;
};
struct ClearCorrection {
  WordId word = 0;
  bool operator==(const ClearCorrection&) const = default;
};

using CorrectionCommand = std::variant<CorrectWord, ClearCorrection>;

// ---- AnnotationCommand --------------------------------------------------------

struct AddChapter {
  ChapterId id = 0;
  WordId word = 0;  // the chapter starts at this word
  std::string title;
  bool operator==(const AddChapter&) const = default;
};
struct RenameChapter {
  ChapterId id = 0;
  std::string title;
  bool operator==(const RenameChapter&) const = default;
};
struct MoveChapter {
  ChapterId id = 0;
  WordId word = 0;
  bool operator==(const MoveChapter&) const = default;
};
struct DeleteChapter {
  ChapterId id = 0;
  bool operator==(const DeleteChapter&) const = default;
};
struct RestoreChapter {
  ChapterId id = 0;
  WordId word = 0;
  std::string title;
  bool operator==(const RestoreChapter&) const = default;
};
struct AddExportRange {
  ExportRangeId id = 0;
  WordId start_word = 0;
  WordId end_word = 0;
  std::string title;
  bool operator==(const AddExportRange&) const = default;
};
struct RenameExportRange {
  ExportRangeId id = 0;
  std::string title;
  bool operator==(const RenameExportRange&) const = default;
};
struct RetimeExportRange {
  ExportRangeId id = 0;
  WordId start_word = 0;
  WordId end_word = 0;
  bool operator==(const RetimeExportRange&) const = default;
};
struct DeleteExportRange {
  ExportRangeId id = 0;
  bool operator==(const DeleteExportRange&) const = default;
};
struct RestoreExportRange {
  ExportRangeId id = 0;
  WordId start_word = 0;
  WordId end_word = 0;
  std::string title;
  bool operator==(const RestoreExportRange&) const = default;
};
struct AddLabel {
  LabelId id = 0;
  WordId start_word = 0;
  WordId end_word = 0;
  std::string title;
  std::optional<std::string> note;
  bool operator==(const AddLabel&) const = default;
};
struct RenameLabel {
  LabelId id = 0;
  std::string title;
  bool operator==(const RenameLabel&) const = default;
};
struct SetLabelNote {
  LabelId id = 0;
  std::optional<std::string> note;
  bool operator==(const SetLabelNote&) const = default;
};
struct RetimeLabel {
  LabelId id = 0;
  WordId start_word = 0;
  WordId end_word = 0;
  bool operator==(const RetimeLabel&) const = default;
};
struct DeleteLabel {
  LabelId id = 0;
  bool operator==(const DeleteLabel&) const = default;
};
struct RestoreLabel {
  LabelId id = 0;
  WordId start_word = 0;
  WordId end_word = 0;
  std::string title;
  std::optional<std::string> note;
  bool operator==(const RestoreLabel&) const = default;
};

using AnnotationCommand =
    std::variant<AddChapter, RenameChapter, MoveChapter, DeleteChapter, RestoreChapter,
                 AddExportRange, RenameExportRange, RetimeExportRange, DeleteExportRange,
                 RestoreExportRange, AddLabel, RenameLabel, SetLabelNote, RetimeLabel, DeleteLabel,
                 RestoreLabel>;

// ---- TransitionCommand --------------------------------------------------------

struct SetTransition {
  TimeRange seam;
  TransitionFacet facet = TransitionFacet::Audio;
  TransitionSpec spec;
  bool operator==(const SetTransition&) const = default;
};
struct RemoveTransition {
  TimeRange seam;
  TransitionFacet facet = TransitionFacet::Audio;
  bool operator==(const RemoveTransition&) const = default;
};
struct SetTailTransition {
  ClipId clip = 0;
  TransitionFacet facet = TransitionFacet::Audio;
  TransitionSpec spec;
  bool operator==(const SetTailTransition&) const = default;
};
struct RemoveTailTransition {
  ClipId clip = 0;
  TransitionFacet facet = TransitionFacet::Audio;
  bool operator==(const RemoveTailTransition&) const = default;
};

using TransitionCommand =
    std::variant<SetTransition, RemoveTransition, SetTailTransition, RemoveTailTransition>;

// ---- FramingCommand -----------------------------------------------------------

struct SetClipZoom {
  ClipId clip = 0;
  std::optional<ClipZoom> zoom;  // absent: no zoom
  bool operator==(const SetClipZoom&) const = default;
};

using FramingCommand = std::variant<SetClipZoom>;

// ---- ConnectedCommand ---------------------------------------------------------

struct AddConnectedClip {
  ConnectedClip connected;  // the whole new record, id included
  bool operator==(const AddConnectedClip&) const = default;
};
struct MoveConnectedClip {
  ConnectedClipId id = 0;
  ClipId clip = 0;  // the new host
  Rational at;      // source time inside the host
  bool operator==(const MoveConnectedClip&) const = default;
};
struct SetConnectedClipDuration {
  ConnectedClipId id = 0;
  Rational duration;
  bool operator==(const SetConnectedClipDuration&) const = default;
};
struct SetConnectedClipLane {
  ConnectedClipId id = 0;
  uint32_t lane = 0;
  bool operator==(const SetConnectedClipLane&) const = default;
};
struct SetConnectedClipFrame {
  ConnectedClipId id = 0;
  ConnectedFrame frame;
  bool operator==(const SetConnectedClipFrame&) const = default;
};
struct SetConnectedClipContent {
  ConnectedClipId id = 0;
  ConnectedContent content;
  bool operator==(const SetConnectedClipContent&) const = default;
};
struct DeleteConnectedClip {
  ConnectedClipId id = 0;
  bool operator==(const DeleteConnectedClip&) const = default;
};

using ConnectedCommand = std::variant<AddConnectedClip, MoveConnectedClip, SetConnectedClipDuration,
                                      SetConnectedClipLane, SetConnectedClipFrame,
                                      SetConnectedClipContent, DeleteConnectedClip>;

// ---- Command ------------------------------------------------------------------

struct Command;

// Applied as one undoable step.
struct Compound {
  std::vector<Command> commands;
  bool operator==(const Compound&) const;
};

// Alternatives in declaration order; the index is part of the undo-log format's
// reading order.
using CommandVariant = std::variant<StructuralCommand, CorrectionCommand, AnnotationCommand,
                                    TransitionCommand, FramingCommand, ConnectedCommand, Compound>;

struct Command {
  CommandVariant value;

  Command() = default;
  template <class T>
  requires std::is_constructible_v<CommandVariant, T&&> Command(T&& v)
      : value(std::forward<T>(v)) {}  // NOLINT: commands convert implicitly

  bool operator==(const Command&) const = default;
};

inline bool Compound::operator==(const Compound&) const = default;

// ---- Names --------------------------------------------------------------------

// A variant's own name and its name on the wire (they differ only for the
// export-range commands, which the wire calls clips).
struct VariantNames {
  std::string_view name;
  std::string_view wire;
};

struct FamilyNames {
  std::string_view family;
  std::span<const VariantNames> variants;
};

inline constexpr std::array<VariantNames, 13> kStructuralNames{{
    {"DeleteWords", "DeleteWords"},
    {"ToggleStrike", "ToggleStrike"},
    {"BladeAt", "BladeAt"},
    {"HealAt", "HealAt"},
    {"TrimBoundary", "TrimBoundary"},
    {"NudgeCutPoint", "NudgeCutPoint"},
    {"RestoreRegion", "RestoreRegion"},
    {"RestoreStrike", "RestoreStrike"},
    {"TrimClipIn", "TrimClipIn"},
    {"TrimClipOut", "TrimClipOut"},
    {"DeleteClips", "DeleteClips"},
    {"MoveClips", "MoveClips"},
    {"RollEdit", "RollEdit"},
}};
inline constexpr std::array<VariantNames, 2> kCorrectionNames{{
    {"CorrectWord", "CorrectWord"},
    {"ClearCorrection", "ClearCorrection"},
}};
inline constexpr std::array<VariantNames, 16> kAnnotationNames{{
    {"AddChapter", "AddChapter"},
    {"RenameChapter", "RenameChapter"},
    {"MoveChapter", "MoveChapter"},
    {"DeleteChapter", "DeleteChapter"},
    {"RestoreChapter", "RestoreChapter"},
    {"AddExportRange", "AddClip"},
    {"RenameExportRange", "RenameClip"},
    {"RetimeExportRange", "RetimeClip"},
    {"DeleteExportRange", "DeleteClip"},
    {"RestoreExportRange", "RestoreClip"},
    {"AddLabel", "AddLabel"},
    {"RenameLabel", "RenameLabel"},
    {"SetLabelNote", "SetLabelNote"},
    {"RetimeLabel", "RetimeLabel"},
    {"DeleteLabel", "DeleteLabel"},
    {"RestoreLabel", "RestoreLabel"},
}};
inline constexpr std::array<VariantNames, 4> kTransitionNames{{
    {"SetTransition", "SetTransition"},
    {"RemoveTransition", "RemoveTransition"},
    {"SetTailTransition", "SetTailTransition"},
    {"RemoveTailTransition", "RemoveTailTransition"},
}};
inline constexpr std::array<VariantNames, 1> kFramingNames{{{"SetClipZoom", "SetClipZoom"}}};
inline constexpr std::array<VariantNames, 7> kConnectedNames{{
    {"AddConnectedClip", "AddConnectedClip"},
    {"MoveConnectedClip", "MoveConnectedClip"},
    {"SetConnectedClipDuration", "SetConnectedClipDuration"},
    {"SetConnectedClipLane", "SetConnectedClipLane"},
    {"SetConnectedClipFrame", "SetConnectedClipFrame"},
    {"SetConnectedClipContent", "SetConnectedClipContent"},
    {"DeleteConnectedClip", "DeleteConnectedClip"},
}};

// The names of a family, found by its variant type.
template <class Family>
constexpr FamilyNames family_names();
template <>
constexpr FamilyNames family_names<StructuralCommand>() {
  return {"StructuralCommand", kStructuralNames};
}
template <>
constexpr FamilyNames family_names<CorrectionCommand>() {
  return {"CorrectionCommand", kCorrectionNames};
}
template <>
constexpr FamilyNames family_names<AnnotationCommand>() {
  return {"AnnotationCommand", kAnnotationNames};
}
template <>
constexpr FamilyNames family_names<TransitionCommand>() {
  return {"TransitionCommand", kTransitionNames};
}
template <>
constexpr FamilyNames family_names<FramingCommand>() {
  return {"FramingCommand", kFramingNames};
}
template <>
constexpr FamilyNames family_names<ConnectedCommand>() {
  return {"ConnectedCommand", kConnectedNames};
}

static_assert(kStructuralNames.size() == std::variant_size_v<StructuralCommand>);
static_assert(kCorrectionNames.size() == std::variant_size_v<CorrectionCommand>);
static_assert(kAnnotationNames.size() == std::variant_size_v<AnnotationCommand>);
static_assert(kTransitionNames.size() == std::variant_size_v<TransitionCommand>);
static_assert(kFramingNames.size() == std::variant_size_v<FramingCommand>);
static_assert(kConnectedNames.size() == std::variant_size_v<ConnectedCommand>);

// The variant's own name of a single command ("AddExportRange"); "Compound" for a list.
std::string_view command_variant_name(const Command& command);

// ---- Small routines over commands ---------------------------------------------

// A Compound's sub-commands in order, or a one-element list of any other command.
std::vector<Command> into_command_list(const Command& command);

// The command alone when the list holds one, else a Compound of the list.
Command single_or_list_command(std::vector<Command> commands);

// Whether the command is structural, or a Compound holding a structural command.
bool contains_structural_command(const Command& command);

// The times a command carries, in a fixed order; a zoom anchor is a fraction,
// not a time, and is not collected.
std::vector<Rational> collect_command_times(const Command& command);

// The first carried time off the tick grid, exactly as carried, or none.
std::optional<Rational> find_off_grid_command_time(const Command& command);

// ---- Commands built from lists: each keeps the order of its input. ----------

// Every Compound replaced by its members, depth first; the result holds none.
std::vector<Command> flatten_commands(std::vector<Command> commands);

// One ToggleStrike per range.
std::vector<Command> toggle_strike_commands(std::vector<TimeRange> ranges);

// One RestoreStrike per range.
std::vector<Command> restore_strike_commands(std::vector<TimeRange> ranges);

// One RestoreRegion per range.
std::vector<Command> restore_region_commands(std::vector<TimeRange> ranges);

// One DeleteExportRange per export-range id.
std::vector<Command> delete_export_range_commands(const std::vector<ExportRangeId>& ids);

}  // namespace vc
