// The export requests as the project's settings and the chosen files make
// them: pure functions, so that each rule reads in one place.
import { autoLoudnessTarget } from '../audio/settings';
import type { LoudnessTarget, OpRequests } from '../bridge/wire/requests';
import { flags } from '../flags';
import type { ExportSettings } from './settings';

// The encoder settings each deliverable mode asks for; a podcast, or a
// project with no mode, leaves them to the engine.
const kEncodeSpecs: Readonly<Record<string, 'shortForm' | 'longForm'>> = { shortform: 'shortForm', longform: 'longForm' };

export function loudnessTarget(settings: ExportSettings): LoudnessTarget | null {
  const { loudness } = settings;
  if (loudness.mode === 'off') return null;
  if (loudness.mode === 'custom') return { preset: 'custom', lufs: loudness.lufs, ceiling_dbtp: loudness.ceiling_dbtp };
  return autoLoudnessTarget(settings.deliverableMode);
}

export interface ExportInput {
  sourceId: number;
  outputPath: string;
  audioTrack: number | null;
}

export function videoFields(settings: ExportSettings, input: ExportInput, clipId: number | null = null): OpRequests['exportVideo'] {
  return {
    source_id: input.sourceId,
    output_path: input.outputPath,
    include_captions: true,
    punctuation_cues: true,
    frame: settings.frame,
    frame_position: settings.frame ? settings.framePosition : null,
    fps_clamp: settings.fpsClamp,
    burn_in_captions: flags.VITE_VELLUMCAST_BURNIN_CAPTIONS && settings.burnIn,
    loudness: loudnessTarget(settings),
    encode_spec: (settings.deliverableMode && kEncodeSpecs[settings.deliverableMode]) || null,
    audio_track: input.audioTrack,
    ...(clipId === null ? {} : { clip_id: clipId }),
  };
}

const extensionOf = (path: string) => /(\.[^./]+)$/.exec(path.slice(path.lastIndexOf('/') + 1))?.[1] ?? '';

// ".mp3" or ".wav" in any letter case picks the format; anything else is a
// WAV with ".wav" appended.
export function audioTarget(path: string): { format: 'mp3' | 'wav'; path: string } {
  const extension = extensionOf(path).toLowerCase();
  if (extension === '.mp3') return { format: 'mp3', path };
  if (extension === '.wav') return { format: 'wav', path };
  return { format: 'wav', path: `${path}.wav` };
}

export function audioFields(settings: ExportSettings, input: ExportInput): OpRequests['exportAudio'] {
  const { format, path } = audioTarget(input.outputPath);
  return {
    source_id: input.sourceId,
    format,
    output_path: path,
    loudness: loudnessTarget(settings),
    embed_chapters: format === 'mp3',
    audio_conformance: settings.audioConformance,
    audio_track: input.audioTrack,
  };
}

export function chaptersPath(path: string): string {
  return extensionOf(path).toLowerCase() === '.txt' ? path : `${path}.txt`;
}

// The files of Export All, beside the chosen video.
export function exportAllPaths(chosen: string): { video: string; captions: string; chapters: string; description: string } {
  const extension = extensionOf(chosen);
  const stem = extension ? chosen.slice(0, -extension.length) : chosen;
  return {
    video: extension ? chosen : `${chosen}.mp4`,
    captions: `${stem}.srt`,
    chapters: `${stem}.chapters.txt`,
    description: `${stem}.description.txt`,
  };
}
