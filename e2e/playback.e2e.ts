// Playback as a user meets it, on a 5 s test picture with a tone played to
// the null audio device: play moves the playhead and the video card shows
// the frames; pause holds the engine's clock; the scrub bar shows another
// frame at 3 s; Space in the reader plays and K pauses.
import { By, Key, type WebElement } from 'selenium-webdriver';
import { afterAll, describe, expect, test } from 'vitest';
import { openFromLauncher, project, settled, testPicture } from './fixtures.js';
import { type Program, type Shot, freshHome, notBlank, removeHome, sleep, useProgram } from './harness.js';

const home = freshHome();
const words = ['One', 'two', 'three', 'four', 'five'].map((text, i) => ({
  text, start: { num: i * 1000, den: 1000 }, end: { num: i * 1000 + 600, den: 1000 },
}));
project(home, 'Testcard', { media: testPicture(), duration_micros: 5_000_000, has_video: true, words });

// Registered first, so that it runs after the program has stopped.
afterAll(() => removeHome(home.home));
const program = useProgram('playback', { home, env: { VELLUMCAST_AUDIO_OUTPUT: 'null' } });

const playButton = (p: Program) => p.driver.findElement(By.css('[data-slot="playPause"] button'));
const slider = (p: Program) => p.driver.findElement(By.css('.vc-video-card [role="slider"]'));
const playhead = async (p: Program) => Number(await (await slider(p)).getAttribute('aria-valuenow'));
const shownTime = async (p: Program) =>
  (await p.driver.findElement(By.css('.vc-video-position')).getText()).trim();

// A fingerprint of what the card's canvas holds, or null while it is empty.
const canvasPrint = async (p: Program) =>
  (await p.driver.executeScript(`
    const canvas = document.querySelector('.vc-video-canvas');
    if (!canvas || canvas.width === 0) return null;
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let hash = 0;
    for (let i = 0; i < data.length; i += 7) hash = (hash * 31 + data[i]) | 0;
    return hash;`)) as number | null;

let request = 100_000;
const clock = async (p: Program) =>
  ((await p.invoke('ipc', { request: { id: request++, op: 'getPlaybackClock' } })) as {
    payload: { position_num: number; position_den: number; playing: boolean };
  }).payload;

async function waitForLabel(button: WebElement, label: string, p: Program): Promise<void> {
  await p.driver.wait(async () => (await button.getAttribute('aria-label')) === label, 30_000,
    `the play button never read "${label}"`);
}

// The card's area of a screenshot, in the screenshot's pixels.
async function cardFrame(p: Program, shot: Shot): Promise<boolean> {
  const box = (await p.driver.executeScript(`
    const r = document.querySelector('.vc-video-canvas').getBoundingClientRect();
    return { x: r.x * devicePixelRatio, y: r.y * devicePixelRatio,
             width: r.width * devicePixelRatio, height: r.height * devicePixelRatio };`)) as
    { x: number; y: number; width: number; height: number };
  const rect = { x: Math.round(box.x), y: Math.round(box.y), width: Math.floor(box.width), height: Math.floor(box.height) };
  return rect.width > 0 && rect.height > 0 && notBlank(shot.png, rect);
}

describe('playback', () => {
  let standby: number | null = null;

  test('the project opens with its video card and the frame at 0 s', async () => {
    const p = program();
    // A library that holds a project gets no Welcome project.
    expect(await settled(p)).toBe('launcher');
    await openFromLauncher(p, 'Testcard');
    await p.driver.wait(async () => (standby = await canvasPrint(p)) !== null, 60_000, 'the card never drew a frame');
    expect(await shownTime(p)).toBe('00:00:00.0');
  });

  test('play moves the playhead and the card shows the frames; pause holds the clock', async () => {
    const p = program();
    const button = await playButton(p);
    await button.click();
    await waitForLabel(button, 'Pause', p);
    await p.driver.wait(async () => (await playhead(p)) > 0.5, 30_000, 'the playhead never moved');
    const shot = await p.shot('playing');
    expect(await cardFrame(p, shot)).toBe(true);
    await button.click();
    await waitForLabel(button, 'Play', p);
    const first = await clock(p);
    await sleep(300);
    expect(await clock(p)).toEqual(first);
    expect(first.playing).toBe(false);
  });

  test('scrubbing to 3 s shows another frame and its time', async () => {
    const p = program();
    const paused = await canvasPrint(p);
    const bar = await slider(p);
    await bar.sendKeys(Key.HOME, Key.ARROW_RIGHT, Key.ARROW_RIGHT, Key.ARROW_RIGHT);
    await p.driver.wait(async () => (await shownTime(p)) === '00:00:03.0', 30_000, 'the time never read 00:00:03.0');
    await p.driver.wait(async () => {
      const { position_num: num, position_den: den } = await clock(p);
      return num / den === 3;
    }, 30_000, 'the engine never reached 3 s');
    // The seek's frame left before its answer: the canvas settles on it.
    let last: number | null = null;
    await p.driver.wait(async () => {
      const print = await canvasPrint(p);
      const settledOn = print !== null && print === last && print !== standby && print !== paused;
      last = print;
      if (!settledOn) await sleep(300);
      return settledOn;
    }, 30_000, 'the card never settled on a frame other than those at 0 s and at the pause');
    await p.shot('scrubbed');
  });

  test('Space in the reader plays and K pauses', async () => {
    const p = program();
    const button = await playButton(p);
    const reader = await p.driver.findElement(By.css('.vc-reader'));
    await p.driver.executeScript('arguments[0].focus()', reader);
    await reader.sendKeys(Key.SPACE);
    await waitForLabel(button, 'Pause', p);
    await p.driver.wait(async () => (await clock(p)).playing, 30_000, 'the engine never played');
    await reader.sendKeys('k');
    await waitForLabel(button, 'Play', p);
    expect((await clock(p)).playing).toBe(false);
  });
});
