// vc-transcribe COMMAND ARGS: runs one model file operation of the engine and
// prints its reply JSON (exit 0), or the error object (exit 1).
//   status DIR ID...   the local state of each model in the models folder
//   prune DIR          deletes the retired model files there
//   download DIR ID URL  installs the model from an https address, printing
//                      each downloadProgress event as a line before the reply
//   backend            the compute backend recognition runs on, with the devices
//   coverage MODEL CODE  whether the model covers a detected language
//   transcribe FILE DIR MODEL [--diarize]  transcribes the file, printing each
//                      transcriptionProgress event as a line before the outcome
//   diarize FILE [--speakers N]  transcribes the file with the built-in
//                      recogniser, then prints each speech turn the built-in
//                      diarizer judged: start and end seconds, speaker or "none"
//   markers FILE [--fps N/D] [--offset N/D] --axis N[/D]  reads a marker file
//                      and prints the markers placed on an axis of that many
//                      seconds, with the count skipped
#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/ipc/event.h"
#include "core/ipc/ipc_error_json.h"
#include "core/ipc/marker_ops.h"
#include "core/ipc/model_download_reply.h"
#include "core/ipc/model_replies.h"
#include "core/ipc/reply.h"
#include "core/json/codec.h"
#include "core/json/values.h"
#include "core/json/writer.h"
#include "core/transcribe/backend_selection.h"
#include "core/transcribe/builtin_diarizer.h"
#include "core/transcribe/language_choice.h"
#include "core/transcribe/model_fetch.h"
#include "core/transcribe/pcm_feed.h"
#include "core/transcribe/transcription_job.h"
#include "tools/tool_usage.h"

namespace {

// Shared exit path of the commands that answer with a reply record or an error. Both go to stdout
// as one line of JSON, and the returned value becomes the exit status: 0 for a reply, 1 for an
// error.
template <class ReplyRecord>
int print_outcome(const std::expected<ReplyRecord, vc::IpcError>& outcome) {
  std::string out;
  vc::JsonWriter writer(out);
  if (outcome) {
    vc::serialize_reply(vc::Reply(*outcome), writer);
  } else {
    vc::write_ipc_error(writer, outcome.error());
  }
  fmt::print("{}\n", out);
  return outcome ? 0 : 1;
}

int status_command(std::span<char* const> args) {
  // A negative return means wrong arguments, which main turns into the usage text and exit status
  // 2. Here the folder and at least one id are needed.
  if (args.size() < 2) return -1;
  // The first argument is the folder, so the ids begin at the second: "status DIR a b" asks about
  // a and b.
  const std::vector<std::string> ids(args.begin() + 1, args.end());
  return print_outcome(vc::model_statuses_reply(ids, args[0]));
}

int prune_command(std::span<char* const> args) {
  if (args.size() != 1) return -1;
  return print_outcome(vc::prune_retired_models_reply(args[0]));
}

int download_command(std::span<char* const> args) {
  if (args.size() != 3) return -1;
  // The peers supply the HTTPS fetch and the progress callback, which prints each event as its own
  // JSON line. The reply is printed only after model_download_reply has returned.
  const vc::ModelDownloadPeers peers{
      vc::https_model_fetch(vc::HttpsClient{}),
      [](vc::events::DownloadProgress event) {
        fmt::print("{}\n", vc::event_text(vc::EngineEvent(std::move(event))));
      },
      {}};
  // The order changes here: the command line gives DIR ID URL, while the request takes the id
  // first, then the folder, then the address.
  return print_outcome(vc::model_download_reply({args[1], {args[0]}, args[2]}, peers));
}

// Writes one member into an object the caller has already opened and will close. A list holding a
// string instead of devices yields "missing_function", so the two keys never appear together.
void write_devices(vc::JsonWriter& writer, const vc::GgmlDeviceList& list) {
  if (const auto* missing = std::get_if<std::string>(&list)) {
    writer.key("missing_function");
    writer.string(*missing);
    return;
  }
  writer.key("devices");
  writer.begin_array();
  for (const vc::GgmlDevice& device : std::get<std::vector<vc::GgmlDevice>>(list)) {
    writer.begin_object();
    writer.key("name");
    writer.string(device.name);
    writer.key("description");
    writer.string(device.description);
    writer.key("kind");
    // The kind is written as its number, widened to int64_t, and not as a name.
    vc::write_json(writer, static_cast<int64_t>(device.kind));
    writer.end_object();
  }
  writer.end_array();
}

int backend_command(std::span<char* const> args) {
  if (!args.empty()) return -1;
  std::string out;
  vc::JsonWriter writer(out);
  writer.begin_object();
  vc::write_json_member(writer, "backend", vc::detect_asr_backend());
  // Comes between begin_object and end_object because write_devices adds its key to this same
  // object.
  write_devices(writer, vc::ggml_device_list());
  writer.end_object();
  fmt::print("{}\n", out);
  return 0;
}

int coverage_command(std::span<char* const> args) {
  if (args.size() != 2) return -1;
  const std::optional<vc::ModelId> model = vc::parse_model_id(args[0]);
  if (!model) {
    // An unknown id never yields a LanguageNotCovered value; the type is named only because
    // print_outcome needs a reply type to go with the error. The exit status is 1.
    return print_outcome(std::expected<vc::replies::LanguageNotCovered, vc::IpcError>(
        std::unexpected(vc::IpcError{vc::IpcErrorCode::InvalidCommand,
                                     fmt::format("unknown transcription model id: {}", args[0])})));
  }
  const std::optional<vc::LanguageCoverageGap> gap =
      vc::check_language_coverage(*model, std::string(args[1]));
  // An empty gap means that the model covers the language. In the format string the doubled braces
  // print as single ones, giving {"covered":true}.
  if (!gap) {
    fmt::print("{{\"covered\":true}}\n");
    return 0;
  }
  // A gap is an answer and not a failure: it is printed as a reply, and the exit status is 0 just
  // as for a covered language.
  return print_outcome(std::expected<vc::replies::LanguageNotCovered, vc::IpcError>(
      vc::language_not_covered_reply(*model, *gap)));
}

void write_words_outcome(vc::JsonWriter& writer, const vc::TranscribedWords& outcome) {
  writer.begin_object();
  writer.key("words");
  writer.begin_array();
  for (const vc::RecognizedWord& word : outcome.words) {
    writer.begin_object();
    vc::write_json_member(writer, "text", word.text);
    vc::write_json_member(writer, "speaker", word.speaker);
    // Multiplying before the integer division keeps the part below a second, and the rest is cut
    // off: 5/3 s gives 5000 / 3 = 1666 ms. Dividing first would give 1000.
    vc::write_json_member(writer, "start_ms", word.start.num * 1000 / word.start.den);
    vc::write_json_member(writer, "end_ms", word.end.num * 1000 / word.end.den);
    writer.end_object();
  }
  writer.end_array();
  vc::write_json_member(writer, "detected_language", outcome.detected_language);
  vc::write_json_member(writer, "sample_count", outcome.sample_count);
  vc::write_json_member(writer, "sample_rate", outcome.sample_rate);
  writer.end_object();
}

int transcribe_command(std::span<char* const> args) {
  // Either exactly three arguments, or four with the flag last. A flag in another place, or a
  // fourth argument that is something else, counts as wrong usage.
  if (args.size() != 3 && !(args.size() == 4 && std::string_view(args[3]) == "--diarize")) {
    return -1;
  }
  const std::optional<vc::ModelId> model = vc::parse_model_id(args[2]);
  if (!model) {
    return print_outcome(std::expected<vc::replies::LanguageNotCovered, vc::IpcError>(
        std::unexpected(vc::IpcError{vc::IpcErrorCode::InvalidCommand,
                                     fmt::format("unknown transcription model id: {}", args[2])})));
  }
  vc::TranscriptionPlan plan;
  plan.media_path = args[0];
  plan.models_dir = args[1];
  plan.model = *model;
  // The check above lets a fourth argument through only if it is --diarize, so the count alone
  // settles this.
  plan.diarize = args.size() == 4;
  const auto print_progress = [](float fraction) {
    fmt::print("{}\n",
               vc::event_text(vc::EngineEvent(vc::events::TranscriptionProgress{fraction})));
  };
  // Printed before the job starts, so the output has a progress line at zero even if the job fails
  // at once.
  print_progress(0.0f);
  const auto outcome = vc::run_transcription_app_events(std::move(plan), print_progress);
  if (!outcome) {
    // Whatever made the job fail, the error carries the code Io, and the cause shows only in its
    // text.
    return print_outcome(
        std::expected<vc::replies::LanguageNotCovered, vc::IpcError>(std::unexpected(vc::IpcError{
            vc::IpcErrorCode::Io, vc::transcription_job_error_text(outcome.error())})));
  }
  // The job can succeed without words, when the model does not cover the language. This is tested
  // before the std::get below, which throws if the outcome holds the gap.
  if (const auto* gap = std::get_if<vc::LanguageCoverageGap>(&*outcome)) {
    return print_outcome(std::expected<vc::replies::LanguageNotCovered, vc::IpcError>(
        vc::language_not_covered_reply(*model, *gap)));
  }
  std::string out;
  vc::JsonWriter writer(out);
  write_words_outcome(writer, std::get<vc::TranscribedWords>(*outcome));
  fmt::print("{}\n", out);
  return 0;
}

// Gives the failures of diarize_command the same JSON error and exit status 1 as the other
// commands, though its normal output is plain text.
int print_job_error(const std::string& text) {
  return print_outcome(std::expected<vc::replies::LanguageNotCovered, vc::IpcError>(
      std::unexpected(vc::IpcError{vc::IpcErrorCode::Io, text})));
}

int diarize_command(std::span<char* const> args) {
  vc::DiarizerOptions options;
  if (args.size() == 3 && std::string_view(args[1]) == "--speakers") {
    const std::string_view text = args[2];
    uint32_t count = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), count);
    // The whole text must be a positive number that fits in 32 bits. "2x" stops before the end,
    // "-1" does not parse as unsigned, and 0 is refused explicitly.
    if (parsed.ec != std::errc{} || parsed.ptr != text.data() + text.size() || count == 0) {
      return -1;
    }
    // The count and the upper limit are set together, so that a requested count cannot exceed the
    // maximum in the same options.
    options.speaker_count = count;
    options.max_speakers = count;
  } else if (args.size() != 1) {
    return -1;
  }
  vc::TranscriptionPlan plan;
  plan.media_path = args[0];
  plan.model = vc::ModelId::PocketsphinxEnUs;
  // Copied out before the plan is moved into the job, so that the second decode below uses the
  // same settings as the transcription.
  const vc::AudioDecodeSpec spec = plan.decode_spec;
  const auto outcome = vc::run_transcription_callback(std::move(plan), nullptr);
  if (!outcome) return print_job_error(vc::transcription_job_error_text(outcome.error()));
  vc::ScanSink sink;
  // The file is loaded again here because the diarizer needs the audio samples as well as the
  // words, and the transcription outcome is read only for its words.
  const auto feed = vc::load_audio_for_transcription(args[0], spec, sink);
  if (!feed) {
    // The load error is a variant of causes; the visit wraps whichever one is present in a
    // TranscriptionJobError, so that one function words both kinds of failure.
    return print_job_error(vc::transcription_job_error_text(std::visit(
        [](const auto& cause) { return vc::TranscriptionJobError{cause}; }, feed.error())));
  }
  const auto& words = std::get<vc::TranscribedWords>(*outcome).words;
  const auto diarized = vc::diarize_builtin(words, feed->samples(), options, nullptr);
  if (!diarized) return print_job_error(vc::transcribe_error_text(diarized.error()));
  for (const vc::SpeakerTurn& turn : std::get<std::vector<vc::SpeakerTurn>>(*diarized)) {
    // Times are printed with two decimals. A turn without a speaker prints "none", so each line
    // still has three fields.
    fmt::print("{:.2f} {:.2f} {}\n", turn.start, turn.end,
               turn.speaker ? fmt::format("{}", *turn.speaker) : std::string("none"));
  }
  return 0;
}

// "N/D" or "N" (over 1), D positive; the numerator may be negative.
std::optional<vc::Rational> parse_seconds(std::string_view text) {
  const size_t slash = text.find('/');
  // With no slash, find gives npos and substr takes the whole text, so "5" becomes 5/1.
  // "24000/1001" splits into 24000 and 1001.
  const std::string_view num_text = text.substr(0, slash);
  const std::string_view den_text = slash == std::string_view::npos ? "1" : text.substr(slash + 1);
  vc::Rational value;
  const auto num = std::from_chars(num_text.data(), num_text.data() + num_text.size(), value.num);
  const auto den = std::from_chars(den_text.data(), den_text.data() + den_text.size(), value.den);
  // Each half must be read to its end. "1/" fails on its empty denominator, "1/2/3" stops at the
  // second slash, and "1/0" or "1/-2" fails the check on the denominator. The fraction is not
  // reduced.
  if (num.ec != std::errc{} || num.ptr != num_text.data() + num_text.size() ||
      den.ec != std::errc{} || den.ptr != den_text.data() + den_text.size() || value.den < 1) {
    return std::nullopt;
  }
  return value;
}

void write_placed_markers(vc::JsonWriter& writer, const vc::PlacedMarkers& placed) {
  writer.begin_object();
  writer.key("markers");
  writer.begin_array();
  for (const vc::PlacedMarker& marker : placed.markers) {
    writer.begin_object();
    vc::write_json_member(writer, "title", marker.title);
    vc::write_json_member(writer, "comment", marker.comment);
    vc::write_json_member(writer, "start", marker.start);
    vc::write_json_member(writer, "end", marker.end);
    writer.end_object();
  }
  writer.end_array();
  vc::write_json_member(writer, "skipped", static_cast<int64_t>(placed.skipped));
  writer.end_object();
}

int markers_command(std::span<char* const> args) {
  // The file is followed by pairs of flag and value, so the count must be odd. This also keeps
  // args[i + 1] in range in the loop below.
  if (args.empty() || args.size() % 2 == 0) return -1;
  vc::MarkerImportPlan plan{args[0], {}, {0, 1}, std::nullopt};
  bool has_axis = false;
  for (size_t i = 1; i < args.size(); i += 2) {
    const std::string_view flag = args[i];
    const std::optional<vc::Rational> value = parse_seconds(args[i + 1]);
    // An unreadable value and an unknown flag are refused alike. Flags may come in any order, and
    // if one is repeated the last value wins.
    if (!value || (flag != "--fps" && flag != "--offset" && flag != "--axis")) return -1;
    if (flag == "--fps") plan.frame_rate = *value;
    if (flag == "--offset") plan.offset = *value;
    if (flag == "--axis") plan.duration = *value;
    has_axis = has_axis || flag == "--axis";
  }
  // The axis length has to come from the user, so its absence is wrong usage. The other two flags
  // may be left out, and the plan then keeps its initial values.
  if (!has_axis) return -1;
  const auto placed = vc::import_markers_job(plan);
  if (!placed) {
    std::string out;
    vc::JsonWriter writer(out);
    // Written by hand because the placed markers do not go through print_outcome; the line and
    // exit status 1 match what that function gives for an error.
    vc::write_ipc_error(writer, placed.error());
    fmt::print("{}\n", out);
    return 1;
  }
  std::string out;
  vc::JsonWriter writer(out);
  write_placed_markers(writer, *placed);
  fmt::print("{}\n", out);
  return 0;
}

struct TranscribeCommand {
  std::string_view name;
  std::string_view usage;
  int (*run)(std::span<char* const> args);  // -1: wrong arguments
};

// Both the dispatch in main and the usage text read this table, so a new command needs only its
// function and an entry here. Names must differ, since main runs each entry whose name matches
// until one accepts the arguments.
constexpr TranscribeCommand kCommands[] = {
    {"status", "status DIR ID...   the local state of each model (modelStatuses)", status_command},
    {"prune", "prune DIR          delete the retired model files (retiredModelsPruned)",
     prune_command},
    {"download", "download DIR ID URL  install a model over https (modelDownloaded)",
     download_command},
    {"backend", "backend            the compute backend of recognition and the devices",
     backend_command},
    {"coverage", "coverage MODEL CODE  whether the model covers the language (languageNotCovered)",
     coverage_command},
    {"transcribe", "transcribe FILE DIR MODEL [--diarize]  transcribe a file (progress, words)",
     transcribe_command},
    {"diarize", "diarize FILE [--speakers N]  the built-in diarizer's turns (start end speaker)",
     diarize_command},
    {"markers",
     "markers FILE [--fps N/D] [--offset N/D] --axis N[/D]  place a marker file's markers",
     markers_command},
};

void print_usage(std::FILE* out) {
  fmt::print(out, "usage: vc-transcribe COMMAND ARGS\nCommands:\n");
  for (const TranscribeCommand& command : kCommands) fmt::print(out, "  {}\n", command.usage);
}

}  // namespace

int main(int argc, char** argv) {
  // The span keeps the program name at index 0, so the command is args[1] and its own arguments
  // start at index 2.
  const std::span<char* const> args(argv, static_cast<size_t>(argc));
  if (vc::tools::asks_for_help(argc, argv)) {
    print_usage(stdout);
    return 0;
  }
  if (args.size() >= 2) {
    for (const TranscribeCommand& command : kCommands) {
      if (command.name != args[1]) continue;
      const int status = command.run(args.subspan(2));
      // A status of 0 or 1 ends the program here. A negative one falls through to the usage text
      // on stderr and status 2, as do an unknown command and a missing one.
      if (status >= 0) return status;
    }
  }
  print_usage(stderr);
  return 2;
}
