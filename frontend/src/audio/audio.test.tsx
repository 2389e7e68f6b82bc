import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { kCoreEvent } from '../bridge/events';
import { useEditor } from '../editor/store';
import { type FakeHost, installFakeHost } from '../testing/fakeHost';
import * as toast from '../ui/Toast';
import { useLoudnessAdvisory } from './advisory';
import { useAnalysis } from './analysis';
import { AbPlayer, setAudioContextMaker } from './audition';
import { AudioPage } from './AudioPage';
import { LoudnessBadge } from './LoudnessBadge';
import type { AudioAnalysis } from './records';
import { settingsFromReply } from '../settings/model';
import { useProjectSettings } from '../settings/store';
import { followProjectSettings, useAudioSettings } from './settings';
import { resetAudio } from './start';
import { loadVoiceTrack, useVoiceTrack } from './voiceTrack';

type Request = { op: string; [field: string]: unknown };
const ok = (payload: object) => ({ id: 0, status: 'ok', payload });
const err = (code: string, message = 'm') => ({ id: 0, status: 'err', error: { code, message } });
const ack = ok({ kind: 'ack' });

const sent = (fake: FakeHost, op?: string) =>
  fake.invokesOf('ipc').map((a) => (a as { request: Request }).request).filter((r) => !op || r.op === op);

type Answer = unknown | ((request: Request) => unknown);

// A host answering each operation as the table says; one without an answer waits.
function host(answers: Record<string, Answer>): FakeHost {
  const fake = installFakeHost();
  fake.handle('ipc', (args) => {
    const request = (args as { request: Request }).request;
    const answer = answers[request.op];
    if (answer === undefined) return new Promise(() => undefined);
    return typeof answer === 'function' ? (answer as (r: Request) => unknown)(request) : answer;
  });
  fake.answer('listen', null);
  return fake;
}

// ---- A stand-in for Web Audio --------------------------------------------------------

interface FakeParam {
  value: number;
  calls: string[];
}

class FakeAudioContext {
  currentTime = 1;
  state = 'running';
  destination = {};
  gains: FakeParam[] = [];
  sources: { start: ReturnType<typeof vi.fn>; stop: ReturnType<typeof vi.fn>; loop: boolean }[] = [];
  createGain() {
    const param: FakeParam = { value: 0, calls: [] };
    this.gains.push(param);
    const record = (name: string) => (v: number, at?: number) => {
      param.calls.push(`${name}(${v}${at === undefined ? '' : `, ${at}`})`);
      if (name !== 'cancel') param.value = v;
    };
    return {
      gain: Object.assign(param, {
        setValueAtTime: record('set'), linearRampToValueAtTime: record('ramp'), cancelScheduledValues: record('cancel'),
      }),
      connect: vi.fn(), disconnect: vi.fn(),
    };
  }
  createBufferSource() {
    const source = { buffer: null, loop: false, start: vi.fn(), stop: vi.fn(), connect: vi.fn(), disconnect: vi.fn(), onended: null };
    this.sources.push(source);
    return source;
  }
  decodeAudioData(bytes: ArrayBuffer) {
    return Promise.resolve({ duration: bytes.byteLength / 4 });
  }
  resume() {
    return Promise.resolve();
  }
}

const fakeContext = () => new FakeAudioContext() as unknown as AudioContext;

// ---- Fixtures ------------------------------------------------------------------------

const kAllCallForFixes: AudioAnalysis = {
  programme_ms: 60_000, basis: 'edit',
  loudness: { integrated_lufs: -23.2, true_peak_dbtp: -3.04, loudness_range_lu: 6 },
  declined: null,
  noise: { floor_dbfs: -48, below_speech_db: 20, audible: true },
  room_echo: { rt60_s: 0.42, decays: 9, audible: true },
  dynamics: { syllabic_spread_db: 4, flattened: false },
};

function showAnalysis(analysis: AudioAnalysis = kAllCallForFixes) {
  useEditor.setState({ source: { source_id: 7 } as never });
  useAnalysis.setState({ analysis: { status: 'done', analysis } });
  render(<AudioPage />);
}

const card = (id: string) => document.querySelector<HTMLElement>(`[data-finding="${id}"]`)!;
const button = (id: string, name: string) =>
  [...card(id).querySelectorAll('button')].find((b) => b.textContent === name)!;

beforeEach(() => setAudioContextMaker(fakeContext));
afterEach(() => {
  resetAudio();
  useEditor.setState({ source: null });
  vi.restoreAllMocks();
});

describe('the findings', () => {
  it('say what the analysis found, each with its figure', () => {
    host({});
    showAnalysis();
    expect(card('loudness').textContent).toContain('Quieter than most podcasts (\u221223 LUFS)');
    expect(card('noise').textContent).toContain('Background noise you can hear under the voice (noise floor \u221248 dBFS)');
    expect(card('roomEcho').textContent).toContain('The room echoes noticeably (echo fades in 0.42 s)');
    expect(card('levels').textContent).toContain('Peaks have room to spare (peak \u22123.0 dBTP)');
    expect(card('levels').querySelector('button')).toBeNull();
  });

  it('offer no fix where none is called for', () => {
    host({});
    showAnalysis({
      ...kAllCallForFixes,
      loudness: { integrated_lufs: -16.4, true_peak_dbtp: 0, loudness_range_lu: 5 },
      noise: { floor_dbfs: -70, below_speech_db: 45, audible: false },
      room_echo: { rt60_s: 0.1, decays: 9, audible: false },
    });
    expect(card('loudness').textContent).toContain('About as loud as most podcasts');
    expect(card('levels').textContent).toContain('Peaks reach the ceiling');
    expect(document.querySelectorAll('.vc-audio-fix-button')).toHaveLength(0);
  });
});

describe('Fix and Undo', () => {
  it.each([
    ['loudness', 'setLoudnessSetting', { mode: 'auto' }, { mode: 'off' }],
    ['noise', 'setCleanupSetting', { mode: 'on' }, { mode: 'off' }],
    ['roomEcho', 'setRoomEchoSetting', { mode: 'on' }, { mode: 'off' }],
  ])('%s: Fix sends %s %o, Undo sends %o', async (id, op, on, off) => {
    const fake = host({ [op]: ack });
    showAnalysis();
    fireEvent.click(button(id, 'Fix'));
    // The new state shows before the engine answers.
    expect(button(id, 'Undo')).toBeDefined();
    await waitFor(() => expect(sent(fake, op)).toHaveLength(1));
    fireEvent.click(button(id, 'Undo'));
    await waitFor(() => expect(sent(fake, op).map((r) => r.setting)).toEqual([on, off]));
    await waitFor(() => expect(button(id, 'Fix')).toBeDefined());
  });

  it('keeps Project Settings and the page in step', async () => {
    host({ setCleanupSetting: ack });
    useProjectSettings.setState({ settings: settingsFromReply({ kind: 'projectSettings' } as never, []) });
    showAnalysis();
    fireEvent.click(button('noise', 'Fix'));
    await waitFor(() => expect(useProjectSettings.getState().settings?.cleanup).toBe(true));
    followProjectSettings({ ...useProjectSettings.getState().settings!, cleanup: false });
    await waitFor(() => expect(button('noise', 'Fix')).toBeDefined());
    useProjectSettings.setState({ settings: null });
  });

  it('a refused Fix restores the old state and shows the error', async () => {
    const shown = vi.spyOn(toast, 'showToast');
    host({ setCleanupSetting: err('storage', 'the disk is full') });
    showAnalysis();
    fireEvent.click(button('noise', 'Fix'));
    await waitFor(() => expect(shown).toHaveBeenCalledWith('the disk is full', 'error'));
    expect(button('noise', 'Fix')).toBeDefined();
    expect(useAudioSettings.getState().cleanup).toBe(false);
  });
});

describe('the analysis', () => {
  it('fills from "Listening… 0%" as the scan reports, and a cancelled one goes back to idle without a toast', async () => {
    const shown = vi.spyOn(toast, 'showToast');
    let answer!: (reply: unknown) => void;
    const fake = host({ analyzeAudio: () => new Promise((resolve) => (answer = resolve)), cancelScan: ack });
    useEditor.setState({ source: { source_id: 7 } as never });
    render(<AudioPage />);
    fireEvent.click(screen.getByText('Check the sound'));
    expect(await screen.findByText('Listening… 0%')).toBeDefined();
    await waitFor(() => expect(fake.listenerCount(kCoreEvent)).toBe(1));
    act(() => fake.emit(kCoreEvent, { event: 'scanProgress', scan: 'analysis', fraction: 0.42, peaks: null }));
    expect(await screen.findByText('Listening… 42%')).toBeDefined();
    fireEvent.click(screen.getByText('Cancel'));
    await waitFor(() => expect(sent(fake, 'cancelScan')).toEqual([{ id: expect.any(Number), op: 'cancelScan', scan: 'analysis' }]));
    await act(async () => answer(err('cancelled', 'audio analysis was cancelled before it finished')));
    await waitFor(() => expect(useAnalysis.getState().analysis.status).toBe('idle'));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(shown).not.toHaveBeenCalled();
    expect(sent(fake, 'analyzeAudio')[0]).toMatchObject({ source_id: 7, audio_track: null });
  });

  it('an answer at once shows the result straight away', async () => {
    host({ analyzeAudio: ok({ kind: 'audioAnalyzed', analysis: kAllCallForFixes }) });
    useEditor.setState({ source: { source_id: 7 } as never });
    render(<AudioPage />);
    fireEvent.click(screen.getByText('Check the sound'));
    expect(await screen.findByText(/Quieter than most podcasts/)).toBeDefined();
  });
});

describe('listening before and after', () => {
  it('a stop while the excerpts are made sends cancelScan "audition" once', async () => {
    let answer!: (reply: unknown) => void;
    const fake = host({ auditionAudio: () => new Promise((resolve) => (answer = resolve)), cancelScan: ack });
    showAnalysis();
    fireEvent.click(button('noise', 'Listen'));
    await waitFor(() => expect(sent(fake, 'auditionAudio')).toHaveLength(1));
    expect(sent(fake, 'auditionAudio')[0]).toMatchObject({
      source_id: 7, audio_track: null,
      a: { loudness: null, cleanup: false, room_echo: false }, b: { loudness: null, cleanup: true, room_echo: false },
    });
    fireEvent.click(button('noise', 'Stop'));
    fireEvent.click(button('noise', 'Stop'));
    await waitFor(() => expect(sent(fake, 'cancelScan')).toHaveLength(1));
    expect(sent(fake, 'cancelScan')[0]!.scan).toBe('audition');
    await act(async () => answer(err('cancelled', 'the A / B was cancelled before it finished')));
    await waitFor(() => expect(button('noise', 'Listen')).toBeDefined());
  });

  it('plays the two excerpts decoded, and the A/B switch and the keys pick the side', async () => {
    const audition = { start_ms: 0, end_ms: 2000, sample_rate: 48000, channels: 1, a_wav_base64: 'AAAAAAAA', b_wav_base64: 'AAAAAAAA', level_matched: true, loudness: null };
    host({ auditionAudio: ok({ kind: 'audioAuditioned', audition }) });
    showAnalysis();
    fireEvent.click(button('loudness', 'Listen'));
    const player = await waitFor(() => {
      const found = card('loudness').querySelector<HTMLElement>('.vc-ab-player');
      expect(found).not.toBeNull();
      return found!;
    });
    expect([player.dataset.aDuration, player.dataset.bDuration]).toEqual(['1.5', '1.5']);
    const ab = player.querySelector<HTMLButtonElement>('.vc-ab-switch')!;
    expect(ab.getAttribute('aria-pressed')).toBe('false');
    fireEvent.click(ab);
    expect(ab.getAttribute('aria-pressed')).toBe('true');
    fireEvent.keyDown(ab, { key: 'a' });
    expect(player.dataset.side).toBe('a');
    fireEvent.keyDown(ab, { key: 'b' });
    expect(player.dataset.side).toBe('b');
  });
});

describe('the A/B player', () => {
  it('switching changes only the gains, both excerpts playing on from the same start', () => {
    const audio = new FakeAudioContext();
    const buffer = { duration: 2 } as AudioBuffer;
    const player = new AbPlayer(audio as unknown as AudioContext, buffer, buffer);
    player.start('a');
    const [a, b] = audio.sources;
    expect(a!.start.mock.calls).toEqual(b!.start.mock.calls);
    expect(a!.start.mock.calls[0]).toEqual([1.05, 0]);
    expect([a!.loop, b!.loop]).toEqual([true, true]);
    audio.currentTime = 2;
    player.switchTo('b');
    audio.currentTime = 3;
    player.switchTo('a');
    expect(audio.gains.map((g) => g.calls)).toEqual([
      ['set(1, 1.05)', 'cancel(2)', 'set(1, 2)', 'ramp(0, 2.02)', 'cancel(3)', 'set(0, 3)', 'ramp(1, 3.02)'],
      ['set(0, 1.05)', 'cancel(2)', 'set(0, 2)', 'ramp(1, 2.02)', 'cancel(3)', 'set(1, 3)', 'ramp(0, 3.02)'],
    ]);
    expect(audio.sources).toHaveLength(2);
    expect(a!.start).toHaveBeenCalledTimes(1);
    expect(a!.stop).not.toHaveBeenCalled();
    expect(b!.stop).not.toHaveBeenCalled();
  });
});

describe('the voice track when a source loads', () => {
  const stream = (index: number, title: string | null = null) =>
    ({ stream_index: index, codec: 'aac', channels: 1, sample_rate: 48000, language: 'eng', title });
  const streams = (count: number, voiceTrack: number | null) =>
    ok({ kind: 'audioStreams', streams: Array.from({ length: count }, (_, i) => stream(i + 1)), voice_track: voiceTrack });
  const peaks = ok({ kind: 'waveformPeaks', peaks: [0.5, 0.25], sample_rate: 48000, frames: 480000 });
  const suggestion = (suggested: number | null) => ok({ kind: 'voiceSuggestion', suggested, scores: [] });
  const chosen = (request: Request) => ok({ kind: 'voiceTrack', source_id: 7, voice_track: request.voice_track });

  it.each<[string, Record<string, Answer>, string[], number | null, boolean]>([
    ['a single stream asks for no peaks and no suggestion',
      { getAudioStreams: streams(1, null) }, ['getAudioStreams'], null, false],
    ['a set voice track asks for no suggestion',
      { getAudioStreams: streams(2, 2), getAudioStreamPeaks: peaks },
      ['getAudioStreams', 'getAudioStreamPeaks', 'getAudioStreamPeaks'], 2, false],
    ['a suggestion of none sends no setVoiceTrack',
      { getAudioStreams: streams(2, null), getAudioStreamPeaks: peaks, suggestVoiceTrack: suggestion(null) },
      ['getAudioStreams', 'getAudioStreamPeaks', 'getAudioStreamPeaks', 'suggestVoiceTrack'], null, false],
    ['a suggestion is set, as an automatic choice',
      { getAudioStreams: streams(2, null), getAudioStreamPeaks: peaks, suggestVoiceTrack: suggestion(2), setVoiceTrack: chosen },
      ['getAudioStreams', 'getAudioStreamPeaks', 'getAudioStreamPeaks', 'suggestVoiceTrack', 'setVoiceTrack'], 2, true],
  ])('%s', async (_, answers, ops, voiceTrack, automatic) => {
    const fake = host(answers);
    await loadVoiceTrack(7);
    expect(sent(fake).map((r) => r.op)).toEqual(ops);
    expect(useVoiceTrack.getState()).toMatchObject({ voiceTrack, automatic });
    for (const r of sent(fake, 'getAudioStreamPeaks')) expect(r).toMatchObject({ source_id: 7, prefix_secs: 10, buckets: 96 });
    if (automatic) expect(sent(fake, 'setVoiceTrack')[0]).toMatchObject({ source_id: 7, voice_track: 2 });
  });

  it('the dialog lists the streams, marks the suggestion, and sets the one chosen', async () => {
    const fake = host({
      getAudioStreams: ok({ kind: 'audioStreams', streams: [stream(1, 'Voice'), stream(2)], voice_track: null }),
      getAudioStreamPeaks: peaks, suggestVoiceTrack: suggestion(1), setVoiceTrack: chosen,
    });
    await loadVoiceTrack(7);
    useEditor.setState({ source: { source_id: 7 } as never });
    render(<AudioPage />);
    expect(screen.getByText('Voice track: Voice, chosen automatically.')).toBeDefined();
    fireEvent.click(screen.getByText('Choose voice track…'));
    const rows = await screen.findAllByRole('radio');
    expect(rows.map((r) => (r as HTMLInputElement).checked)).toEqual([true, false]);
    expect(document.querySelector('[data-stream="1"] .vc-voice-suggested')?.textContent).toBe('Suggested');
    expect(document.querySelectorAll('[data-stream="2"] rect')).toHaveLength(2);
    fireEvent.click(rows[1]!);
    await waitFor(() => expect(sent(fake, 'setVoiceTrack').map((r) => r.voice_track)).toEqual([1, 2]));
    expect(useVoiceTrack.getState()).toMatchObject({ voiceTrack: 2, automatic: false });
  });
});

describe('the loudness badge', () => {
  it.each([
    [-18.6, '\u221219 LUFS', false],
    [-23, '\u221223 LUFS', true],
  ])('shows %d LUFS as %s', (lufs, text, far) => {
    useLoudnessAdvisory.setState({ inputLufs: lufs });
    render(<LoudnessBadge />);
    const badge = screen.getByText(text);
    expect(badge.hasAttribute('data-far')).toBe(far);
  });
});
