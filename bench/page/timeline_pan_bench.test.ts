// Zooming and panning the Timeline page over some 2,000 clips, in the real
// program: the strike benchmark's project (20,000 words, 1,000 strikes), the
// Timeline page shown, then for 5 s a wheel event on every animation frame,
// zooming in and out around the pointer (Ctrl+wheel) and panning across the
// whole programme. Measured: the time between animation frames while the
// page redraws, and the time the page's own frame callbacks take. Goal: every
// frame within 16 ms (60 Hz).
//
// Run by hand, from the repository after a release build and scripts/setup
// (the strike benchmark makes the project the first time):
//   xvfb-run -a -s "-screen 0 1280x800x24" node e2e/node_modules/vitest/vitest.mjs run \
//     --root bench/page --globals --testTimeout 1200000 strike timeline_pan
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { libraryDir, openFromLauncher } from '../../e2e/fixtures.js';
import { freshHome, outputDir, removeHome, startProgram } from '../../e2e/harness.js';

test('zoom and pan across some 2,000 clips for 5 s', async () => {
  const made = path.join(outputDir, 'strike-bench');
  if (!existsSync(path.join(made, '.complete'))) throw new Error('run the strike benchmark first: it makes the project');
  const home = freshHome();
  execFileSync('cp', ['-r', libraryDir({ home: path.join(made, 'home') }), path.dirname(libraryDir(home))]);
  const program = await startProgram({ name: 'timeline-pan-bench', home });
  try {
    const { driver } = program;
    await program.toWindow('main');
    await driver.wait(async () => (await driver.findElements({ css: '.vc-card' })).length === 1, 60_000);
    await openFromLauncher(program, 'Long talk');
    await driver.wait(async () => (await driver.findElements({ css: '.vc-word' })).length > 0, 120_000);
    for (const tab of await driver.findElements({ css: '[role="tab"]' })) {
      if ((await tab.getText()).startsWith('Timeline')) await tab.click();
    }
    await driver.wait(async () => (await driver.executeScript(
      'return (document.querySelector("[data-testid=timeline-canvas]")?.dataset.clips ?? "").length')) as number > 0, 60_000);
    const clips = (await driver.executeScript(
      'return document.querySelector("[data-testid=timeline-canvas]").dataset.clips.split(" ").length')) as number;
    const { intervals: frames, work } = (await driver.executeAsyncScript(`
      const done = arguments[0];
      const canvas = document.querySelector('[data-testid="timeline-canvas"]');
      const width = canvas.clientWidth;
      const intervals = [];
      // The time the page's own animation-frame work takes (the redraws).
      const work = [];
      const raf = window.requestAnimationFrame.bind(window);
      window.requestAnimationFrame = (cb) => raf((t) => {
        const begin = performance.now();
        cb(t);
        work.push(performance.now() - begin);
      });
      let last = null;
      let k = 0;
      const start = performance.now();
      const step = (now) => {
        if (last !== null) intervals.push(now - last);
        last = now;
        if (now - start > 5000) {
          window.requestAnimationFrame = raf;
          return done({ intervals, work });
        }
        // Zoom in for a second, out for a second, then pan; round again.
        const phase = Math.floor((now - start) / 1000) % 3;
        const x = (k++ * 37) % width;
        const wheel = phase === 2
          ? { deltaY: 0, deltaX: 60, ctrlKey: false }
          : { deltaY: phase === 0 ? -40 : 40, deltaX: 0, ctrlKey: true };
        canvas.dispatchEvent(new WheelEvent('wheel', { ...wheel, clientX: canvas.getBoundingClientRect().x + x, bubbles: true, cancelable: true }));
        raf(step);
      };
      raf(step);`)) as { intervals: number[]; work: number[] };
    const sorted = [...frames].sort((a, b) => a - b);
    const pick = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;
    const load = execFileSync('cat', ['/proc/loadavg'], { encoding: 'utf8' }).trim();
    const workSorted = [...work].sort((a, b) => a - b);
    console.log(`the page's frame work: median ${workSorted[Math.floor(workSorted.length / 2)]?.toFixed(1)} ms, ` +
      `max ${workSorted[workSorted.length - 1]?.toFixed(1)} ms over ${work.length} callbacks`);
    console.log(`${clips} clips drawn; ${frames.length} frames in 5 s; frame interval median ${pick(0.5).toFixed(1)} ms, ` +
      `p99 ${pick(0.99).toFixed(1)} ms, max ${sorted[sorted.length - 1]!.toFixed(1)} ms, ` +
      `over 16.7 ms: ${frames.filter((f) => f > 16.7).length} (goal: none); load ${load}`);
  } finally {
    await program.stop();
    removeHome(home.home);
  }
});
