// What scripts/demo shows on a machine without a display: the program driven
// once in a fresh home, each window's page as text, and the screenshots taken.
// Later workflows add their steps here.
import { expect, test } from 'vitest';
import { pageShot } from './fixtures.js';
import { notBlank, useProgram } from './harness.js';

const program = useProgram('demo');

const say = (line: string) => process.stdout.write(`${line}\n`);

test('the program starts with its splash screen', async () => {
  const p = program();
  const pageText: Record<string, string> = {
    splashscreen: 'Edit spoken word by its transcript',
    main: 'No project is open',
  };
  for (const [label, shown] of Object.entries(pageText)) {
    await p.toWindow(label);
    await p.waitForText(shown);
    const text = ((await p.driver.executeScript('return document.body.innerText')) as string)
      .split('\n').filter((line) => line.trim() !== '').join(' / ');
    const visibility = await p.driver.executeScript('return document.visibilityState');
    say(`window "${label}" (${visibility}) shows: ${text}`);
    if (visibility !== 'visible') continue;
    const shot = await pageShot(p, label);
    expect(notBlank(shot.png)).toBe(true);
    say(`screenshot: ${shot.file}`);
  }
});
