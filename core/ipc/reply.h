// The answers to engine requests: the 90 reply kinds, each a record in
// vc::replies written as one object tagged by "kind" (first) with the kind's
// fields in order, and the envelope {"id","status","payload" or "error"}.
//
// Optional values are written null, except three members left out: imported's
// "source_volume" when absent, applied's "timeline" when absent and applied's
// "coalesced" unless true. The records nested in replies are described by the
// modules that produce them. Writing cannot fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/analysis/audio_analysis.h"
#include "core/analysis/framing.h"
#include "core/analysis/reactions.h"
#include "core/analysis/silences.h"
#include "core/analysis/voice_track.h"
#include "core/edit/command_json.h"
#include "core/edit/record_json.h"
#include "core/edit/view_json.h"
#include "core/export/acceleration_report.h"
#include "core/export/audition.h"
#include "core/export/loudness_normalization.h"
#include "core/ipc/ipc_error.h"
#include "core/ipc/reply_table.h"
#include "core/ipc/request_values.h"
#include "core/ipc/undo_state.h"
#include "core/json/codec.h"
#include "core/json/record.h"
#include "core/json/tagged.h"
#include "core/media/audio_streams.h"
#include "core/project/asset_view.h"
#include "core/project/caption_style.h"
#include "core/project/loudness.h"
#include "core/project/media_headers.h"
#include "core/project/settings.h"
#include "core/project/volume.h"
#include "core/transcribe/disclosure.h"
#include "core/transcribe/model_status.h"
#include "core/transcribe/search.h"
#include "core/transcribe/takes.h"

namespace vc {

namespace replies {

// Has no fields, so its payload is an object with the kind tag and nothing more.
struct Ack {
  // Reply's comparison relies on this operator in each record, because std::variant's == calls the
  // == of the alternative it holds. A member whose type has no == deletes the record's own
  // operator, and the error then appears where two replies are compared, in reply.cpp. Doubles
  // keep their floating-point rules: a record holding NaN is unequal to its own copy.
  bool operator==(const Ack&) const = default;
};
struct AccelerationReport {
  std::vector<vc::AccelerationRow> rows;
  bool operator==(const AccelerationReport&) const = default;
};
struct SavedAs {
  std::string path;
  bool operator==(const SavedAs&) const = default;
};
struct ImportImpact {
  bool same_source = false;
  bool has_work = false;
  bool has_transcript = false;
  uint32_t edit_count = 0;
  // Null and empty text stay apart: no path is written null, an empty path as "".
  std::optional<std::string> current_source_path;
  bool operator==(const ImportImpact&) const = default;
};
// The two presence flags are definite here, while the facts from width to audio_bitrate can be
// null one by one. PrimarySource reports much the same facts with flags that can be null too, so a
// reader cannot use one strict shape for both.
struct Imported {
  SourceId source_id = 0;
  ClipId clip_id = 0;  // the placement
  int64_t duration_micros = 0;
  bool has_audio = false;
  bool has_video = false;
  std::optional<uint32_t> width;
  std::optional<uint32_t> height;
  std::optional<uint32_t> fps_num;
  std::optional<uint32_t> fps_den;
  std::optional<vc::SourceColorClass> color;
  std::optional<uint32_t> audio_rate;
  std::optional<uint16_t> audio_channels;
  std::optional<uint32_t> audio_bitrate;
  bool is_noop = false;
  std::optional<vc::SourceVolume> source_volume;
  bool operator==(const Imported&) const = default;
};
// The inverse and the undo state are written in every case, while timeline and coalesced can be
// missing, so the shortest payload has three keys: kind, inverse and undo.
struct Applied {
  vc::Command inverse;
  // The braces value-initialize the member. If its type is a plain struct without initializers, a
  // default record still starts from zeros rather than from indeterminate values. The same form is
  // used for the nested values in the records below.
  vc::UndoState undo{};
  std::optional<vc::TimelineSnapshot> timeline;
  bool coalesced = false;
  bool operator==(const Applied&) const = default;
};
struct ChapterAdded {
  ChapterId id = 0;
  vc::UndoState undo{};
  bool operator==(const ChapterAdded&) const = default;
};
// The list sits under a key of its own because the payload has to be an object to carry the kind
// tag. An empty list is written [], not null, so a reader can loop over it without a check.
struct Chapters {
  std::vector<vc::ChapterView> chapters;
  bool operator==(const Chapters&) const = default;
};
struct YoutubeChapters {
  std::string text;
  int64_t chapter_count = 0;
  bool operator==(const YoutubeChapters&) const = default;
};
struct ExportedChapters {
  std::string path;
  bool operator==(const ExportedChapters&) const = default;
};
// The path can be null in a successful reply, unlike in the other export records, where it is a
// plain string. A reader has to accept success without a file name here.
struct ExportedDescription {
  std::optional<std::string> path;
  bool operator==(const ExportedDescription&) const = default;
};
// The id is an ExportRangeId: in this kind and in Clip, "clip" means an export range.
// Imported::clip_id identifies a placement instead, so the two ids must not be exchanged even
// though both are called clip ids by their replies.
struct ClipAdded {
  ExportRangeId id = 0;
  vc::UndoState undo{};
  bool operator==(const ClipAdded&) const = default;
};
// A null clip is still a reply with status ok. The lack of an export range is an ordinary state,
// not an error.
struct Clip {
  std::optional<vc::ExportRangeView> clip;
  bool operator==(const Clip&) const = default;
};
struct LabelAdded {
  LabelId id = 0;
  vc::UndoState undo{};
  bool operator==(const LabelAdded&) const = default;
};
// One undo state answers for the whole batch of ids, instead of one for each label as LabelAdded
// would give.
struct LabelsAdded {
  std::vector<LabelId> ids;
  vc::UndoState undo{};
  bool operator==(const LabelsAdded&) const = default;
};
struct Labels {
  std::vector<vc::LabelView> labels;
  bool operator==(const Labels&) const = default;
};
struct MarkersImported {
  int64_t imported = 0;
  int64_t skipped = 0;
  vc::UndoState undo{};
  bool operator==(const MarkersImported&) const = default;
};
struct EmbeddedMarkerCount {
  int64_t count = 0;
  bool operator==(const EmbeddedMarkerCount&) const = default;
};
// The undo state is sent whether or not anything changed, so a reader can refresh from it without
// looking at the flag first.
struct UndoRedo {
  bool changed = false;
  vc::UndoState undo{};
  bool operator==(const UndoRedo&) const = default;
};
// The vc:: before the member's type is needed. Several records share their name with the type they
// carry, and inside this namespace the record hides the outer type: plain EditMode here would mean
// this struct itself, which is incomplete at that point.
struct EditMode {
  vc::EditMode mode{};
  bool operator==(const EditMode&) const = default;
};
struct UndoStatus {
  vc::UndoState undo{};
  bool operator==(const UndoStatus&) const = default;
};
// Holds the same content as TranscriptKept but has to stay a separate type. Reply is built from a
// record by its type, and the type decides the kind tag, so with one shared record the reader
// could not tell the two answers apart.
struct TimelineKept {
  vc::KeptSummary kept{};
  bool operator==(const TimelineKept&) const = default;
};
struct TranscriptKept {
  vc::KeptSummary kept{};
  bool operator==(const TranscriptKept&) const = default;
};
struct WordViews {
  std::vector<vc::WordView> views;
  bool operator==(const WordViews&) const = default;
};
struct Speakers {
  std::vector<vc::Speaker> speakers;
  bool operator==(const Speakers&) const = default;
};
struct TranscriptMarkers {
  std::vector<vc::TranscriptMarker> markers;
  bool operator==(const TranscriptMarkers&) const = default;
};
struct WordTimeline {
  std::vector<vc::WordTiming> words;
  bool operator==(const WordTimeline&) const = default;
};
struct SearchResults {
  std::vector<vc::SearchMatch> matches;
  bool operator==(const SearchResults&) const = default;
};
struct Telemetry {
  vc::Telemetry telemetry{};
  bool operator==(const Telemetry&) const = default;
};
// The target can be null, whereas LoudnessSetting below holds a setting in every reply.
// ProjectSettings sends the second of the two, under "loudness".
struct LoudnessPreset {
  std::optional<vc::LoudnessTarget> target;
  bool operator==(const LoudnessPreset&) const = default;
};
struct LoudnessSetting {
  vc::LoudnessSetting setting{};
  bool operator==(const LoudnessSetting&) const = default;
};
struct BurnInSetting {
  vc::BurnInSetting setting{};
  bool operator==(const BurnInSetting&) const = default;
};
struct CaptionStyle {
  vc::CaptionStyle style{};
  bool operator==(const CaptionStyle&) const = default;
};
// JSON has no byte type, so the pixels travel as base64 text. The dimensions go with them because
// a run of pixels does not tell where a row ends: 200 pixels can be 20 by 10 or 10 by 20.
struct CaptionSample {
  uint32_t width = 0;
  uint32_t height = 0;
  std::string rgba_base64;
  bool operator==(const CaptionSample&) const = default;
};
// The optional keeps "no setting" apart from a setting that has its default values. BurnInSetting,
// CaptionStyle and AudioConformanceSetting have no such state and carry a value every time.
struct FpsClampSetting {
  std::optional<vc::FpsClampSetting> setting;
  bool operator==(const FpsClampSetting&) const = default;
};
struct AudioConformanceSetting {
  vc::AudioConformanceSetting setting{};
  bool operator==(const AudioConformanceSetting&) const = default;
};
// Counts milliseconds, while the media durations in this header, such as
// Exported::duration_micros, count microseconds. Ninety seconds is 90000 here and 90000000 there,
// so comparing the two needs a factor of 1000.
struct TargetDuration {
  std::optional<int64_t> target_ms;
  bool operator==(const TargetDuration&) const = default;
};
struct DeliverableMode {
  std::optional<vc::DeliverableMode> mode;
  bool operator==(const DeliverableMode&) const = default;
};
struct ModeProposalSeen {
  bool seen = false;
  bool operator==(const ModeProposalSeen&) const = default;
};
// The two parts are independent optionals, so a frame can come without a position and the type
// also allows the reverse. A reader has to test each of them.
struct FramePresetSetting {
  std::optional<vc::FramePreset> frame;
  std::optional<double> position;
  bool operator==(const FramePresetSetting&) const = default;
};
// The overrides are one string to this record. If the text is itself JSON, it arrives escaped
// inside a string, not as a nested object, and the reader has to parse it a second time.
struct ViewOverrides {
  std::optional<std::string> overrides;
  bool operator==(const ViewOverrides&) const = default;
};
struct Hotwords {
  std::optional<std::string> terms;
  bool operator==(const Hotwords&) const = default;
};
struct ProjectLanguage {
  std::optional<vc::ProjectLanguage> language;
  bool operator==(const ProjectLanguage&) const = default;
};
struct Disclosure {
  vc::DisclosureReport report{};
  bool operator==(const Disclosure&) const = default;
};
// One optional string, whereas DisclosureCheck in query_ops.h holds a list of phrases. This record
// does no splitting, so the text is sent in the form it was given.
struct DisclosurePhrases {
  std::optional<std::string> phrases;
  bool operator==(const DisclosurePhrases&) const = default;
};
struct StandingText {
  std::optional<std::string> text;
  bool operator==(const StandingText&) const = default;
};
// Holds a level, not a yes or no. Zero is a number like any other here, and null is what says that
// no level is held.
struct LoudnessAdvisoryDismissed {
  std::optional<double> lufs;
  bool operator==(const LoudnessAdvisoryDismissed&) const = default;
};
// Not optional, so this reply has no way to say "not set": 0 is both the default and a value that
// can be sent.
struct CrossfadeDuration {
  int64_t millis = 0;
  bool operator==(const CrossfadeDuration&) const = default;
};
// Gathers in one reply the settings that the single records above send one at a time, with the
// same value types and the same optional or definite form. A setting whose type changes has to
// change in both places. Hotwords, DisclosurePhrases and StandingText are not part of it, so a
// reader that needs those has to ask for them separately.
struct ProjectSettings {
  int64_t crossfade_millis = 0;
  vc::LoudnessSetting loudness{};
  vc::BurnInSetting burn_in{};
  vc::CaptionStyle caption_style{};
  std::optional<vc::FpsClampSetting> fps_clamp;
  // This and room_echo have no single reply record in this header; ProjectSettings is the record
  // that carries them.
  std::optional<vc::CleanupSetting> cleanup;
  std::optional<vc::RoomEchoSetting> room_echo;
  vc::AudioConformanceSetting audio_conformance{};
  std::optional<int64_t> target_ms;
  std::optional<vc::DeliverableMode> deliverable_mode;
  bool mode_proposal_seen = false;
  std::optional<vc::FramePreset> frame;
  std::optional<double> frame_position;
  std::optional<std::string> view_overrides;
  std::optional<vc::ProjectLanguage> project_language;
  std::optional<double> loudness_advisory_dismissed_lufs;
  bool operator==(const ProjectSettings&) const = default;
};
struct Transitions {
  std::vector<vc::TransitionView> transitions;
  bool operator==(const Transitions&) const = default;
};
// Lists the clips alone. Transitions and connected clips have their own kinds, so the complete
// picture takes three replies. Applied carries a vc::TimelineSnapshot, which is a different type
// from this list, and a change to one does not change the other.
struct Timeline {
  std::vector<vc::ClipView> clips;
  bool operator==(const Timeline&) const = default;
};
struct ConnectedClips {
  std::vector<vc::ConnectedClipView> connected;
  bool operator==(const ConnectedClips&) const = default;
};
// The lane is returned beside the id, so the reader can place the new clip without asking for the
// ConnectedClips list.
struct ConnectedClipAdded {
  ConnectedClipId id = 0;
  uint32_t lane = 0;
  vc::UndoState undo{};
  bool operator==(const ConnectedClipAdded&) const = default;
};
// Has the same content as ConnectedAssetRelinked, and the kind tag tells them apart. Neither
// carries an undo state, in contrast to ConnectedClipAdded.
struct ConnectedAssetImported {
  vc::AssetView asset{};
  bool operator==(const ConnectedAssetImported&) const = default;
};
struct ConnectedAssets {
  std::vector<vc::AssetView> assets;
  bool operator==(const ConnectedAssets&) const = default;
};
struct ConnectedAssetRelinked {
  vc::AssetView asset{};
  bool operator==(const ConnectedAssetRelinked&) const = default;
};
// A fraction keeps a rate such as 30000/1001 exact, where the decimal 29.97 is rounded. Each part
// has 32 bits: a stored 4294967295/1001 fits, while 4294967297/1 is answered with project_corrupt
// instead of being cut down. The type would allow one null part, so code that fills it has to set
// both or neither.
struct SourceFrameRate {
  std::optional<uint32_t> fps_num;
  std::optional<uint32_t> fps_den;
  bool operator==(const SourceFrameRate&) const = default;
};
struct PrimarySourcePath {
  std::optional<std::string> path;
  bool operator==(const PrimarySourcePath&) const = default;
};
struct PrimarySource {
  std::optional<SourceId> source_id;
  std::optional<int64_t> duration_micros;
  // Has three states, and null means "not known". For a video track whose probe record is
  // {"duration_micros":5} the reply has has_audio null and has_video true; a reader that took null
  // for false would declare that source silent.
  std::optional<bool> has_audio;
  std::optional<bool> has_video;
  std::optional<uint32_t> width;
  std::optional<uint32_t> height;
  std::optional<vc::SourceColorClass> color;
  std::optional<uint32_t> audio_rate;
  // Narrower than its neighbours: 65535 channels are kept and 65536 becomes null, while a 32-bit
  // field such as audio_rate accepts values up to 4294967295.
  std::optional<uint16_t> audio_channels;
  std::optional<uint32_t> audio_bitrate;
  bool operator==(const PrimarySource&) const = default;
};
struct Silences {
  std::vector<vc::Silence> silences;
  bool operator==(const Silences&) const = default;
};
struct Takes {
  std::vector<vc::TakeGroup> groups;
  bool operator==(const Takes&) const = default;
};
// TakesStruck, SilencesStruck and FillersStruck have identical members and differ by type, which
// gives each its own kind. A count of 0 is a successful reply and still brings the undo state.
struct TakesStruck {
  int64_t struck = 0;
  vc::UndoState undo{};
  bool operator==(const TakesStruck&) const = default;
};
struct SilencesStruck {
  int64_t struck = 0;
  vc::UndoState undo{};
  bool operator==(const SilencesStruck&) const = default;
};
struct FillersStruck {
  int64_t struck = 0;
  vc::UndoState undo{};
  bool operator==(const FillersStruck&) const = default;
};
struct MatchesCorrected {
  int64_t corrected = 0;
  vc::UndoState undo{};
  bool operator==(const MatchesCorrected&) const = default;
};
// For voice_track, null and 0 are different answers: the first is no track, the second a number
// that was sent. A reader that tests the value for truth would confuse them. The same holds for
// VoiceTrack and for VoiceSuggestion::suggested.
struct AudioStreams {
  std::vector<vc::AudioStreamInfo> streams;
  std::optional<uint32_t> voice_track;
  bool operator==(const AudioStreams&) const = default;
};
struct VoiceTrack {
  SourceId source_id = 0;
  std::optional<uint32_t> voice_track;
  bool operator==(const VoiceTrack&) const = default;
};
// The scores do not depend on the suggestion. With suggested null the list is still written, so a
// reader can show the measurements without a recommendation.
struct VoiceSuggestion {
  std::optional<uint32_t> suggested;
  std::vector<vc::StreamScore> scores;
  bool operator==(const VoiceSuggestion&) const = default;
};
// The audio is embedded as base64, which turns 3 bytes into 4 characters: 300000 bytes of sound
// become 400000 characters in the envelope. Long excerpts therefore make large replies.
struct AuditionClip {
  std::string wav_base64;
  uint32_t sample_rate = 0;
  std::vector<vc::AuditionWindow> windows;
  bool operator==(const AuditionClip&) const = default;
};
struct Reactions {
  std::vector<vc::ReactionCandidate> candidates;
  bool operator==(const Reactions&) const = default;
};
// The length in time follows from frames and sample_rate, not from the number of peaks: 480000
// frames at 48000 per second are 10 seconds, however many peaks were made. With the default rate
// of 0 that division has no result.
struct WaveformPeaks {
  std::vector<float> peaks;
  uint32_t sample_rate = 0;
  int64_t frames = 0;
  bool operator==(const WaveformPeaks&) const = default;
};
// The detected language can be null here, while LanguageNotCovered has to name one. The counts are
// plain numbers, so an empty transcript is reported as 0 words and not as null.
struct Transcribed {
  int64_t word_count = 0;
  int64_t non_speech_count = 0;
  std::optional<std::string> detected_language;
  bool operator==(const Transcribed&) const = default;
};
// Although it tells that something could not be done, this is a reply kind and not an IpcError, so
// the envelope says "ok". A reader has to look at the kind, not just the status, before it assumes
// that a transcript exists. The suggested model can be null, which leaves nothing to propose.
struct LanguageNotCovered {
  std::string detected_language;
  std::string model_id;
  std::optional<std::string> suggested_model_id;
  bool operator==(const LanguageNotCovered&) const = default;
};
// The requested and the resulting speaker counts are both reported because they can differ: a
// request for 3 may come back with 2. A null request means that no number was given, and this
// record does not compare the two.
struct Diarized {
  int64_t word_count = 0;
  int64_t speaker_count = 0;
  std::optional<int64_t> requested_speaker_count;
  int64_t carried_labels = 0;
  bool operator==(const Diarized&) const = default;
};
// A null loudness means that the reply has no normalization report; the path, duration and format
// are filled in regardless. The count of embedded chapters is 0, not null, when there are none.
struct Exported {
  std::string path;
  int64_t duration_micros = 0;
  uint32_t sample_rate = 0;
  uint16_t channels = 0;
  std::optional<vc::LoudnessNormalization> loudness;
  uint64_t chapters_embedded = 0;
  bool operator==(const Exported&) const = default;
};
// Uses the same report type as the loudness member of Exported and ExportedVideo, but without the
// optional: here the report is the answer itself.
struct LoudnessMeasured {
  vc::LoudnessNormalization report{};
  bool operator==(const LoudnessMeasured&) const = default;
};
struct AudioAnalyzed {
  vc::AudioAnalysis analysis{};
  bool operator==(const AudioAnalyzed&) const = default;
};
struct AudioAuditioned {
  vc::AuditionPair audition{};
  bool operator==(const AudioAuditioned&) const = default;
};
// Whether the file has sound is told by has_audio. A null loudness is not a sign of silence, since
// it says no more than that there is no normalization report.
struct ExportedVideo {
  std::string path;
  int64_t duration_micros = 0;
  int64_t video_frames = 0;
  bool has_audio = false;
  std::optional<vc::LoudnessNormalization> loudness;
  bool operator==(const ExportedVideo&) const = default;
};
struct SafeAreas {
  uint32_t canvas_width = 0;
  uint32_t canvas_height = 0;
  vc::SafeAreaRect union_area{};
  vc::SafeAreaRect tiktok{};
  vc::SafeAreaRect reels{};
  vc::SafeAreaRect shorts{};
  bool operator==(const SafeAreas&) const = default;
};
// A position is written in both cases, so the number alone does not show whether it rests on a
// face. A reader that cares has to check face_detected.
struct FramePositionSuggested {
  double position = 0;
  bool face_detected = false;
  bool operator==(const FramePositionSuggested&) const = default;
};
// An empty face list is a successful answer and still comes with the source size.
struct FacesDetected {
  std::vector<vc::FaceBox> faces;
  uint32_t src_width = 0;
  uint32_t src_height = 0;
  bool operator==(const FacesDetected&) const = default;
};
// The flag and the three optionals are independent members; nothing in the type ties a reason to a
// clip that is not eligible, or an anchor to one that is. The code that fills the record has to
// keep them consistent. max_percent has 8 bits, so it cannot exceed 255.
struct ClipZoomAnalyzed {
  bool eligible = false;
  std::optional<vc::ZoomReason> reason;
  std::optional<vc::ZoomAnchor> anchor;
  std::optional<uint8_t> max_percent;
  bool operator==(const ClipZoomAnalyzed&) const = default;
};
struct ExportedTimeline {
  std::string path;
  bool operator==(const ExportedTimeline&) const = default;
};
struct ExportedCaptions {
  std::string path;
  bool operator==(const ExportedCaptions&) const = default;
};
// Both lists can be filled at once: some models may be removed while others fail. The failures are
// part of an ok reply, so a reader has to look at errors even when the status reports success.
struct RetiredModelsPruned {
  std::vector<std::string> removed;
  std::vector<std::string> errors;
  bool operator==(const RetiredModelsPruned&) const = default;
};
// A null byte count and a count of 0 are different: the first gives no number at all, the second
// says that nothing has arrived yet. ModelStatuses does not contain this record but
// vc::ModelStatusEntry, so a member added here does not appear in the list reply.
struct ModelStatus {
  std::string model_id;
  vc::ModelStatus status{};
  std::optional<int64_t> bytes_downloaded;
  bool operator==(const ModelStatus&) const = default;
};
struct ModelStatuses {
  std::vector<vc::ModelStatusEntry> statuses;
  bool operator==(const ModelStatuses&) const = default;
};
// The position is an exact fraction, so a value such as 1001/30000 is not rounded on its way to
// the reader. Both parts start at 0, and a default record has no usable position until the
// denominator is set.
struct PlaybackClock {
  int64_t position_num = 0;
  int64_t position_den = 0;
  bool playing = false;
  bool operator==(const PlaybackClock&) const = default;
};
struct ModelDownloaded {
  std::string model_id;
  bool operator==(const ModelDownloaded&) const = default;
};

// Describes how a record maps to JSON. The function is found through its argument: RecordTag<Ack>
// makes the namespace of Ack part of the lookup, so these overloads have to stay in replies beside
// their records. The unused template parameter makes each one a template, whose body is
// instantiated when it is called instead of being compiled by each file that includes this header.
// Its default, void, lets callers leave it out.
template <class = void>
constexpr auto json_record(RecordTag<Ack>) {
  return record<Ack>("Ack");
}
template <class = void>
constexpr auto json_record(RecordTag<AccelerationReport>) {
  // A field joins a JSON key to a member pointer. The key is what the reader depends on: the C++
  // member can be renamed freely, while a changed string changes the protocol. A member added to a
  // struct needs an entry here to reach the JSON.
  return record<AccelerationReport>("AccelerationReport", field("rows", &AccelerationReport::rows));
}
template <class = void>
constexpr auto json_record(RecordTag<SavedAs>) {
  return record<SavedAs>("SavedAs", field("path", &SavedAs::path));
}
template <class = void>
constexpr auto json_record(RecordTag<ImportImpact>) {
  return record<ImportImpact>("ImportImpact", field("same_source", &ImportImpact::same_source),
                              field("has_work", &ImportImpact::has_work),
                              field("has_transcript", &ImportImpact::has_transcript),
                              field("edit_count", &ImportImpact::edit_count),
                              field("current_source_path", &ImportImpact::current_source_path));
}
template <class = void>
constexpr auto json_record(RecordTag<Imported>) {
  // A reader has to treat the last entry differently: for source_volume it tests whether the key
  // exists, for the other optionals whether the value is null.
  return record<Imported>(
      "Imported", field("source_id", &Imported::source_id), field("clip_id", &Imported::clip_id),
      field("duration_micros", &Imported::duration_micros),
      field("has_audio", &Imported::has_audio), field("has_video", &Imported::has_video),
      field("width", &Imported::width), field("height", &Imported::height),
      field("fps_num", &Imported::fps_num), field("fps_den", &Imported::fps_den),
      field("color", &Imported::color), field("audio_rate", &Imported::audio_rate),
      field("audio_channels", &Imported::audio_channels),
      field("audio_bitrate", &Imported::audio_bitrate), field("is_noop", &Imported::is_noop),
      field("source_volume", &Imported::source_volume, Absent::Omit));
}
template <class = void>
constexpr auto json_record(RecordTag<Applied>) {
  // A bool has no absent state, so coalesced uses OmitDefault where timeline uses Omit. True
  // writes the key, false leaves it out, and a reader takes the missing key as false.
  return record<Applied>("Applied", field("inverse", &Applied::inverse),
                         field("undo", &Applied::undo),
                         field("timeline", &Applied::timeline, Absent::Omit),
                         field("coalesced", &Applied::coalesced, Absent::OmitDefault));
}
template <class = void>
constexpr auto json_record(RecordTag<ChapterAdded>) {
  return record<ChapterAdded>("ChapterAdded", field("id", &ChapterAdded::id),
                              field("undo", &ChapterAdded::undo));
}
template <class = void>
constexpr auto json_record(RecordTag<Chapters>) {
  return record<Chapters>("Chapters", field("chapters", &Chapters::chapters));
}
template <class = void>
constexpr auto json_record(RecordTag<YoutubeChapters>) {
  return record<YoutubeChapters>("YoutubeChapters", field("text", &YoutubeChapters::text),
                                 field("chapter_count", &YoutubeChapters::chapter_count));
}
template <class = void>
constexpr auto json_record(RecordTag<ExportedChapters>) {
  return record<ExportedChapters>("ExportedChapters", field("path", &ExportedChapters::path));
}
template <class = void>
constexpr auto json_record(RecordTag<ExportedDescription>) {
  return record<ExportedDescription>("ExportedDescription",
                                     field("path", &ExportedDescription::path));
}
template <class = void>
constexpr auto json_record(RecordTag<ClipAdded>) {
  return record<ClipAdded>("ClipAdded", field("id", &ClipAdded::id),
                           field("undo", &ClipAdded::undo));
}
template <class = void>
constexpr auto json_record(RecordTag<Clip>) {
  return record<Clip>("Clip", field("clip", &Clip::clip));
}
template <class = void>
constexpr auto json_record(RecordTag<LabelAdded>) {
  return record<LabelAdded>("LabelAdded", field("id", &LabelAdded::id),
                            field("undo", &LabelAdded::undo));
}
template <class = void>
constexpr auto json_record(RecordTag<LabelsAdded>) {
  return record<LabelsAdded>("LabelsAdded", field("ids", &LabelsAdded::ids),
                             field("undo", &LabelsAdded::undo));
}
template <class = void>
constexpr auto json_record(RecordTag<Labels>) {
  return record<Labels>("Labels", field("labels", &Labels::labels));
}
template <class = void>
constexpr auto json_record(RecordTag<MarkersImported>) {
  return record<MarkersImported>("MarkersImported", field("imported", &MarkersImported::imported),
                                 field("skipped", &MarkersImported::skipped),
                                 field("undo", &MarkersImported::undo));
}
template <class = void>
constexpr auto json_record(RecordTag<EmbeddedMarkerCount>) {
  return record<EmbeddedMarkerCount>("EmbeddedMarkerCount",
                                     field("count", &EmbeddedMarkerCount::count));
}
template <class = void>
constexpr auto json_record(RecordTag<UndoRedo>) {
  return record<UndoRedo>("UndoRedo", field("changed", &UndoRedo::changed),
                          field("undo", &UndoRedo::undo));
}
template <class = void>
constexpr auto json_record(RecordTag<EditMode>) {
  return record<EditMode>("EditMode", field("mode", &EditMode::mode));
}
template <class = void>
constexpr auto json_record(RecordTag<UndoStatus>) {
  return record<UndoStatus>("UndoStatus", field("undo", &UndoStatus::undo));
}
template <class = void>
constexpr auto json_record(RecordTag<TimelineKept>) {
  return record<TimelineKept>("TimelineKept", field("kept", &TimelineKept::kept));
}
template <class = void>
constexpr auto json_record(RecordTag<TranscriptKept>) {
  return record<TranscriptKept>("TranscriptKept", field("kept", &TranscriptKept::kept));
}
template <class = void>
constexpr auto json_record(RecordTag<WordViews>) {
  return record<WordViews>("WordViews", field("views", &WordViews::views));
}
template <class = void>
constexpr auto json_record(RecordTag<Speakers>) {
  return record<Speakers>("Speakers", field("speakers", &Speakers::speakers));
}
template <class = void>
constexpr auto json_record(RecordTag<TranscriptMarkers>) {
  return record<TranscriptMarkers>("TranscriptMarkers",
                                   field("markers", &TranscriptMarkers::markers));
}
template <class = void>
constexpr auto json_record(RecordTag<WordTimeline>) {
  return record<WordTimeline>("WordTimeline", field("words", &WordTimeline::words));
}
template <class = void>
constexpr auto json_record(RecordTag<SearchResults>) {
  return record<SearchResults>("SearchResults", field("matches", &SearchResults::matches));
}
template <class = void>
constexpr auto json_record(RecordTag<Telemetry>) {
  return record<Telemetry>("Telemetry", field("telemetry", &Telemetry::telemetry));
}
template <class = void>
constexpr auto json_record(RecordTag<LoudnessPreset>) {
  return record<LoudnessPreset>("LoudnessPreset", field("target", &LoudnessPreset::target));
}
template <class = void>
constexpr auto json_record(RecordTag<LoudnessSetting>) {
  return record<LoudnessSetting>("LoudnessSetting", field("setting", &LoudnessSetting::setting));
}
template <class = void>
constexpr auto json_record(RecordTag<BurnInSetting>) {
  return record<BurnInSetting>("BurnInSetting", field("setting", &BurnInSetting::setting));
}
template <class = void>
constexpr auto json_record(RecordTag<CaptionStyle>) {
  return record<CaptionStyle>("CaptionStyle", field("style", &CaptionStyle::style));
}
template <class = void>
constexpr auto json_record(RecordTag<CaptionSample>) {
  return record<CaptionSample>("CaptionSample", field("width", &CaptionSample::width),
                               field("height", &CaptionSample::height),
                               field("rgba_base64", &CaptionSample::rgba_base64));
}
template <class = void>
constexpr auto json_record(RecordTag<FpsClampSetting>) {
  return record<FpsClampSetting>("FpsClampSetting", field("setting", &FpsClampSetting::setting));
}
template <class = void>
constexpr auto json_record(RecordTag<AudioConformanceSetting>) {
  return record<AudioConformanceSetting>("AudioConformanceSetting",
                                         field("setting", &AudioConformanceSetting::setting));
}
template <class = void>
constexpr auto json_record(RecordTag<TargetDuration>) {
  return record<TargetDuration>("TargetDuration", field("target_ms", &TargetDuration::target_ms));
}
template <class = void>
constexpr auto json_record(RecordTag<DeliverableMode>) {
  return record<DeliverableMode>("DeliverableMode", field("mode", &DeliverableMode::mode));
}
template <class = void>
constexpr auto json_record(RecordTag<ModeProposalSeen>) {
  return record<ModeProposalSeen>("ModeProposalSeen", field("seen", &ModeProposalSeen::seen));
}
template <class = void>
constexpr auto json_record(RecordTag<FramePresetSetting>) {
  // The key is "position" here and "frame_position" in ProjectSettings, where the value has no
  // enclosing frame record to give it context. The same difference exists for crossfade: "millis"
  // alone, "crossfade_millis" there.
  return record<FramePresetSetting>("FramePresetSetting",
                                    field("frame", &FramePresetSetting::frame),
                                    field("position", &FramePresetSetting::position));
}
template <class = void>
constexpr auto json_record(RecordTag<ViewOverrides>) {
  return record<ViewOverrides>("ViewOverrides", field("overrides", &ViewOverrides::overrides));
}
template <class = void>
constexpr auto json_record(RecordTag<Hotwords>) {
  return record<Hotwords>("Hotwords", field("terms", &Hotwords::terms));
}
template <class = void>
constexpr auto json_record(RecordTag<ProjectLanguage>) {
  return record<ProjectLanguage>("ProjectLanguage", field("language", &ProjectLanguage::language));
}
template <class = void>
constexpr auto json_record(RecordTag<Disclosure>) {
  return record<Disclosure>("Disclosure", field("report", &Disclosure::report));
}
template <class = void>
constexpr auto json_record(RecordTag<DisclosurePhrases>) {
  return record<DisclosurePhrases>("DisclosurePhrases",
                                   field("phrases", &DisclosurePhrases::phrases));
}
template <class = void>
constexpr auto json_record(RecordTag<StandingText>) {
  return record<StandingText>("StandingText", field("text", &StandingText::text));
}
template <class = void>
constexpr auto json_record(RecordTag<LoudnessAdvisoryDismissed>) {
  return record<LoudnessAdvisoryDismissed>("LoudnessAdvisoryDismissed",
                                           field("lufs", &LoudnessAdvisoryDismissed::lufs));
}
template <class = void>
constexpr auto json_record(RecordTag<CrossfadeDuration>) {
  return record<CrossfadeDuration>("CrossfadeDuration",
                                   field("millis", &CrossfadeDuration::millis));
}
template <class = void>
constexpr auto json_record(RecordTag<ProjectSettings>) {
  // None of these entries asks for omission, so all sixteen settings appear in every reply and an
  // unset one is null. A reader can replace its whole settings state from the payload without
  // keeping old values for missing keys.
  return record<ProjectSettings>(
      "ProjectSettings", field("crossfade_millis", &ProjectSettings::crossfade_millis),
      field("loudness", &ProjectSettings::loudness), field("burn_in", &ProjectSettings::burn_in),
      field("caption_style", &ProjectSettings::caption_style),
      field("fps_clamp", &ProjectSettings::fps_clamp), field("cleanup", &ProjectSettings::cleanup),
      field("room_echo", &ProjectSettings::room_echo),
      field("audio_conformance", &ProjectSettings::audio_conformance),
      field("target_ms", &ProjectSettings::target_ms),
      field("deliverable_mode", &ProjectSettings::deliverable_mode),
      field("mode_proposal_seen", &ProjectSettings::mode_proposal_seen),
      field("frame", &ProjectSettings::frame),
      field("frame_position", &ProjectSettings::frame_position),
      field("view_overrides", &ProjectSettings::view_overrides),
      field("project_language", &ProjectSettings::project_language),
      field("loudness_advisory_dismissed_lufs",
            &ProjectSettings::loudness_advisory_dismissed_lufs));
}
template <class = void>
constexpr auto json_record(RecordTag<Transitions>) {
  return record<Transitions>("Transitions", field("transitions", &Transitions::transitions));
}
template <class = void>
constexpr auto json_record(RecordTag<Timeline>) {
  return record<Timeline>("Timeline", field("clips", &Timeline::clips));
}
template <class = void>
constexpr auto json_record(RecordTag<ConnectedClips>) {
  return record<ConnectedClips>("ConnectedClips", field("connected", &ConnectedClips::connected));
}
template <class = void>
constexpr auto json_record(RecordTag<ConnectedClipAdded>) {
  return record<ConnectedClipAdded>("ConnectedClipAdded", field("id", &ConnectedClipAdded::id),
                                    field("lane", &ConnectedClipAdded::lane),
                                    field("undo", &ConnectedClipAdded::undo));
}
template <class = void>
constexpr auto json_record(RecordTag<ConnectedAssetImported>) {
  return record<ConnectedAssetImported>("ConnectedAssetImported",
                                        field("asset", &ConnectedAssetImported::asset));
}
template <class = void>
constexpr auto json_record(RecordTag<ConnectedAssets>) {
  return record<ConnectedAssets>("ConnectedAssets", field("assets", &ConnectedAssets::assets));
}
template <class = void>
constexpr auto json_record(RecordTag<ConnectedAssetRelinked>) {
  return record<ConnectedAssetRelinked>("ConnectedAssetRelinked",
                                        field("asset", &ConnectedAssetRelinked::asset));
}
template <class = void>
constexpr auto json_record(RecordTag<SourceFrameRate>) {
  // Without a rate the two keys are still present, as "fps_num":null,"fps_den":null after the
  // kind.
  return record<SourceFrameRate>("SourceFrameRate", field("fps_num", &SourceFrameRate::fps_num),
                                 field("fps_den", &SourceFrameRate::fps_den));
}
template <class = void>
constexpr auto json_record(RecordTag<PrimarySourcePath>) {
  return record<PrimarySourcePath>("PrimarySourcePath", field("path", &PrimarySourcePath::path));
}
template <class = void>
constexpr auto json_record(RecordTag<PrimarySource>) {
  // The JSON follows the order of this list, while initialization by position follows the struct.
  // The two agree at present, and the compiler does not hold them together.
  return record<PrimarySource>(
      "PrimarySource", field("source_id", &PrimarySource::source_id),
      field("duration_micros", &PrimarySource::duration_micros),
      field("has_audio", &PrimarySource::has_audio), field("has_video", &PrimarySource::has_video),
      field("width", &PrimarySource::width), field("height", &PrimarySource::height),
      field("color", &PrimarySource::color), field("audio_rate", &PrimarySource::audio_rate),
      field("audio_channels", &PrimarySource::audio_channels),
      field("audio_bitrate", &PrimarySource::audio_bitrate));
}
template <class = void>
constexpr auto json_record(RecordTag<Silences>) {
  return record<Silences>("Silences", field("silences", &Silences::silences));
}
template <class = void>
constexpr auto json_record(RecordTag<Takes>) {
  return record<Takes>("Takes", field("groups", &Takes::groups));
}
template <class = void>
constexpr auto json_record(RecordTag<TakesStruck>) {
  return record<TakesStruck>("TakesStruck", field("struck", &TakesStruck::struck),
                             field("undo", &TakesStruck::undo));
}
template <class = void>
constexpr auto json_record(RecordTag<SilencesStruck>) {
  return record<SilencesStruck>("SilencesStruck", field("struck", &SilencesStruck::struck),
                                field("undo", &SilencesStruck::undo));
}
template <class = void>
constexpr auto json_record(RecordTag<FillersStruck>) {
  return record<FillersStruck>("FillersStruck", field("struck", &FillersStruck::struck),
                               field("undo", &FillersStruck::undo));
}
template <class = void>
constexpr auto json_record(RecordTag<MatchesCorrected>) {
  return record<MatchesCorrected>("MatchesCorrected",
                                  field("corrected", &MatchesCorrected::corrected),
                                  field("undo", &MatchesCorrected::undo));
}
template <class = void>
constexpr auto json_record(RecordTag<AudioStreams>) {
  return record<AudioStreams>("AudioStreams", field("streams", &AudioStreams::streams),
                              field("voice_track", &AudioStreams::voice_track));
}
template <class = void>
constexpr auto json_record(RecordTag<VoiceTrack>) {
  return record<VoiceTrack>("VoiceTrack", field("source_id", &VoiceTrack::source_id),
                            field("voice_track", &VoiceTrack::voice_track));
}
template <class = void>
constexpr auto json_record(RecordTag<VoiceSuggestion>) {
  return record<VoiceSuggestion>("VoiceSuggestion", field("suggested", &VoiceSuggestion::suggested),
                                 field("scores", &VoiceSuggestion::scores));
}
template <class = void>
constexpr auto json_record(RecordTag<AuditionClip>) {
  return record<AuditionClip>("AuditionClip", field("wav_base64", &AuditionClip::wav_base64),
                              field("sample_rate", &AuditionClip::sample_rate),
                              field("windows", &AuditionClip::windows));
}
template <class = void>
constexpr auto json_record(RecordTag<Reactions>) {
  return record<Reactions>("Reactions", field("candidates", &Reactions::candidates));
}
template <class = void>
constexpr auto json_record(RecordTag<WaveformPeaks>) {
  // Each peak is written as a JSON number, so the size of this reply grows with the number of
  // peaks.
  return record<WaveformPeaks>("WaveformPeaks", field("peaks", &WaveformPeaks::peaks),
                               field("sample_rate", &WaveformPeaks::sample_rate),
                               field("frames", &WaveformPeaks::frames));
}
template <class = void>
constexpr auto json_record(RecordTag<Transcribed>) {
  return record<Transcribed>("Transcribed", field("word_count", &Transcribed::word_count),
                             field("non_speech_count", &Transcribed::non_speech_count),
                             field("detected_language", &Transcribed::detected_language));
}
template <class = void>
constexpr auto json_record(RecordTag<LanguageNotCovered>) {
  return record<LanguageNotCovered>(
      "LanguageNotCovered", field("detected_language", &LanguageNotCovered::detected_language),
      field("model_id", &LanguageNotCovered::model_id),
      field("suggested_model_id", &LanguageNotCovered::suggested_model_id));
}
template <class = void>
constexpr auto json_record(RecordTag<Diarized>) {
  return record<Diarized>("Diarized", field("word_count", &Diarized::word_count),
                          field("speaker_count", &Diarized::speaker_count),
                          field("requested_speaker_count", &Diarized::requested_speaker_count),
                          field("carried_labels", &Diarized::carried_labels));
}
template <class = void>
constexpr auto json_record(RecordTag<Exported>) {
  return record<Exported>("Exported", field("path", &Exported::path),
                          field("duration_micros", &Exported::duration_micros),
                          field("sample_rate", &Exported::sample_rate),
                          field("channels", &Exported::channels),
                          field("loudness", &Exported::loudness),
                          field("chapters_embedded", &Exported::chapters_embedded));
}
template <class = void>
constexpr auto json_record(RecordTag<LoudnessMeasured>) {
  return record<LoudnessMeasured>("LoudnessMeasured", field("report", &LoudnessMeasured::report));
}
template <class = void>
constexpr auto json_record(RecordTag<AudioAnalyzed>) {
  return record<AudioAnalyzed>("AudioAnalyzed", field("analysis", &AudioAnalyzed::analysis));
}
template <class = void>
constexpr auto json_record(RecordTag<AudioAuditioned>) {
  return record<AudioAuditioned>("AudioAuditioned", field("audition", &AudioAuditioned::audition));
}
template <class = void>
constexpr auto json_record(RecordTag<ExportedVideo>) {
  return record<ExportedVideo>("ExportedVideo", field("path", &ExportedVideo::path),
                               field("duration_micros", &ExportedVideo::duration_micros),
                               field("video_frames", &ExportedVideo::video_frames),
                               field("has_audio", &ExportedVideo::has_audio),
                               field("loudness", &ExportedVideo::loudness));
}
template <class = void>
constexpr auto json_record(RecordTag<SafeAreas>) {
  // The key "union" cannot be a member name, as it is a C++ keyword, hence union_area in the
  // struct. This is the place where the JSON name is restored.
  return record<SafeAreas>("SafeAreas", field("canvas_width", &SafeAreas::canvas_width),
                           field("canvas_height", &SafeAreas::canvas_height),
                           field("union", &SafeAreas::union_area),
                           field("tiktok", &SafeAreas::tiktok), field("reels", &SafeAreas::reels),
                           field("shorts", &SafeAreas::shorts));
}
template <class = void>
constexpr auto json_record(RecordTag<FramePositionSuggested>) {
  return record<FramePositionSuggested>(
      "FramePositionSuggested", field("position", &FramePositionSuggested::position),
      field("face_detected", &FramePositionSuggested::face_detected));
}
template <class = void>
constexpr auto json_record(RecordTag<FacesDetected>) {
  return record<FacesDetected>("FacesDetected", field("faces", &FacesDetected::faces),
                               field("src_width", &FacesDetected::src_width),
                               field("src_height", &FacesDetected::src_height));
}
template <class = void>
constexpr auto json_record(RecordTag<ClipZoomAnalyzed>) {
  return record<ClipZoomAnalyzed>(
      "ClipZoomAnalyzed", field("eligible", &ClipZoomAnalyzed::eligible),
      field("reason", &ClipZoomAnalyzed::reason), field("anchor", &ClipZoomAnalyzed::anchor),
      field("max_percent", &ClipZoomAnalyzed::max_percent));
}
template <class = void>
constexpr auto json_record(RecordTag<ExportedTimeline>) {
  return record<ExportedTimeline>("ExportedTimeline", field("path", &ExportedTimeline::path));
}
template <class = void>
constexpr auto json_record(RecordTag<ExportedCaptions>) {
  return record<ExportedCaptions>("ExportedCaptions", field("path", &ExportedCaptions::path));
}
template <class = void>
constexpr auto json_record(RecordTag<RetiredModelsPruned>) {
  return record<RetiredModelsPruned>("RetiredModelsPruned",
                                     field("removed", &RetiredModelsPruned::removed),
                                     field("errors", &RetiredModelsPruned::errors));
}
template <class = void>
constexpr auto json_record(RecordTag<ModelStatus>) {
  // The status is written by the JSON description of vc::ModelStatus; the equally named record
  // described here is the enclosing payload.
  return record<ModelStatus>("ModelStatus", field("model_id", &ModelStatus::model_id),
                             field("status", &ModelStatus::status),
                             field("bytes_downloaded", &ModelStatus::bytes_downloaded));
}
template <class = void>
constexpr auto json_record(RecordTag<ModelStatuses>) {
  return record<ModelStatuses>("ModelStatuses", field("statuses", &ModelStatuses::statuses));
}
template <class = void>
constexpr auto json_record(RecordTag<PlaybackClock>) {
  return record<PlaybackClock>("PlaybackClock", field("position_num", &PlaybackClock::position_num),
                               field("position_den", &PlaybackClock::position_den),
                               field("playing", &PlaybackClock::playing));
}
template <class = void>
constexpr auto json_record(RecordTag<ModelDownloaded>) {
  return record<ModelDownloaded>("ModelDownloaded", field("model_id", &ModelDownloaded::model_id));
}

}  // namespace replies

// Expands one table row to a variant alternative. The index and kind are ignored here, so the
// position in the variant comes from the order of the rows; reply.cpp checks that the written
// index agrees with it.
#define VC_REPLY_ALTERNATIVE(index, name, kind) replies::name,
// The last row needs its own macro because a template argument list cannot end with a comma.
#define VC_REPLY_LAST_ALTERNATIVE(index, name, kind) replies::name
// The variant of the reply kinds. Like Op's (op.h), its copies, moves,
// destruction and comparison are built once, in reply.cpp.
struct Reply : std::variant<VC_REPLY_KINDS(VC_REPLY_ALTERNATIVE, VC_REPLY_LAST_ALTERNATIVE)> {
  using Variant = std::variant<VC_REPLY_KINDS(VC_REPLY_ALTERNATIVE, VC_REPLY_LAST_ALTERNATIVE)>;
  using Variant::Variant;
  // The inherited constructors do not include the default one, and the copy constructor declared
  // next keeps the compiler from adding it, so it is requested here. It holds a
  // default-constructed record of the table's first row, as std::variant does.
  Reply() = default;
  // The definition starts from a default Variant and then has the other reply's alternative
  // rebuilt in it, so the record of the first row has to stay default-constructible.
  Reply(const Reply& other);
  // Declaring the copy operations and the destructor suppresses the implicit moves. Without this
  // line a returned Reply would be copied, with its strings and lists. The noexcept follows the
  // base, which lets a std::vector move its elements when it grows; the definition in reply.cpp
  // has to repeat the same condition.
  Reply(Reply&& other) noexcept(std::is_nothrow_move_constructible_v<Variant>);
  Reply& operator=(const Reply& other);
  Reply& operator=(Reply&& other) noexcept(std::is_nothrow_move_assignable_v<Variant>);
  ~Reply();
  // Replies of different kinds are unequal even when their contents match, as with a TimelineKept
  // and a TranscriptKept that hold the same summary.
  bool operator==(const Reply& other) const;
};
#undef VC_REPLY_ALTERNATIVE
#undef VC_REPLY_LAST_ALTERNATIVE

}  // namespace vc

// The standard traits are defined for std::variant itself and do not accept a class derived from
// it. These two specializations pass the question on to the base. They have to follow the complete
// Reply and come before the first use, which is kReplyKindCount below.
template <>
struct std::variant_size<vc::Reply> : std::variant_size<vc::Reply::Variant> {};
template <size_t I>
struct std::variant_alternative<I, vc::Reply> : std::variant_alternative<I, vc::Reply::Variant> {};

namespace vc {

// Counted from the variant, so a new table row changes it without an edit here.
inline constexpr size_t kReplyKindCount = std::variant_size_v<Reply>;

// Turns a row into a pair of the record's name as text and its kind: #name makes a string literal
// of the identifier.
#define VC_REPLY_NAME(index, name, kind) {#name, kind},
// Connects each alternative with the tag written for it. The names come from the same table, in
// the same order, as the alternatives of Reply, so entry i belongs to the record at index i. A
// list written by hand could drift and label a payload with the kind of another record.
constexpr auto json_tagged(TaggedTag<Reply>) {
  constexpr VariantName kNames[] = {VC_REPLY_KINDS(VC_REPLY_NAME, VC_REPLY_NAME)};
  return tagged<Reply>("Reply", "kind", kNames);
}
#undef VC_REPLY_NAME

// Appends the reply object as the next value of the writer.
void serialize_reply(const Reply& reply, JsonWriter& writer);

// The envelope text: {"id":7,"status":"ok","payload":{...}} or
// {"id":7,"status":"err","error":{"code":...,"message":...}}, written in one
// pass into one buffer.
std::string write_ipc_reply(uint64_t id, const ReplyOutcome& outcome);

// A step's reply as a row's outcome.
template <class R>
[[nodiscard]] ReplyOutcome reply_outcome(std::expected<R, IpcError> result) {
  // The check has to come first, because reading *result while it holds an error is undefined. The
  // error is moved on unchanged, so the step's code and message reach the envelope.
  if (!result) return std::unexpected(std::move(result.error()));
  // *result is an lvalue, so without the move the record would be copied, which is costly for long
  // lists and embedded audio. The record's type then selects the alternative of Reply, so R has to
  // be one of the reply records.
  return std::move(*result);
}

// What the dispatcher answers one request with (dispatcher.h).
struct DispatchResult {
  uint64_t id = 0;  // the request's, unchanged
  // A default-constructed outcome holds a value, not an error. If it is not assigned,
  // write_ipc_reply reports "ok" with an empty record of the first kind, so each path has to set
  // it.
  ReplyOutcome outcome;
};

}  // namespace vc
