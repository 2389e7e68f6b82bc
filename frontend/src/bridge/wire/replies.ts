// The reply kinds the page reads, one interface each, with the top-level
// fields the engine writes. Nested records are plain JSON until a screen
// needs them typed.
import type { JsonObject, JsonValue } from './json';

export interface UndoState {
  can_undo: boolean;
  can_redo: boolean;
}

export interface AckReply {
  kind: 'ack';
}

export interface SavedAsReply {
  kind: 'savedAs';
  path: string;
}

export interface ImportImpactReply {
  kind: 'importImpact';
  same_source: boolean;
  has_work: boolean;
  has_transcript: boolean;
  edit_count: number;
  current_source_path: string | null;
}

export interface ImportedReply {
  kind: 'imported';
  source_id: number;
  clip_id: number;
  duration_micros: number;
  has_audio: boolean;
  has_video: boolean;
  width: number | null;
  height: number | null;
  fps_num: number | null;
  fps_den: number | null;
  color: string | null;
  audio_rate: number | null;
  audio_channels: number | null;
  audio_bitrate: number | null;
  is_noop: boolean;
}

// The timeline part of an applied reply, when the command changed the timeline.
export interface TimelineSnapshot {
  recorded: JsonObject;
  clipIds: number[];
  clips: JsonValue[];
}

export interface AppliedReply {
  kind: 'applied';
  inverse: JsonObject;
  undo: UndoState;
  timeline?: TimelineSnapshot;
  coalesced?: boolean;
}

export interface ChapterAddedReply {
  kind: 'chapterAdded';
  id: number;
  undo: UndoState;
}

export interface ChaptersReply {
  kind: 'chapters';
  chapters: JsonValue[];
}

export interface YoutubeChaptersReply {
  kind: 'youtubeChapters';
  text: string;
  chapter_count: number;
}

export interface ExportedChaptersReply {
  kind: 'exportedChapters';
  path: string;
}

export interface ExportedDescriptionReply {
  kind: 'exportedDescription';
  path: string | null;
}

export interface ClipAddedReply {
  kind: 'clipAdded';
  id: number;
  undo: UndoState;
}

export interface ClipReply {
  kind: 'clip';
  clip: JsonValue;
}

export interface LabelAddedReply {
  kind: 'labelAdded';
  id: number;
  undo: UndoState;
}

export interface LabelsAddedReply {
  kind: 'labelsAdded';
  ids: JsonValue[];
  undo: UndoState;
}

export interface LabelsReply {
  kind: 'labels';
  labels: JsonValue[];
}

export interface MarkersImportedReply {
  kind: 'markersImported';
  imported: number;
  skipped: number;
  undo: UndoState;
}

export interface EmbeddedMarkerCountReply {
  kind: 'embeddedMarkerCount';
  count: number;
}

export interface UndoRedoReply {
  kind: 'undoRedo';
  changed: boolean;
  undo: UndoState;
}

export interface WordViewsReply {
  kind: 'wordViews';
  views: JsonValue[];
}

export interface SpeakersReply {
  kind: 'speakers';
  speakers: JsonValue[];
}

export interface WordTimelineReply {
  kind: 'wordTimeline';
  words: JsonValue[];
}

export interface CaptionSampleReply {
  kind: 'captionSample';
  width: number;
  height: number;
  rgba_base64: string;
}

export interface HotwordsReply {
  kind: 'hotwords';
  terms: string | null;
}

export interface DisclosureReply {
  kind: 'disclosure';
  report: JsonObject;
}

export interface DisclosurePhrasesReply {
  kind: 'disclosurePhrases';
  phrases: string | null;
}

export interface StandingTextReply {
  kind: 'standingText';
  text: string | null;
}

export interface ProjectSettingsReply {
  kind: 'projectSettings';
  crossfade_millis: number;
  loudness: JsonObject;
  burn_in: JsonObject;
  caption_style: JsonObject;
  fps_clamp: number | null;
  cleanup: JsonValue;
  room_echo: JsonValue;
  audio_conformance: JsonObject;
  target_ms: number | null;
  deliverable_mode: string | null;
  mode_proposal_seen: boolean;
  frame: string | null;
  frame_position: number | null;
  view_overrides: string | null;
  project_language: string | null;
  loudness_advisory_dismissed_lufs: number | null;
}

export interface TimelineReply {
  kind: 'timeline';
  clips: JsonValue[];
}

export interface ConnectedClipsReply {
  kind: 'connectedClips';
  connected: JsonValue[];
}

export interface ConnectedClipAddedReply {
  kind: 'connectedClipAdded';
  id: number;
  lane: number;
  undo: UndoState;
}

export interface ConnectedAssetImportedReply {
  kind: 'connectedAssetImported';
  asset: JsonObject;
}

export interface ConnectedAssetsReply {
  kind: 'connectedAssets';
  assets: JsonValue[];
}

export interface ConnectedAssetRelinkedReply {
  kind: 'connectedAssetRelinked';
  asset: JsonObject;
}

export interface SourceFrameRateReply {
  kind: 'sourceFrameRate';
  fps_num: number | null;
  fps_den: number | null;
}

export interface PrimarySourcePathReply {
  kind: 'primarySourcePath';
  path: string | null;
}

export interface PrimarySourceReply {
  kind: 'primarySource';
  source_id: number | null;
  duration_micros: number | null;
  has_audio: boolean | null;
  has_video: boolean | null;
  width: number | null;
  height: number | null;
  color: string | null;
  audio_rate: number | null;
  audio_channels: number | null;
  audio_bitrate: number | null;
}

export interface TakesReply {
  kind: 'takes';
  groups: JsonValue[];
}

export interface TakesStruckReply {
  kind: 'takesStruck';
  struck: number;
  undo: UndoState;
}

export interface SilencesStruckReply {
  kind: 'silencesStruck';
  struck: number;
  undo: UndoState;
}

export interface FillersStruckReply {
  kind: 'fillersStruck';
  struck: number;
  undo: UndoState;
}

export interface MatchesCorrectedReply {
  kind: 'matchesCorrected';
  corrected: number;
  undo: UndoState;
}

export interface AudioStreamsReply {
  kind: 'audioStreams';
  streams: JsonValue[];
  voice_track: number | null;
}

export interface VoiceTrackReply {
  kind: 'voiceTrack';
  source_id: number;
  voice_track: number | null;
}

export interface VoiceSuggestionReply {
  kind: 'voiceSuggestion';
  suggested: number | null;
  scores: JsonValue[];
}

export interface AuditionClipReply {
  kind: 'auditionClip';
  wav_base64: string;
  sample_rate: number;
  windows: JsonValue[];
}

export interface ReactionsReply {
  kind: 'reactions';
  candidates: JsonValue[];
}

export interface WaveformPeaksReply {
  kind: 'waveformPeaks';
  peaks: JsonValue[];
  sample_rate: number;
  frames: number;
}

export interface TranscribedReply {
  kind: 'transcribed';
  word_count: number;
  non_speech_count: number;
  detected_language: string | null;
}

export interface LanguageNotCoveredReply {
  kind: 'languageNotCovered';
  detected_language: string;
  model_id: string;
  suggested_model_id: string | null;
}

export interface DiarizedReply {
  kind: 'diarized';
  word_count: number;
  speaker_count: number;
  requested_speaker_count: number | null;
  carried_labels: number;
}

export interface ExportedReply {
  kind: 'exported';
  path: string;
  duration_micros: number;
  sample_rate: number;
  channels: number;
  loudness: JsonValue;
  chapters_embedded: number;
}

export interface LoudnessMeasuredReply {
  kind: 'loudnessMeasured';
  report: JsonObject;
}

export interface AudioAnalyzedReply {
  kind: 'audioAnalyzed';
  analysis: JsonObject;
}

export interface AudioAuditionedReply {
  kind: 'audioAuditioned';
  audition: JsonObject;
}

export interface ExportedVideoReply {
  kind: 'exportedVideo';
  path: string;
  duration_micros: number;
  video_frames: number;
  has_audio: boolean;
  loudness: JsonValue;
}

export interface SafeAreasReply {
  kind: 'safeAreas';
  canvas_width: number;
  canvas_height: number;
  union: JsonObject;
  tiktok: JsonObject;
  reels: JsonObject;
  shorts: JsonObject;
}

export interface FramePositionSuggestedReply {
  kind: 'framePositionSuggested';
  position: number;
  face_detected: boolean;
}

export interface FacesDetectedReply {
  kind: 'facesDetected';
  faces: JsonValue[];
  src_width: number;
  src_height: number;
}

export interface ClipZoomAnalyzedReply {
  kind: 'clipZoomAnalyzed';
  eligible: boolean;
  reason: string | null;
  anchor: JsonValue;
  max_percent: number | null;
}

export interface ExportedTimelineReply {
  kind: 'exportedTimeline';
  path: string;
}

export interface ExportedCaptionsReply {
  kind: 'exportedCaptions';
  path: string;
}

export interface RetiredModelsPrunedReply {
  kind: 'retiredModelsPruned';
  removed: JsonValue[];
  errors: JsonValue[];
}

export interface ModelStatusReply {
  kind: 'modelStatus';
  model_id: string;
  status: string;
  bytes_downloaded: number | null;
}

export interface ModelStatusesReply {
  kind: 'modelStatuses';
  statuses: JsonValue[];
}

export interface PlaybackClockReply {
  kind: 'playbackClock';
  position_num: number;
  position_den: number;
  playing: boolean;
}

export interface ModelDownloadedReply {
  kind: 'modelDownloaded';
  model_id: string;
}

export interface ReplyMap {
  ack: AckReply;
  savedAs: SavedAsReply;
  importImpact: ImportImpactReply;
  imported: ImportedReply;
  applied: AppliedReply;
  chapterAdded: ChapterAddedReply;
  chapters: ChaptersReply;
  youtubeChapters: YoutubeChaptersReply;
  exportedChapters: ExportedChaptersReply;
  exportedDescription: ExportedDescriptionReply;
  clipAdded: ClipAddedReply;
  clip: ClipReply;
  labelAdded: LabelAddedReply;
  labelsAdded: LabelsAddedReply;
  labels: LabelsReply;
  markersImported: MarkersImportedReply;
  embeddedMarkerCount: EmbeddedMarkerCountReply;
  undoRedo: UndoRedoReply;
  wordViews: WordViewsReply;
  speakers: SpeakersReply;
  wordTimeline: WordTimelineReply;
  captionSample: CaptionSampleReply;
  hotwords: HotwordsReply;
  disclosure: DisclosureReply;
  disclosurePhrases: DisclosurePhrasesReply;
  standingText: StandingTextReply;
  projectSettings: ProjectSettingsReply;
  timeline: TimelineReply;
  connectedClips: ConnectedClipsReply;
  connectedClipAdded: ConnectedClipAddedReply;
  connectedAssetImported: ConnectedAssetImportedReply;
  connectedAssets: ConnectedAssetsReply;
  connectedAssetRelinked: ConnectedAssetRelinkedReply;
  sourceFrameRate: SourceFrameRateReply;
  primarySourcePath: PrimarySourcePathReply;
  primarySource: PrimarySourceReply;
  takes: TakesReply;
  takesStruck: TakesStruckReply;
  silencesStruck: SilencesStruckReply;
  fillersStruck: FillersStruckReply;
  matchesCorrected: MatchesCorrectedReply;
  audioStreams: AudioStreamsReply;
  voiceTrack: VoiceTrackReply;
  voiceSuggestion: VoiceSuggestionReply;
  auditionClip: AuditionClipReply;
  reactions: ReactionsReply;
  waveformPeaks: WaveformPeaksReply;
  transcribed: TranscribedReply;
  languageNotCovered: LanguageNotCoveredReply;
  diarized: DiarizedReply;
  exported: ExportedReply;
  loudnessMeasured: LoudnessMeasuredReply;
  audioAnalyzed: AudioAnalyzedReply;
  audioAuditioned: AudioAuditionedReply;
  exportedVideo: ExportedVideoReply;
  safeAreas: SafeAreasReply;
  framePositionSuggested: FramePositionSuggestedReply;
  facesDetected: FacesDetectedReply;
  clipZoomAnalyzed: ClipZoomAnalyzedReply;
  exportedTimeline: ExportedTimelineReply;
  exportedCaptions: ExportedCaptionsReply;
  retiredModelsPruned: RetiredModelsPrunedReply;
  modelStatus: ModelStatusReply;
  modelStatuses: ModelStatusesReply;
  playbackClock: PlaybackClockReply;
  modelDownloaded: ModelDownloadedReply;
}

export type ReplyKind = keyof ReplyMap;
export type Reply = ReplyMap[ReplyKind];

// The fields every reply of a kind carries; a reply without one of them is not read.
export const replyFields: { readonly [K in ReplyKind]: readonly Exclude<keyof ReplyMap[K], 'kind'>[] } = {
  ack: [],
  savedAs: ['path'],
  importImpact: ['same_source', 'has_work', 'has_transcript', 'edit_count', 'current_source_path'],
  imported: ['source_id', 'clip_id', 'duration_micros', 'has_audio', 'has_video', 'width', 'height', 'fps_num', 'fps_den', 'color', 'audio_rate', 'audio_channels', 'audio_bitrate', 'is_noop'],
  applied: ['inverse', 'undo'],
  chapterAdded: ['id', 'undo'],
  chapters: ['chapters'],
  youtubeChapters: ['text', 'chapter_count'],
  exportedChapters: ['path'],
  exportedDescription: ['path'],
  clipAdded: ['id', 'undo'],
  clip: ['clip'],
  labelAdded: ['id', 'undo'],
  labelsAdded: ['ids', 'undo'],
  labels: ['labels'],
  markersImported: ['imported', 'skipped', 'undo'],
  embeddedMarkerCount: ['count'],
  undoRedo: ['changed', 'undo'],
  wordViews: ['views'],
  speakers: ['speakers'],
  wordTimeline: ['words'],
  captionSample: ['width', 'height', 'rgba_base64'],
  hotwords: ['terms'],
  disclosure: ['report'],
  disclosurePhrases: ['phrases'],
  standingText: ['text'],
  projectSettings: ['crossfade_millis', 'loudness', 'burn_in', 'caption_style', 'fps_clamp', 'cleanup', 'room_echo', 'audio_conformance', 'target_ms', 'deliverable_mode', 'mode_proposal_seen', 'frame', 'frame_position', 'view_overrides', 'project_language', 'loudness_advisory_dismissed_lufs'],
  timeline: ['clips'],
  connectedClips: ['connected'],
  connectedClipAdded: ['id', 'lane', 'undo'],
  connectedAssetImported: ['asset'],
  connectedAssets: ['assets'],
  connectedAssetRelinked: ['asset'],
  sourceFrameRate: ['fps_num', 'fps_den'],
  primarySourcePath: ['path'],
  primarySource: ['source_id', 'duration_micros', 'has_audio', 'has_video', 'width', 'height', 'color', 'audio_rate', 'audio_channels', 'audio_bitrate'],
  takes: ['groups'],
  takesStruck: ['struck', 'undo'],
  silencesStruck: ['struck', 'undo'],
  fillersStruck: ['struck', 'undo'],
  matchesCorrected: ['corrected', 'undo'],
  audioStreams: ['streams', 'voice_track'],
  voiceTrack: ['source_id', 'voice_track'],
  voiceSuggestion: ['suggested', 'scores'],
  auditionClip: ['wav_base64', 'sample_rate', 'windows'],
  reactions: ['candidates'],
  waveformPeaks: ['peaks', 'sample_rate', 'frames'],
  transcribed: ['word_count', 'non_speech_count', 'detected_language'],
  languageNotCovered: ['detected_language', 'model_id', 'suggested_model_id'],
  diarized: ['word_count', 'speaker_count', 'requested_speaker_count', 'carried_labels'],
  exported: ['path', 'duration_micros', 'sample_rate', 'channels', 'loudness', 'chapters_embedded'],
  loudnessMeasured: ['report'],
  audioAnalyzed: ['analysis'],
  audioAuditioned: ['audition'],
  exportedVideo: ['path', 'duration_micros', 'video_frames', 'has_audio', 'loudness'],
  safeAreas: ['canvas_width', 'canvas_height', 'union', 'tiktok', 'reels', 'shorts'],
  framePositionSuggested: ['position', 'face_detected'],
  facesDetected: ['faces', 'src_width', 'src_height'],
  clipZoomAnalyzed: ['eligible', 'reason', 'anchor', 'max_percent'],
  exportedTimeline: ['path'],
  exportedCaptions: ['path'],
  retiredModelsPruned: ['removed', 'errors'],
  modelStatus: ['model_id', 'status', 'bytes_downloaded'],
  modelStatuses: ['statuses'],
  playbackClock: ['position_num', 'position_den', 'playing'],
  modelDownloaded: ['model_id'],
};

// The kinds only operations the page never sends answer with.
export const unreadReplyKinds = [
  'accelerationReport',
  'editMode',
  'undoStatus',
  'timelineKept',
  'transcriptKept',
  'transcriptMarkers',
  'searchResults',
  'telemetry',
  'loudnessPreset',
  'loudnessSetting',
  'burnInSetting',
  'captionStyle',
  'fpsClampSetting',
  'audioConformanceSetting',
  'targetDuration',
  'deliverableMode',
  'modeProposalSeen',
  'framePresetSetting',
  'viewOverrides',
  'projectLanguage',
  'loudnessAdvisoryDismissed',
  'crossfadeDuration',
  'transitions',
  'silences',
] as const;
