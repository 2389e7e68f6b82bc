// "Check the sound": the programme's analysis, its progress from the
// engine's scan events, and cancelling it. A cancelled check goes back to
// idle without a word; a cached answer comes at once, without progress.
import { create } from 'zustand';
import { subscribe } from '../bridge/events';
import { request } from '../bridge/requests';
import { replyOf, resultText } from '../editor/store';
import { type AudioAnalysis, readAnalysis } from './records';
import { useVoiceTrack } from './voiceTrack';

export type AnalysisState =
  | { status: 'idle' }
  | { status: 'running'; fraction: number; cancelling: boolean }
  | { status: 'done'; analysis: AudioAnalysis }
  | { status: 'failed'; message: string };

export const useAnalysis = create<{ analysis: AnalysisState }>(() => ({ analysis: { status: 'idle' } }));

let generation = 0;

export function resetAnalysis(): void {
  generation++;
  useAnalysis.setState({ analysis: { status: 'idle' } });
}

const set = (analysis: AnalysisState) => useAnalysis.setState({ analysis });

export async function checkSound(sourceId: number): Promise<void> {
  if (useAnalysis.getState().analysis.status === 'running') return;
  const mine = ++generation;
  set({ status: 'running', fraction: 0, cancelling: false });
  const stop = subscribe((event) => {
    if (event.event !== 'scanProgress' || event.scan !== 'analysis') return;
    const now = useAnalysis.getState().analysis;
    if (mine === generation && now.status === 'running') set({ ...now, fraction: Math.min(1, Math.max(0, event.fraction)) });
  });
  try {
    const result = await request('analyzeAudio', { source_id: sourceId, audio_track: useVoiceTrack.getState().voiceTrack });
    if (mine !== generation) return;
    const analysis = readAnalysis(replyOf(result, 'audioAnalyzed')?.analysis);
    if (analysis) set({ status: 'done', analysis });
    else if (result.status === 'err' && result.error.code === 'cancelled') set({ status: 'idle' });
    else set({ status: 'failed', message: resultText(result) });
  } finally {
    stop();
  }
}

// Asks the engine to stop; the check ends when its request answers.
export async function cancelCheck(): Promise<void> {
  const now = useAnalysis.getState().analysis;
  if (now.status !== 'running' || now.cancelling) return;
  set({ ...now, cancelling: true });
  const result = await request('cancelScan', { scan: 'analysis' });
  if (result.status !== 'ok') console.warn('[audio] cancelScan analysis failed');
}
