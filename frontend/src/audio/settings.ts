// The project settings the Audio page reads and its fixes write: export
// loudness, clean-up and room echo, and the deliverable mode whose preset
// Auto loudness aims for. Read once per loaded source; each fix is a settings
// write (the new value shows at once, a refusal brings the old one back).
import { create } from 'zustand';
import { request } from '../bridge/requests';
import { replyOf, resultText } from '../editor/store';
import type { ProjectSettingsReply } from '../bridge/wire/replies';
import type { LoudnessTarget, ModeSetting } from '../bridge/wire/requests';
import { isObject } from '../bridge/wire/json';
import type { Settings } from '../settings/model';

export interface AudioSettings {
  loudness: ModeSetting;
  cleanup: boolean;
  roomEcho: boolean;
  deliverableMode: string | null;
}

const kDefaults: AudioSettings = { loudness: { mode: 'off' }, cleanup: false, roomEcho: false, deliverableMode: null };

export const useAudioSettings = create<AudioSettings>(() => kDefaults);

export function resetAudioSettings(): void {
  useAudioSettings.setState(kDefaults, true);
}

const isOn = (value: unknown) => isObject(value) && value.mode === 'on';

export function audioSettingsOf(reply: ProjectSettingsReply): AudioSettings {
  const loudness = isObject(reply.loudness) && typeof reply.loudness.mode === 'string' ? (reply.loudness as ModeSetting) : kDefaults.loudness;
  return {
    loudness,
    cleanup: isOn(reply.cleanup),
    roomEcho: isOn(reply.room_echo),
    deliverableMode: typeof reply.deliverable_mode === 'string' ? reply.deliverable_mode : null,
  };
}

// A failure leaves the defaults: the page then offers every fix.
export async function loadAudioSettings(): Promise<void> {
  const result = await request('getProjectSettings', {});
  const reply = replyOf(result, 'projectSettings');
  if (reply) useAudioSettings.setState(audioSettingsOf(reply), true);
  else console.warn(`[audio] getProjectSettings failed: ${resultText(result)}`);
}

// The preset Auto loudness aims for under each deliverable mode; a project
// without one is treated as a podcast, the page's own yardstick.
const kAutoPresets: Record<string, string> = { shortform: 'social', longform: 'youtube', podcast: 'podcast' };

export function autoLoudnessTarget(mode: string | null): LoudnessTarget {
  return { preset: (mode && kAutoPresets[mode]) || 'podcast' };
}

// A change made in Project Settings shows on the Audio page at once.
export function followProjectSettings(settings: Settings | null): void {
  if (!settings) return;
  const { loudness, cleanup, roomEcho, deliverableMode } = settings;
  useAudioSettings.setState({ loudness: loudness as ModeSetting, cleanup, roomEcho, deliverableMode });
}
