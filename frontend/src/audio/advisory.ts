// The loudness advisory: how loud the recording comes in, measured against
// the podcast yardstick when a source loads. The top bar shows it as a
// badge, and Project Settings beside its loudness row.
import { create } from 'zustand';
import { request } from '../bridge/requests';
import { replyOf, resultText } from '../editor/store';
import { inputLoudness } from './records';

// Podcasts aim for -16 LUFS; further than this from it the badge is marked.
export const kAdvisoryTargetLufs = -16;
export const kAdvisoryFarLu = 3;

export interface LoudnessAdvisory {
  inputLufs: number | null; // null until measured, or when it could not be
}

export const useLoudnessAdvisory = create<LoudnessAdvisory>(() => ({ inputLufs: null }));

let generation = 0;

export function resetLoudnessAdvisory(): void {
  generation++;
  useLoudnessAdvisory.setState({ inputLufs: null });
}

export function farFromTarget(lufs: number): boolean {
  return Math.abs(lufs - kAdvisoryTargetLufs) > kAdvisoryFarLu;
}

export async function measureAdvisory(sourceId: number, audioTrack: number | null): Promise<void> {
  const mine = ++generation;
  const result = await request('measureLoudness', { source_id: sourceId, target: { preset: 'podcast' }, audio_track: audioTrack });
  if (mine !== generation) return;
  const reply = replyOf(result, 'loudnessMeasured');
  if (!reply) {
    console.warn(`[audio] measureLoudness failed: ${resultText(result)}`);
    return;
  }
  useLoudnessAdvisory.setState({ inputLufs: inputLoudness(reply.report) });
}
