// The voice track: which of the source's audio streams carries the voice.
// When a source loads, its streams are listed; with more than one, each gets
// a strip of its first ten seconds, and a source with no voice track yet
// gets the engine's suggestion, set as an automatic choice.
import { create } from 'zustand';
import { type RequestResult, request } from '../bridge/requests';
import type { OpName } from '../bridge/wire/requests';
import { replyOf, resultText } from '../editor/store';
import { showRefusal } from './refusal';
import { type AudioStream, readPeaks, readStreams } from './records';

export const kStripSeconds = 10;
export const kStripBuckets = 96;

export interface VoiceTrackState {
  sourceId: number | null;
  streams: AudioStream[];
  voiceTrack: number | null;
  suggested: number | null;
  automatic: boolean; // the engine's suggestion was set without the user
  peaks: Record<number, number[]>;
  dialogOpen: boolean;
}

const kInitial: VoiceTrackState = {
  sourceId: null, streams: [], voiceTrack: null, suggested: null, automatic: false, peaks: {}, dialogOpen: false,
};

export const useVoiceTrack = create<VoiceTrackState>(() => kInitial);

let generation = 0;

export function resetVoiceTrack(): void {
  generation++;
  useVoiceTrack.setState(kInitial, true);
}

export function setVoiceTrackDialogOpen(open: boolean): void {
  useVoiceTrack.setState({ dialogOpen: open });
}

const warn = (what: string, result: RequestResult<OpName>) => console.warn(`[audio] ${what} failed: ${resultText(result)}`);

async function loadPeaks(sourceId: number, streams: AudioStream[], mine: number): Promise<void> {
  await Promise.all(streams.map(async ({ stream_index }) => {
    const result = await request('getAudioStreamPeaks', {
      source_id: sourceId, stream_index, prefix_secs: kStripSeconds, buckets: kStripBuckets,
    });
    if (mine !== generation) return;
    const reply = replyOf(result, 'waveformPeaks');
    if (!reply) return warn('getAudioStreamPeaks', result);
    const peaks = readPeaks(reply.peaks);
    useVoiceTrack.setState((s) => ({ peaks: { ...s.peaks, [stream_index]: peaks } }));
  }));
}

async function suggest(sourceId: number, mine: number): Promise<void> {
  const suggestion = await request('suggestVoiceTrack', { source_id: sourceId });
  if (mine !== generation) return;
  const suggested = replyOf(suggestion, 'voiceSuggestion')?.suggested;
  if (suggested === undefined) return warn('suggestVoiceTrack', suggestion);
  useVoiceTrack.setState({ suggested });
  if (suggested === null) return;
  const set = await request('setVoiceTrack', { source_id: sourceId, voice_track: suggested });
  if (mine !== generation) return;
  const chosen = replyOf(set, 'voiceTrack');
  if (!chosen) return warn('setVoiceTrack', set);
  useVoiceTrack.setState({ voiceTrack: chosen.voice_track, automatic: true });
}

// The streams of a source that has just loaded, then its strips and the
// suggestion side by side.
export async function loadVoiceTrack(sourceId: number): Promise<void> {
  resetVoiceTrack();
  const mine = generation;
  useVoiceTrack.setState({ sourceId });
  const listed = await request('getAudioStreams', { source_id: sourceId });
  if (mine !== generation) return;
  const reply = replyOf(listed, 'audioStreams');
  if (!reply) return warn('getAudioStreams', listed);
  const streams = readStreams(reply.streams);
  useVoiceTrack.setState({ streams, voiceTrack: reply.voice_track });
  if (streams.length <= 1) return;
  await Promise.all([
    loadPeaks(sourceId, streams, mine),
    reply.voice_track === null ? suggest(sourceId, mine) : Promise.resolve(),
  ]);
}

// The user's choice: shown at once; a refusal restores the old one.
export async function chooseVoiceTrack(index: number): Promise<boolean> {
  const { sourceId, voiceTrack, automatic } = useVoiceTrack.getState();
  if (sourceId === null) return false;
  useVoiceTrack.setState({ voiceTrack: index, automatic: false });
  const result = await request('setVoiceTrack', { source_id: sourceId, voice_track: index });
  if (result.status === 'ok') return true;
  useVoiceTrack.setState({ voiceTrack, automatic });
  showRefusal(result);
  return false;
}
