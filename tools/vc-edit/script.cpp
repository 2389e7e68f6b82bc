/*
 * Reads script text into a checked Script and runs its steps on an edit model. The JSON reader
 * first fills plain input structs through their json_record descriptions; checked_transcript and
 * checked_step then turn these into the transcript and the steps, or into a text that names the
 * faulty place. read_script returns only when all steps have passed, so nothing runs from a script
 * that is partly wrong. run_edit_step carries out one step that is not a query, while queries
 * belong to run_query. edit_model_after_steps joins the two for callers that want just the
 * resulting model.
 */
#include "tools/vc-edit/script.h"

#include <fmt/format.h>

#include <charconv>
#include <map>
#include <utility>

#include "core/edit/command_json.h"
#include "core/edit/edit_model.h"
#include "core/edit/record_json.h"
#include "core/edit/view_json.h"
#include "core/edit/word_range.h"
#include "core/ipc/reply.h"
#include "core/json/choice.h"
#include "core/json/codec.h"
#include "core/json/record.h"
#include "core/json/values.h"
#include "core/project/edit_state_document.h"
#include "core/time/rational.h"

namespace vc {

namespace edit_script {

// The input exactly as written; read_script checks it into a Script.
struct WordInput {
  WordId id = 0;
  std::string text;
  // Numerator and denominator as given; checked_time must pass them before they are compared or
  // stored.
  Rational start{};
  Rational end{};
};

struct RegionInput {
  NonSpeechKind kind = NonSpeechKind::Silence;
  Rational start{};
  Rational end{};
};

// Since all members are optional, the reader lets through a step with no action or with several;
// checked_step enforces that there is exactly one.
struct StepInput {
  std::optional<Command> apply;
  // Optional rather than plain bool, so that an explicit false can be told from an absent key and
  // refused.
  std::optional<bool> undo;
  std::optional<bool> redo;
  std::optional<Command> nudge;
  std::optional<std::vector<WordId>> toggle_strike_words;
  std::optional<std::vector<WordId>> restore_strike_words;
  std::optional<FillersQuery> fillers;
  std::optional<StrikeFillersQuery> strike_fillers;
  std::optional<std::string> search;
  std::optional<CorrectAllQuery> correct_all;
  std::optional<DisclosureQuery> check_disclosure;
  std::optional<DetectTakesQuery> detect_takes;
  std::optional<StrikeTakesQuery> strike_takes;
  // Not an action: it does not count towards the one that a step must hold.
  std::optional<EditOrigin> origin;

  // The query the step holds, if any, and how many it holds.
  int query_count() const {
    // Must list the same members as take_query. A query missing here makes its step look empty and
    // be refused; one counted here but missing in take_query would fall through checked_step and
    // come out as a Redo.
    return int{fillers.has_value()} + int{strike_fillers.has_value()} + int{search.has_value()} +
           int{correct_all.has_value()} + int{check_disclosure.has_value()} +
           int{detect_takes.has_value()} + int{strike_takes.has_value()};
  }
  // Moves the payload out, so it is to be called once. The search text is wrapped because the
  // script gives it as a bare string, while the other queries arrive as their own structs.
  std::optional<TranscriptQuery> take_query() {
    if (fillers) return std::move(*fillers);
    if (strike_fillers) return std::move(*strike_fillers);
    if (search) return SearchQuery{std::move(*search)};
    if (correct_all) return std::move(*correct_all);
    if (check_disclosure) return std::move(*check_disclosure);
    if (detect_takes) return std::move(*detect_takes);
    if (strike_takes) return std::move(*strike_takes);
    return std::nullopt;
  }
};

struct ScriptInput {
  Rational source_duration{};
  std::vector<WordInput> words;
  std::vector<RegionInput> non_speech;
  // Left empty when the script has no such key; read_script then starts from a default EditState.
  std::optional<EditState> edit_state;
  std::vector<StepInput> steps;
};

template <class = void>
inline auto json_record(RecordTag<WordInput>) {
  return record<WordInput>("Word", field("id", &WordInput::id), field("text", &WordInput::text),
                           field("start", &WordInput::start), field("end", &WordInput::end));
}

template <class = void>
inline auto json_record(RecordTag<RegionInput>) {
  return record<RegionInput>("NonSpeechRegion", field("kind", &RegionInput::kind),
                             field("start", &RegionInput::start), field("end", &RegionInput::end));
}

template <class = void>
inline auto json_record(RecordTag<StepInput>) {
  // The names are the keys of the script and appear again in the messages of checked_step and in
  // kQueryNames, so a new action has to be added in all of them.
  return record<StepInput>(
      "Step", field("apply", &StepInput::apply), field("undo", &StepInput::undo),
      field("redo", &StepInput::redo), field("nudge", &StepInput::nudge),
      field("toggleStrikeWords", &StepInput::toggle_strike_words),
      field("restoreStrikeWords", &StepInput::restore_strike_words),
      field("fillers", &StepInput::fillers), field("strikeFillers", &StepInput::strike_fillers),
      field("search", &StepInput::search), field("correctAll", &StepInput::correct_all),
      field("checkDisclosure", &StepInput::check_disclosure),
      field("detectTakes", &StepInput::detect_takes),
      field("strikeTakes", &StepInput::strike_takes), field("origin", &StepInput::origin));
}

template <class = void>
inline auto json_record(RecordTag<ScriptInput>) {
  return record<ScriptInput>("Script", field("source_duration", &ScriptInput::source_duration),
                             defaulted_field("words", &ScriptInput::words, {}),
                             defaulted_field("non_speech", &ScriptInput::non_speech, {}),
                             field("edit_state", &ScriptInput::edit_state),
                             defaulted_field("steps", &ScriptInput::steps, {}));
}

namespace {

constexpr std::string_view kQueryNames =
    "\"fillers\", \"strikeFillers\", \"search\", \"correctAll\", \"checkDisclosure\", "
    "\"detectTakes\", \"strikeTakes\"";

// A time from the input, reduced, or why it is none.
[[nodiscard]] std::expected<Rational, std::string> checked_time(const Rational& t,
                                                                std::string_view where) {
  auto reduced = rational_from_parts(t.num, t.den);
  if (!reduced)
    return std::unexpected(fmt::format("{}: {}", where, rational_error_text(reduced.error())));
  return *reduced;
}

// Stops at the first fault and names its place by list and index, such as words[2].start, so a
// script with several faults reports them one run at a time.
[[nodiscard]] std::expected<SourceTranscript, std::string> checked_transcript(
    const ScriptInput& input) {
  SourceTranscript transcript;
  auto duration = checked_time(input.source_duration, "source_duration");
  if (!duration) return std::unexpected(duration.error());
  transcript.duration = *duration;
  // Keeps the index and not just the id, so that the message for a repeated id can point to its
  // first use.
  std::map<WordId, size_t> seen;  // word id -> its index
  for (size_t i = 0; i < input.words.size(); ++i) {
    const WordInput& word = input.words[i];
    auto start = checked_time(word.start, fmt::format("words[{}].start", i));
    if (!start) return std::unexpected(start.error());
    auto end = checked_time(word.end, fmt::format("words[{}].end", i));
    if (!end) return std::unexpected(end.error());
    // A word may have zero length: equal start and end pass here, while a non-speech region with
    // equal ends is refused below.
    if (*end < *start) {
      return std::unexpected(fmt::format("words[{}]: end {} is before start {}", i,
                                         rational_debug_text(*end), rational_debug_text(*start)));
    }
    // emplace leaves an existing entry as it was. With the ids 5, 7, 5 the third word finds the
    // entry of the first, and the message says that words[2] has id 5, already the id of words[0].
    if (auto [it, fresh] = seen.emplace(word.id, i); !fresh) {
      return std::unexpected(
          fmt::format("words[{}]: id {} is already the id of words[{}]", i, word.id, it->second));
    }
    // The second value is the word's position in the input list, which need not be related to its
    // id.
    transcript.words.push_back(
        SourceWord{word.id, static_cast<int64_t>(i), word.text, *start, *end});
  }
  for (size_t i = 0; i < input.non_speech.size(); ++i) {
    const RegionInput& region = input.non_speech[i];
    auto start = checked_time(region.start, fmt::format("non_speech[{}].start", i));
    if (!start) return std::unexpected(start.error());
    auto end = checked_time(region.end, fmt::format("non_speech[{}].end", i));
    if (!end) return std::unexpected(end.error());
    // The project store admits only regions that run forward.
    if (!(*start < *end)) {
      return std::unexpected(fmt::format("non_speech[{}]: end {} is not after start {}", i,
                                         rational_debug_text(*end), rational_debug_text(*start)));
    }
    // The order here is start, end, kind, unlike RegionInput, where the kind comes first.
    transcript.non_speech.push_back({*start, *end, region.kind});
  }
  return transcript;
}

// Takes the input by value so that the command, word list or query can be moved into the step. The
// index serves only the messages.
[[nodiscard]] std::expected<ScriptStep, std::string> checked_step(StepInput input, size_t index) {
  const int actions = int{input.apply.has_value()} + int{input.undo.has_value()} +
                      int{input.redo.has_value()} + int{input.nudge.has_value()} +
                      int{input.toggle_strike_words.has_value()} +
                      int{input.restore_strike_words.has_value()} + input.query_count();
  // {"apply": ..., "undo": true} counts 2, and {"origin": "api"} counts 0; both are refused. Past
  // this test exactly one action is set, and the branches below rely on it.
  if (actions != 1) {
    return std::unexpected(
        fmt::format("steps[{}]: a step holds exactly one of \"apply\", \"undo\", \"redo\", "
                    "\"nudge\", \"toggleStrikeWords\", \"restoreStrikeWords\" or a query ({})",
                    index, kQueryNames));
  }
  ScriptStep step;
  step.origin = input.origin.value_or(EditOrigin::Api);
  if (auto query = input.take_query()) {
    step.kind = StepKind::Query;
    step.query = std::move(*query);
    return step;
  }
  if (input.apply || input.nudge) {
    step.kind = input.apply ? StepKind::Apply : StepKind::Nudge;
    // Both arms name a Command in place, so the choice makes no copy and the move takes from the
    // one that is set.
    step.command = std::move(input.apply ? *input.apply : *input.nudge);
    return step;
  }
  if (input.toggle_strike_words || input.restore_strike_words) {
    step.kind = input.toggle_strike_words ? StepKind::StrikeWords : StepKind::RestoreWords;
    step.words = std::move(input.toggle_strike_words ? *input.toggle_strike_words
                                                     : *input.restore_strike_words);
    return step;
  }
  // With the other actions handled above, exactly one of undo and redo is set from here on.
  const std::string_view name = input.undo ? "undo" : "redo";
  // The absent one of the two counts as true, so only a written false fails: {"undo": false} as
  // the first step gives the message that "undo" must be true for steps[0].
  if (!input.undo.value_or(true) || !input.redo.value_or(true)) {
    return std::unexpected(fmt::format("steps[{}]: \"{}\" must be true", index, name));
  }
  // Undo and redo are called without an origin, so one in the script is refused rather than
  // silently dropped.
  if (input.origin) {
    return std::unexpected(
        fmt::format("steps[{}]: \"origin\" goes only with \"apply\", \"nudge\" or the word "
                    "strikes, not \"{}\"",
                    index, name));
  }
  step.kind = input.undo ? StepKind::Undo : StepKind::Redo;
  return step;
}

}  // namespace

}  // namespace edit_script

std::expected<Script, std::string> read_script(std::string_view text) {
  using namespace edit_script;
  auto input = read_json_text<ScriptInput>(text);
  if (!input) return std::unexpected("input: " + input.error().text());
  Script script;
  auto transcript = checked_transcript(*input);
  if (!transcript) return std::unexpected(transcript.error());
  script.transcript = std::move(*transcript);
  // A missing edit state becomes a default one; turning that into a working model is left to
  // new_edit_model.
  script.edit_state = std::move(input->edit_state).value_or(EditState{});
  for (size_t i = 0; i < input->steps.size(); ++i) {
    auto step = checked_step(std::move(input->steps[i]), i);
    if (!step) return std::unexpected(step.error());
    script.steps.push_back(std::move(*step));
  }
  return script;
}

// Unlike the loop in the vc-edit main, this one ends at the first refused step and returns its
// text, so a returned model has had all the steps applied.
std::expected<EditModel, std::string> edit_model_after_steps(Script script) {
  auto model = new_edit_model(std::move(script.transcript), std::move(script.edit_state));
  if (!model) return std::unexpected(model.error().text);
  for (size_t i = 0; i < script.steps.size(); ++i) {
    const ScriptStep& step = script.steps[i];
    // Stays empty while the step succeeds; the test after both branches takes a non-empty text as
    // the refusal.
    std::string refusal;
    if (step.kind == StepKind::Query) {
      auto reply = run_query(*model, step.query, step.origin);
      if (!reply) refusal = reply.error().message;
    } else if (auto ran = run_edit_step(*model, step); !ran) {
      refusal = edit_error_text(ran.error());
    }
    if (!refusal.empty()) return std::unexpected(fmt::format("steps[{}]: {}", i, refusal));
  }
  // The model sits inside an expected, so returning it without the move would copy it.
  return std::move(*model);
}

// Accepts "N" or "N/D" and gives nothing for any other text, without saying why.
std::optional<Rational> parse_time_argument(std::string_view text) {
  const auto parse_count = [](std::string_view digits) -> std::optional<int64_t> {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The digits must be used up to the end: "12s" stops before the s and gives nothing, as do an
    // empty text and a number too large for int64_t. A leading minus is read, a leading plus is
    // not.
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
  };
  const size_t slash = text.find('/');
  // "3/2" splits into 3 and 2. In "5" there is no slash, so substr takes the whole text and the
  // denominator is 1. "1/2/3" fails, because the second part, "2/3", is not all digits.
  const auto num = parse_count(text.substr(0, slash));
  const auto den = slash == std::string_view::npos ? std::optional<int64_t>{1}
                                                   : parse_count(text.substr(slash + 1));
  if (!num || !den) return std::nullopt;
  auto time = rational_from_parts(*num, *den);
  if (!time) return std::nullopt;
  return *time;
}

std::expected<ScriptStep, std::string> read_script_step(std::string_view text) {
  using namespace edit_script;
  auto input = read_json_text<StepInput>(text);
  if (!input) return std::unexpected("input: " + input.error().text());
  // A lone step has no list around it, so its messages call it steps[0].
  return checked_step(std::move(*input), 0);
}

std::expected<void, EditError> run_edit_step(EditModel& model, const ScriptStep& step) {
  // Default construction means success, in spite of the name; it turns into an error only through
  // keep_error.
  std::expected<void, EditError> failed;
  // Generic, so it takes the result of any of the calls below, keeps an error and drops a success
  // value.
  const auto keep_error = [&](const auto& result) {
    if (!result) failed = std::unexpected(result.error());
  };
  switch (step.kind) {
    case StepKind::Apply:
      keep_error(apply_command(model, step.command, step.origin));
      break;
    case StepKind::Nudge:
      // A driver replays nudges as the user made them: repeats join.
      keep_error(apply_nudge(model, step.command, step.origin, /*repeat=*/true));
      break;
    case StepKind::Undo:
      keep_error(undo_command(model));
      break;
    case StepKind::Redo:
      keep_error(redo_command(model));
      break;
    case StepKind::StrikeWords:
    case StepKind::RestoreWords: {
      // As the toggleStrikeWords and restoreStrikeWords operations build their commands.
      auto command = step.kind == StepKind::StrikeWords
                         ? toggle_strike_words_command(model, step.words)
                         : restore_strike_words_command(model, step.words);
      // If no command can be built, the step ends here and the model has not been sent an edit.
      if (!command) return std::unexpected(command.error());
      keep_error(apply_command(model, *command, step.origin));
      break;
    }
    // Does nothing and reports success, so callers must send queries to run_query first, as
    // edit_model_after_steps does.
    case StepKind::Query:
      break;
  }
  return failed;
}

}  // namespace vc
