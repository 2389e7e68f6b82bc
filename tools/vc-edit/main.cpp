// vc-edit [--wire] [--views]: runs a script of edit commands, undos, redos and nudges
// against an edit model and prints the outcome of each step, then the edit.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "core/edit/edit_model.h"
#include "core/edit/word_view.h"
#include "tools/vc-edit/output.h"
#include "tools/vc-edit/script.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitBadInput = 2;

void print_usage(std::FILE* out) {
  std::fputs(
      "usage: vc-edit [--wire] [--views] < script.json\n"
      "Reads one JSON object on standard input:\n"
      "  {\"source_duration\": {\"num\": N, \"den\": D},\n"
      "   \"words\": [{\"id\": 1, \"text\": \"Hello\", \"start\": {...}, \"end\": {...}}, ...],\n"
      "   \"edit_state\": <edit-state document>,\n"
      "   \"steps\": [{\"apply\": <command>, \"origin\": \"text\"|\"timeline\"|\"api\"},\n"
      "             {\"nudge\": <command>, \"origin\": ...}, {\"undo\": true}, {\"redo\": true}]}\n"
      "\"words\", \"edit_state\" (else the initial timeline), \"steps\" and \"origin\"\n"
      "(default \"api\") may be left out. A nudge joins a repeat of the newest undo\n"
      "entry's nudge (same kind and clip) into that entry.\n"
      "Prints one line per step, {\"ok\":true} or {\"ok\":false,\"code\":...,\"message\":...},\n"
      "then the timeline Shadow, the edit state and the render plan, one line each,\n"
      "or with --wire the edit as the front-end sees it: the clip views, the\n"
      "connected-clip views, the transition views and the timeline's kept summary;\n"
      "and with --views the word views.\n"
      "Exit status: 0 when every step ran (refused steps included), 1 when the render\n"
      "plan, the kept summary or the word views cannot be computed, 2 for bad\n"
      "arguments or input.\n",
      out);
}

// A refusal becomes the step's line; only the edit error matters here.
[[nodiscard]] std::expected<void, vc::EditError> run_step(vc::EditModel& model,
                                                          const vc::ScriptStep& step) {
  std::expected<void, vc::EditError> failed;
  const auto keep_error = [&](const auto& result) {
    if (!result) failed = std::unexpected(result.error());
  };
  switch (step.kind) {
    case vc::StepKind::Apply:
      keep_error(vc::apply_command(model, step.command, step.origin));
      break;
    case vc::StepKind::Nudge:
      // A driver replays nudges as the user made them: repeats join.
      keep_error(vc::apply_nudge(model, step.command, step.origin, /*repeat=*/true));
      break;
    case vc::StepKind::Undo:
      keep_error(vc::undo_command(model));
      break;
    case vc::StepKind::Redo:
      keep_error(vc::redo_command(model));
      break;
  }
  return failed;
}

int fail(int status, std::string_view text) {
  std::fprintf(stderr, "[vc-edit] %.*s\n", static_cast<int>(text.size()), text.data());
  return status;
}

std::string open_model_error_text(const vc::OpenModelError& error) {
  switch (error.kind) {
    case vc::OpenModelErrorKind::StoredTimelineRefused:
      return "edit_state: the stored timeline is refused: " + error.text;
    case vc::OpenModelErrorKind::SourceTooShort:
      return "source_duration: the source is shorter than one tick: " + error.text;
  }
  return error.text;
}

}  // namespace

int main(int argc, char** argv) {
  bool views = false;
  bool wire = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      print_usage(stdout);
      return 0;
    }
    if (arg == "--views") {
      views = true;
    } else if (arg == "--wire") {
      wire = true;
    } else {
      std::fprintf(stderr, "[vc-edit] unknown argument: %s\n", argv[i]);
      print_usage(stderr);
      return kExitBadInput;
    }
  }

  std::ios::sync_with_stdio(false);
  const std::string input(std::istreambuf_iterator<char>(std::cin), {});
  auto script = vc::read_script(input);
  if (!script) return fail(kExitBadInput, script.error());
  auto model = vc::new_edit_model(std::move(script->transcript), std::move(script->edit_state));
  if (!model) return fail(kExitBadInput, open_model_error_text(model.error()));

  for (const vc::ScriptStep& step : script->steps) {
    std::cout << vc::step_result_line(run_step(*model, step)) << '\n';
  }
  auto lines = wire ? vc::wire_lines(*model) : vc::final_lines(*model);
  if (!lines) return fail(kExitFailed, lines.error());
  for (const std::string& line : *lines) std::cout << line << '\n';
  if (views) {
    auto word_views = vc::word_views_with_default_fillers(model->transcript, model->edit_state);
    if (!word_views) {
      return fail(kExitFailed, "word views: " + vc::rational_error_text(word_views.error()));
    }
    std::cout << vc::word_views_line(*word_views) << '\n';
  }
  return 0;
}
