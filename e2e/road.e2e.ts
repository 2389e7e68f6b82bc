// The ipc road from the page: a request's envelope, and an interrupt after an
// edit ending the program cleanly with the project's log folded in.
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, describe, expect, test } from 'vitest';
import { settled } from './fixtures.js';
import { processTable, programPath, sleep, useProgram } from './harness.js';

// The program under a shell that writes its pid, then its exit status.
const wrapperDir = mkdtempSync(path.join(tmpdir(), 'vc-e2e-road-'));
const pidFile = path.join(wrapperDir, 'pid');
const statusFile = path.join(wrapperDir, 'status');
const wrapper = path.join(wrapperDir, 'vellumcast');
writeFileSync(wrapper, `#!/bin/sh
"${programPath}" "$@" &
echo $! > "${pidFile}"
wait $!
echo $? > "${statusFile}"
`);
chmodSync(wrapper, 0o755);
afterAll(() => rmSync(wrapperDir, { recursive: true, force: true }));

const program = useProgram('road', { binary: wrapper });

describe('the ipc road', () => {
  test("the page's ipc invoke of getUndoState resolves with the envelope object", async () => {
    const p = program();
    await settled(p);  // on the Welcome project of a first run
    await p.invoke('ipc', { request: { id: 0, op: 'closeProject' } });
    expect(await p.invoke('ipc', { request: { id: 1, op: 'getUndoState' } })).toEqual({
      id: 1,
      status: 'err',
      error: { code: 'no_project_open', message: 'no project is open' },
    });
  });

  test('SIGINT after an edit ends the program with status 0 and leaves no -wal behind', async () => {
    const p = program();
    await settled(p);
    const project = path.join(p.home, 'Documents', 'talk.vellumcast');
    expect(await p.invoke('ipc', { request: { id: 2, op: 'newProject', path: project } }))
      .toMatchObject({ id: 2, status: 'ok' });
    expect(await p.invoke('ipc', { request: { id: 3, op: 'setCrossfadeDuration', millis: 200 } }))
      .toMatchObject({ id: 3, status: 'ok' });
    const pid = Number(readFileSync(pidFile, 'utf8'));
    process.kill(pid, 'SIGINT');
    // The cap only stops a hang.
    for (let tries = 0; tries < 600 && processTable().has(pid); ++tries) await sleep(100);
    for (let tries = 0; tries < 100; ++tries) {
      try {
        readFileSync(statusFile);
        break;
      } catch {
        await sleep(100);
      }
    }
    expect(readFileSync(statusFile, 'utf8').trim()).toBe('0');
    // Folded into the project: empty, or gone with the last connection.
    const wal = `${project}-wal`;
    expect(existsSync(wal) ? statSync(wal).size : 0).toBe(0);
    expect(statSync(project).size).toBeGreaterThan(0);
  });
});
