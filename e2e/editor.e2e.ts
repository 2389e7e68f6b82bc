// Striking words in the transcript of the Welcome project of a first run, as a
// user does it: a click places the caret, keys go to the window through
// xdotool as a keyboard's do, and the strike shows in the word's own state.
// The strikes outlive a close of the project and its reopening from the
// launcher.
import { By } from 'selenium-webdriver';
import { expect, test } from 'vitest';
import { kCloseWindowKeys, pageShot, pressKeys, settled } from './fixtures.js';
import { type Program, notBlank, useProgram } from './harness.js';

const program = useProgram('editor');

interface WordSeen {
  text: string;
  status: string;
  cutKind: string | null;
}

const word = async (p: Program, index: number): Promise<WordSeen | null> =>
  (await p.driver.executeScript(
    `const el = document.querySelector('.vc-word[data-index="${index}"]');
     return el && { text: el.textContent, status: el.dataset.status, cutKind: el.dataset.cutKind ?? null };`,
  )) as WordSeen | null;

async function waitForStatus(p: Program, indices: number[], status: string): Promise<void> {
  await p.driver.wait(
    async () => {
      for (const i of indices) if ((await word(p, i))?.status !== status) return false;
      return true;
    },
    30_000,
    `words ${indices.join(', ')} never became ${status}`,
  );
}

async function clickWord(p: Program, index: number): Promise<void> {
  await p.driver.findElement(By.css(`.vc-word[data-index="${index}"]`)).click();
}

test('Delete on the first word strikes it; Ctrl+Z restores it and Ctrl+Shift+Z strikes it again', async () => {
  const p = program();
  expect(await settled(p)).toBe('editor');
  await p.driver.wait(async () => (await word(p, 0)) !== null, 60_000, 'the reader never showed the words');
  expect(await word(p, 0)).toEqual({ text: 'Welcome', status: 'kept', cutKind: null });
  await clickWord(p, 0);
  await pressKeys('Delete');
  await waitForStatus(p, [0], 'cut');
  expect(await word(p, 0)).toEqual({ text: 'Welcome', status: 'cut', cutKind: 'struck' });
  const shot = await pageShot(p, 'first-word-struck');
  expect(notBlank(shot.png)).toBe(true);
  await pressKeys('ctrl+z');
  await waitForStatus(p, [0], 'kept');
  await pressKeys('ctrl+shift+z');
  await waitForStatus(p, [0], 'cut');
});

test('Shift+Right twice, then Backspace, strikes three words in one undo step', async () => {
  const p = program();
  await clickWord(p, 4);
  await pressKeys('shift+Right', 'shift+Right', 'BackSpace');
  await waitForStatus(p, [4, 5, 6], 'cut');
  await waitForStatus(p, [3, 7], 'kept');
  await pressKeys('ctrl+z');
  await waitForStatus(p, [4, 5, 6], 'kept');
  await waitForStatus(p, [0], 'cut');
  await pressKeys('ctrl+shift+z');
  await waitForStatus(p, [4, 5, 6], 'cut');
});

test('Space in the reader does not scroll the page', async () => {
  const p = program();
  await clickWord(p, 10);
  await p.driver.executeScript(`
    window.__spaceSeen = [];
    window.addEventListener('keydown', (e) => { if (e.key === ' ') window.__spaceSeen.push(e.defaultPrevented); });`);
  const scrolls = 'return [document.scrollingElement.scrollTop, document.querySelector(".vc-reader").scrollTop]';
  const before = await p.driver.executeScript(scrolls);
  await pressKeys('space');
  expect(await p.driver.executeScript('return window.__spaceSeen')).toEqual([true]);
  expect(await p.driver.executeScript(scrolls)).toEqual(before);
});

test('the strikes are still there when the project is closed and opened again from the launcher', async () => {
  const p = program();
  await pressKeys(...kCloseWindowKeys);
  await p.driver.wait(
    async () => (await p.driver.executeScript('return document.querySelector(".vc-app")?.dataset.screen')) === 'launcher',
    30_000,
    'the launcher never showed',
  );
  await p.driver.wait(
    async () => (await p.driver.executeScript('return document.querySelectorAll(".vc-card").length')) === 1,
    30_000,
    'the launcher never showed the Welcome card',
  );
  await p.driver.actions().doubleClick(await p.driver.findElement(By.css('.vc-card'))).perform();
  await p.driver.wait(async () => (await word(p, 0)) !== null, 60_000, 'the reader never showed the words again');
  await waitForStatus(p, [0, 4, 5, 6], 'cut');
  await waitForStatus(p, [1, 2, 3, 7], 'kept');
});
