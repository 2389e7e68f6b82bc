// Correct all's own finding of matches and of the texts a pass gives, by the
// engine's rule, so that the card can list the places and show the new texts
// before the engine answers: words split at runs of Unicode white space, full
// lower-casing, the query's words in a row (each inside its word), matches
// never overlapping; each matched part is replaced inside its word, keeping
// the characters around it.
import type { TextChange } from '../edit/history';

export interface TextWord {
  id: number;
  text: string; // the display text (a word's correction when it has one)
}

export interface Match {
  // The index of the first matched word, and the matched word ids in order.
  at: number;
  words: number[];
}

const kWhiteSpace = /\p{White_Space}+/u;

// The pieces between runs of white space; never an empty piece.
export function splitWhiteSpace(text: string): string[] {
  return text.split(kWhiteSpace).filter((piece) => piece !== '');
}

// toLowerCase is the full Unicode mapping, independent of language, and gives
// a capital sigma that ends a word its final form, as the engine's does.
export function splitLowercaseWords(text: string): string[] {
  return splitWhiteSpace(text).map((word) => word.toLowerCase());
}

export function findMatches(words: readonly TextWord[], query: string): Match[] {
  const queryWords = splitLowercaseWords(query);
  const m = queryWords.length;
  if (m === 0) return [];
  const tokens = words.map((w) => w.text.toLowerCase());
  const matches: Match[] = [];
  for (let j = 0; j + m <= tokens.length; ) {
    if (queryWords.every((q, k) => tokens[j + k]!.includes(q))) {
      matches.push({ at: j, words: words.slice(j, j + m).map((w) => w.id) });
      j += m;
    } else {
      j++;
    }
  }
  return matches;
}

// The display text with the first occurrence of the query word replaced by
// the piece, found in the text lowered one character at a time (so a final
// capital sigma lowers to σ here); null when it is not found.
export function spliceReplacement(display: string, queryWord: string, piece: string): string | null {
  if (queryWord === '') return null;
  let lowered = '';
  // For every code unit of the lowered text, where its character starts in the display text.
  const offsets: number[] = [];
  let at = 0;
  for (const character of display) {
    const mapped = character.toLowerCase();
    lowered += mapped;
    for (let k = 0; k < mapped.length; k++) offsets.push(at);
    at += character.length;
  }
  const found = lowered.indexOf(queryWord);
  if (found < 0) return null;
  const after = found + queryWord.length;
  const n = offsets[found]!;
  const p = after < lowered.length ? offsets[after]! : display.length;
  return n < p ? display.slice(0, n) + piece + display.slice(p) : null;
}

// The new texts of one match's words: word k takes replacement word k, the
// last word takes the surplus, and words beyond the replacement take nothing.
export function matchCorrectionTerms(
  matchWords: readonly number[],
  replacementWords: readonly string[],
  displayTexts: ReadonlyMap<number, string>,
  queryWords: readonly string[],
): [number, string][] {
  const m = matchWords.length;
  const r = replacementWords.length;
  return matchWords.map((id, k) => {
    const piece = k === m - 1 && r > m ? replacementWords.slice(k).join(' ') : k < r ? replacementWords[k]! : '';
    const display = displayTexts.get(id);
    const spliced = display !== undefined && k < queryWords.length ? spliceReplacement(display, queryWords[k]!, piece) : null;
    return [id, spliced ?? piece];
  });
}

// The changes a pass makes, leaving out the matches whose numbers are excluded.
export function correctionPlan(
  words: readonly TextWord[],
  query: string,
  replacement: string,
  exclude: ReadonlySet<number>,
): { changes: TextChange[]; corrected: number } {
  const queryWords = splitLowercaseWords(query);
  const replacementWords = splitWhiteSpace(replacement);
  const displayTexts = new Map(words.map((w) => [w.id, w.text]));
  const changes: TextChange[] = [];
  let corrected = 0;
  findMatches(words, query).forEach((match, number) => {
    if (exclude.has(number)) return;
    corrected++;
    for (const [word, next] of matchCorrectionTerms(match.words, replacementWords, displayTexts, queryWords)) {
      changes.push({ word, previous: displayTexts.get(word)!, next });
    }
  });
  return { changes, corrected };
}
