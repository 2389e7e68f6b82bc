// Play, pause and seek. While playing, the playhead is drawn on every
// animation frame from the engine's last clock reading plus the wall time
// since it; each frame asks the clock again when no such request is out, so
// that readings never queue behind one another.
import { request } from '../bridge/requests';
import type { IpcError } from '../bridge/wire/envelope';
import { i18n } from '../i18n';
import { errorText } from '../i18n/errorText';
import { showToast } from '../ui/Toast';
import { usePlayback } from './store';

interface Reading {
  position: number; // seconds
  at: number; // performance.now() of the reading
}

// One play from its start to its stop; a newer play, pause or seek ends it,
// and what the older one still hears is ignored.
let session = 0;
let reading: Reading | null = null;
let clockPlayed = false;
let clockOutstanding = false;
let frameId: number | null = null;
let waitingForView: (() => void) | null = null;

const set = usePlayback.setState;

function clampToProgramme(position: number): number {
  const { duration } = usePlayback.getState();
  return Math.max(0, duration > 0 ? Math.min(position, duration) : position);
}

function stopLoop(): void {
  session += 1;
  if (frameId !== null) cancelAnimationFrame(frameId);
  frameId = null;
  if (waitingForView) document.removeEventListener('visibilitychange', waitingForView);
  waitingForView = null;
}

function drawFrame(played: number): void {
  if (played !== session) return;
  if (reading) set({ position: clampToProgramme(reading.position + (performance.now() - reading.at) / 1000) });
  if (!clockOutstanding) void readClock(played);
  frameId = requestAnimationFrame(() => drawFrame(played));
}

// A hidden page gets no animation frames: the loop starts once it shows.
function startLoop(played: number): void {
  if (document.visibilityState === 'visible') {
    frameId = requestAnimationFrame(() => drawFrame(played));
    return;
  }
  waitingForView = () => {
    if (document.visibilityState !== 'visible') return;
    document.removeEventListener('visibilitychange', waitingForView!);
    waitingForView = null;
    if (played === session) startLoop(played);
  };
  document.addEventListener('visibilitychange', waitingForView);
}

async function readClock(played: number): Promise<void> {
  clockOutstanding = true;
  const result = await request('getPlaybackClock', {});
  clockOutstanding = false;
  if (played !== session || result.status !== 'ok' || result.reply.kind !== 'playbackClock') return;
  const { position_num: num, position_den: den, playing } = result.reply;
  const position = den > 0 ? num / den : 0;
  if (playing) {
    clockPlayed = true;
    reading = { position, at: performance.now() };
    return;
  }
  // The programme ran out, or the engine stopped it. Before the clock has
  // been seen playing, a stop counts only at the programme's end: a short
  // programme on a slow machine may end before the first reading comes back.
  if (!clockPlayed && position < usePlayback.getState().duration) return;
  stopLoop();
  set({ playing: false, position: clampToProgramme(position) });
}

function playFailedText(failure: { error: IpcError } | { transport: string }): string {
  // The engine's device texts ("no default audio output device") say it
  // better than the import's text for media_unavailable.
  const why = 'transport' in failure
    ? failure.transport
    : failure.error.code === 'media_unavailable' ? failure.error.message : errorText(failure.error);
  return i18n.t('playback.playFailed', { message: why });
}

async function sendSeek(position: number, seekSeq?: number): Promise<void> {
  const fields = { position_num: Math.round(position * 1000), position_den: 1000 };
  const result = await request('seek', seekSeq === undefined ? fields : { ...fields, seek_seq: seekSeq });
  if (result.status === 'err') console.warn(`[playback] seek refused: ${result.error.message}`);
  if (result.status === 'transport') console.warn(`[playback] seek failed: ${result.reason}`);
}

export async function play(): Promise<void> {
  const state = usePlayback.getState();
  if (state.playing) return;
  stopLoop();
  const played = session;
  set({ playing: true });
  // Play from the end starts the programme again.
  if (state.duration > 0 && state.position >= state.duration) {
    set({ position: 0 });
    await sendSeek(0);
    if (played !== session) return;
  }
  const result = await request('play', {});
  if (played !== session) return;
  if (result.status !== 'ok') {
    stopLoop();
    set({ playing: false });
    showToast(playFailedText(result.status === 'err' ? { error: result.error } : { transport: result.reason }), 'error');
    return;
  }
  reading = { position: usePlayback.getState().position, at: performance.now() };
  clockPlayed = false;
  startLoop(played);
}

export async function pause(): Promise<void> {
  if (!usePlayback.getState().playing) return;
  stopLoop();
  const paused = session;
  set({ playing: false });
  const result = await request('pause', {});
  if (result.status !== 'ok' || paused !== session) return;
  // Where the engine stopped, so the playhead rests on the frame shown.
  const clock = await request('getPlaybackClock', {});
  if (paused !== session || clock.status !== 'ok' || clock.reply.kind !== 'playbackClock') return;
  const { position_num: num, position_den: den } = clock.reply;
  if (den > 0) set({ position: clampToProgramme(num / den) });
}

export function togglePlay(): Promise<void> {
  return usePlayback.getState().playing ? pause() : play();
}

// Moves the playhead; a seek stops a play in the engine, and so here.
export function seek(position: number, seekSeq?: number): Promise<void> {
  stopLoop();
  set({ playing: false, position: clampToProgramme(position) });
  return sendSeek(clampToProgramme(position), seekSeq);
}

// A click on a word moves the playhead to it once the clicks stop, so a
// double click or a drag over words seeks once.
const kClickSeekDelayMs = 100;
let clickSeek: ReturnType<typeof setTimeout> | null = null;

export function seekAfterClick(position: number): void {
  if (clickSeek !== null) clearTimeout(clickSeek);
  clickSeek = setTimeout(() => {
    clickSeek = null;
    void seek(position);
  }, kClickSeekDelayMs);
}

// A project opening or going away: nothing plays, the playhead at 0.
export function resetPlayback(programme: { duration: number; hasVideo: boolean } = { duration: 0, hasVideo: false }): void {
  stopLoop();
  if (clickSeek !== null) clearTimeout(clickSeek);
  clickSeek = null;
  reading = null;
  clockPlayed = false;
  set({ playing: false, position: 0, ...programme });
}
