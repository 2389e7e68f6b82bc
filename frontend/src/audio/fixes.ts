// The Audio page's fixes: each turns one project setting on, and its Undo
// turns it off again. They change only what an export renders; playback
// stays as recorded.
import { request } from '../bridge/requests';
import type { AuditionTreatment, ModeSetting } from '../bridge/wire/requests';
import { type FlagName, flags } from '../flags';
import { useProjectSettings } from '../settings/store';
import { showRefusal } from './refusal';
import { type AudioSettings, autoLoudnessTarget, useAudioSettings } from './settings';

export type FixId = 'loudness' | 'noise' | 'roomEcho';

type SettingOp = 'setLoudnessSetting' | 'setCleanupSetting' | 'setRoomEchoSetting';

interface FixRow {
  id: FixId;
  op: SettingOp;
  on: ModeSetting;
  off: ModeSetting;
  flag: FlagName | null; // the fix is offered only with this flag on
  field: 'loudness' | 'cleanup' | 'roomEcho'; // the setting it writes
  applied: (s: AudioSettings) => boolean;
  // The audition's "after" side: the recording with only this fix.
  treatment: (s: AudioSettings) => AuditionTreatment;
}

const kAsRecorded: AuditionTreatment = { loudness: null, cleanup: false, room_echo: false };

export const kFixes: readonly FixRow[] = [
  {
    id: 'loudness', op: 'setLoudnessSetting', on: { mode: 'auto' }, off: { mode: 'off' }, flag: null,
    field: 'loudness', applied: (s) => s.loudness.mode !== 'off',
    treatment: (s) => ({ ...kAsRecorded, loudness: autoLoudnessTarget(s.deliverableMode) }),
  },
  {
    id: 'noise', op: 'setCleanupSetting', on: { mode: 'on' }, off: { mode: 'off' }, flag: 'VITE_VELLUMCAST_AUDIO_CLEANUP',
    field: 'cleanup', applied: (s) => s.cleanup,
    treatment: () => ({ ...kAsRecorded, cleanup: true }),
  },
  {
    id: 'roomEcho', op: 'setRoomEchoSetting', on: { mode: 'on' }, off: { mode: 'off' }, flag: 'VITE_VELLUMCAST_AUDIO_CLEANUP',
    field: 'roomEcho', applied: (s) => s.roomEcho,
    treatment: () => ({ ...kAsRecorded, room_echo: true }),
  },
];

export function fixRow(id: FixId): FixRow {
  return kFixes.find((row) => row.id === id)!;
}

export function fixOffered(id: FixId): boolean {
  const flag = fixRow(id).flag;
  return flag === null || flags[flag];
}

// The before and after of a fix's audition.
export function auditionPair(id: FixId, settings: AudioSettings): { a: AuditionTreatment; b: AuditionTreatment } {
  return { a: kAsRecorded, b: fixRow(id).treatment(settings) };
}

// Fix (on) or Undo (off): shown at once; a refusal restores the old value
// and shows why.
export async function setFix(id: FixId, on: boolean): Promise<boolean> {
  const row = fixRow(id);
  const before = useAudioSettings.getState()[row.field];
  const setting = on ? row.on : row.off;
  useAudioSettings.setState({ [row.field]: row.field === 'loudness' ? setting : on });
  const result = await request(row.op, { setting });
  if (result.status === 'ok') {
    // Project Settings shows the fix too.
    const value = useAudioSettings.getState()[row.field];
    useProjectSettings.setState((s) => (s.settings ? { settings: { ...s.settings, [row.field]: value } } : s));
    return true;
  }
  useAudioSettings.setState({ [row.field]: before });
  showRefusal(result);
  return false;
}
