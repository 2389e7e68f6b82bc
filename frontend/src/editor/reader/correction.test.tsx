// Correction mode in the reader: the switch, the inline field and its keys,
// and how corrected words show.
import { fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { listenShortcuts } from '../../app/shortcuts';
import { resetHistory } from '../../edit/history';
import { installFakeHost } from '../../testing/fakeHost';
import { transcriptHost, transcriptReplies } from '../../testing/transcript';
import { Editor } from '../Editor';
import { reloadTranscript, resetEditor, useEditor } from '../store';
import { resetCorrection } from './correction';

const ok = (payload: unknown) => ({ id: 0, status: 'ok', payload });
let host: ReturnType<typeof installFakeHost>;
let stopShortcuts: () => void;

beforeEach(async () => {
  const loading = transcriptReplies(['Welcome', 'to', 'teh', 'show']);
  host = transcriptHost(installFakeHost(), loading);
  host.handle('ipc', (args) => {
    const op = (args as { request: { op: string } }).request.op;
    if (op in loading) return loading[op];
    return op === 'applyCommand' ? ok({ kind: 'applied', inverse: { kind: 'ClearCorrection', word: 102 }, undo: {} }) : ok({ kind: 'ack' });
  });
  await reloadTranscript();
  stopShortcuts = listenShortcuts();
  render(<Editor name="Talk" />);
});

afterEach(() => {
  stopShortcuts();
  resetCorrection();
  resetHistory();
  resetEditor();
  vi.restoreAllMocks();
});

const wordEl = (i: number) => document.querySelector<HTMLElement>(`.vc-word[data-index="${i}"]`)!;
const field = () => document.querySelector<HTMLInputElement>('.vc-correction-field');
const texts = () => useEditor.getState().words.map((w) => w.text);
const correct = () => fireEvent.click(screen.getByRole('radio', { name: 'Correct' }));

describe('correction mode', () => {
  it('opens no field on a double-click in cut mode', () => {
    fireEvent.doubleClick(wordEl(2));
    expect(field()).toBeNull();
  });

  it.each([
    ['Enter commits', 'Enter', ['Welcome', 'to', 'the', 'show']],
    ['Esc cancels', 'Escape', ['Welcome', 'to', 'teh', 'show']],
  ])('a double-click opens the field on the word; %s', (_, key, expected) => {
    correct();
    fireEvent.doubleClick(wordEl(2));
    expect(field()).toHaveFocus();
    expect(field()!.value).toBe('teh');
    fireEvent.change(field()!, { target: { value: 'the' } });
    fireEvent.keyDown(field()!, { key });
    expect(field()).toBeNull();
    expect(texts()).toEqual(expected);
    // Esc in the field is the field's: the caret stays.
    expect(useEditor.getState().caret).toBe(2);
  });

  it('Enter opens the field on the word at the caret, Tab commits and moves on to the next word', () => {
    correct();
    fireEvent.mouseDown(wordEl(1), { button: 0 });
    fireEvent.keyDown(document.querySelector('.vc-reader')!, { key: 'Enter' });
    expect(field()!.value).toBe('to');
    fireEvent.change(field()!, { target: { value: 'into' } });
    fireEvent.keyDown(field()!, { key: 'Tab' });
    expect(field()!.value).toBe('teh');
    expect(texts()[1]).toBe('into');
    expect(wordEl(1)).toHaveAttribute('data-corrected');
    expect(wordEl(1)).toHaveAttribute('title', 'Recognised as “to”');
  });

  it('keys typed in the field do not run the shortcuts', () => {
    correct();
    fireEvent.doubleClick(wordEl(2));
    fireEvent.keyDown(field()!, { key: 'Delete' });
    fireEvent.keyDown(field()!, { key: 'a', ctrlKey: true });
    expect(useEditor.getState().words[2]!.status).toBe('kept');
    expect(useEditor.getState().anchor).toBeNull();
  });
});
