// The preview frame channel: one binary channel for the page, shared by
// every preview surface and there only while one needs it. Every message is
// counted and acknowledged by that count with `frame_ack`, so that the shell
// can pace its stream; a message that does not read is dropped but counted.
import { type HostChannel, invokeHost, openChannel } from '../bridge/host';
import { readHeadered } from '../bridge/headered';
import { logDroppedOnce } from '../bridge/log';
import { isObject } from '../bridge/wire/json';

export type FrameFormat = 'rgba8' | 'nv12';
export type ColorSpace = 'bt709' | 'bt601' | 'srgb';
export type ColorRange = 'full' | 'limited';

export interface FrameHeader {
  seq: number;
  width: number;
  height: number;
  stride: number;
  format: FrameFormat;
  color_space: ColorSpace;
  range: ColorRange;
  output_pts_num: number;
  output_pts_den: number;
  is_opaque: boolean;
  seek_seq?: number;
  burned_captions?: boolean;
}

export interface PreviewFrame {
  header: FrameHeader;
  pixels: Uint8Array;
}

export type FrameRead = { ok: true; frame: PreviewFrame } | { ok: false; why: string };

const kFormats: readonly string[] = ['rgba8', 'nv12'];
const kColorSpaces: readonly string[] = ['bt709', 'bt601', 'srgb'];
const kRanges: readonly string[] = ['full', 'limited'];

// The bytes the format's planes need: RGBA rows, or luma then half-height chroma.
export function pixelBytes(format: FrameFormat, width: number, height: number): number {
  return format === 'rgba8' ? width * height * 4 : width * height + width * Math.ceil(height / 2);
}

function headerProblem(header: Record<string, unknown>): string | null {
  const { width, height, format, color_space: space, range, seek_seq: seekSeq } = header;
  if (!Number.isSafeInteger(width) || (width as number) <= 0) return `width ${String(width)}`;
  if (!Number.isSafeInteger(height) || (height as number) <= 0) return `height ${String(height)}`;
  if (typeof format !== 'string' || !kFormats.includes(format)) return `format ${JSON.stringify(format)}`;
  if (typeof space !== 'string' || !kColorSpaces.includes(space)) return `color_space ${JSON.stringify(space)}`;
  if (typeof range !== 'string' || !kRanges.includes(range)) return `range ${JSON.stringify(range)}`;
  if (seekSeq !== undefined && !Number.isSafeInteger(seekSeq)) return `seek_seq ${String(seekSeq)}`;
  return null;
}

export function readFrameMessage(message: ArrayBuffer): FrameRead {
  const read = readHeadered(message);
  if (!read.ok) return read;
  if (!isObject(read.header)) return { ok: false, why: 'the header is not an object' };
  const problem = headerProblem(read.header);
  if (problem) return { ok: false, why: `the header's ${problem} does not read` };
  const header = read.header as unknown as FrameHeader;
  const needed = pixelBytes(header.format, header.width, header.height);
  const pixels = new Uint8Array(message, read.payloadStart);
  if (pixels.length < needed) {
    return { ok: false, why: `${pixels.length} pixel bytes for a ${header.width}×${header.height} ${header.format} frame of ${needed}` };
  }
  return { ok: true, frame: { header, pixels: pixels.subarray(0, needed) } };
}

export type Surface = (frame: PreviewFrame) => void;

interface KeptFrame {
  message: ArrayBuffer;
  frame: PreviewFrame;
}

export class FrameChannelClient {
  private channel: HostChannel | null = null;
  private generation: number | null = null;
  private received = 0;
  private lastSeekSeq: number | null = null;
  private readonly surfaces = new Set<Surface>();
  // The newest frame shown, for a surface that comes while the picture stands
  // still (a dialog opened over a paused video); its message is released when
  // the next frame takes its place.
  private latest: KeptFrame | null = null;

  // The surface gets the newest frame at once, then every frame from now on;
  // the function given back stops it, and the last one to stop lets the
  // channel go.
  subscribe(surface: Surface): () => void {
    this.surfaces.add(surface);
    if (!this.channel) this.open();
    else if (this.latest) show(surface, this.latest.frame);
    return () => {
      if (this.surfaces.delete(surface) && this.surfaces.size === 0) this.close();
    };
  }

  private open(): void {
    let channel: HostChannel;
    try {
      channel = openChannel();
    } catch (error) {
      console.warn(`[preview] no frame channel: ${String(error)}`);
      return;
    }
    this.channel = channel;
    this.generation = null;
    this.received = 0;
    channel.onmessage = (message) => this.receive(channel, message);
    invokeHost<unknown>('open_frame_channel', { channel }).then(
      (generation) => {
        if (this.channel !== channel || typeof generation !== 'number') return;
        this.generation = generation;
        if (this.received > 0) this.acknowledge();
      },
      (error: unknown) => console.warn(`[preview] open_frame_channel failed: ${String(error)}`),
    );
  }

  private close(): void {
    if (this.channel) this.channel.onmessage = null;
    this.channel = null;
    this.generation = null;
    this.keep(null);
  }

  private receive(channel: HostChannel, message: ArrayBuffer): void {
    if (channel !== this.channel) return;
    this.received += 1;
    const frame = this.shown(message);
    if (frame) this.keep({ message, frame });
    else release(message);
    if (this.generation !== null) this.acknowledge();
  }

  // The frame, once every surface has drawn it; none for a message dropped.
  private shown(message: ArrayBuffer): PreviewFrame | null {
    const read = readFrameMessage(message);
    if (!read.ok) {
      logDroppedOnce('preview frame', read.why);
      return null;
    }
    const seekSeq = read.frame.header.seek_seq;
    if (seekSeq !== undefined) {
      // A scrub frame older than one already shown comes too late.
      if (this.lastSeekSeq !== null && seekSeq < this.lastSeekSeq) return null;
      this.lastSeekSeq = seekSeq;
    }
    for (const surface of [...this.surfaces]) show(surface, read.frame);
    return read.frame;
  }

  private keep(latest: KeptFrame | null): void {
    if (this.latest) release(this.latest.message);
    this.latest = latest;
  }

  private acknowledge(): void {
    invokeHost('frame_ack', { generation: this.generation, received: this.received }).catch(() => undefined);
  }
}

function show(surface: Surface, frame: PreviewFrame): void {
  try {
    surface(frame);
  } catch (error) {
    console.error('[preview] a surface failed to take a frame', error);
  }
}

// No surface reads the frame any more: each copied its pixels as it drew.
// Detached, the message hands its memory back to the host's side of the page
// at once; left to the collector, each frame would take fresh memory, whose
// page faults cost more than the frame's copy.
function release(message: ArrayBuffer): void {
  (message as ArrayBuffer & { transfer?: (length: number) => ArrayBuffer }).transfer?.(0);
}

// The page's one channel.
export const previewFrames = new FrameChannelClient();
