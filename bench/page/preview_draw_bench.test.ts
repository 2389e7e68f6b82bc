// Drawing preview frames into the video card's canvas, in the real page:
// 300 frames of 1280×720 in "rgba8" and in "nv12" through the page's own
// drawFrame, and NV12 through a WebGL2 shader (nv12_shader.ts; gl.finish()
// so that a frame counts once it is drawn), the way the page did not keep.
// The frames cycle through eight different pictures.
// Goal: under 4 ms a frame.
//
// Run by hand, from the repository after a release build and scripts/setup:
//   xvfb-run -a -s "-screen 0 1280x800x24" node e2e/node_modules/vitest/vitest.mjs run \
//     --root bench/page --globals --testTimeout 600000 preview_draw
import { startProgram } from '../../e2e/harness.js';
import { drawScript, kMeasure } from './preview_draw.js';

test('drawing preview frames into the card', async () => {
  const program = await startProgram({ name: 'preview-draw-bench' });
  try {
    await program.toWindow('main');
    await program.waitForText('Welcome');
    await program.driver.executeScript(await drawScript());
    await program.driver.manage().setTimeouts({ script: 600_000 });
    const figures = await program.driver.executeAsyncScript(kMeasure);
    console.log(`300 frames of 1280×720 per way, ms a frame (goal < 4 ms): ${JSON.stringify(figures)}`);
  } finally {
    await program.stop();
  }
});
