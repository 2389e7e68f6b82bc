// The measuring tools as a user with Benchmark mode on meets them: the
// Benchmark page's machine and acceleration tables, the IPC frame probe with
// and without VELLUMCAST_IPC_BENCH=1, the updater notice and Acknowledgements
// from the Help menu's events, and the frame-timing harness playing a 3 s
// recording at start, its summary on the program's standard error.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import { afterAll, describe, expect, test } from 'vitest';
import { openFromLauncher, pageShot, project, settled, testPicture } from './fixtures.js';
import { clip, leaveChooser } from './dialogs.js';
import { type Program, freshHome, notBlank, removeHome, useProgram } from './harness.js';

const kProbeOff = 'launch the shell with VELLUMCAST_IPC_BENCH=1 to use the IPC probe';

// One home for both runs: a project in the library, and Benchmark mode on.
const home = freshHome();
project(home, 'Testcard', {
  media: testPicture(), duration_micros: 5_000_000, has_video: true,
  words: [{ text: 'One', start: { num: 0, den: 1000 }, end: { num: 600, den: 1000 } }],
});
const store = path.join(home.home, '.local/share/com.vellumcast.desktop');
mkdirSync(store, { recursive: true });
writeFileSync(path.join(store, 'app-state.json'), JSON.stringify({ version: 1, benchmarkMode: true }));
afterAll(() => removeHome(home.home));

function harnessMedia(): string {
  return clip('harness-3s.mp4', ['-f', 'lavfi', '-i', 'testsrc=size=320x180:rate=25:duration=3'], 3);
}

const run = <T>(p: Program, script: string, ...args: unknown[]) => p.driver.executeScript(script, ...args) as Promise<T>;

async function until(p: Program, what: string, holds: () => Promise<boolean>, timeoutMs = 60_000): Promise<void> {
  await p.driver.wait(holds, timeoutMs, `never: ${what}`);
}

async function openBenchmarkPage(p: Program): Promise<void> {
  // The harness's import into a new project proposes a deliverable mode.
  await leaveChooser(p);
  const tab = await p.driver.findElement(By.xpath('//*[@role="tab" and text()="Benchmark"]'));
  await tab.click();
  await until(p, 'the Benchmark page shown', async () => (await tab.getAttribute('aria-selected')) === 'true');
}

// The probe's fields filled in and run; the stats' cells by key, or the error.
async function probe(p: Program, fields: Record<string, string>): Promise<Record<string, string> | string> {
  for (const [name, value] of Object.entries(fields)) {
    const input = await p.driver.findElement(By.css(`.vc-benchmark-probe input[name="${name}"]`));
    await input.clear();
    if (value !== '') await input.sendKeys(value);
  }
  await p.driver.findElement(By.css('.vc-benchmark-probe button[type="submit"]')).click();
  const shown = () => run<Record<string, string> | string | null>(p, `
    const error = document.querySelector('[data-section="probe"] [role="alert"]');
    if (error) return error.textContent;
    const rows = [...document.querySelectorAll('.vc-benchmark-stats tr')];
    return rows.length ? Object.fromEntries(rows.map((r) => [r.dataset.key, r.querySelector('td').textContent])) : null;`);
  await until(p, 'the probe answered', async () => (await shown()) !== null, 240_000);
  return (await shown())!;
}

// A menu item's click, delivered as the shell delivers it.
const menu = (p: Program, id: string, payload: unknown = null) =>
  run(p, 'window.__vc.dispatch(arguments[0], arguments[1])', `menu://${id}`, JSON.stringify(payload));

const kFiveLines = [
  /^harness frames=(\d+) target_fps=[\d.]+$/,
  /^harness decode_ms p50=[\d.]+ p95=[\d.]+ max=[\d.]+$/,
  /^harness produced_to_drawn_ms p50=-?[\d.]+ p95=-?[\d.]+ max=-?[\d.]+$/,
  /^harness interval_ms p50=[\d.]+ p95=[\d.]+$/,
  /^harness done$/,
];

describe('with the IPC probe on', () => {
  const program = useProgram('benchmark', { home, env: { VELLUMCAST_IPC_BENCH: '1', VELLUMCAST_AUDIO_OUTPUT: 'null' } });

  test('the Benchmark page fills the machine and acceleration tables', async () => {
    const p = program();
    expect(await settled(p)).toBe('launcher');
    await openFromLauncher(p, 'Testcard');
    await openBenchmarkPage(p);
    await until(p, 'the tables filled', async () =>
      (await p.driver.findElements(By.css('[data-section="acceleration"] tbody tr'))).length > 0 &&
      (await p.driver.findElements(By.css('[data-section="machine"] tr[data-key="os"]'))).length > 0);
    const tables = await run<{ machine: Record<string, string>; stages: string[][] }>(p, `
      const cells = (row) => [...row.children].map((cell) => cell.textContent);
      return {
        machine: Object.fromEntries([...document.querySelectorAll('[data-section="machine"] tr')].map(cells)),
        stages: [...document.querySelectorAll('[data-section="acceleration"] tbody tr')].map(cells),
      };`);
    const version = JSON.parse(readFileSync(path.resolve(import.meta.dirname, '../frontend/package.json'), 'utf8')).version;
    expect(tables.machine['Vellumcast version']).toBe(version);
    expect(tables.machine['Operating system']).toMatch(/Linux/);
    expect(tables.machine['Processor cores']).toMatch(/^\d+$/);
    expect(tables.stages.map(([stage]) => stage)).toEqual(expect.arrayContaining(['videoDecode', 'transcription']));
    for (const [stage, status, detail] of tables.stages) {
      expect(status, stage).not.toBe('');
      expect(detail, stage).not.toBe('');
    }
    await until(p, 'the corpus answered', async () => (await p.driver.findElement(By.css('[data-section="corpus"]')).getText()).includes('Not a benchmark recording'));
    expect(notBlank((await pageShot(p, 'page')).png)).toBe(true);
  });

  test('a probe of 60 frames of 640×360 at 60 fps, two in flight, accounts for every frame', async () => {
    const stats = await probe(program(), { width: '640', height: '360', count: '60', fps: '60', maxInFlight: '2' });
    expect(typeof stats).toBe('object');
    const figures = stats as Record<string, string>;
    expect(Number(figures.frames) + Number(figures.skipped)).toBe(60);
    expect(figures.frameBytes).toBe((16 + 640 * 4 * 360).toLocaleString('en'));
  });

  test('the updater notice says the build is up to date', async () => {
    const p = program();
    await menu(p, 'check-updates');
    await p.waitForText('Vellumcast is up to date', 60_000);
    await p.driver.findElement(By.css('.vc-dialog-close')).click();
  });

  test('Acknowledgements lists react, zustand and the three font families, each with a licence', async () => {
    const p = program();
    await menu(p, 'acknowledgements');
    await until(p, 'the list shown', async () => (await p.driver.findElements(By.css('.vc-licence'))).length > 0);
    const rows = await run<{ name: string; licence: string; text: number }[]>(p, `
      return [...document.querySelectorAll('.vc-licence')].map((row) => ({
        name: row.querySelector('.vc-licence-name').textContent, licence: row.querySelector('.vc-licence-id').textContent,
        text: row.querySelector('pre')?.textContent.length ?? 0 }));`);
    for (const name of ['react', 'zustand', 'Hanken Grotesk', 'IBM Plex Mono', 'Newsreader']) {
      const row = rows.find((r) => r.name === name);
      expect(row, name).toBeDefined();
      expect(row!.licence, name).toMatch(/^(MIT|OFL-1\.1)$/);
      expect(row!.text, name).toBeGreaterThan(100);
    }
  });
});

describe('the frame-timing harness, with the IPC probe off', () => {
  const program = useProgram('benchmark-harness', {
    home,
    env: { VELLUMCAST_HARNESS_MEDIA: harnessMedia(), VELLUMCAST_FRAME_HARNESS: '1', VELLUMCAST_AUDIO_OUTPUT: 'null' },
  });

  test('plays the recording and writes its five lines to standard error', async () => {
    const p = program();
    const lines = () => readFileSync(p.log, 'utf8').split('\n').filter((line) => line.startsWith('harness '));
    // Each look asks the session too, so that a program that died fails here at once.
    await until(p, 'harness done', async () =>
      (await p.driver.getAllWindowHandles()).length > 0 && lines().includes('harness done'), 300_000);
    const written = lines();
    expect(written).toHaveLength(5);
    written.forEach((line, i) => expect(line).toMatch(kFiveLines[i]!));
    expect(Number(kFiveLines[0]!.exec(written[0]!)![1])).toBeGreaterThan(0);
  });

  test('the probe refuses with the launch text', async () => {
    const p = program();
    expect(await settled(p)).toBe('editor');
    await openBenchmarkPage(p);
    expect(await probe(p, { count: '60' })).toBe(kProbeOff);
  });
});
