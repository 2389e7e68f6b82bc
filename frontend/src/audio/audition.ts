// Before and after: the engine renders one excerpt twice, without and with a
// fix, and the page plays both through one AudioContext, side by side and in
// step; switching A and B only moves their gains, over 20 ms, so the switch
// has no gap. The programme's own playback stays with the engine.
import { create } from 'zustand';
import { subscribe } from '../bridge/events';
import { request } from '../bridge/requests';
import { replyOf } from '../editor/store';
import { showToast } from '../ui/Toast';
import { showRefusal } from './refusal';
import { type FixId, auditionPair } from './fixes';
import { useAudioSettings } from './settings';
import { useVoiceTrack } from './voiceTrack';

export type Side = 'a' | 'b';
export const kSwitchRampSeconds = 0.02;
// Both sides start together, a moment after the start is asked for.
const kStartLeadSeconds = 0.05;

// ---- The page's audio context --------------------------------------------------------

let context: AudioContext | null = null;
let makeContext: () => AudioContext = () => new AudioContext();

// For tests: a stand-in for Web Audio.
export function setAudioContextMaker(maker: () => AudioContext): void {
  makeContext = maker;
  context = null;
}

// A context made or resumed outside a user's gesture stays suspended, so
// this is called inside the click that asks for sound.
export function pageAudio(): AudioContext {
  context ??= makeContext();
  if (context.state === 'suspended') void context.resume();
  return context;
}

export function base64Bytes(text: string): ArrayBuffer {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes.buffer;
}

export function decodeWav(audio: AudioContext, base64: string): Promise<AudioBuffer> {
  return audio.decodeAudioData(base64Bytes(base64));
}

// ---- The A/B player ------------------------------------------------------------------

interface Voice {
  source: AudioBufferSourceNode;
  gain: GainNode;
}

export class AbPlayer {
  private voices: Record<Side, Voice> | null = null;
  side: Side = 'a';

  constructor(private readonly audio: AudioContext, readonly a: AudioBuffer, readonly b: AudioBuffer) {}

  // Both excerpts loop from the same instant; only the side heard has gain.
  start(side: Side): void {
    this.stop();
    this.side = side;
    const at = this.audio.currentTime + kStartLeadSeconds;
    const voice = (buffer: AudioBuffer, level: number): Voice => {
      const source = this.audio.createBufferSource();
      source.buffer = buffer;
      source.loop = true;
      const gain = this.audio.createGain();
      gain.gain.setValueAtTime(level, at);
      source.connect(gain);
      gain.connect(this.audio.destination);
      source.start(at, 0);
      return { source, gain };
    };
    this.voices = { a: voice(this.a, side === 'a' ? 1 : 0), b: voice(this.b, side === 'b' ? 1 : 0) };
  }

  switchTo(side: Side): void {
    this.side = side;
    if (!this.voices) return;
    const now = this.audio.currentTime;
    for (const which of ['a', 'b'] as const) {
      const { gain } = this.voices[which];
      gain.gain.cancelScheduledValues(now);
      gain.gain.setValueAtTime(gain.gain.value, now);
      gain.gain.linearRampToValueAtTime(which === side ? 1 : 0, now + kSwitchRampSeconds);
    }
  }

  stop(): void {
    if (!this.voices) return;
    for (const { source, gain } of Object.values(this.voices)) {
      source.stop();
      source.disconnect();
      gain.disconnect();
    }
    this.voices = null;
  }
}

// ---- Listening to a fix --------------------------------------------------------------

export type AuditionState =
  | { status: 'idle' }
  | { status: 'preparing'; fix: FixId; fraction: number | null; cancelling: boolean }
  | { status: 'playing'; fix: FixId; side: Side; durations: Record<Side, number> };

export const useAudition = create<{ audition: AuditionState }>(() => ({ audition: { status: 'idle' } }));

let player: AbPlayer | null = null;
let generation = 0;

const set = (audition: AuditionState) => useAudition.setState({ audition });

export function resetAudition(): void {
  generation++;
  player?.stop();
  player = null;
  set({ status: 'idle' });
}

// Called from the click on Listen, so that the context may sound.
export async function listen(fix: FixId, sourceId: number): Promise<void> {
  const audio = pageAudio();
  resetAudition();
  const mine = generation;
  set({ status: 'preparing', fix, fraction: null, cancelling: false });
  const { a, b } = auditionPair(fix, useAudioSettings.getState());
  const stop = subscribe((event) => {
    const now = useAudition.getState().audition;
    if (event.event === 'scanProgress' && event.scan === 'audition' && mine === generation && now.status === 'preparing') {
      set({ ...now, fraction: Math.min(1, Math.max(0, event.fraction)) });
    }
  });
  const result = await request('auditionAudio', {
    source_id: sourceId, audio_track: useVoiceTrack.getState().voiceTrack, a, b,
  }).finally(stop);
  if (mine !== generation) return;
  const stopped = useAudition.getState().audition;
  const pair = replyOf(result, 'audioAuditioned')?.audition;
  if (!pair || (stopped.status === 'preparing' && stopped.cancelling)) {
    set({ status: 'idle' });
    if (!pair) showRefusal(result);
    return;
  }
  try {
    const [before, after] = await Promise.all([
      decodeWav(audio, String(pair.a_wav_base64)), decodeWav(audio, String(pair.b_wav_base64)),
    ]);
    if (mine !== generation) return;
    player = new AbPlayer(audio, before, after);
    player.start('a');
    set({ status: 'playing', fix, side: 'a', durations: { a: before.duration, b: after.duration } });
  } catch (error) {
    if (mine !== generation) return;
    set({ status: 'idle' });
    showToast(String(error), 'error');
  }
}

export function switchSide(side: Side): void {
  const now = useAudition.getState().audition;
  if (now.status !== 'playing' || !player) return;
  player.switchTo(side);
  set({ ...now, side });
}

// Stops the sound; while the excerpts are still being made, asks the engine
// to stop making them, once.
export async function stopListening(): Promise<void> {
  const now = useAudition.getState().audition;
  if (now.status === 'playing') {
    resetAudition();
    return;
  }
  if (now.status !== 'preparing' || now.cancelling) return;
  set({ ...now, cancelling: true });
  const result = await request('cancelScan', { scan: 'audition' });
  if (result.status !== 'ok') console.warn('[audio] cancelScan audition failed');
}

// ---- One excerpt, as the voice-track dialog plays a stream ---------------------------

let excerpt: AudioBufferSourceNode | null = null;

export function stopExcerpt(): void {
  excerpt?.stop();
  excerpt?.disconnect();
  excerpt = null;
}

// Plays a stream's excerpt (getAuditionClip) once; called from the click on
// its play button. A failure shows as a toast.
export async function playStream(sourceId: number, streamIndex: number, ended: () => void): Promise<void> {
  const audio = pageAudio();
  stopExcerpt();
  const result = await request('getAuditionClip', { source_id: sourceId, stream_index: streamIndex });
  const clip = replyOf(result, 'auditionClip');
  if (!clip) {
    showRefusal(result);
    ended();
    return;
  }
  try {
    await playExcerpt(audio, clip.wav_base64, ended);
  } catch (error) {
    showToast(String(error), 'error');
    ended();
  }
}

async function playExcerpt(audio: AudioContext, base64: string, ended: () => void): Promise<void> {
  const buffer = await decodeWav(audio, base64);
  stopExcerpt();
  const source = audio.createBufferSource();
  source.buffer = buffer;
  source.connect(audio.destination);
  source.onended = () => {
    if (excerpt === source) excerpt = null;
    ended();
  };
  excerpt = source;
  source.start();
}
