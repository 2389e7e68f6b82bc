// Edit scripts: the first line is a vc-edit script (transcript, edit state,
// steps), each later line one more step. A line that does not read is skipped
// rather than refusing the whole input, which lets mutations reach far more
// steps. After every step the model accepts, its timeline holds its checks.
#include <string>

#include "core/edit/edit_model.h"
#include "core/edit/timeline.h"
#include "fuzz/harness.h"
#include "tools/vc-edit/script.h"

namespace {

void step_and_check(vc::EditModel& model, const vc::ScriptStep& step) {
  if (step.kind == vc::StepKind::Query) return;
  if (!vc::run_edit_step(model, step)) return;
  vc::fuzz::check(vc::validate_timeline(model.edit_state.timeline->timeline).has_value(),
                  "an accepted step leaves a valid timeline");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = vc::fuzz::as_text(data, size);
  const size_t first_end = std::min(text.find('\n'), text.size());
  auto script = vc::read_script(text.substr(0, first_end));
  if (!script) return 0;
  auto model = vc::new_edit_model(std::move(script->transcript), std::move(script->edit_state));
  if (!model) return 0;
  for (const vc::ScriptStep& step : script->steps) step_and_check(*model, step);
  for (size_t start = first_end + 1; start < text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size());
    if (auto step = vc::read_script_step(text.substr(start, end - start))) {
      step_and_check(*model, *step);
    }
    start = end + 1;
  }
  return 0;
}
