// The one project-settings store of the page: it reads getProjectSettings
// (and getHotwords) when a project opens, and every change goes through the
// settings-write table below. A change shows its new value at once and sends
// its request; a refusal acts as the row says.
import { create } from 'zustand';
import { type RequestResult, request } from '../bridge/requests';
import type { OpName, OpRequests } from '../bridge/wire/requests';
import { errorText } from '../i18n/errorText';
import { showToast } from '../ui/Toast';
import { type FrameSetting, type Settings, settingsFromReply, splitTerms } from './model';

// restore: the old value comes back and the row shows the error; toast: the
// same, with the error as a toast; keep: the new value stays and the row shows
// the error; ignore: nothing shows.
export type Refusal = 'restore' | 'toast' | 'keep' | 'ignore';

export type Sent = { [O in OpName]: { op: O; fields: OpRequests[O] } }[OpName];

export type WritableKey = Exclude<keyof Settings, 'modeProposalSeen' | 'loudnessAdvisoryDismissedLufs'>;

export interface WriteRow<K extends WritableKey> {
  request: (value: Settings[K]) => Sent;
  refusal: Refusal;
  // Sent this long after the last change, with the last value.
  debounceMs?: number;
}

const onOff = (op: 'setBurnInSetting' | 'setCleanupSetting' | 'setRoomEchoSetting' | 'setFpsClampSetting' | 'setAudioConformanceSetting') =>
  ({ request: (on: boolean) => ({ op, fields: { setting: { mode: on ? 'on' : 'off' } } }), refusal: 'restore' }) as const;

export const kFrameDebounceMs = 200;

export const kSettingWrites: { [K in WritableKey]: WriteRow<K> } = {
  crossfadeMillis: { request: (millis) => ({ op: 'setCrossfadeDuration', fields: { millis } }), refusal: 'keep' },
  loudness: { request: (setting) => ({ op: 'setLoudnessSetting', fields: { setting } }), refusal: 'restore' },
  burnIn: onOff('setBurnInSetting'),
  cleanup: onOff('setCleanupSetting'),
  roomEcho: onOff('setRoomEchoSetting'),
  fpsClamp: onOff('setFpsClampSetting'),
  audioConformance: onOff('setAudioConformanceSetting'),
  projectLanguage: {
    request: (language) => ({ op: 'setProjectLanguage', fields: { code: language?.code ?? null } }),
    refusal: 'restore',
  },
  targetMs: { request: (target) => ({ op: 'setTargetDuration', fields: { target_ms: target } }), refusal: 'toast' },
  captionStyle: { request: (style) => ({ op: 'setCaptionStyle', fields: { style } }), refusal: 'restore' },
  frame: {
    request: ({ frame, position }) => ({ op: 'setFramePreset', fields: { frame, position } }),
    refusal: 'ignore',
    debounceMs: kFrameDebounceMs,
  },
  deliverableMode: { request: (mode) => ({ op: 'setDeliverableMode', fields: { mode } }), refusal: 'restore' },
  viewOverrides: { request: (overrides) => ({ op: 'setViewOverrides', fields: { overrides } }), refusal: 'ignore' },
  hotwords: {
    request: (terms) => ({ op: 'setHotwords', fields: { terms: terms.length > 0 ? terms.join(', ') : null } }),
    refusal: 'restore',
  },
};

interface SettingsState {
  // null while no project is open or its settings are being read.
  settings: Settings | null;
  loadError: string | null;
  // The text of a row's last refusal, until its next change.
  errors: Partial<Record<WritableKey, string>>;
}

export const useProjectSettings = create<SettingsState>(() => ({ settings: null, loadError: null, errors: {} }));

export function sendSetting(sent: Sent): Promise<RequestResult<OpName>> {
  return request(sent.op, sent.fields as never) as Promise<RequestResult<OpName>>;
}

function refusalText(result: RequestResult<OpName>): string | null {
  if (result.status === 'ok') return null;
  return result.status === 'err' ? errorText(result.error) : result.reason;
}

// A newer load wins over an older one still running.
let loads = 0;

export async function loadProjectSettings(): Promise<void> {
  const load = ++loads;
  useProjectSettings.setState({ settings: null, loadError: null, errors: {} });
  const [reply, hotwords] = await Promise.all([request('getProjectSettings', {}), request('getHotwords', {})]);
  if (load !== loads) return;
  if (reply.status !== 'ok' || reply.reply.kind !== 'projectSettings') {
    useProjectSettings.setState({ loadError: refusalText(reply) ?? reply.status });
    return;
  }
  const terms = hotwords.status === 'ok' && hotwords.reply.kind === 'hotwords' ? hotwords.reply.terms : null;
  useProjectSettings.setState({ settings: settingsFromReply(reply.reply, splitTerms(terms)) });
}

export function forgetProjectSettings(): void {
  ++loads;
  for (const waiting of pending.values()) {
    clearTimeout(waiting.handle);
    waiting.settle(false);
  }
  pending.clear();
  useProjectSettings.setState({ settings: null, loadError: null, errors: {} });
}

function show<K extends WritableKey>(key: K, value: Settings[K]): void {
  useProjectSettings.setState((s) => {
    if (!s.settings) return s;
    const errors = { ...s.errors };
    delete errors[key];
    return { settings: { ...s.settings, [key]: value }, errors };
  });
}

// The write of each row that went out last: a refusal restores only when no
// newer change of the row was made meanwhile.
const generations = new Map<WritableKey, number>();

async function send<K extends WritableKey>(key: K, value: Settings[K], before: Settings[K], generation: number): Promise<boolean> {
  const row = kSettingWrites[key] as WriteRow<K>;
  const text = refusalText(await sendSetting(row.request(value)));
  if (text === null) return true;
  if (row.refusal === 'ignore' || generations.get(key) !== generation) return false;
  if (row.refusal !== 'keep') show(key, before);
  if (row.refusal === 'toast') showToast(text, 'error');
  else useProjectSettings.setState((s) => ({ errors: { ...s.errors, [key]: text } }));
  return false;
}

interface Waiting {
  handle: ReturnType<typeof setTimeout>;
  before: unknown;
  settle: (sent: boolean) => void;
  flush: () => Promise<boolean>;
}

const pending = new Map<WritableKey, Waiting>();

// Shows the value at once and sends it (a debounced row: after its quiet
// time, with the last value). The promise says whether the engine took it; a
// debounced write that a later change replaced says false.
// With now, a debounced row is sent at once too (a deliverable mode's frame).
export function writeSetting<K extends WritableKey>(key: K, value: Settings[K], options: { now?: boolean } = {}): Promise<boolean> {
  const current = useProjectSettings.getState().settings;
  if (!current) return Promise.resolve(false);
  const generation = (generations.get(key) ?? 0) + 1;
  generations.set(key, generation);
  const waiting = pending.get(key);
  const before = (waiting ? waiting.before : current[key]) as Settings[K];
  if (waiting) {
    clearTimeout(waiting.handle);
    pending.delete(key);
    waiting.settle(false);
  }
  show(key, value);
  const row = kSettingWrites[key] as WriteRow<K>;
  if (row.debounceMs === undefined || options.now) return send(key, value, before, generation);
  return new Promise((resolve) => {
    const flush = () => {
      pending.delete(key);
      const sent = send(key, value, before, generation);
      void sent.then(resolve);
      return sent;
    };
    pending.set(key, { handle: setTimeout(() => void flush(), row.debounceMs), before, settle: resolve, flush });
  });
}

// A debounced row's waiting write goes out now (a mode that sets the frame,
// a project left).
export function flushSetting(key: WritableKey): Promise<boolean> {
  const waiting = pending.get(key);
  if (!waiting) return Promise.resolve(true);
  clearTimeout(waiting.handle);
  return waiting.flush();
}

export function setFrame(change: Partial<FrameSetting>, options: { now?: boolean } = {}): Promise<boolean> {
  const settings = useProjectSettings.getState().settings;
  if (!settings) return Promise.resolve(false);
  return writeSetting('frame', { ...settings.frame, ...change }, options);
}
