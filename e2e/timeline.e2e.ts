// The Timeline page as a user meets it, on a 10 s test picture with a tone:
// the programme drawn as one clip with its filmstrip and waveform, a strike in the reader showing as a cut,
// a split at the playhead and its undo, a burst of nudges on the seam undone
// in one step, and a clip dragged before another. The canvas names what it
// draws in its data attributes; the engine's getTimeline must agree. Then the
// overlay lanes: a PNG laid over the programme, moved away and relinked, and a
// second one refused on the first's lane.
import { execFileSync } from 'node:child_process';
import { mkdirSync, renameSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { By, type WebElement, until } from 'selenium-webdriver';
import { afterAll, describe, expect, test } from 'vitest';
import { clip } from './dialogs.js';
import { mainXWindow, openFromLauncher, pageShot, pressKeys, project, settled } from './fixtures.js';
import { type Program, freshHome, notBlank, outputDir, removeHome, useProgram } from './harness.js';

const kTicks = 254_016_000_000;

function tenSeconds(): string {
  return clip('timeline-testsrc-10s.mp4', ['-f', 'lavfi', '-i', 'testsrc=size=320x180:rate=25:duration=10'], 10);
}

// Two small PNGs, and the answers the file dialogs get in turn: the first
// overlay, the first moved away (for the relink), the second overlay.
function overlayFiles(): { logo: string; moved: string; answers: string } {
  const dir = path.join(outputDir, 'timeline-overlays');
  mkdirSync(path.join(dir, 'moved'), { recursive: true });
  const png = (colour: string, name: string) => {
    const file = path.join(dir, name);
    execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', `color=c=${colour}:size=64x64`, '-frames:v', '1', file],
      { stdio: ['ignore', 'ignore', 'pipe'] });
    return file;
  };
  const logo = png('red', 'logo.png');
  const badge = png('blue', 'badge.png');
  const moved = path.join(dir, 'moved', 'logo.png');
  const answers = path.join(dir, 'answers.json');
  writeFileSync(answers, JSON.stringify([logo, moved, badge]));
  return { logo, moved, answers };
}
const overlays = overlayFiles();

const home = freshHome();
const words = ['One', 'two', 'three', 'four', 'five', 'six', 'seven', 'eight', 'nine', 'ten'].map((text, i) => ({
  text, start: { num: i * 1000, den: 1000 }, end: { num: i * 1000 + 600, den: 1000 },
}));
project(home, 'Timecard', { media: tenSeconds(), duration_micros: 10_000_000, has_video: true, words });

afterAll(() => removeHome(home.home));
const program = useProgram('timeline', { home, dialogAnswers: overlays.answers, env: { VELLUMCAST_AUDIO_OUTPUT: 'null' } });

interface Drawn {
  clips: string[];
  cuts: number[];
  left: number;
  pxPerSecond: number;
  width: number;
  height: number;
}

const drawn = async (p: Program): Promise<Drawn> =>
  (await p.driver.executeScript(`
    const c = document.querySelector('[data-testid="timeline-canvas"]');
    return { clips: (c.dataset.clips || '').split(' ').filter(Boolean), cuts: (c.dataset.cuts || '').split(' ').filter(Boolean).map(Number),
             left: Number(c.dataset.left), pxPerSecond: Number(c.dataset.pxPerSecond), width: c.clientWidth, height: c.clientHeight };`)) as Drawn;

async function waitDrawn(p: Program, what: string, ok: (d: Drawn) => boolean): Promise<Drawn> {
  let last: Drawn | null = null;
  await p.driver.wait(async () => ok((last = await drawn(p))), 30_000, `the timeline never showed ${what}`).catch((e) => {
    throw new Error(`${String(e)}; last drawn ${JSON.stringify(last)}`);
  });
  return last!;
}

let request = 200_000;
const engineClipIds = async (p: Program) =>
  ((await p.invoke('ipc', { request: { id: request++, op: 'getTimeline' } })) as { payload: { clips: { id: number; struck: boolean }[] } })
    .payload.clips.filter((c) => !c.struck).map((c) => String(c.id));

const canvas = (p: Program) => p.driver.findElement(By.css('[data-testid="timeline-canvas"]'));
// The canvas's rows, as the page draws them: the ruler, then the video and audio rows.
const kVideoRowTop = 28;
const kVideoRowHeight = 56;
const kAudioRowTop = 88;
const kAudioRowHeight = 40;
const kVideoRowY = kVideoRowTop + 22;

// Selenium's pointer offsets count from the element's centre.
async function at(p: Program, d: Drawn, seconds: number, y: number): Promise<{ origin: WebElement; x: number; y: number }> {
  const x = ((seconds * kTicks - d.left) / kTicks) * d.pxPerSecond;
  return { origin: await canvas(p), x: Math.round(x - d.width / 2), y: Math.round(y - d.height / 2) };
}

async function showPage(p: Program, name: 'Timeline' | 'Transcript'): Promise<void> {
  const tabs = await p.driver.findElements(By.css('[role="tab"]'));
  for (const tab of tabs) if ((await tab.getText()).startsWith(name)) await tab.click();
}

describe('the Timeline page', () => {
  test('shows one clip across the video and audio rows', async () => {
    const p = program();
    expect(await settled(p)).toBe('launcher');
    await openFromLauncher(p, 'Timecard');
    await showPage(p, 'Timeline');
    await waitDrawn(p, 'one clip', (d) => d.clips.length === 1 && d.pxPerSecond > 0);
    const shot = await pageShot(p, 'one-clip');
    expect(notBlank(shot.png)).toBe(true);
  });

  test('the video row shows filmstrip tiles and the audio row a waveform', async () => {
    const p = program();
    // The rows' inner parts, away from the labels and edges, in screenshot pixels.
    const box = (await p.driver.executeScript(`
      const r = document.querySelector('[data-testid="timeline-canvas"]').getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, dpr: devicePixelRatio };`)) as { x: number; y: number; width: number; dpr: number };
    const region = (top: number, height: number) => ({
      x: Math.round((box.x + box.width * 0.3) * box.dpr), y: Math.round((box.y + top) * box.dpr),
      width: Math.round(box.width * 0.4 * box.dpr), height: Math.round(height * box.dpr),
    });
    const video = region(kVideoRowTop + 20, kVideoRowHeight - 26);
    const audio = region(kAudioRowTop + 2, kAudioRowHeight - 4);
    let seen = { video: false, audio: false };
    const end = Date.now() + 60_000;
    while (!(seen.video && seen.audio)) {
      if (Date.now() > end) throw new Error(`the rows never filled in: ${JSON.stringify(seen)}`);
      const shot = await pageShot(p, 'filmstrip-and-waveform');
      seen = { video: notBlank(shot.png, video), audio: notBlank(shot.png, audio) };
    }
  });

  test('a word struck in the reader shows as a cut notch where it was', async () => {
    const p = program();
    await showPage(p, 'Transcript');
    await p.driver.findElement(By.css('.vc-word[data-index="2"]')).click();
    await pressKeys('Delete');
    await showPage(p, 'Timeline');
    const d = await waitDrawn(p, 'a cut', (x) => x.cuts.length === 1);
    // "three" started at 2 s, after the gap that went with it.
    expect(d.cuts[0]!).toBeGreaterThan(1.5);
    expect(d.cuts[0]!).toBeLessThanOrEqual(2);
    await pressKeys('ctrl+z');
    await waitDrawn(p, 'one clip again', (x) => x.clips.length === 1 && x.cuts.length === 0);
  });

  test('Ctrl+B at 4 s shows two clips; Ctrl+Z shows one', async () => {
    const p = program();
    const d = await drawn(p);
    await p.driver.actions().move(await at(p, d, 4, 12)).click().perform();
    await pressKeys('ctrl+b');
    await waitDrawn(p, 'two clips', (x) => x.clips.length === 2);
    const shot = await pageShot(p, 'two-clips');
    expect(notBlank(shot.png)).toBe(true);
    await pressKeys('ctrl+z');
    await waitDrawn(p, 'one clip after the undo', (x) => x.clips.length === 1);
    await pressKeys('ctrl+b');
    await waitDrawn(p, 'two clips again', (x) => x.clips.length === 2);
    expect(await engineClipIds(p)).toHaveLength(2);
  });

  test('five quick "." on the seam move it five frames; one Ctrl+Z puts it back', async () => {
    const p = program();
    const d = await drawn(p);
    const seam = async () => {
      const clips = ((await p.invoke('ipc', { request: { id: request++, op: 'getTimeline' } })) as {
        payload: { clips: { sourceOut: { num: number; den: number } }[] };
      }).payload.clips;
      return clips[0]!.sourceOut.num / clips[0]!.sourceOut.den;
    };
    // One frame at the source's rate, or 10 ms where the rate is not known.
    const rate = ((await p.invoke('ipc', { request: { id: request++, op: 'getSourceFrameRate' } })) as {
      payload: { fps_num: number | null; fps_den: number | null };
    }).payload;
    const frame = rate.fps_num && rate.fps_den ? rate.fps_den / rate.fps_num : 0.01;
    const before = await seam();
    await p.driver.actions().move(await at(p, d, before, kVideoRowY)).click().perform();
    await p.driver.executeScript(`
      window.__seen = [];
      window.addEventListener('keydown', (e) => window.__seen.push([e.key, e.code, e.repeat, e.defaultPrevented]), true);
      const warn = console.warn;
      console.warn = (...a) => { window.__seen.push(a.map(String).join(' ')); warn(...a); };`);
    execFileSync('xdotool', ['windowfocus', '--sync', await mainXWindow()]);
    execFileSync('xdotool', ['key', '--delay', '80', 'period', 'period', 'period', 'period', 'period']);
    await p.driver.wait(async () => Math.abs((await seam()) - (before + 5 * frame)) < 1e-9, 30_000, 'the seam never moved five frames')
      .catch(async (e) => {
        throw new Error(`${String(e)}: from ${before} to ${await seam()}; ${JSON.stringify(await p.driver.executeScript('return window.__seen'))}`);
      });
    await pressKeys('ctrl+z');
    await p.driver.wait(async () => Math.abs((await seam()) - before) < 1e-9, 30_000, 'one undo never put the seam back');
  });

  test('dragging the second clip before the first swaps them in the drawing and in the engine', async () => {
    const p = program();
    const d = await drawn(p);
    const [first, second] = d.clips;
    const seconds = d.width / d.pxPerSecond;
    await p.driver.actions()
      .move(await at(p, d, seconds * 0.75, kVideoRowY)).press()
      .move(await at(p, d, seconds * 0.5, kVideoRowY))
      .move(await at(p, d, seconds * 0.05, kVideoRowY)).release()
      .perform();
    await waitDrawn(p, 'the clips swapped', (x) => x.clips.join(' ') === `${second} ${first}`);
    await p.driver.wait(async () => (await engineClipIds(p)).join(' ') === `${second} ${first}`, 30_000,
      'the engine never held the swapped order');
  });

  test('a PNG imported as an overlay shows on lane 1', async () => {
    const p = program();
    await p.driver.findElement(By.css('[data-testid="overlay-add-image"]')).click();
    await p.driver.wait(until.elementLocated(By.css('[data-testid="overlay-bar"][data-kind="image"][data-lane="1"]')), 60_000,
      'the overlay never showed on lane 1');
    const shot = await pageShot(p, 'overlay-lane-1');
    expect(notBlank(shot.png)).toBe(true);
  });

  test('its file moved away shows the badge; relinked to the moved file the badge goes', async () => {
    const p = program();
    renameSync(overlays.logo, overlays.moved);
    // Coming back to the page reads the files' state again.
    await showPage(p, 'Transcript');
    await showPage(p, 'Timeline');
    await p.driver.wait(until.elementLocated(By.css('[data-testid="overlay-missing"]')), 30_000, 'the missing badge never showed');
    await p.driver.findElement(By.css('[data-testid="overlay-relink"]')).click();
    await p.driver.wait(async () => (await p.driver.findElements(By.css('[data-testid="overlay-missing"]'))).length === 0, 60_000,
      'the badge never went after the relink');
  });

  test('a second overlay dragged onto the first one\'s lane is refused with the lane_occupied text', async () => {
    const p = program();
    await p.driver.findElement(By.css('[data-testid="overlay-add-image"]')).click();
    const second = await p.driver.wait(until.elementLocated(By.css('[data-testid="overlay-bar"][data-lane="2"]')), 60_000,
      'the second overlay never showed on lane 2');
    await p.driver.actions().move({ origin: second }).press().move({ origin: second, x: 0, y: 13 }).move({ origin: second, x: 0, y: 26 })
      .release().perform();
    await p.driver.wait(async () => ((await p.driver.executeScript('return document.body.innerText')) as string)
      .includes('That overlay lane is already in use at this time'), 30_000, 'the lane_occupied text never showed');
    await p.driver.wait(until.elementLocated(By.css('[data-testid="overlay-bar"][data-lane="2"]')), 30_000, 'the bar never went back');
    await pageShot(p, 'overlay-refused');
  });
});
