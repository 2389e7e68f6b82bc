// The preview frame from the shell to the page: with a project open, the
// frame channel the page opens brings the frame at the playhead, which the
// page reads and draws.
import path from 'node:path';
import { describe, expect, test } from 'vitest';
import { pageShot, testPicture } from './fixtures.js';
import { notBlank, useProgram } from './harness.js';

const program = useProgram('frame');

interface Received {
  header: { seq: number; width: number; height: number; stride: number; format: string };
  pixelBytes: number;
  error?: string;
}

describe('the preview frame', () => {
  test('the frame channel brings the standby frame, which the page draws', async () => {
    const p = program();
    await p.toWindow('main');
    const projectPath = path.join(p.home, 'Documents', 'frame.vellumcast');
    expect(await p.invoke('ipc', { request: { id: 1, op: 'newProject', path: projectPath } }))
      .toMatchObject({ status: 'ok' });
    expect(await p.invoke('ipc', { request: { id: 2, op: 'importMedia', path: testPicture() } }))
      .toMatchObject({ status: 'ok', payload: { kind: 'imported' } });

    // The message: a u32 little-endian header length, the header's JSON, the RGBA pixels.
    const received = (await p.driver.executeAsyncScript(`
      const done = arguments[0];
      const channel = new window.__vc.Channel();
      channel.onmessage = (message) => {
        const bytes = new Uint8Array(message);
        const length = new DataView(message).getUint32(0, true);
        const header = JSON.parse(new TextDecoder().decode(bytes.subarray(4, 4 + length)));
        const pixels = bytes.subarray(4 + length);
        const canvas = document.createElement('canvas');
        canvas.id = 'vc-e2e-frame';
        canvas.width = header.width;
        canvas.height = header.height;
        canvas.style = 'position:fixed;left:0;top:0;z-index:99999';
        document.body.appendChild(canvas);
        const image = new ImageData(new Uint8ClampedArray(pixels.slice().buffer), header.width, header.height);
        canvas.getContext('2d').putImageData(image, 0, 0);
        done({ header, pixelBytes: pixels.length });
      };
      window.__vc.invoke('open_frame_channel', { channel })
        .catch((error) => done({ error: String(error) }));`)) as Received;
    expect(received.error).toBeUndefined();
    expect(received.header).toMatchObject({ seq: 0, width: 320, height: 180, stride: 1280, format: 'rgba8' });
    expect(received.pixelBytes).toBe(320 * 180 * 4);

    const shot = await pageShot(p, 'standby-frame');
    expect(notBlank(shot.png, { x: 0, y: 0, width: 320, height: 180 })).toBe(true);
  });
});
