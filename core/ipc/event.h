// Engine events: unsolicited messages to the front-end, sent as "core://event".
// Each of the 14 kinds is a record in vc::events, written as one object tagged
// by "event" (first) with the kind's fields at the top level, in order.
//
// "peaks", "stage", "seek_seq" and "reason" are left out when absent; every
// other optional field is null. Floats that are not finite are null, in
// "fraction" and in each element of "peaks" alike. Writing cannot fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/edit/record_json.h"
#include "core/export/export_stage.h"
#include "core/ipc/request_values.h"
#include "core/ipc/undo_state.h"
#include "core/json/codec.h"
#include "core/json/record.h"
#include "core/json/tagged.h"
#include "core/media/hw_accel.h"
#include "core/project/launcher_peek.h"
#include "core/project/media_headers.h"
#include "core/transcribe/asr_backend.h"

namespace vc {
namespace events {

// The defaults here and in the records below show up in the golden test, which serializes a
// default-made event of each kind, so changing one changes its expected line.
struct StateChanged {
  EditOrigin origin = EditOrigin::Text;
  // Written as a nested object, for example "undo":{"can_undo":true,"can_redo":false}, not
  // flattened into the event.
  UndoState undo;
  bool operator==(const StateChanged&) const = default;
};
struct TranscriptionProgress {
  float fraction = 0;
  // The defaulted comparison uses float equality, so a record whose fraction is NaN is unequal
  // even to its own copy. The same holds for the other records with a fraction.
  bool operator==(const TranscriptionProgress&) const = default;
};
// Without a known total size, fraction 0 and indeterminate.
struct DownloadProgress {
  std::string model_id;
  float fraction = 0;
  // A separate flag is needed because fraction 0 alone could also mean a download of known size
  // that has just begun.
  bool indeterminate = false;
  bool operator==(const DownloadProgress&) const = default;
};
struct ImportProgress {
  float fraction = 0;
  bool operator==(const ImportProgress&) const = default;
};
struct AssetProgress {
  float fraction = 0;
  bool operator==(const AssetProgress&) const = default;
};
// Only the waveform scan attaches the peaks computed so far.
struct ScanProgress {
  ScanKind scan = ScanKind::Reactions;
  float fraction = 0;
  // Without a value the key is missing from the JSON. With one, each element is written on its
  // own, so {0.5, NaN} becomes [0.5,null] and keeps its length.
  std::optional<std::vector<float>> peaks;
  bool operator==(const ScanProgress&) const = default;
};
struct ExportProgress {
  float fraction = 0;
  std::optional<ExportStage> stage;
  bool operator==(const ExportProgress&) const = default;
};
struct ExportTimelineProgress {
  float fraction = 0;
  bool operator==(const ExportTimelineProgress&) const = default;
};
// The output position in seconds, as a fraction.
struct PlaybackProgress {
  // Numerator and denominator travel as two integers, so a position such as 1/30 arrives exact
  // rather than as a rounded decimal. The default 0/1 is a valid zero.
  int64_t position_num = 0;
  int64_t position_den = 1;
  // Compares the stored parts, not the value they stand for: 1/2 and 2/4 are different records.
  bool operator==(const PlaybackProgress&) const = default;
};
// Callers fill this record by position, as in FrameReady{4, 3, 640, 360, ...}. Reordering members
// of like type, such as width and height, would still compile but swap their values.
struct FrameReady {
  uint64_t seq = 0;
  std::optional<uint64_t> seek_seq;  // the seek request it answers
  uint32_t width = 0;
  uint32_t height = 0;
  FramePixelFormat format = FramePixelFormat::Rgba8;
  FrameColorSpace color_space = FrameColorSpace::Bt709;
  FrameColorRange range = FrameColorRange::Limited;
  // Numerator of a fraction whose denominator is the next member; 1 and 30 mean one thirtieth. Set
  // both together.
  int64_t output_pts_num = 0;
  int64_t output_pts_den = 1;
  bool operator==(const FrameReady&) const = default;
};
struct HwAccelProbeStep {
  HwKind api = HwKind::Vulkan;
  CodecOperation operation = CodecOperation::Decode;
  ProbeStatus status = ProbeStatus::Unavailable;
  // With no value the key is left out, so the object ends at "status".
  std::optional<std::string> reason;
  bool operator==(const HwAccelProbeStep&) const = default;
};
struct HwAccelSelected {
  // These three optionals are written as null when empty, unlike the reason of a probe step. With
  // nothing selected the event still carries the keys "decode", "encode" and "transfer_mode".
  std::optional<HwKind> decode;
  std::optional<HwKind> encode;
  std::optional<TransferMode> transfer_mode;
  bool software_fallback = false;
  bool operator==(const HwAccelSelected&) const = default;
};
struct TranscriptionBackendSelected {
  // Detected and effective are kept apart so that a reader can see when the backend in effect
  // differs from the one found.
  AsrBackend detected = AsrBackend::Cpu;
  AsrBackend effective = AsrBackend::Cpu;
  bool software_fallback = false;
  bool operator==(const TranscriptionBackendSelected&) const = default;
};
// Exactly one of peek and failure is present.
struct LauncherPeek {
  uint64_t request_id = 0;
  std::string path;
  // The type does not enforce the rule above: a default-made record has neither value, and its two
  // keys are both null. Whoever builds the event has to set one of them.
  std::optional<ProjectPeek> peek;
  std::optional<PeekFailure> failure;
  bool operator==(const LauncherPeek&) const = default;
};

// Sitting in vc::events lets an unqualified call that passes RecordTag<StateChanged> find this
// overload by argument-dependent lookup, because the namespace of a template's type argument
// counts. The unnamed defaulted parameter makes it a template, instantiated only where it is used,
// and callers need not name an argument.
template <class = void>
constexpr auto json_record(RecordTag<StateChanged>) {
  // The order of the field calls is the order of the keys in the JSON, and the strings are the
  // keys themselves. Renaming a member leaves the message as it was; changing a string changes
  // what the front-end receives.
  return record<StateChanged>("StateChanged", field("origin", &StateChanged::origin),
                              field("undo", &StateChanged::undo));
}
template <class = void>
constexpr auto json_record(RecordTag<TranscriptionProgress>) {
  return record<TranscriptionProgress>("TranscriptionProgress",
                                       field("fraction", &TranscriptionProgress::fraction));
}
template <class = void>
constexpr auto json_record(RecordTag<DownloadProgress>) {
  return record<DownloadProgress>("DownloadProgress",
                                  field("model_id", &DownloadProgress::model_id),
                                  field("fraction", &DownloadProgress::fraction),
                                  field("indeterminate", &DownloadProgress::indeterminate));
}
template <class = void>
constexpr auto json_record(RecordTag<ImportProgress>) {
  return record<ImportProgress>("ImportProgress", field("fraction", &ImportProgress::fraction));
}
template <class = void>
constexpr auto json_record(RecordTag<AssetProgress>) {
  return record<AssetProgress>("AssetProgress", field("fraction", &AssetProgress::fraction));
}
// Absent::Omit is given for peaks alone, so a scan without them is written as
// {"event":"scanProgress","scan":"diarize","fraction":0.25}, with no null in their place.
template <class = void>
constexpr auto json_record(RecordTag<ScanProgress>) {
  return record<ScanProgress>("ScanProgress", field("scan", &ScanProgress::scan),
                              field("fraction", &ScanProgress::fraction),
                              field("peaks", &ScanProgress::peaks, Absent::Omit));
}
// The stage is also omitted when empty: the start and end events of a one-shot audio export hold
// just a fraction.
template <class = void>
constexpr auto json_record(RecordTag<ExportProgress>) {
  return record<ExportProgress>("ExportProgress", field("fraction", &ExportProgress::fraction),
                                field("stage", &ExportProgress::stage, Absent::Omit));
}
template <class = void>
constexpr auto json_record(RecordTag<ExportTimelineProgress>) {
  return record<ExportTimelineProgress>("ExportTimelineProgress",
                                        field("fraction", &ExportTimelineProgress::fraction));
}
template <class = void>
constexpr auto json_record(RecordTag<PlaybackProgress>) {
  return record<PlaybackProgress>("PlaybackProgress",
                                  field("position_num", &PlaybackProgress::position_num),
                                  field("position_den", &PlaybackProgress::position_den));
}
// Only seek_seq may be missing here, which leaves "width" directly after "seq". The two output_pts
// fields stay separate keys, so the reader does the division.
template <class = void>
constexpr auto json_record(RecordTag<FrameReady>) {
  return record<FrameReady>(
      "FrameReady", field("seq", &FrameReady::seq),
      field("seek_seq", &FrameReady::seek_seq, Absent::Omit), field("width", &FrameReady::width),
      field("height", &FrameReady::height), field("format", &FrameReady::format),
      field("color_space", &FrameReady::color_space), field("range", &FrameReady::range),
      field("output_pts_num", &FrameReady::output_pts_num),
      field("output_pts_den", &FrameReady::output_pts_den));
}
template <class = void>
constexpr auto json_record(RecordTag<HwAccelProbeStep>) {
  return record<HwAccelProbeStep>("HwAccelProbeStep", field("api", &HwAccelProbeStep::api),
                                  field("operation", &HwAccelProbeStep::operation),
                                  field("status", &HwAccelProbeStep::status),
                                  field("reason", &HwAccelProbeStep::reason, Absent::Omit));
}
// No field has Absent::Omit, so an empty choice is written as null. Adding it would remove keys
// that are present today.
template <class = void>
constexpr auto json_record(RecordTag<HwAccelSelected>) {
  return record<HwAccelSelected>("HwAccelSelected", field("decode", &HwAccelSelected::decode),
                                 field("encode", &HwAccelSelected::encode),
                                 field("transfer_mode", &HwAccelSelected::transfer_mode),
                                 field("software_fallback", &HwAccelSelected::software_fallback));
}
template <class = void>
constexpr auto json_record(RecordTag<TranscriptionBackendSelected>) {
  return record<TranscriptionBackendSelected>(
      "TranscriptionBackendSelected", field("detected", &TranscriptionBackendSelected::detected),
      field("effective", &TranscriptionBackendSelected::effective),
      field("software_fallback", &TranscriptionBackendSelected::software_fallback));
}
// Both peek and failure are written, one of them as null, so a reader can test either key without
// first checking that it exists. The request_id is sent back with the result so that it can be
// matched to its request.
template <class = void>
constexpr auto json_record(RecordTag<LauncherPeek>) {
  return record<LauncherPeek>("LauncherPeek", field("request_id", &LauncherPeek::request_id),
                              field("path", &LauncherPeek::path),
                              field("peek", &LauncherPeek::peek),
                              field("failure", &LauncherPeek::failure));
}

}  // namespace events

// index, record in vc::events, event name; declaration order.
#define VC_ENGINE_EVENTS(X, LAST)                                     \
  X(0, StateChanged, "stateChanged")                                  \
  X(1, TranscriptionProgress, "transcriptionProgress")                \
  X(2, DownloadProgress, "downloadProgress")                          \
  X(3, ImportProgress, "importProgress")                              \
  X(4, AssetProgress, "assetProgress")                                \
  X(5, ScanProgress, "scanProgress")                                  \
  X(6, ExportProgress, "exportProgress")                              \
  X(7, ExportTimelineProgress, "exportTimelineProgress")              \
  X(8, PlaybackProgress, "playbackProgress")                          \
  X(9, FrameReady, "frameReady")                                      \
  X(10, HwAccelProbeStep, "hwAccelProbeStep")                         \
  X(11, HwAccelSelected, "hwAccelSelected")                           \
  X(12, TranscriptionBackendSelected, "transcriptionBackendSelected") \
  LAST(13, LauncherPeek, "launcherPeek")

// A template argument list may not end in a comma, so the list takes two macros: this one adds a
// comma after its record, and the next one, used for the last row, does not. A new kind added at
// the end has to take over LAST, and the former last row becomes an X row.
#define VC_EVENT_ALTERNATIVE(index, name, event) events::name,
#define VC_EVENT_LAST_ALTERNATIVE(index, name, event) events::name
using EngineEvent = std::variant<VC_ENGINE_EVENTS(VC_EVENT_ALTERNATIVE, VC_EVENT_LAST_ALTERNATIVE)>;
#undef VC_EVENT_ALTERNATIVE
#undef VC_EVENT_LAST_ALTERNATIVE

// Taken from the variant, so a new row raises it without an edit here; with the present rows it is
// 14.
inline constexpr size_t kEngineEventKindCount = std::variant_size_v<EngineEvent>;

// An array initializer does allow a trailing comma, so one macro serves for both parameters. The #
// turns the record's name into a string: row 3 becomes {"ImportProgress", "importProgress"}.
#define VC_EVENT_NAME(index, name, event) {#name, event},
// Ties the variant to its tag key "event" and to the name of each kind. The names come from the
// same list as the variant's alternatives, so the entry at position i belongs to alternative i and
// the two cannot drift apart.
constexpr auto json_tagged(TaggedTag<EngineEvent>) {
  constexpr VariantName kNames[] = {VC_ENGINE_EVENTS(VC_EVENT_NAME, VC_EVENT_NAME)};
  return tagged<EngineEvent>("EngineEvent", "event", kNames);
}
#undef VC_EVENT_NAME

// Appends the event's compact JSON to the caller's buffer.
void serialize_event(const EngineEvent& event, std::string& out);

// A fresh buffer with room for a small event, holding the event's text: what
// one emit sends.
std::string event_text(const EngineEvent& event);

}  // namespace vc
