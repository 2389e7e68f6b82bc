import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useHistory } from '../../edit/history';
import { Toaster } from '../../ui/Toast';
import { applyLocale } from '../../i18n';
import { installFakeHost } from '../../testing/fakeHost';
import { transcriptHost, transcriptReplies } from '../../testing/transcript';
import { reloadTranscript, resetEditor, useEditor } from '../store';
import { resetAnnotations, rereadAnnotations, useAnnotations } from './annotations';
import { ChaptersCard, resetChapterDraft, startChapter } from './ChaptersCard';
import { badgeOf } from './highlight';
import { HighlightCard, highlightSelection } from './HighlightCard';
import { LabelsCard, resetLabelsCard } from './LabelsCard';
import { importedText, parseOffset } from './markers';
import { StandingTextCard, kPersistFailedLine, readStandingText, resetStandingTexts } from './StandingTextCard';

const ok = (payload: unknown) => ({ id: 0, status: 'ok', payload });
const refused = (code: string, message: string) => ({ id: 0, status: 'err', error: { code, message } });
const undo = { can_undo: true, can_redo: false };

type Request = { op: string } & Record<string, unknown>;
const sent = (host: ReturnType<typeof installFakeHost>, op: string) =>
  host.invokesOf('ipc').map((a) => (a as { request: Request }).request).filter((r) => r.op === op);

const chapter = (id: number, word: number, title: string, ms: number) =>
  ({ id, word_id: word, title, output_num: ms, output_den: 1000, orphaned: false });

const kEmptyLists = {
  getChapters: ok({ kind: 'chapters', chapters: [] }),
  getLabels: ok({ kind: 'labels', labels: [] }),
  getClip: ok({ kind: 'clip', clip: null }),
};

// A loaded transcript of ten words, whose engine answers `answers` besides.
async function loaded(answers: Record<string, unknown> = {}) {
  const words = ['One', 'two', 'three', 'four', 'five', 'six', 'seven', 'eight', 'nine', 'ten'];
  const host = transcriptHost(installFakeHost(), { ...transcriptReplies(words), ...kEmptyLists, ...answers });
  await reloadTranscript();
  return host;
}

afterEach(() => {
  resetAnnotations();
  resetChapterDraft();
  resetLabelsCard();
  resetStandingTexts();
  resetEditor();
  applyLocale('en', null);
  vi.restoreAllMocks();
});

describe('the marker offset', () => {
  it.each([
    ['1.5', 15, 10],
    ['-0.25', -25, 100],
    ['', 0, 1],
    ['0', 0, 1],
    ['12', 12, 1],
    [' 2.50 ', 250, 100],
  ])('"%s" is sent as %i/%i', (text, num, den) => {
    expect(parseOffset(text)).toEqual({ ok: true, num, den });
  });

  it.each([
    ['abc', 'notANumber'],
    ['1.2.3', 'notANumber'],
    ['1e3', 'notANumber'],
    ['--1', 'notANumber'],
    ['12345678901234567890', 'tooLong'],
  ])('"%s" is refused (%s)', (text, error) => {
    expect(parseOffset(text)).toEqual({ ok: false, error });
  });

  it('refuses in the field, and keeps Import off, until the offset reads', async () => {
    await loaded({ getEmbeddedMarkerCount: ok({ kind: 'embeddedMarkerCount', count: 0 }) });
    render(<LabelsCard />);
    fireEvent.click(screen.getByRole('button', { name: 'Import markers…' }));
    const field = screen.getByLabelText('Offset (seconds)');
    fireEvent.change(field, { target: { value: '1e3' } });
    expect(screen.getByRole('alert').textContent).toBe('Type the offset in seconds, like 1.5 or -0.25.');
    expect((screen.getByRole('button', { name: 'Import' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(field, { target: { value: '-1.5' } });
    expect(screen.queryByRole('alert')).toBeNull();
    expect((screen.getByRole('button', { name: 'Import' }) as HTMLButtonElement).disabled).toBe(false);
  });
});

describe('the highlight badge', () => {
  it.each([
    [59, 'green'],
    [60, 'green'],
    [61, 'amber'],
    [180, 'amber'],
    [181, 'red'],
  ])('%i s is %s', (seconds, badge) => {
    expect(badgeOf(seconds)).toBe(badge);
  });

  it('the selection becomes the highlight, shown with its first words and a badge', async () => {
    const host = await loaded({ addClip: ok({ kind: 'clipAdded', id: 4, undo }) });
    render(<HighlightCard />);
    act(() => useEditor.setState({ anchor: 1, caret: 3 }));
    act(() => highlightSelection());
    expect(document.querySelector('.vc-highlight-words')?.textContent).toBe('two three four');
    expect(document.querySelector('.vc-badge')?.getAttribute('data-badge')).toBe('green');
    await waitFor(() => expect(sent(host, 'addClip')).toHaveLength(1));
    expect(sent(host, 'addClip')[0]).toMatchObject({ start_word: 101, end_word: 103, title: 'Highlight', origin: 'text' });
  });
});

describe('the import toast', () => {
  it.each([
    ['en', 3, 0, 'Imported 3 markers as labels — one undo clears them'],
    ['en', 2, 1, 'Imported 2 markers as labels (1 skipped) — one undo clears them'],
    ['es', 3, 0, 'Se importaron 3 marcadores como etiquetas; un deshacer los quita'],
    ['es', 2, 1, 'Se importaron 2 marcadores como etiquetas (1 omitidos); un deshacer los quita'],
    ['fr', 3, 0, '3 marqueurs importés comme étiquettes — une annulation les retire'],
    ['fr', 2, 1, '2 marqueurs importés comme étiquettes (1 ignorés) — une annulation les retire'],
  ])('%s, %i imported, %i skipped: "%s"', (language, imported, skipped, text) => {
    applyLocale(language, null);
    expect(importedText(imported, skipped)).toBe(text);
  });
});

describe('a marker import', () => {
  it.each([
    ['places some: the toast, one undo step, the labels read again', ok({ kind: 'markersImported', imported: 3, skipped: 0, undo }),
      'Imported 3 markers as labels — one undo clears them', 1],
    ['places nothing: the message, no undo step', ok({ kind: 'markersImported', imported: 0, skipped: 2, undo }),
      'No markers could be placed', 0],
    ['is refused: the error, no undo step', refused('invalid_command', 'the sheet has no Timecode In column'),
      'the sheet has no Timecode In column', 0],
  ])('that %s', async (_, reply, toast, steps) => {
    const host = await loaded({ importMarkers: reply, getEmbeddedMarkerCount: ok({ kind: 'embeddedMarkerCount', count: 0 }) });
    host.answer('dialog.open', '/sheets/markers.csv');
    render(<><LabelsCard /><Toaster /></>);
    fireEvent.click(screen.getByRole('button', { name: 'Import markers…' }));
    fireEvent.change(screen.getByLabelText('Offset (seconds)'), { target: { value: '-0.25' } });
    fireEvent.click(screen.getByRole('button', { name: 'Import' }));
    await waitFor(() => expect(screen.getByText(toast)).toBeTruthy());
    expect(sent(host, 'importMarkers')[0]).toMatchObject({ path: '/sheets/markers.csv', offset_num: -25, offset_den: 100, origin: 'text' });
    expect(useHistory.getState().undo).toHaveLength(steps);
  });
});

describe('reading the lists again', () => {
  it('reads each time it is asked on an idle queue; asks while one waits join it', async () => {
    const host = await loaded();
    await rereadAnnotations(['labels']);
    await rereadAnnotations(['labels']);
    expect(sent(host, 'getLabels')).toHaveLength(2);
    await Promise.all([rereadAnnotations(['labels']), rereadAnnotations(['labels']), rereadAnnotations(['chapters'])]);
    // Asked together, they share one read.
    expect(sent(host, 'getLabels')).toHaveLength(3);
    expect(sent(host, 'getChapters')).toHaveLength(1);
  });
});

describe('the chapters', () => {
  it('the add key opens the title field with "Chapter <n>"; Enter adds it at the caret', async () => {
    const host = await loaded({
      getChapters: ok({ kind: 'chapters', chapters: [chapter(1, 100, 'Intro', 0), chapter(5, 104, 'Chapter 2', 2000)] }),
      addChapter: ok({ kind: 'chapterAdded', id: 5, undo }),
    });
    render(<ChaptersCard />);
    act(() => useAnnotations.setState({ chapters: [{ id: 1, wordId: 100, title: 'Intro', time: 0, orphaned: false }] }));
    act(() => useEditor.setState({ caret: 4, anchor: null }));
    act(() => startChapter());
    const field = screen.getByRole('textbox', { name: 'Chapter title' }) as HTMLInputElement;
    expect(field.value).toBe('Chapter 2');
    expect(document.activeElement).toBe(field);
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(screen.getAllByRole('listitem').map((li) => li.textContent)).toEqual(['0:00Intro×', '0:02Chapter 2×']);
    await waitFor(() => expect(sent(host, 'getChapters')).toHaveLength(1));
    expect(sent(host, 'addChapter')[0]).toMatchObject({ word: 104, title: 'Chapter 2', origin: 'text' });
    expect(useHistory.getState().undo).toHaveLength(1);
  });

  it('a refused addChapter removes the new row, restores the list and takes no undo step', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const host = await loaded({
      getChapters: ok({ kind: 'chapters', chapters: [chapter(1, 100, 'Intro', 0)] }),
      addChapter: refused('invalid_command', 'no such word'),
    });
    await rereadAnnotations();
    render(<ChaptersCard />);
    act(() => startChapter());
    fireEvent.keyDown(screen.getByRole('textbox', { name: 'Chapter title' }), { key: 'Enter' });
    expect(screen.getAllByRole('listitem')).toHaveLength(2);
    await waitFor(() => expect(sent(host, 'addChapter')).toHaveLength(1));
    await waitFor(() => expect(screen.getAllByRole('listitem')).toHaveLength(1));
    expect(screen.getByRole('listitem').textContent).toContain('Intro');
    expect(useHistory.getState().undo).toHaveLength(0);
  });

  it('Delete on a row sends DeleteChapter; a double click renames it with RenameChapter', async () => {
    const host = await loaded({
      getChapters: ok({ kind: 'chapters', chapters: [chapter(1, 100, 'Intro', 0), chapter(2, 104, 'Middle', 2000)] }),
      applyCommand: ok({ kind: 'applied', inverse: {}, undo }),
    });
    await rereadAnnotations();
    render(<ChaptersCard />);
    fireEvent.doubleClick(screen.getByText('Intro'));
    const field = screen.getByRole('textbox', { name: 'Chapter title' });
    fireEvent.change(field, { target: { value: 'Opening' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    fireEvent.keyDown(screen.getAllByRole('listitem')[1]!, { key: 'Delete' });
    expect(screen.getAllByRole('listitem').map((li) => li.textContent)).toEqual(['0:00Opening×']);
    await waitFor(() => expect(sent(host, 'applyCommand')).toHaveLength(2));
    expect(sent(host, 'applyCommand').map((r) => r.command)).toEqual([
      { kind: 'RenameChapter', id: 1, title: 'Opening' },
      { kind: 'DeleteChapter', id: 2 },
    ]);
  });
});

describe('the description', () => {
  it('is read when asked and written on blur; a failed write keeps the local text and says so', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const host = await loaded({
      getStandingText: ok({ kind: 'standingText', text: 'First draft' }),
      setStandingText: refused('internal', 'disk full'),
    });
    await readStandingText('description');
    render(<StandingTextCard kind="description" title="Description" label="Description text" />);
    const area = screen.getByRole('textbox', { name: 'Description text' }) as HTMLTextAreaElement;
    expect(area.value).toBe('First draft');
    fireEvent.change(area, { target: { value: 'Second draft' } });
    fireEvent.blur(area);
    await waitFor(() => expect(warn).toHaveBeenCalledWith(kPersistFailedLine, 'disk full'));
    expect(sent(host, 'getStandingText')[0]).toMatchObject({ kind: 'description' });
    expect(sent(host, 'setStandingText')[0]).toMatchObject({ kind: 'description', text: 'Second draft' });
    expect(area.value).toBe('Second draft');
  });

  it.each(['description', 'context'])('the %s card reads and writes its own kind; Ctrl+Enter commits', async (kind) => {
    const host = await loaded({
      getStandingText: ok({ kind: 'standingText', text: 'Recorded in the kitchen' }),
      setStandingText: ok({ kind: 'ack' }),
    });
    await readStandingText(kind);
    render(<StandingTextCard kind={kind} title="Card" label="Text" />);
    const area = screen.getByRole('textbox', { name: 'Text' }) as HTMLTextAreaElement;
    expect(area.value).toBe('Recorded in the kitchen');
    fireEvent.change(area, { target: { value: 'Recorded in the hall' } });
    fireEvent.keyDown(area, { key: 'Enter', ctrlKey: true });
    await waitFor(() => expect(sent(host, 'setStandingText')).toHaveLength(1));
    expect(sent(host, 'getStandingText')[0]).toMatchObject({ kind });
    expect(sent(host, 'setStandingText')[0]).toMatchObject({ kind, text: 'Recorded in the hall' });
  });
});
