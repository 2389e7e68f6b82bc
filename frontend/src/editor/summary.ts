// The launcher summary of the open project: the programme's opening words,
// where its first clip starts in the source and how long it is, and how long
// the programme runs, all in microseconds. Worked out after every change and
// sent 2 s after the last one (each change restarts the wait), only when it
// differs from the summary the engine last accepted; sends leave one after
// another. A pending summary goes out at once before another project is
// opened or made, before a save as and before the project closes, and is
// dropped when the editor goes away.
import { registerBeforeLeaving, useProject } from '../app/project';
import { request } from '../bridge/requests';
import type { OpRequests } from '../bridge/wire/requests';
import type { WireRational } from './records';
import { type EditorState, replyOf, resultText, useEditor } from './store';

export type LauncherSummary = OpRequests['setLauncherSummary'];

export const kSummaryDelayMs = 2000;
export const kOpeningWordCount = 20;

const micros = (r: WireRational) => Number((BigInt(r.num) * 1_000_000n) / BigInt(r.den));
const seconds = (r: WireRational) => r.num / r.den;

export function launcherSummary(state: Pick<EditorState, 'clips' | 'words'>): LauncherSummary {
  const kept = state.clips.filter((c) => !c.struck);
  const first = kept[0];
  let output = 0;
  for (const clip of kept) output += micros(clip.sourceOut) - micros(clip.sourceIn);
  const opening = first
    ? state.words
      .filter((w) => w.status !== 'cut' && seconds(w.source.start) < seconds(first.sourceOut) && seconds(w.source.end) > seconds(first.sourceIn))
      .slice(0, kOpeningWordCount)
      .map((w) => w.text)
    : [];
  return {
    opening_words: opening.join(' '),
    first_clip_source_start_micros: first ? micros(first.sourceIn) : 0,
    first_clip_duration_micros: first ? micros(first.sourceOut) - micros(first.sourceIn) : 0,
    output_duration_micros: output,
  };
}

const same = (a: LauncherSummary | null, b: LauncherSummary) =>
  a !== null &&
  a.opening_words === b.opening_words &&
  a.first_clip_source_start_micros === b.first_clip_source_start_micros &&
  a.first_clip_duration_micros === b.first_clip_duration_micros &&
  a.output_duration_micros === b.output_duration_micros;

let timer: ReturnType<typeof setTimeout> | null = null;
let accepted: LauncherSummary | null = null;
let sending: Promise<void> = Promise.resolve();
// Bumped when the editor goes away: a queued send of before is not made.
let epoch = 0;

function send(): Promise<void> {
  timer = null;
  const state = useEditor.getState();
  if (state.load !== 'ready') return sending;
  const summary = launcherSummary(state);
  const mine = epoch;
  sending = sending.then(async () => {
    if (mine !== epoch || same(accepted, summary)) return;
    const result = await request('setLauncherSummary', summary);
    if (replyOf(result, 'ack')) {
      if (mine === epoch) accepted = summary;
    } else {
      console.warn(`[summary] the launcher summary was not stored: ${resultText(result)}`);
    }
  });
  return sending;
}

// A pending summary leaves now; settles once every send has.
export function flushSummary(): Promise<void> {
  if (timer === null) return sending;
  clearTimeout(timer);
  return send();
}

function drop(): void {
  if (timer !== null) clearTimeout(timer);
  timer = null;
  accepted = null;
  epoch++;
}

function changed(): void {
  if (timer !== null) clearTimeout(timer);
  timer = setTimeout(() => void send(), kSummaryDelayMs);
}

export function startSummary(): () => void {
  const stopEditor = useEditor.subscribe((now, before) => {
    if (now.load === 'ready' && (now.clips !== before.clips || now.words !== before.words)) changed();
  });
  const stopProject = useProject.subscribe((now, before) => {
    if (now.session !== before.session || now.project === null) drop();
  });
  const stopLeaving = registerBeforeLeaving(flushSummary);
  return () => {
    stopEditor();
    stopProject();
    stopLeaving();
    drop();
  };
}
