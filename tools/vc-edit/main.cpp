// vc-edit [--wire] [--views] [--show PARTS]: runs a script of edit commands, undos, redos and
// nudges against an edit model and prints the outcome of each step, then the edit.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "core/edit/edit_model.h"
#include "core/edit/word_view.h"
#include "core/ipc/reply.h"
#include "tools/vc-edit/output.h"
#include "tools/vc-edit/script.h"

namespace {

// A step the model refuses sets neither status: its refusal is printed as the step's line and the
// run goes on.
constexpr int kExitFailed = 1;
constexpr int kExitBadInput = 2;

// What vc-edit can print, in the order it prints it; the last is shown only on
// request. A case names the parts it is about, so that a change of another
// part's format leaves its expected output alone.
// "wire" is the lines --wire prints in place of the timeline, edit state and plan.
enum class Part { Steps, Timeline, EditState, Plan, Wire, Views };
// The order must match the enumerators of Part: parse_parts sets a flag by the index of the
// matching name, and shown reads it by the enumerator's value.
constexpr std::array<std::string_view, 6> kPartNames = {"steps", "timeline", "edit_state",
                                                        "plan",  "wire",     "views"};
using Shown = std::array<bool, kPartNames.size()>;
// Wire and the three parts it replaces can all be on, because the --wire flag decides which of
// them main looks at.
constexpr Shown kShownByDefault = {true, true, true, true, true, false};

bool shown(const Shown& parts, Part part) {
  return parts[static_cast<std::size_t>(part)];
}

// A comma-separated list of part names.
[[nodiscard]] std::expected<Shown, std::string> parse_parts(std::string_view list) {
  // All flags start false, so the list replaces the default set rather than adding to it.
  Shown parts{};
  while (true) {
    // For "steps,plan" the comma is at 5, so the name is "steps" and k is 0; six characters are
    // dropped, "plan" has no comma, k is 3, and the flags for steps and plan are returned.
    const std::size_t comma = list.find(',');
    const std::string_view name = list.substr(0, comma);
    std::size_t k = 0;
    while (k < kPartNames.size() && kPartNames[k] != name) ++k;
    // An empty name matches no part, so an empty list or a trailing comma, as in "steps,", is
    // refused here.
    if (k == kPartNames.size()) {
      return std::unexpected("--show: no part named \"" + std::string(name) +
                             "\" (steps, timeline, edit_state, plan, wire, views)");
    }
    parts[k] = true;
    if (comma == std::string_view::npos) return parts;
    list.remove_prefix(comma + 1);
  }
}

void print_usage(std::FILE* out) {
  std::fputs(
      "usage: vc-edit [--wire] [--views] [--show PARTS] < script.json\n"
      "Reads one JSON object on standard input:\n"
      "  {\"source_duration\": {\"num\": N, \"den\": D},\n"
      "   \"words\": [{\"id\": 1, \"text\": \"Hello\", \"start\": {...}, \"end\": {...}}, ...],\n"
      "   \"non_speech\": [{\"kind\": \"silence\"|\"noSpeech\"|\"music\", \"start\", \"end\"}, "
      "...],\n"
      "   \"edit_state\": <edit-state document>,\n"
      "   \"steps\": [{\"apply\": <command>, \"origin\": \"text\"|\"timeline\"|\"api\"},\n"
      "             {\"nudge\": <command>, \"origin\": ...}, {\"undo\": true}, {\"redo\": true},\n"
      "             {\"toggleStrikeWords\": [ids], \"origin\": ...},\n"
      "             {\"restoreStrikeWords\": [ids], \"origin\": ...},\n"
      "             {\"fillers\": {\"language\": L}}, {\"strikeFillers\": {\"language\": L}},\n"
      "             {\"search\": Q}, {\"correctAll\": {\"query\", \"replacement\", \"exclude\"}},\n"
      "             {\"checkDisclosure\": {\"phrases\": TEXT, \"within_secs\": N}},\n"
      "             {\"detectTakes\": {\"max_gap_secs\", \"min_similarity_permille\"}},\n"
      "             {\"strikeTakes\": {\"takes\": [[ids]], \"keeper\": K}}]}\n"
      "\"words\", \"non_speech\", \"edit_state\" (else the initial timeline), \"steps\" and\n"
      "\"origin\" (default \"api\") may be left out. The word strikes build their commands\n"
      "from the words as the engine's toggleStrikeWords and restoreStrikeWords do. A nudge joins a repeat of the\n"
      "newest undo entry's nudge (same kind and clip) into that entry. A query step prints its\n"
      "reply (or error) object, or with --wire its envelope; strikeFillers,\n"
      "correctAll and strikeTakes apply their commands as one undo step.\n"
      "Prints one line per step, {\"ok\":true} or {\"ok\":false,\"code\":...,\"message\":...},\n"
      "then the timeline Shadow, the edit state and the render plan, one line each,\n"
      "or with --wire the edit as the replies that carry it: timeline,\n"
      "connectedClips, transitions and timelineKept envelopes, ids after the steps',\n"
      "with each refused step as its error envelope (the step number as its id);\n"
      "and with --views the word views (with --wire their wordViews envelope).\n"
      "--show steps,plan (any of steps, timeline,\n"
      "edit_state, plan, wire, views) prints only the parts named.\n"
      "Exit status: 0 when every step ran (refused steps included), 1 when the render\n"
      "plan, the kept summary or the word views cannot be computed, 2 for bad\n"
      "arguments or input.\n",
      out);
}

// Hands the status back so that a caller can report and leave main in one return statement.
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
  // Reached only if the kind equals none of the enumerators above; the switch has no default, so a
  // compiler can warn when a new one lacks a case.
  return error.text;
}

}  // namespace

int main(int argc, char** argv) {
  Shown parts = kShownByDefault;
  bool wire = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      print_usage(stdout);
      return 0;
    }
    if (arg == "--views") {
      parts[static_cast<std::size_t>(Part::Views)] = true;
    } else if (arg == "--wire") {
      wire = true;
    } else if (arg == "--show" && i + 1 < argc) {
      // The increment consumes the list, so the loop does not read it as an option; a --show in
      // last place has no list and falls to the unknown argument branch.
      auto named = parse_parts(argv[++i]);
      if (!named) return fail(kExitBadInput, named.error());
      // Replaces all flags set so far, so order matters: "--show steps --views" prints steps and
      // views, while "--views --show steps" prints only the steps.
      parts = *named;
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
  // Only the transcript and the edit state are moved out of the script; its steps stay intact for
  // the loop below.
  auto model = vc::new_edit_model(std::move(script->transcript), std::move(script->edit_state));
  if (!model) return fail(kExitBadInput, open_model_error_text(model.error()));

  uint64_t step_number = 0;
  // All steps run on the one model in script order, so each sees the edits of those before it, and
  // a refused step does not end the loop.
  for (const vc::ScriptStep& step : script->steps) {
    ++step_number;
    std::string line;
    if (step.kind == vc::StepKind::Query) {
      // Queries go to run_query, because run_edit_step does nothing for them; some of them edit
      // the model too.
      line = vc::query_step_line(step_number, vc::run_query(*model, step.query, step.origin), wire);
    } else {
      const auto result = vc::run_edit_step(*model, step);
      line = wire ? vc::wire_step_line(step_number, result) : vc::step_result_line(result);
    }
    // Only the printing depends on the flag: a hidden step still has to run, since the later parts
    // show its effect.
    if (shown(parts, Part::Steps)) std::cout << line << '\n';
  }
  // The view replies take the ids after the steps'.
  auto lines = wire ? vc::wire_lines(*model, step_number + 1) : vc::final_lines(*model);
  // The lines are built whatever parts are shown, so a failure here ends with status 1 even under
  // "--show steps", after the step lines were written.
  if (!lines) return fail(kExitFailed, lines.error());
  // The timeline, edit-state and plan lines, in the order of their parts, or the
  // wire lines as one part.
  static_assert(static_cast<int>(Part::Plan) - static_cast<int>(Part::Timeline) == 2);
  // Without --wire, line k belongs to the part Timeline + k: 0 is the timeline, 1 the edit state
  // and 2 the plan. With --wire, one flag covers all the lines.
  for (std::size_t k = 0; k < lines->size(); ++k) {
    const bool show =
        wire ? shown(parts, Part::Wire) : parts[static_cast<std::size_t>(Part::Timeline) + k];
    if (show) std::cout << (*lines)[k] << '\n';
  }
  // The views are computed only when asked for, so their failure cannot change the status of a run
  // that does not show them.
  if (shown(parts, Part::Views)) {
    auto word_views = vc::word_views_with_default_fillers(model->transcript, model->edit_state);
    if (!word_views) {
      return fail(kExitFailed, "word views: " + vc::rational_error_text(word_views.error()));
    }
    // After 3 steps wire_lines uses the ids 4 to 7 for its four replies, so this envelope gets 3 +
    // 5 = 8. Another reply in wire_lines would have to raise the 5.
    std::cout << (wire ? vc::word_views_reply_line(step_number + 5, std::move(*word_views))
                       : vc::word_views_line(*word_views))
              << '\n';
  }
  return 0;
}
