// The main window's start and the Projects launcher, as a user meets them: the
// Welcome project of a first run, a library of four cards, the reopen switch
// across restarts, a window close returning to the launcher, and New Project
// from the menu's accelerator. Keys go to the window through xdotool, as a
// keyboard's do.
import { mkdirSync, utimesSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import { afterAll, describe, expect, test } from 'vitest';
import { TALK_TEXT, kCloseWindowKeys, mainXWindow, media, pageShot, pressKeys, project, settled } from './fixtures.js';
import { type Program, freshHome, notBlank, removeHome, sleep, startProgram, useProgram } from './harness.js';

const topbarProject = async (p: Program) =>
  (await p.driver.executeScript('return document.querySelector(".vc-topbar-project")?.textContent ?? null')) as string | null;

async function waitForProject(p: Program, name: string): Promise<void> {
  await p.driver.wait(async () => (await topbarProject(p)) === name, 30_000, `the editor never showed "${name}"`);
}

async function waitForScreen(p: Program, screen: string): Promise<void> {
  await p.driver.wait(
    async () => (await p.driver.executeScript('return document.querySelector(".vc-app")?.dataset.screen')) === screen,
    30_000,
    `the window never showed the ${screen}`,
  );
}

interface CardSeen {
  name: string;
  state: string;
  text: string;
}

const cardsShown = async (p: Program): Promise<CardSeen[]> =>
  (await p.driver.executeScript(`
    return [...document.querySelectorAll('.vc-card')].map((card) => ({
      name: card.getAttribute('aria-label'), state: card.dataset.state, text: card.innerText }));`)) as CardSeen[];

describe('a first run', () => {
  const program = useProgram('projects-first-run');

  test('opens the Welcome project in the editor', async () => {
    const p = program();
    expect(await settled(p)).toBe('editor');
    await waitForProject(p, 'Welcome');
    const shot = await pageShot(p, 'welcome');
    expect(notBlank(shot.png)).toBe(true);
  });

  test('a close of the window while the editor shows returns to the launcher, and the window stays', async () => {
    const p = program();
    await waitForProject(p, 'Welcome');
    await pressKeys(...kCloseWindowKeys);
    await waitForScreen(p, 'launcher');
    await p.waitForText('Projects');
    expect(await p.driver.getAllWindowHandles()).toHaveLength(1);
    expect(await mainXWindow()).not.toBe('');
  });

  test('Ctrl+N, the menu’s accelerator, opens the editor on Untitled', async () => {
    const p = program();
    await waitForScreen(p, 'launcher');
    await pressKeys('ctrl+n');
    await waitForProject(p, 'Untitled');
    await waitForScreen(p, 'editor');
  });
});

// Three projects, the video one newest, and a recent that is gone.
function makeLibrary(home: { home: string }): void {
  const { wav, mp4 } = media();
  const words = TALK_TEXT.split(' ').map((text, i) => ({
    text,
    start: { num: i * 300, den: 1000 },
    end: { num: i * 300 + 250, den: 1000 },
  }));
  const hour = 3600;
  const now = Date.now() / 1000;
  const made: [string, string, boolean, number][] = [
    ['Interview', wav, false, now - 26 * hour],
    ['Screencast', mp4, true, now - 2 * hour],
    ['archive notes', wav, false, now - 24 * 40 * hour],
  ];
  for (const [name, file, video, time] of made) {
    const written = project(home, name, { media: file, duration_micros: 4_000_000, has_video: video, words });
    utimesSync(written, time, time);
  }
  const store = path.join(home.home, '.local/share/com.vellumcast.desktop');
  mkdirSync(store, { recursive: true });
  const gone = path.join(home.home, 'Elsewhere', 'Gone.vellumcast');
  writeFileSync(path.join(store, 'app-state.json'), JSON.stringify({ version: 1, recents: [gone] }));
}

describe('a library made for the test', () => {
  const home = freshHome();
  makeLibrary(home);
  let p: Program | undefined;
  const start = async (name: string) => {
    await p?.stop();
    p = await startProgram({ name, home });
    expect(await settled(p)).toBeTruthy();
    return p;
  };
  afterAll(async () => {
    await p?.stop();
    await removeHome(home.home);
  });

  const expectedOrder = [
    ['Screencast', 'ready'],
    ['Interview', 'empty'],
    ['archive notes', 'empty'],
    ['Gone', 'unavailable'],
  ];

  test('shows four cards newest first, the missing one unavailable', async () => {
    const program = await start('projects-library');
    expect(await settled(program)).toBe('launcher');
    // The grid may first lay out at a fallback width, one column, before the
    // window's size reaches it: wait for every card, each past pending.
    const settledCards = async () => {
      const shown = await cardsShown(program);
      return shown.length === expectedOrder.length && shown.every((c) => c.state !== 'pending');
    };
    await program.driver.wait(settledCards, 60_000).catch(() => false);
    const cards = await cardsShown(program);
    expect(cards.map((c) => c.name)).toEqual(expectedOrder.map(([name]) => name));
    expect(cards[3]).toMatchObject({ state: 'unavailable' });
    expect(cards[3]!.text).toContain('File not found');
    expect(cards[0]!.text).toContain('2 hours ago');
    expect(cards[1]!.text).toContain('yesterday');
    await pageShot(program, 'library');
  });

  test('the video project’s preview is not blank', async () => {
    const program = p!;
    await program.driver.wait(
      async () => (await program.driver.findElements(By.css('.vc-card[data-state="ready"] canvas'))).length === 1,
      60_000,
      'the video card never drew its preview',
    );
    await sleep(300);
    const rect = (await program.driver.executeScript(`
      const r = document.querySelector('.vc-card[data-state="ready"] canvas').getBoundingClientRect();
      return { x: Math.ceil(r.x) + 2, y: Math.ceil(r.y) + 2, width: Math.floor(r.width) - 4, height: Math.floor(r.height) - 4 };`)) as {
      x: number; y: number; width: number; height: number;
    };
    const shot = await pageShot(program, 'library-preview');
    expect(notBlank(shot.png, rect)).toBe(true);
  });

  test('keeps the order across a reload', async () => {
    const program = p!;
    await program.driver.navigate().refresh();
    expect(await settled(program)).toBe('launcher');
    await program.driver.wait(async () => (await cardsShown(program)).length === 4, 30_000);
    expect((await cardsShown(program)).map((c) => c.name)).toEqual(expectedOrder.map(([name]) => name));
  });

  test('the reopen switch: on, the last project opens at the next start; off, the launcher shows', async () => {
    let program = p!;
    const toggle = () => program.driver.findElement(By.css('.vc-launcher-header [role="switch"]'));
    expect(await (await toggle()).getAttribute('aria-checked')).toBe('false');
    await (await toggle()).click();
    await program.driver.wait(async () => (await (await toggle()).getAttribute('aria-checked')) === 'true', 10_000);
    const interview = await program.driver.findElement(By.css('.vc-card[aria-label="Interview"]'));
    await program.driver.actions().doubleClick(interview).perform();
    await waitForProject(program, 'Interview');

    program = await start('projects-reopen-on');
    expect(await settled(program)).toBe('editor');
    await waitForProject(program, 'Interview');
    await pressKeys(...kCloseWindowKeys);
    await waitForScreen(program, 'launcher');
    await (await toggle()).click();
    await program.driver.wait(async () => (await (await toggle()).getAttribute('aria-checked')) === 'false', 10_000);

    program = await start('projects-reopen-off');
    expect(await settled(program)).toBe('launcher');
  });
});
