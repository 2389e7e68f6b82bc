// The annotation cards as a user meets them, in one program on a project made
// by vc-fixture: twenty words over a 10 s tone in an MP4 that carries two
// chapter marks. A marker sheet imported into three labels, undone at once; a
// chapter added at the caret and a click on it moving the playhead; ten words
// made the highlight; the recording's own chapter marks imported as labels.
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import { afterAll, describe, expect, test } from 'vitest';
import { openFromLauncher, pageShot, pressKeys, project, settled } from './fixtures.js';
import { type Program, freshHome, notBlank, outputDir, removeHome, useProgram } from './harness.js';

const quiet = { stdio: ['ignore', 'ignore', 'pipe'] as ('ignore' | 'pipe')[] };

function files() {
  const dir = path.join(outputDir, 'annotations');
  mkdirSync(dir, { recursive: true });
  const at = (name: string) => path.join(dir, name);
  writeFileSync(at('chapters.txt'), [';FFMETADATA1',
    '[CHAPTER]', 'TIMEBASE=1/1000', 'START=0', 'END=4000', 'title=Opening',
    '[CHAPTER]', 'TIMEBASE=1/1000', 'START=4000', 'END=10000', 'title=Main part', ''].join('\n'));
  execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y',
    '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000:duration=10', '-i', at('chapters.txt'),
    '-map', '0:a', '-map_metadata', '1', '-map_chapters', '1', '-c:a', 'aac', at('tone.mp4')], quiet);
  writeFileSync(at('markers.csv'),
    'Name,Timecode In,Timecode Out\nIntro,00:00:01:00,00:00:02:00\nMiddle,00:00:04:00,00:00:05:00\nEnd,00:00:07:00,00:00:08:00\n');
  const answers = at('answers.json');
  writeFileSync(answers, JSON.stringify([at('markers.csv')]));
  return { tone: at('tone.mp4'), answers };
}

const made = files();
const home = freshHome();
const words = Array.from({ length: 20 }, (_, i) => ({
  text: `word${i + 1}`, start: { num: i * 500, den: 1000 }, end: { num: i * 500 + 400, den: 1000 },
}));
project(home, 'Cards', { media: made.tone, duration_micros: 10_000_000, has_video: false, words });

afterAll(() => removeHome(home.home));
const program = useProgram('annotations', { home, dialogAnswers: made.answers, env: { VELLUMCAST_AUDIO_OUTPUT: 'null' } });

const run = <T>(p: Program, script: string, ...args: unknown[]) => p.driver.executeScript(script, ...args) as Promise<T>;
const rows = (p: Program, card: string) =>
  run<string[]>(p, `return [...document.querySelectorAll('[data-card="${card}"] .vc-card-list > li')]
    .map((li) => li.querySelector('.vc-card-time').textContent + ' ' + li.querySelector('.vc-card-text').textContent)`);
const clickWord = async (p: Program, index: number) =>
  (await p.driver.findElement(By.css(`.vc-word[data-index="${index}"]`))).click();
const cardButton = (p: Program, card: string, text: string) =>
  p.driver.findElement(By.xpath(`//section[@data-card="${card}"]//button[normalize-space()="${text}"]`));

async function waitForRows(p: Program, card: string, count: number): Promise<string[]> {
  let seen: string[] = [];
  await p.driver.wait(async () => (seen = await rows(p, card)).length === count, 30_000).catch(() => {
    throw new Error(`the ${card} card never listed ${count} rows (it lists ${JSON.stringify(seen)})`);
  });
  return seen;
}

let request = 100_000;
const playhead = async (p: Program) => {
  const { payload } = (await p.invoke('ipc', { request: { id: request++, op: 'getPlaybackClock' } })) as {
    payload: { position_num: number; position_den: number };
  };
  return payload.position_num / payload.position_den;
};

describe('the annotation cards', () => {
  test('a marker sheet imports three labels with the toast; one Ctrl+Z removes them all', async () => {
    const p = program();
    expect(await settled(p)).toBe('launcher');
    await openFromLauncher(p, 'Cards');
    await p.driver.wait(async () => (await run(p, 'return document.querySelectorAll(".vc-word").length')) === 20,
      60_000, 'the reader never showed the words');
    await (await cardButton(p, 'labels', 'Import markers…')).click();
    await (await cardButton(p, 'labels', 'Import')).click();
    await p.driver.wait(async () => (await run<string[]>(p,
      'return [...document.querySelectorAll(".vc-toast")].map((t) => t.textContent)')).includes(
      'Imported 3 markers as labels — one undo clears them'), 30_000, 'the toast never showed');
    const labels = await waitForRows(p, 'labels', 3);
    expect(labels).toEqual(['0:01 Intro', '0:04 Middle', '0:07 End']);
    expect(notBlank((await pageShot(p, 'markers-imported')).png)).toBe(true);
    await pressKeys('ctrl+z');
    await waitForRows(p, 'labels', 0);
  });

  test('Ctrl+Shift+M at the caret adds a chapter with its time; a click on it moves the playhead there', async () => {
    const p = program();
    await clickWord(p, 6);
    await pressKeys('ctrl+shift+m');
    const field = await p.driver.switchTo().activeElement();
    expect(await field.getAttribute('value')).toBe('Chapter 1');
    await pressKeys('Return');
    expect(await waitForRows(p, 'chapterCard', 1)).toEqual(['0:03 Chapter 1']);
    await clickWord(p, 0);
    await p.driver.wait(async () => (await playhead(p)) === 0, 30_000, 'the playhead never went to 0');
    await (await p.driver.findElement(By.css('[data-card="chapterCard"] .vc-card-list > li .vc-card-text'))).click();
    await p.driver.wait(async () => (await playhead(p)) === 3, 30_000, 'the playhead never went to the chapter');
  });

  test('ten selected words and Ctrl+Shift+K make the highlight, with a green badge', async () => {
    const p = program();
    await clickWord(p, 2);
    await pressKeys(...Array.from({ length: 9 }, () => 'shift+Right'), 'ctrl+shift+k');
    await p.driver.wait(async () => Number(await run(p, 'return document.querySelector(".vc-highlight")?.dataset.id ?? -1')) >= 0,
      30_000, 'the highlight was never confirmed');
    expect(await run(p, 'return document.querySelector(".vc-highlight-words").textContent')).toBe(
      'word3 word4 word5 word6 word7 word8 word9 word10…');
    expect(await run(p, 'return document.querySelector(".vc-badge").dataset.badge')).toBe('green');
    expect(await run(p, 'return document.querySelector(".vc-badge").textContent')).toBe('0:04');
    expect(notBlank((await pageShot(p, 'highlight')).png)).toBe(true);
  });

  test('the recording offers its two chapter marks, which import as two labels', async () => {
    const p = program();
    await p.driver.wait(async () => (await run(p, 'return document.querySelector(".vc-embedded-offer p")?.textContent ?? ""')) ===
      'This recording has 2 chapter marks. Import them as labels?', 30_000, 'the chapter marks were never offered');
    await (await cardButton(p, 'labels', 'Import as labels')).click();
    const labels = await waitForRows(p, 'labels', 2);
    // Marks without an end cover the 20 s before and 10 s after them: here, all the words.
    expect(labels).toEqual(['0:00 Opening', '0:00 Main part']);
  });
});
