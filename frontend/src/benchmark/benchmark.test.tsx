import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { useExtensions } from '../editor/extensions';
import { installFakeHost } from '../testing/fakeHost';
import { BenchmarkPage, ProbeResult, kNoValue, probeAsk } from './BenchmarkPage';
import { type HarnessFrame, harnessLines, percentile } from './harness';
import { benchmarkModeChanged } from './mode';
import { type IpcBenchStats, type ProbeOutcome, runIpcProbe } from './probe';
import { startBenchmark } from './start';

const kOff = 'launch the shell with VELLUMCAST_IPC_BENCH=1 to use the IPC probe';
const stats: IpcBenchStats = { frames: 58, frameBytes: 921_616, totalMs: 990.5, sendMsP50: 1.25, sendMsMax: 4, skipped: 2 };

function cells(): Record<string, string> {
  return Object.fromEntries(screen.getAllByRole('row').map((row) => [row.dataset.key, within(row).getByRole('cell').textContent]));
}

describe('the Benchmark mode preference', () => {
  it('shows the page while it is on', async () => {
    installFakeHost().answer('get_app_state', { benchmarkMode: true });
    const pages = () => useExtensions.getState().pages.map((p) => p.id);
    const stop = startBenchmark();
    await vi.waitFor(() => expect(pages()).toEqual(['benchmark']), { timeout: 30_000 });
    benchmarkModeChanged(false);
    expect(pages()).toEqual([]);
    benchmarkModeChanged(true);
    stop();
    expect(pages()).toEqual([]);
  });
});

describe('the probe result', () => {
  it.each<[string, ProbeOutcome, Record<string, string> | string]>([
    ['every figure', { ok: true, stats, received: 58 },
      { frames: '58', frameBytes: '921,616', totalMs: '990.5 ms', sendMsP50: '1.25 ms', sendMsMax: '4 ms', skipped: '2' }],
    ['null floats', { ok: true, stats: { ...stats, totalMs: null, sendMsP50: null, sendMsMax: null }, received: 58 },
      { frames: '58', frameBytes: '921,616', totalMs: kNoValue, sendMsP50: kNoValue, sendMsMax: kNoValue, skipped: '2' }],
    ['a rejection', { ok: false, text: kOff }, kOff],
  ])('%s', (_, outcome, shown) => {
    render(<ProbeResult outcome={outcome} />);
    if (typeof shown === 'string') expect(screen.getByRole('alert')).toHaveTextContent(shown);
    else expect(cells()).toEqual(shown);
  });
});

describe('the probe', () => {
  it('answers each message with the running count, then shows the stats', async () => {
    const host = installFakeHost();
    host.handle('ipc_bench_frames', () => {
      for (let i = 0; i < 3; ++i) host.channels[0]!.send(new ArrayBuffer(16));
      return { ...stats, frames: 3, skipped: 0 };
    });
    host.answer('ipc_bench_ack', null);
    const outcome = await runIpcProbe(probeAsk({ width: '640', height: '360', count: '3', fps: '60', maxInFlight: '2' }));
    expect(outcome).toEqual({ ok: true, stats: { ...stats, frames: 3, skipped: 0 }, received: 3 });
    expect(host.invokesOf('ipc_bench_ack')).toEqual([{ received: 1 }, { received: 2 }, { received: 3 }]);
    expect(host.invokesOf('ipc_bench_frames')).toEqual([
      { channel: host.channels[0], width: 640, height: 360, count: 3, fps: 60, maxInFlight: 2 },
    ]);
  });

  it('sends no limit for an empty maxInFlight, and shows the shell refusal as it is', async () => {
    const host = installFakeHost().reject('ipc_bench_frames', kOff);
    expect(await runIpcProbe(probeAsk({ width: '640', height: '360', count: '60', fps: '60', maxInFlight: ' ' }))).toEqual({
      ok: false, text: kOff,
    });
    expect(host.invokesOf('ipc_bench_frames')[0]).toMatchObject({ maxInFlight: null });
  });
});

describe('the page', () => {
  it('fills the machine and acceleration tables and says the recording is not in the corpus', async () => {
    const host = installFakeHost()
      .answer('host_info', { appVersion: '0.5.2', machine: { description: 'Test box', model: null, cpuCores: 8, os: 'Debian 12' } })
      .answer('acceleration_report', [
        { subsystem: 'videoDecode', status: { state: 'accelerated', backend: 'vaapi' }, evidence: 'probedNow', detail: 'h264' },
        { subsystem: 'transcription', status: { state: 'cpuByDesign', reason: 'no GPU build' }, evidence: 'buildConfig' },
      ])
      .answer('benchmark_corpus_match', null)
      .handle('ipc', () => ({ id: 0, status: 'ok', payload: { kind: 'primarySourcePath', path: '/media/talk.mp4' } }));
    render(<BenchmarkPage />);
    const machine = await screen.findByRole('region', { name: 'Machine' });
    expect(await within(machine).findByRole('row', { name: /Vellumcast version/ })).toHaveTextContent('0.5.2');
    expect(within(machine).getByRole('row', { name: /Model/ })).toHaveTextContent(kNoValue);
    expect(within(machine).getByRole('row', { name: /Processor cores/ })).toHaveTextContent('8');
    const acceleration = screen.getByRole('region', { name: 'Acceleration' });
    const decode = await within(acceleration).findByRole('row', { name: /videoDecode/ });
    expect(decode).toHaveTextContent('Accelerated (vaapi)');
    expect(decode).toHaveTextContent('h264');
    expect(within(acceleration).getByRole('row', { name: /transcription/ })).toHaveTextContent(`Processor by design (no GPU build)${kNoValue}`);
    expect(await screen.findByText('Not a benchmark recording')).toBeInTheDocument();
    expect(host.invokesOf('benchmark_corpus_match')).toEqual([{ path: '/media/talk.mp4', seconds: 0 }]);
  });

  it('runs the probe from its fields', async () => {
    const host = installFakeHost()
      .answer('host_info', { appVersion: '0.5.2', machine: {} })
      .answer('acceleration_report', [])
      .reject('ipc_bench_frames', kOff)
      .handle('ipc', () => ({ id: 0, status: 'ok', payload: { kind: 'primarySourcePath', path: null } }));
    render(<BenchmarkPage />);
    const user = userEvent.setup();
    const count = screen.getByRole('textbox', { name: 'Frames' });
    await user.clear(count);
    await user.type(count, '60');
    await user.clear(screen.getByRole('textbox', { name: 'Most in flight' }));
    await user.click(screen.getByRole('button', { name: 'Run' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(kOff);
    expect(host.invokesOf('ipc_bench_frames')[0]).toMatchObject({ count: 60, maxInFlight: null });
    expect(screen.getByText('This project holds no recording.')).toBeInTheDocument();
  });
});

describe('the harness lines', () => {
  const frame = (seq: number, produced: number, decodeMs: number): HarnessFrame => ({
    seq, produced, decodeMs, outputPtsNum: seq * 40, outputPtsDen: 1000, targetFps: 25,
  });

  it('takes nearest-rank percentiles', () => {
    expect([50, 95, 100].map((p) => percentile([1, 2, 3, 4], p))).toEqual([2, 4, 4]);
    expect(percentile([], 50)).toBeNull();
  });

  it.each<[string, HarnessFrame[], [number, number][], string[]]>([
    ['four frames, the last never drawn',
      [frame(1, 1000, 2), frame(2, 1040, 4), frame(3, 1080, 3), frame(4, 1120, 10)],
      [[1, 1005], [2, 1050], [3, 1083]],
      ['harness frames=4 target_fps=25', 'harness decode_ms p50=3 p95=10 max=10',
        'harness produced_to_drawn_ms p50=5 p95=10 max=10', 'harness interval_ms p50=33 p95=45']],
    ['events out of order, draws by seq',
      [frame(2, 1040.25, 1.5), frame(1, 1000, 0.5)],
      [[2, 1041], [1, 1001.125]],
      ['harness frames=2 target_fps=25', 'harness decode_ms p50=0.5 p95=1.5 max=1.5',
        'harness produced_to_drawn_ms p50=0.75 p95=1.13 max=1.13', 'harness interval_ms p50=39.88 p95=39.88']],
    ['nothing played', [], [],
      ['harness frames=0 target_fps=none', 'harness decode_ms p50=none p95=none max=none',
        'harness produced_to_drawn_ms p50=none p95=none max=none', 'harness interval_ms p50=none p95=none']],
  ])('%s', (_, frames, drawn, lines) => {
    expect(harnessLines(frames, new Map(drawn))).toEqual(lines);
  });
});
