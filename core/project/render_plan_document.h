// The one text form of a render plan. The face-detection cache keys its entries
// by this text and reuses an entry only when the texts are equal byte for byte,
// so the writer is deterministic: equal plans give equal texts, and plans that
// differ in any member give different texts.
//
//   {"steps":[{"step":"play","source":<TimeRange>,"output_start":<Rational>},
//             {"step":"crossfade","window":{"outputSeam":…,"outPoint":…,"inPoint":…,
//                                           "duration":…}}],
//    "outputDuration":<Rational>,"sourceDuration":<Rational>,
//    "zooms":[{"source":<TimeRange>,"zoom":<ClipZoom>}]}
//
// "zooms" is left out when there are none. Numbers are written as held, never
// reduced or checked.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/edit/render_plan.h"
#include "core/json/codec.h"

namespace vc {

void serialize_render_plan(const RenderPlan& plan, std::string& out);

// The plan read back from the form above, for tools that hand a plan over as
// text; the system itself never reads a plan.
[[nodiscard]] std::expected<RenderPlan, JsonError> render_plan_from_json_text(
    std::string_view text);

template <>
struct JsonCodec<RenderPlan> {
  [[nodiscard]] static std::expected<RenderPlan, JsonError> read(TextReader& reader);
  static void write(JsonWriter& writer, const RenderPlan& plan);
};

}  // namespace vc
