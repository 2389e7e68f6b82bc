// The card's match finder and pass plan against the engine's own: each case
// runs the same words through vc-edit's search and correctAll steps (VC_EDIT
// names it; the ctest frontend.correct_all_matches does) and the matches and
// the texts after the pass must be the engine's.
import { spawnSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import { type TextWord, correctionPlan, findMatches } from './matches';

const vcEdit = process.env.VC_EDIT;

interface Case {
  name: string;
  words: string[];
  // Corrections made before the search, by word index.
  corrected?: Record<number, string>;
  query: string;
  replacement: string;
  exclude?: number[];
}

const cases: Case[] = [
  { name: 'a two-word query, matches never overlapping', words: ['the', 'cat', 'the', 'cat', 'the'], query: 'THE cat', replacement: 'a dog' },
  { name: 'a difference of letter case', words: ['Welcome', 'to', 'WELCOME,'], query: 'welcome', replacement: 'Hello' },
  { name: 'Straße, and its capitals that lower to another word', words: ['Die', 'STRASSE', 'Straße', 'straße,'], query: 'STRAßE', replacement: 'Allee' },
  { name: 'a final capital sigma', words: ['ΟΔΟΣ', 'οδος', 'ΟΔΟΣ.', 'ΣΟΦΟΣ'], query: 'ΟΔΟΣ', replacement: 'δρόμος' },
  { name: 'a corrected word', words: ['teh', 'cat', 'sat'], corrected: { 1: 'Kubernetes,' }, query: 'kubernetes', replacement: 'Helm' },
  { name: 'an inner part of a word', words: ['unteh', 'teh,', '(teh)'], query: 'teh', replacement: 'the' },
  { name: 'more replacement words than matched words', words: ['one', 'two', 'three'], query: 'two', replacement: 'twenty  two' },
  { name: 'fewer replacement words than matched words', words: ['so', 'um,', 'like', 'yes'], query: 'um like', replacement: 'hm' },
  { name: 'excluded matches', words: ['a', 'b', 'a', 'b', 'a'], query: 'a', replacement: 'c', exclude: [1, 7] },
  { name: 'no match', words: ['nothing', 'here'], query: 'there', replacement: 'x' },
  { name: 'a query of white space only', words: ['a', 'b'], query: ' \u00a0\u2003', replacement: 'x' },
];

const time = (s: number) => ({ num: s, den: 1 });

// The words as the engine shows them, and its matches and texts after the pass.
function engine(c: Case): { matches: number[][]; texts: string[] } {
  const script = {
    source_duration: time(c.words.length + 1),
    words: c.words.map((text, i) => ({ id: i + 1, text, start: time(i), end: time(i + 1) })),
    steps: [
      ...Object.entries(c.corrected ?? {}).map(([i, text]) => ({ apply: { kind: 'CorrectWord', word: Number(i) + 1, text } })),
      { search: c.query },
      { correctAll: { query: c.query, replacement: c.replacement, exclude: c.exclude ?? [] } },
    ],
  };
  const run = spawnSync(vcEdit ?? '', ['--show', 'steps,views'], { input: JSON.stringify(script), encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`vc-edit failed: ${run.stderr}`);
  const lines = run.stdout.trim().split('\n').map((l) => JSON.parse(l));
  const search = lines[Object.keys(c.corrected ?? {}).length] as { matches: { words: number[] }[] };
  const views = lines[lines.length - 1] as { text: string }[];
  return { matches: search.matches.map((m) => m.words), texts: views.map((v) => v.text) };
}

describe.skipIf(!vcEdit)('the card\'s matches and passes against the engine', () => {
  it.each(cases)('$name', (c) => {
    const words: TextWord[] = c.words.map((text, i) => ({ id: i + 1, text: c.corrected?.[i] ?? text }));
    const expected = engine(c);
    expect(findMatches(words, c.query).map((m) => m.words)).toEqual(expected.matches);
    const { changes } = correctionPlan(words, c.query, c.replacement, new Set(c.exclude ?? []));
    const after = new Map(words.map((w) => [w.id, w.text]));
    for (const change of changes) after.set(change.word, change.next);
    expect([...after.values()]).toEqual(expected.texts);
  });
});
