// The launcher of a library of 200 projects, in the real program: the time
// from `launcher_list`'s answer to the grid's first painted frame, read from
// the page's performance marks, over a start and five reloads. The peeks and
// frames go on meanwhile; the grid must not wait for them.
// Goal: under 300 ms.
//
// Run by hand, from the repository after a release build and scripts/setup:
//   xvfb-run -a -s "-screen 0 1280x800x24" node e2e/node_modules/vitest/vitest.mjs run \
//     --root bench/page --globals --testTimeout 600000 launcher_paint
import { cpSync, existsSync, utimesSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { libraryDir, media, project } from '../../e2e/fixtures.js';
import { freshHome, outputDir, removeHome, startProgram } from '../../e2e/harness.js';

// Writing 200 projects takes minutes: they are made once per build tree and
// copied into each run's home.
function library(): string {
  const made = path.join(outputDir, 'launcher-bench-library');
  const done = path.join(made, '.complete');
  if (existsSync(done)) return made;
  const { wav, mp4 } = media();
  const maker = { home: path.join(made, 'home') };
  for (let i = 0; i < 200; ++i) {
    const video = i % 10 === 0;
    project(maker, `Episode ${i}`, { media: video ? mp4 : wav, duration_micros: 4_000_000, has_video: video, words: [] });
  }
  writeFileSync(done, '');
  return made;
}

test('the launcher grid of 200 projects', async () => {
  const home = freshHome();
  cpSync(libraryDir({ home: path.join(library(), 'home') }), libraryDir(home), { recursive: true });
  const now = Date.now() / 1000;
  for (let i = 0; i < 200; ++i) {
    const file = path.join(libraryDir(home), `Episode ${i}.vellumcast`);
    utimesSync(file, now - i * 600, now - i * 600);
  }
  console.log(`library: ${libraryDir(home)}`);
  const program = await startProgram({ name: 'launcher-paint-bench', home });
  try {
    const figures: number[] = [];
    for (let round = 0; round < 6; ++round) {
      if (round > 0) await program.driver.navigate().refresh();
      await program.toWindow('main');
      const ms = (await program.driver.executeAsyncScript(`
        const done = arguments[0];
        const poll = () => {
          const listed = performance.getEntriesByName('vc:launcher-listed')[0];
          const painted = performance.getEntriesByName('vc:launcher-painted')[0];
          if (listed && painted) done(painted.startTime - listed.startTime);
          else setTimeout(poll, 50);
        };
        poll();`)) as number;
      figures.push(ms);
    }
    const sorted = [...figures].sort((a, b) => a - b);
    console.log(`200 cards, listed to painted: median ${sorted[3]!.toFixed(0)} ms, all ${figures.map((f) => f.toFixed(0)).join(', ')} (goal < 300 ms)`);
  } finally {
    await program.stop();
    removeHome(home.home);
  }
});
