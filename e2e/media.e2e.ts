// Importing and transcribing as a user does, in one program from a first run:
// Import media… (answered by --dialog-answers) into the Welcome project (which
// holds no recording), the import and transcription bars, the words, the
// speakers pass; an unsupported file refused after the replace confirmation;
// a drop of three files; and Cancel during a long transcription, then
// Transcribe.
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import { describe, expect, test } from 'vitest';
import { pageShot, pressKeys, settled } from './fixtures.js';
import { leaveChooser } from './dialogs.js';
import { type Program, count, outputDir, useProgram } from './harness.js';

const quiet = { stdio: ['ignore', 'ignore', 'pipe'] as ('ignore' | 'pipe')[] };
const ffmpeg = (...args: string[]) => execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', ...args], quiet);

// The recordings of this file, made afresh in a folder of its own.
function recordings() {
  const dir = path.join(outputDir, 'media-import');
  mkdirSync(dir, { recursive: true });
  const at = (name: string) => path.join(dir, name);
  execFileSync('espeak-ng', ['-v', 'en', '-s', '150', '-w', at('fox.wav'), 'the quick brown fox jumps over the lazy dog'], quiet);
  ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=25', '-i', at('fox.wav'), '-shortest',
    '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', at('fox.mp4'));
  ffmpeg('-stream_loop', '-1', '-i', at('fox.wav'), '-t', '60', at('long.wav'));
  writeFileSync(at('notes.mp4'), 'a text file, renamed\n');
  copyFileSync(at('fox.wav'), at('one.wav'));
  copyFileSync(at('fox.mp4'), at('two.mp4'));
  copyFileSync(at('fox.mp4'), at('three.mov'));
  const answers = at('answers.json');
  writeFileSync(answers, JSON.stringify([at('fox.mp4'), at('notes.mp4'), at('long.wav')]));
  return { at, answers };
}

const files = recordings();
const program = useProgram('media', { dialogAnswers: files.answers });

const run = <T>(p: Program, script: string, ...args: unknown[]) => p.driver.executeScript(script, ...args) as Promise<T>;
const textOf = (p: Program, selector: string) =>
  run<string | null>(p, 'return document.querySelector(arguments[0])?.innerText ?? null', selector);

async function until(p: Program, what: string, check: () => Promise<boolean>, timeoutMs = 120_000): Promise<void> {
  await p.driver.wait(check, timeoutMs, `never: ${what}`);
}

async function click(p: Program, label: string): Promise<void> {
  const button = await p.driver.wait(
    async () => (await p.driver.findElements(By.xpath(`//button[normalize-space()="${label}"]`)))[0],
    60_000,
    `no button "${label}"`,
  );
  await button.click();
}

// Every text the bars and notices show, in order, kept by the page itself so
// that a bar too quick for a poll is still seen.
const kWatch = `
  window.__seen = [];
  const look = () => {
    for (const selector of ['.vc-import-bar', '.vc-job-bar', '.vc-job-line', '.vc-speakers-notice']) {
      for (const element of document.querySelectorAll(selector)) {
        const text = element.innerText.trim();
        const last = window.__seen[window.__seen.length - 1];
        if (!last || last.selector !== selector || last.text !== text) window.__seen.push({ selector, text });
      }
    }
  };
  new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true });`;

// The words the reader holds, kept and cut, as its page bar counts them (the
// reader draws only the rows in view).
async function readerWords(p: Program): Promise<number> {
  const counts = (await textOf(p, '.vc-counts')) ?? '';
  return [...counts.matchAll(/\d+/g)].reduce((sum, [n]) => sum + Number(n), 0);
}

const seen = (p: Program) => run<{ selector: string; text: string }[]>(p, 'return window.__seen');

// What the engine holds, asked as the page asks it.
async function engineWordCount(p: Program): Promise<number> {
  const envelope = (await p.invoke('ipc', { request: { id: 1_000_000, op: 'getWordViews' } })) as {
    payload?: { views?: unknown[] };
  };
  return envelope.payload?.views?.length ?? 0;
}

async function sourcePath(p: Program): Promise<string | null> {
  const envelope = (await p.invoke('ipc', { request: { id: 1_000_001, op: 'getPrimarySourcePath' } })) as {
    payload?: { path?: string | null };
  };
  return envelope.payload?.path ?? null;
}

const idle = async (p: Program) => (await count(p, '.vc-job-bar, .vc-job-line, .vc-import-bar')) === 0;

describe('import and transcription', () => {
  test('Import media… into the Welcome project: the import bar, the transcription bar, then the words', async () => {
    const p = program();
    expect(await settled(p)).toBe('editor');
    await until(p, 'the Welcome words', async () => (await count(p, '.vc-word')) > 0, 60_000);
    await run(p, kWatch);
    await pressKeys('ctrl+i');
    await until(p, 'a bar', async () => (await count(p, '.vc-import-bar, .vc-job-bar')) > 0);
    if ((await count(p, '.vc-import-bar')) > 0) await pageShot(p, 'import-bar');
    await until(p, 'the transcription bar', async () =>
      (await seen(p)).some((s) => s.selector === '.vc-job-bar'));
    if ((await count(p, '.vc-job-bar')) > 0) await pageShot(p, 'transcription-bar');
    await until(p, 'the words of fox.mp4', async () => (await count(p, '.vc-word')) > 0 && (await count(p, '.vc-job-bar')) === 0, 300_000);
    // The Welcome project has no deliverable mode yet: the import proposes one.
    await leaveChooser(p);
    const shown = await seen(p);
    expect(shown.find((s) => s.selector === '.vc-import-bar')?.text).toMatch(/^Importing fox\.mp4 — \d+%/);
    expect(shown.find((s) => s.selector === '.vc-job-bar')?.text).toMatch(/^Transcribing — \d+%/);
    const words = await readerWords(p);
    expect(words).toBeGreaterThan(0);
    expect(words).toBe(await engineWordCount(p));
    expect(await textOf(p, '.vc-reader, main')).toMatch(/fox|dog|quick|brown|lazy/i);
    await pageShot(p, 'words');
  });

  test('the speakers pass shows its notice once, and the words stay', async () => {
    const p = program();
    const words = await readerWords(p);
    await until(p, 'the speakers notice', async () => (await count(p, '.vc-speakers-notice')) === 1 && (await idle(p)), 300_000);
    expect((await seen(p)).filter((s) => s.selector === '.vc-speakers-notice')).toHaveLength(1);
    expect(await readerWords(p)).toBe(words);
    await pageShot(p, 'speakers');
  });

  // Its name passes checkImportSupport, so the confirmation comes first; the
  // engine then refuses the content, with a code shown in the engine's own
  // text (only the codes of the translated list have texts of their own).
  test('an unsupported file (text renamed .mp4) gives its error, and the project is unchanged', async () => {
    const p = program();
    const before = { words: await readerWords(p), source: await sourcePath(p) };
    await pressKeys('ctrl+i');
    await click(p, 'Replace in this project');
    await until(p, 'the error toast', async () => (await count(p, '.vc-toast[data-tone="error"]')) > 0, 60_000);
    console.log(`the refusal reads: ${await textOf(p, '.vc-toast[data-tone="error"]')}`);
    expect(await count(p, '[role=dialog]')).toBe(0);
    expect({ words: await readerWords(p), source: await sourcePath(p) }).toEqual(before);
  });

  test('a drop of three files imports only the first', async () => {
    const p = program();
    // The host's own delivery of "file://drop", as its drag-and-drop handler makes it.
    await run(p, 'window.__vc.dispatch("file://drop", arguments[0])',
      JSON.stringify([files.at('one.wav'), files.at('two.mp4'), files.at('three.mov')]));
    await click(p, 'Replace in this project');
    await until(p, 'one.wav imported', async () => (await sourcePath(p))?.endsWith('one.wav') === true);
    await until(p, 'its words', async () => (await count(p, '.vc-word')) > 0 && (await idle(p)), 300_000);
    // The engine keeps its own copy beside the project, under the file's name.
    expect(await sourcePath(p)).toMatch(/\/one\.wav$/);
  });

  test('Cancel during the transcription of a 60 s recording: the bar goes, no words, and Transcribe brings them', async () => {
    const p = program();
    await pressKeys('ctrl+i');
    await click(p, 'Replace in this project');
    // Cancelled once the job runs, not while it is still being set up.
    await until(p, 'the transcription running', async () => /Transcribing — [1-9]/.test((await textOf(p, '.vc-job-bar')) ?? ''), 300_000);
    await click(p, 'Cancel');
    await until(p, 'the bar gone', async () => (await count(p, '.vc-job-bar')) === 0);
    expect(await count(p, '.vc-word')).toBe(0);
    expect(await engineWordCount(p)).toBe(0);
    await pageShot(p, 'cancelled');
    await click(p, 'Transcribe');
    await until(p, 'the 60 s words', async () => (await count(p, '.vc-word')) > 0 && (await idle(p)), 600_000);
    expect(await readerWords(p)).toBe(await engineWordCount(p));
  });
});
