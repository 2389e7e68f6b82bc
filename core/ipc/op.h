// The engine operations a request names: one table of the 131 operations in
// index order (op_table.h), each with its wire tag (the value of "op"), its
// variant name and its record of fields in namespace vc::ops.
//
//   {"id":7,"op":"saveAs","path":"/p/copy.vellumcast"}  ->  ops::SaveAs{"/p/copy.vellumcast"}
//
// `Op` is the variant of the records in table order, tagged by "op": the tag is
// a tag of the table or an operation's index ({"op":13} is undo). The fields of
// an operation stand beside "id" and "op" in the request object and are read by
// its record description, in declaration order:
// - field(...): required ("missing field `path`"), or for a std::optional
//   member optional: absent or null gives none;
// - defaulted_field(...): absent gives the default (false, fps_clamp true,
//   offset_den 1, an empty exclude list); null is refused like any other value
//   of the wrong kind.
// Keys that name no field are skipped unread; the 49 operations without fields
// skip every key. Nothing is checked beyond each wire type: ids, counts, times
// and paths are the engine's to judge. Paths are RequestPath, which refuses a
// NUL byte before any file call.
//
// The dispatcher visits the same `Op` by the table's handling, check and
// handler columns; later columns (router phase, scan kind) join them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/captions/caption_format.h"
#include "core/edit/command.h"
#include "core/edit/command_json.h"
#include "core/edit/edit_origin.h"
#include "core/edit/record_json.h"
#include "core/edit/word_range.h"
#include "core/export/format_choices.h"
#include "core/ipc/op_table.h"
#include "core/ipc/request_path.h"
#include "core/ipc/request_values.h"
#include "core/json/codec.h"
#include "core/json/record.h"
#include "core/json/tagged.h"
#include "core/json/values.h"
#include "core/playback/audition_treatment.h"
#include "core/project/asset_kind.h"
#include "core/project/caption_style.h"
#include "core/project/loudness.h"
#include "core/project/settings.h"

namespace vc::ops {

// ---- The 49 operations without fields ---------------------------------------

#define VC_OP_WITHOUT_FIELDS(Name)                \
  struct Name {                                   \
    bool operator==(const Name&) const = default; \
  };                                              \
  template <class = void>                         \
  constexpr auto json_record(RecordTag<Name>) {   \
    return record<Name>(#Name);                   \
  }

// The macro uses Name both as the struct and as the record's name, and the table refers to the
// struct as ops::Name, so a rename has to be made in both places. An empty record still needs its
// own type: Undo and Redo hold no data, and the alternative alone tells them apart.
VC_OP_WITHOUT_FIELDS(NewUntitledProject)
VC_OP_WITHOUT_FIELDS(SaveProject)
VC_OP_WITHOUT_FIELDS(CloseProject)
VC_OP_WITHOUT_FIELDS(Undo)
VC_OP_WITHOUT_FIELDS(Redo)
VC_OP_WITHOUT_FIELDS(GetChapters)
VC_OP_WITHOUT_FIELDS(GetYoutubeChapters)
VC_OP_WITHOUT_FIELDS(GetExportRange)
VC_OP_WITHOUT_FIELDS(GetLabels)
VC_OP_WITHOUT_FIELDS(GetEmbeddedMarkerCount)
VC_OP_WITHOUT_FIELDS(GetEditMode)
VC_OP_WITHOUT_FIELDS(GetUndoState)
VC_OP_WITHOUT_FIELDS(GetTimelineKept)
VC_OP_WITHOUT_FIELDS(GetTranscriptKept)
VC_OP_WITHOUT_FIELDS(GetWordViews)
VC_OP_WITHOUT_FIELDS(GetTranscriptMarkers)
VC_OP_WITHOUT_FIELDS(GetWordTimeline)
VC_OP_WITHOUT_FIELDS(GetSpeakers)
VC_OP_WITHOUT_FIELDS(GetTelemetry)
VC_OP_WITHOUT_FIELDS(GetCrossfadeDuration)
VC_OP_WITHOUT_FIELDS(GetProjectSettings)
VC_OP_WITHOUT_FIELDS(GetTransitions)
VC_OP_WITHOUT_FIELDS(GetTimeline)
VC_OP_WITHOUT_FIELDS(GetConnectedClips)
VC_OP_WITHOUT_FIELDS(GetConnectedAssets)
VC_OP_WITHOUT_FIELDS(GetLoudnessPreset)
VC_OP_WITHOUT_FIELDS(GetLoudnessSetting)
VC_OP_WITHOUT_FIELDS(GetBurnInSetting)
VC_OP_WITHOUT_FIELDS(GetCaptionStyle)
VC_OP_WITHOUT_FIELDS(GetFpsClampSetting)
VC_OP_WITHOUT_FIELDS(GetAudioConformanceSetting)
VC_OP_WITHOUT_FIELDS(GetTargetDuration)
VC_OP_WITHOUT_FIELDS(GetDeliverableMode)
VC_OP_WITHOUT_FIELDS(GetModeProposalSeen)
VC_OP_WITHOUT_FIELDS(GetFramePreset)
VC_OP_WITHOUT_FIELDS(GetViewOverrides)
VC_OP_WITHOUT_FIELDS(GetProjectLanguage)
VC_OP_WITHOUT_FIELDS(GetHotwords)
VC_OP_WITHOUT_FIELDS(GetDisclosurePhrases)
VC_OP_WITHOUT_FIELDS(GetLoudnessAdvisoryDismissed)
VC_OP_WITHOUT_FIELDS(GetSourceFrameRate)
VC_OP_WITHOUT_FIELDS(GetPrimarySourcePath)
VC_OP_WITHOUT_FIELDS(GetPrimarySource)
VC_OP_WITHOUT_FIELDS(Play)
VC_OP_WITHOUT_FIELDS(Pause)
VC_OP_WITHOUT_FIELDS(GetPlaybackClock)
VC_OP_WITHOUT_FIELDS(GetSafeAreas)
VC_OP_WITHOUT_FIELDS(ProbeHwAccel)
VC_OP_WITHOUT_FIELDS(GetAccelerationReport)

#undef VC_OP_WITHOUT_FIELDS

// ---- Project and import -----------------------------------------------------

// newProject, openProject, saveAs, duplicateProject, checkImportSupport,
// getImportImpact and importMedia each carry one path.
#define VC_OP_WITH_PATH(Name)                               \
  struct Name {                                             \
    RequestPath path;                                       \
    bool operator==(const Name&) const = default;           \
  };                                                        \
  template <class = void>                                   \
  constexpr auto json_record(RecordTag<Name>) {             \
    return record<Name>(#Name, field("path", &Name::path)); \
  }

VC_OP_WITH_PATH(NewProject)
VC_OP_WITH_PATH(OpenProject)
VC_OP_WITH_PATH(SaveAs)
VC_OP_WITH_PATH(DuplicateProject)
VC_OP_WITH_PATH(CheckImportSupport)
VC_OP_WITH_PATH(GetImportImpact)
VC_OP_WITH_PATH(ImportMedia)

#undef VC_OP_WITH_PATH

// ---- Edit -------------------------------------------------------------------

struct ApplyCommand {
  Command command;
  // The initialiser serves records built in C++. On the wire origin is a plain field() of a
  // non-optional type, so a request without it is refused and does not count as Text.
  EditOrigin origin = EditOrigin::Text;
  // std::variant's comparison needs operator== on every alternative, so each record declares one.
  // Without it the comparison in op.cpp would not compile.
  bool operator==(const ApplyCommand&) const = default;
};
// A template with an unused defaulted parameter: the body is instantiated only where a description
// is asked for, not in every file that includes this header. The RecordTag argument picks the
// overload by record type.
template <class = void>
constexpr auto json_record(RecordTag<ApplyCommand>) {
  // The quoted key is the wire format and the member pointer is where the value goes. The two are
  // joined by hand, so renaming a member leaves requests as they are, while changing the string
  // breaks clients that send the old key.
  return record<ApplyCommand>("ApplyCommand", field("command", &ApplyCommand::command),
                              field("origin", &ApplyCommand::origin));
}

// Any command decodes; the engine takes only a trim, a roll or a one-clip move.
struct NudgeCutEdge {
  Command command;
  EditOrigin origin = EditOrigin::Text;
  // Starts as false yet is a required field: a request with command and origin alone fails on the
  // missing repeat. Flags that may be left out use defaulted_field, as diarize does in Transcribe.
  bool repeat = false;
  bool operator==(const NudgeCutEdge&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<NudgeCutEdge>) {
  return record<NudgeCutEdge>("NudgeCutEdge", field("command", &NudgeCutEdge::command),
                              field("origin", &NudgeCutEdge::origin),
                              field("repeat", &NudgeCutEdge::repeat));
}

// Both ends are required, and they are not compared with each other here, so a range given
// backwards decodes and reaches the handler as sent.
struct MoveRange {
  RangePoint from;
  RangePoint to;
  // The std::optional type alone makes this field optional. An absent key and null both give none,
  // so a handler cannot tell which of the two the client sent.
  std::optional<RangePoint> before;
  EditOrigin origin = EditOrigin::Text;
  bool operator==(const MoveRange&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<MoveRange>) {
  return record<MoveRange>("MoveRange", field("from", &MoveRange::from),
                           field("to", &MoveRange::to), field("before", &MoveRange::before),
                           field("origin", &MoveRange::origin));
}

// Has the same fields as RestoreStrikeWords but has to stay a separate type, because the
// alternative held by Op is what says which operation was asked for.
struct ToggleStrikeWords {
  std::vector<WordId> words;
  EditOrigin origin = EditOrigin::Text;
  bool operator==(const ToggleStrikeWords&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<ToggleStrikeWords>) {
  return record<ToggleStrikeWords>("ToggleStrikeWords", field("words", &ToggleStrikeWords::words),
                                   field("origin", &ToggleStrikeWords::origin));
}

struct RestoreStrikeWords {
  // An empty list decodes, and so does a list that names a word twice; a handler has to be ready
  // for both.
  std::vector<WordId> words;
  EditOrigin origin = EditOrigin::Text;
  bool operator==(const RestoreStrikeWords&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<RestoreStrikeWords>) {
  return record<RestoreStrikeWords>("RestoreStrikeWords",
                                    field("words", &RestoreStrikeWords::words),
                                    field("origin", &RestoreStrikeWords::origin));
}

struct SetEditMode {
  EditMode mode = EditMode::Edit;
  bool operator==(const SetEditMode&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<SetEditMode>) {
  return record<SetEditMode>("SetEditMode", field("mode", &SetEditMode::mode));
}

struct SearchTranscript {
  std::string query;
  bool operator==(const SearchTranscript&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<SearchTranscript>) {
  return record<SearchTranscript>("SearchTranscript", field("query", &SearchTranscript::query));
}

struct RenameSpeaker {
  // Numeric members start at zero so that a default-constructed record holds defined values and
  // can be compared. Zero does not mark a missing id: a request without speaker_id is refused.
  SpeakerId speaker_id = 0;
  std::string label;
  bool operator==(const RenameSpeaker&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<RenameSpeaker>) {
  return record<RenameSpeaker>("RenameSpeaker", field("speaker_id", &RenameSpeaker::speaker_id),
                               field("label", &RenameSpeaker::label));
}

struct StrikeSilences {
  // The threshold is the fraction min_duration_num/min_duration_den. Two integers keep it exact: 1
  // and 3 give one third, which a double can only approximate. Both parts are required, and a
  // denominator of 0 decodes, so it has to be ruled out before any division.
  int64_t min_duration_num = 0;
  int64_t min_duration_den = 0;
  EditOrigin origin = EditOrigin::Text;
  bool operator==(const StrikeSilences&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<StrikeSilences>) {
  return record<StrikeSilences>("StrikeSilences",
                                field("min_duration_num", &StrikeSilences::min_duration_num),
                                field("min_duration_den", &StrikeSilences::min_duration_den),
                                field("origin", &StrikeSilences::origin));
}

struct StrikeFillers {
  EditOrigin origin = EditOrigin::Text;
  bool operator==(const StrikeFillers&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<StrikeFillers>) {
  return record<StrikeFillers>("StrikeFillers", field("origin", &StrikeFillers::origin));
}

// exclude: positions among the search matches, named "usize" in failure texts.
struct CorrectAllMatches {
  std::string query;
  std::string replacement;
  std::vector<uint64_t> exclude;
  EditOrigin origin = EditOrigin::Text;
  bool operator==(const CorrectAllMatches&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<CorrectAllMatches>) {
  // exclude names its codec in full, because the element type alone would select the default codec
  // of uint64_t. The {} is the value for an absent key, with which no match is excluded.
  return record<CorrectAllMatches>(
      "CorrectAllMatches", field("query", &CorrectAllMatches::query),
      field("replacement", &CorrectAllMatches::replacement),
      defaulted_field<ListCodec<uint64_t, SizeCodec>>("exclude", &CorrectAllMatches::exclude, {}),
      field("origin", &CorrectAllMatches::origin));
}

// keeper: a position in takes, named "usize"; one past the end decodes.
struct StrikeTakes {
  // One inner list of word ids for each take. An empty outer list and an empty take both decode,
  // so keeper has to be compared with takes.size() before it is used as an index.
  std::vector<std::vector<WordId>> takes;
  uint64_t keeper = 0;
  EditOrigin origin = EditOrigin::Text;
  bool operator==(const StrikeTakes&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<StrikeTakes>) {
  // field<SizeCodec> affects how keeper is read and how failures name it; the member stays a plain
  // uint64_t and the field stays required.
  return record<StrikeTakes>("StrikeTakes", field("takes", &StrikeTakes::takes),
                             field<SizeCodec>("keeper", &StrikeTakes::keeper),
                             field("origin", &StrikeTakes::origin));
}

// ---- Transcription and models -----------------------------------------------

using OptionalSize = OptionalCodec<uint64_t, SizeCodec>;

struct Transcribe {
  SourceId source_id = 0;
  std::string model_id;
  RequestPath models_dir;
  bool diarize = false;
  // Not tied to diarize: a count sent with diarize false decodes, and so does diarize true without
  // a count.
  std::optional<uint64_t> speaker_count;
  std::optional<std::string> language;
  bool coverage_check = false;
  bool operator==(const Transcribe&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<Transcribe>) {
  // OptionalSize is spelled out for speaker_count so that the number inside the optional goes
  // through SizeCodec. A plain field(), as used for seek_seq in Seek, takes the default codec of
  // uint64_t.
  return record<Transcribe>("Transcribe", field("source_id", &Transcribe::source_id),
                            field("model_id", &Transcribe::model_id),
                            field("models_dir", &Transcribe::models_dir),
                            defaulted_field("diarize", &Transcribe::diarize, false),
                            field<OptionalSize>("speaker_count", &Transcribe::speaker_count),
                            field("language", &Transcribe::language),
                            defaulted_field("coverage_check", &Transcribe::coverage_check, false));
}

// Carries no model id, unlike Transcribe: the client names the directory and leaves the choice of
// model to the handler.
struct DiarizeSource {
  SourceId source_id = 0;
  RequestPath models_dir;
  std::optional<uint64_t> speaker_count;
  bool operator==(const DiarizeSource&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<DiarizeSource>) {
  return record<DiarizeSource>("DiarizeSource", field("source_id", &DiarizeSource::source_id),
                               field("models_dir", &DiarizeSource::models_dir),
                               field<OptionalSize>("speaker_count", &DiarizeSource::speaker_count));
}

// An unknown id such as "Large-v3" decodes here. It becomes an InvalidCommand error later, when
// model_status_reply looks the model up.
struct ModelLocalStatus {
  std::string model_id;
  RequestPath models_dir;
  bool operator==(const ModelLocalStatus&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<ModelLocalStatus>) {
  return record<ModelLocalStatus>("ModelLocalStatus",
                                  field("model_id", &ModelLocalStatus::model_id),
                                  field("models_dir", &ModelLocalStatus::models_dir));
}

// One directory serves all the ids. A single unknown id makes model_statuses_reply fail as a
// whole, so the client gets either the statuses or an error, not a mixture.
struct ModelLocalStatuses {
  std::vector<std::string> model_ids;
  RequestPath models_dir;
  bool operator==(const ModelLocalStatuses&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<ModelLocalStatuses>) {
  return record<ModelLocalStatuses>("ModelLocalStatuses",
                                    field("model_ids", &ModelLocalStatuses::model_ids),
                                    field("models_dir", &ModelLocalStatuses::models_dir));
}

// Names no model: prune_retired_models is given the directory and nothing else, so the client has
// no say in which files count as retired.
struct PruneRetiredModels {
  RequestPath models_dir;
  bool operator==(const PruneRetiredModels&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<PruneRetiredModels>) {
  return record<PruneRetiredModels>("PruneRetiredModels",
                                    field("models_dir", &PruneRetiredModels::models_dir));
}

// The address is not parsed here; the download refuses what is not https.
struct ModelDownload {
  std::string model_id;
  RequestPath models_dir;
  std::string url;
  bool operator==(const ModelDownload&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<ModelDownload>) {
  return record<ModelDownload>("ModelDownload", field("model_id", &ModelDownload::model_id),
                               field("models_dir", &ModelDownload::models_dir),
                               field("url", &ModelDownload::url));
}

// ---- Export -----------------------------------------------------------------

struct ExportAudio {
  SourceId source_id = 0;
  AudioFormat format = AudioFormat::Wav;
  RequestPath output_path;
  // None records that this request named no target. It says nothing about the preset stored by
  // SetLoudnessPreset, which is a separate value.
  std::optional<LoudnessTarget> loudness;
  bool embed_chapters = false;
  bool audio_conformance = false;
  // Optional so that track 0 can be told from no choice at all. Reading it with value_or(0) would
  // mix the two up.
  std::optional<uint32_t> audio_track;
  bool operator==(const ExportAudio&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<ExportAudio>) {
  // The two flags use defaulted_field and so may be absent but not null, while loudness and
  // audio_track may be either. A client that writes null for unset values has to leave the flags
  // out instead.
  return record<ExportAudio>(
      "ExportAudio", field("source_id", &ExportAudio::source_id),
      field("format", &ExportAudio::format), field("output_path", &ExportAudio::output_path),
      field("loudness", &ExportAudio::loudness),
      defaulted_field("embed_chapters", &ExportAudio::embed_chapters, false),
      defaulted_field("audio_conformance", &ExportAudio::audio_conformance, false),
      field("audio_track", &ExportAudio::audio_track));
}

struct ExportVideo {
  SourceId source_id = 0;
  RequestPath output_path;
  bool include_captions = false;
  bool punctuation_cues = false;
  // frame and frame_position are independent optionals: a position without a frame decodes, and so
  // does a frame without a position.
  std::optional<FramePreset> frame;
  std::optional<double> frame_position;
  bool burn_in_captions = false;
  std::optional<ExportRangeId> clip_id;  // an export range; none renders the whole programme
  bool auto_caption_placement = false;
  std::optional<LoudnessTarget> loudness;
  // The one flag here that starts as true. The record description below repeats the default, and
  // the two have to agree, or a record built in C++ would differ from a decoded request that
  // leaves the key out.
  bool fps_clamp = true;
  std::optional<VideoForm> encode_spec;
  std::optional<uint32_t> audio_track;
  bool operator==(const ExportVideo&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<ExportVideo>) {
  // source_id and output_path are the fields a request cannot leave out. With these two alone the
  // result has fps_clamp true, the other four flags false and each optional empty.
  return record<ExportVideo>(
      "ExportVideo", field("source_id", &ExportVideo::source_id),
      field("output_path", &ExportVideo::output_path),
      defaulted_field("include_captions", &ExportVideo::include_captions, false),
      defaulted_field("punctuation_cues", &ExportVideo::punctuation_cues, false),
      field("frame", &ExportVideo::frame), field("frame_position", &ExportVideo::frame_position),
      defaulted_field("burn_in_captions", &ExportVideo::burn_in_captions, false),
      field("clip_id", &ExportVideo::clip_id),
      defaulted_field("auto_caption_placement", &ExportVideo::auto_caption_placement, false),
      field("loudness", &ExportVideo::loudness),
      defaulted_field("fps_clamp", &ExportVideo::fps_clamp, true),
      field("encode_spec", &ExportVideo::encode_spec),
      field("audio_track", &ExportVideo::audio_track));
}

// format is any name; the timeline export takes "fcpxml" only.
struct ExportTimeline {
  // A string and not an enum, so a name such as "edl" passes the reader and is refused only by the
  // export. ExportAudio and ExportCaptions use enum types for their format instead.
  std::string format;
  RequestPath output_path;
  bool include_captions = false;
  bool punctuation_cues = false;
  bool operator==(const ExportTimeline&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<ExportTimeline>) {
  return record<ExportTimeline>(
      "ExportTimeline", field("format", &ExportTimeline::format),
      field("output_path", &ExportTimeline::output_path),
      defaulted_field("include_captions", &ExportTimeline::include_captions, false),
      defaulted_field("punctuation_cues", &ExportTimeline::punctuation_cues, false));
}

struct ExportCaptions {
  CaptionFormat format = CaptionFormat::Srt;
  RequestPath output_path;
  bool punctuation_cues = false;
  std::optional<ExportRangeId> clip_id;  // an export range; none writes the whole programme
  bool operator==(const ExportCaptions&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<ExportCaptions>) {
  // Asks for no source_id, unlike the audio and video exports. format is required too: Srt is the
  // start value of a C++ record, not a fallback for requests.
  return record<ExportCaptions>(
      "ExportCaptions", field("format", &ExportCaptions::format),
      field("output_path", &ExportCaptions::output_path),
      defaulted_field("punctuation_cues", &ExportCaptions::punctuation_cues, false),
      field("clip_id", &ExportCaptions::clip_id));
}

// ---- Playback ---------------------------------------------------------------

struct Seek {
  // The position is position_num/position_den: 7 and 2 give 3.5. A denominator of 0 is the unset
  // state of a C++ record, but a request can send it as well, so it has to be checked before
  // dividing.
  int64_t position_num = 0;
  int64_t position_den = 0;
  std::optional<uint64_t> seek_seq;
  bool operator==(const Seek&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<Seek>) {
  return record<Seek>("Seek", field("position_num", &Seek::position_num),
                      field("position_den", &Seek::position_den),
                      field("seek_seq", &Seek::seek_seq));
}

struct SetPreviewBurnIn {
  bool armed = false;
  bool punctuation_cues = false;
  bool operator==(const SetPreviewBurnIn&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<SetPreviewBurnIn>) {
  // {"armed":true} is enough and gives punctuation_cues false. {"punctuation_cues":true} alone is
  // refused, since armed has no wire default.
  return record<SetPreviewBurnIn>(
      "SetPreviewBurnIn", field("armed", &SetPreviewBurnIn::armed),
      defaulted_field("punctuation_cues", &SetPreviewBurnIn::punctuation_cues, false));
}

// ---- Annotations and markers ------------------------------------------------

struct AddChapter {
  // The chapter's place is given as a word id. The request carries no time, so a handler that
  // needs one has to derive it from the word.
  WordId word = 0;
  std::string title;
  EditOrigin origin = EditOrigin::Text;
  bool operator==(const AddChapter&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<AddChapter>) {
  return record<AddChapter>("AddChapter", field("word", &AddChapter::word),
                            field("title", &AddChapter::title),
                            field("origin", &AddChapter::origin));
}

// Holds the same single field as ExportDescription and differs from it in type alone. The path is
// a target to write, not an input as in ImportMarkers.
struct ExportChapters {
  RequestPath output_path;
  bool operator==(const ExportChapters&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<ExportChapters>) {
  return record<ExportChapters>("ExportChapters",
                                field("output_path", &ExportChapters::output_path));
}

struct ExportDescription {
  RequestPath output_path;
  bool operator==(const ExportDescription&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<ExportDescription>) {
  return record<ExportDescription>("ExportDescription",
                                   field("output_path", &ExportDescription::output_path));
}

// addClip: an export range of the programme ("a clip" to the user).
struct AddExportRange {
  // The two word ids are not compared here: start_word 9 with end_word 4 decodes.
  WordId start_word = 0;
  WordId end_word = 0;
  std::string title;
  EditOrigin origin = EditOrigin::Text;
  bool operator==(const AddExportRange&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<AddExportRange>) {
  // The first argument is the C++ name of the record. The tag a client sends, addClip, comes from
  // the table through kOpNames, so the two need not match.
  return record<AddExportRange>("AddExportRange", field("start_word", &AddExportRange::start_word),
                                field("end_word", &AddExportRange::end_word),
                                field("title", &AddExportRange::title),
                                field("origin", &AddExportRange::origin));
}

struct AddLabel {
  WordId start_word = 0;
  WordId end_word = 0;
  std::string title;
  // None and an empty note are different values; has_value() tells whether a note was sent,
  // empty() does not.
  std::optional<std::string> note;
  EditOrigin origin = EditOrigin::Text;
  bool operator==(const AddLabel&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<AddLabel>) {
  return record<AddLabel>("AddLabel", field("start_word", &AddLabel::start_word),
                          field("end_word", &AddLabel::end_word), field("title", &AddLabel::title),
                          field("note", &AddLabel::note), field("origin", &AddLabel::origin));
}

struct AddLabels {
  // All ranges share the one title and origin below, and the record has no note of its own, unlike
  // AddLabel. An empty list decodes.
  std::vector<LabelRangeDesc> ranges;
  std::string title;
  EditOrigin origin = EditOrigin::Text;
  bool operator==(const AddLabels&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<AddLabels>) {
  return record<AddLabels>("AddLabels", field("ranges", &AddLabels::ranges),
                           field("title", &AddLabels::title), field("origin", &AddLabels::origin));
}

// The marker times are offset by offset_num/offset_den seconds.
struct ImportMarkers {
  RequestPath path;
  int64_t offset_num = 0;
  // Starts at 1 so that a request with neither key gives 0/1, no offset. offset_num 5 alone gives
  // 5/1, five seconds, and -3 with 2 gives minus one and a half seconds.
  int64_t offset_den = 1;
  EditOrigin origin = EditOrigin::Text;
  bool operator==(const ImportMarkers&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<ImportMarkers>) {
  // The literals 0 and 1 repeat the member initialisers above, so both places have to change
  // together. The default stands in for an absent key only: an explicit offset_den of 0 still
  // decodes as 0.
  return record<ImportMarkers>("ImportMarkers", field("path", &ImportMarkers::path),
                               defaulted_field("offset_num", &ImportMarkers::offset_num, 0),
                               defaulted_field("offset_den", &ImportMarkers::offset_den, 1),
                               field("origin", &ImportMarkers::origin));
}

struct ImportEmbeddedMarkers {
  EditOrigin origin = EditOrigin::Text;
  bool operator==(const ImportEmbeddedMarkers&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<ImportEmbeddedMarkers>) {
  return record<ImportEmbeddedMarkers>("ImportEmbeddedMarkers",
                                       field("origin", &ImportEmbeddedMarkers::origin));
}

// ---- Media settings ---------------------------------------------------------

// None clears the stored preset.
struct SetLoudnessPreset {
  std::optional<LoudnessTarget> target;
  bool operator==(const SetLoudnessPreset&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<SetLoudnessPreset>) {
  // Absent and null both give none, so a request that merely forgets target clears the preset as
  // well.
  return record<SetLoudnessPreset>("SetLoudnessPreset",
                                   field("target", &SetLoudnessPreset::target));
}

// setLoudnessSetting and the five on/off setters carry one "setting".
#define VC_OP_WITH_SETTING(Name, Setting)                         \
  struct Name {                                                   \
    Setting setting{};                                            \
    bool operator==(const Name&) const = default;                 \
  };                                                              \
  template <class = void>                                         \
  constexpr auto json_record(RecordTag<Name>) {                   \
    return record<Name>(#Name, field("setting", &Name::setting)); \
  }

// The second argument is the type of the member; its name and key are "setting" for each of these
// operations. setting{} value-initialises it, so a C++ record starts from a defined value whether
// the type is an enum or a struct. A request still has to send the key unless the type is an
// optional.
VC_OP_WITH_SETTING(SetLoudnessSetting, LoudnessSetting)
VC_OP_WITH_SETTING(SetBurnInSetting, BurnInSetting)
VC_OP_WITH_SETTING(SetFpsClampSetting, FpsClampSetting)
VC_OP_WITH_SETTING(SetCleanupSetting, CleanupSetting)
VC_OP_WITH_SETTING(SetRoomEchoSetting, RoomEchoSetting)
VC_OP_WITH_SETTING(SetAudioConformanceSetting, AudioConformanceSetting)

#undef VC_OP_WITH_SETTING

struct SetCaptionStyle {
  CaptionStyle style;
  bool operator==(const SetCaptionStyle&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<SetCaptionStyle>) {
  return record<SetCaptionStyle>("SetCaptionStyle", field("style", &SetCaptionStyle::style));
}

// A sample caption rendered into an image of width x height pixels.
struct RenderCaptionSample {
  // The style travels with the request, so a sample can be asked for without storing that style
  // through SetCaptionStyle first.
  CaptionStyle style;
  // Width and height take the full range of uint32_t, 0 included, so the size has to be bounded
  // before an image is allocated from it.
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const RenderCaptionSample&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<RenderCaptionSample>) {
  return record<RenderCaptionSample>(
      "RenderCaptionSample", field("style", &RenderCaptionSample::style),
      field("width", &RenderCaptionSample::width), field("height", &RenderCaptionSample::height));
}

// None clears the stored target.
struct SetTargetDuration {
  // Milliseconds: 90000 is a minute and a half. The type is signed, so a negative target decodes,
  // and 0 is a value distinct from none.
  std::optional<int64_t> target_ms;
  bool operator==(const SetTargetDuration&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<SetTargetDuration>) {
  return record<SetTargetDuration>("SetTargetDuration",
                                   field("target_ms", &SetTargetDuration::target_ms));
}

// ---- Audio analysis and scans -----------------------------------------------

struct GetSilences {
  // The same exact fraction as in StrikeSilences, with 1 and 2 for one half, but without an
  // origin.
  int64_t min_duration_num = 0;
  int64_t min_duration_den = 0;
  bool operator==(const GetSilences&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<GetSilences>) {
  return record<GetSilences>("GetSilences",
                             field("min_duration_num", &GetSilences::min_duration_num),
                             field("min_duration_den", &GetSilences::min_duration_den));
}

// The window applies only when both bounds are given and neither is negative.
struct GetWaveformPeaks {
  SourceId source_id = 0;
  uint32_t buckets = 0;
  // Signed microseconds: 1500000 is 1.5 seconds. Each bound is optional by itself, so a request
  // with start_micros alone decodes, and both have to be looked at before either is used.
  std::optional<int64_t> start_micros;
  std::optional<int64_t> end_micros;
  bool operator==(const GetWaveformPeaks&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<GetWaveformPeaks>) {
  return record<GetWaveformPeaks>("GetWaveformPeaks",
                                  field("source_id", &GetWaveformPeaks::source_id),
                                  field("buckets", &GetWaveformPeaks::buckets),
                                  field("start_micros", &GetWaveformPeaks::start_micros),
                                  field("end_micros", &GetWaveformPeaks::end_micros));
}

// getAudioStreams and suggestVoiceTrack name one source.
struct GetAudioStreams {
  SourceId source_id = 0;
  bool operator==(const GetAudioStreams&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<GetAudioStreams>) {
  return record<GetAudioStreams>("GetAudioStreams",
                                 field("source_id", &GetAudioStreams::source_id));
}
// A type of its own although its field is that of GetAudioStreams. A variant may list one type
// twice, but then std::get by type and the converting constructor no longer compile for it.
struct SuggestVoiceTrack {
  SourceId source_id = 0;
  bool operator==(const SuggestVoiceTrack&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<SuggestVoiceTrack>) {
  return record<SuggestVoiceTrack>("SuggestVoiceTrack",
                                   field("source_id", &SuggestVoiceTrack::source_id));
}

// voice_track: a stream index of the container; none clears the choice.
struct SetVoiceTrack {
  SourceId source_id = 0;
  // 0 is a possible stream index, so the choice is cleared with null or by leaving the key out,
  // not with 0. A request holding source_id alone therefore clears it.
  std::optional<uint32_t> voice_track;
  bool operator==(const SetVoiceTrack&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<SetVoiceTrack>) {
  return record<SetVoiceTrack>("SetVoiceTrack", field("source_id", &SetVoiceTrack::source_id),
                               field("voice_track", &SetVoiceTrack::voice_track));
}

struct GetAuditionClip {
  SourceId source_id = 0;
  // Required, unlike the optional audio_track of AnalyzeAudio, so the client has to know which
  // stream it wants.
  uint32_t stream_index = 0;
  bool operator==(const GetAuditionClip&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<GetAuditionClip>) {
  return record<GetAuditionClip>("GetAuditionClip", field("source_id", &GetAuditionClip::source_id),
                                 field("stream_index", &GetAuditionClip::stream_index));
}

struct GetAudioStreamPeaks {
  SourceId source_id = 0;
  uint32_t stream_index = 0;
  // Whole seconds, since the integer type allows no fraction. 0 decodes here as it does for
  // buckets, so dividing by either needs a check first.
  uint32_t prefix_secs = 0;
  uint32_t buckets = 0;
  bool operator==(const GetAudioStreamPeaks&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<GetAudioStreamPeaks>) {
  return record<GetAudioStreamPeaks>("GetAudioStreamPeaks",
                                     field("source_id", &GetAudioStreamPeaks::source_id),
                                     field("stream_index", &GetAudioStreamPeaks::stream_index),
                                     field("prefix_secs", &GetAudioStreamPeaks::prefix_secs),
                                     field("buckets", &GetAudioStreamPeaks::buckets));
}

struct DetectReactions {
  SourceId source_id = 0;
  std::optional<uint32_t> clip_secs;
  bool operator==(const DetectReactions&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<DetectReactions>) {
  return record<DetectReactions>("DetectReactions", field("source_id", &DetectReactions::source_id),
                                 field("clip_secs", &DetectReactions::clip_secs));
}

// Both may be left out: none keeps the engine's defaults.
struct DetectTakes {
  std::optional<uint32_t> max_gap_secs;
  // Thousandths: 850 stands for 0.85. Values above 1000 fit the type and decode.
  std::optional<uint32_t> min_similarity_permille;
  bool operator==(const DetectTakes&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<DetectTakes>) {
  return record<DetectTakes>(
      "DetectTakes", field("max_gap_secs", &DetectTakes::max_gap_secs),
      field("min_similarity_permille", &DetectTakes::min_similarity_permille));
}

struct CancelScan {
  // Reactions is the start value of a C++ record. A request has to name its scan, so one that
  // leaves it out fails and does not cancel the reaction scan by default.
  ScanKind scan = ScanKind::Reactions;
  bool operator==(const CancelScan&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<CancelScan>) {
  return record<CancelScan>("CancelScan", field("scan", &CancelScan::scan));
}

// The target is required here: null is refused by its reader.
struct MeasureLoudness {
  SourceId source_id = 0;
  LoudnessTarget target;
  std::optional<uint32_t> audio_track;
  bool operator==(const MeasureLoudness&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<MeasureLoudness>) {
  // The plain LoudnessTarget type is what makes target required. Turning the member into a
  // std::optional, as in ExportAudio, would accept null and an absent key without any change to
  // this description.
  return record<MeasureLoudness>("MeasureLoudness", field("source_id", &MeasureLoudness::source_id),
                                 field("target", &MeasureLoudness::target),
                                 field("audio_track", &MeasureLoudness::audio_track));
}

struct AnalyzeAudio {
  SourceId source_id = 0;
  std::optional<uint32_t> audio_track;
  bool operator==(const AnalyzeAudio&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<AnalyzeAudio>) {
  return record<AnalyzeAudio>("AnalyzeAudio", field("source_id", &AnalyzeAudio::source_id),
                              field("audio_track", &AnalyzeAudio::audio_track));
}

struct AuditionAudio {
  SourceId source_id = 0;
  std::optional<uint32_t> audio_track;
  AuditionTreatment a;
  AuditionTreatment b;
  bool operator==(const AuditionAudio&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<AuditionAudio>) {
  // One source_id and one audio_track serve both treatments, so the two cannot be asked for on
  // different tracks. audio_track is the one field that may be left out.
  return record<AuditionAudio>("AuditionAudio", field("source_id", &AuditionAudio::source_id),
                               field("audio_track", &AuditionAudio::audio_track),
                               field("a", &AuditionAudio::a), field("b", &AuditionAudio::b));
}

// ---- Connected assets and clips ---------------------------------------------

struct ImportConnectedAsset {
  RequestPath path;
  // Stated by the client and not derived from the path here, so a mismatch between the file and
  // its kind is not noticed while decoding.
  AssetKind kind = AssetKind::Image;
  bool operator==(const ImportConnectedAsset&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<ImportConnectedAsset>) {
  return record<ImportConnectedAsset>("ImportConnectedAsset",
                                      field("path", &ImportConnectedAsset::path),
                                      field("kind", &ImportConnectedAsset::kind));
}

struct RelinkConnectedAsset {
  int64_t asset = 0;
  RequestPath path;
  bool operator==(const RelinkConnectedAsset&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<RelinkConnectedAsset>) {
  return record<RelinkConnectedAsset>("RelinkConnectedAsset",
                                      field("asset", &RelinkConnectedAsset::asset),
                                      field("path", &RelinkConnectedAsset::path));
}

// A connected clip on the host clip at `at` (host source time) for `duration`.
struct AddConnectedClip {
  ClipId clip = 0;
  // Both times are single Rational values, unlike the separate num and den fields of Seek or
  // DetectFacesAtTime. The braces value-initialise them.
  Rational at{};
  Rational duration{};
  std::optional<uint32_t> lane;
  std::optional<ConnectedFrame> frame;
  ConnectedContent content;
  EditOrigin origin = EditOrigin::Text;
  bool operator==(const AddConnectedClip&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<AddConnectedClip>) {
  // lane and frame are the fields a request may omit or send as null; the other five are required.
  return record<AddConnectedClip>(
      "AddConnectedClip", field("clip", &AddConnectedClip::clip),
      field("at", &AddConnectedClip::at), field("duration", &AddConnectedClip::duration),
      field("lane", &AddConnectedClip::lane), field("frame", &AddConnectedClip::frame),
      field("content", &AddConnectedClip::content), field("origin", &AddConnectedClip::origin));
}

// ---- Framing ----------------------------------------------------------------

struct SuggestFramePosition {
  SourceId source_id = 0;
  FramePreset frame = FramePreset::Vertical916;
  // An ExportRangeId under the key clip_id, as in ExportVideo and ExportCaptions, while the
  // clip_id of AnalyzeClipZoom is a ClipId. The same key thus names two kinds of id, and one must
  // not be passed for the other.
  std::optional<ExportRangeId> clip_id;
  // Two separate optionals, so a numerator without a denominator decodes. They make a time only
  // when both are present: 9 and 2 give 4.5.
  std::optional<int64_t> current_time_num;
  std::optional<int64_t> current_time_den;
  bool operator==(const SuggestFramePosition&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<SuggestFramePosition>) {
  return record<SuggestFramePosition>(
      "SuggestFramePosition", field("source_id", &SuggestFramePosition::source_id),
      field("frame", &SuggestFramePosition::frame),
      field("clip_id", &SuggestFramePosition::clip_id),
      field("current_time_num", &SuggestFramePosition::current_time_num),
      field("current_time_den", &SuggestFramePosition::current_time_den));
}

struct DetectFacesAtTime {
  SourceId source_id = 0;
  // Both halves are required here, in contrast to the optional pair in SuggestFramePosition. 25
  // and 10 give 2.5; the fraction need not be in lowest terms.
  int64_t time_num = 0;
  int64_t time_den = 0;
  bool operator==(const DetectFacesAtTime&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<DetectFacesAtTime>) {
  return record<DetectFacesAtTime>("DetectFacesAtTime",
                                   field("source_id", &DetectFacesAtTime::source_id),
                                   field("time_num", &DetectFacesAtTime::time_num),
                                   field("time_den", &DetectFacesAtTime::time_den));
}

struct AnalyzeClipZoom {
  SourceId source_id = 0;
  ClipId clip_id = 0;
  // The type holds 0 to 255, and 0 and values over 100 decode like the rest.
  uint8_t percent = 0;
  std::optional<FramePreset> frame;
  std::optional<double> frame_position;
  bool operator==(const AnalyzeClipZoom&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<AnalyzeClipZoom>) {
  return record<AnalyzeClipZoom>("AnalyzeClipZoom", field("source_id", &AnalyzeClipZoom::source_id),
                                 field("clip_id", &AnalyzeClipZoom::clip_id),
                                 field("percent", &AnalyzeClipZoom::percent),
                                 field("frame", &AnalyzeClipZoom::frame),
                                 field("frame_position", &AnalyzeClipZoom::frame_position));
}

// ---- Project preferences ----------------------------------------------------

struct SetTelemetryEnabled {
  // Required, so a request that omits enabled is refused and does not switch telemetry off through
  // the false initialiser.
  bool enabled = false;
  bool operator==(const SetTelemetryEnabled&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<SetTelemetryEnabled>) {
  return record<SetTelemetryEnabled>("SetTelemetryEnabled",
                                     field("enabled", &SetTelemetryEnabled::enabled));
}

struct SetCrossfadeDuration {
  int64_t millis = 0;
  bool operator==(const SetCrossfadeDuration&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<SetCrossfadeDuration>) {
  return record<SetCrossfadeDuration>("SetCrossfadeDuration",
                                      field("millis", &SetCrossfadeDuration::millis));
}

struct SetDeliverableMode {
  // None is a state of its own beside the enumerators, reached by null or by an absent key.
  std::optional<DeliverableMode> mode;
  bool operator==(const SetDeliverableMode&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<SetDeliverableMode>) {
  return record<SetDeliverableMode>("SetDeliverableMode", field("mode", &SetDeliverableMode::mode));
}

struct SetModeProposalSeen {
  bool seen = false;
  bool operator==(const SetModeProposalSeen&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<SetModeProposalSeen>) {
  return record<SetModeProposalSeen>("SetModeProposalSeen",
                                     field("seen", &SetModeProposalSeen::seen));
}

struct SetFramePreset {
  std::optional<FramePreset> frame;
  // Not optional, unlike frame: a request without a frame still has to send a position, as in
  // {"frame":null,"position":0}. The key is position here but frame_position in ExportVideo and
  // AnalyzeClipZoom.
  double position = 0;
  bool operator==(const SetFramePreset&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<SetFramePreset>) {
  return record<SetFramePreset>("SetFramePreset", field("frame", &SetFramePreset::frame),
                                field("position", &SetFramePreset::position));
}

// setViewOverrides, setProjectLanguage, setHotwords and setDisclosurePhrases
// store one optional text each; none clears it.
#define VC_OP_WITH_OPTIONAL_TEXT(Name, key)              \
  struct Name {                                          \
    std::optional<std::string> key;                      \
    bool operator==(const Name&) const = default;        \
  };                                                     \
  template <class = void>                                \
  constexpr auto json_record(RecordTag<Name>) {          \
    return record<Name>(#Name, field(#key, &Name::key)); \
  }

// The second argument is used twice, as the member name and, through #key, as the wire key.
// Renaming it here therefore changes the request format as well, which is not so for the records
// written out by hand.
VC_OP_WITH_OPTIONAL_TEXT(SetViewOverrides, overrides)
VC_OP_WITH_OPTIONAL_TEXT(SetProjectLanguage, code)
VC_OP_WITH_OPTIONAL_TEXT(SetHotwords, terms)
VC_OP_WITH_OPTIONAL_TEXT(SetDisclosurePhrases, phrases)

#undef VC_OP_WITH_OPTIONAL_TEXT

// None asks for the default window of 60 seconds.
struct CheckDisclosure {
  // The default window is not filled in while decoding: the member stays empty, so a request
  // without the key and one that sends 60 give records that compare unequal.
  std::optional<uint32_t> within_secs;
  bool operator==(const CheckDisclosure&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<CheckDisclosure>) {
  return record<CheckDisclosure>("CheckDisclosure",
                                 field("within_secs", &CheckDisclosure::within_secs));
}

struct SetStandingText {
  // A plain string and not an enum, so a misspelt kind gets through decoding, here and in
  // GetStandingText. Both fields are required, though an empty text is a value like another.
  std::string kind;
  std::string text;
  bool operator==(const SetStandingText&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<SetStandingText>) {
  return record<SetStandingText>("SetStandingText", field("kind", &SetStandingText::kind),
                                 field("text", &SetStandingText::text));
}

struct GetStandingText {
  std::string kind;
  bool operator==(const GetStandingText&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<GetStandingText>) {
  return record<GetStandingText>("GetStandingText", field("kind", &GetStandingText::kind));
}

struct SetLoudnessAdvisoryDismissed {
  // Carries a number and not a flag, so null or an absent key is the only way to send none; 0 is a
  // value.
  std::optional<double> lufs;
  bool operator==(const SetLoudnessAdvisoryDismissed&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<SetLoudnessAdvisoryDismissed>) {
  return record<SetLoudnessAdvisoryDismissed>("SetLoudnessAdvisoryDismissed",
                                              field("lufs", &SetLoudnessAdvisoryDismissed::lufs));
}

// ---- Launcher ---------------------------------------------------------------

struct SetLauncherSummary {
  std::string opening_words;
  // The three times are in microseconds: 2500000 is 2.5 seconds. They are signed and not compared
  // with one another, so a first clip longer than the whole output decodes.
  int64_t first_clip_source_start_micros = 0;
  int64_t first_clip_duration_micros = 0;
  int64_t output_duration_micros = 0;
  bool operator==(const SetLauncherSummary&) const = default;
};
template <class = void>
constexpr auto json_record(RecordTag<SetLauncherSummary>) {
  return record<SetLauncherSummary>(
      "SetLauncherSummary", field("opening_words", &SetLauncherSummary::opening_words),
      field("first_clip_source_start_micros", &SetLauncherSummary::first_clip_source_start_micros),
      field("first_clip_duration_micros", &SetLauncherSummary::first_clip_duration_micros),
      field("output_duration_micros", &SetLauncherSummary::output_duration_micros));
}

}  // namespace vc::ops

namespace vc {

// What a branch obtains before its handler runs.
enum class OpHandling : uint8_t { None, Project, Model, LoadedModel };

namespace op_detail {
// Each table row expands to a comma followed by a type, so the expanded list starts with a comma
// and needs something before it. void fills that place and is dropped here: for two rows, <void,
// ops::Undo, ops::Redo> gives std::variant<ops::Undo, ops::Redo>.
template <class Ignored, class... Ops>
using OpVariant = std::variant<Ops...>;
}  // namespace op_detail

// The variant of the records in table order. Its copies, moves, destruction
// and comparison walk all 131 alternatives and are slow to compile, so they
// are built once, in op.cpp; std::visit, std::get and the variant's other
// functions take an Op as they take its base.
#define VC_OP_TYPE(tag, Name, handling, check, handler) , ops::Name
// The index of an alternative is its row in the table; kOpNames, kOpIndex and requests that send
// an index as "op" all rely on that. Reordering rows therefore changes what such a request means.
struct Op : op_detail::OpVariant<void VC_OPS(VC_OP_TYPE)> {
  using Variant = op_detail::OpVariant<void VC_OPS(VC_OP_TYPE)>;
  using Variant::Variant;
  // Inherited constructors leave out the default, copy and move ones, so these are declared here.
  // A default Op holds a default record of the first table row, not an empty state.
  Op() = default;
  Op(const Op& other);
  // The condition is that of the variant, and the definition in op.cpp has to repeat it. Where it
  // holds, a growing std::vector<Op> can move its elements instead of copying them.
  Op(Op&& other) noexcept(std::is_nothrow_move_constructible_v<Variant>);
  Op& operator=(const Op& other);
  // The two assignments hide the variant's own converting assignment, so op = ops::Undo{} first
  // builds a temporary Op through the inherited constructor and then moves it in.
  Op& operator=(Op&& other) noexcept(std::is_nothrow_move_assignable_v<Variant>);
  ~Op();
  // For two Op values this member is preferred to std::variant's comparison template, which could
  // also be deduced from the base and would then be instantiated in the calling file.
  bool operator==(const Op& other) const;
};
#undef VC_OP_TYPE

}  // namespace vc

// The standard traits are written for std::variant itself and do not see through inheritance.
// Deriving from the base's trait gives Op the same count. Both specialisations have to come before
// their first use, which is kOpCount below.
template <>
struct std::variant_size<vc::Op> : std::variant_size<vc::Op::Variant> {};
template <size_t I>
struct std::variant_alternative<I, vc::Op> : std::variant_alternative<I, vc::Op::Variant> {};

namespace vc {

inline constexpr size_t kOpCount = std::variant_size_v<Op>;
// A row added to or taken from the table stops the build here until the number is changed; the
// comments above quote it too.
static_assert(kOpCount == 131);

// The position of each operation in the table: kOpIndex<ops::Undo> is 13.
namespace op_detail {
// Turns a table row into an enumerator. None is given an explicit value, so they count up from 0
// and each equals the index of its row in the variant.
#define VC_OP_POSITION(tag, Name, handling, check, handler) Name,
// An operation listed in two rows is an error here, since an enumerator cannot be declared twice.
// The enum is scoped, so names such as Play stay inside OpPosition.
enum class OpPosition : size_t { VC_OPS(VC_OP_POSITION) };
#undef VC_OP_POSITION
}  // namespace op_detail
// The general case, for a type that is no operation: 131, one past the last valid index 130.
// Comparing the result with kOpCount tells whether a type is in the table.
template <class O>
inline constexpr size_t kOpIndex = kOpCount;
// Specialises kOpIndex for one row. The cast is needed because a scoped enum does not convert to
// size_t by itself.
#define VC_OP_INDEX(tag, Name, handling, check, handler) \
  template <>                                            \
  inline constexpr size_t kOpIndex<ops::Name> = static_cast<size_t>(op_detail::OpPosition::Name);
// Has to stand before any use of kOpIndex with an operation, because a specialisation may not be
// declared after the general case was instantiated for the same type.
VC_OPS(VC_OP_INDEX)
#undef VC_OP_INDEX

#define VC_OP_NAME(tag, Name, handling, check, handler) VariantName{#Name, #tag},
inline constexpr std::array<VariantName, kOpCount> kOpNames{{VC_OPS(VC_OP_NAME)}};
#undef VC_OP_NAME

// Joins tags and alternatives by position: entry i of kOpNames belongs to alternative i. Both are
// expanded from VC_OPS, so they stay in step when rows are added or moved.
constexpr auto json_tagged(TaggedTag<Op>) {
  return tagged<Op>("Op", "op", kOpNames);
}

// The operation's wire tag ("saveAs"), which busy labels are built from.
constexpr std::string_view op_name(const Op& op) {
  // op has to hold a record, since the index of a valueless variant, std::variant_npos, is no
  // position in kOpNames. The text belongs to the static table and not to op, so the view stays
  // valid after op is gone.
  return kOpNames[op.index()].wire;
}

}  // namespace vc
