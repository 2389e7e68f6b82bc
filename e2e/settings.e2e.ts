// Preferences and Project Settings as a user meets them: Español relabels the
// page and the native menu, Studio (dark) outlives a restart, a custom
// loudness the engine refuses comes back with its message, a caption style
// sample is drawn, and an import proposes a mode from the clip's shape.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { PNG } from 'pngjs';
import { By } from 'selenium-webdriver';
import { afterAll, expect, test } from 'vitest';
import { applyMode, click, clip, choose, dialogTitle, importIntoNewProject, projectSettings, run, screenOf, until } from './dialogs.js';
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
  await until(program, 'the editor', async () => (await screenOf(program!)) === 'editor');
  return program;
}

afterAll(async () => {
  await program?.stop();
  await removeHome(home.home);
});

const p = () => {
  if (!program) throw new Error('the program is not started');
  return program;
};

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
  await click(q, '[data-action=project-settings]');
  await until(q, 'Project Settings', async () => (await dialogTitle(q)) === 'Project Settings');
  await click(q, '[data-setting=loudness] input[value=custom]');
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
  await click(q, '[data-setting=captionStyle] button');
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

const kImports = [
  { name: '640×360', size: '640x360', proposed: 'longform' },
  { name: '1080×1920', size: '1080x1920', proposed: 'shortform' },
];

for (const { name, size, proposed } of kImports) {
  test(`importing a ${name} clip proposes ${proposed}; applying Short-form arms 9:16, burn-in and 3:00`, async () => {
    const q = p();
    await importIntoNewProject(q, clip(`chooser-${size}.mp4`, ['-f', 'lavfi', '-i', `testsrc=size=${size}:rate=25:duration=2`], 2));
    expect(await run(q, 'return document.querySelector(".vc-mode-card[aria-checked=true]")?.dataset.mode')).toBe(proposed);
    expect((await projectSettings(q)).mode_proposal_seen).toBe(true);
    await pageShot(q, `chooser-${size}`);
    await applyMode(q, 'shortform');
    expect(await projectSettings(q)).toMatchObject({
      frame: 'vertical916', burn_in: { mode: 'on' }, target_ms: 180_000, deliverable_mode: 'shortform',
    });
  });
}
