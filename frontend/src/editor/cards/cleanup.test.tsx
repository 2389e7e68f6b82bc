import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { kCoreEvent } from '../../bridge/events';
import { useHistory } from '../../edit/history';
import { FLAG_DEFAULTS } from '../../flags';
import { installFakeHost } from '../../testing/fakeHost';
import { type TestWord, transcriptHost, transcriptReplies } from '../../testing/transcript';
import { Toaster } from '../../ui/Toast';
import { Reader } from '../reader/Reader';
import { reloadTranscript, resetEditor, useEditor } from '../store';
import { resetAnnotations } from './annotations';
import { DisclosureCard, readDisclosurePhrases, resetDisclosure } from './DisclosureCard';
import { FillersCard } from './FillersCard';
import { ReactionsCard, resetReactions, useReactions } from './ReactionsCard';
import { SilencesCard } from './SilencesCard';
import { SpeakersCard } from './SpeakersCard';
import { resetStandingTexts } from './StandingTextCard';
import { startCards } from './start';
import { TakesCard, resetTakes } from './TakesCard';

const ok = (payload: unknown) => ({ id: 0, status: 'ok', payload });
const refused = (code: string, message: string) => ({ id: 0, status: 'err', error: { code, message } });
const undo = { can_undo: true, can_redo: false };

type Request = { op: string } & Record<string, unknown>;
type Host = ReturnType<typeof installFakeHost>;
const sent = (host: Host, op: string) =>
  host.invokesOf('ipc').map((a) => (a as { request: Request }).request).filter((r) => r.op === op);

const kWords: TestWord[] = [
  { text: 'So', speaker: 0 }, { text: 'um', speaker: 0, filler: true }, { text: 'we', speaker: 0 },
  { text: 'start.', speaker: 0 }, { text: 'Uh,', speaker: 1, filler: true, pauseBefore: 2 }, { text: 'yes', speaker: 1 },
  { text: 'we', speaker: 1 }, { text: 'do.', speaker: 1 },
];
const kSpeakers = [{ id: 0, label: 'Speaker 1' }, { id: 1, label: 'Speaker 2' }];

async function loaded(answers: Record<string, unknown> = {}) {
  const replies = {
    ...transcriptReplies(kWords, kSpeakers),
    getChapters: ok({ kind: 'chapters', chapters: [] }),
    getLabels: ok({ kind: 'labels', labels: [] }),
    getClip: ok({ kind: 'clip', clip: null }),
    getEmbeddedMarkerCount: ok({ kind: 'embeddedMarkerCount', count: 0 }),
    ...answers,
  };
  const host = transcriptHost(installFakeHost(), replies);
  await reloadTranscript();
  return host;
}

const statuses = () => useEditor.getState().words.map((w) => w.status);

let stops: (() => void)[] = [];
afterEach(() => {
  stops.forEach((stop) => stop());
  stops = [];
  resetAnnotations();
  resetReactions();
  resetTakes();
  resetDisclosure();
  resetStandingTexts();
  resetEditor();
  vi.restoreAllMocks();
});

const group = {
  takes: [
    { words: [100, 101], seq: 0, source_num: 0, source_den: 1, text: 'So um', status: 'kept' },
    { words: [102, 103], seq: 2, source_num: 1, source_den: 1, text: 'we start.', status: 'kept' },
  ],
  score_permille: 900,
  cued: false,
};

describe('the strike passes', () => {
  const passes = [
    {
      name: 'silences at 0.5 s', op: 'strikeSilences', reply: 'silencesStruck', card: SilencesCard,
      run: async () => void fireEvent.click(screen.getByRole('button', { name: 'Strike silences' })),
      fields: { min_duration_num: 1, min_duration_den: 2, origin: 'text' },
    },
    {
      name: 'fillers', op: 'strikeFillers', reply: 'fillersStruck', card: FillersCard,
      run: async () => void fireEvent.click(screen.getByRole('button', { name: 'Strike fillers' })),
      fields: { origin: 'text' },
    },
    {
      name: 'takes, keeping the first', op: 'strikeTakes', reply: 'takesStruck', card: TakesCard,
      run: async () => {
        fireEvent.click(screen.getByRole('button', { name: 'Find repeated takes' }));
        fireEvent.click((await screen.findAllByRole('button', { name: 'Keep this take' }))[0]!);
      },
      fields: { takes: [[100, 101], [102, 103]], keeper: 0, origin: 'text' },
    },
  ];

  it.each(passes)('$name: sends the exact fields, toasts the count and takes one undo step', async ({ op, reply, card: Card, run, fields }) => {
    const host = await loaded({ [op]: ok({ kind: reply, struck: 2, undo }), detectTakes: ok({ kind: 'takes', groups: [group] }) });
    render(<><Card /><Toaster /></>);
    await act(run);
    await waitFor(() => expect(sent(host, op)).toHaveLength(1));
    expect(sent(host, op)[0]).toEqual({ id: expect.any(Number), op, ...fields });
    await screen.findAllByText(/^Struck 2 .* — one undo brings them back$/);
    expect(useHistory.getState().undo).toHaveLength(1);
  });

  it.each(passes)('$name: a refusal leaves the reader as it was', async ({ op, card: Card, run }) => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const host = await loaded({ [op]: refused('invalid_command', 'not now'), detectTakes: ok({ kind: 'takes', groups: [group] }) });
    const before = statuses();
    render(<><Card /><Toaster /></>);
    await act(run);
    await screen.findAllByText('The edit was not made: not now');
    expect(sent(host, 'getTimeline')).toHaveLength(1);
    expect(statuses()).toEqual(before);
    expect(useHistory.getState().undo).toHaveLength(0);
  });

  it('with the takes-inline flag the reader brackets the earlier take, with its keep action', async () => {
    const host = await loaded({ detectTakes: ok({ kind: 'takes', groups: [group] }), strikeTakes: ok({ kind: 'takesStruck', struck: 2, undo }) });
    stops.push(startCards({ ...FLAG_DEFAULTS, VITE_VELLUMCAST_TAKES_INLINE: true }));
    render(<><Reader /><TakesCard /></>);
    fireEvent.click(screen.getByRole('button', { name: 'Find repeated takes' }));
    await waitFor(() => expect(document.querySelector('.vc-take-mark')).not.toBeNull());
    const mark = document.querySelector<HTMLElement>('.vc-take-mark')!;
    expect(mark.textContent).toBe('Take 1 of 2Keep this take');
    expect((mark.nextElementSibling as HTMLElement).dataset.wordId).toBe('100');
    fireEvent.click(within(mark).getByRole('button'));
    await waitFor(() => expect(sent(host, 'strikeTakes')).toHaveLength(1));
    expect(sent(host, 'strikeTakes')[0]).toMatchObject({ keeper: 0 });
  });

  it('the fillers card counts the filler words it would strike', async () => {
    await loaded();
    render(<FillersCard />);
    expect(document.querySelector('.vc-card-count')?.textContent).toBe('2');
    expect(document.querySelector('.vc-fillers-words')?.textContent).toBe('uh ×1 · um ×1');
  });
});

describe('the reactions', () => {
  const candidates = [
    { start_micros: 500_000, duration_micros: 1_000_000, peak_micros: 800_000, prominence_db: 6, level_db: -10, baseline_db: -30 },
    { start_micros: 4_600_000, duration_micros: 600_000, peak_micros: 4_800_000, prominence_db: 12, level_db: -6, baseline_db: -30 },
  ];

  it('a cancelled scan returns the card to idle without a toast; Cancel sends cancelScan once', async () => {
    const host = await loaded({ cancelScan: ok({ kind: 'ack' }) });
    stops.push(startCards(FLAG_DEFAULTS));
    const scan = host.defer('ipc');
    render(<><ReactionsCard /><Toaster /></>);
    const toasts = document.querySelectorAll('.vc-toast').length;
    fireEvent.click(screen.getByRole('button', { name: 'Find reactions' }));
    expect(useReactions.getState().phase).toBe('finding');
    expect(sent(host, 'detectReactions')[0]).toMatchObject({ source_id: 7, clip_secs: 60 });
    act(() => host.emit(kCoreEvent, { event: 'scanProgress', scan: 'reactions', fraction: 0.3 }));
    await screen.findByText('Finding reactions… 30%');
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(sent(host, 'cancelScan')).toEqual([{ id: expect.any(Number), op: 'cancelScan', scan: 'reactions' }]);
    await act(async () => scan.resolve(refused('cancelled', 'the scan was cancelled')));
    await screen.findByRole('button', { name: 'Find reactions' });
    expect(useReactions.getState().phase).toBe('idle');
    expect(document.querySelectorAll('.vc-toast')).toHaveLength(toasts);
  });

  it('lists the candidates by prominence; "Use as highlight" sends addClip over the words covered', async () => {
    const host = await loaded({
      detectReactions: ok({ kind: 'reactions', candidates }),
      addClip: ok({ kind: 'clipAdded', id: 3, undo }),
    });
    render(<ReactionsCard />);
    fireEvent.change(screen.getByLabelText('Highlight length'), { target: { value: '30' } });
    fireEvent.click(screen.getByRole('button', { name: 'Find reactions' }));
    const rows = await screen.findAllByRole('listitem');
    expect(rows.map((li) => li.querySelector('.vc-card-time')?.textContent)).toEqual(['0:04', '0:00']);
    expect(sent(host, 'detectReactions')[0]).toMatchObject({ clip_secs: 30 });
    // Words last half a second; the first candidate, 0.5 s to 1.5 s, covers words 1 and 2.
    fireEvent.click(screen.getAllByRole('button', { name: 'Use as highlight' })[1]!);
    await waitFor(() => expect(sent(host, 'addClip')).toHaveLength(1));
    expect(sent(host, 'addClip')[0]).toMatchObject({ start_word: 101, end_word: 102, origin: 'text' });
  });
});

describe('the speakers', () => {
  it('a rename shows at once; a refusal brings the old label back', async () => {
    const host = await loaded({ renameSpeaker: refused('invalid_command', 'no such speaker') });
    const answer = host.defer('ipc');
    render(<><SpeakersCard /><Toaster /></>);
    expect([...document.querySelectorAll('.vc-card-list > li')].map((li) => li.textContent)).toEqual(['Speaker 14 words', 'Speaker 24 words']);
    fireEvent.doubleClick(screen.getByText('Speaker 2'));
    const field = screen.getByRole('textbox', { name: 'Speaker name' });
    fireEvent.change(field, { target: { value: 'Ana' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(useEditor.getState().speakers.get(1)?.label).toBe('Ana');
    expect(sent(host, 'renameSpeaker')[0]).toMatchObject({ speaker_id: 1, label: 'Ana' });
    await act(async () => answer.resolve(refused('invalid_command', 'no such speaker')));
    await screen.findAllByText('The speaker was not renamed: no such speaker');
    expect(useEditor.getState().speakers.get(1)?.label).toBe('Speaker 2');
  });
});

describe('the disclosure card', () => {
  const report = (outcome: string, within: boolean, ms: number | null) => ok({
    kind: 'disclosure',
    report: {
      outcome, within, within_secs: 60, hits: [],
      first: ms === null ? null : { phrase: 'sponsored by', words: [], seq: 0, source_num: ms, source_den: 1000, output_num: ms, output_den: 1000, intact: true },
    },
  });

  async function started(answers: Record<string, unknown>) {
    const host = await loaded({ getDisclosurePhrases: ok({ kind: 'disclosurePhrases', phrases: 'brought to you by' }), ...answers });
    stops.push(startCards({ ...FLAG_DEFAULTS, VITE_VELLUMCAST_DISCLOSURE: true }));
    return host;
  }

  it('checks at start and after each of three stateChanged events', async () => {
    const host = await started({ checkDisclosure: report('present', true, 12_000) });
    await reloadTranscript();
    await waitFor(() => expect(sent(host, 'checkDisclosure')).toHaveLength(1));
    expect(sent(host, 'checkDisclosure')[0]).toMatchObject({ within_secs: 60 });
    for (let i = 0; i < 3; i++) act(() => host.emit(kCoreEvent, { event: 'stateChanged', origin: 'text', undo }));
    await waitFor(() => expect(sent(host, 'checkDisclosure')).toHaveLength(4));
  });

  it.each([
    ['present', true, 12_000, 'A disclosure is said within the first 60 seconds, at 0:12.'],
    ['present', false, 95_000, 'A disclosure is said at 1:35, later than the first 60 seconds.'],
    ['missing', false, null, 'No disclosure found.'],
  ])('says %s (within %s) in plain words', async (outcome, within, ms, text) => {
    await started({ checkDisclosure: report(outcome, within, ms) });
    render(<DisclosureCard />);
    await reloadTranscript();
    await screen.findByText(text);
  });

  it.each([
    ['a refused write shows the error and does not check again', refused('invalid_command', 'too long'), '  sponsored  ', 'sponsored', 0],
    ['an empty field sends null, then checks again', ok({ kind: 'ack' }), '   ', null, 1],
  ])('My phrases: %s', async (_, reply, typed, phrases, checks) => {
    const host = await started({ setDisclosurePhrases: reply, checkDisclosure: report('missing', false, null) });
    await readDisclosurePhrases();
    render(<DisclosureCard />);
    const field = screen.getByRole('textbox', { name: 'My phrases' }) as HTMLInputElement;
    await waitFor(() => expect(field.value).toBe('brought to you by'));
    const before = sent(host, 'checkDisclosure').length;
    fireEvent.change(field, { target: { value: typed } });
    fireEvent.blur(field);
    await waitFor(() => expect(sent(host, 'setDisclosurePhrases')).toHaveLength(1));
    expect(sent(host, 'setDisclosurePhrases')[0]).toEqual({ id: expect.any(Number), op: 'setDisclosurePhrases', phrases });
    if (checks === 0) await screen.findByRole('alert');
    await waitFor(() => expect(sent(host, 'checkDisclosure').length - before).toBe(checks));
  });
});
