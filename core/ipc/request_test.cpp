/*
 * Checks request decoding from the operation table up to the host's refusal texts. The table tests
 * hold tags, indexes, variant names and field lists against lists written out here, then decode a
 * default value of each operation. The golden tests send recorded inputs through the same invoke
 * decoders the shell uses and compare one outcome string per input, either the canonical request
 * or the refusal. A last test mutates those inputs and requires that whatever still decodes
 * survives a round trip through its canonical text.
 */
#include "core/ipc/request.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/ipc/op_reader.h"
#include "core/ipc/request_writer.h"

namespace vc {
namespace {

// One default-built value of every operation, in index order.
template <size_t... I>
std::vector<Op> ops_of(std::index_sequence<I...>) {
  // Expands to one in-place construction per index, so the position in the vector equals
  // op.index().
  return {Op(std::in_place_index<I>)...};
}
std::vector<Op> every_op() {
  return ops_of(std::make_index_sequence<kOpCount>{});
}

struct FieldInfo {
  std::string_view name;
  bool required = false;
};

// Visits the operation only to learn its record type; the field values are not looked at. The
// names come out in the order the record description declares them.
std::vector<FieldInfo> fields_of(const Op& op) {
  std::vector<FieldInfo> fields;
  std::visit(
      [&](const auto& record) {
        using Record = std::remove_cvref_t<decltype(record)>;
        record_detail::for_each_field(record_desc<Record>(), [&](auto, const auto& f) {
          using F = std::remove_cvref_t<decltype(f)>;
          // A field may be left out of a request when its type is optional or when it has a
          // fallback; it is required only if neither holds.
          fields.push_back({f.name, !F::kOptional && !f.fallback});
        });
      },
      op);
  return fields;
}

// The request object without one of its keys.
Value without(const Value& request, std::string_view key) {
  // Filtering into a new list keeps the remaining members in the order they had in the request.
  Value::Object members;
  for (const auto& member : request.members()) {
    if (member.key != key) members.push_back(member);
  }
  return Value::from_members(std::move(members));
}

// Folds both outcomes into one string, so a test that expects a refusal prints the accepted
// request when decoding succeeds instead.
std::string decoded(const Value& request) {
  auto result = decode_ipc_request(request);
  return result ? ipc_request_text(*result) : result.error();
}

// The 131 tags in index order, as the wire table lists them.
constexpr std::string_view kTags =
    "newProject newUntitledProject openProject saveProject closeProject saveAs duplicateProject "
    "checkImportSupport getImportImpact importMedia applyCommand nudgeCutEdge moveRange undo redo "
    "toggleStrikeWords restoreStrikeWords addChapter getChapters getYoutubeChapters "
    "exportChapters exportDescription addClip getClip addLabel addLabels getLabels importMarkers "
    "importEmbeddedMarkers getEmbeddedMarkerCount setEditMode getEditMode getUndoState "
    "getTimelineKept getTranscriptKept getWordViews getTranscriptMarkers getWordTimeline "
    "searchTranscript getSpeakers renameSpeaker setTelemetryEnabled getTelemetry "
    "setCrossfadeDuration getCrossfadeDuration getProjectSettings getTransitions getTimeline "
    "getConnectedClips importConnectedAsset getConnectedAssets relinkConnectedAsset "
    "addConnectedClip setLoudnessPreset getLoudnessPreset setLoudnessSetting getLoudnessSetting "
    "setBurnInSetting getBurnInSetting setCaptionStyle getCaptionStyle renderCaptionSample "
    "setFpsClampSetting setCleanupSetting setRoomEchoSetting getFpsClampSetting "
    "setAudioConformanceSetting getAudioConformanceSetting setTargetDuration getTargetDuration "
    "setDeliverableMode getDeliverableMode setModeProposalSeen getModeProposalSeen "
    "setFramePreset getFramePreset setViewOverrides getViewOverrides setProjectLanguage "
    "getProjectLanguage setLauncherSummary setHotwords getHotwords checkDisclosure "
    "setDisclosurePhrases getDisclosurePhrases setStandingText getStandingText "
    "setLoudnessAdvisoryDismissed getLoudnessAdvisoryDismissed getSourceFrameRate "
    "getPrimarySourcePath getPrimarySource getSilences strikeSilences strikeFillers "
    "correctAllMatches getWaveformPeaks getAudioStreams setVoiceTrack suggestVoiceTrack "
    "getAuditionClip getAudioStreamPeaks detectReactions detectTakes strikeTakes cancelScan "
    "transcribe diarizeSource modelLocalStatus modelLocalStatuses pruneRetiredModels "
    "modelDownload play pause seek getPlaybackClock setPreviewBurnIn exportAudio measureLoudness "
    "analyzeAudio auditionAudio exportVideo exportTimeline exportCaptions getSafeAreas "
    "suggestFramePosition detectFacesAtTime analyzeClipZoom probeHwAccel getAccelerationReport";

// Splits on white space. The lists it reads are built from adjacent literals, so each literal but
// the last has to end in a space; otherwise two names would fuse into one and the counts would be
// off.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::istringstream in{std::string(text)};
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

TEST(OpTable, TagsIndexesAndVariantNames) {
  const std::vector<std::string> tags = words(kTags);
  // Fatal, because the loop indexes both the tags and kOpNames up to kOpCount.
  ASSERT_EQ(tags.size(), kOpCount);
  for (size_t i = 0; i < kOpCount; ++i) {
    EXPECT_EQ(kOpNames[i].wire, tags[i]) << i;
    EXPECT_EQ(match_op_tag(tags[i]), i);
    EXPECT_EQ(match_op_tag_index(i), i);
    std::string variant = tags[i];
    // Raises the first letter, which works because each tag starts with a lower-case ASCII letter:
    // newProject becomes NewProject.
    variant[0] = static_cast<char>(variant[0] - 'a' + 'A');
    // The two operations whose variant name is not the tag with a capital: their tags say clip,
    // their variants ExportRange.
    if (tags[i] == "addClip") variant = "AddExportRange";
    if (tags[i] == "getClip") variant = "GetExportRange";
    EXPECT_EQ(kOpNames[i].name, variant) << i;
  }
  // The separator carries the closing backtick of one tag and the opening backtick of the next,
  // and the outer pair supplies the first and the last, giving "one of `newProject`,
  // `newUntitledProject`, …".
  const std::string all = "one of `" + [&] {
    std::string joined;
    for (const std::string& tag : tags) joined += (joined.empty() ? "" : "`, `") + tag;
    return joined;
  }() + "`";
  // Differs from a real tag only in its first letter, so it also shows that tags are matched with
  // regard to case.
  EXPECT_EQ(match_op_tag("NewProject").error().message,
            "unknown variant `NewProject`, expected " + all);
  // The first index past the end, as the valid ones run from 0 to 130.
  EXPECT_EQ(match_op_tag_index(131).error().message,
            "invalid value: integer `131`, expected variant index 0 <= i < 131");
}

// The field lists of the wire table, operation by operation; every operation
// not listed has no field.
TEST(OpTable, FieldListsInDeclarationOrder) {
  const std::pair<std::string_view, std::string_view> lists[] = {
      {"newProject", "path"},
      {"openProject", "path"},
      {"saveAs", "path"},
      {"duplicateProject", "path"},
      {"checkImportSupport", "path"},
      {"getImportImpact", "path"},
      {"importMedia", "path"},
      {"applyCommand", "command origin"},
      {"nudgeCutEdge", "command origin repeat"},
      {"moveRange", "from to before origin"},
      {"toggleStrikeWords", "words origin"},
      {"restoreStrikeWords", "words origin"},
      {"addChapter", "word title origin"},
      {"exportChapters", "output_path"},
      {"exportDescription", "output_path"},
      {"addClip", "start_word end_word title origin"},
      {"addLabel", "start_word end_word title note origin"},
      {"addLabels", "ranges title origin"},
      {"importMarkers", "path offset_num offset_den origin"},
      {"importEmbeddedMarkers", "origin"},
      {"setEditMode", "mode"},
      {"searchTranscript", "query"},
      {"renameSpeaker", "speaker_id label"},
      {"setTelemetryEnabled", "enabled"},
      {"setCrossfadeDuration", "millis"},
      {"importConnectedAsset", "path kind"},
      {"relinkConnectedAsset", "asset path"},
      {"addConnectedClip", "clip at duration lane frame content origin"},
      {"setLoudnessPreset", "target"},
      {"setLoudnessSetting", "setting"},
      {"setBurnInSetting", "setting"},
      {"setCaptionStyle", "style"},
      {"renderCaptionSample", "style width height"},
      {"setFpsClampSetting", "setting"},
      {"setCleanupSetting", "setting"},
      {"setRoomEchoSetting", "setting"},
      {"setAudioConformanceSetting", "setting"},
      {"setTargetDuration", "target_ms"},
      {"setDeliverableMode", "mode"},
      {"setModeProposalSeen", "seen"},
      {"setFramePreset", "frame position"},
      {"setViewOverrides", "overrides"},
      {"setProjectLanguage", "code"},
      {"setLauncherSummary",
       "opening_words first_clip_source_start_micros first_clip_duration_micros "
       "output_duration_micros"},
      {"setHotwords", "terms"},
      {"checkDisclosure", "within_secs"},
      {"setDisclosurePhrases", "phrases"},
      {"setStandingText", "kind text"},
      {"getStandingText", "kind"},
      {"setLoudnessAdvisoryDismissed", "lufs"},
      {"getSilences", "min_duration_num min_duration_den"},
      {"strikeSilences", "min_duration_num min_duration_den origin"},
      {"strikeFillers", "origin"},
      {"correctAllMatches", "query replacement exclude origin"},
      {"getWaveformPeaks", "source_id buckets start_micros end_micros"},
      {"getAudioStreams", "source_id"},
      {"setVoiceTrack", "source_id voice_track"},
      {"suggestVoiceTrack", "source_id"},
      {"getAuditionClip", "source_id stream_index"},
      {"getAudioStreamPeaks", "source_id stream_index prefix_secs buckets"},
      {"detectReactions", "source_id clip_secs"},
      {"detectTakes", "max_gap_secs min_similarity_permille"},
      {"strikeTakes", "takes keeper origin"},
      {"cancelScan", "scan"},
      {"transcribe", "source_id model_id models_dir diarize speaker_count language coverage_check"},
      {"diarizeSource", "source_id models_dir speaker_count"},
      {"modelLocalStatus", "model_id models_dir"},
      {"modelLocalStatuses", "model_ids models_dir"},
      {"pruneRetiredModels", "models_dir"},
      {"modelDownload", "model_id models_dir url"},
      {"seek", "position_num position_den seek_seq"},
      {"setPreviewBurnIn", "armed punctuation_cues"},
      {"exportAudio",
       "source_id format output_path loudness embed_chapters audio_conformance audio_track"},
      {"measureLoudness", "source_id target audio_track"},
      {"analyzeAudio", "source_id audio_track"},
      {"auditionAudio", "source_id audio_track a b"},
      {"exportVideo",
       "source_id output_path include_captions punctuation_cues frame frame_position "
       "burn_in_captions clip_id auto_caption_placement loudness fps_clamp encode_spec "
       "audio_track"},
      {"exportTimeline", "format output_path include_captions punctuation_cues"},
      {"exportCaptions", "format output_path punctuation_cues clip_id"},
      {"suggestFramePosition", "source_id frame clip_id current_time_num current_time_den"},
      {"detectFacesAtTime", "source_id time_num time_den"},
      {"analyzeClipZoom", "source_id clip_id percent frame frame_position"},
  };
  // The 82 rows here and the 49 operations without fields counted below add up to the 131 tags. A
  // new operation changes one of the two numbers.
  ASSERT_EQ(std::size(lists), 82u);
  // Starts with an empty list for each operation, so one that has no row above is expected to have
  // no fields and fails if it gains one.
  std::vector<std::vector<std::string>> expected(kOpCount);
  for (const auto& [tag, names] : lists) expected[*match_op_tag(tag)] = words(names);
  size_t without_fields = 0;
  for (const Op& op : every_op()) {
    std::vector<std::string> names;
    for (const FieldInfo& f : fields_of(op)) names.emplace_back(f.name);
    // Compares order as well as names, so swapping two fields in a record fails here even though
    // an object request would still decode.
    EXPECT_EQ(names, expected[op.index()]) << op_name(op);
    if (names.empty()) ++without_fields;
  }
  EXPECT_EQ(without_fields, 49u);
}

// A key names a field only when it equals the field's name whole, byte for
// byte; every other key is passed over unread.
TEST(OpTable, KeysMatchFieldNamesExactly) {
  const auto index = [](const auto& desc, std::string_view key) {
    return record_detail::field_index(desc, key);
  };
  // Positions count from zero in declaration order: source_id is 0, clip_id is 1, percent is 2.
  EXPECT_EQ(index(record_desc<ops::AnalyzeClipZoom>(), "percent"), 2u);
  EXPECT_EQ(index(record_desc<ops::AnalyzeClipZoom>(), "frame_position"), 4u);
  // The operation has a field named "frame", which is a prefix of this key; a prefix is not a
  // match.
  EXPECT_EQ(index(record_desc<ops::SuggestFramePosition>(), "frame_position"), kNoMember);
  // The camel-case spelling is not accepted as another name for output_path.
  EXPECT_EQ(index(record_desc<ops::ExportCaptions>(), "outputPath"), kNoMember);
  EXPECT_EQ(index(record_desc<ops::MoveRange>(), "before"), 2u);
  EXPECT_EQ(index(record_desc<ops::AuditionAudio>(), "b"), 3u);
  // Differs from an existing field only in case, as does "Fps_clamp" below.
  EXPECT_EQ(index(record_desc<ops::AuditionAudio>(), "A"), kNoMember);
  // The last of thirteen fields, so the lookup has to reach the end of the longest list.
  EXPECT_EQ(index(record_desc<ops::ExportVideo>(), "audio_track"), 12u);
  EXPECT_EQ(index(record_desc<ops::ExportVideo>(), "Fps_clamp"), kNoMember);
  EXPECT_EQ(index(record_desc<ops::SetLauncherSummary>(), "output_duration_micros"), 3u);
  // A field of many other operations but not of this one: the lookup is confined to the record it
  // is given.
  EXPECT_EQ(index(record_desc<ops::ExportAudio>(), "origin"), kNoMember);
  EXPECT_EQ(index(record_desc<ops::SaveAs>(), ""), kNoMember);
}

// Each operation by tag and by index; the operations without fields ignore any
// other key; without its first required field each refuses naming it.
TEST(OpTable, EveryOperationDecodesByTagAndByIndex) {
  for (const Op& op : every_op()) {
    SCOPED_TRACE(std::string(op_name(op)));
    // Any id would do; it has to come back unchanged, since the comparisons below cover the whole
    // request and fail on a refusal too.
    const IpcRequest request{7, op};
    const Value tree = ipc_request_to_value(request);
    EXPECT_EQ(decode_ipc_request(tree), request);
    // Replaces the tag with the operation's number and keeps the fields, so both ways of naming an
    // operation must lead to an equal request.
    Value by_index = tree;
    by_index.set("op", Value(op.index()));
    EXPECT_EQ(decode_ipc_request(by_index), request);

    const std::vector<FieldInfo> fields = fields_of(op);
    if (fields.empty()) {
      Value extra = tree;
      // "path" is a field of other operations, and this value would be refused as a path. Decoding
      // succeeds only if the key is passed over without being read.
      extra.set("path", *parse_value(R"([1,{"x":null}])"));
      extra.set("zz", Value());
      EXPECT_EQ(decode_ipc_request(extra), request);
    }
    // Removes just the first required field and stops. With one field missing, the refusal can
    // only name that field, so the test doesn't depend on which of several gaps is reported first.
    for (const FieldInfo& f : fields) {
      if (!f.required) continue;
      EXPECT_EQ(decoded(without(tree, f.name)), "missing field `" + std::string(f.name) + "`");
      break;
    }
  }
}

// ---- Golden requests -----------------------------------------------------------

struct GoldenCase {
  // One line of the file, holding the JSON text of the argument.
  std::string input;
  std::string expected;  // "= canonical" or "! refusal"
};

// A golden file alternates an input line with its expected outcome; blank lines and lines starting
// with # are skipped. An input with no outcome keeps an empty expectation, which fails later
// because the outcome functions return non-empty text.
std::vector<GoldenCase> read_golden(const std::string& name) {
  std::ifstream in(std::string(VC_IPC_GOLDEN_DIR) + "/" + name);
  // Not the fatal form, which GoogleTest allows only in functions returning void. An unreadable
  // file is reported here and gives no cases.
  EXPECT_TRUE(in) << name;
  std::vector<GoldenCase> cases;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    if (line.starts_with("= ") || line.starts_with("! ")) {
      // Only the first outcome after an input is taken; a second one, or one ahead of the first
      // input, is dropped.
      if (!cases.empty() && cases.back().expected.empty()) cases.back().expected = line;
      continue;
    }
    cases.push_back({line, ""});
  }
  return cases;
}

// The argument through its invoke, as the shell decodes it: "= " and the
// canonical value, or "! " and the decoder's text inside the host's refusal.
template <class Decode, class Write>
std::string invoke_outcome(std::string_view key, std::string_view command,
                           std::string_view argument_text, Decode decode, Write write) {
  auto argument = parse_value(argument_text);
  // Starts with neither "= " nor "! ", so input that isn't JSON can't match a recorded outcome and
  // shows up as a failure. The "unwrapped" result below works the same way.
  if (!argument) return "bad golden input: " + argument.error().text();
  Value arguments = Value::object();
  arguments.set(std::string(key), std::move(*argument));
  auto result = decode(arguments);
  if (result) return "= " + write(*result);
  // An empty message leaves just the host's wrapping, "invalid args `request` for command `ipc`:
  // ". Cutting that off lets the golden files record the decoder's text alone, while its absence
  // is still noticed.
  const std::string prefix = invalid_args_text(key, command, "");
  if (!result.error().starts_with(prefix)) return "unwrapped: " + result.error();
  return "! " + result.error().substr(prefix.size());
}

std::string ipc_outcome(std::string_view request_text) {
  return invoke_outcome("request", "ipc", request_text, &decode_ipc_invoke, &ipc_request_text);
}

std::string frames_outcome(std::string_view frames_text) {
  return invoke_outcome("frames", "launcher_frames", frames_text, &decode_launcher_frames_invoke,
                        [](const auto& frames) { return to_json_text(frames); });
}

// Files whose inputs are arguments of ipc. launcher_frames.golden stays out, as its inputs belong
// to the other command and the mutation test feeds what is listed here to decode_ipc_request.
constexpr std::string_view kRequestGoldens[] = {
    "envelope.golden", "project.golden",   "edit.golden",       "transcription.golden",
    "export.golden",   "playback.golden",  "annotation.golden", "media_settings.golden",
    "analysis.golden", "connected.golden", "framing.golden",    "preferences.golden",
    "launcher.golden",
};

// Assignment rebuilds the target from the source's alternative, whichever
// alternative the target held, and leaves a value assigned to itself as it was.
TEST(OpTable, AssignmentsAcrossAndWithinAlternatives) {
  // Two SaveAs values with different paths exercise assignment within one alternative; the list of
  // words and the Undo without fields exercise a change of alternative, from and to each.
  const std::vector<Op> values = {ops::ToggleStrikeWords{{WordId(1), WordId(2)}, EditOrigin::Text},
                                  ops::SaveAs{RequestPath{"/p/copy.vellumcast"}},
                                  ops::SaveAs{RequestPath{"/p/other.vellumcast"}}, ops::Undo{}};
  for (const Op& from : values) {
    for (const Op& to : values) {
      Op copied = to;
      copied = from;
      EXPECT_EQ(copied, from) << op_name(from) << " over " << op_name(to);
      Op moved = to;
      // A separate copy to move from, because from is compared afterwards and used again for the
      // next target.
      Op source = from;
      moved = std::move(source);
      EXPECT_EQ(moved, from) << op_name(from) << " over " << op_name(to);
    }
    Op self = from;
    Op& same = self;
    self = same;
    EXPECT_EQ(self, from);
    // The value has to survive a move onto itself, which is more than the merely valid state
    // library types usually promise.
    self = std::move(same);
    EXPECT_EQ(self, from);
  }
}

// An operation left without one by a failed emplace is refused when copied,
// as std::visit refuses it.
TEST(OpTable, CopyingAnOperationLeftWithoutOneIsRefused) {
  // Its conversion throws while the new alternative is being built. By then emplace has already
  // destroyed the Undo, so the operation is left holding nothing.
  struct FailingPath {
    operator RequestPath() const { throw std::runtime_error("no path"); }
  };
  Op op = ops::Undo{};
  EXPECT_THROW(op.emplace<kOpIndex<ops::SaveAs>>(FailingPath{}), std::runtime_error);
  // Makes sure the state under test was really reached; without it the next check could be looking
  // at an ordinary copy.
  ASSERT_TRUE(op.valueless_by_exception());
  // A plain std::variant would copy the empty state silently; an Op throws instead.
  EXPECT_THROW(Op{op}, std::bad_variant_access);
}

TEST(RequestGolden, EachFamilyDecodesAsRecorded) {
  for (std::string_view name : kRequestGoldens) {
    for (const GoldenCase& c : read_golden(std::string(name))) {
      SCOPED_TRACE(std::string(name) + ": " + c.input);
      EXPECT_EQ(ipc_outcome(c.input), c.expected);
      // A canonical request decodes to itself.
      if (c.expected.starts_with("= ")) {
        // Skips the two characters of "= " and feeds the canonical text back in. Getting the same
        // line again shows that writing and decoding agree on one form.
        EXPECT_EQ(ipc_outcome(c.expected.substr(2)), c.expected);
      }
    }
  }
  for (const GoldenCase& c : read_golden("launcher_frames.golden")) {
    SCOPED_TRACE(c.input);
    // An input here is an array of frames, not a request, so it goes through the launcher_frames
    // decoder.
    EXPECT_EQ(frames_outcome(c.input), c.expected);
  }
}

TEST(RequestGolden, TheHostWordsItsOwnRefusalsLikeTheDecoders) {
  // "req" is not taken for "request", so the arguments count as lacking the key.
  EXPECT_EQ(decode_ipc_invoke(*parse_value(R"({"req":{}})")).error(),
            "invalid args `request` for command `ipc`: command ipc missing required key request");
  EXPECT_EQ(decode_ipc_invoke(*parse_value(R"({"request":{"id":1}})")).error(),
            "invalid args `request` for command `ipc`: missing field `op`");
  EXPECT_EQ(decode_launcher_frames_invoke(*parse_value("{}")).error(),
            "invalid args `frames` for command `launcher_frames`: command launcher_frames "
            "missing required key frames");
  // The bytes text has no prefix of its own, so the caller wraps it, just as decode_ipc_invoke
  // wraps the text for a missing key.
  EXPECT_EQ(invalid_args_text("request", "ipc", bytes_payload_text("ipc", "request")),
            "invalid args `request` for command `ipc`: command ipc expected a value for key "
            "request but the IPC call used a bytes payload");
}

TEST(RequestPath, RefusesANulByteBeforeAnyFileCall) {
  EXPECT_EQ(RequestPath{"/p/a.mp4"}.checked("path"), std::filesystem::path("/p/a.mp4"));
  // The length is given because a string built from the bare literal would end at the NUL. The
  // message quotes only the last component, a\0b, and not the /p before it.
  EXPECT_EQ(RequestPath{std::string("/p/a\0b", 6)}.checked("output_path").error(),
            "output_path must not contain a NUL byte, got \"a\\0b\"");
  // Decoding itself takes the string as it is.
  auto request = decode_ipc_request(*parse_value(R"({"id":1,"op":"saveAs","path":"a\u0000b"})"));
  // Fatal, since the next line reads the request out of the result.
  ASSERT_TRUE(request);
  EXPECT_EQ(std::get<ops::SaveAs>(request->op).path.text, std::string("a\0b", 3));
}

// Mutated golden requests, a bounded number and for at most two seconds: each
// decodes or is refused, and whatever decodes gives a canonical text that
// decodes to the same request.
TEST(RequestGolden, MutatedRequestsNeverCrash) {
  std::vector<std::string> inputs;
  for (std::string_view name : kRequestGoldens) {
    for (const GoldenCase& c : read_golden(std::string(name))) inputs.push_back(c.input);
  }
  // Keeps the modulo below from dividing by zero when no golden file could be read.
  ASSERT_FALSE(inputs.empty());
  // A fixed seed gives the same sequence of mutations on each run; only the number of rounds
  // reached can vary, through the time limit.
  std::mt19937 random(20261215);
  constexpr std::string_view kAlphabet = "{}[]\",:0123456789-.eEtrufalsn \\u";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  size_t decoded_count = 0;
  for (int round = 0; round < 20000 && std::chrono::steady_clock::now() < deadline; ++round) {
    std::string text = inputs[random() % inputs.size()];
    const int edits = 1 + static_cast<int>(random() % 4);
    // Erasing can use up the whole text, and an empty one has no position to pick, so the edits
    // stop there.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const size_t at = random() % text.size();
      switch (random() % 4) {
        case 0:
          text[at] = kAlphabet[random() % kAlphabet.size()];
          break;
        case 1:
          // Removes one to three characters; near the end erase takes only what is left.
          text.erase(at, 1 + random() % 3);
          break;
        case 2:
          text.insert(at, 1, kAlphabet[random() % kAlphabet.size()]);
          break;
        default:
          // Repeats up to eleven characters in place, which can double a key, a digit or a
          // bracket. substr returns its own copy, so inserting into the same string is fine.
          text.insert(at, text.substr(at, random() % 12));
          break;
      }
    }
    auto tree = parse_value(text);
    // Text that is no longer JSON has still exercised the parser, but there is no tree to decode.
    if (!tree) continue;
    auto request = decode_ipc_request(*tree);
    if (!request) {
      // A refusal must carry a message, as the host would otherwise show a prefix with nothing
      // behind it.
      EXPECT_FALSE(request.error().empty()) << text;
      continue;
    }
    ++decoded_count;
    // The canonical text comes from the writer, so it is expected to parse, and the request read
    // back must equal the first.
    auto again = decode_ipc_request(*parse_value(ipc_request_text(*request)));
    ASSERT_TRUE(again) << text;
    EXPECT_EQ(*again, *request) << text;
  }
  // Guards against an empty success: if no mutation had decoded, the round trip above would never
  // have been checked.
  EXPECT_GT(decoded_count, 0u);
}

}  // namespace
}  // namespace vc
