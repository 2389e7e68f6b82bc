// Every enumeration the wire writes by name: its names in declaration order.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/analysis/audio_analysis.h"
#include "core/analysis/framing.h"
#include "core/edit/edit_origin.h"
#include "core/edit/record_json.h"
#include "core/edit/view_json.h"
#include "core/export/acceleration_report.h"
#include "core/export/export_stage.h"
#include "core/export/loudness_normalization.h"
#include "core/ipc/ipc_error.h"
#include "core/ipc/request_values.h"
#include "core/json/values.h"
#include "core/media/hw_accel.h"
#include "core/project/asset_kind.h"
#include "core/project/caption_style.h"
#include "core/project/launcher_peek.h"
#include "core/project/media_headers.h"
#include "core/project/settings.h"
#include "core/project/volume.h"
#include "core/transcribe/asr_backend.h"
#include "core/transcribe/disclosure.h"
#include "core/transcribe/model_status.h"

namespace vc {
namespace {

using Names = std::vector<std::string_view>;

// Holds what is compared for one enumeration without its C++ type, so that unrelated enumerations
// fit in one array. The names are views and own no text: the expected ones point at string
// literals, the others at the codec's table. The written form is made at run time and is therefore
// an owning string.
struct Row {
  std::string_view enumeration;
  Names names;     // as the choice describes them
  Names expected;  // as the wire fixes them
  std::string first_written;
};

// Builds the row of E, which has to be named at the call because no argument carries it. The first
// argument is a label for failure output and takes no part in the comparison; it can differ from
// the C++ type, as with ColorKind for SourceColorClass or RegionKind for NonSpeechKind.
template <class E>
Row row(std::string_view enumeration, Names expected) {
  // The table is copied in its own order, which is what the test compares. The last member of the
  // row runs the real writer on the value 0, so each enumeration listed needs its first enumerator
  // at 0.
  const auto& names = JsonCodec<E>::kNames;
  return {enumeration, Names(names.begin(), names.end()), std::move(expected),
          to_json_text(static_cast<E>(0))};
}

// Pins the names and their order. Adding, removing, renaming or moving a name in a codec's table
// makes its row fail, so a deliberate change to the wire has to be repeated here.
TEST(WireEnumerations, NamesInDeclarationOrder) {
  // Each list is written out by hand instead of being derived from the codec, since a derived list
  // would change along with the table and catch nothing. The error codes are in snake case, while
  // the other rows use camel case.
  const Row rows[] = {
      row<SourceVolume>("SourceVolume", {"local", "external", "network", "cloud", "unknown"}),
      row<SourceColorClass>("ColorKind", {"bt709", "bt601", "hdr"}),
      row<DeliverableMode>("DeliverableMode", {"podcast", "longform", "shortform"}),
      row<FramePreset>("FramePreset", {"vertical916", "square11"}),
      row<ZoomReason>("ZoomReason", {"noFace", "multipleFaces", "noRoom", "tooMuchZoom"}),
      row<ModelStatus>("ModelStatus", {"present", "mismatched", "partial", "absent"}),
      row<NormalizationType>("NormalizationType", {"linear", "dynamic"}),
      row<WordStatus>("WordStatus", {"kept", "partiallyCut", "cut"}),
      row<CutKind>("CutKind", {"struck", "removed", "mixed"}),
      row<NonSpeechKind>("RegionKind", {"noSpeech", "silence", "music"}),
      row<DisclosureOutcome>("DisclosureOutcome", {"present", "struck", "missing"}),
      row<AccelerationEvidence>("AccelerationEvidence", {"lastRun", "probedNow", "buildConfig"}),
      row<AnalysisBasis>("AnalysisBasis", {"edit", "wholeSource"}),
      row<DeclineReason>("DeclineReason", {"noAudio"}),
      row<TransitionKind>("TransitionKind", {"crossfade"}),
      row<TransitionFacet>("TransitionFacet", {"video", "audio"}),
      row<TrimCut>("TrimCut", {"disable", "remove"}),
      row<Direction>("Direction", {"earlier", "later"}),
      row<LanguageOrigin>("LanguageOrigin", {"detected", "explicit"}),
      row<CaptionPreset>("CaptionPreset", {"classic", "box", "minimal", "wordByWord"}),
      row<CaptionSize>("CaptionSize", {"s", "m", "l"}),
      row<CaptionCase>("CaptionCase", {"asSpoken", "upper"}),
      row<BoxFill>("BoxFill", {"black", "seeThrough", "white"}),
      row<Highlight>("Highlight", {"yellow", "green", "cyan"}),
      row<TextFont>("TextFont", {"bold", "semiBold", "medium"}),
      row<ExportStage>("ExportStage", {"audioPrerender", "encoding", "finalizing"}),
      row<FramePixelFormat>("FrameFormat", {"rgba8", "nv12"}),
      row<FrameColorSpace>("FrameColorSpace", {"bt709", "bt601", "srgb"}),
      row<FrameColorRange>("ColorRange", {"full", "limited"}),
      row<HwKind>("HwKind",
                  {"videoToolbox", "nvdecCuvid", "intelQsv", "vulkan", "d3d11va", "nvenc", "amf"}),
      row<CodecOperation>("CodecOperation", {"decode", "encode"}),
      row<ProbeStatus>("ProbeStatus", {"available", "unavailable"}),
      row<TransferMode>("TransferMode", {"sameApi", "cpuRoundtrip", "directPeer"}),
      row<AsrBackend>("AsrBackend", {"cpu", "metal", "vulkan", "cuda"}),
      row<PeekFailure>("PeekFailure", {"notFound", "notAProject", "io"}),
      row<EditMode>("EditMode", {"edit", "correct"}),
      row<AssetKind>("AssetKind", {"image", "video"}),
      row<EditOrigin>("EditOrigin", {"text", "timeline", "api"}),
      row<ScanKind>("ScanKind", {"reactions", "waveform", "diarize", "analysis", "audition"}),
      row<PeekDegradation>("PeekDegradation", {"busy", "cantOpen", "newerSchema", "queryFailed"}),
      row<IpcErrorCode>("IpcErrorCode", {"project_not_found",
                                         "project_already_exists",
                                         "not_a_project",
                                         "newer_schema",
                                         "project_corrupt",
                                         "unknown_source",
                                         "unknown_asset",
                                         "asset_missing",
                                         "relink_hash_mismatch",
                                         "unrelatable_path",
                                         "io",
                                         "unsupported_format",
                                         "media_unavailable",
                                         "media_probe_failed",
                                         "export_failed",
                                         "stream_unavailable",
                                         "transcription_unavailable",
                                         "model_unavailable",
                                         "transcription_failed",
                                         "download_failed",
                                         "invalid_command",
                                         "lane_occupied",
                                         "video_card_overlap",
                                         "off_tick_grid",
                                         "unknown_word",
                                         "empty_word_list",
                                         "point_out_of_bounds",
                                         "range_out_of_bounds",
                                         "no_cut_at",
                                         "cut_exists",
                                         "region_already_removed",
                                         "nothing_to_restore",
                                         "illegal_boundary_move",
                                         "nothing_to_clear",
                                         "internal_command",
                                         "clip_orphaned",
                                         "cancelled",
                                         "no_project_open",
                                         "no_transcript",
                                         "structural_edit_in_correction_mode",
                                         "arithmetic",
                                         "storage"}),
  };
  for (const Row& r : rows) {
    // The expectations are shared by all rows, so without this trace a failure would not tell
    // which enumeration it belongs to.
    SCOPED_TRACE(r.enumeration);
    // A mismatch does not end the loop, so one run shows every row that differs. Vectors compare
    // by length as well as by element, so a surplus name at the end fails too.
    EXPECT_EQ(r.names, r.expected);
    // The writer gives JSON text, so the quotes belong to the expected value: for SourceVolume it
    // is the word local between double quotes. Taking the front requires a non-empty list, which
    // each row has.
    EXPECT_EQ(r.first_written, "\"" + std::string(r.expected.front()) + "\"");
  }
}

// The code's value is its index on the wire, and its name is the one of that index.
TEST(WireEnumerations, ErrorCodesByIndex) {
  // Five codes spread from the first to the last serve as fixed points. A code inserted after Io,
  // for example, would push InvalidCommand from 20 to 21 and fail its case.
  const struct {
    IpcErrorCode code;
    size_t index;
    std::string_view name;
  } cases[] = {
      {IpcErrorCode::ProjectNotFound, 0, "project_not_found"},
      {IpcErrorCode::Io, 10, "io"},
      {IpcErrorCode::InvalidCommand, 20, "invalid_command"},
      {IpcErrorCode::StructuralEditInCorrectionMode, 39, "structural_edit_in_correction_mode"},
      {IpcErrorCode::Storage, 41, "storage"},
  };
  // Storage has the highest index, 41, and counting from 0 that makes 42 codes. A new code changes
  // this number and the list of names in the test above. A wrong count ends the test here, before
  // the loops.
  ASSERT_EQ(kIpcErrorCodeCount, 42u);
  for (const auto& c : cases) {
    // The two checks are separate: the first ties the enumerator to its number, the second ties
    // the name lookup to the enumerator.
    EXPECT_EQ(static_cast<size_t>(c.code), c.index);
    EXPECT_EQ(ipc_error_code_name(c.code), c.name);
  }
  // Goes through all the codes by number, not just the five above; the cast is valid because the
  // values run without a gap from 0 to the count.
  for (size_t i = 0; i < kIpcErrorCodeCount; ++i) {
    // A name may hold lower-case letters and underscores alone, so a digit, a capital, a space or
    // a hyphen fails. The index is printed on failure to identify the code.
    for (char c : ipc_error_code_name(static_cast<IpcErrorCode>(i))) {
      EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '_') << i;
    }
  }
}

}  // namespace
}  // namespace vc
