// The fields of every engine operation the page sends, by operation name, as
// they stand beside "id" and "op" in the request. An optional field may be
// left out; nested records are plain JSON until a screen needs them typed.
import type { JsonObject } from './json';

export type EditOrigin = 'text' | 'timeline' | 'api';
export interface Rational {
  num: number;
  den: number;
}
// An edit command: {"kind": "DeleteWords", "words": [...]} and its kin.
export type EditCommand = { kind: string } & JsonObject;
export type FramePreset = 'vertical916' | 'square11';
export type DeliverableMode = 'podcast' | 'longform' | 'shortform';
export type ScanKind = 'reactions' | 'takes' | 'analysis' | (string & {});
export interface LoudnessTarget extends JsonObject {
  preset: string;
}
// The one-of settings: {"mode": "off"}, {"mode": "on"}, {"mode": "custom", ...}.
export interface ModeSetting extends JsonObject {
  mode: string;
}
export interface AuditionTreatment {
  loudness?: LoudnessTarget | null;
  cleanup?: boolean;
  room_echo?: boolean;
}

interface Path {
  path: string;
}
interface Origin {
  origin?: EditOrigin;
}
interface Source {
  source_id: number;
}
interface AudioTrack {
  audio_track?: number | null;
}
interface ModelsDir {
  models_dir: string;
}
interface Setting {
  setting: ModeSetting;
}
type None = Record<never, never>;

export interface OpRequests {
  newProject: Path;
  newUntitledProject: None;
  openProject: Path;
  closeProject: None;
  saveAs: Path;
  checkImportSupport: Path;
  getImportImpact: Path;
  importMedia: Path;
  applyCommand: { command: EditCommand } & Origin;
  nudgeCutEdge: { command: EditCommand; repeat?: boolean } & Origin;
  moveRange: { from: JsonObject; to: JsonObject; before?: JsonObject | null } & Origin;
  undo: None;
  redo: None;
  toggleStrikeWords: { words: number[] } & Origin;
  restoreStrikeWords: { words: number[] } & Origin;
  addChapter: { word: number; title: string } & Origin;
  getChapters: None;
  getYoutubeChapters: None;
  exportChapters: { output_path: string };
  exportDescription: { output_path: string };
  addClip: { start_word: number; end_word: number; title: string } & Origin;
  getClip: None;
  addLabel: { start_word: number; end_word: number; title: string; note?: string | null } & Origin;
  addLabels: {
    ranges: { start_word: number; end_word: number; note?: string | null }[];
    title: string;
  } & Origin;
  getLabels: None;
  importMarkers: Path & { offset_num?: number; offset_den?: number } & Origin;
  importEmbeddedMarkers: Origin;
  getEmbeddedMarkerCount: None;
  getWordViews: None;
  getWordTimeline: None;
  getSpeakers: None;
  renameSpeaker: { speaker_id: number; label: string };
  setCrossfadeDuration: { millis: number };
  getProjectSettings: None;
  getTimeline: None;
  getConnectedClips: None;
  importConnectedAsset: Path & { kind: 'image' | 'video' | (string & {}) };
  getConnectedAssets: None;
  relinkConnectedAsset: Path & { asset: number };
  addConnectedClip: {
    clip: number;
    at: Rational;
    duration: Rational;
    lane?: number | null;
    frame?: JsonObject | null;
    content: { kind: string } & JsonObject;
  } & Origin;
  setLoudnessSetting: Setting;
  setBurnInSetting: Setting;
  setCaptionStyle: { style: JsonObject };
  renderCaptionSample: { style: JsonObject; width: number; height: number };
  setFpsClampSetting: Setting;
  setCleanupSetting: Setting;
  setRoomEchoSetting: Setting;
  setAudioConformanceSetting: Setting;
  setTargetDuration: { target_ms?: number | null };
  setDeliverableMode: { mode?: DeliverableMode | null };
  setModeProposalSeen: { seen: boolean };
  setFramePreset: { frame?: FramePreset | null; position: number };
  setViewOverrides: { overrides?: string | null };
  setProjectLanguage: { code?: string | null };
  setLauncherSummary: {
    opening_words: string;
    first_clip_source_start_micros: number;
    first_clip_duration_micros: number;
    output_duration_micros: number;
  };
  setHotwords: { terms?: string | null };
  getHotwords: None;
  checkDisclosure: { within_secs?: number | null };
  setDisclosurePhrases: { phrases?: string | null };
  getDisclosurePhrases: None;
  setStandingText: { kind: string; text: string };
  getStandingText: { kind: string };
  getSourceFrameRate: None;
  getPrimarySourcePath: None;
  getPrimarySource: None;
  strikeSilences: { min_duration_num: number; min_duration_den: number } & Origin;
  strikeFillers: Origin;
  correctAllMatches: { query: string; replacement: string; exclude?: number[] } & Origin;
  getWaveformPeaks: Source & {
    buckets: number;
    start_micros?: number | null;
    end_micros?: number | null;
  };
  getAudioStreams: Source;
  setVoiceTrack: Source & { voice_track?: number | null };
  suggestVoiceTrack: Source;
  getAuditionClip: Source & { stream_index: number };
  getAudioStreamPeaks: Source & { stream_index: number; prefix_secs: number; buckets: number };
  detectReactions: Source & { clip_secs?: number | null };
  detectTakes: { max_gap_secs?: number | null; min_similarity_permille?: number | null };
  strikeTakes: { takes: number[][]; keeper: number } & Origin;
  cancelScan: { scan: ScanKind };
  transcribe: Source &
    ModelsDir & {
      model_id: string;
      diarize?: boolean;
      speaker_count?: number | null;
      language?: string | null;
      coverage_check?: boolean;
    };
  diarizeSource: Source & ModelsDir & { speaker_count?: number | null };
  modelLocalStatus: ModelsDir & { model_id: string };
  modelLocalStatuses: ModelsDir & { model_ids: string[] };
  pruneRetiredModels: ModelsDir;
  modelDownload: ModelsDir & { model_id: string; url: string };
  play: None;
  pause: None;
  seek: { position_num: number; position_den: number; seek_seq?: number | null };
  getPlaybackClock: None;
  setPreviewBurnIn: { armed: boolean; punctuation_cues?: boolean };
  exportAudio: Source &
    AudioTrack & {
      format: 'wav' | 'mp3';
      output_path: string;
      loudness?: LoudnessTarget | null;
      embed_chapters?: boolean;
      audio_conformance?: boolean;
    };
  measureLoudness: Source & AudioTrack & { target: LoudnessTarget };
  analyzeAudio: Source & AudioTrack;
  auditionAudio: Source & AudioTrack & { a: AuditionTreatment; b: AuditionTreatment };
  exportVideo: Source &
    AudioTrack & {
      output_path: string;
      include_captions?: boolean;
      punctuation_cues?: boolean;
      frame?: FramePreset | null;
      frame_position?: number | null;
      burn_in_captions?: boolean;
      clip_id?: number | null;
      auto_caption_placement?: boolean;
      loudness?: LoudnessTarget | null;
      fps_clamp?: boolean;
      encode_spec?: 'longForm' | 'shortForm' | null;
    };
  exportTimeline: {
    format: string;
    output_path: string;
    include_captions?: boolean;
    punctuation_cues?: boolean;
  };
  exportCaptions: {
    format: 'srt' | 'vtt' | (string & {});
    output_path: string;
    punctuation_cues?: boolean;
    clip_id?: number | null;
  };
  getSafeAreas: None;
  suggestFramePosition: Source & {
    frame: FramePreset;
    clip_id?: number | null;
    current_time_num?: number | null;
    current_time_den?: number | null;
  };
  detectFacesAtTime: Source & { time_num: number; time_den: number };
  analyzeClipZoom: Source & {
    clip_id: number;
    percent: number;
    frame?: FramePreset | null;
    frame_position?: number | null;
  };
  probeHwAccel: None;
}

export type OpName = keyof OpRequests;

// The request argument of `ipc`: the id, the operation, then its fields.
export type IpcRequest<O extends OpName = OpName> = { id: number; op: O } & OpRequests[O];

// The one place a request is put together.
export function buildRequest<O extends OpName>(id: number, op: O, fields: OpRequests[O]): IpcRequest<O> {
  return { id, op, ...fields } as IpcRequest<O>;
}
