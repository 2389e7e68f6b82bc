// What scripts/demo shows on a machine without a display: the program driven
// once in a fresh home, each window's page as text, and the screenshots taken.
// Later workflows add their steps here.
import { expect, test } from 'vitest';
import { pageShot } from './fixtures.js';
import { notBlank, sleep, useProgram } from './harness.js';

const program = useProgram('demo');

const say = (line: string) => process.stdout.write(`${line}\n`);

test('the program starts: its splash hands over to the main window', async () => {
  const p = program();
  await p.toWindow('main');
  await p.waitForText('No project is open');
  for (let tries = 0; tries < 300; ++tries) {
    const visible = await p.driver.executeScript('return document.visibilityState');
    if (visible === 'visible' && (await p.driver.getAllWindowHandles()).length === 1) break;
    await sleep(100);
  }
  const windows = (await p.driver.getAllWindowHandles()).length;
  const text = ((await p.driver.executeScript('return document.body.innerText')) as string)
    .split('\n').filter((line) => line.trim() !== '').join(' / ');
  const visibility = await p.driver.executeScript('return document.visibilityState');
  say(`${windows} window on screen; "main" (${visibility}) shows: ${text}`);
  expect(visibility).toBe('visible');
  const shot = await pageShot(p, 'main');
  expect(notBlank(shot.png)).toBe(true);
  say(`screenshot: ${shot.file}`);
});
