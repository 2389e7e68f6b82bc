import { describe, expect, it, vi } from 'vitest';
import { installFakeHost } from '../testing/fakeHost';
import { kCoreEvent, subscribe } from './events';

const progress = { event: 'importProgress', fraction: 0.5 };
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('the engine event bus', () => {
  it('listens only while it has subscribers', async () => {
    const host = installFakeHost();
    expect(host.listenerCount(kCoreEvent)).toBe(0);
    const first = subscribe(() => {});
    const second = subscribe(() => {});
    await settle();
    expect(host.listenerCount(kCoreEvent)).toBe(1);
    first();
    await settle();
    expect(host.listenerCount(kCoreEvent)).toBe(1);
    second();
    await settle();
    expect(host.listenerCount(kCoreEvent)).toBe(0);
  });

  it('logs a subscriber that throws and still delivers to the next', async () => {
    const host = installFakeHost();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const thrown = new Error('broken screen');
    const received: unknown[] = [];
    const stops = [
      subscribe(() => {
        throw thrown;
      }),
      subscribe((event) => received.push(event)),
    ];
    await settle();
    host.emit(kCoreEvent, progress);
    expect(received).toEqual([progress]);
    expect(error).toHaveBeenCalledWith('[coreEventBus] subscriber threw', thrown);
    stops.forEach((stop) => stop());
    error.mockRestore();
  });

  it('drops an event that does not read, logging it once', async () => {
    const host = installFakeHost();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const received: unknown[] = [];
    const stop = subscribe((event) => received.push(event));
    await settle();
    host.emit(kCoreEvent, { event: 'importProgress' });
    host.emit(kCoreEvent, 'garbage');
    host.emit(kCoreEvent, { event: 'frameReady', seq: 1 });
    host.emit(kCoreEvent, progress);
    expect(received).toEqual([progress]);
    expect(warn).toHaveBeenCalledTimes(1);
    stop();
    warn.mockRestore();
  });
});

describe('outside the host', () => {
  it('subscribes without throwing and says why nothing comes', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const stop = subscribe(() => {});
    await settle();
    expect(warn).toHaveBeenCalledWith(expect.stringContaining('[coreEventBus] cannot listen'));
    stop();
    warn.mockRestore();
  });
});
