#include "tools/vc-edit/output.h"

#include <utility>

#include "core/edit/render_plan.h"
#include "core/ipc/error_mapping.h"
#include "core/json/choice.h"
#include "core/json/codec.h"
#include "core/json/record.h"
#include "core/json/writer.h"
#include "core/project/edit_state_document.h"
#include "core/project/render_plan_document.h"
#include "core/project/timeline_document.h"

namespace vc {

// The word view's wire record: a missing speaker is null, a missing cut kind
// is left out.
constexpr auto json_choice(ChoiceTag<WordStatus>) {
  return choice<WordStatus>("kept", "partiallyCut", "cut");
}

constexpr auto json_choice(ChoiceTag<CutKind>) {
  return choice<CutKind>("struck", "removed", "mixed");
}

constexpr auto json_record(RecordTag<WordView>) {
  return record<WordView>("WordView", field("id", &WordView::id), field("seq", &WordView::seq),
                          field("text", &WordView::text), field("status", &WordView::status),
                          field("speakerId", &WordView::speaker_id),
                          field("filler", &WordView::filler),
                          field("cutKind", &WordView::cut_kind, Absent::Omit));
}

std::string step_result_line(const std::expected<void, EditError>& result) {
  std::string out;
  JsonWriter writer(out);
  writer.begin_object();
  write_json_member(writer, "ok", result.has_value());
  if (!result) {
    const IpcError error = edit_error_to_ipc_error(result.error());
    writer.key("code");
    writer.string(ipc_error_code_name(error.code));
    write_json_member(writer, "message", error.message);
  }
  writer.end_object();
  return out;
}

std::string word_views_line(const std::vector<WordView>& views) {
  return to_json_text(views);
}

std::expected<std::vector<std::string>, std::string> final_lines(const EditModel& model) {
  const Shadow& shadow = *model.edit_state.timeline;
  auto plan = build_render_plan(model.transcript.duration, &shadow.timeline);
  if (!plan) return std::unexpected("render plan: " + rational_error_text(plan.error()));
  std::vector<std::string> lines(3);
  lines[0] = to_json_text(shadow);
  serialize_edit_state(model.edit_state, lines[1]);
  serialize_render_plan(*plan, lines[2]);
  return lines;
}

}  // namespace vc
