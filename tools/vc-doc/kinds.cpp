/*
 * Holds the table that maps a document kind's name to the functions that rewrite its JSON text,
 * and looks kinds up in it. Most entries come from the doc_kind template, which reads a type and
 * writes it back; the functions here serve the kinds that need more, such as building a frame
 * message or replaying a recorded playback. Each function takes the whole text and returns either
 * the rewritten text or a JsonError, passing on the first failure it meets. The table is constant,
 * so lookups can hand out pointers into it.
 */
#include "tools/vc-doc/kinds.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/captions/caption_format.h"
#include "core/edit/command_json.h"
#include "core/edit/record_json.h"
#include "core/export/format_choices.h"
#include "core/ipc/request.h"
#include "core/ipc/request_values.h"
#include "core/ipc/request_writer.h"
#include "core/json/node.h"
#include "core/json/values.h"
#include "core/playback/audition_treatment.h"
#include "core/playback/frame_message.h"
#include "core/playback/playback_metrics.h"
#include "core/project/asset_kind.h"
#include "core/project/caption_style.h"
#include "core/project/edit_state_document.h"
#include "core/project/launcher_summary.h"
#include "core/project/loudness.h"
#include "core/project/render_plan_document.h"
#include "core/project/settings.h"
#include "core/project/timeline_document.h"

namespace vc {
namespace {

// A frame message written from outside: {"header": FrameHeader, "pixels": hex}.
struct FrameMessageDoc {
  // Read from the document's "header" object and given to serialize_frame_message together with
  // the decoded pixels.
  FrameHeader header;
  std::string pixels;  // two hexadecimal digits a byte
};

// Lets read_json_text read the struct; the quoted names are the keys that the input must use.
template <class = void>
constexpr auto json_record(RecordTag<FrameMessageDoc>) {
  return record<FrameMessageDoc>("FrameMessageDoc", field("header", &FrameMessageDoc::header),
                                 field("pixels", &FrameMessageDoc::pixels));
}

// Serves both directions: a digit's position here is its value when reading, and a value's entry
// is its digit when writing. It holds lower case only, so the reader folds case before searching.
constexpr std::string_view kHexDigits = "0123456789abcdef";

// Turns two digits into one byte, so "00ff" gives the bytes 0 and 255. Empty text gives no bytes,
// and an odd length is refused before any digit is looked at.
[[nodiscard]] std::expected<std::vector<uint8_t>, JsonError> bytes_from_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) {
    return std::unexpected(
        json_error("`pixels` has an odd count of hex digits: " + std::to_string(hex.size())));
  }
  // The bytes start at zero, which the shifting in the loop relies on.
  std::vector<uint8_t> bytes(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); ++i) {
    // Setting bit 0x20 turns 'A' (0x41) into 'a' (0x61) and leaves '0' to '9' (0x30 to 0x39) as
    // they are, since they already have it.
    const char c = static_cast<char>(hex[i] | 0x20);  // either case
    const size_t digit = kHexDigits.find(c);
    if (digit == std::string_view::npos) {
      // The message quotes the character as it was typed, not the folded one, with its offset
      // counted from 0 in the hex text.
      return std::unexpected(json_error("`pixels` has a non-hex character at offset " +
                                        std::to_string(i) + ": '" + hex[i] + "'"));
    }
    // The two digits of a byte share the index i / 2. For "ab" the byte goes from 0 to 0x0a, then
    // to 0xa0 | 0x0b = 0xab.
    bytes[i / 2] = static_cast<uint8_t>(bytes[i / 2] << 4 | digit);
  }
  return bytes;
}

// The message's bytes as lower-case hex.
[[nodiscard]] std::expected<std::string, JsonError> rewrite_frame_message(std::string_view text) {
  auto doc = read_json_text<FrameMessageDoc>(text);
  if (!doc) return std::unexpected(std::move(doc.error()));
  auto pixels = bytes_from_hex(doc->pixels);
  if (!pixels) return std::unexpected(std::move(pixels.error()));
  // The message is built only after both the header and the pixels have been read, so a failure in
  // either gives no partial output.
  const FrameMessage message = serialize_frame_message(doc->header, *pixels);
  std::string hex;
  hex.reserve(message.size * 2);
  // Writes the high four bits first, then the low four, matching the order that bytes_from_hex
  // reads.
  for (const uint8_t byte : message.view()) {
    hex.push_back(kHexDigits[byte >> 4]);
    hex.push_back(kHexDigits[byte & 0xf]);
  }
  return hex;
}

// A text that gives no launcher summary is reported as a failure here; the
// store itself never sees one.
[[nodiscard]] std::expected<std::string, JsonError> rewrite_launcher_summary(
    std::string_view text) {
  // The reader gives only a summary or nothing, so there is no reason or position to pass on and
  // the failure text is fixed.
  auto summary = launcher_summary_from_json_text(text);
  if (!summary) return std::unexpected(json_error("no launcher summary"));
  return serialize_launcher_summary(*summary);
}

// One play's recording and its end, reduced to the report's JSON and, on the
// next line, its text line.
struct PlaybackRunDoc {
  double start_s = 0;
  double pump_fps = 0;
  // Left empty when the source's frame rate is unknown, which is kept apart from a rate of 0.
  std::optional<double> source_fps;
  std::optional<PlaybackSourceInfo> source;
  std::optional<double> engine_ready_ms;
  std::optional<double> handed_off_ms;
  std::optional<double> pump_started_ms;
  std::optional<double> decoder_ready_ms;
  // The presented frames, recorded in the order in which the document lists them.
  std::vector<PresentSample> samples;
  uint64_t overran_slots = 0;
  uint64_t held_back_slots = 0;
  double wall_end_ms = 0;
  double clock_end_s = 0;
  double underrun_ms = 0;
};

// Plain fields must be present, and leaving out samples, for one, is a reading failure. Defaulted
// fields may be absent: the optional ones stay empty and the counters and the underrun become 0.
template <class = void>
constexpr auto json_record(RecordTag<PlaybackRunDoc>) {
  using D = PlaybackRunDoc;
  return record<D>(
      "PlaybackRun", field("startS", &D::start_s), field("pumpFps", &D::pump_fps),
      defaulted_field("sourceFps", &D::source_fps, std::nullopt),
      defaulted_field("source", &D::source, std::nullopt),
      defaulted_field("engineReadyMs", &D::engine_ready_ms, std::nullopt),
      defaulted_field("handedOffMs", &D::handed_off_ms, std::nullopt),
      defaulted_field("pumpStartedMs", &D::pump_started_ms, std::nullopt),
      defaulted_field("decoderReadyMs", &D::decoder_ready_ms, std::nullopt),
      field("samples", &D::samples), defaulted_field("overranSlots", &D::overran_slots, 0),
      defaulted_field("heldBackSlots", &D::held_back_slots, 0), field("wallEndMs", &D::wall_end_ms),
      field("clockEndS", &D::clock_end_s), defaulted_field("underrunMs", &D::underrun_ms, 0.0));
}

// Replays a recorded play through the metrics functions: start, source, stages, samples, counters,
// then the finish. The report is made last because it is computed from all that was recorded
// before it.
[[nodiscard]] std::expected<std::string, JsonError> rewrite_playback_report(std::string_view text) {
  auto run = read_json_text<PlaybackRunDoc>(text);
  if (!run) return std::unexpected(std::move(run.error()));
  // The rate and whether it is known travel as two arguments. The 0 only fills the place of a
  // missing rate, and the flag beside it says not to read it as one.
  PlaybackMetrics metrics = new_playback_metrics(
      run->start_s, run->pump_fps, run->source_fps.has_value(), run->source_fps.value_or(0));
  if (run->source) set_playback_source(metrics, *run->source);
  // Pairs each stage with its optional time so that one loop can handle all four.
  const std::pair<PlaybackStage, std::optional<double>> stages[] = {
      {PlaybackStage::EngineReady, run->engine_ready_ms},
      {PlaybackStage::HandedOff, run->handed_off_ms},
      {PlaybackStage::PumpStarted, run->pump_started_ms},
      {PlaybackStage::DecoderReady, run->decoder_ready_ms}};
  for (const auto& [stage, ms] : stages) {
    // An absent time is skipped instead of being stored as 0, so the report can show the stage as
    // unknown, which the text line prints as a dash.
    if (ms) set_playback_stage_ms(metrics, stage, *ms);
  }
  for (const PresentSample& sample : run->samples) record_present_sample(metrics, sample);
  // The slot counts arrive as totals for the whole play, so they are assigned outright and not
  // built up from the samples. They must be set before the report is made below.
  metrics.overran_slots = run->overran_slots;
  metrics.held_back_slots = run->held_back_slots;
  const PlaybackReport report =
      finish_playback_metrics(metrics, run->wall_end_ms, run->clock_end_s, run->underrun_ms);
  // Both forms come from the same report, so the JSON and the text line after it cannot disagree.
  return serialize_playback_metrics(report) + "\n" + format_playback_metrics(report);
}

// The invoke's arguments, {"request": …}: the canonical request or the host's
// refusal of the invoke.
[[nodiscard]] std::expected<std::string, JsonError> rewrite_ipc_invoke(std::string_view text) {
  // Two different failures can come out of this function. Text that is not JSON keeps the parser's
  // own error, while a refused invoke has only a message, which json_error wraps to fit the return
  // type.
  auto arguments = parse_value(text);
  if (!arguments) return std::unexpected(std::move(arguments.error()));
  auto request = decode_ipc_invoke(*arguments);
  if (!request) return std::unexpected(json_error(std::move(request.error())));
  return ipc_request_text(*request);
}

// The launcher_frames arguments, {"frames": […]}: the frames or the refusal.
[[nodiscard]] std::expected<std::string, JsonError> rewrite_launcher_frames_invoke(
    std::string_view text) {
  // Follows the same two steps as rewrite_ipc_invoke: parse into a value tree, then let the
  // decoder accept or refuse the arguments.
  auto arguments = parse_value(text);
  if (!arguments) return std::unexpected(std::move(arguments.error()));
  auto frames = decode_launcher_frames_invoke(*arguments);
  if (!frames) return std::unexpected(json_error(std::move(frames.error())));
  return to_json_text(*frames);
}

// "json" is any JSON value read as buffered content: member order and repeated
// keys are kept, numbers re-spelled.
constexpr std::array kKinds{
    DocKind{"json", &rewrite_as<Content>, &rewrite_value_as<Value>},
    doc_kind<Rational>("rational"),
    doc_kind<TimeRange>("time-range"),
    doc_kind<RangePoint>("range-point"),
    doc_kind<TransitionSpec>("transition-spec"),
    doc_kind<ClipZoom>("clip-zoom"),
    doc_kind<ZoomAnchor>("zoom-anchor"),
    doc_kind<Rgba>("rgba"),
    doc_kind<TextStyle>("text-style"),
    doc_kind<Command>("command"),
    doc_kind<StructuralCommand>("structural-command"),
    doc_kind<CorrectionCommand>("correction-command"),
    doc_kind<AnnotationCommand>("annotation-command"),
    doc_kind<TransitionCommand>("transition-command"),
    doc_kind<FramingCommand>("framing-command"),
    doc_kind<ConnectedCommand>("connected-command"),
    doc_kind<ConnectedContent>("connected-content"),
    doc_kind<ConnectedFrame>("connected-frame"),
    doc_kind<FpsClampSetting>("fps-clamp"),
    doc_kind<BurnInSetting>("burn-in"),
    doc_kind<CleanupSetting>("cleanup"),
    doc_kind<RoomEchoSetting>("room-echo"),
    doc_kind<AudioConformanceSetting>("audio-conformance"),
    doc_kind<DeliverableMode>("deliverable-mode"),
    doc_kind<FramePreset>("frame-preset"),
    doc_kind<ProjectLanguage>("project-language"),
    doc_kind<LoudnessTarget>("loudness-target"),
    doc_kind<LoudnessSetting>("loudness-setting"),
    doc_kind<CaptionStyle>("caption-style"),
    doc_kind<AuditionTreatment>("audition-treatment"),
    doc_kind<EditOrigin>("edit-origin"),
    doc_kind<EditMode>("edit-mode"),
    doc_kind<VideoForm>("video-form"),
    doc_kind<AudioFormat>("audio-format"),
    doc_kind<CaptionFormat>("caption-format"),
    doc_kind<ScanKind>("scan-kind"),
    doc_kind<AssetKind>("asset-kind"),
    doc_kind<Direction>("direction"),
    doc_kind<TrimCut>("trim-cut"),
    doc_kind<TransitionFacet>("transition-facet"),
    doc_kind<TransitionKind>("transition-kind"),
    doc_kind<TextFont>("text-font"),
    doc_kind<CaptionPreset>("caption-preset"),
    DocKind{"launcher-summary", &rewrite_launcher_summary, nullptr},
    doc_kind<RenderPlan>("render-plan"),
    doc_kind<Shadow>("shadow"),
    doc_kind<TimelineRecord>("timeline-record"),
    doc_kind<ConnectedClip>("connected-clip"),
    doc_kind<EditState>("edit-state"),
    DocKind{"ipc", nullptr, &rewrite_ipc_invoke},
    DocKind{"launcher-frames", nullptr, &rewrite_launcher_frames_invoke},
    DocKind{"frame-message", &rewrite_frame_message, nullptr},
    DocKind{"playback-report", &rewrite_playback_report, nullptr},
};

}  // namespace

// The span views the constant table, so it stays valid for the whole run and lists the kinds in
// table order.
std::span<const DocKind> doc_kinds() {
  return kKinds;
}

// Compares names exactly, case included, and returns a pointer into the table that the caller must
// not free. Either function in the result can be null: "ipc" has no text road and "frame-message"
// no value road, so check the one needed before calling it.
const DocKind* find_doc_kind(std::string_view name) {
  for (const DocKind& kind : kKinds) {
    if (kind.name == name) return &kind;
  }
  return nullptr;
}

}  // namespace vc
