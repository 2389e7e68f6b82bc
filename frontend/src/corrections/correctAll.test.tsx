// The Correct all card and the term-list offer, against the fake host.
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetHistory } from '../edit/history';
import { reloadTranscript, resetEditor, useEditor } from '../editor/store';
import { type FakeHost, installFakeHost } from '../testing/fakeHost';
import { transcriptHost, transcriptReplies } from '../testing/transcript';
import { Toaster } from '../ui/Toast';
import { CorrectAllCard } from './CorrectAllCard';
import { addTerm } from './termOffer';

const ok = (payload: unknown) => ({ id: 0, status: 'ok', payload });
const requests = (host: FakeHost, op: string) =>
  host.invokesOf('ipc').map((a) => (a as { request: Record<string, unknown> }).request).filter((r) => r.op === op);

let host: FakeHost;
let hotwords: string | null;

beforeEach(async () => {
  hotwords = null;
  const loading = transcriptReplies(['Teh', 'cat', 'sat', 'on', 'teh', 'mat,', 'teh', 'end']);
  host = transcriptHost(installFakeHost(), loading);
  host.handle('ipc', (args) => {
    const request = (args as { request: { op: string; exclude?: number[] } }).request;
    if (request.op in loading) return loading[request.op];
    if (request.op === 'correctAllMatches') {
      return ok({ kind: 'matchesCorrected', corrected: 3 - (request.exclude?.length ?? 0), undo: { can_undo: true, can_redo: false } });
    }
    if (request.op === 'getHotwords') return ok({ kind: 'hotwords', terms: hotwords });
    return ok({ kind: 'ack' });
  });
  await reloadTranscript();
});

afterEach(() => {
  resetHistory();
  resetEditor();
  vi.restoreAllMocks();
});

describe('the Correct all card', () => {
  it('lists the matches with their context, sends the unticked ones as exclude and offers the term', async () => {
    render(
      <>
        <CorrectAllCard />
        <Toaster />
      </>,
    );
    fireEvent.change(screen.getByLabelText('Find'), { target: { value: 'teh' } });
    fireEvent.change(screen.getByLabelText('Replace with'), { target: { value: 'the' } });
    expect(screen.getByText('Matches: 3')).toBeInTheDocument();
    const list = screen.getByRole('list', { name: 'Matches' });
    const boxes = within(list).getAllByRole('checkbox');
    expect(boxes).toHaveLength(3);
    expect(list.querySelectorAll('li')[1]!.textContent).toBe('… cat sat on teh mat, teh end');
    fireEvent.click(boxes[1]!);
    fireEvent.click(screen.getByRole('button', { name: 'Replace all' }));
    expect(useEditor.getState().words.map((w) => w.text)).toEqual(['the', 'cat', 'sat', 'on', 'teh', 'mat,', 'the', 'end']);
    await screen.findByText('Places corrected: 2');
    expect(requests(host, 'correctAllMatches')).toEqual([
      { id: expect.any(Number), op: 'correctAllMatches', query: 'teh', replacement: 'the', exclude: [1], origin: 'text' },
    ]);
    await screen.findByText('Also transcribe “the” right next time?');
    fireEvent.click(screen.getByRole('button', { name: 'Add to term list' }));
    await waitFor(() => expect(requests(host, 'setHotwords')).toEqual([{ id: expect.any(Number), op: 'setHotwords', terms: 'the' }]));
  });
});

describe('the term offer', () => {
  it.each([
    ['Kubernetes', 'kubernetes', null],
    ['Kubernetes', 'Helm', 'Helm, Kubernetes'],
    ['Kubernetes', null, 'Kubernetes'],
    ['Helm', ' Istio ,, helm ', null],
  ])('adds %s to %j: sends %j', async (term, stored, expected) => {
    hotwords = stored;
    expect(await addTerm(term)).toBe(expected !== null);
    expect(requests(host, 'setHotwords').map((r) => r.terms)).toEqual(expected === null ? [] : [expected]);
  });
});
