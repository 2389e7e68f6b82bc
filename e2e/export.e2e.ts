// The exports as a user starts them from the top bar's menu, on a 5 s test
// picture with a tone, words and three chapters; every save dialog is
// answered in advance with a path in a temporary folder. Export All writes
// the video, its captions and its chapters and lists all three; Export Audio
// to a name without an extension writes a WAV; the top bar shows the
// encoding; Copy YouTube chapters fills the clipboard; the second Export
// Video dialog opens in the folder of the first.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { afterAll, describe, expect, test } from 'vitest';
import { buildDir, openFromLauncher, pageShot, project, settled, testPicture } from './fixtures.js';
import { type Program, freshHome, notBlank, removeHome, useProgram } from './harness.js';

const out = mkdtempSync(path.join(tmpdir(), 'vc-export-'));
mkdirSync(path.join(out, 'videos'));
const answers = path.join(out, 'dialog-answers.json');
writeFileSync(answers, JSON.stringify([
  path.join(out, 'show.mp4'), // Export All
  path.join(out, 'take'), // Export Audio
  path.join(out, 'videos', 'one.mp4'), // Export Video
  path.join(out, 'videos', 'two.mp4'), // Export Video, again
]));

const home = freshHome();
const words = ['One', 'two', 'three', 'four', 'five'].map((text, i) => ({
  text, start: { num: i * 1000, den: 1000 }, end: { num: i * 1000 + 600, den: 1000 },
}));
project(home, 'Testcard', { media: testPicture(), duration_micros: 5_000_000, has_video: true, words });

afterAll(async () => {
  await removeHome(home.home);
  rmSync(out, { recursive: true, force: true });
});
const program = useProgram('export', { home, dialogAnswers: answers, env: { VELLUMCAST_AUDIO_OUTPUT: 'null' } });

let requestId = 200_000;
const ipc = async (p: Program, op: string, fields: Record<string, unknown> = {}) =>
  ((await p.invoke('ipc', { request: { id: requestId++, op, ...fields } })) as { payload: Record<string, unknown> }).payload;

const probe = (file: string, entries: string) =>
  execFileSync('ffprobe', ['-v', 'error', '-show_entries', entries, '-of', 'csv=p=0', file], { encoding: 'utf8' })
    .trim().split('\n');

const menuItem = async (p: Program, item: string) =>
  (await p.driver.wait(async () => (await p.driver.findElements(By.css(`[data-item="${item}"]`)))[0], 10_000,
    `no menu item ${item}`))!;

// Opens the export menu and picks an item, from the keyboard as a menu is
// used: the right arrow opens "More", Enter picks.
async function menu(p: Program, item: string, more = false): Promise<void> {
  await p.driver.findElement(By.css('.vc-export-button')).click();
  if (more) await (await menuItem(p, 'more')).sendKeys(Key.ARROW_RIGHT);
  await (await menuItem(p, item)).sendKeys(Key.ENTER);
}

// Every text the export status shows, kept by the page.
const kWatch = `
  window.__statusTexts = [];
  new MutationObserver(() => {
    const status = document.querySelector('.vc-export-status span');
    if (status && !window.__statusTexts.includes(status.textContent)) window.__statusTexts.push(status.textContent);
  }).observe(document.body, { subtree: true, childList: true, characterData: true });`;

describe('exports', () => {
  test('Export All writes the video, its captions and chapters, and lists all three as done', async () => {
    const p = program();
    expect(await settled(p)).toBe('launcher');
    await openFromLauncher(p, 'Testcard');
    await p.driver.wait(async () => (await p.driver.findElements(By.css('.vc-word'))).length === 5, 60_000, 'no words');
    const views = (await ipc(p, 'getWordViews')).views as { id: number }[];
    for (const [i, title] of [[0, 'Start'], [2, 'Middle'], [4, 'End']] as const) {
      await ipc(p, 'addChapter', { word: views[i]!.id, title, origin: 'text' });
    }
    await p.driver.executeScript(kWatch);
    await menu(p, 'exportAll', true);
    // The top bar while the video encodes: the page answers as soon as the
    // status reads "Encoding …%", and the shot follows at once.
    await p.driver.executeAsyncScript(`
      const done = arguments[0];
      const encoding = () => /^Encoding \\d+%$/.test(document.querySelector('.vc-export-status span')?.textContent ?? '');
      if (encoding()) return done(null);
      const watch = new MutationObserver(() => { if (encoding()) { watch.disconnect(); done(null); } });
      watch.observe(document.body, { subtree: true, childList: true, characterData: true });
      setTimeout(() => { watch.disconnect(); done(null); }, 20000);`);
    await p.shot('encoding');
    await p.driver.wait(async () => (await p.driver.findElements(By.css('.vc-artefact[data-status="done"]'))).length === 3,
      180_000, 'Export All never finished its three files');
    const listed = (await p.driver.executeScript(`
      return [...document.querySelectorAll('.vc-artefact')].map((row) => [row.dataset.artefact, row.dataset.status,
        row.querySelector('.vc-artefact-path')?.textContent ?? null]);`)) as string[][];
    expect(listed).toEqual([
      ['video', 'done', path.join(out, 'show.mp4')],
      ['captions', 'done', path.join(out, 'show.srt')],
      ['chapters', 'done', path.join(out, 'show.chapters.txt')],
    ]);
    const shot = await pageShot(p, 'export-all');
    expect(notBlank(shot.png)).toBe(true);
    for (const file of ['show.mp4', 'show.srt', 'show.chapters.txt']) expect(existsSync(path.join(out, file))).toBe(true);
    // The captions ride along as a text track.
    expect(probe(path.join(out, 'show.mp4'), 'stream=codec_name').sort()).toEqual(['aac', 'h264', 'mov_text']);
    const seen = (await p.driver.executeScript('return window.__statusTexts')) as string[];
    expect(seen.some((text) => /^Encoding \d+%$/.test(text))).toBe(true);
    await p.driver.findElement(By.css('.vc-dialog-close')).click();
  });

  test('Export Audio to a name without an extension writes a WAV', async () => {
    const p = program();
    await menu(p, 'exportAudio', true);
    await p.driver.wait(async () => (await p.driver.findElements(By.css('input[value="wav"]')))[0], 10_000, 'no format dialog');
    await p.driver.findElement(By.css('input[value="wav"]')).click();
    await p.driver.findElement(By.xpath('//button[normalize-space()="Continue"]')).click();
    const take = path.join(out, 'take.wav');
    await p.driver.wait(async () => existsSync(take) && !(await p.driver.findElements(By.css('.vc-export-status'))).length,
      120_000, 'take.wav was never written');
    expect(probe(take, 'stream=codec_name')).toEqual(['pcm_s16le']);
  });

  test('Copy YouTube chapters puts the chapters on the clipboard', async () => {
    const p = program();
    await menu(p, 'copyYoutubeChapters', true);
    await p.waitForText('Chapters copied');
    const clipboard = execFileSync(path.join(buildDir, 'shell/plugins/vc-clipboard-text'), { encoding: 'utf8' });
    expect(clipboard.split('\n').filter(Boolean)).toHaveLength(3);
    expect(clipboard).toContain('Start');
    expect(clipboard).toContain('End');
  });

  // The page's shim is frozen, so the dialog's own options cannot be watched
  // here: the folder it is given is the one the shell hands out for its key
  // (the unit tests show the page offering it).
  test('the second Export Video dialog opens in the folder of the first', async () => {
    const p = program();
    const folder = () => p.invoke('get_dialog_dir', { key: 'exportVideo', group: 'export' });
    // Before any video: the folder the other exports shared.
    expect(await folder()).toBe(out);
    for (const file of ['one.mp4', 'two.mp4']) {
      await menu(p, 'exportVideo');
      await p.driver.wait(async () => existsSync(path.join(out, 'videos', file)), 120_000, `${file} was never written`);
      await p.waitForText(`Exported ${file}`);
      expect(await folder()).toBe(path.join(out, 'videos'));
    }
  });
});
