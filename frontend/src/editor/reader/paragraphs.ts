// The reader's paragraphs: a new one starts where the speaker changes and
// after a pause of two seconds or more between two words, so that a
// recording without speakers still reads in paragraphs.
import type { WireRange } from '../records';

export interface Paragraph {
  start: number; // index of its first word
  end: number; // index one past its last word
  speakerId: number | null;
}

export const kParagraphPauseSeconds = 2;

interface Timed {
  speakerId: number | null;
  source: WireRange;
}

// start2 - end1 >= 2 s, exactly: (n2*d1 - n1*d2) >= 2*d1*d2.
function pauseAtLeast(end: WireRange['end'], start: WireRange['start'], secs: number): boolean {
  const gap = BigInt(start.num) * BigInt(end.den) - BigInt(end.num) * BigInt(start.den);
  return gap >= BigInt(secs) * BigInt(end.den) * BigInt(start.den);
}

export function paragraphsOf(words: readonly Timed[]): Paragraph[] {
  const paragraphs: Paragraph[] = [];
  let start = 0;
  for (let i = 1; i <= words.length; i++) {
    const prev = words[i - 1]!;
    const word = words[i];
    if (
      word === undefined ||
      word.speakerId !== prev.speakerId ||
      pauseAtLeast(prev.source.end, word.source.start, kParagraphPauseSeconds)
    ) {
      paragraphs.push({ start, end: i, speakerId: prev.speakerId });
      start = i;
    }
  }
  return paragraphs;
}

// The paragraph that holds the word at index i (a binary search).
export function paragraphAt(paragraphs: readonly Paragraph[], i: number): number {
  let lo = 0;
  let hi = paragraphs.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (paragraphs[mid]!.start <= i) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}
