// The preview frame from the shell to the page: with a project open, the
// frame channel the page opens brings the frame at the playhead, which the
// page reads and draws.
import path from 'node:path';
import { afterAll, describe, expect, test } from 'vitest';
import { pageShot, project, settled, testPicture } from './fixtures.js';
import { freshHome, notBlank, removeHome, useProgram } from './harness.js';

// A library that holds a project opens on the launcher, not on the Welcome
// project: with no editor showing, the page's own video card opens no frame
// channel to race the test's for the standby frame.
const home = freshHome();
project(home, 'Other', { media: testPicture(), duration_micros: 5_000_000, has_video: true, words: [] });
// Registered first, so that it runs after the program has stopped.
afterAll(() => removeHome(home.home));
const program = useProgram('frame', { home });

interface Received {
  header: { seq: number; width: number; height: number; stride: number; format: string };
  pixelBytes: number;
  error?: string;
}

describe('the preview frame', () => {
  test('the frame channel brings the standby frame, which the page draws', async () => {
    const p = program();
    expect(await settled(p)).toBe('launcher');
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
