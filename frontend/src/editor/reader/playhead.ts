// The word under the playhead: the word whose programme range holds the
// playhead's time. Words are searched from the one found last, since the
// playhead mostly moves a little at a time.
import type { Word } from '../store';

let last = 0;

const start = (w: Word) => (w.output ? w.output.start.num / w.output.start.den : Number.NaN);
const end = (w: Word) => (w.output ? w.output.end.num / w.output.end.den : Number.NaN);

function holds(w: Word | undefined, t: number): boolean {
  return w !== undefined && w.status !== 'cut' && start(w) <= t && t < end(w);
}

export function wordAtPlayhead(words: readonly Word[], t: number | null): number {
  if (t === null || words.length === 0) return -1;
  for (const i of [last, last + 1, last + 2, last - 1]) {
    if (holds(words[i], t)) return (last = i);
  }
  for (let i = 0; i < words.length; i++) {
    if (holds(words[i], t)) return (last = i);
  }
  return -1;
}
