// A strike in a long transcript, in the real program: a project of 20,000
// words with about 1,000 strikes already made through vc-engine (some 2,000
// clips), then one word struck at a time with Delete. Measured from the
// keydown's time stamp to the next animation frame after the word's state
// changed in the page, over a run of strikes. Goal: under 16 ms, one frame
// at 60 Hz, since the strike must look instant while the engine works.
//
// Run by hand, from the repository after a release build and scripts/setup:
//   xvfb-run -a -s "-screen 0 1280x800x24" node e2e/node_modules/vitest/vitest.mjs run \
//     --root bench/page --globals --testTimeout 1200000 strike
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import { libraryDir, media, pressKeys, project, tools } from '../../e2e/fixtures.js';
import { freshHome, outputDir, removeHome, startProgram } from '../../e2e/harness.js';

const kWords = 20_000;
const kStrikes = 1_000;
const kMeasured = 15;

const engine = process.env.VC_ENGINE ?? path.join(path.dirname(tools.fixture), 'vc-engine');

// A fixed sequence, so every run strikes the same words.
function random(seed: number): () => number {
  let state = seed;
  return () => {
    state = (state * 1103515245 + 12345) % 2 ** 31;
    return state / 2 ** 31;
  };
}

function engineRun(lines: object[]): string[] {
  const input = lines.map((line) => JSON.stringify(line)).join('\n') + '\n';
  return execFileSync(engine, [], { input, encoding: 'utf8', maxBuffer: 1 << 30 }).trim().split('\n');
}

// Made once per build tree: the project, struck through the engine.
function struckProject(home: { home: string }): string {
  const vocabulary = ['so', 'today', 'we', 'talk', 'about', 'editing', 'spoken', 'word', 'by', 'its', 'transcript', 'and'];
  const words = Array.from({ length: kWords }, (_, i) => ({
    text: vocabulary[i % vocabulary.length]!,
    start: { num: i * 360, den: 1000 },
    end: { num: i * 360 + 300, den: 1000 },
    // A new speaker every 40 words, so the reader has paragraphs.
    speaker: Math.floor(i / 40) % 2,
  }));
  const file = project(home, 'Long talk', { media: media().wav, duration_micros: kWords * 360_000, has_video: false, words });
  const views = engineRun([{ id: 1, op: 'openProject', path: file }, { id: 2, op: 'getWordViews' }]);
  const reply = JSON.parse(views.find((l) => l.includes('"wordViews"'))!) as { payload: { views: { id: number }[] } };
  const ids = reply.payload.views.map((v) => v.id);
  const next = random(7);
  const struck = new Set<number>();
  while (struck.size < kStrikes) struck.add(ids[Math.floor(next() * (ids.length - 2)) + 1]!);
  const requests: object[] = [{ id: 1, op: 'openProject', path: file }];
  for (const id of struck) requests.push({ id: requests.length + 1, op: 'toggleStrikeWords', words: [id], origin: 'text' });
  requests.push({ id: requests.length + 1, op: 'getTimeline' });
  const out = engineRun(requests);
  const timeline = JSON.parse(out.find((l) => l.includes('"kind":"timeline"'))!) as { payload: { clips: unknown[] } };
  console.log(`project: ${kWords} words, ${struck.size} strikes, ${timeline.payload.clips.length} clips`);
  return file;
}

test('a strike in a transcript of 20,000 words and some 2,000 clips', async () => {
  const made = path.join(outputDir, 'strike-bench');
  const maker = { home: path.join(made, 'home') };
  if (!existsSync(path.join(made, '.complete'))) {
    mkdirSync(made, { recursive: true });
    struckProject(maker);
    writeFileSync(path.join(made, '.complete'), '');
  }
  const home = freshHome();
  execFileSync('cp', ['-r', libraryDir(maker), path.dirname(libraryDir(home))]);
  const program = await startProgram({ name: 'strike-bench', home });
  try {
    await program.toWindow('main');
    await program.driver.wait(async () => (await program.driver.findElements(By.css('.vc-card'))).length === 1, 60_000);
    await program.driver.actions().doubleClick(await program.driver.findElement(By.css('.vc-card'))).perform();
    await program.driver.wait(async () => (await program.driver.findElements(By.css('.vc-word'))).length > 0, 120_000);
    const figures: number[] = [];
    for (let k = 0; k < kMeasured; ++k) {
      const words = await program.driver.findElements(By.css('.vc-word[data-status="kept"]'));
      const target = words[Math.min(words.length - 1, 5 + k * 3)]!;
      const index = await target.getAttribute('data-index');
      await target.click();
      await program.driver.executeScript(`
        const el = document.querySelector('.vc-word[data-index="${index}"]');
        window.__strike = null;
        const onKey = (e) => { if (e.key === 'Delete') { window.__keyAt = e.timeStamp; window.removeEventListener('keydown', onKey, true); } };
        window.addEventListener('keydown', onKey, true);
        const watch = new MutationObserver(() => {
          const now = document.querySelector('.vc-word[data-index="${index}"]');
          if (now && now.dataset.status !== 'kept') {
            watch.disconnect();
            requestAnimationFrame((frame) => { window.__strike = frame - window.__keyAt; });
          }
        });
        watch.observe(document.querySelector('.vc-reader'), { subtree: true, attributes: true, childList: true });`);
      await pressKeys('Delete');
      await program.driver.wait(async () => (await program.driver.executeScript('return window.__strike')) !== null, 30_000);
      figures.push((await program.driver.executeScript('return window.__strike')) as number);
    }
    const sorted = [...figures].sort((a, b) => a - b);
    const median = sorted[Math.floor(sorted.length / 2)]!;
    console.log(`keydown to the next frame after the strike shows: median ${median.toFixed(1)} ms, ` +
      `all ${figures.map((f) => f.toFixed(1)).join(', ')} (goal < 16 ms)`);
  } finally {
    await program.stop();
    removeHome(home.home);
  }
});
