// The table of the reply kinds (reply.h describes them), their declarations
// and what one request ends with, for the headers that name a reply without
// reading, writing or holding one.
#pragma once

#include <expected>

#include "core/ipc/ipc_error.h"

// index, record in vc::replies, kind name; declaration order. The last row is
// given to LAST so that lists built from the table need no trailing comma.
#define VC_REPLY_KINDS(X, LAST)                                 \
  X(0, Ack, "ack")                                              \
  X(1, AccelerationReport, "accelerationReport")                \
  X(2, SavedAs, "savedAs")                                      \
  X(3, ImportImpact, "importImpact")                            \
  X(4, Imported, "imported")                                    \
  X(5, Applied, "applied")                                      \
  X(6, ChapterAdded, "chapterAdded")                            \
  X(7, Chapters, "chapters")                                    \
  X(8, YoutubeChapters, "youtubeChapters")                      \
  X(9, ExportedChapters, "exportedChapters")                    \
  X(10, ExportedDescription, "exportedDescription")             \
  X(11, ClipAdded, "clipAdded")                                 \
  X(12, Clip, "clip")                                           \
  X(13, LabelAdded, "labelAdded")                               \
  X(14, LabelsAdded, "labelsAdded")                             \
  X(15, Labels, "labels")                                       \
  X(16, MarkersImported, "markersImported")                     \
  X(17, EmbeddedMarkerCount, "embeddedMarkerCount")             \
  X(18, UndoRedo, "undoRedo")                                   \
  X(19, EditMode, "editMode")                                   \
  X(20, UndoStatus, "undoStatus")                               \
  X(21, TimelineKept, "timelineKept")                           \
  X(22, TranscriptKept, "transcriptKept")                       \
  X(23, WordViews, "wordViews")                                 \
  X(24, Speakers, "speakers")                                   \
  X(25, TranscriptMarkers, "transcriptMarkers")                 \
  X(26, WordTimeline, "wordTimeline")                           \
  X(27, SearchResults, "searchResults")                         \
  X(28, Telemetry, "telemetry")                                 \
  X(29, LoudnessPreset, "loudnessPreset")                       \
  X(30, LoudnessSetting, "loudnessSetting")                     \
  X(31, BurnInSetting, "burnInSetting")                         \
  X(32, CaptionStyle, "captionStyle")                           \
  X(33, CaptionSample, "captionSample")                         \
  X(34, FpsClampSetting, "fpsClampSetting")                     \
  X(35, AudioConformanceSetting, "audioConformanceSetting")     \
  X(36, TargetDuration, "targetDuration")                       \
  X(37, DeliverableMode, "deliverableMode")                     \
  X(38, ModeProposalSeen, "modeProposalSeen")                   \
  X(39, FramePresetSetting, "framePresetSetting")               \
  X(40, ViewOverrides, "viewOverrides")                         \
  X(41, Hotwords, "hotwords")                                   \
  X(42, ProjectLanguage, "projectLanguage")                     \
  X(43, Disclosure, "disclosure")                               \
  X(44, DisclosurePhrases, "disclosurePhrases")                 \
  X(45, StandingText, "standingText")                           \
  X(46, LoudnessAdvisoryDismissed, "loudnessAdvisoryDismissed") \
  X(47, CrossfadeDuration, "crossfadeDuration")                 \
  X(48, ProjectSettings, "projectSettings")                     \
  X(49, Transitions, "transitions")                             \
  X(50, Timeline, "timeline")                                   \
  X(51, ConnectedClips, "connectedClips")                       \
  X(52, ConnectedClipAdded, "connectedClipAdded")               \
  X(53, ConnectedAssetImported, "connectedAssetImported")       \
  X(54, ConnectedAssets, "connectedAssets")                     \
  X(55, ConnectedAssetRelinked, "connectedAssetRelinked")       \
  X(56, SourceFrameRate, "sourceFrameRate")                     \
  X(57, PrimarySourcePath, "primarySourcePath")                 \
  X(58, PrimarySource, "primarySource")                         \
  X(59, Silences, "silences")                                   \
  X(60, Takes, "takes")                                         \
  X(61, TakesStruck, "takesStruck")                             \
  X(62, SilencesStruck, "silencesStruck")                       \
  X(63, FillersStruck, "fillersStruck")                         \
  X(64, MatchesCorrected, "matchesCorrected")                   \
  X(65, AudioStreams, "audioStreams")                           \
  X(66, VoiceTrack, "voiceTrack")                               \
  X(67, VoiceSuggestion, "voiceSuggestion")                     \
  X(68, AuditionClip, "auditionClip")                           \
  X(69, Reactions, "reactions")                                 \
  X(70, WaveformPeaks, "waveformPeaks")                         \
  X(71, Transcribed, "transcribed")                             \
  X(72, LanguageNotCovered, "languageNotCovered")               \
  X(73, Diarized, "diarized")                                   \
  X(74, Exported, "exported")                                   \
  X(75, LoudnessMeasured, "loudnessMeasured")                   \
  X(76, AudioAnalyzed, "audioAnalyzed")                         \
  X(77, AudioAuditioned, "audioAuditioned")                     \
  X(78, ExportedVideo, "exportedVideo")                         \
  X(79, SafeAreas, "safeAreas")                                 \
  X(80, FramePositionSuggested, "framePositionSuggested")       \
  X(81, FacesDetected, "facesDetected")                         \
  X(82, ClipZoomAnalyzed, "clipZoomAnalyzed")                   \
  X(83, ExportedTimeline, "exportedTimeline")                   \
  X(84, ExportedCaptions, "exportedCaptions")                   \
  X(85, RetiredModelsPruned, "retiredModelsPruned")             \
  X(86, ModelStatus, "modelStatus")                             \
  X(87, ModelStatuses, "modelStatuses")                         \
  X(88, PlaybackClock, "playbackClock")                         \
  LAST(89, ModelDownloaded, "modelDownloaded")

namespace vc {

// Keeps the reply kinds in one macro table that other code expands with macros of its own, so
// lists built from it stay in step. VC_REPLY_KINDS calls X for rows 0 to 88 and LAST for row 89,
// each with an index, a struct name and a kind string. A new row goes at the end with the next
// index and takes over LAST, while the old last row changes to X and gains a line continuation.
// Reply is only declared here, which is enough for the ReplyOutcome alias, but code that creates
// or reads an outcome needs Reply's full definition first.
struct Reply;

namespace replies {
// Turns one row into a forward declaration: X(0, Ack, "ack") becomes struct Ack; and the index and
// kind string are dropped. The macro must still take all three parameters, because the table
// passes three arguments for each row. The semicolon is part of the macro, since the table puts
// nothing between its rows. The macro is undefined straight after use, so it does not reach the
// files that include this header, whereas VC_REPLY_KINDS stays defined for them to expand again.
#define VC_REPLY_DECLARATION(index, name, kind) struct name;
// The same macro serves as X and LAST because a declaration ends in a semicolon on the last row
// too. A comma-separated list would instead pass two macros, one writing the name with a comma and
// one without. This expands to ninety declarations, from Ack to ModelDownloaded, so a new row is
// declared here without further edits, but its struct still has to be defined in vc::replies under
// the same name. Until a definition is included the types are incomplete: pointers, references and
// function declarations may name them, but holding one by value or reading a member does not
// compile.
VC_REPLY_KINDS(VC_REPLY_DECLARATION, VC_REPLY_DECLARATION)
#undef VC_REPLY_DECLARATION
}  // namespace replies

// What one request ended with.
using ReplyOutcome = std::expected<Reply, IpcError>;

}  // namespace vc
