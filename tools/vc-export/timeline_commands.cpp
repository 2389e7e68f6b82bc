/*
 * Runs a vc-edit script from stdin and prints a text made from the edit it leaves: an FCPXML
 * document, chapters, chapter marks or a description. run_timeline_command picks the command and
 * checks its arguments before any input is read, then model_from_stdin builds the EditModel the
 * commands share. The fcpxml command also reads a source file from disk and takes its duration
 * from the model. Results go to stdout, while failures go through fail to stderr with status 1.
 */
#include "tools/vc-export/timeline_commands.h"

#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/edit/render_plan.h"
#include "core/export/chapters.h"
#include "core/export/fcpxml.h"
#include "core/json/codec.h"
#include "core/json/record.h"
#include "core/json/values.h"
#include "tools/vc-edit/script.h"

namespace vc {

// The source as SOURCE.json gives it; its duration is the script's.
template <class = void>
constexpr auto json_record(RecordTag<TimelineSource>) {
  // content_hash and source_id may be left out and then become an empty string and 1. The duration
  // is not a field here, because read_source sets it.
  return record<TimelineSource>(
      "TimelineSource", field("frame_rate", &TimelineSource::frame_rate),
      field("start_timecode", &TimelineSource::start_timecode),
      field("path", &TimelineSource::path),
      defaulted_field("content_hash", &TimelineSource::content_hash, std::string{}),
      field("width", &TimelineSource::width), field("height", &TimelineSource::height),
      defaulted_field("source_id", &TimelineSource::source_id, SourceId{1}));
}

template <class = void>
constexpr auto json_record(RecordTag<ChaptersText>) {
  return record<ChaptersText>("ChaptersText", field("text", &ChaptersText::text),
                              field("chapter_count", &ChaptersText::chapter_count));
}

template <class = void>
constexpr auto json_record(RecordTag<ChapterMark>) {
  return record<ChapterMark>("ChapterMark", field("title", &ChapterMark::title),
                             field("start_ms", &ChapterMark::start_ms),
                             field("end_ms", &ChapterMark::end_ms));
}

namespace {

constexpr int kExitFailed = 1;

// Bad arguments and failed work share this one status. Returning it lets a caller report and leave
// in a single statement.
int fail(std::string_view text) {
  fmt::print(stderr, "vc-export: {}\n", text);
  return kExitFailed;
}

std::expected<EditModel, std::string> model_from_stdin() {
  // The standard requires this call before any input or output on the standard streams for a
  // defined effect, so it stands ahead of the read.
  std::ios::sync_with_stdio(false);
  // Reads to the end of input, with the empty iterator marking the end, so the script is parsed
  // once stdin is closed.
  const std::string input(std::istreambuf_iterator<char>(std::cin), {});
  auto script = read_script(input);
  if (!script) return std::unexpected(script.error());
  return edit_model_after_steps(std::move(*script));
}

std::expected<TimelineSource, std::string> read_source(const char* file, const Rational& duration) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("{}: cannot be read", file));
  std::ostringstream text;
  text << in.rdbuf();
  auto source = read_json_text<TimelineSource>(text.str());
  if (!source) return std::unexpected(fmt::format("{}: {}", file, source.error().text()));
  // The timecode is added to source times; the frame rate is the writer's to check.
  if (const auto& tc = source->start_timecode) {
    // The parts come straight from JSON and may not form a valid rational, such as one with a zero
    // denominator. The checked value replaces the parsed one before the source is returned.
    const auto valid = rational_from_parts(tc->num, tc->den);
    if (!valid) {
      return std::unexpected(
          fmt::format("{}: start_timecode: {}", file, rational_error_text(valid.error())));
    }
    source->start_timecode = *valid;
  }
  // Set after parsing, so the length the script's transcript gives is the one the writer sees.
  source->duration = duration;
  return *source;
}

int fcpxml_command(std::span<char* const> args) {
  if (args.size() < 3) return fail("fcpxml needs SOURCE.json");
  bool include_captions = false;
  bool punctuation_cues = false;
  // Options are checked before stdin is read, so a misspelt one fails at once instead of waiting
  // for a script.
  for (size_t i = 3; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--captions") {
      include_captions = true;
    } else if (arg == "--punctuation-cues") {
      punctuation_cues = true;
    } else {
      return fail(fmt::format("unknown argument {}", arg));
    }
  }
  auto model = model_from_stdin();
  if (!model) return fail(model.error());
  const auto source = read_source(args[2], model->transcript.duration);
  if (!source) return fail(source.error());
  const auto text =
      write_fcpxml_document(*model, std::span(&*source, 1), include_captions, punctuation_cues);
  if (!text) return fail(fcpxml_error_text(text.error()));
  fmt::print("{}", *text);
  return 0;
}

int chapters_command(const EditModel& model) {
  const auto chapters = build_chapters_text(model);
  if (!chapters) return fail(rational_error_text(chapters.error()));
  fmt::print("{}\n", to_json_text(*chapters));
  return 0;
}

// The marks an audio export of the whole programme embeds.
int marks_command(const EditModel& model) {
  // A model without a timeline passes null. Otherwise the pointer refers into model, so it is
  // valid for as long as the model is.
  const Timeline* timeline =
      model.edit_state.timeline ? &model.edit_state.timeline->timeline : nullptr;
  const auto plan = build_render_plan(model.transcript.duration, timeline);
  if (!plan) return fail(rational_error_text(plan.error()));
  // The marks are made against the plan's output duration, not the transcript's, since the edit
  // can change the programme's length.
  const auto marks = export_chapter_marks(model, plan->output_duration);
  if (!marks) return fail(rational_error_text(marks.error()));
  // One JSON object per line; a programme without marks prints nothing and still succeeds.
  for (const ChapterMark& mark : *marks) fmt::print("{}\n", to_json_text(mark));
  return 0;
}

int description_command(const EditModel& model, std::optional<std::string_view> stored) {
  const auto chapters = build_chapters_text(model);
  if (!chapters) return fail(rational_error_text(chapters.error()));
  // The text is printed as a JSON string, so its line breaks are escaped and the output stays on
  // one line.
  fmt::print("{}\n", to_json_text(compose_description_text(stored, chapters->text)));
  return 0;
}

}  // namespace

std::optional<int> run_timeline_command(std::string_view command, std::span<char* const> args) {
  if (command == "fcpxml") return fcpxml_command(args);
  // An unknown name returns before stdin is touched, so the caller can still offer the command and
  // its input elsewhere.
  if (command != "chapters" && command != "marks" && command != "description") {
    return std::nullopt;
  }
  // description accepts one extra argument, the stored text. For "chapters extra" the limit is 2,
  // the size is 3, and args[2] is the surplus word the error names.
  const size_t most = command == "description" ? 3 : 2;
  if (args.size() > most) return fail(fmt::format("unknown argument {}", args[most]));
  auto model = model_from_stdin();
  if (!model) return fail(model.error());
  if (command == "chapters") return chapters_command(*model);
  if (command == "marks") return marks_command(*model);
  std::optional<std::string_view> stored;
  // stored stays unset when no argument is given, which keeps "no stored text" apart from an empty
  // one.
  if (args.size() == 3) stored = args[2];
  return description_command(*model, stored);
}

}  // namespace vc
