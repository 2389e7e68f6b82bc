// vc-captions cues|srt|vtt [--punctuation-cues] [--range START[,END]] < script.json:
// runs a vc-edit script's steps and prints the caption cues of the edit as
// JSON lines, or the SubRip or WebVTT file text. Times are seconds, "N" or
// "N/D".
#include <fmt/format.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/captions/caption_files.h"
#include "core/edit/edit_model.h"
#include "core/edit/record_json.h"
#include "core/json/codec.h"
#include "core/json/record.h"
#include "tools/tool_usage.h"
#include "tools/vc-captions/script_commands.h"
#include "tools/vc-edit/script.h"

namespace vc {

// Sits in namespace vc beside the type, so the JSON code can find it through the RecordTag
// argument when main calls to_json_text on a cue, whose words field needs this record as well.
template <class = void>
constexpr auto json_record(RecordTag<CaptionWord>) {
  return record<CaptionWord>("CaptionWord", field("text", &CaptionWord::text),
                             field("start", &CaptionWord::start), field("end", &CaptionWord::end));
}
// The fields are listed in the order text, start, end, words, and the quoted names are the JSON
// keys that readers of the cues output see. Renaming one changes the output format.
template <class = void>
constexpr auto json_record(RecordTag<CaptionCue>) {
  return record<CaptionCue>("CaptionCue", field("text", &CaptionCue::text),
                            field("start", &CaptionCue::start), field("end", &CaptionCue::end),
                            field("words", &CaptionCue::words));
}

}  // namespace vc

namespace {

// Status 1 is for a time error met while building the cues or the file text; its message goes to
// stdout. Status 2 covers refused arguments, input and steps, which are reported on stderr.
constexpr int kExitFailed = 1;
constexpr int kExitBadInput = 2;

enum class Output { Cues, Srt, Vtt };

void print_usage(std::FILE* out) {
  std::fputs(
      "usage: vc-captions cues|srt|vtt [--punctuation-cues] [--range START[,END]] < script.json\n"
      "       vc-captions ass WxH top|middle|bottom STYLE_JSON < captions.json\n"
      "       vc-captions overlay WxH < events.json\n"
      "       vc-captions fallback FAMILY < text\n"
      "       vc-captions premul IMAGE [W H]\n"
      "       vc-captions render WxH TIME_MS OUT.png < script.ass\n"
      "       vc-captions sample STYLE_JSON W H\n"
      "Runs the steps of a vc-edit script (see vc-edit --help), then prints the caption\n"
      "cues of the edit as one JSON object per line (cues), or the SubRip (srt) or\n"
      "WebVTT (vtt) file text of the range, re-timed to start at zero. START and END\n"
      "are output seconds, N or N/D; the range is the whole programme by default.\n"
      "Exit status: 0 on success, 1 for a time error (its text is printed), 2 for bad\n"
      "arguments, input or a refused step.\n"
      "ass prints the burn-in ASS script of a list of timed captions ({text, phrases,\n"
      "start_ms, end_ms}) laid out for the frame; overlay the text-overlay script of\n"
      "a list of text events ({id, text, start_ms, end_ms, lane, frame, style});\n"
      "fallback the text with the caption font fallback for the base family; premul\n"
      "the decoded (and scaled) overlay image's size, opaque flag and first pixels;\n"
      "render draws an ASS script at a time over black into a PNG with the embedded\n"
      "fonts; sample renders the caption style sample and prints a few pixels.\n",
      out);
}

// Hands the status back so that a caller can report and leave in one statement. The precision in
// %.*s bounds the read, because a string_view need not end in a null character.
int fail(int status, std::string_view text) {
  std::fprintf(stderr, "[vc-captions] %.*s\n", static_cast<int>(text.size()), text.data());
  return status;
}

// Without a comma, find gives npos and substr takes the whole text, so "5" is a start of 5 with an
// open end. "1/2,3" gives start 1/2 and end 3.
std::optional<vc::CaptionRange> parse_range(std::string_view text) {
  const size_t comma = text.find(',');
  const auto start = vc::parse_time_argument(text.substr(0, comma));
  if (!start) return std::nullopt;
  vc::CaptionRange range{*start, std::nullopt};
  // Once a comma is present the end must parse too. A bad end refuses the whole range instead of
  // quietly becoming an open one.
  if (comma != std::string_view::npos) {
    range.end = vc::parse_time_argument(text.substr(comma + 1));
    if (!range.end) return std::nullopt;
  }
  return range;
}

}  // namespace

int main(int argc, char** argv) {
  const std::span<char*> args(argv, static_cast<size_t>(argc));
  if (vc::tools::asks_for_help(argc, argv)) {
    print_usage(stdout);
    return 0;
  }
  if (args.size() < 2) {
    print_usage(stderr);
    return kExitBadInput;
  }
  const std::string_view command = args[1];
  // Runs before anything here touches stdin, because several of these commands read stdin
  // themselves. An empty result means the name is not one of theirs, and cues, srt and vtt carry
  // on below.
  if (const auto status = vc::run_script_command(command, args)) return *status;
  Output output = Output::Cues;
  if (command == "srt") {
    output = Output::Srt;
  } else if (command == "vtt") {
    output = Output::Vtt;
  } else if (command != "cues") {
    print_usage(stderr);
    return kExitBadInput;
  }
  bool punctuation_cues = false;
  vc::CaptionRange range;
  // Starts at 2, past the program name and the command. If --range is given twice, the last one
  // wins.
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--punctuation-cues") {
      punctuation_cues = true;
    } else if (arg == "--range" && i + 1 < args.size()) {
      // The increment consumes the value, so args[i] in the refusal below is the value and not the
      // flag. A --range with nothing after it fails the bound check above and is reported as an
      // unknown argument.
      const auto parsed = parse_range(args[++i]);
      if (!parsed) return fail(kExitBadInput, fmt::format("--range: not START[,END]: {}", args[i]));
      range = *parsed;
    } else {
      return fail(kExitBadInput, fmt::format("unknown argument: {}", arg));
    }
  }

  // Has to come before the first read from std::cin, since changing it after input or output has
  // an implementation-defined effect.
  std::ios::sync_with_stdio(false);
  // The stream-buffer iterator keeps whitespace, so the script reaches the reader byte for byte
  // and line positions stay true.
  const std::string input(std::istreambuf_iterator<char>(std::cin), {});
  auto script = vc::read_script(input);
  if (!script) return fail(kExitBadInput, script.error());
  auto model = vc::edit_model_after_steps(std::move(*script));
  if (!model) return fail(kExitBadInput, model.error());

  if (output == Output::Cues) {
    auto cues =
        vc::build_caption_cues(model->transcript, model->edit_state, range, punctuation_cues);
    if (!cues) {
      // This goes to stdout, where the cues would have gone, unlike the refusals that fail writes
      // to stderr.
      fmt::print("{}\n", vc::rational_error_text(cues.error()));
      return kExitFailed;
    }
    for (const vc::CaptionCue& cue : *cues) fmt::print("{}\n", vc::to_json_text(cue));
    return 0;
  }
  // Only Srt and Vtt get here, as the cues branch has returned, so a test for Vtt is enough to
  // choose the format.
  auto text = vc::export_caption_file(
      model->transcript, model->edit_state,
      output == Output::Vtt ? vc::CaptionFormat::Vtt : vc::CaptionFormat::Srt, range,
      punctuation_cues);
  if (!text) {
    fmt::print("{}\n", vc::rational_error_text(text.error()));
    return kExitFailed;
  }
  // Written with no added newline, so stdout holds exactly the exported file. The "{}" format
  // keeps braces inside a caption from being read as format fields.
  fmt::print("{}", *text);
  return 0;
}
