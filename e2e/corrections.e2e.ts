// Corrections on the Welcome project of a first run, as a user makes them: a
// double-click correction and its undo, a Correct all pass with the term-list
// offer, the launcher's card after an edit, the corrections after a reopen,
// and Ctrl+N through the native menu's accelerator.
import { existsSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { PNG } from 'pngjs';
import { By, type WebElement } from 'selenium-webdriver';
import { expect, test } from 'vitest';
import { kCloseWindowKeys, libraryDir, pageShot, pressKeys, settled } from './fixtures.js';
import { type Program, outputDir, sleep, useProgram } from './harness.js';

const program = useProgram('corrections');

const wordText = async (p: Program, index: number): Promise<string | null> =>
  (await p.driver.executeScript(
    `return document.querySelector('.vc-word[data-index="${index}"]')?.textContent ?? null;`,
  )) as string | null;

async function waitForText(p: Program, index: number, text: string): Promise<void> {
  await p.driver.wait(async () => (await wordText(p, index)) === text, 30_000, `word ${index} never read "${text}"`);
}

const wordEl = (p: Program, index: number) => p.driver.findElement(By.css(`.vc-word[data-index="${index}"]`));

// A screenshot of one element: its rectangle cut out of the window's.
async function elementShot(p: Program, element: WebElement, step: string): Promise<void> {
  const { png } = await pageShot(p, step);
  const r = await element.getRect();
  const x = Math.max(0, Math.floor(r.x));
  const y = Math.max(0, Math.floor(r.y));
  const width = Math.min(png.width - x, Math.ceil(r.width));
  const height = Math.min(png.height - y, Math.ceil(r.height));
  const cut = new PNG({ width, height });
  PNG.bitblt(png, cut, x, y, width, height, 0, 0);
  writeFileSync(path.join(outputDir, 'screenshots', `corrections-${step}-element.png`), PNG.sync.write(cut));
}

async function waitForScreen(p: Program, screen: string): Promise<void> {
  await p.driver.wait(
    async () => (await p.driver.executeScript('return document.querySelector(".vc-app")?.dataset.screen')) === screen,
    30_000,
    `the ${screen} never showed`,
  );
}

// A loaded machine may deliver WebDriver's two clicks too far apart to make a
// double-click, so it is sent again until what it opens is there.
async function doubleClickUntil(p: Program, target: () => Promise<WebElement>, done: () => Promise<boolean>, what: string) {
  for (let attempt = 0; attempt < 6; attempt++) {
    // Once the first one has taken (the target gone), only the waiting goes on.
    const element = await target().catch(() => null);
    if (element) await p.driver.actions().doubleClick(element).perform().catch(() => undefined);
    try {
      await p.driver.wait(done, 10_000);
      return;
    } catch {
      // Not yet: try again.
    }
  }
  throw new Error(what);
}

const setMode = async (p: Program, mode: 'cut' | 'correct') =>
  (await p.driver.findElement(By.css(`.vc-reader-mode [data-mode="${mode}"]`))).click();

test('a double-click correction shows at once, and Ctrl+Z takes it back', async () => {
  const p = program();
  expect(await settled(p)).toBe('editor');
  await p.driver.wait(async () => (await wordText(p, 4)) === 'short', 60_000, 'the reader never showed the words');
  await setMode(p, 'correct');
  await doubleClickUntil(p, () => wordEl(p, 4),
    async () => (await p.driver.findElements(By.css('.vc-correction-field:focus'))).length === 1, 'no field opened on the word');
  // Typed as a keyboard types, through the X server.
  await pressKeys('ctrl+a', 'b', 'r', 'i', 'e', 'f', 'Return');
  await waitForText(p, 4, 'brief');
  expect(await (await wordEl(p, 4)).getAttribute('data-corrected')).toBe('true');
  await pressKeys('ctrl+z');
  await waitForText(p, 4, 'short');
  await pressKeys('ctrl+shift+z');
  await waitForText(p, 4, 'brief');
});

test('Correct all corrects both places of a word, and the offer adds it to the term list', async () => {
  const p = program();
  const card = await p.driver.findElement(By.css('.vc-panel-card[data-card="correctAll"]'));
  await card.findElement(By.css('input[type="text"]')).sendKeys('recording');
  await card.findElements(By.css('input[type="text"]')).then((inputs) => inputs[1]!.sendKeys('Footage'));
  await p.driver.wait(async () => (await card.findElements(By.css('.vc-card-list li'))).length === 2, 10_000,
    'the card never listed two matches');
  await elementShot(p, card, 'card');
  const recorded = (await p.driver.executeScript(`
    return [...document.querySelectorAll('.vc-word')].filter((w) => w.textContent.startsWith('recording')).map((w) => Number(w.dataset.index));`)) as number[];
  expect(recorded).toHaveLength(2);
  await card.findElement(By.xpath('.//button[text()="Replace all"]')).click();
  await p.driver.wait(async () => (await card.getText()).includes('Places corrected: 2'), 30_000, 'the pass never finished');
  expect([await wordText(p, recorded[0]!), await wordText(p, recorded[1]!)]).toEqual(['Footage.', 'Footage']);
  const toast = await p.driver.wait(async () => (await p.driver.findElements(By.css('.vc-toast')))[0], 10_000, 'no offer showed');
  // The pointer on the toast holds it open.
  await p.driver.actions().move({ origin: toast }).perform();
  expect(await toast.getText()).toContain('Also transcribe “Footage” right next time?');
  await elementShot(p, toast, 'offer');
  await toast.findElement(By.css('.vc-toast-action')).click();
  await p.driver.wait(async () => {
    const reply = (await p.invoke('ipc', { request: { id: 9_000_001, op: 'getHotwords' } })) as { payload?: { terms?: string | null } };
    return reply.payload?.terms === 'Footage';
  }, 30_000, 'getHotwords never gave the term');
});

test('the launcher shows the new opening words after an edit, and a reopen shows the corrections', async () => {
  const p = program();
  await setMode(p, 'cut');
  await (await wordEl(p, 0)).click();
  await pressKeys('Delete');
  await p.driver.wait(async () => (await (await wordEl(p, 0)).getAttribute('data-status')) === 'cut', 30_000, 'no strike');
  await pressKeys(...kCloseWindowKeys);
  await waitForScreen(p, 'launcher');
  await p.driver.wait(
    async () => ((await p.driver.executeScript('return document.querySelector(".vc-card-words")?.textContent ?? ""')) as string)
      .startsWith('to Vellumcast. This brief project'),
    30_000,
    'the launcher card never showed the new opening words',
  );
  await pageShot(p, 'launcher');
  await doubleClickUntil(p, () => p.driver.findElement(By.css('.vc-card')),
    async () => (await wordText(p, 4)) !== null, 'the reader never showed the words again');
  expect(await wordText(p, 4)).toBe('brief');
  expect(await p.driver.executeScript(
    `return [...document.querySelectorAll('.vc-word')].filter((w) => w.textContent.startsWith('Footage')).length`)).toBe(2);
});

test('Ctrl+N through the native menu opens one new project', async () => {
  const p = program();
  await pressKeys('ctrl+n');
  await p.driver.wait(
    async () => /^Untitled/.test(await p.driver.findElement(By.css('.vc-topbar-project')).getText().catch(() => '')),
    30_000,
    'Ctrl+N opened no project',
  );
  await waitForScreen(p, 'editor');
  // A second run would have made "Untitled 2" and shown it.
  await sleep(3000);
  expect(await p.driver.findElement(By.css('.vc-topbar-project')).getText()).toBe('Untitled');
  expect(existsSync(path.join(libraryDir(p), 'Untitled 2.vellumcast'))).toBe(false);
});
