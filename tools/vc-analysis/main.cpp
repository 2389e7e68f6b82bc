// vc-analysis silences|reactions|levels|peaks|voice|faces|placement|rt60|dereverb|gate|denoise|
// chain: one media analysis or audio treatment of the engine.
//   silences [--min N/D] < script.json   the silences of a vc-edit script's edit
//   reactions [--clip-secs N] < envelope.json   reaction candidates of a level envelope
//   levels RATE CHANNELS < f32le         the noise floor, speech level and spread
//   peaks FILE N [--stream I] [--range S,E | --prefix SECS | --job DURATION_US]
//                                        waveform peaks of a source
//   voice FILE                           the voice-track scores and suggestion
//   faces FILE TIME [--plan P.json]      the faces detected in the frame shown at TIME
//   placement FILE OUT_W OUT_H POSITION STYLE_JSON T1 [T2 ...] [--crop]
//                                        where captions leave the face clear
//   rt60 FILE                            the room's reverberation time
//   dereverb IN OUT.wav [--rt60 S]       room-echo reduction into a 16-bit WAV
//   gate DRY WET OUT.wav [--speech S,E[;S,E...]]
//                                        the speech-aware mix of untreated and treated audio
//   denoise IN OUT.wav [--limit DB]      noise suppression of every channel
//   chain IN OUT.wav [--speech ...] [--room-echo] [--cleanup] [--loudness JSON]
//                                        the treatment chain of an export
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <expected>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/analysis/dereverb.h"
#include "core/analysis/face_framing.h"
#include "core/analysis/gate.h"
#include "core/analysis/levels.h"
#include "core/analysis/noise_suppression.h"
#include "core/analysis/reactions.h"
#include "core/analysis/room_echo.h"
#include "core/analysis/series.h"
#include "core/analysis/silences.h"
#include "core/analysis/voice_track.h"
#include "core/analysis/waveform.h"
#include "core/export/audio_encode.h"
#include "core/export/treatment_chain.h"
#include "core/json/codec.h"
#include "core/json/record.h"
#include "core/media/audio_decode.h"
#include "core/media/index_cache.h"
#include "core/media/media_probe.h"
#include "core/project/render_plan_document.h"
#include "tools/tool_arguments.h"
#include "tools/tool_usage.h"
#include "tools/vc-edit/script.h"

namespace vc {

// What `levels` prints, in dB rounded to hundredths.
struct LevelsOutput {
  // Empty when no reading came out of the input; run_levels rounds the two levels inside it only
  // when it is present.
  std::optional<NoiseFloorReading> noise_floor;
  DynamicsSpread dynamics;
};

// The quoted names here and in the records below are the keys of the printed JSON, so renaming one
// changes the output that callers parse. As a template with a defaulted parameter, the function
// gives way to a non-template overload for the same tag.
template <class = void>
constexpr auto json_record(RecordTag<NoiseFloorReading>) {
  return record<NoiseFloorReading>("NoiseFloorReading",
                                   field("floor_db", &NoiseFloorReading::floor_db),
                                   field("speech_level_db", &NoiseFloorReading::speech_level_db));
}
template <class = void>
constexpr auto json_record(RecordTag<DynamicsSpread>) {
  return record<DynamicsSpread>("DynamicsSpread", field("spread_db", &DynamicsSpread::spread_db),
                                field("measured", &DynamicsSpread::measured));
}
template <class = void>
constexpr auto json_record(RecordTag<LevelsOutput>) {
  return record<LevelsOutput>("LevelsOutput", field("noise_floor", &LevelsOutput::noise_floor),
                              field("dynamics", &LevelsOutput::dynamics));
}

// One provisional hand-over of `peaks --job`.
struct PartialPeaksOutput {
  // Passed on as the job's callback receives it, next to the peaks known at that point.
  float fraction = 0;
  // An owned copy: the callback gets a span, and the record holds a vector.
  std::vector<float> partial;
};

template <class = void>
constexpr auto json_record(RecordTag<PartialPeaksOutput>) {
  return record<PartialPeaksOutput>("PartialPeaksOutput",
                                    field("fraction", &PartialPeaksOutput::fraction),
                                    field("partial", &PartialPeaksOutput::partial));
}

// What `faces` prints: the boxes as a facesDetected reply carries them.
struct FacesOutput {
  // Filled by print_faces, one box per detection; an empty list is a normal result for a frame
  // without faces.
  std::vector<FaceBox> faces;
  // The size reported by the face scan, not by the render plan, so the boxes can be related to the
  // frame they were found in.
  uint32_t src_width = 0;
  uint32_t src_height = 0;
};

template <class = void>
constexpr auto json_record(RecordTag<FacesOutput>) {
  return record<FacesOutput>("FacesOutput", field("faces", &FacesOutput::faces),
                             field("src_width", &FacesOutput::src_width),
                             field("src_height", &FacesOutput::src_height));
}

// What `rt60` prints when there is a reading.
struct Rt60Output {
  double rt60_s = 0;
  // Lets the reader judge the reading: a time that rests on few decays says less than one that
  // rests on many.
  uint64_t decays = 0;
};

template <class = void>
constexpr auto json_record(RecordTag<Rt60Output>) {
  return record<Rt60Output>("Rt60Output", field("rt60_s", &Rt60Output::rt60_s),
                            field("decays", &Rt60Output::decays));
}

// Printed by run_dereverb after the WAV is written, so a line with this record also tells that the
// output file was produced.
struct DereverbOutput {
  double rt60_s = 0;
};

template <class = void>
constexpr auto json_record(RecordTag<DereverbOutput>) {
  return record<DereverbOutput>("DereverbOutput", field("rt60_s", &DereverbOutput::rt60_s));
}

}  // namespace vc

namespace {

// Used when the work itself fails. The text of such an error goes to standard output, where the
// result would have been, while bad input is reported on standard error through fail().
constexpr int kExitFailed = 1;
// Has the same value as vc::tools::kExitUsage, and must keep it for this tool to hold to the
// shared usage convention.
constexpr int kExitBadInput = 2;

// The stream is a parameter because the same text is an answer on standard output for --help and a
// complaint on standard error for bad arguments.
void print_usage(std::FILE* out) {
  std::fputs(
      "usage: vc-analysis silences [--min N/D] < script.json\n"
      "       vc-analysis reactions [--clip-secs N] < envelope.json\n"
      "       vc-analysis levels RATE CHANNELS < samples.f32le\n"
      "       vc-analysis peaks FILE N [--stream I] [--range S,E | --prefix SECS |\n"
      "                                            --job DURATION_US]\n"
      "       vc-analysis voice FILE\n"
      "       vc-analysis faces FILE TIME [--plan P.json]\n"
      "       vc-analysis placement FILE OUT_W OUT_H POSITION STYLE_JSON T1 [T2 ...] [--crop]\n"
      "       vc-analysis rt60 FILE\n"
      "       vc-analysis dereverb IN OUT.wav [--rt60 S]\n"
      "       vc-analysis gate DRY WET OUT.wav [--speech S,E[;S,E...]]\n"
      "       vc-analysis denoise IN OUT.wav [--limit DB]\n"
      "       vc-analysis chain IN OUT.wav [--speech S,E[;S,E...]] [--room-echo] [--cleanup]\n"
      "                                    [--loudness JSON]\n"
      "silences runs the steps of a vc-edit script (see vc-edit --help) and prints the\n"
      "silence and no-speech regions longer than --min seconds (N or N/D, default 0),\n"
      "one JSON object per line, with their cut state under the edit.\n"
      "reactions reads a JSON array of levels in dB, one per 250 ms, and prints the\n"
      "reaction candidates, strongest first, with clips of --clip-secs (default 30).\n"
      "levels reads interleaved 32-bit float samples and prints the noise floor and\n"
      "speech level (null when too little was heard) and the dynamics spread, in dB.\n"
      "peaks prints N waveform peaks of audio stream I (default: the best audio stream)\n"
      "as JSON: of the whole stream, of the range S..E in microseconds, of the first\n"
      "SECS seconds, or through the whole-stream job given a stored duration, which\n"
      "also prints each provisional hand-over on a line of its own before the peaks.\n"
      "voice prints how much each audio stream sounds like a voice and the one\n"
      "suggested, if any.\n"
      "faces prints the faces found in the frame shown at output time TIME (N or N/D\n"
      "seconds) of the whole source, or of the render plan in P.json, with the source\n"
      "frame's size.\n"
      "placement prints where captions in the caption style STYLE_JSON leave the\n"
      "speaker's face clear over the times T1..: top, middle or bottom, in an output\n"
      "frame of OUT_W x OUT_H cut from the source at POSITION (0 left, 1 right) with\n"
      "--crop, else in the source frame.\n"
      "rt60 prints the reverberation time of the best audio stream, mixed to mono, and\n"
      "the number of decays it rests on, or a null reading.\n"
      "dereverb reduces the room echo of the best audio stream (48 kHz only), with the\n"
      "reverberation time S seconds or else the one estimated, writes OUT.wav as\n"
      "16-bit PCM and prints the reverberation time used.\n"
      "gate mixes the best audio streams of DRY (untreated) and WET (treated), of one\n"
      "rate and channel count, keeping DRY in long loud stretches outside the speech\n"
      "spans S..E (seconds), and writes OUT.wav.\n"
      "denoise suppresses the noise of every channel of the best audio stream (48 kHz\n"
      "only), at most DB dB (default 100), and writes OUT.wav.\n"
      "chain runs the treatments asked for over the best audio stream, in the order\n"
      "room echo, cleanup, loudness (a LoudnessTarget such as {\"preset\":\"podcast\"}),\n"
      "the first two gated by the speech spans; it writes OUT.wav and prints the\n"
      "loudness report when a loudness stage ran.\n"
      "Exit status: 0 on success, 1 for a time or media error (its text is printed),\n"
      "2 for bad arguments, input or a refused step.\n",
      out);
}

// Hands the status back so that a caller can report and leave in one statement, as in "return
// fail(kExitBadInput, ...)".
int fail(int status, std::string_view text) {
  // A string_view need not end in a zero byte, so the length is passed as the precision, which
  // printf requires to be an int.
  std::fprintf(stderr, "[vc-analysis] %.*s\n", static_cast<int>(text.size()), text.data());
  return status;
}

// Takes the text only if the whole of it is one number that fits T. For uint16_t, "2" gives 2,
// while "", "2x", " 2", "+2", "-1" and "70000" give nothing. For floating types "inf" and "nan" do
// parse, so a caller that needs a finite value has to test for it.
template <typename T>
std::optional<T> parse_number(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops without an error at the first character it cannot use, so "12x" is caught by
  // the end pointer and not by the error code.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Reads to the end of input before returning, so the commands that use it check their arguments
// first and a wrong option is refused without waiting for input.
std::string read_stdin() {
  // Has to come before any other use of the standard streams. Afterwards std::cin and C stdin
  // buffer separately, so a command must not mix this function with the fread that run_levels
  // uses.
  std::ios::sync_with_stdio(false);
  // Stream buffer iterators skip no white space, so the text arrives byte for byte.
  return std::string(std::istreambuf_iterator<char>(std::cin), {});
}

// Replays the script into an edit model, then derives the silences from that model's transcript
// and timeline. A script that cannot be read or applied is bad input (2); a failure in the time
// arithmetic afterwards is a failed run (1).
int run_silences(std::span<char*> args) {
  vc::Rational min_duration{0, 1};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--min" && i + 1 < args.size()) {
      // The increment steps over the value, so args[i] in the message below is the value and no
      // longer the option.
      const auto parsed = vc::parse_time_argument(args[++i]);
      if (!parsed) return fail(kExitBadInput, fmt::format("--min: not N or N/D: {}", args[i]));
      min_duration = *parsed;
    } else {
      // A trailing --min with no value after it ends up here too.
      return fail(kExitBadInput, fmt::format("unknown argument: {}", arg));
    }
  }
  auto script = vc::read_script(read_stdin());
  if (!script) return fail(kExitBadInput, script.error());
  auto model = vc::edit_model_after_steps(std::move(*script));
  if (!model) return fail(kExitBadInput, model.error());
  // The timeline is passed along with the transcript so that each region can be given its cut
  // state under the edit; the filter carries the --min length.
  auto silences =
      vc::silence_spans_from_regions(model->transcript, &model->edit_state.timeline->timeline,
                                     vc::default_silence_filter(min_duration));
  if (!silences) {
    fmt::print("{}\n", vc::rational_error_text(silences.error()));
    return kExitFailed;
  }
  for (const vc::Silence& silence : *silences) fmt::print("{}\n", vc::to_json_text(silence));
  return 0;
}

// Holds the whole envelope in memory, since the input is one JSON array and not a line-by-line
// stream.
int run_reactions(std::span<char*> args) {
  // Stays empty when the option is absent, which leaves the choice of the default clip length to
  // reaction_scan_params.
  std::optional<uint32_t> clip_secs;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--clip-secs" && i + 1 < args.size()) {
      clip_secs = parse_number<uint32_t>(args[++i]);
      if (!clip_secs)
        return fail(kExitBadInput, fmt::format("--clip-secs: not a count: {}", args[i]));
    } else {
      return fail(kExitBadInput, fmt::format("unknown argument: {}", arg));
    }
  }
  auto envelope = vc::read_json_text<std::vector<float>>(read_stdin());
  if (!envelope) return fail(kExitBadInput, "input: " + envelope.error().text());
  // Candidates are printed in the order the detector returns them, one JSON object per line; none
  // at all prints nothing and still exits 0.
  for (const vc::ReactionCandidate& candidate :
       vc::detect_reactions(*envelope, vc::reaction_scan_params(clip_secs))) {
    fmt::print("{}\n", vc::to_json_text(candidate));
  }
  return 0;
}

// Rounds halves away from zero: -42.346 becomes -4234.6, then -4235, then -42.35.
double hundredths(double db) {
  return std::round(db * 100) / 100;
}

// Streams the samples through two collectors in one pass, so memory use does not grow with the
// length of the input. RATE and CHANNELS must be given because raw samples carry no header to read
// them from.
int run_levels(std::span<char*> args) {
  if (args.size() != 2) {
    print_usage(stderr);
    return kExitBadInput;
  }
  const auto rate = parse_number<uint32_t>(args[0]);
  if (!rate || *rate == 0) return fail(kExitBadInput, fmt::format("RATE: not a rate: {}", args[0]));
  // Parsed as 16 bits, so 70000 is refused here and not cut down to a smaller count. Zero is
  // refused because frame_bytes would be 0 and is a divisor below.
  const auto channels = parse_number<uint16_t>(args[1]);
  if (!channels || *channels == 0) {
    return fail(kExitBadInput, fmt::format("CHANNELS: not a channel count: {}", args[1]));
  }
  // Both collectors must see the same samples, so every chunk in the loop is pushed to each of
  // them.
  vc::NoiseFloorCollector noise = vc::new_band_level_collector(*rate, *channels);
  vc::LevelHistogram dynamics = vc::new_level_histogram(*rate, *channels);
  // Chunks of whole frames; the bytes of a frame split across reads wait for
  // the next read.
  const size_t frame_bytes = sizeof(float) * *channels;
  // Room for 16384 frames; with 2 channels a frame is 8 bytes and the buffer 131072. Less than one
  // frame is ever carried over, so each read has space left and a return of 0 really means end of
  // input or an error.
  std::vector<char> bytes(frame_bytes * 16384);
  std::vector<float> samples;
  // Bytes at the front of the buffer that are not consumed yet; between rounds it is below
  // frame_bytes.
  size_t held = 0;
  for (;;) {
    const size_t got = std::fread(bytes.data() + held, 1, bytes.size() - held, stdin);
    held += got;
    // Rounds down to whole frames. With 8-byte frames, 21 held bytes give 16 usable ones, and 5
    // stay for the next round.
    const size_t usable = held / frame_bytes * frame_bytes;
    samples.resize(usable / sizeof(float));
    // Copied into a float vector because a char buffer may not simply be read as floats under the
    // aliasing rules.
    std::memcpy(samples.data(), bytes.data(), usable);
    vc::push_level_samples_interleaved(noise, samples);
    vc::push_level_samples(dynamics, samples);
    // When no whole frame is there, usable is 0 and source and destination are the same bytes,
    // which memmove allows and memcpy does not.
    std::memmove(bytes.data(), bytes.data() + usable, held - usable);
    held -= usable;
    // Tested at the end of the round, when what was held has been handled. Bytes of an unfinished
    // last frame are dropped without an error.
    if (got == 0) break;
  }
  // fread returns 0 both at the end of input and on a read error; this tells them apart, so that
  // levels of a cut-off input are not printed as a result.
  if (std::ferror(stdin)) return fail(kExitBadInput, "input: could not read standard input");
  // The collectors are moved into their final readings and must not be pushed to after this.
  vc::LevelsOutput output{vc::noise_floor_from_levels(std::move(noise)),
                          vc::dynamics_spread_from_histogram(std::move(dynamics))};
  if (output.noise_floor) {
    // Rounding touches only the finished readings, so it cannot build up over the chunks.
    output.noise_floor->floor_db = hundredths(output.noise_floor->floor_db);
    output.noise_floor->speech_level_db = hundredths(output.noise_floor->speech_level_db);
  }
  output.dynamics.spread_db = hundredths(output.dynamics.spread_db);
  fmt::print("{}\n", vc::to_json_text(output));
  return 0;
}

// S,E: two whole numbers of microseconds.
std::optional<std::pair<int64_t, int64_t>> parse_micros_range(std::string_view text) {
  // Splits at the first comma. In "1,2,3" the second part is "2,3", which parse_number refuses, so
  // extra values do not slip through.
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto start = parse_number<int64_t>(text.substr(0, comma));
  const auto end = parse_number<int64_t>(text.substr(comma + 1));
  if (!start || !end) return std::nullopt;
  return std::pair{*start, *end};
}

// The common ending of every form of the peaks command: the result as one JSON line, or the error
// text and status 1.
int print_peaks(const std::expected<vc::WaveformPeaks, std::string>& peaks) {
  if (!peaks) {
    fmt::print("{}\n", peaks.error());
    return kExitFailed;
  }
  fmt::print("{}\n", vc::to_json_text(*peaks));
  return 0;
}

// Brings the scans' different error types to plain text, so that print_peaks can take them all. E
// is deduced from both arguments, so a text function that does not belong to the result's error
// type fails to compile.
template <typename T, typename E>
std::expected<T, std::string> with_text(std::expected<T, E>&& result,
                                        std::string (*text)(const E&)) {
  if (!result) return std::unexpected(text(result.error()));
  return std::move(*result);
}

// The whole-stream job with a sink over two passes of the stored duration,
// as the operation runs it.
std::expected<vc::WaveformPeaks, std::string> run_peaks_job(const char* path, uint64_t buckets,
                                                            std::optional<int64_t> stream,
                                                            int64_t duration_micros) {
  // Two passes count double: 10000000 microseconds give a total of 20000000. Above half of the
  // int64_t maximum the doubling would overflow, which is undefined for signed integers, so the
  // total is held at the maximum.
  const int64_t total = duration_micros > std::numeric_limits<int64_t>::max() / 2
                            ? std::numeric_limits<int64_t>::max()
                            : 2 * duration_micros;
  vc::ScanSink sink = vc::new_scan_sink(total, nullptr, {});
  // The callback prints while the job is still running, so the provisional lines come out before
  // the final peaks that run_peaks prints.
  auto scanned = vc::waveform_peaks_job(
      path, buckets, stream, duration_micros, sink,
      [](std::span<const float> peaks, float fraction) {
        fmt::print("{}\n", vc::to_json_text(vc::PartialPeaksOutput{
                               fraction, std::vector<float>(peaks.begin(), peaks.end())}));
      });
  if (!scanned) return std::unexpected(vc::audio_stream_error_text(scanned.error()));
  // Nothing raises this sink's cancel flag.
  return std::get<vc::WaveformPeaks>(std::move(*scanned));
}

// Reads FILE and N, then option and value pairs in any order, and picks one of four scans. The
// options are all parsed before the source is opened.
int run_peaks(std::span<char*> args) {
  if (args.size() < 2) {
    print_usage(stderr);
    return kExitBadInput;
  }
  const char* path = args[0];
  const auto buckets = parse_number<uint64_t>(args[1]);
  if (!buckets) return fail(kExitBadInput, fmt::format("N: not a count: {}", args[1]));
  // Left empty without --stream, which makes each scan choose the audio stream itself.
  std::optional<int64_t> stream;
  std::optional<std::pair<int64_t, int64_t>> range;
  std::optional<double> prefix;
  std::optional<int64_t> job;
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Every option of this command takes a value, so a lone last word is refused before its name
    // is looked at.
    if (i + 1 >= args.size()) return fail(kExitBadInput, fmt::format("unknown argument: {}", arg));
    const std::string_view value = args[++i];
    if (arg == "--stream") {
      stream = parse_number<int64_t>(value);
      if (!stream) return fail(kExitBadInput, fmt::format("--stream: not an index: {}", value));
    } else if (arg == "--range") {
      range = parse_micros_range(value);
      if (!range) return fail(kExitBadInput, fmt::format("--range: not S,E: {}", value));
    } else if (arg == "--prefix") {
      prefix = parse_number<double>(value);
      if (!prefix) return fail(kExitBadInput, fmt::format("--prefix: not seconds: {}", value));
    } else if (arg == "--job") {
      job = parse_number<int64_t>(value);
      if (!job) return fail(kExitBadInput, fmt::format("--job: not microseconds: {}", value));
    } else {
      return fail(kExitBadInput, fmt::format("unknown argument: {}", arg));
    }
  }
  // Each flag counts as 0 or 1. --range with --job gives 2 and is refused; one of them or none
  // gives at most 1 and passes.
  if (int{range.has_value()} + int{prefix.has_value()} + int{job.has_value()} > 1) {
    return fail(kExitBadInput, "--range, --prefix and --job exclude each other");
  }
  if (range) {
    // Microseconds become exact rational seconds by taking a million as the denominator: 1500000
    // stands for 1.5 s with no rounding.
    return print_peaks(
        with_text(vc::scan_waveform_range(path, *buckets, stream, {range->first, 1'000'000},
                                          {range->second, 1'000'000}),
                  &vc::audio_range_error_text));
  }
  if (prefix) {
    // This scan takes the stream before the bucket count, whereas the others take the count first.
    return print_peaks(with_text(vc::waveform_peaks_from_samples(path, stream, *buckets, *prefix),
                                 &vc::audio_stream_error_text));
  }
  if (job) return print_peaks(run_peaks_job(path, *buckets, stream, *job));
  // Reached when none of the three selecting options was given.
  return print_peaks(
      with_text(vc::scan_waveform_peaks(path, *buckets, stream), &vc::audio_stream_error_text));
}

int run_voice(std::span<char*> args) {
  if (args.size() != 1) {
    print_usage(stderr);
    return kExitBadInput;
  }
  // Its errors are of the same type as those of the range scan in run_peaks, hence the same text
  // function.
  const auto suggestion = vc::suggest_voice_track(args[0]);
  if (!suggestion) {
    fmt::print("{}\n", vc::audio_range_error_text(suggestion.error()));
    return kExitFailed;
  }
  // Printed whether or not a stream is suggested; finding no voice is a result and exits 0.
  fmt::print("{}\n", vc::to_json_text(*suggestion));
  return 0;
}

// Every error text starts with --plan, because run_faces passes it to fail() unchanged as a bad
// argument.
std::expected<vc::RenderPlan, std::string> read_plan_file(const char* file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("--plan: cannot read {}", file));
  std::stringstream text;
  // An empty file only leaves the string empty here; whether that is a plan is for the JSON reader
  // to decide.
  text << in.rdbuf();
  auto plan = vc::render_plan_from_json_text(text.str());
  if (!plan) return std::unexpected("--plan: " + plan.error().text());
  return *plan;
}

// Stands in for an edit when a command works on the source as it is. The duration comes from the
// media index, which is built if there is none to reuse.
std::expected<vc::RenderPlan, std::string> whole_source_plan(const char* source) {
  const auto index = vc::get_or_build_media_index(source);
  if (!index) return std::unexpected(vc::media_index_error_text(index.error()));
  auto plan = vc::build_render_plan((*index)->duration, nullptr);
  if (!plan) return std::unexpected(vc::rational_error_text(plan.error()));
  return *plan;
}

int print_faces(const vc::RenderPlan& plan, const char* path, const vc::Rational& time) {
  // One time is asked for, so the scan's list of faces per time is read at its front for that one
  // frame.
  const vc::FaceScan scan = vc::detect_faces_over_range(plan, path, std::vector{time});
  vc::FacesOutput output{{}, scan.width, scan.height};
  for (const vc::FaceDetection& face : scan.faces.front()) {
    // Filled by position, so the order here must follow the order of FaceBox's fields.
    output.faces.push_back({face.cx, face.cy, face.w, face.h, face.score});
  }
  fmt::print("{}\n", vc::to_json_text(output));
  return 0;
}

// A plan file that cannot be used counts as bad input (2), while a source that cannot be indexed
// is a media failure (1) with its text on standard output.
int run_faces(std::span<char*> args) {
  // Accepts exactly FILE TIME or FILE TIME --plan P.json; --plan in any other place gets the
  // usage.
  if (args.size() != 2 && !(args.size() == 4 && std::string_view(args[2]) == "--plan")) {
    print_usage(stderr);
    return kExitBadInput;
  }
  const auto time = vc::parse_time_argument(args[1]);
  if (!time) return fail(kExitBadInput, fmt::format("TIME: not N or N/D: {}", args[1]));
  if (args.size() == 4) {
    const auto plan = read_plan_file(args[3]);
    if (!plan) return fail(kExitBadInput, plan.error());
    return print_faces(*plan, args[0], *time);
  }
  const auto plan = whole_source_plan(args[0]);
  if (!plan) {
    fmt::print("{}\n", plan.error());
    return kExitFailed;
  }
  return print_faces(*plan, args[0], *time);
}

int run_placement(std::span<char*> args) {
  vc::FramingRequest request;
  std::vector<std::string_view> positional;
  for (const std::string_view arg : args) {
    if (arg == "--crop") {
      request.frame.crop = true;
    } else {
      positional.push_back(arg);
    }
  }
  // Five fixed values and at least one time, so the loop over the times below runs at least once.
  if (positional.size() < 6) {
    print_usage(stderr);
    return kExitBadInput;
  }
  request.path = positional[0];
  const auto width = parse_number<uint32_t>(positional[1]);
  if (!width) return fail(kExitBadInput, fmt::format("OUT_W: not a width: {}", positional[1]));
  const auto height = parse_number<uint32_t>(positional[2]);
  if (!height) return fail(kExitBadInput, fmt::format("OUT_H: not a height: {}", positional[2]));
  const auto position = parse_number<double>(positional[3]);
  if (!position) {
    return fail(kExitBadInput, fmt::format("POSITION: not a fraction: {}", positional[3]));
  }
  const auto style = vc::caption_style_from_json_text(positional[4]);
  if (!style) return fail(kExitBadInput, "STYLE_JSON: " + style.error().text());
  // Skips the five fixed values. One bad time refuses the whole request, so no placement is worked
  // out from only part of the times.
  for (const std::string_view text : std::span(positional).subspan(5)) {
    const auto time = vc::parse_time_argument(text);
    if (!time) return fail(kExitBadInput, fmt::format("T: not N or N/D: {}", text));
    request.times.push_back(*time);
  }
  request.frame.out_width = *width;
  request.frame.out_height = *height;
  request.position = *position;
  const auto plan = whole_source_plan(args[0]);
  if (!plan) {
    fmt::print("{}\n", plan.error());
    return kExitFailed;
  }
  const vc::CaptionPlacement placement = vc::detect_faces_for_framing(*plan, request, *style);
  // Prints the codec's own name for the value, so the word is the same one that the JSON form
  // uses.
  fmt::print("{}\n", vc::JsonCodec<vc::CaptionPlacement>::name(placement));
  return 0;
}

// The whole best audio stream at its own rate and channel count.
std::expected<vc::PcmBuffer, std::string> decode_whole_stream(const char* path) {
  // Probed first because the decode spec wants a channel count; the rate can stay empty to keep
  // the stream's own.
  const auto probe = vc::open_media_input(path);
  if (!probe) return std::unexpected(probe.error().text);
  const vc::AudioDecodeSpec spec{.stream_index = std::nullopt,
                                 .sample_rate = std::nullopt,
                                 .channels = probe->audio_channels.value_or(1)};
  // HUGE_VAL sets no limit on the length, so the whole stream is held in memory.
  auto decoded = vc::decode_audio_stream_for_analysis(path, spec, HUGE_VAL);
  if (!decoded) return std::unexpected(vc::audio_stream_error_text(decoded.error()));
  // Rate and channels are taken from what was decoded, since the spec above left the rate open.
  return vc::PcmBuffer{std::move(decoded->samples), decoded->decoded.format.sample_rate,
                       decoded->decoded.format.channels};
}

// Writes the buffer as a 16-bit WAV, or prints why it could not.
bool write_wav(const vc::PcmBuffer& buffer, const char* path) {
  // Prints the reason itself, so callers have only to turn false into kExitFailed.
  if (auto written = vc::encode_audio_file(buffer, vc::AudioFormat::Wav, path); !written) {
    fmt::print("{}\n", vc::audio_encode_error_text(written.error(), vc::AudioFormat::Wav));
    return false;
  }
  return true;
}

int run_rt60(std::span<char*> args) {
  if (args.size() != 1) {
    print_usage(stderr);
    return kExitBadInput;
  }
  const auto audio = decode_whole_stream(args[0]);
  if (!audio) {
    fmt::print("{}\n", audio.error());
    return kExitFailed;
  }
  // Keeps the division below from dividing by zero if the buffer reports no channels.
  const size_t channels = std::max<size_t>(audio->channels, 1);
  // Whole frames only; samples of an unfinished last frame are left out.
  const size_t frames = audio->samples.size() / channels;
  const auto split = vc::deinterleave_channels(audio->samples, channels, 0, channels, frames);
  // The estimate needs one signal, so the channels are split and then averaged into mono over the
  // same range of frames.
  const auto reading =
      vc::estimate_rt60(vc::mono_average(split, channels, 0, frames), audio->sample_rate);
  if (!reading) {
    // Too little to measure is an answer and not a failure, so the status is 0. The doubled braces
    // are how fmt prints a single one.
    fmt::print("{{\"reading\":null}}\n");
    return 0;
  }
  fmt::print("{}\n", vc::to_json_text(vc::Rt60Output{reading->rt60_s, reading->decays}));
  return 0;
}

int run_dereverb(std::span<char*> args) {
  if (args.size() != 2 && args.size() != 4) {
    print_usage(stderr);
    return kExitBadInput;
  }
  // Left empty without --rt60, in which case dereverberate estimates the time and returns the one
  // it used.
  std::optional<double> rt60;
  if (args.size() == 4) {
    if (std::string_view(args[2]) != "--rt60") {
      return fail(kExitBadInput, fmt::format("unknown argument: {}", args[2]));
    }
    rt60 = parse_number<double>(args[3]);
    // The finite test matters because "inf" and "nan" get through parse_number, and a comparison
    // with 0 alone would let both pass.
    if (!rt60 || !std::isfinite(*rt60) || *rt60 <= 0) {
      return fail(kExitBadInput, fmt::format("--rt60: not seconds: {}", args[3]));
    }
  }
  const auto audio = decode_whole_stream(args[0]);
  if (!audio) {
    fmt::print("{}\n", audio.error());
    return kExitFailed;
  }
  const uint16_t channels = std::max<uint16_t>(audio->channels, 1);
  auto treated = vc::dereverberate(audio->samples, channels, audio->sample_rate, rt60);
  if (!treated) {
    fmt::print("{}\n", treated.error());
    return kExitFailed;
  }
  // Only the samples are moved out of the result, so its rt60_s can still be printed below.
  if (!write_wav({std::move(treated->samples), audio->sample_rate, channels}, args[1])) {
    return kExitFailed;
  }
  fmt::print("{}\n", vc::to_json_text(vc::DereverbOutput{treated->rt60_s}));
  return 0;
}

// The options of a treatment after its files: each flag given, and the value
// of each valued option given.
struct TreatmentOptions {
  // Empty when --speech is not given.
  std::vector<vc::SpeechInterval> speech;
  std::optional<float> limit_db;
  std::optional<vc::LoudnessTarget> loudness;
  bool room_echo = false;
  bool cleanup = false;
};

// Only the options in `allowed` are taken; a refusal is the message to print.
std::expected<TreatmentOptions, std::string> parse_treatment_options(
    std::span<char*> args, std::span<const std::string_view> allowed) {
  TreatmentOptions options;
  // Works through the options left to right; a repeated option replaces the value given before it.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Checked before anything else, so each command refuses the options that belong to others:
    // denoise, for example, does not take --speech.
    if (std::ranges::find(allowed, arg) == allowed.end()) {
      return std::unexpected(fmt::format("unknown argument: {}", arg));
    }
    if (arg == "--room-echo") {
      options.room_echo = true;
      continue;
    }
    if (arg == "--cleanup") {
      options.cleanup = true;
      continue;
    }
    // The two flags have left the round by now, so what remains needs a value. "--cleanup" may be
    // the last word, "--limit" may not.
    if (i + 1 >= args.size()) return std::unexpected(fmt::format("{}: a value is missing", arg));
    const std::string_view value = args[++i];
    if (arg == "--speech") {
      auto speech = vc::speech_from_text(value);
      if (!speech) return std::unexpected(fmt::format("--speech: not S,E[;S,E...]: {}", value));
      options.speech = std::move(*speech);
    } else if (arg == "--limit") {
      options.limit_db = parse_number<float>(value);
      // Zero is a valid limit; negative, infinite and NaN values are not.
      if (!options.limit_db || !std::isfinite(*options.limit_db) || *options.limit_db < 0) {
        return std::unexpected(fmt::format("--limit: not decibels: {}", value));
      }
    } else {
      // Of the names the commands allow, only --loudness gets this far. A new option with a value
      // needs its own branch above, or its value would be read as a loudness target.
      auto target = vc::loudness_target_from_json_text(value);
      if (!target) return std::unexpected("--loudness: " + target.error().text());
      // A target can be well-formed JSON and still be out of bounds. Checking it here refuses it
      // as bad input before any audio is decoded.
      if (auto valid = vc::validate_loudness_target(*target); !valid) {
        return std::unexpected("--loudness: " + valid.error());
      }
      options.loudness = std::move(*target);
    }
  }
  return options;
}

int run_gate(std::span<char*> args) {
  if (args.size() < 3) {
    print_usage(stderr);
    return kExitBadInput;
  }
  constexpr std::string_view kAllowed[] = {"--speech"};
  // The options follow the three files, and are parsed first so that a typing error does not cost
  // two full decodes.
  const auto options = parse_treatment_options(args.subspan(3), kAllowed);
  if (!options) return fail(kExitBadInput, options.error());
  const auto dry = decode_whole_stream(args[0]);
  if (!dry) {
    fmt::print("{}\n", dry.error());
    return kExitFailed;
  }
  const auto wet = decode_whole_stream(args[1]);
  if (!wet) {
    fmt::print("{}\n", wet.error());
    return kExitFailed;
  }
  // gate_mix is given one rate and one channel count for both signals, so a difference would pair
  // up samples of different moments or channels.
  if (dry->sample_rate != wet->sample_rate || dry->channels != wet->channels) {
    fmt::print(
        "gate needs DRY and WET at one rate and channel count, got {} Hz x {} and {} Hz x {}\n",
        dry->sample_rate, dry->channels, wet->sample_rate, wet->channels);
    return kExitFailed;
  }
  auto mixed = vc::gate_mix(dry->samples, wet->samples, options->speech, dry->sample_rate,
                            dry->channels, {});
  if (!mixed) {
    fmt::print("{}\n", mixed.error());
    return kExitFailed;
  }
  // Rate and channels come from DRY, which the test above has shown to equal those of WET.
  return write_wav({std::move(*mixed), dry->sample_rate, dry->channels}, args[2]) ? 0 : kExitFailed;
}

int run_denoise(std::span<char*> args) {
  if (args.size() < 2) {
    print_usage(stderr);
    return kExitBadInput;
  }
  constexpr std::string_view kAllowed[] = {"--limit"};
  const auto options = parse_treatment_options(args.subspan(2), kAllowed);
  if (!options) return fail(kExitBadInput, options.error());
  const auto audio = decode_whole_stream(args[0]);
  if (!audio) {
    fmt::print("{}\n", audio.error());
    return kExitFailed;
  }
  // suppress_noise_per_channel is not told the rate, so a wrong one has to be refused here.
  if (audio->sample_rate != 48000) {
    fmt::print("noise suppression needs 48000 Hz, got {}\n", audio->sample_rate);
    return kExitFailed;
  }
  const uint16_t channels = std::max<uint16_t>(audio->channels, 1);
  // Without --limit the optional is passed on empty, which leaves the default to the suppressor.
  auto cleaned = vc::suppress_noise_per_channel(audio->samples, channels, options->limit_db);
  if (!cleaned) {
    fmt::print("{}\n", cleaned.error());
    return kExitFailed;
  }
  return write_wav({std::move(*cleaned), audio->sample_rate, channels}, args[1]) ? 0 : kExitFailed;
}

int run_chain(std::span<char*> args) {
  if (args.size() < 2) {
    print_usage(stderr);
    return kExitBadInput;
  }
  constexpr std::string_view kAllowed[] = {"--speech", "--room-echo", "--cleanup", "--loudness"};
  const auto options = parse_treatment_options(args.subspan(2), kAllowed);
  if (!options) return fail(kExitBadInput, options.error());
  // Not const, unlike in the other commands, because the buffer is moved into the chain below.
  auto audio = decode_whole_stream(args[0]);
  if (!audio) {
    fmt::print("{}\n", audio.error());
    return kExitFailed;
  }
  vc::AudioTreatmentChain chain;
  // Speech spans, room echo and cleanup are passed by position in one request; with neither flag
  // given it asks for no treatment of its own.
  vc::apply_cleanup_request(chain, {options->speech, options->room_echo, options->cleanup});
  // Loudness is not part of that request and is set as a stage of its own.
  if (options->loudness) vc::set_treatment_stage(chain, vc::LoudnessConform{*options->loudness});
  // The callback receives treatment kinds, which this tool does not report, so it does nothing.
  auto treated = vc::run_audio_treatment_chain(chain, std::move(*audio), [](vc::TreatmentKind) {});
  if (!treated) {
    fmt::print("{}\n", vc::treatment_failed_text(treated.error()));
    return kExitFailed;
  }
  // The file comes first: a loudness report on standard output means that the WAV was written.
  if (!write_wav(treated->buffer, args[1])) return kExitFailed;
  if (treated->loudness) fmt::print("{}\n", vc::to_json_text(*treated->loudness));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::span<char*> args(argv, static_cast<size_t>(argc));
  // Matches only when help is the sole argument. "vc-analysis silences --help" goes to
  // run_silences, which refuses it as an unknown argument.
  if (vc::tools::asks_for_help(argc, argv)) {
    print_usage(stdout);
    return 0;
  }
  // Must stand before the lines below: args[1] and subspan(2) both need at least two entries.
  if (args.size() < 2) {
    print_usage(stderr);
    return kExitBadInput;
  }
  const std::string_view command = args[1];
  // May be empty; each command checks for itself what it needs.
  const std::span<char*> rest = args.subspan(2);
  if (command == "silences") return run_silences(rest);
  if (command == "reactions") return run_reactions(rest);
  if (command == "levels") return run_levels(rest);
  if (command == "peaks") return run_peaks(rest);
  if (command == "voice") return run_voice(rest);
  if (command == "faces") return run_faces(rest);
  if (command == "placement") return run_placement(rest);
  if (command == "rt60") return run_rt60(rest);
  if (command == "dereverb") return run_dereverb(rest);
  if (command == "gate") return run_gate(rest);
  if (command == "denoise") return run_denoise(rest);
  if (command == "chain") return run_chain(rest);
  // An unknown command gets the usage on standard error, just as a missing one does.
  print_usage(stderr);
  return kExitBadInput;
}
