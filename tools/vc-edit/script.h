// The script vc-edit runs: a source, an optional stored edit state and a list
// of steps, read from one JSON text and checked before any step runs, so that
// malformed input is refused whole and nothing is printed for it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/edit/command.h"
#include "core/edit/edit_error.h"
#include "core/edit/edit_origin.h"
#include "core/edit/edit_state.h"
#include "core/edit/transcript.h"
#include "tools/vc-edit/queries.h"

namespace vc {

struct EditModel;

enum class StepKind { Apply, Undo, Redo, Nudge, Query, StrikeWords, RestoreWords };

struct ScriptStep {
  StepKind kind = StepKind::Apply;
  Command command;  // Apply and Nudge only
  std::vector<WordId> words;  // StrikeWords and RestoreWords only
  EditOrigin origin = EditOrigin::Api;
  TranscriptQuery query;  // Query only
};

struct Script {
  SourceTranscript transcript;
  EditState edit_state;  // without a timeline the model starts from the initial one
  std::vector<ScriptStep> steps;
};

// The script, or the one-line text saying what is wrong with the input and where.
[[nodiscard]] std::expected<Script, std::string> read_script(std::string_view text);

// One step read alone, as the steps of a script are ("steps[0]: ..." on failure).
[[nodiscard]] std::expected<ScriptStep, std::string> read_script_step(std::string_view text);

// Runs an edit step on the model; a query step is run_query's and does
// nothing here. A refusal is the edit error, and leaves the model as it was.
[[nodiscard]] std::expected<void, EditError> run_edit_step(EditModel& model,
                                                           const ScriptStep& step);

// The model of the script's source and edit state after all its steps, for
// the tools that read the edit a script leaves; the first refused step, or a
// stored timeline the model refuses, is the text "steps[N]: ..." or the
// refusal's own text.
[[nodiscard]] std::expected<EditModel, std::string> edit_model_after_steps(Script script);

// A time given on the command line of a tool that reads scripts: seconds as
// "N" or "N/D", reduced; none when it is not one.
std::optional<Rational> parse_time_argument(std::string_view text);

}  // namespace vc
