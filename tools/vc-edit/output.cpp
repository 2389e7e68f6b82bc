/*
 * Turns step outcomes and the finished edit into lines of JSON text, which the caller prints and
 * ends with a newline. Each kind of line has a plain form, written directly as an object or
 * document, and a wire form, written as a reply envelope with an id. Edit errors go through the
 * same mapping to IPC errors in both forms. The functions that show the whole edit only read the
 * model, and need its timeline to be set.
 */
#include "tools/vc-edit/output.h"

#include <utility>

#include "core/edit/connected_views.h"
#include "core/edit/edit_model.h"
#include "core/edit/kept_segments.h"
#include "core/edit/render_plan.h"
#include "core/edit/view_json.h"
#include "core/ipc/error_mapping.h"
#include "core/ipc/ipc_error_json.h"
#include "core/ipc/reply.h"
#include "core/json/choice.h"
#include "core/json/codec.h"
#include "core/json/record.h"
#include "core/json/writer.h"
#include "core/project/edit_state_document.h"
#include "core/project/render_plan_document.h"
#include "core/project/timeline_document.h"

namespace vc {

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
  // The order is a contract with main, which picks the part flag for a line by its index here.
  std::vector<std::string> lines(3);
  lines[0] = to_json_text(shadow);
  serialize_edit_state(model.edit_state, lines[1]);
  serialize_render_plan(*plan, lines[2]);
  return lines;
}

std::string wire_step_line(uint64_t step, const std::expected<void, EditError>& result) {
  // Success has no envelope and so no id: the line is the same as without --wire.
  if (result) return step_result_line(result);
  return write_ipc_reply(step, std::unexpected(edit_error_to_ipc_error(result.error())));
}

std::expected<std::vector<std::string>, std::string> wire_lines(const EditModel& model,
                                                                uint64_t first_id) {
  const Timeline& timeline = model.edit_state.timeline->timeline;
  // Computed before anything else, so that a failure returns with no lines built.
  auto kept = timeline_kept_summary(model.transcript.duration, &timeline);
  if (!kept) return std::unexpected("kept summary: " + rational_error_text(kept.error()));
  std::vector<ClipView> clips;
  clips.reserve(timeline.clips.size());
  for (const ClipRecord& clip : timeline.clips) clips.push_back(clip_view(clip));
  // The array order sets both the print order and the ids: with first_id 4, timeline gets 4,
  // connectedClips 5, transitions 6 and timelineKept 7.
  Reply replies[] = {replies::Timeline{std::move(clips)},
                     replies::ConnectedClips{build_connected_clip_views(timeline)},
                     replies::Transitions{transition_views(&timeline)},
                     replies::TimelineKept{std::move(*kept)}};
  std::vector<std::string> lines;
  uint64_t id = first_id;
  // Each reply is moved into its envelope, so the array must not be read after this loop.
  for (Reply& reply : replies) lines.push_back(write_ipc_reply(id++, std::move(reply)));
  return lines;
}

std::string query_step_line(uint64_t step, std::expected<Reply, IpcError> outcome, bool wire) {
  // The envelope writer takes the outcome whole, reply or error; the plain form below has to
  // choose between the two itself.
  if (wire) return write_ipc_reply(step, std::move(outcome));
  std::string out;
  JsonWriter writer(out);
  if (outcome) {
    serialize_reply(*outcome, writer);
  } else {
    write_ipc_error(writer, outcome.error());
  }
  return out;
}

std::string word_views_reply_line(uint64_t id, std::vector<WordView> views) {
  return write_ipc_reply(id, replies::WordViews{std::move(views)});
}

}  // namespace vc
