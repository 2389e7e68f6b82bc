import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { type FakeHost, installFakeHost } from '../testing/fakeHost';

// The bridge keeps its state for the page's life: each case loads it afresh.
let uninstall: () => void = () => undefined;
async function loadBridge() {
  vi.resetModules();
  const crash = await import('./crash');
  uninstall = crash.installCrashBridge('main');
  return crash;
}
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

let host: FakeHost;
let originals: { warn: typeof console.warn; error: typeof console.error };

beforeEach(() => {
  originals = { warn: console.warn, error: console.error };
  host = installFakeHost().answer('crash.envelope', null).answer('crash.breadcrumb', null);
});

afterEach(async () => {
  uninstall();
  // The page's client watches the event loop for the page's life; here a case is a page.
  (await import('./requests')).requests.dispose();
  console.warn = originals.warn;
  console.error = originals.error;
});

describe('the crash-report bridge', () => {
  it('forwards a thrown error with its message, stack and source', async () => {
    await loadBridge();
    const error = new Error('e2e probe');
    window.dispatchEvent(new ErrorEvent('error', { error, message: error.message, filename: 'vc://app/assets/index.js', lineno: 3, colno: 9 }));
    expect(host.invokesOf('crash.envelope')).toEqual([
      {
        level: 'error',
        message: 'e2e probe',
        tags: { page: 'main' },
        extras: { stack: error.stack, source: 'vc://app/assets/index.js:3:9' },
      },
    ]);
  });

  it('forwards an unhandled rejection', async () => {
    await loadBridge();
    const reason = new Error('no answer');
    const event = new Event('unhandledrejection') as PromiseRejectionEvent;
    Object.assign(event, { reason, promise: Promise.resolve() });
    window.dispatchEvent(event);
    expect(host.invokesOf('crash.envelope')).toEqual([
      { level: 'error', message: 'unhandled rejection: no answer', tags: { page: 'main' }, extras: { stack: reason.stack } },
    ]);
  });

  it('keeps breadcrumbs of the page, screens and console errors, none of ipc', async () => {
    const crash = await loadBridge();
    crash.screenChanged('launcher');
    host.answer('ipc', { id: 0, status: 'ok', payload: { kind: 'ack' } });
    const { request } = await import('./requests');
    await request('closeProject', {});
    expect(host.invokesOf('crash.breadcrumb')).toEqual([
      { category: 'navigation', level: 'info', message: 'page main', data: { page: 'main' } },
      { category: 'navigation', level: 'info', message: 'screen launcher', data: { screen: 'launcher' } },
    ]);
  });

  it('turns a console error into a breadcrumb', async () => {
    const quiet = vi.fn();
    console.error = quiet;
    await loadBridge();
    console.error('cannot draw', new Error('no canvas'));
    expect(quiet).toHaveBeenCalledTimes(1);
    expect(host.invokesOf('crash.breadcrumb')).toContainEqual({ category: 'console', level: 'error', message: 'cannot draw no canvas' });
  });

  it('stops forwarding after the first failure, with one console line', async () => {
    host.reject('crash.breadcrumb', 'command crash.breadcrumb not found');
    host.reject('crash.envelope', 'command crash.envelope not found');
    const warn = vi.fn();
    console.warn = warn;
    const crash = await loadBridge();
    await settle();
    const forwards = host.invokes.length;
    crash.screenChanged('editor');
    window.dispatchEvent(new ErrorEvent('error', { error: new Error('late'), message: 'late' }));
    await settle();
    expect(host.invokes).toHaveLength(forwards);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(String(warn.mock.calls[0]?.[0])).toContain('[crash] forwarding to the crash reporter failed');
    expect((await import('./requests')).crashReportingOn()).toBe(false);
  });

  it('sends a stall warning as a warning envelope', async () => {
    const crash = await loadBridge();
    crash.reportWarning({ message: 'IPC stall', tags: { 'stall.ops': 'undo' }, extras: { stalled_dispatches: 1 } });
    expect(host.invokesOf('crash.envelope')).toEqual([
      { level: 'warning', message: 'IPC stall', tags: { 'stall.ops': 'undo' }, extras: { stalled_dispatches: 1 } },
    ]);
  });
});
