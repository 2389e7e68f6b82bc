import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { type Deferred, type FakeHost, installFakeHost } from '../testing/fakeHost';
import { FrameChannelClient, type FrameHeader, type PreviewFrame, readFrameMessage } from './channel';

const header = (extra: Partial<FrameHeader> = {}): FrameHeader => ({
  seq: 0, width: 2, height: 2, stride: 8, format: 'rgba8', color_space: 'bt709', range: 'full',
  output_pts_num: 0, output_pts_den: 1, is_opaque: true, ...extra,
});

function message(headerText: string, pixels: number, declared?: number): ArrayBuffer {
  const text = new TextEncoder().encode(headerText);
  const bytes = new Uint8Array(4 + text.length + pixels);
  new DataView(bytes.buffer).setUint32(0, declared ?? text.length, true);
  bytes.set(text, 4);
  return bytes.buffer;
}

const frame = (extra: Partial<FrameHeader> = {}) => message(JSON.stringify(header(extra)), 16);

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('reading a frame message', () => {
  it.each([
    ['3 bytes', new Uint8Array([1, 0, 0]).buffer, 'has no header length'],
    ['a header length past the end', message('{}', 0, 99), 'overruns'],
    ['a header that is not JSON', message('{"seq":', 16), 'not JSON'],
    ['too few pixels', message(JSON.stringify(header()), 15), 'pixel bytes'],
    ['an unknown format', message(JSON.stringify(header({ format: 'p010' as 'nv12' })), 16), 'format'],
  ])('drops %s', (_, bytes, why) => {
    const read = readFrameMessage(bytes);
    expect(read.ok).toBe(false);
    expect(!read.ok && read.why).toContain(why);
  });

  it('reads the header and the pixels after it', () => {
    const read = readFrameMessage(frame({ seq: 7, seek_seq: 3 }));
    expect(read.ok && read.frame.header).toMatchObject({ seq: 7, seek_seq: 3, format: 'rgba8' });
    expect(read.ok && read.frame.pixels.length).toBe(16);
  });
});

describe('the frame channel', () => {
  let host: FakeHost;
  let opened: Deferred<number>;
  let client: FrameChannelClient;
  let frames: PreviewFrame[];
  let stop: () => void;

  beforeEach(() => {
    host = installFakeHost().answer('frame_ack', null);
    opened = host.defer<number>('open_frame_channel');
    client = new FrameChannelClient();
    frames = [];
    stop = client.subscribe((f) => frames.push(f));
  });
  afterEach(() => stop());

  it('opens one channel for all surfaces and acknowledges every message by count', async () => {
    const second = client.subscribe(() => undefined);
    expect(host.channels).toHaveLength(1);
    expect(host.invokesOf('open_frame_channel')).toEqual([{ channel: host.channels[0] }]);
    opened.resolve(4);
    await flush();
    host.channels[0]!.send(frame());
    host.channels[0]!.send(frame({ seq: 1 }));
    expect(host.invokesOf('frame_ack')).toEqual([{ generation: 4, received: 1 }, { generation: 4, received: 2 }]);
    expect(frames.map((f) => f.header.seq)).toEqual([0, 1]);
    second();
  });

  it('keeps the newest frame for a surface that comes later, and releases each message once replaced or dropped', async () => {
    const released: number[] = [];
    const send = (bytes: ArrayBuffer, seq: number) =>
      host.channels[0]!.send(Object.assign(bytes, { transfer: vi.fn(() => (released.push(seq), new ArrayBuffer(0))) }));
    send(frame({ seq: 1 }), 1);
    send(message('{"seq":', 16), -1);
    expect(released).toEqual([-1]);
    const late: number[] = [];
    const second = client.subscribe((f) => late.push(f.header.seq));
    expect(late).toEqual([1]);
    send(frame({ seq: 2 }), 2);
    expect(released).toEqual([-1, 1]);
    expect(late).toEqual([1, 2]);
    second();
    stop();
    expect(released).toEqual([-1, 1, 2]);
  });

  it('counts the messages it drops', async () => {
    opened.resolve(1);
    await flush();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const channel = host.channels[0]!;
    for (const bad of [new Uint8Array(3).buffer, message('{}', 0, 40), message('not json', 4)]) channel.send(bad);
    channel.send(frame());
    expect(host.invokesOf('frame_ack').at(-1)).toEqual({ generation: 1, received: 4 });
    expect(frames).toHaveLength(1);
    warn.mockRestore();
  });

  it('drops a frame of an older seek than one already seen', async () => {
    opened.resolve(1);
    await flush();
    const channel = host.channels[0]!;
    for (const seekSeq of [2, 5, 3, undefined, 5, 6]) channel.send(frame({ seek_seq: seekSeq }));
    expect(frames.map((f) => f.header.seek_seq)).toEqual([2, 5, undefined, 5, 6]);
    expect(host.invokesOf('frame_ack').at(-1)).toEqual({ generation: 1, received: 6 });
  });

  it('acknowledges once when the generation comes after the first messages', async () => {
    host.channels[0]!.send(frame());
    host.channels[0]!.send(frame());
    expect(host.invokesOf('frame_ack')).toEqual([]);
    opened.resolve(9);
    await flush();
    expect(host.invokesOf('frame_ack')).toEqual([{ generation: 9, received: 2 }]);
  });

  it('lets the channel go with its last surface, and opens a new one for the next', async () => {
    host.reject('frame_ack', 'no channel');
    opened.resolve(1);
    await flush();
    stop();
    host.channels[0]!.send(frame());
    expect(frames).toEqual([]);
    host.answer('open_frame_channel', 2);
    stop = client.subscribe((f) => frames.push(f));
    expect(host.channels).toHaveLength(2);
  });
});
