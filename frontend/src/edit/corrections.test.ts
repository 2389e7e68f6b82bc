// Corrections of single words and Correct all passes against scripted engine
// replies: the text shows before the answer, a refusal puts it back, and the
// undo list follows.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { type FakeHost, installFakeHost } from '../testing/fakeHost';
import { transcriptHost, transcriptReplies } from '../testing/transcript';
import { reloadTranscript, resetEditor, useEditor } from '../editor/store';
import {
  correctAll, correctWord, kCorrectAllRejectedLine, kRejectedLine, recognisedText, redoEdit, resetHistory, undoEdit,
  useHistory,
} from './history';

const kWords = ['Teh', 'cat', 'sat', 'on', 'teh', 'mat'];
const ok = (payload: unknown) => ({ id: 0, status: 'ok', payload });
const err = { id: 0, status: 'err', error: { code: 'invalid_command', message: 'the word has no correction' } };
const applied = (inverse: unknown) => ok({ kind: 'applied', inverse, undo: { can_undo: true, can_redo: false } });
const undone = ok({ kind: 'undoRedo', changed: true, undo: { can_undo: false, can_redo: true } });

let host: FakeHost;
// The replies by op, taken in turn; a reply may be held until the test settles it.
let script: Record<string, unknown[]>;
let loadedCount = 0;

const texts = () => useEditor.getState().words.map((w) => w.text);
const sent = () =>
  host.invokesOf('ipc').slice(loadedCount).map((a) => (a as { request: Record<string, unknown> }).request);
const commands = () => sent().filter((r) => r.op === 'applyCommand').map((r) => r.command);
const flush = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
  await new Promise((resolve) => setTimeout(resolve, 0));
};

beforeEach(async () => {
  host = installFakeHost();
  const loading = transcriptReplies(kWords);
  script = {};
  transcriptHost(host, loading);
  host.handle('ipc', (args) => {
    const request = (args as { request: { op: string } }).request;
    const queued = script[request.op]?.shift();
    if (queued === 'fault') return Promise.reject('the host went away');
    if (queued !== undefined) return queued;
    if (request.op in loading) return loading[request.op];
    if (request.op === 'applyCommand') return applied({ kind: 'ClearCorrection', word: 0 });
    if (request.op === 'undo' || request.op === 'redo') return undone;
    return ok({ kind: 'ack' });
  });
  await reloadTranscript();
  loadedCount = host.invokesOf('ipc').length;
});

afterEach(async () => {
  await flush();
  resetHistory();
  resetEditor();
  vi.restoreAllMocks();
});

describe('a correction', () => {
  it('shows the new text before the reply, then sends CorrectWord; the engine says it was the recognised text', async () => {
    let release!: (value: unknown) => void;
    script.applyCommand = [new Promise((resolve) => (release = resolve))];
    correctWord(100, 'The');
    expect(texts()[0]).toBe('The');
    expect(useHistory.getState().corrections.get(100)).toBe('The');
    await flush();
    expect(commands()).toEqual([{ kind: 'CorrectWord', word: 100, text: 'The' }]);
    expect(sent()[0]).toMatchObject({ origin: 'text' });
    release(applied({ kind: 'ClearCorrection', word: 100 }));
    await flush();
    expect(recognisedText(100)).toBe('Teh');
    expect(useHistory.getState().undo).toEqual([{ kind: 'correct', word: 100, previous: 'Teh', next: 'The' }]);
  });

  it.each([
    ['an err reply', err],
    ['a transport fault', 'fault'],
  ])('after %s restores the old text, logs the line and leaves the undo list as before', async (_, reply) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    correctWord(101, 'dog');
    await flush();
    expect(texts()[1]).toBe('dog');
    script.applyCommand = [reply];
    correctWord(102, 'stood');
    expect(texts()[2]).toBe('stood');
    await flush();
    expect(texts().slice(0, 3)).toEqual(['Teh', 'dog', 'sat']);
    expect(warn).toHaveBeenCalledWith(kRejectedLine);
    expect(useHistory.getState().undo).toEqual([{ kind: 'correct', word: 101, previous: 'cat', next: 'dog' }]);
    expect(useHistory.getState().corrections.has(102)).toBe(false);
  });

  it.each([
    ['an empty text', '  '],
    ['the recognised text', 'Teh'],
  ])('back to %s sends ClearCorrection and shows the recognised text', async (_, typed) => {
    script.applyCommand = [applied({ kind: 'ClearCorrection', word: 100 }), applied({ kind: 'CorrectWord', word: 100, text: 'The' })];
    correctWord(100, 'The');
    await flush();
    correctWord(100, typed);
    expect(texts()[0]).toBe('Teh');
    await flush();
    expect(commands()).toEqual([{ kind: 'CorrectWord', word: 100, text: 'The' }, { kind: 'ClearCorrection', word: 100 }]);
    expect(useHistory.getState().corrections.has(100)).toBe(false);
  });

  it('emptied when its recognised text is not known, shows the engine\'s text once the correction is cleared', async () => {
    const views = transcriptReplies(['Teh', 'cat', 'sat', 'on', 'teh', 'mat']).getWordViews as { payload: { views: { text: string }[] } };
    views.payload.views[1]!.text = 'kat';
    script.applyCommand = [applied({ kind: 'CorrectWord', word: 101, text: 'cat' })];
    script.getWordViews = [views];
    correctWord(101, '');
    await flush();
    expect(commands()).toEqual([{ kind: 'ClearCorrection', word: 101 }]);
    expect(texts()[1]).toBe('kat');
    expect(recognisedText(101)).toBe('kat');
  });

  it('the same text again sends nothing', async () => {
    correctWord(103, ' on ');
    await flush();
    expect(sent()).toEqual([]);
    expect(useHistory.getState().undo).toEqual([]);
  });

  it('undo and redo put the texts back at once, then send undo and redo', async () => {
    correctWord(101, 'dog');
    await flush();
    let release!: (value: unknown) => void;
    script.undo = [new Promise((resolve) => (release = resolve))];
    undoEdit();
    expect(texts()[1]).toBe('cat');
    await flush();
    expect(sent().map((r) => r.op)).toEqual(['applyCommand', 'undo']);
    release(undone);
    await flush();
    redoEdit();
    expect(texts()[1]).toBe('dog');
    await flush();
    expect(sent().map((r) => r.op)).toEqual(['applyCommand', 'undo', 'redo']);
    expect(useHistory.getState().undo).toHaveLength(1);
  });

  it('an undo the engine refuses shows the corrected text again and keeps the entry', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    correctWord(101, 'dog');
    await flush();
    script.undo = [err];
    undoEdit();
    expect(texts()[1]).toBe('cat');
    await flush();
    expect(texts()[1]).toBe('dog');
    expect(useHistory.getState()).toMatchObject({ undo: [{ kind: 'correct' }], redo: [] });
  });
});

describe('a Correct all pass', () => {
  const pass = () =>
    correctAll(
      { query: 'teh', replacement: 'the', exclude: [] },
      [{ word: 100, previous: 'Teh', next: 'the' }, { word: 104, previous: 'teh', next: 'the' }],
      2,
    );

  it('shows every new text at once and gives the engine\'s count', async () => {
    script.correctAllMatches = [ok({ kind: 'matchesCorrected', corrected: 2, undo: { can_undo: true, can_redo: false } })];
    const corrected = pass();
    expect(texts()).toEqual(['the', 'cat', 'sat', 'on', 'the', 'mat']);
    expect(await corrected).toBe(2);
    expect(sent()).toEqual([{ id: expect.any(Number), op: 'correctAllMatches', query: 'teh', replacement: 'the', exclude: [], origin: 'text' }]);
    undoEdit();
    expect(texts()).toEqual(kWords);
  });

  it.each([
    ['an err reply', err],
    ['a transport fault', 'fault'],
  ])('refused by %s restores every text and logs the line', async (_, reply) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    script.correctAllMatches = [reply];
    expect(await pass()).toBeNull();
    expect(texts()).toEqual(kWords);
    expect(warn).toHaveBeenCalledWith(kCorrectAllRejectedLine);
    expect(useHistory.getState().undo).toEqual([]);
  });

  it('that corrected nothing in the engine leaves no entry to undo and shows the engine\'s words', async () => {
    script.correctAllMatches = [ok({ kind: 'matchesCorrected', corrected: 0, undo: { can_undo: false, can_redo: false } })];
    expect(await pass()).toBe(0);
    expect(texts()).toEqual(kWords);
    expect(useHistory.getState().undo).toEqual([]);
  });
});
