// A transcript as the engine would answer it, for tests: words of half a
// second each over one clip, with the replies of the editor's loading
// requests. Speakers and pauses are given per word.
import type { FakeHost } from './fakeHost';

export interface TestWord {
  text: string;
  speaker?: number | null;
  // Seconds of silence before the word.
  pauseBefore?: number;
  status?: 'kept' | 'partiallyCut' | 'cut';
  cutKind?: 'struck' | 'removed' | 'mixed';
  filler?: boolean;
}

const r = (ms: number) => ({ num: ms, den: 1000 });
const ticks = (ms: number) => ms * 254_016_000;

export function transcriptReplies(words: readonly (string | TestWord)[], speakers: { id: number; label: string }[] = []) {
  let at = 0;
  const timed = words.map((w, i) => {
    const word: TestWord = typeof w === 'string' ? { text: w } : w;
    at += (word.pauseBefore ?? 0) * 1000;
    const start = at;
    at += 500;
    return { word, id: 100 + i, seq: i, start, end: at };
  });
  const views = timed.map(({ word, id, seq }) => ({
    id, seq, text: word.text, status: word.status ?? 'kept', speakerId: word.speaker ?? null, filler: word.filler ?? false,
    ...(word.cutKind ? { cutKind: word.cutKind } : {}),
  }));
  const timings = timed.map(({ word, id, seq, start, end }) => ({
    id, seq, status: word.status ?? 'kept', source: { start: r(start), end: r(end) }, output: { start: r(start), end: r(end) },
  }));
  const clip = {
    id: 1, sourceIn: r(0), sourceOut: r(at), sourceInTicks: 0, sourceOutTicks: ticks(at), struck: false,
    throughEdit: false, tailTransition: null, zoom: null,
  };
  const ok = (payload: unknown) => ({ id: 0, status: 'ok', payload });
  return {
    getPrimarySource: ok({
      kind: 'primarySource', source_id: 7, duration_micros: at * 1000, has_audio: true, has_video: false, width: null,
      height: null, color: null, audio_rate: 48000, audio_channels: 1, audio_bitrate: null,
    }),
    getWordViews: ok({ kind: 'wordViews', views }),
    getWordTimeline: ok({ kind: 'wordTimeline', words: timings }),
    getTimeline: ok({ kind: 'timeline', clips: [clip] }),
    getSpeakers: ok({ kind: 'speakers', speakers }),
  } as Record<string, unknown>;
}

// A host whose ipc answers the loading requests from the replies, and every
// other operation with ack; the shell commands the page calls answer null.
export function transcriptHost(host: FakeHost, replies: Record<string, unknown>): FakeHost {
  host.handle('ipc', (args) => {
    const op = (args as { request: { op: string } }).request.op;
    return op in replies ? replies[op] : { id: 0, status: 'ok', payload: { kind: 'ack' } };
  });
  for (const cmd of ['set_close_to_launcher', 'ack_close_to_launcher', 'discard_untitled_project', 'crash.breadcrumb',
    'set_menu_labels', 'sync_view_menu']) {
    host.answer(cmd, null);
  }
  return host;
}
