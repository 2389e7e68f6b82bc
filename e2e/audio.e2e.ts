// The Audio page as a user meets it, on a recording with two audio streams:
// room noise alone, and a voice over a softer hiss. The top bar shows the
// input loudness; "Check the sound" fills the page from "Listening… 0%" to
// its findings; the voice-track dialog shows both streams with their strips
// and the voice suggested and chosen; Listen on the noise fix plays two
// excerpts of the same length through the page's own audio.
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { afterAll, describe, expect, test } from 'vitest';
import { TALK_TEXT, openFromLauncher, pageShot, project, settled } from './fixtures.js';
import { type Program, freshHome, notBlank, outputDir, removeHome, useProgram } from './harness.js';

const kSeconds = 90;

// Stream 0: pink noise; stream 1: the speech, looped, over a hiss.
function twoStreams(): string {
  const dir = path.join(outputDir, 'media');
  mkdirSync(dir, { recursive: true });
  const quiet = { stdio: ['ignore', 'ignore', 'pipe'] as ('ignore' | 'pipe')[] };
  const speech = path.join(dir, 'audio-speech.wav');
  execFileSync('espeak-ng', ['-v', 'en', '-s', '150', '-w', speech, TALK_TEXT], quiet);
  const mkv = path.join(dir, 'audio-two-streams.mkv');
  execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y',
    '-f', 'lavfi', '-i', `anoisesrc=color=pink:amplitude=0.3:sample_rate=48000:duration=${kSeconds}`,
    '-stream_loop', '-1', '-i', speech,
    '-f', 'lavfi', '-i', `anoisesrc=color=white:amplitude=0.03:sample_rate=48000:duration=${kSeconds}`,
    '-filter_complex', '[1:a]aresample=48000[s];[s][2:a]amix=inputs=2:duration=shortest:normalize=0[voice]',
    '-map', '0:a', '-map', '[voice]', '-t', String(kSeconds), '-c:a', 'flac',
    '-metadata:s:a:0', 'title=Room', '-metadata:s:a:0', 'language=eng',
    '-metadata:s:a:1', 'title=Host', '-metadata:s:a:1', 'language=eng', mkv], quiet);
  return mkv;
}

const home = freshHome();
const words = TALK_TEXT.split(' ').map((text, i) => ({
  text, start: { num: i * 400, den: 1000 }, end: { num: i * 400 + 350, den: 1000 },
}));
project(home, 'Two streams', { media: twoStreams(), duration_micros: kSeconds * 1_000_000, has_video: false, words });

// Registered first, so that it runs after the program has stopped.
afterAll(() => removeHome(home.home));
const program = useProgram('audio', { home, env: { VELLUMCAST_AUDIO_OUTPUT: 'null' } });

const text = async (p: Program, css: string) =>
  (await p.driver.executeScript(`return document.querySelector(${JSON.stringify(css)})?.textContent ?? null`)) as string | null;

async function clickText(p: Program, css: string, label: string): Promise<void> {
  const found = await p.driver.wait(async () => {
    for (const el of await p.driver.findElements(By.css(css))) if ((await el.getText()) === label) return el;
    return null;
  }, 30_000, `no ${css} reading "${label}"`);
  await found!.click();
}

describe('the Audio page', () => {
  test('the top bar shows the input loudness', async () => {
    const p = program();
    expect(await settled(p)).toBe('launcher');
    await openFromLauncher(p, 'Two streams');
    await p.driver.wait(async () => /^\u2212?\d+ LUFS$/.test((await text(p, '[data-slot="loudness"] .vc-loudness-badge')) ?? ''),
      120_000, 'the top bar never showed the input loudness');
  });

  test('"Check the sound" fills the page from "Listening… 0%" to the findings', async () => {
    const p = program();
    await clickText(p, '.vc-tab', 'Audio');
    // Every text the progress shows, kept by the page as it changes.
    await p.driver.executeScript(`
      window.__listening = [];
      new MutationObserver(() => {
        const bar = document.querySelector('.vc-audio-running span');
        if (bar && !window.__listening.includes(bar.textContent)) window.__listening.push(bar.textContent);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });`);
    await clickText(p, '.vc-audio-check', 'Check the sound');
    const listening = await pageShot(p, 'listening');
    const seen = (await p.driver.executeScript('return window.__listening')) as string[];
    expect(seen[0]).toBe('Listening… 0%');
    await p.driver.wait(async () => (await p.driver.findElements(By.css('.vc-audio-card'))).length === 4, 180_000,
      'the findings never showed');
    expect(notBlank(listening.png)).toBe(true);
    await pageShot(p, 'analysis');
    expect(await text(p, '[data-finding="loudness"] .vc-audio-summary')).toMatch(/podcasts \(\u2212?\d+ LUFS\)$/);
    expect(await text(p, '[data-finding="noise"] .vc-audio-summary')).toMatch(/noise floor \u2212\d+ dBFS/);
    expect(await text(p, '[data-finding="levels"] .vc-audio-summary')).toMatch(/peak \u2212?\d+\.\d dBTP/);
  });

  test('the voice-track dialog shows both streams with their strips, the voice suggested and chosen', async () => {
    const p = program();
    expect(await text(p, '.vc-voice-line p')).toBe('Voice track: Host, chosen automatically.');
    await clickText(p, '.vc-voice-line button', 'Choose voice track…');
    const rows = await p.driver.wait(async () => {
      const found = await p.driver.findElements(By.css('.vc-voice-stream'));
      return found.length === 2 ? found : null;
    }, 30_000, 'the dialog never listed two streams');
    const state = (await p.driver.executeScript(`
      return [...document.querySelectorAll('.vc-voice-stream')].map((row) => ({
        name: row.querySelector('.vc-voice-name').textContent,
        checked: row.querySelector('input').checked,
        suggested: row.querySelector('.vc-voice-suggested')?.textContent ?? null,
        tallest: Math.max(...[...row.querySelectorAll('rect')].map((r) => Number(r.getAttribute('height')))),
      }));`)) as { name: string; checked: boolean; suggested: string | null; tallest: number }[];
    expect(state.map(({ name, checked, suggested }) => ({ name, checked, suggested }))).toEqual([
      { name: 'Room', checked: false, suggested: null },
      { name: 'Host', checked: true, suggested: 'Suggested' },
    ]);
    for (const row of state) expect(row.tallest).toBeGreaterThan(0.1);
    const shot = await pageShot(p, 'voice-track');
    for (const row of rows!) {
      const strip = await row.findElement(By.css('.vc-peak-strip'));
      const box = (await p.driver.executeScript(`
        const r = arguments[0].getBoundingClientRect();
        return [r.x, r.y, r.width, r.height].map((v) => Math.round(v * devicePixelRatio));`, strip)) as number[];
      expect(notBlank(shot.png, { x: box[0]!, y: box[1]!, width: box[2]!, height: box[3]! })).toBe(true);
    }
    await p.driver.actions().sendKeys(Key.ESCAPE).perform();
    await p.driver.wait(async () => (await p.driver.findElements(By.css('.vc-voice-stream'))).length === 0, 10_000,
      'Esc never closed the dialog');
  });

  test('Listen on the noise fix plays two decoded excerpts of the same length', async () => {
    const p = program();
    await clickText(p, '[data-finding="noise"] button', 'Listen');
    const durations = (await p.driver.wait(async () => p.driver.executeScript(`
      const player = document.querySelector('[data-finding="noise"] .vc-ab-player');
      return player && [Number(player.dataset.aDuration), Number(player.dataset.bDuration)];`), 180_000,
    'the excerpts never played')) as number[];
    expect(durations[0]).toBeGreaterThan(1);
    expect(durations[0]).toBe(durations[1]);
    await clickText(p, '[data-finding="noise"] .vc-ab-switch', 'Before (A)');
    expect(await text(p, '[data-finding="noise"] .vc-ab-switch')).toBe('After (B)');
  });
});
