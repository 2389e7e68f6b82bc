// The deliverable modes: what each one changes, applied as settings writes
// before the mode itself is stored, and the mode a new recording's shape
// suggests.
import type { DeliverableMode, FramePreset } from '../bridge/wire/requests';
import { kShortFormTargetMs } from './model';
import { setFrame, useProjectSettings, writeSetting } from './store';

export interface ModeChanges {
  // Absent: the frame preset stays as it is.
  frame?: FramePreset | null;
  burnIn: boolean;
  targetMs: number | null;
}

export const kModeChanges: Record<DeliverableMode, ModeChanges> = {
  shortform: { frame: 'vertical916', burnIn: true, targetMs: kShortFormTargetMs },
  longform: { frame: null, burnIn: false, targetMs: null },
  podcast: { burnIn: false, targetMs: null },
};

// Each change is sent and settled before the next, so that the mode is
// stored last; a refused change acts as its own row says.
export async function applyMode(mode: DeliverableMode): Promise<boolean> {
  if (!useProjectSettings.getState().settings) return false;
  const changes = kModeChanges[mode];
  if (changes.frame !== undefined) await setFrame({ frame: changes.frame }, { now: true });
  await writeSetting('burnIn', changes.burnIn);
  await writeSetting('targetMs', changes.targetMs);
  return writeSetting('deliverableMode', mode);
}

export interface SourceShape {
  has_video: boolean | null;
  width: number | null;
  height: number | null;
}

// Audio only: Podcast; taller than wide: Short-form; else Long-form.
export function proposedMode(shape: SourceShape): DeliverableMode {
  if (!shape.has_video || shape.width === null || shape.height === null) return 'podcast';
  return shape.height > shape.width ? 'shortform' : 'longform';
}
