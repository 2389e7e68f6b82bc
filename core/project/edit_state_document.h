// The edit-state document kept under the meta key "edit_state_snapshot": the
// corrections, chapters, export ranges ("clips"), labels and the timeline
// Shadow, and the older cut-set form the same key may hold in projects made by
// earlier versions (read only, never written).
//
// Maps are objects keyed by the decimal ids in quotes, written in ascending
// numeric order; a repeated id keeps its later value. "corrections" is the one
// required member; the other maps default to empty and the timeline to absent
// (left out when absent). A label's absent note is written as null. Nothing
// read is checked: the store validates the timeline after reading.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/edit/edit_state.h"
#include "core/edit/legacy_cut_sets.h"
#include "core/edit/record_json.h"
#include "core/json/codec.h"
#include "core/json/record.h"
#include "core/json/values.h"
#include "core/project/timeline_document.h"

namespace vc {

template <class = void>
inline auto json_record(RecordTag<Chapter>) {
  return record<Chapter>("Chapter", field("anchor", &Chapter::anchor),
                         field("title", &Chapter::title));
}

template <class = void>
inline auto json_record(RecordTag<ExportRange>) {
  return record<ExportRange>("ExportRange", field("start", &ExportRange::start),
                             field("end", &ExportRange::end), field("title", &ExportRange::title));
}

template <class = void>
inline auto json_record(RecordTag<Label>) {
  return record<Label>("Label", field("start", &Label::start), field("end", &Label::end),
                       field("title", &Label::title), field("note", &Label::note));
}

template <class = void>
inline auto json_record(RecordTag<EditState>) {
  return record<EditState>("EditState", field("corrections", &EditState::corrections),
                           defaulted_field("chapters", &EditState::chapters, {}),
                           defaulted_field("clips", &EditState::export_ranges, {}),
                           defaulted_field("labels", &EditState::labels, {}),
                           left_out_field("timeline", &EditState::timeline));
}

template <class = void>
inline auto json_record(RecordTag<SeamTransition>) {
  return record<SeamTransition>("SeamTransition", field("anchor", &SeamTransition::anchor),
                                left_out_field("video", &SeamTransition::video),
                                left_out_field("audio", &SeamTransition::audio));
}

// A JSON array of Rationals; a cut equal to one already held is dropped.
struct CutSetCodec {
  [[nodiscard]] static std::expected<CutSet, JsonError> read(TextReader& reader);
};

template <class = void>
inline auto json_record(RecordTag<LegacyCutSets>) {
  return record<LegacyCutSets>("LegacyCutSets",
                               defaulted_field("struck", &LegacyCutSets::struck, {}),
                               defaulted_field("removed", &LegacyCutSets::removed, {}),
                               defaulted_field<CutSetCodec>("cuts", &LegacyCutSets::cuts, {}),
                               defaulted_field("transitions", &LegacyCutSets::transitions, {}));
}

// Appends the compact text of the edit state; cannot fail.
void serialize_edit_state(const EditState& state, std::string& out);

// One whole text each: the nesting limit holds and only whitespace may follow.
[[nodiscard]] std::expected<EditState, JsonError> edit_state_from_json_text(std::string_view text);
[[nodiscard]] std::expected<LegacyCutSets, JsonError> legacy_cut_sets_from_json_text(
    std::string_view text);

}  // namespace vc
