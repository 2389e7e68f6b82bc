// What the exports read of the project's settings, read afresh from the
// engine as each export starts, so that an export always carries the values
// the project holds at that moment.
import { request } from '../bridge/requests';
import { isObject } from '../bridge/wire/json';
import type { ProjectSettingsReply } from '../bridge/wire/replies';
import type { FramePreset } from '../bridge/wire/requests';
import { replyOf, resultText } from '../editor/store';

export type LoudnessChoice = { mode: 'off' } | { mode: 'auto' } | { mode: 'custom'; lufs: number; ceiling_dbtp: number };

export interface ExportSettings {
  loudness: LoudnessChoice;
  burnIn: boolean;
  fpsClamp: boolean; // frame-rate conformance; on unless turned off
  audioConformance: boolean;
  deliverableMode: string | null;
  frame: FramePreset | null;
  framePosition: number | null;
}

const mode = (value: unknown) => (isObject(value) && typeof value.mode === 'string' ? value.mode : null);

function loudnessOf(value: unknown): LoudnessChoice {
  if (!isObject(value)) return { mode: 'off' };
  if (value.mode === 'custom' && typeof value.lufs === 'number') {
    return { mode: 'custom', lufs: value.lufs, ceiling_dbtp: typeof value.ceiling_dbtp === 'number' ? value.ceiling_dbtp : -1 };
  }
  return value.mode === 'auto' ? { mode: 'auto' } : { mode: 'off' };
}

export function exportSettingsOf(reply: ProjectSettingsReply): ExportSettings {
  return {
    loudness: loudnessOf(reply.loudness),
    burnIn: mode(reply.burn_in) === 'on',
    fpsClamp: mode(reply.fps_clamp) !== 'off',
    audioConformance: mode(reply.audio_conformance) === 'on',
    deliverableMode: typeof reply.deliverable_mode === 'string' ? reply.deliverable_mode : null,
    frame: reply.frame === 'vertical916' || reply.frame === 'square11' ? reply.frame : null,
    framePosition: typeof reply.frame_position === 'number' ? reply.frame_position : null,
  };
}

export async function readExportSettings(): Promise<ExportSettings | string> {
  const result = await request('getProjectSettings', {});
  const reply = replyOf(result, 'projectSettings');
  return reply ? exportSettingsOf(reply) : resultText(result);
}
