// What scripts/demo shows on a machine without a display: the program driven
// once in a fresh home, each window's page as text, and the screenshots taken.
// Later workflows add their steps here.
import { existsSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { expect, test } from 'vitest';
import { TALK_TEXT, kCloseWindowKeys, media, openFromLauncher, pageShot, pressKeys, project, settled, testPicture } from './fixtures.js';
import { leaveChooser } from './dialogs.js';
import { type Program, count, notBlank, outputDir, sleep, useProgram } from './harness.js';

// Where Export Audio writes, named without an extension.
const exported = path.join(outputDir, 'demo', 'programme');

// Import media… is answered with a recording of espeak-ng's speech, and
// Export Audio… with a file in the demo's folder.
function dialogAnswers(): string {
  const file = path.join(outputDir, 'demo', 'dialog-answers.json');
  mkdirSync(path.dirname(file), { recursive: true });
  rmSync(`${exported}.wav`, { force: true });
  writeFileSync(file, JSON.stringify([media().mp4, exported]));
  return file;
}

// Programme sound goes to the null device: the machine may have no audio output.
const program = useProgram('demo', { dialogAnswers: dialogAnswers(), env: { VELLUMCAST_AUDIO_OUTPUT: 'null' } });

const say = (line: string) => process.stdout.write(`${line}\n`);

const pageText = async (p: Program) =>
  ((await p.driver.executeScript('return document.body.innerText')) as string)
    .split('\n').filter((line) => line.trim() !== '').join(' / ');

test('the program starts: its splash hands over to the main window, open on the Welcome project', async () => {
  const p = program();
  expect(await settled(p)).toBe('editor');
  await p.waitForText('Welcome');
  for (let tries = 0; tries < 300; ++tries) {
    const visible = await p.driver.executeScript('return document.visibilityState');
    if (visible === 'visible' && (await p.driver.getAllWindowHandles()).length === 1) break;
    await sleep(100);
  }
  const windows = (await p.driver.getAllWindowHandles()).length;
  const visibility = await p.driver.executeScript('return document.visibilityState');
  say(`${windows} window on screen; "main" (${visibility}) shows: ${await pageText(p)}`);
  expect(visibility).toBe('visible');
  const shot = await pageShot(p, 'main');
  expect(notBlank(shot.png)).toBe(true);
  say(`screenshot: ${shot.file}`);
});

test('a strike in the transcript: a click on the first word, then Delete', async () => {
  const p = program();
  const first = 'document.querySelector(\'.vc-word[data-index="0"]\')';
  await p.driver.wait(async () => (await p.driver.executeScript(`return ${first} !== null`)) === true, 60_000,
    'the reader never showed the words');
  await p.driver.findElement(By.css('.vc-word[data-index="0"]')).click();
  await pressKeys('Delete');
  await p.driver.wait(async () => (await p.driver.executeScript(`return ${first}.dataset.status`)) === 'cut', 30_000,
    'the first word was never struck');
  const counts = await p.driver.executeScript('return document.querySelector(".vc-counts").textContent');
  say(`the first word is struck; the page bar reads "${String(counts)}"`);
  const shot = await pageShot(p, 'strike');
  expect(notBlank(shot.png)).toBe(true);
  say(`screenshot: ${shot.file}`);
});

test('closing the window on the Welcome project shows the Projects launcher with its card', async () => {
  const p = program();
  await pressKeys(...kCloseWindowKeys);
  await p.driver.wait(
    async () => (await p.driver.executeScript('return document.querySelectorAll(".vc-card").length')) === 1,
    30_000,
    'the launcher never showed the Welcome card',
  );
  say(`"main" shows: ${await pageText(p)}`);
  const shot = await pageShot(p, 'launcher');
  expect(notBlank(shot.png)).toBe(true);
  say(`screenshot: ${shot.file}`);
});

const buttonNamed = async (p: Program, label: string) =>
  p.driver.wait(
    async () => (await p.driver.findElements(By.xpath(`//button[normalize-space()="${label}"]`)))[0],
    60_000,
    `no button "${label}"`,
  );

test('import and transcription: a new project imports a recording, transcribes it, and a word is struck', async () => {
  const p = program();
  await (await buttonNamed(p, 'New project')).click();
  await p.waitForText('Import a recording to start');
  say(`a new project shows: ${await pageText(p)}`);
  say(`screenshot: ${(await pageShot(p, 'import-prompt')).file}`);
  await (await buttonNamed(p, 'Import')).click();
  // Counted in the page: the reader re-renders as the words come.
  const words = () => count(p, '.vc-word');
  const busy = async () => (await count(p, '.vc-import-bar, .vc-job-bar, .vc-job-line')) > 0;
  await p.driver.wait(async () => (await words()) > 0 && !(await busy()), 600_000, 'the recording was never transcribed');
  const heard = (await p.driver.findElement(By.css('.vc-reader')).getText()).replace(/\s+/g, ' ');
  say(`espeak-ng said "${TALK_TEXT}"; the reader shows: ${heard}`);
  // The import into a new project asks what is being made; the demo answers Not now.
  await leaveChooser(p);
  await (await p.driver.findElement(By.css('.vc-word'))).click();
  await p.keys(Key.DELETE);
  await p.driver.wait(
    async () => (await p.driver.findElements(By.css('.vc-word[data-status="cut"]'))).length > 0,
    60_000,
    'the word was never struck',
  );
  const counts = await p.driver.findElement(By.css('.vc-counts')).getText();
  say(`its first word struck: ${counts}`);
  const shot = await pageShot(p, 'struck');
  expect(notBlank(shot.png)).toBe(true);
  say(`screenshot: ${shot.file}`);
});

test('playback: a video project plays in the video card, and pauses', async () => {
  const p = program();
  project(p, 'Testcard', { media: testPicture(), duration_micros: 5_000_000, has_video: true, words: [] });
  await openFromLauncher(p, 'Testcard');
  const button = await p.driver.findElement(By.css('[data-slot="playPause"] button'));
  await button.click();
  await p.driver.wait(async () => (await button.getAttribute('aria-label')) === 'Pause', 30_000,
    'the play button never read "Pause"');
  const position = async () => Number(await p.driver.executeScript(
    'return document.querySelector(".vc-video-card [role=slider]")?.getAttribute("aria-valuenow") ?? 0'));
  await p.driver.wait(async () => (await position()) > 1, 30_000, 'the playhead never moved');
  const shot = await pageShot(p, 'playback');
  await button.click();
  say(`"Testcard" played to ${(await position()).toFixed(1)} s, then paused; the card shows the frame`);
  expect(notBlank(shot.png)).toBe(true);
  say(`screenshot: ${shot.file}`);
});

test('export: Export Audio from the top bar\'s menu writes the programme as a WAV', async () => {
  const p = program();
  await p.driver.findElement(By.css('.vc-export-button')).click();
  const item = async (name: string) =>
    (await p.driver.wait(async () => (await p.driver.findElements(By.css(`[data-item="${name}"]`)))[0], 10_000, `no ${name}`))!;
  await (await item('more')).sendKeys(Key.ARROW_RIGHT);
  await (await item('exportAudio')).sendKeys(Key.ENTER);
  await (await p.driver.wait(async () => (await p.driver.findElements(By.css('input[value="wav"]')))[0], 10_000, 'no format'))!.click();
  await (await buttonNamed(p, 'Continue')).click();
  await p.driver.wait(async () => existsSync(`${exported}.wav`), 120_000, 'the WAV was never written');
  await p.waitForText('Exported programme.wav');
  say(`Export Audio… answered "${exported}" wrote ${exported}.wav`);
  const shot = await pageShot(p, 'export');
  expect(notBlank(shot.png)).toBe(true);
  say(`screenshot: ${shot.file}`);
});
