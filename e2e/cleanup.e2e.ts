// The clean-up cards as a user meets them, in one program on a project made by
// vc-fixture: two speakers whose words hold "um" and "uh" and a 2 s pause,
// over a quiet tone with two loud bursts. Fillers struck and brought back with
// one Ctrl+Z; a speaker renamed in the reader; silences of 1 s and more cut;
// reactions found at the bursts. The disclosure and context cards stay off.
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import { afterAll, describe, expect, test } from 'vitest';
import { openFromLauncher, pageShot, pressKeys, project, settled } from './fixtures.js';
import { type Program, freshHome, notBlank, outputDir, removeHome, useProgram } from './harness.js';

function bursts(): string {
  const dir = path.join(outputDir, 'cleanup');
  mkdirSync(dir, { recursive: true });
  const file = path.join(dir, 'bursts.wav');
  execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i',
    'aevalsrc=(0.01+0.5*(between(t\\,2\\,3)+between(t\\,9\\,10)))*sin(2*PI*440*t):s=16000:d=12',
    '-c:a', 'pcm_s16le', file], { stdio: ['ignore', 'ignore', 'pipe'] });
  return file;
}

// Half-second words; the second speaker starts after a 2.1 s pause.
const kTalk: [string, number, number][] = [
  ['Hello', 0, 0], ['um', 0, 0.5], ['welcome', 0, 1], ['to', 0, 1.5], ['the', 0, 2], ['show.', 0, 2.5],
  ['Uh', 1, 5], ['thanks', 1, 5.5], ['for', 1, 6], ['having', 1, 6.5], ['me.', 1, 7],
  ['So', 0, 8], ['um', 0, 8.5], ['yes.', 0, 9],
];
const at = (s: number) => ({ num: Math.round(s * 1000), den: 1000 });
const words = kTalk.map(([text, speaker, start]) => ({ text, speaker, start: at(start), end: at(start + 0.4) }));
const kFillers = [1, 6, 12];

const home = freshHome();
project(home, 'Cleanup', { media: bursts(), duration_micros: 12_000_000, has_video: false, words });
afterAll(() => removeHome(home.home));
const program = useProgram('cleanup', { home, env: { VELLUMCAST_AUDIO_OUTPUT: 'null' } });

const run = <T>(p: Program, script: string, ...args: unknown[]) => p.driver.executeScript(script, ...args) as Promise<T>;
const statusOf = (p: Program, i: number) =>
  run<string | null>(p, `return document.querySelector('.vc-word[data-index="${i}"]')?.dataset.status ?? null`);
const cardButton = (p: Program, card: string, text: string) =>
  p.driver.findElement(By.xpath(`//section[@data-card="${card}"]//button[normalize-space()="${text}"]`));

async function waitForStatus(p: Program, indices: number[], status: string): Promise<void> {
  await p.driver.wait(async () => {
    for (const i of indices) if ((await statusOf(p, i)) !== status) return false;
    return true;
  }, 30_000, `words ${indices.join(', ')} never became ${status}`);
}

let request = 100_000;
const ipc = async <T>(p: Program, op: string) =>
  ((await p.invoke('ipc', { request: { id: request++, op } })) as { payload: T }).payload;

describe('the clean-up cards', () => {
  test('Strike fillers strikes the three fillers in the reader; one Ctrl+Z brings them back', async () => {
    const p = program();
    expect(await settled(p)).toBe('launcher');
    await openFromLauncher(p, 'Cleanup');
    await p.driver.wait(async () => (await statusOf(p, 13)) === 'kept', 60_000, 'the reader never showed the words');
    expect(await run(p, 'return document.querySelector(\'[data-card="fillers"] .vc-card-count\')?.textContent')).toBe('3');
    await (await cardButton(p, 'fillers', 'Strike fillers')).click();
    await waitForStatus(p, kFillers, 'cut');
    await waitForStatus(p, [0, 2, 7, 13], 'kept');
    expect(notBlank((await pageShot(p, 'fillers-struck')).png)).toBe(true);
    await pressKeys('ctrl+z');
    await waitForStatus(p, kFillers, 'kept');
  });

  test('a renamed speaker shows on that speaker\'s paragraphs', async () => {
    const p = program();
    const name = await p.driver.findElement(By.xpath('//section[@data-card="speakers"]//span[normalize-space()="Speaker 2"]'));
    // The card sits low in the side panel, which scrolls.
    await run(p, 'arguments[0].scrollIntoView({ block: "center" })', name);
    await p.driver.actions().doubleClick(name).perform();
    await pressKeys('G', 'u', 'e', 's', 't', 'Return');
    await p.driver.wait(async () => (await run<string[]>(p,
      'return [...document.querySelectorAll(".vc-speaker")].map((s) => s.textContent)')).join() === 'Speaker 1,Guest,Speaker 1',
      30_000, 'the reader never showed the new name');
    expect(notBlank((await pageShot(p, 'speaker-renamed')).png)).toBe(true);
  });

  test('Strike silences at 1 s cuts the 2 s pause and keeps the words around it', async () => {
    const p = program();
    await run(p, `const select = document.querySelector('[data-card="silences"] select');
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, '1');
      select.dispatchEvent(new Event('change', { bubbles: true }));`);
    await (await cardButton(p, 'silences', 'Strike silences')).click();
    // The pause from 2.9 s to 5 s no longer plays; "show." and "Uh" still do.
    await p.driver.wait(async () => {
      const { clips } = await ipc<{ clips: { sourceIn: { num: number; den: number }; sourceOut: { num: number; den: number }; struck: boolean }[] }>(p, 'getTimeline');
      const plays = (t: number) => clips.some((c) => !c.struck && c.sourceIn.num / c.sourceIn.den <= t && t < c.sourceOut.num / c.sourceOut.den);
      return !plays(4) && plays(2.7) && plays(5.2);
    }, 30_000, 'the pause was never cut');
    await waitForStatus(p, [5, 6], 'kept');
  });

  test('Find reactions lists candidates at the two bursts', async () => {
    const p = program();
    await (await cardButton(p, 'reactions', 'Find reactions')).click();
    let times: string[] = [];
    await p.driver.wait(async () => (times = await run<string[]>(p,
      'return [...document.querySelectorAll(\'[data-card="reactions"] .vc-reaction .vc-card-time\')].map((t) => t.textContent)')).length >= 2,
      60_000, 'no reactions were listed');
    expect([...times].sort().slice(0, 2)).toEqual(['0:02', '0:09']);
    expect(notBlank((await pageShot(p, 'reactions')).png)).toBe(true);
  });

  test('the disclosure and context cards are off by default', async () => {
    const p = program();
    expect(await run(p, 'return document.querySelectorAll(\'[data-card="disclosure"], [data-card="context"]\').length')).toBe(0);
  });
});
