import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { registerAction } from '../app/actions';
import { openProjectAt, resetProject } from '../app/project';
import { listenShortcuts, registerShortcutRows, shortcutFor, shortcutRows } from '../app/shortcuts';
import { installFakeHost } from '../testing/fakeHost';
import { transcriptHost, transcriptReplies } from '../testing/transcript';
import { Editor, TopBarSlots } from './Editor';
import { registerEditorBody, registerSurfaceCard, registerTopBarSlot, resetExtensions } from './extensions';
import { kPanelMaxPx, kPanelMinPx, resetFrame, useFrame } from './frame';
import { paragraphsOf } from './reader/paragraphs';
import { startEditor } from './start';
import { reloadTranscript, resetEditor, selectionOf, setPlayhead, targetWordIds, useEditor } from './store';

const ops = (host: ReturnType<typeof installFakeHost>) =>
  host.invokesOf('ipc').map((a) => (a as { request: { op: string } }).request.op);

let stops: (() => void)[] = [];
afterEach(() => {
  stops.forEach((stop) => stop());
  stops = [];
  resetEditor();
  resetFrame();
  resetExtensions();
  resetProject();
  vi.restoreAllMocks();
});

const kWords = ['Welcome', 'to', 'the', 'show.', 'Today', 'we', 'talk.'];

async function loaded(words: Parameters<typeof transcriptReplies>[0] = kWords, speakers: { id: number; label: string }[] = []) {
  const host = transcriptHost(installFakeHost(), transcriptReplies(words, speakers));
  await reloadTranscript();
  return host;
}

const wordEl = (i: number) => document.querySelector<HTMLElement>(`.vc-word[data-index="${i}"]`)!;

describe('loading the transcript', () => {
  it('asks for the source and the words, then the timeline, the timings and the speakers', async () => {
    const host = await loaded();
    expect(ops(host)).toEqual(['getPrimarySource', 'getWordViews', 'getTimeline', 'getWordTimeline', 'getSpeakers']);
    const state = useEditor.getState();
    expect(state.load).toBe('ready');
    expect(state.source?.source_id).toBe(7);
    expect(state.words.map((w) => w.text)).toEqual(kWords);
    expect(state.clips).toHaveLength(1);
  });

  it('a project without a transcript is empty', async () => {
    const replies = transcriptReplies(kWords);
    replies.getWordViews = { id: 0, status: 'err', error: { code: 'no_transcript', message: 'project "a" has no transcript' } };
    const host = transcriptHost(installFakeHost(), replies);
    await reloadTranscript();
    expect(useEditor.getState().load).toBe('empty');
    expect(ops(host)).toEqual(['getPrimarySource', 'getWordViews']);
  });

  it('a newer load wins over an older one', async () => {
    const host = transcriptHost(installFakeHost(), transcriptReplies(kWords));
    const first = reloadTranscript();
    host.handle('ipc', (args) => {
      const op = (args as { request: { op: string } }).request.op;
      return transcriptReplies(['Other'])[op];
    });
    const second = reloadTranscript();
    await Promise.all([first, second]);
    expect(useEditor.getState().words.map((w) => w.text)).toEqual(['Other']);
  });

  it('loads when a project opens and forgets it when another opens', async () => {
    const host = transcriptHost(installFakeHost(), transcriptReplies(kWords));
    stops.push(startEditor());
    await openProjectAt('/l/a.vellumcast');
    await waitFor(() => expect(useEditor.getState().load).toBe('ready'));
    expect(host.invokesOf('sync_view_menu').at(-1)).toEqual({
      enabled: true, checked: { videoPreview: true, clipCard: true, chapterCard: true },
    });
    useEditor.setState({ caret: 2 });
    await openProjectAt('/l/b.vellumcast');
    expect(useEditor.getState().caret).toBeNull();
    await waitFor(() => expect(useEditor.getState().load).toBe('ready'));
  });
});

describe('paragraphs', () => {
  const w = (speakerId: number | null, start: number, end: number) => ({
    speakerId, source: { start: { num: start, den: 10 }, end: { num: end, den: 10 } },
  });
  it.each<[string, ReturnType<typeof w>[], [number, number][]]>([
    ['one speaker, no pause', [w(1, 0, 5), w(1, 5, 10), w(1, 10, 15)], [[0, 3]]],
    ['a change of speaker', [w(1, 0, 5), w(2, 5, 10), w(2, 10, 15)], [[0, 1], [1, 3]]],
    ['a pause of exactly 2 s', [w(null, 0, 5), w(null, 25, 30)], [[0, 1], [1, 2]]],
    ['a pause just under 2 s', [w(null, 0, 5), w(null, 24, 30)], [[0, 2]]],
    ['no words', [], []],
  ])('%s', (_, words, expected) => {
    expect(paragraphsOf(words).map((p) => [p.start, p.end])).toEqual(expected);
  });
});

describe('the reader', () => {
  it('draws the words in paragraphs with their speakers and states', async () => {
    await loaded(
      [{ text: 'Hi', speaker: 1 }, { text: 'um', speaker: 1, filler: true }, { text: 'there', speaker: 1, status: 'cut', cutKind: 'struck' },
        { text: 'Hello', speaker: 2 }, { text: 'back', speaker: 2, pauseBefore: 3, status: 'partiallyCut', cutKind: 'mixed' }],
      [{ id: 1, label: 'Ana' }, { id: 2, label: 'Ben' }],
    );
    render(<Editor name="Talk" />);
    const paragraphs = document.querySelectorAll('.vc-paragraph');
    expect(paragraphs).toHaveLength(3);
    expect(within(paragraphs[0] as HTMLElement).getByText('Ana')).toBeInTheDocument();
    expect(paragraphs[0]!.querySelector('.vc-timecode')).toHaveTextContent('0:00');
    expect(within(paragraphs[1] as HTMLElement).getByText('Ben')).toBeInTheDocument();
    expect(wordEl(1).dataset.filler).toBe('true');
    expect(wordEl(2).dataset.status).toBe('cut');
    expect(wordEl(2).dataset.cutKind).toBe('struck');
    expect(wordEl(4).dataset.status).toBe('partiallyCut');
    expect(screen.getByText('3 kept · 2 cut')).toBeInTheDocument();
  });

  it('a click places the caret, Shift+click extends, a drag selects', async () => {
    await loaded();
    render(<Editor name="Talk" />);
    fireEvent.mouseDown(wordEl(1), { button: 0 });
    fireEvent.mouseUp(window);
    expect(useEditor.getState()).toMatchObject({ caret: 1, anchor: null });
    expect(wordEl(1).dataset.caret).toBe('true');
    fireEvent.mouseDown(wordEl(3), { button: 0, shiftKey: true });
    fireEvent.mouseUp(window);
    expect(selectionOf(useEditor.getState())).toEqual({ from: 1, to: 3 });
    expect([1, 2, 3].map((i) => wordEl(i).dataset.selected)).toEqual(['true', 'true', 'true']);
    fireEvent.mouseDown(wordEl(5), { button: 0 });
    fireEvent.mouseOver(wordEl(4), { buttons: 1 });
    fireEvent.mouseUp(window);
    expect(selectionOf(useEditor.getState())).toEqual({ from: 4, to: 5 });
    expect(targetWordIds(useEditor.getState())).toEqual([104, 105]);
  });

  it('marks the word under the playhead', async () => {
    await loaded();
    render(<Editor name="Talk" />);
    act(() => setPlayhead(1.2));
    expect(wordEl(2).dataset.playhead).toBe('true');
    act(() => setPlayhead(null));
    expect(document.querySelector('[data-playhead]')).toBeNull();
  });

  it('a registered body stands in place of the reader', async () => {
    await loaded();
    stops.push(registerEditorBody('import', (s) => (s.source?.source_id === 7 ? () => <p>Import a recording to start</p> : null)));
    render(<Editor name="Talk" />);
    expect(screen.getByText('Import a recording to start')).toBeInTheDocument();
    expect(document.querySelector('.vc-reader')).toBeNull();
  });
});

describe('the keys of the reader', () => {
  const key = (k: string, init: KeyboardEventInit = {}) => {
    const event = new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...init });
    act(() => void window.dispatchEvent(event));
    return event;
  };
  const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

  it.each<[string, KeyboardEventInit, { caret: number | null; anchor: number | null }]>([
    ['ArrowRight', {}, { caret: 3, anchor: null }],
    ['ArrowLeft', {}, { caret: 1, anchor: null }],
    ['ArrowRight', { shiftKey: true }, { caret: 3, anchor: 2 }],
    ['ArrowLeft', { shiftKey: true }, { caret: 1, anchor: 2 }],
    ['ArrowDown', { shiftKey: true }, { caret: 3, anchor: 2 }],
    ['ArrowUp', { shiftKey: true }, { caret: 0, anchor: 2 }],
    ['Home', {}, { caret: 0, anchor: null }],
    ['End', {}, { caret: 6, anchor: null }],
    ['Escape', {}, { caret: null, anchor: null }],
    ['a', { ctrlKey: true }, { caret: 6, anchor: 0 }],
  ])('%s %j', async (k, init, expected) => {
    const host = transcriptHost(installFakeHost(), transcriptReplies(kWords.map((text, i) => ({ text, pauseBefore: i === 4 ? 3 : 0 }))));
    stops.push(startEditor(), listenShortcuts());
    await openProjectAt('/l/a.vellumcast');
    await waitFor(() => expect(useEditor.getState().load).toBe('ready'));
    useEditor.setState({ caret: 2, anchor: null });
    const event = key(k, init);
    await settle();
    expect(event.defaultPrevented).toBe(true);
    expect(useEditor.getState()).toMatchObject(expected);
    expect(host).toBeDefined();
  });

  it('leaves keys typed into a text field alone, but Esc', async () => {
    const seen: string[] = [];
    stops.push(
      registerAction('caret-next-word', () => void seen.push('next')),
      registerAction('clear-selection', () => void seen.push('esc')),
      listenShortcuts(),
    );
    const input = document.createElement('input');
    document.body.append(input);
    input.focus();
    const typed = key('ArrowRight');
    const escaped = key('Escape');
    await settle();
    input.remove();
    expect(typed.defaultPrevented).toBe(false);
    expect(escaped.defaultPrevented).toBe(true);
    expect(seen).toEqual(['esc']);
  });

  it('leaves the keys of an open dialog to it', async () => {
    const seen: string[] = [];
    stops.push(
      registerAction('strike', () => void seen.push('strike')),
      registerAction('clear-selection', () => void seen.push('esc')),
      listenShortcuts(),
    );
    const dialog = document.createElement('div');
    dialog.setAttribute('role', 'dialog');
    const button = document.createElement('button');
    dialog.append(button);
    document.body.append(dialog);
    button.focus();
    const deleted = key('Delete');
    key('Escape');
    await settle();
    dialog.remove();
    expect(deleted.defaultPrevented).toBe(false);
    expect(seen).toEqual([]);
  });

  it('a key without a handler is not taken', () => {
    stops.push(listenShortcuts());
    expect(key('z', { ctrlKey: true }).defaultPrevented).toBe(false);
  });
});

describe('the shortcut table', () => {
  it('holds the Editing and General rows, and rows added later in their group', () => {
    stops.push(registerShortcutRows([{ group: 'Playback', action: 'play-pause', keys: ['Space'], flag: null }]));
    const rows = shortcutRows();
    expect(rows[0]).toMatchObject({ group: 'Playback', action: 'play-pause' });
    expect(rows.filter((r) => r.group === 'Editing').map((r) => r.action)).toContain('strike');
    expect(shortcutFor({ key: ' ', ctrlKey: false, metaKey: false, shiftKey: false, altKey: false })?.action).toBe('play-pause');
    expect(shortcutFor({ key: 'Z', ctrlKey: true, metaKey: false, shiftKey: true, altKey: false })?.action).toBe('redo');
    expect(shortcutFor({ key: 'Delete', ctrlKey: false, metaKey: false, shiftKey: false, altKey: false })?.action).toBe('strike');
  });

  it('leaves out the rows of a flag that is off', () => {
    stops.push(registerShortcutRows([{ group: 'Annotate', action: 'pause', keys: ['m'], flag: 'VITE_VELLUMCAST_TUTORIAL_STEPS' }]));
    expect(shortcutRows().some((r) => r.group === 'Annotate')).toBe(false);
  });
});

describe('the frame', () => {
  it('fills the top bar slots and the panel cards that are registered', async () => {
    await loaded();
    stops.push(
      registerTopBarSlot('playPause', () => <button type="button">Play</button>),
      registerSurfaceCard('videoPreview', () => <p>Preview card</p>),
      registerSurfaceCard('chapterCard', () => <p>Chapters card</p>),
    );
    render(<><TopBarSlots /><Editor name="Talk" /></>);
    expect(screen.getByRole('button', { name: 'Play' })).toBeInTheDocument();
    expect(screen.getByText('Preview card')).toBeInTheDocument();
    expect(screen.getByText('Chapters card')).toBeInTheDocument();
  });

  it('hides and shows surfaces from the View menu, telling the menu each time', async () => {
    const host = transcriptHost(installFakeHost(), transcriptReplies(kWords));
    stops.push(startEditor(), registerSurfaceCard('videoPreview', () => <p>Preview card</p>));
    await openProjectAt('/l/a.vellumcast');
    render(<Editor name="Talk" />);
    const { runAction } = await import('../app/actions');
    act(() => runAction('view-surface', 'videoPreview'));
    await waitFor(() => expect(screen.queryByText('Preview card')).toBeNull());
    expect(host.invokesOf('sync_view_menu').at(-1)).toEqual({
      enabled: true, checked: { videoPreview: false, clipCard: true, chapterCard: true },
    });
    const before = host.invokesOf('sync_view_menu').length;
    act(() => runAction('view-surface', 'nonsense'));
    await waitFor(() => expect(host.invokesOf('sync_view_menu')).toHaveLength(before + 1));
    act(() => runAction('view-surface', 'videoPreview'));
    await waitFor(() => expect(screen.getByText('Preview card')).toBeInTheDocument());
  });

  it('resizes the side panel by its splitter, within 280 to 560 px', async () => {
    await loaded();
    render(<Editor name="Talk" />);
    const splitter = screen.getByRole('separator');
    fireEvent.keyDown(splitter, { key: 'ArrowLeft' });
    expect(useFrame.getState().panelWidth).toBe(336);
    fireEvent.keyDown(splitter, { key: 'End' });
    expect(useFrame.getState().panelWidth).toBe(kPanelMaxPx);
    fireEvent.pointerDown(splitter, { clientX: 500 });
    fireEvent.pointerMove(splitter, { clientX: 900 });
    fireEvent.pointerUp(splitter);
    expect(useFrame.getState().panelWidth).toBe(kPanelMinPx);
    expect(document.querySelector<HTMLElement>('.vc-side-panel')!.style.width).toBe(`${kPanelMinPx}px`);
  });

  it('shows only the Transcript tab until other pages are registered', async () => {
    await loaded();
    render(<Editor name="Talk" />);
    expect(screen.getAllByRole('tab').map((t) => t.textContent)).toEqual(['Transcript']);
  });
});
