// What the front-end's end-to-end tests share beside the harness: the build
// tree's paths, media made once per run, and projects written into a test
// home's library folder.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, renameSync, rmSync } from 'node:fs';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import { type Program, type Shot, notBlank, outputDir, programPath, sleep } from './harness.js';

// The program lies in <build>/shell/.
export const buildDir = process.env.VC_BUILD_DIR ?? path.resolve(path.dirname(programPath), '..');
export const frontendDist = path.join(buildDir, 'frontend/dist');
export const tools = {
  fixture: process.env.VC_FIXTURE ?? path.join(buildDir, 'tools/vc-engine/vc-fixture'),
  edit: process.env.VC_EDIT ?? path.join(buildDir, 'tools/vc-edit/vc-edit'),
};

export interface Media {
  wav: string; // a few seconds of synthetic speech
  mp4: string; // the same speech over a moving test picture, 640×360
}

export const TALK_TEXT = 'Welcome to the show. Today we talk about editing spoken word.';

// Made once for all test files of a run: each file is written beside its
// final name and renamed into place, so parallel tests never see half of one.
function makeOnce(file: string, make: (partial: string) => void): string {
  if (existsSync(file)) return file;
  const partial = `${file}.${process.pid}.partial${path.extname(file)}`;
  make(partial);
  renameSync(partial, file);
  return file;
}

export function media(): Media {
  const dir = path.join(outputDir, 'media');
  mkdirSync(dir, { recursive: true });
  const quiet = { stdio: ['ignore', 'ignore', 'pipe'] as ('ignore' | 'pipe')[] };
  const wav = makeOnce(path.join(dir, 'talk.wav'), (out) =>
    execFileSync('espeak-ng', ['-v', 'en', '-s', '150', '-w', out, TALK_TEXT], quiet),
  );
  const mp4 = makeOnce(path.join(dir, 'talk.mp4'), (out) =>
    execFileSync(
      'ffmpeg',
      ['-nostdin', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=640x360:rate=25',
        '-i', wav, '-shortest', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', out],
      quiet,
    ),
  );
  return { wav, mp4 };
}

// A 5 s 320×180 test picture, whose frames testsrc numbers, with a 440 Hz tone.
export function testPicture(): string {
  const dir = path.join(outputDir, 'media');
  mkdirSync(dir, { recursive: true });
  return makeOnce(path.join(dir, 'testsrc-320x180.mp4'), (out) =>
    execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y',
      '-f', 'lavfi', '-i', 'testsrc=size=320x180:rate=25:duration=5',
      '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000:duration=5',
      '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', out],
    { stdio: ['ignore', 'ignore', 'pipe'] }),
  );
}

// What vc-fixture reads: one placed source and its words.
export interface ProjectSpec {
  media: string;
  duration_micros: number;
  has_video: boolean;
  words: { text: string; start: { num: number; den: number }; end: { num: number; den: number }; speaker?: number }[];
}

// Of a running program, or of a home made before it starts.
export function libraryDir(program: Pick<Program, 'home'>): string {
  return path.join(program.home, 'Documents', 'Vellumcast');
}

// Writes <library>/<name>.vellumcast with vc-fixture and gives back its path.
export function project(program: Pick<Program, 'home'>, name: string, spec: ProjectSpec): string {
  const dir = libraryDir(program);
  mkdirSync(dir, { recursive: true });
  const file = path.join(dir, `${name}.vellumcast`);
  rmSync(file, { force: true });
  execFileSync(tools.fixture, [file], { input: JSON.stringify(spec), stdio: ['pipe', 'ignore', 'pipe'] });
  return file;
}

// Reloads the page onto the launcher, which lists the library afresh, and
// opens the named card; the launcher must be showing. The grid may lay out
// again under the pointer while it settles, so a double click that opened
// nothing is given again.
export async function openFromLauncher(program: Program, name: string): Promise<void> {
  const { driver } = program;
  await driver.navigate().refresh();
  await program.toWindow('main');
  const shown = async () => (await driver.executeScript(
    'return document.querySelector(".vc-topbar-project")?.textContent ?? null')) === name;
  const end = Date.now() + 60_000;
  while (!(await shown())) {
    if (Date.now() > end) throw new Error(`the editor never showed "${name}"`);
    const cards = await driver.findElements(By.css(`.vc-card[aria-label="${name}"]`));
    if (cards[0]) await driver.actions().doubleClick(cards[0]).perform().catch(() => undefined);
    await driver.wait(shown, 5_000).catch(() => undefined);
  }
}

// The main window's X window: the mapped top-level named "Vellumcast" of the
// main window's width. It is mapped once the splash hands over.
export async function mainXWindow(timeoutMs = 30_000): Promise<string> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const tree = execFileSync('xwininfo', ['-root', '-children'], { encoding: 'utf8' });
    const line = tree.split('\n').find((l) => l.includes('"Vellumcast"') && / 1152x\d+\+/.test(l));
    if (line) return line.trim().split(' ')[0]!;
    if (Date.now() > end) throw new Error(`no main window in:\n${tree}`);
    await sleep(200);
  }
}

// Keys pressed on the main window one after another, through the X server's
// test extension, as a keyboard's are.
export async function pressKeys(...keys: string[]): Promise<void> {
  const id = await mainXWindow();
  execFileSync('xdotool', ['windowfocus', '--sync', id]);
  for (const key of keys) {
    execFileSync('xdotool', ['key', '--clearmodifiers', key]);
    await sleep(300);
  }
}

// The standard Close Window item of the File menu, reached from the keyboard:
// the menu bar (F10), then the last entry but one.
export const kCloseWindowKeys = ['F10', 'Up', 'Up', 'Return'];

// Waits until the main window has decided what it shows: the launcher, or the
// editor on the project it opened (the Welcome project on a first run). Tests
// that drive the engine themselves wait for this, so that the page's own
// opening cannot land in the middle of theirs.
export async function settled(program: Program): Promise<string> {
  await program.toWindow('main');
  let screen = '';
  // The main window stays hidden until the splash has run the acceleration
  // probe, and a hidden page has no viewport to click in.
  await program.driver.wait(async () => {
    screen = (await program.driver.executeScript(
      'return document.visibilityState === "visible" ? document.querySelector(".vc-app")?.dataset.screen ?? "" : ""')) as string;
    return screen === 'launcher' || screen === 'editor';
  }, 120_000, 'the main window never showed the launcher or the editor');
  return screen;
}

// Waits until the page's fonts are in and a frame with them has been painted,
// so that a screenshot shows the page rather than the moment before it. A
// hidden window paints no frames: there the wait ends after a second.
export async function painted(program: Program): Promise<void> {
  await program.driver.executeAsyncScript(`
    const done = arguments[0];
    const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const timeout = () => new Promise((r) => setTimeout(r, 1000));
    document.fonts.ready.then(() => Promise.race([frames(), timeout()])).then(() => done(null));`);
}

// A screenshot of the page once it shows more than one colour: on a loaded
// machine the first frames after its text arrives can still be the bare
// background. After the time limit the last shot is given back, blank or not.
export async function pageShot(program: Program, step: string, timeoutMs = 20_000): Promise<Shot> {
  await painted(program);
  const end = Date.now() + timeoutMs;
  for (;;) {
    const shot = await program.shot(step);
    if (notBlank(shot.png) || Date.now() > end) return shot;
    await sleep(250);
  }
}
