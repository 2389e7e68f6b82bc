/*
 * Turns a RenderPlan into JSON text and back. The two directions part at the top level: reading
 * goes through the record that plan_record describes, while writing emits the members by hand, and
 * the shared key constants keep the two in step. The types nested in a plan have their keys listed
 * in the json_record and json_tagged overloads, which are found by the type of their tag argument.
 */
#include "core/project/render_plan_document.h"

#include "core/edit/record_json.h"
#include "core/json/record.h"
#include "core/json/tagged.h"
#include "core/json/values.h"

namespace vc {

// The keys mix two styles on purpose: "output_start" is snake case, every other
// key camel case.
template <class = void>
constexpr auto json_record(RecordTag<PlayStep>) {
  return record<PlayStep>("PlayStep", field("source", &PlayStep::source),
                          field("output_start", &PlayStep::output_start));
}

template <class = void>
constexpr auto json_record(RecordTag<CrossfadeWindow>) {
  return record<CrossfadeWindow>(
      "CrossfadeWindow", field("outputSeam", &CrossfadeWindow::output_seam),
      field("outPoint", &CrossfadeWindow::out_point), field("inPoint", &CrossfadeWindow::in_point),
      field("duration", &CrossfadeWindow::duration));
}

template <class = void>
constexpr auto json_record(RecordTag<CrossfadeStep>) {
  return record<CrossfadeStep>("CrossfadeStep", field("window", &CrossfadeStep::window));
}

// The second text of each pair is the value stored under "step", so a PlayStep starts with
// "step":"play" and its own members follow in the same object.
constexpr auto json_tagged(TaggedTag<RenderStep>) {
  return tagged<RenderStep>("RenderStep", "step", {{"Play", "play"}, {"Crossfade", "crossfade"}});
}

template <class = void>
constexpr auto json_record(RecordTag<ZoomSpan>) {
  return record<ZoomSpan>("ZoomSpan", field("source", &ZoomSpan::source),
                          field("zoom", &ZoomSpan::zoom));
}

namespace {

constexpr std::string_view kSteps = "steps";
constexpr std::string_view kOutputDuration = "outputDuration";
constexpr std::string_view kSourceDuration = "sourceDuration";
constexpr std::string_view kZooms = "zooms";

// For reading: a missing "zooms" is an empty list.
const auto& plan_record() {
  // Built on the first call and then shared, so the reference handed out stays valid for later
  // reads.
  static const auto desc = record<RenderPlan>("RenderPlan", field(kSteps, &RenderPlan::steps),
                                              field(kOutputDuration, &RenderPlan::output_duration),
                                              field(kSourceDuration, &RenderPlan::source_duration),
                                              defaulted_field(kZooms, &RenderPlan::zooms, {}));
  return desc;
}

}  // namespace

std::expected<RenderPlan, JsonError> JsonCodec<RenderPlan>::read(TextReader& reader) {
  return read_record_text<RenderPlan>(reader, plan_record(), RecordWhat{"RenderPlan", {}});
}

void JsonCodec<RenderPlan>::write(JsonWriter& writer, const RenderPlan& plan) {
  writer.begin_object();
  // The order of these calls is part of the text. Swapping two of them would change the text of an
  // unchanged plan, and a cache keyed by it would no longer find its entry.
  write_json_member(writer, kSteps, plan.steps);
  write_json_member(writer, kOutputDuration, plan.output_duration);
  write_json_member(writer, kSourceDuration, plan.source_duration);
  // Leaving the key out depends on plan_record giving a missing "zooms" an empty list; otherwise a
  // plan without zooms could not be read back.
  if (!plan.zooms.empty()) write_json_member(writer, kZooms, plan.zooms);
  writer.end_object();
}

void serialize_render_plan(const RenderPlan& plan, std::string& out) {
  JsonWriter writer(out);
  write_json(writer, plan);
}

std::expected<RenderPlan, JsonError> render_plan_from_json_text(std::string_view text) {
  return read_json_text<RenderPlan>(text);
}

}  // namespace vc
