// Start-up: the splash handing over to the main window, the page's crash reports, and
// an interrupt, a terminate or a hang-up ending the program cleanly.
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, test } from 'vitest';
import {
  descendants, freshHome, notBlank, programArgs, programPath, removeHome, running, sleep, useProgram,
} from './harness.js';
import { pageShot } from './fixtures.js';

const program = useProgram('startup');

// The X window of that title and size, and its motif hints as xprop shows them.
function x11Window(title: string, size: string): { id: string; hints: string; mapped: boolean } {
  const tree = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
  const line = tree.split('\n').find((l) => l.includes(`"${title}"`) && l.includes(` ${size}+`));
  if (!line) throw new Error(`no X window "${title}" of ${size} in:\n${tree}`);
  const id = line.trim().split(' ')[0];
  const hints = execFileSync('xprop', ['-id', id, '_MOTIF_WM_HINTS'], { encoding: 'utf8' });
  const info = execFileSync('xwininfo', ['-id', id], { encoding: 'utf8' });
  return { id, hints: hints.trim(), mapped: info.includes('Map State: IsViewable') };
}

describe('start-up', () => {
  test('the splash reports the page ready: only main is left on screen, shown and focused', async () => {
    const p = program();
    await p.toWindow('main');
    for (let tries = 0; tries < 300; ++tries) {
      const visible = await p.driver.executeScript('return document.visibilityState');
      if (visible === 'visible' && (await p.driver.getAllWindowHandles()).length === 1) break;
      await sleep(100);
    }
    expect(await p.driver.getAllWindowHandles()).toHaveLength(1);
    expect(await p.driver.executeScript('return document.visibilityState')).toBe('visible');
    expect(await p.driver.executeScript('return document.hasFocus()')).toBe(true);
    expect(x11Window('Vellumcast', '1152x720').mapped).toBe(true);
    const splashShown = (() => {
      try {
        return x11Window('Vellumcast', '480x360').mapped;
      } catch {
        return false;  // gone
      }
    })();
    expect(splashShown).toBe(false);
    // Retaken until painted: the window can be mapped a moment before its first frame.
    const shot = await pageShot(p, 'ready');
    expect(shot.png.width).toBe(1152);  // the page, below the menu bar
    expect(notBlank(shot.png)).toBe(true);
    // Called again with the splash gone, it still answers null.
    expect(await p.invoke('set_complete')).toBeNull();
  });

  test('each frame channel the page opens starts a generation; acknowledgements answer null', async () => {
    const p = program();
    await p.toWindow('main');
    const answers = await p.driver.executeAsyncScript(`
      const done = arguments[0];
      (async () => {
        const first = await window.__vc.invoke('open_frame_channel', { channel: new window.__vc.Channel() });
        const second = await window.__vc.invoke('open_frame_channel', { channel: new window.__vc.Channel() });
        const ack = await window.__vc.invoke('frame_ack', { generation: first, received: 3 });
        const refused = await window.__vc.invoke('frame_ack', { generation: -1, received: 0 })
          .then(() => 'resolved', (error) => String(error));
        return { first, second, ack, refused };
      })().then(done, (error) => done({ error: String(error) }));`);
    expect(answers).toEqual({
      first: 1,
      second: 2,
      ack: null,
      refused: 'invalid args `generation` for command `frame_ack`: invalid value: integer `-1`, expected u64',
    });
  });

  test('crash.envelope from the page writes one report in the home', async () => {
    const p = program();
    await p.toWindow('main');
    expect(await p.invoke('crash.envelope', { level: 'error', message: 'from the page', tags: { t: '1' } }))
      .toBeNull();
    const folder = path.join(p.home, '.local/state/vellumcast/Crashes');
    const reports = readdirSync(folder).filter((name) => name.endsWith('.json'));
    expect(reports).toHaveLength(1);
    const report = JSON.parse(readFileSync(path.join(folder, reports[0]), 'utf8'));
    expect(report).toMatchObject({ kind: 'event', level: 'error', message: 'from the page', tags: { t: '1' } });
  });

  test('updater.check finds no update in a build without a release feed', async () => {
    const p = program();
    await p.toWindow('main');
    expect(await p.invoke('updater.check')).toBeNull();
    await expect(p.invoke('updater.download')).rejects.toThrow('updates are not configured in this build');
  });
});

// SIGHUP, SIGINT and SIGTERM as bits of a /proc status mask.
const kInterruptBits = (1n << 0n) | (1n << 1n) | (1n << 14n);

describe.each(['SIGINT', 'SIGTERM', 'SIGHUP'] as const)('%s', (signal) => {
  test('ends the program with status 0 and takes its web processes with it', async () => {
    const { home, env } = freshHome();
    const child = spawn(programPath, programArgs(), { env, stdio: ['ignore', 'ignore', 'pipe'] });
    try {
      let stderr = '';
      child.stderr.on('data', (chunk) => { stderr += chunk; });
      const exited = new Promise<number | string | null>((resolve) => {
        child.on('exit', (code, killed) => resolve(killed ?? code));
      });
      // The web process starts once the windows are built, after the handlers are in.
      let web: number[] = [];
      for (let tries = 0; tries < 600 && web.length === 0; ++tries) {
        await sleep(100);
        web = descendants(child.pid!).filter((d) => d.name.startsWith('WebKitWebProces')).map((d) => d.pid);
      }
      expect(web.length, stderr).toBeGreaterThan(0);
      for (const direct of descendants(child.pid!).filter((d) => d.parent === child.pid)) {
        const status = readFileSync(`/proc/${direct.pid}/status`, 'utf8');
        const blocked = BigInt(`0x${/SigBlk:\s*([0-9a-f]+)/.exec(status)![1]}`);
        expect(blocked & kInterruptBits, `${direct.name} blocks ${blocked.toString(16)}`).toBe(0n);
      }
      const sent = Date.now();
      child.kill(signal);
      const status = await Promise.race([exited, sleep(5_000).then(() => 'still running')]);
      expect(status, stderr).toBe(0);
      expect(Date.now() - sent).toBeLessThan(5_000);
      // They go as their connection to the program closes, and may stay defunct
      // for a second or so until reaped; the cap only stops a hang.
      await sleep(1_500);
      for (let tries = 0; tries < 300 && web.some(running); ++tries) await sleep(100);
      expect(web.filter(running)).toEqual([]);
    } finally {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
      await removeHome(home);
    }
  });
});
