import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { kCoreEvent } from '../bridge/events';
import { applyLocale } from '../i18n';
import { type FakeHost, installFakeHost } from '../testing/fakeHost';
import { Splash } from './Splash';

const ack = { id: 0, status: 'ok', payload: { kind: 'ack' } };
const step = (api: string, operation: string, status: string) => ({ event: 'hwAccelProbeStep', api, operation, status });
const selected = (decode: string | null, encode: string | null, transfer_mode: string | null, software_fallback: boolean) => ({
  event: 'hwAccelSelected',
  decode,
  encode,
  transfer_mode,
  software_fallback,
});
const warning = 'No video acceleration is available: previews and exports run on the processor and take longer.';

let host: FakeHost;
let warn: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  vi.useFakeTimers();
  host = installFakeHost().answer('set_complete', null);
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  warn.mockRestore();
  vi.useRealTimers();
});

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

// Renders the splash, lets it subscribe and send its probe, then plays the events.
async function showSplash(events: object[]) {
  render(<Splash />);
  await advance(0);
  for (const event of events) act(() => host.emit(kCoreEvent, event));
}

const rowTexts = () => screen.queryAllByRole('listitem').map((row) => row.textContent);
const statusText = () => screen.getByRole('status').textContent;

describe('the splash', () => {
  it.each([
    {
      name: 'an accelerated machine',
      events: [step('vaapi', 'decode', 'available'), step('vulkan', 'encode', 'unavailable'), selected('vaapi', null, 'cpuRoundtrip', false)],
      rows: ['✓ vaapi decode: available', '✗ vulkan encode: unavailable'],
      status: 'Decoding: vaapiEncoding: SoftwareFrame transfer: through main memory',
    },
    {
      name: 'a machine without a GPU',
      events: [step('vaapi', 'decode', 'unavailable'), step('vaapi', 'encode', 'unavailable'), selected(null, null, null, true)],
      rows: ['✗ vaapi decode: unavailable', '✗ vaapi encode: unavailable'],
      status: `Software${warning}`,
    },
    {
      name: 'a late probe event',
      events: [selected(null, null, null, true), step('vulkan', 'decode', 'available'), selected('vulkan', 'vulkan', 'sameApi', false)],
      rows: [],
      status: `Software${warning}`,
    },
  ])('shows the rows and the result of $name, then completes 250 ms later', async ({ events, rows, status }) => {
    host.answer('ipc', ack);
    await showSplash(events);
    expect(rowTexts()).toEqual(rows);
    expect(statusText()).toBe(status);
    await advance(249);
    expect(host.invokesOf('set_complete')).toHaveLength(0);
    await advance(1);
    expect(host.invokesOf('set_complete')).toHaveLength(1);
    expect(host.invokesOf('ipc')).toEqual([{ request: { id: expect.any(Number), op: 'probeHwAccel' } }]);
  });

  it.each([
    ['the probe answers err', (h: FakeHost) => h.answer('ipc', { id: 0, status: 'err', error: { code: 'not_built', message: 'operation `probeHwAccel` is not built yet' } }), 0],
    ['the invoke is rejected', (h: FakeHost) => h.reject('ipc', 'host gone'), 0],
    ['nothing arrives', (h: FakeHost) => void h.defer('ipc'), 8_000],
  ])('still completes with "Software" when %s', async (_, script, wait) => {
    script(host);
    await showSplash([]);
    await advance(wait);
    expect(statusText()).toBe(`Software${warning}`);
    await advance(250);
    expect(host.invokesOf('set_complete')).toHaveLength(1);
  });

  it('names the rows in the language of the shell', async () => {
    applyLocale('fr', null);
    host.answer('ipc', ack);
    await showSplash([step('vaapi', 'decode', 'unavailable'), selected(null, null, null, true)]);
    expect(rowTexts()).toEqual(['✗ vaapi décodage: indisponible']);
    expect(screen.getByText('Logiciel')).toBeVisible();
  });
});
