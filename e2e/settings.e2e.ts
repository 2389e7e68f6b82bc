// Preferences and Project Settings as a user meets them: Español relabels the
// page and the native menu, Studio (dark) outlives a restart, a custom
// loudness the engine refuses comes back with its message, a caption style
// sample is drawn, and a vertical clip's import proposes Short-form.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { PNG } from 'pngjs';
import { By } from 'selenium-webdriver';
import { afterAll, expect, test } from 'vitest';
import { pageShot, pressKeys, settled } from './fixtures.js';
import { type Program, freshHome, notBlank, outputDir, removeHome, startProgram } from './harness.js';

const home = freshHome();
let program: Program | undefined;

async function start(name: string): Promise<Program> {
  await program?.stop();
  program = await startProgram({ name, home });
  // The last project reopens; should the launcher show instead, its first card is it.
  if ((await settled(program)) === 'launcher') {
    await program.driver.wait(async () => (await program!.driver.findElements(By.css('.vc-card'))).length > 0, 30_000);
    await program.driver.actions().doubleClick(await program.driver.findElement(By.css('.vc-card'))).perform();
  }
  await until(program, 'the editor', async () => (await screen(program!)) === 'editor');
  return program;
}

afterAll(async () => {
  await program?.stop();
  removeHome(home.home);
});

const p = () => {
  if (!program) throw new Error('the program is not started');
  return program;
};

const screen = async (q: Program) =>
  (await q.driver.executeScript('return document.querySelector(".vc-app")?.dataset.screen ?? ""')) as string;

async function until(q: Program, what: string, check: () => Promise<boolean>, timeoutMs = 30_000): Promise<void> {
  await q.driver.wait(async () => check().catch(() => false), timeoutMs, `never: ${what}`);
}

const run = (q: Program, script: string, ...args: unknown[]) => q.driver.executeScript(script, ...args);

// A select's choice, as the user's pick delivers it: the value, then "change".
async function choose(q: Program, selector: string, value: string): Promise<void> {
  await until(q, `${selector} shown`, async () => (await q.driver.findElements(By.css(selector))).length > 0);
  await run(q, `const el = document.querySelector(arguments[0]);
    el.value = arguments[1];
    el.dispatchEvent(new Event('change', { bubbles: true }));`, selector, value);
}

const dialogTitle = async (q: Program) =>
  (await run(q, 'return document.querySelector("[role=dialog] .vc-dialog-title")?.textContent ?? null')) as string | null;

async function projectSettings(q: Program): Promise<Record<string, unknown>> {
  const envelope = (await q.invoke('ipc', { request: { id: 90_000 + Math.floor(Math.random() * 9_000), op: 'getProjectSettings' } })) as {
    payload: Record<string, unknown>;
  };
  return envelope.payload;
}

// The whole X screen, with the native menu bar the page's screenshots leave out.
function screenShot(step: string): string {
  const file = path.join(outputDir, 'screenshots', `settings-${step}.png`);
  mkdirSync(path.dirname(file), { recursive: true });
  execFileSync('import', ['-window', 'root', file]);
  return file;
}

test('Preferences: Español relabels the page and the native menu', async () => {
  const q = await start('settings');
  await pressKeys('ctrl+comma');
  await until(q, 'the Preferences dialog', async () => (await dialogTitle(q)) === 'Preferences');
  await choose(q, '[data-preference=uiLanguage] select', 'es');
  await until(q, 'the page in Spanish', async () => (await dialogTitle(q)) === 'Preferencias');
  expect(await run(q, 'return document.querySelector("[data-action=project-settings]").textContent')).toBe('Ajustes del proyecto');
  expect(await run(q, 'return document.documentElement.lang')).toBe('es');
  expect(notBlank((await pageShot(q, 'espanol')).png)).toBe(true);
  // The shell keeps the labels it gave the menu, and rebuilds the menu bar from them.
  const stateFile = path.join(home.home, '.local/share/com.vellumcast.desktop/app-state.json');
  await until(q, 'the menu relabelled', async () => JSON.parse(readFileSync(stateFile, 'utf8')).menuLabelsLanguage === 'es');
  const state = JSON.parse(readFileSync(stateFile, 'utf8')) as { menuLabels: Record<string, string> };
  expect(state.menuLabels).toMatchObject({ file: 'Archivo', preferences: 'Preferencias…', projectSettings: 'Ajustes del proyecto…' });
  console.log(`the native menu in Spanish: ${screenShot('menu-espanol')}`);
  await choose(q, '[data-preference=uiLanguage] select', 'en');
  await until(q, 'the page in English again', async () => (await dialogTitle(q)) === 'Preferences');
});

test('Studio (dark) changes the theme, and the choice survives a restart', async () => {
  let q = p();
  const theme = () => run(p(), 'return document.documentElement.dataset.theme') as Promise<string>;
  const background = () => run(p(), 'return getComputedStyle(document.body).backgroundColor') as Promise<string>;
  const light = await background();
  await choose(q, '[data-preference=uiTheme] select', 'studio');
  await until(q, 'the studio theme', async () => (await theme()) === 'studio');
  expect(await background()).not.toBe(light);
  await pageShot(q, 'studio');
  await q.keys('\uE00C'); // Esc
  await until(q, 'the dialog closed', async () => (await dialogTitle(q)) === null);
  q = await start('settings-restart');
  expect(await theme()).toBe('studio');
  expect(await background()).not.toBe(light);
});

test('Project Settings: a custom −30 LUFS is refused, the old value comes back with the engine’s message', async () => {
  const q = p();
  await q.driver.findElement(By.css('[data-action=project-settings]')).click();
  await until(q, 'Project Settings', async () => (await dialogTitle(q)) === 'Project Settings');
  await q.driver.findElement(By.css('[data-setting=loudness] input[value=custom]')).click();
  const lufs = By.css('[data-setting=loudness] input[aria-label="Target LUFS"]');
  await until(q, 'the custom fields', async () => (await q.driver.findElements(lufs)).length > 0);
  await until(q, 'custom stored', async () => ((await projectSettings(q)).loudness as { mode: string }).mode === 'custom');
  const before = (await projectSettings(q)).loudness as { lufs: number };
  const field = await q.driver.findElement(lufs);
  await field.clear();
  await field.sendKeys('-30', '\uE007'); // Enter
  const message = 'custom loudness target must be within -24..=-9 LUFS, got -30';
  await until(q, 'the refusal shown', async () =>
    ((await run(q, 'return document.querySelector("[data-setting=loudness] .vc-setting-error")?.textContent ?? ""')) as string) === message);
  expect(await q.driver.findElement(lufs).getAttribute('value')).toBe(String(before.lufs));
  expect((await projectSettings(q)).loudness).toMatchObject({ mode: 'custom', lufs: before.lufs });
  await pageShot(q, 'loudness-refused');
});

test('a caption style sample is drawn, not blank', async () => {
  const q = p();
  await q.driver.findElement(By.css('[data-setting=captionStyle] button')).click();
  await until(q, 'the samples drawn', async () =>
    ((await run(q, 'return document.querySelectorAll(".vc-caption-sample[data-drawn]").length')) as number) === 4, 60_000);
  const dataUrl = (await run(q, 'return document.querySelector(".vc-caption-sample[data-drawn]").toDataURL("image/png")')) as string;
  const sample = PNG.sync.read(Buffer.from(dataUrl.split(',')[1]!, 'base64'));
  expect([sample.width, sample.height]).toEqual([128, 72]);
  expect(notBlank(sample)).toBe(true);
  await pageShot(q, 'caption-styles');
  await q.keys('\uE00C');
  await q.keys('\uE00C');
  await until(q, 'the dialogs closed', async () => (await dialogTitle(q)) === null);
});

test('importing a 1080×1920 clip proposes Short-form, and applying it arms 9:16, burn-in and 3:00', async () => {
  const q = p();
  const clip = path.join(outputDir, 'media', 'vertical-1080x1920.mp4');
  mkdirSync(path.dirname(clip), { recursive: true });
  execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y',
    '-f', 'lavfi', '-i', 'testsrc=size=1080x1920:rate=25:duration=2',
    '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000:duration=2',
    '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', clip]);
  await pressKeys('ctrl+n');
  await until(q, 'an untitled project', async () =>
    (await screen(q)) === 'editor' && (await projectSettings(q)).deliverable_mode === null &&
    ((await run(q, 'return document.querySelector(".vc-topbar-project")?.textContent ?? ""')) as string).startsWith('Untitled'));
  await run(q, 'window.__vc.dispatch("file://drop", arguments[0])', JSON.stringify([clip]));
  await until(q, 'the chooser', async () => (await dialogTitle(q)) === 'What are you making?', 120_000);
  expect(await run(q, 'return document.querySelector(".vc-mode-card[aria-checked=true]")?.dataset.mode')).toBe('shortform');
  expect((await projectSettings(q)).mode_proposal_seen).toBe(true);
  await pageShot(q, 'chooser');
  await q.driver.findElement(By.css('.vc-dialog-actions .vc-primary')).click();
  await until(q, 'Short-form stored', async () => (await projectSettings(q)).deliverable_mode === 'shortform');
  expect(await projectSettings(q)).toMatchObject({
    frame: 'vertical916', burn_in: { mode: 'on' }, target_ms: 180_000, deliverable_mode: 'shortform',
  });
});
