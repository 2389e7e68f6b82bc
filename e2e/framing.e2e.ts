// The crop and framing dialog on real media: a 640×360 test picture framed
// 9:16 shows the crop with the dimmed sides, auto-frame finds no face and
// centres, a drag to the left edge stores 0, the safe areas sit inside the
// crop; on the face tests' portrait, set right of centre, the face box sits
// over the face and auto-frame moves the crop right.
import path from 'node:path';
import { By } from 'selenium-webdriver';
import { expect, test } from 'vitest';
import { applyMode, click, clip, dialogTitle, importIntoNewProject, projectSettings, run, until } from './dialogs.js';
import { pageShot, settled } from './fixtures.js';
import { type Program, notBlank, useProgram } from './harness.js';

const program = useProgram('framing');

interface Rect {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

const rectOf = (q: Program, selector: string) =>
  run(q, `const r = document.querySelector(arguments[0])?.getBoundingClientRect();
    return r ? { left: r.left, right: r.right, top: r.top, bottom: r.bottom } : null;`, selector) as Promise<Rect | null>;

const storedPosition = async (q: Program) => (await projectSettings(q)).frame_position as number;

async function openFraming(q: Program): Promise<void> {
  await click(q, '.vc-topbar [data-action=framing]');
  await until(q, 'the framing dialog', async () => (await dialogTitle(q)) === 'Crop and framing');
  // The frame channel's first frame is drawn into the dialog's canvas.
  await until(q, 'a frame drawn', async () => ((await run(q, 'return document.querySelector(".vc-framing-canvas").width')) as number) > 0, 60_000);
}

const toggle = (q: Program, label: string) => q.driver.findElement(By.xpath(`//label[text()="${label}"]/following-sibling::button[@role="switch"]`)).click();

const autoFrame = (q: Program) => click(q, '[data-action=auto-frame]');

test('a 640×360 picture framed 9:16: the crop with dimmed sides, auto-frame centres, a drag stores 0, the safe areas inside', async () => {
  const q = program();
  expect(await settled(q)).toBe('editor');
  await importIntoNewProject(q, clip('testsrc-640x360.mp4', ['-f', 'lavfi', '-i', 'testsrc=size=640x360:rate=25:duration=3'], 3));
  await applyMode(q, 'shortform');
  await openFraming(q);
  const stage = (await rectOf(q, '.vc-framing-stage'))!;
  const crop = (await rectOf(q, '.vc-framing-crop'))!;
  // 9:16 of a 16:9 picture: the crop is 81/256 of its width.
  expect((crop.right - crop.left) / (stage.right - stage.left)).toBeCloseTo(81 / 256, 2);
  expect(await run(q, 'return document.querySelectorAll(".vc-framing-dim").length')).toBe(2);
  expect(notBlank((await pageShot(q, 'crop')).png)).toBe(true);

  await autoFrame(q);
  await until(q, 'the note', async () =>
    ((await run(q, 'return document.querySelector(".vc-framing-note")?.textContent ?? ""')) as string) === 'No face found: centred');
  await until(q, 'the centre stored', async () => (await storedPosition(q)) === 0.5);

  const cropElement = await q.driver.findElement(By.css('.vc-framing-crop'));
  await q.driver.actions().move({ origin: cropElement }).press().move({ x: Math.ceil(stage.left) + 2, y: Math.round((crop.top + crop.bottom) / 2) })
    .release().perform();
  await until(q, 'the left edge stored', async () => (await storedPosition(q)) === 0);
  expect(await run(q, 'return document.querySelector(".vc-framing-crop").getAttribute("aria-valuenow")')).toBe('0');

  await toggle(q, 'Safe areas');
  await until(q, 'the safe area drawn', async () => (await rectOf(q, '.vc-framing-safe')) !== null);
  const safe = (await rectOf(q, '.vc-framing-safe'))!;
  const moved = (await rectOf(q, '.vc-framing-crop'))!;
  expect(safe.left).toBeGreaterThanOrEqual(moved.left);
  expect(safe.right).toBeLessThanOrEqual(moved.right);
  expect(safe.top).toBeGreaterThanOrEqual(moved.top);
  expect(safe.bottom).toBeLessThanOrEqual(moved.bottom);
  expect(safe.bottom - safe.top).toBeLessThan(moved.bottom - moved.top);
  expect(notBlank((await pageShot(q, 'safe-areas')).png)).toBe(true);
  await q.keys('\uE00C');
  await until(q, 'the dialog closed', async () => (await dialogTitle(q)) === null);
});

test('the portrait right of centre: one face box over the face, and auto-frame moves the crop right', async () => {
  const q = program();
  const portrait = path.resolve(import.meta.dirname, '../build/cache/astronaut.png');
  const video = ['-f', 'lavfi', '-i', 'color=black:size=1920x1080:rate=5:duration=3', '-loop', '1', '-i', portrait,
    '-filter_complex', '[1]scale=1024:1024[p];[0][p]overlay=860:28:shortest=1,format=yuv420p'];
  await importIntoNewProject(q, clip('portrait-right.mp4', video, 3));
  await applyMode(q, 'shortform');
  await openFraming(q);
  await toggle(q, 'Face boxes');
  await until(q, 'one face box', async () => ((await run(q, 'return document.querySelectorAll(".vc-face-box").length')) as number) === 1, 120_000);
  const stage = (await rectOf(q, '.vc-framing-stage'))!;
  const face = (await rectOf(q, '.vc-face-box'))!;
  // The face of the portrait laid at x 860 is right of the middle.
  expect((face.left + face.right) / 2).toBeGreaterThan((stage.left + stage.right) / 2);
  await autoFrame(q);
  await until(q, 'a position right of the middle stored', async () => (await storedPosition(q)) > 0.5);
  expect(await run(q, 'return document.querySelector(".vc-framing-note")')).toBeNull();
  expect(notBlank((await pageShot(q, 'portrait-face')).png)).toBe(true);
});
