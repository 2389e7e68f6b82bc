/*
 * Pins the JSON text of replies, byte for byte in most cases, so a change to the wire form shows
 * up as a failing string comparison. Two tests walk one default-built reply of each kind in index
 * order, against the name table and against a golden file whose line i belongs to kind i. The
 * remaining tests use hand-filled replies to fix what defaults can't show: the envelope around a
 * payload, keys that are left out, numbers JSON can't hold, and assignment between kinds.
 */
#include "core/ipc/reply.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace vc {
namespace {

// The kinds in declaration order, as the wire names them.
constexpr std::array<std::string_view, 90> kKindNames = {
    "ack",
    "accelerationReport",
    "savedAs",
    "importImpact",
    "imported",
    "applied",
    "chapterAdded",
    "chapters",
    "youtubeChapters",
    "exportedChapters",
    "exportedDescription",
    "clipAdded",
    "clip",
    "labelAdded",
    "labelsAdded",
    "labels",
    "markersImported",
    "embeddedMarkerCount",
    "undoRedo",
    "editMode",
    "undoStatus",
    "timelineKept",
    "transcriptKept",
    "wordViews",
    "speakers",
    "transcriptMarkers",
    "wordTimeline",
    "searchResults",
    "telemetry",
    "loudnessPreset",
    "loudnessSetting",
    "burnInSetting",
    "captionStyle",
    "captionSample",
    "fpsClampSetting",
    "audioConformanceSetting",
    "targetDuration",
    "deliverableMode",
    "modeProposalSeen",
    "framePresetSetting",
    "viewOverrides",
    "hotwords",
    "projectLanguage",
    "disclosure",
    "disclosurePhrases",
    "standingText",
    "loudnessAdvisoryDismissed",
    "crossfadeDuration",
    "projectSettings",
    "transitions",
    "timeline",
    "connectedClips",
    "connectedClipAdded",
    "connectedAssetImported",
    "connectedAssets",
    "connectedAssetRelinked",
    "sourceFrameRate",
    "primarySourcePath",
    "primarySource",
    "silences",
    "takes",
    "takesStruck",
    "silencesStruck",
    "fillersStruck",
    "matchesCorrected",
    "audioStreams",
    "voiceTrack",
    "voiceSuggestion",
    "auditionClip",
    "reactions",
    "waveformPeaks",
    "transcribed",
    "languageNotCovered",
    "diarized",
    "exported",
    "loudnessMeasured",
    "audioAnalyzed",
    "audioAuditioned",
    "exportedVideo",
    "safeAreas",
    "framePositionSuggested",
    "facesDetected",
    "clipZoomAnalyzed",
    "exportedTimeline",
    "exportedCaptions",
    "retiredModelsPruned",
    "modelStatus",
    "modelStatuses",
    "playbackClock",
    "modelDownloaded",
};

// One reply of every kind, each its record's default value.
std::vector<Reply> one_reply_of_each_kind() {
  // The index pack expands to one in-place construction per alternative, so element i holds kind
  // i, which the callers rely on when they index names and golden lines. The braced list is copied
  // into the vector, so each kind must be both default-constructible and copyable.
  return []<size_t... I>(std::index_sequence<I...>) {
    return std::vector<Reply>{Reply(std::in_place_index<I>)...};
  }
  (std::make_index_sequence<kReplyKindCount>{});
}

// A file that can't be opened gives an empty list, which the caller's size check then reports. A
// blank line counts as an entry, so one in the middle would shift the kinds after it.
std::vector<std::string> golden_lines(const char* file) {
  std::ifstream in(std::string(VC_IPC_GOLDEN_DIR) + "/" + file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The payload object alone, without the id and status that write_ipc_reply puts around it.
std::string payload_of(const Reply& reply) {
  std::string out;
  JsonWriter writer(out);
  serialize_reply(reply, writer);
  return out;
}

TEST(Reply, KindsInDeclarationOrder) {
  // Fatal, because the loop below uses the position of a reply as an index into the names.
  ASSERT_EQ(kReplyKindCount, kKindNames.size());
  const std::vector<Reply> replies = one_reply_of_each_kind();
  for (size_t i = 0; i < replies.size(); ++i) {
    // The closing quote is part of the opening, so "clip" can't pass for "clipAdded". The match
    // also requires "kind" to be the first key.
    const std::string opening = "{\"kind\":\"" + std::string(kKindNames[i]) + "\"";
    EXPECT_TRUE(payload_of(replies[i]).starts_with(opening)) << payload_of(replies[i]);
  }
}

// One line per kind, checked by hand against the kinds' field tables.
TEST(Reply, EveryKindMatchesItsGoldenLine) {
  const std::vector<std::string> golden = golden_lines("replies.golden");
  const std::vector<Reply> replies = one_reply_of_each_kind();
  // Must stop the test on a mismatch: the loop reads golden[i] for each reply index.
  ASSERT_EQ(golden.size(), replies.size());
  for (size_t i = 0; i < replies.size(); ++i) EXPECT_EQ(payload_of(replies[i]), golden[i]) << i;
}

// Assignment rebuilds the target from the source's kind, whichever kind the
// target held, and leaves a value assigned to itself as it was.
TEST(Reply, AssignmentsAcrossAndWithinKinds) {
  // Two replies of one kind with different text cover assignment within a kind; the other two, one
  // with a list and one with no fields, cover changes of kind in both directions.
  const std::vector<Reply> values = {replies::SavedAs{"/p/copy.vellumcast"},
                                     replies::SavedAs{"/p/other.vellumcast"},
                                     replies::WaveformPeaks{{0.5f, 0.25f}, 100, 2}, replies::Ack{}};
  for (const Reply& from : values) {
    for (const Reply& to : values) {
      Reply copied = to;
      copied = from;
      EXPECT_EQ(payload_of(copied), payload_of(from)) << payload_of(to);
      Reply moved = to;
      // Moved from a copy, since from is still needed for the comparison and for the next targets.
      Reply source = from;
      moved = std::move(source);
      EXPECT_EQ(payload_of(moved), payload_of(from)) << payload_of(to);
    }
    Reply self = from;
    Reply& same = self;
    self = same;
    EXPECT_EQ(payload_of(self), payload_of(from));
    // Stricter than the usual rule for library types, where a self-move need only leave some valid
    // value: here the text must be unchanged.
    self = std::move(same);
    EXPECT_EQ(payload_of(self), payload_of(from));
  }
}

TEST(Reply, Envelopes) {
  EXPECT_EQ(write_ipc_reply(7, replies::Ack{}),
            R"({"id":7,"status":"ok","payload":{"kind":"ack"}})");
  // The largest id has to keep all its digits. Passed through a double it would round up to
  // 18446744073709551616.
  EXPECT_EQ(write_ipc_reply(std::numeric_limits<uint64_t>::max(), replies::Ack{}),
            R"({"id":18446744073709551615,"status":"ok","payload":{"kind":"ack"}})");
  // An error takes the place of the payload key, and its code is written as snake-case text, not
  // as a number.
  EXPECT_EQ(
      write_ipc_reply(3, std::unexpected(IpcError{IpcErrorCode::NoProjectOpen, "no project"})),
      R"({"id":3,"status":"err","error":{"code":"no_project_open","message":"no project"}})");
}

TEST(Reply, AppliedLeavesOutAnAbsentTimelineAndAFalseCoalesced) {
  replies::Applied applied{StructuralCommand(BladeAt{{1, 1}}), {true, false}, std::nullopt, false};
  EXPECT_EQ(payload_of(applied),
            R"({"kind":"applied","inverse":{"kind":"BladeAt","at":{"num":1,"den":1}},)"
            R"("undo":{"can_undo":true,"can_redo":false}})");
  // With both set, the keys appear after "undo" in this order, and the empty lists inside the
  // snapshot are still written as [].
  applied.timeline = TimelineSnapshot{StructuralCommand(HealAt{{1, 1}}), {}, {}};
  applied.coalesced = true;
  EXPECT_EQ(payload_of(applied),
            R"({"kind":"applied","inverse":{"kind":"BladeAt","at":{"num":1,"den":1}},)"
            R"("undo":{"can_undo":true,"can_redo":false},"timeline":{"recorded":{"kind":"HealAt",)"
            R"("at":{"num":1,"den":1}},"clipIds":[],"clips":[]},"coalesced":true})");
}

TEST(Reply, ImportedWritesAVolumeOnlyWhenItHasOne) {
  replies::Imported imported;
  imported.is_noop = true;
  // Two kinds of absence meet here: an unset bit rate, width or height is written as null, while
  // an unset volume drops its key, leaving "is_noop" last.
  const std::string without = payload_of(imported);
  EXPECT_TRUE(without.ends_with(R"("audio_bitrate":null,"is_noop":true})")) << without;
  EXPECT_NE(without.find(R"("width":null,"height":null)"), std::string::npos) << without;
  imported.source_volume = SourceVolume::Network;
  const std::string with = payload_of(imported);
  EXPECT_TRUE(with.ends_with(R"("is_noop":true,"source_volume":"network"})")) << with;
}

TEST(Reply, FloatsThatAreNotFiniteAreNull) {
  EXPECT_EQ(
      payload_of(replies::FramePositionSuggested{std::numeric_limits<double>::quiet_NaN(), true}),
      R"({"kind":"framePositionSuggested","position":null,"face_detected":true})");
  // A null keeps its place in the list, so the peaks after it keep their index. The 0.1f must
  // print as a float's shortest text; widened to double it would read 0.10000000149011612.
  EXPECT_EQ(payload_of(replies::WaveformPeaks{
                {0.5f, std::numeric_limits<float>::infinity(), 0.1f}, 100, 7}),
            R"({"kind":"waveformPeaks","peaks":[0.5,null,0.1],"sample_rate":100,"frames":7})");
  EXPECT_EQ(
      payload_of(replies::FacesDetected{
          {FaceBox{0.5f, 0.25f, 0.1f, 0.2f, std::numeric_limits<float>::quiet_NaN()}}, 640, 360}),
      R"({"kind":"facesDetected","faces":[{"cx":0.5,"cy":0.25,"w":0.1,"h":0.2,"score":null}],)"
      R"("src_width":640,"src_height":360})");
}

}  // namespace
}  // namespace vc
