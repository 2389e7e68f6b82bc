// The real front-end in the program: the splash handing over to the main window's page,
// the embedded assets as the page fetches them, and the appearance and
// language the shell preferences give the page.
import { createHash } from 'node:crypto';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { expect, test } from 'vitest';
import { TALK_TEXT, frontendDist, libraryDir, media, pageShot, project, settled } from './fixtures.js';
import { notBlank, sleep, useProgram } from './harness.js';

const program = useProgram('frontend');

const TYPES: Record<string, string> = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.json': 'application/json',
};

function distFiles(dir = frontendDist): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const file = path.join(dir, entry.name);
    return entry.isDirectory() ? distFiles(file) : [file];
  });
}

test('main holds the application with the title and one root', async () => {
  const p = program();
  await settled(p);
  expect(await p.driver.getTitle()).toBe('Vellumcast — transcript editor spike');
  expect(await p.driver.executeScript('return document.querySelectorAll("#root").length')).toBe(1);
});

test('the splash closes and main is shown', async () => {
  const p = program();
  await p.toWindow('main');
  for (let tries = 0; tries < 300; ++tries) {
    const visible = await p.driver.executeScript('return document.visibilityState');
    if (visible === 'visible' && (await p.driver.getAllWindowHandles()).length === 1) break;
    await sleep(100);
  }
  expect(await p.driver.getAllWindowHandles()).toHaveLength(1);
  expect(await p.driver.executeScript('return document.visibilityState')).toBe('visible');
  const main = await pageShot(p, 'main');
  expect(notBlank(main.png)).toBe(true);
});

test('every file of the build is served from vc://app with its bytes and type', async () => {
  const p = program();
  await p.toWindow('main');
  const files = distFiles();
  expect(files.length).toBeGreaterThan(10);
  const paths = files.map((file) => `/${path.relative(frontendDist, file).split(path.sep).join('/')}`);
  const served = (await p.driver.executeAsyncScript(
    `const [paths, done] = arguments;
     Promise.all(paths.map(async (path) => {
       const response = await fetch('vc://app' + path);
       const digest = await crypto.subtle.digest('SHA-256', await response.arrayBuffer());
       const hex = Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
       return { path, status: response.status, type: response.headers.get('content-type'), sha256: hex };
     })).then(done, (error) => done(String(error)));`,
    paths,
  )) as { path: string; status: number; type: string; sha256: string }[];
  expect(served).toEqual(
    files.map((file, i) => ({
      path: paths[i],
      status: 200,
      type: TYPES[path.extname(file)],
      sha256: createHash('sha256').update(readFileSync(file)).digest('hex'),
    })),
  );
});

test('the web view gives each appearance its colours', async () => {
  const p = program();
  await p.toWindow('main');
  const colours = await p.driver.executeScript(`
    const root = document.documentElement;
    const colours = {};
    for (const theme of ['daylight', 'studio']) {
      root.dataset.theme = theme;
      colours[theme] = getComputedStyle(root).getPropertyValue('--bg').trim();
    }
    root.dataset.theme = 'studio';
    return colours;`);
  expect(colours).toEqual({ daylight: '#f7f5f0', studio: '#15171b' });
  const shot = await pageShot(p, 'main-studio');
  expect(notBlank(shot.png)).toBe(true);
});

test('after studio and French are chosen, a reload is dark and in French', async () => {
  const p = program();
  await p.toWindow('main');
  await p.invoke('set_ui_theme', { theme: 'studio' });
  await p.invoke('set_ui_language', { language: 'fr' });
  await p.driver.navigate().refresh();
  await p.waitForText('Projets');  // the launcher: the Welcome project is offered once
  const background = await p.driver.executeScript(
    'return getComputedStyle(document.documentElement).getPropertyValue("--bg").trim()',
  );
  expect(background).toBe('#15171b');
  expect(await p.driver.executeScript('return document.documentElement.lang')).toBe('fr');
  const shot = await pageShot(p, 'studio-fr');
  expect(notBlank(shot.png)).toBe(true);
});

test('the shared fixtures: media made once, a project written into the library folder', async () => {
  const p = program();
  const { wav, mp4 } = media();
  expect(readFileSync(wav).subarray(0, 4).toString()).toBe('RIFF');
  expect(readFileSync(mp4).subarray(4, 8).toString()).toBe('ftyp');
  expect(media()).toEqual({ wav, mp4 });
  const words = TALK_TEXT.split(' ').map((text, i) => ({
    text,
    start: { num: i * 300, den: 1000 },
    end: { num: i * 300 + 250, den: 1000 },
  }));
  const file = project(p, 'talk', { media: mp4, duration_micros: 4_000_000, has_video: true, words });
  expect(path.dirname(file)).toBe(libraryDir(p));
  expect(readFileSync(file).subarray(0, 15).toString()).toBe('SQLite format 3');
});
