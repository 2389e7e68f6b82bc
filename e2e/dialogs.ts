// Steps the settings and framing tests share: waiting on the page, choosing
// in a select, the open dialog's title, the project's settings as the engine
// reads them, and a new project made from a clip, which opens the
// deliverable chooser.
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import { pressKeys } from './fixtures.js';
import { type Program, outputDir } from './harness.js';

export async function until(q: Program, what: string, check: () => Promise<boolean>, timeoutMs = 30_000): Promise<void> {
  await q.driver.wait(async () => check().catch(() => false), timeoutMs, `never: ${what}`);
}

// A click on the element, tried again while the page is still drawing it anew.
export async function click(q: Program, selector: string): Promise<void> {
  await until(q, `a click on ${selector}`, async () => {
    await q.driver.findElement(By.css(selector)).click();
    return true;
  });
}

export const run = (q: Program, script: string, ...args: unknown[]) => q.driver.executeScript(script, ...args);

export const screenOf = async (q: Program) =>
  (await run(q, 'return document.querySelector(".vc-app")?.dataset.screen ?? ""')) as string;

// A select's choice, as the user's pick delivers it: the value, then "change".
export async function choose(q: Program, selector: string, value: string): Promise<void> {
  await until(q, `${selector} shown`, async () => (await q.driver.findElements(By.css(selector))).length > 0);
  await run(q, `const el = document.querySelector(arguments[0]);
    el.value = arguments[1];
    el.dispatchEvent(new Event('change', { bubbles: true }));`, selector, value);
}

export const dialogTitle = async (q: Program) =>
  (await run(q, 'return document.querySelector("[role=dialog] .vc-dialog-title")?.textContent ?? null')) as string | null;

let nextId = 90_000;

export async function projectSettings(q: Program): Promise<Record<string, unknown>> {
  const envelope = (await q.invoke('ipc', { request: { id: nextId++, op: 'getProjectSettings' } })) as {
    payload: Record<string, unknown>;
  };
  return envelope.payload;
}

// A clip of `seconds` with a 440 Hz tone, from ffmpeg's lavfi input and
// filter (a test source, or a picture laid on a frame), made once per run.
export function clip(name: string, video: string[], seconds: number): string {
  const file = path.join(outputDir, 'media', name);
  mkdirSync(path.dirname(file), { recursive: true });
  execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', ...video,
    '-f', 'lavfi', '-i', `sine=frequency=440:sample_rate=48000:duration=${seconds}`,
    '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', file]);
  return file;
}

// Ctrl+N, then the clip dropped on the window: a project without a mode,
// whose import opens "What are you making?".
export async function importIntoNewProject(q: Program, file: string): Promise<void> {
  await pressKeys('ctrl+n');
  await until(q, 'an untitled project', async () =>
    (await screenOf(q)) === 'editor' && (await projectSettings(q)).deliverable_mode === null &&
    ((await run(q, 'return document.querySelector(".vc-topbar-project")?.textContent ?? ""')) as string).startsWith('Untitled'));
  await run(q, 'window.__vc.dispatch("file://drop", arguments[0])', JSON.stringify([file]));
  await until(q, 'the chooser', async () => (await dialogTitle(q)) === 'What are you making?', 120_000);
}

export async function applyMode(q: Program, mode: string): Promise<void> {
  await click(q, `.vc-mode-card[data-mode=${mode}]`);
  await click(q, '.vc-dialog-actions .vc-primary');
  await until(q, `${mode} stored`, async () => (await projectSettings(q)).deliverable_mode === mode);
}

// "What are you making?" opens after an import into a project without a
// mode; "Not now" leaves it (the proposal then counts as seen).
export async function leaveChooser(q: Program): Promise<void> {
  await run(q, `for (const b of document.querySelectorAll('[role=dialog] .vc-dialog-actions button'))
    if (b.textContent === 'Not now') b.click();`);
  await until(q, 'no dialog over the page', async () => (await dialogTitle(q)) === null);
}
