// The IPC frame probe over the real frame channel: the page takes each burst
// frame, checks its layout and acknowledges it.
import { expect, test } from 'vitest';
import { type Program, useProgram } from './harness.js';

const program = useProgram('ipc_bench', { env: { VELLUMCAST_IPC_BENCH: '1' } });

interface Burst {
  stats?: { frames: number; frameBytes: number; totalMs: number; sendMsP50: number; sendMsMax: number; skipped: number };
  error?: string;
  received: number;
  complete: number;  // of the right size, in order, with the ramp and the fill
}

// One burst from the page of "main"; it answers once every frame sent arrived.
async function burst(p: Program, width: number, height: number, count: number, fps: number): Promise<Burst> {
  await p.toWindow('main');
  // The cap only stops a hang: a loaded machine runs the burst many times slower.
  await p.driver.manage().setTimeouts({ script: 240_000 });
  return (await p.driver.executeAsyncScript(
    `const [width, height, count, fps, done] = arguments;
     const channel = new window.__vc.Channel();
     const bytes = 16 + width * 4 * height;
     let received = 0;
     let complete = 0;
     channel.onmessage = (buffer) => {
       const frame = new Uint8Array(buffer);
       const index = new DataView(buffer).getBigUint64(0, true);
       const ramp = frame[16] === 0 && frame[16 + 255] === 255 && frame[16 + 256] === 0;
       if (frame.length === bytes && index === BigInt(received) && ramp && frame[bytes - 1] === 0x80) complete += 1;
       received += 1;
       window.__vc.invoke('ipc_bench_ack', { received });
     };
     window.__vc.invoke('ipc_bench_frames', { channel, width, height, count, fps }).then(
       (stats) => {
         const settle = () => (received >= stats.frames ? done({ stats, received, complete }) : setTimeout(settle, 10));
         settle();
       },
       (error) => done({ error: String(error), received, complete }));`,
    width, height, count, fps,
  )) as Burst;
}

test('a burst of 60 frames of 320×180 at 60 fps reaches the page complete', async () => {
  const result = await burst(program(), 320, 180, 60, 60);
  expect(result.error).toBeUndefined();
  expect(result.stats).toMatchObject({ frames: 60, frameBytes: 16 + 320 * 4 * 180, skipped: 0 });
  expect(result.received).toBe(60);
  expect(result.complete).toBe(60);
});

test('a burst of 60 frames of 1280×720 reaches the page complete; its send times are logged', async () => {
  const result = await burst(program(), 1280, 720, 60, 60);
  expect(result.error).toBeUndefined();
  expect(result.stats?.frames).toBe(60);
  expect(result.complete).toBe(60);
  console.log(`[ipc_bench] 60 frames of 1280x720: sendMsP50 ${result.stats?.sendMsP50} ms, ` +
              `sendMsMax ${result.stats?.sendMsMax} ms, totalMs ${result.stats?.totalMs} ms`);
});
