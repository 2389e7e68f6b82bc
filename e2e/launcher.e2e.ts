// The launcher's commands and the thumbnails from the page: the project list,
// and a thumbnails buffer that arrives as an ArrayBuffer the page can parse.
import { describe, expect, test } from 'vitest';
import { useProgram } from './harness.js';
import { libraryDir, media, pageShot, project, settled } from './fixtures.js';

const program = useProgram('launcher');

describe('launcher and thumbnails', () => {
  test('thumbnails resolve with an ArrayBuffer of a length header, the tiles JSON and their pixels', async () => {
    const p = program();
    await settled(p);
    const { mp4 } = media();
    const file = project(p, 'Filmstrip', { media: mp4, duration_micros: 4_000_000, has_video: true, words: [] });

    const list = (await p.invoke('launcher_list', { requestId: 1 })) as {
      library_dir: string;
      entries: { path: string; in_library: boolean }[];
    };
    expect(list.library_dir).toBe(libraryDir(p));
    expect(list.entries).toEqual(
      expect.arrayContaining([expect.objectContaining({ path: file, in_library: true, available: true })]));

    const opened = (await p.invoke('ipc', { request: { id: 1, op: 'openProject', path: file } })) as {
      status: string;
    };
    expect(opened.status).toBe('ok');

    // The page parses the buffer as the front-end does and paints the tiles, for the screenshot.
    const parsed = await p.driver.executeAsyncScript(`
      const done = arguments[0];
      window.__vc.invoke('thumbnails', { sourceId: 1, timesMicros: [0, 1000000, 2000000],
                                         heightPx: 90, snapMicros: 0, reqSeq: 1 })
        .then((buffer) => {
          const isArrayBuffer = buffer instanceof ArrayBuffer;
          const view = new DataView(buffer);
          const headerLength = view.getUint32(0, true);
          const header = JSON.parse(new TextDecoder().decode(new Uint8Array(buffer, 4, headerLength)));
          const pixels = header.tiles.reduce((sum, tile) => sum + tile.len, 0);
          document.body.replaceChildren();
          for (const tile of header.tiles) {
            const canvas = document.createElement('canvas');
            canvas.width = tile.width;
            canvas.height = tile.height;
            const rgba = new Uint8ClampedArray(buffer, 4 + headerLength + tile.offset, tile.len);
            canvas.getContext('2d').putImageData(new ImageData(rgba, tile.width, tile.height), 0, 0);
            canvas.style.margin = '8px';
            document.body.append(canvas);
          }
          done({ isArrayBuffer, byteLength: buffer.byteLength, headerLength, pixels, tiles: header.tiles });
        }, (error) => done({ error: JSON.stringify(error) }));`) as {
      isArrayBuffer: boolean;
      byteLength: number;
      headerLength: number;
      pixels: number;
      tiles: { tMicros: number; width: number; height: number }[];
    };
    expect(parsed.isArrayBuffer).toBe(true);
    expect(parsed.byteLength).toBe(4 + parsed.headerLength + parsed.pixels);
    expect(parsed.tiles.map((tile) => tile.tMicros)).toEqual([0, 1000000, 2000000]);
    for (const tile of parsed.tiles) expect([tile.width, tile.height]).toEqual([160, 90]);
    await pageShot(p, 'thumbnails');
  });

  test('a rejection of thumbnails is the error object itself', async () => {
    const p = program();
    await p.invoke('ipc', { request: { id: 2, op: 'closeProject' } });
    const reason = await p.driver.executeAsyncScript(`
      const done = arguments[0];
      window.__vc.invoke('thumbnails', { sourceId: 1, timesMicros: [], heightPx: 90, snapMicros: 0, reqSeq: 2 })
        .then(() => done('resolved'), (error) => done(error));`);
    expect(reason).toEqual({ code: 'no_project_open', message: 'no project is open' });
  });
});
