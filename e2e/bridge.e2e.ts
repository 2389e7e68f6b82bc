// The page's bridge to the shell in the real program: the splash's probe and
// its result, in English and in French, and an error thrown in "main" written
// as a crash report.
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { expect, test } from 'vitest';
import { pageShot, settled } from './fixtures.js';
import { type Program, notBlank, sleep, useProgram } from './harness.js';

const program = useProgram('bridge');

const WARNING = {
  en: 'No video acceleration is available: previews and exports run on the processor and take longer.',
  fr: 'Aucune accélération vidéo n’est disponible : les aperçus et les exports utilisent le processeur et prennent plus de temps.',
};

// Loads the page of the window label in the current view, and waits until the
// new document is there.
// The navigation starts after the script has answered: a document that unloads
// before WebDriver has its answer fails the call (NoSuchFrameError), which a
// loaded machine brings about. While the new document comes, a probe may meet
// the same error; it counts as not there yet.
async function load(p: Program, label: string): Promise<void> {
  await p.driver.executeScript(`window.__e2eLeft = true; setTimeout(() => { location.search = '?window=${label}'; })`);
  await p.driver.wait(
    async () => (await quietly(p, 'return window.__e2eLeft === undefined && document.readyState === "complete"')) === true,
    30_000,
    `the ${label} page never loaded`,
  );
}

async function quietly(p: Program, script: string): Promise<unknown> {
  try {
    return await p.driver.executeScript(script);
  } catch {
    return undefined;
  }
}

// The splash closes 250 ms after its result, too soon to look at: the test
// shows the same page again in the main window, where set_complete has nothing
// left to close, and reads what it shows.
async function splashPage(p: Program): Promise<{ rows: string[]; status: string }> {
  await load(p, 'splashscreen');
  await p.driver.wait(async () => {
    const status = (await p.driver.executeScript(
      'return document.querySelector("[role=status] .vc-splash-warning, [role=status] p")?.textContent ?? ""',
    )) as string;
    return status !== '';
  }, 30_000, 'the splash never showed its result');
  return (await p.driver.executeScript(`return {
    rows: [...document.querySelectorAll('.vc-splash-probe li')].map((row) => row.textContent),
    status: [...document.querySelectorAll('[role=status] p')].map((p) => p.textContent).join(' / '),
  }`)) as { rows: string[]; status: string };
}

async function onlyMainShown(p: Program): Promise<void> {
  await p.toWindow('main');
  for (let tries = 0; tries < 300; ++tries) {
    const visible = await quietly(p, 'return document.visibilityState');
    if (visible === 'visible' && (await p.driver.getAllWindowHandles()).length === 1) return;
    await sleep(100);
  }
}

test('the splash hands over to main; on this machine its result is "Software" with the warning', async () => {
  const p = program();
  await onlyMainShown(p);
  expect(await p.driver.getAllWindowHandles()).toHaveLength(1);
  const shown = await splashPage(p);
  // Each probe row is ticked or crossed; this machine has no GPU, so every
  // attempt fails and the result is the software fall-back.
  for (const row of shown.rows) expect(row).toMatch(/^[✓✗] \S+ (decode|encode): /);
  expect(shown.status).toBe(`Software / ${WARNING.en}`);
  const shot = await pageShot(p, 'splash-result');
  expect(notBlank(shot.png)).toBe(true);
  expect(await p.driver.findElement({ css: 'h1' }).getText()).toBe('Vellumcast');
});

test('with French chosen before the start, the splash speaks French', async () => {
  const p = program();
  await p.invoke('set_ui_language', { language: 'fr' });
  const shown = await splashPage(p);
  for (const row of shown.rows) expect(row).toMatch(/^[✓✗] \S+ (décodage|encodage) ?: /);
  expect(shown.status).toBe(`Logiciel / ${WARNING.fr}`);
  await p.invoke('set_ui_language', { language: 'en' });
});

test('an error thrown in main writes one crash report with its message', async () => {
  const p = program();
  await load(p, 'main');
  await settled(p);
  // The bridge is a chunk of its own: it is listening once it keeps the
  // console's errors as breadcrumbs.
  await p.driver.wait(
    async () => p.driver.executeScript('return !/\\[native code\\]/.test(String(console.error))'),
    30_000,
    'the crash-report bridge never started',
  );
  await p.driver.executeScript('setTimeout(() => { throw new Error("e2e probe"); })');
  const folder = path.join(p.home, '.local/state/vellumcast/Crashes');
  const probeReports = () => {
    let names: string[] = [];
    try {
      names = readdirSync(folder).filter((name) => name.endsWith('.json'));
    } catch {
      return [];
    }
    return names.map((name) => JSON.parse(readFileSync(path.join(folder, name), 'utf8'))).filter((r) => r.message === 'e2e probe');
  };
  for (let tries = 0; tries < 300 && probeReports().length === 0; ++tries) await sleep(100);
  await sleep(500);
  const reports = probeReports();
  expect(reports).toHaveLength(1);
  expect(reports[0]).toMatchObject({ level: 'error', message: 'e2e probe', tags: { page: 'main' } });
});
