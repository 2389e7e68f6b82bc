// The one harness of the end-to-end tests: the built program (VC_PROGRAM)
// started by WebKitWebDriver in a fresh home, every test a first run, and
// helpers to reach its windows and pages. Nothing is installed or fetched.
//
//   const program = useProgram('startup');      // one driver and session per file
//   test('...', async () => {
//     const p = program();
//     await p.toWindow('main');
//     await p.waitForText('Projects');
//     expect(notBlank((await p.shot('main')).png)).toBe(true);
//   });
import { type ChildProcess, spawn } from 'node:child_process';
import {
  closeSync, mkdirSync, mkdtempSync, openSync, readFileSync, readdirSync, rmSync, writeFileSync,
} from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { PNG } from 'pngjs';
import { Builder, By, Capabilities, type Locator, type WebDriver, error as error_ } from 'selenium-webdriver';
import { afterAll, afterEach, beforeAll } from 'vitest';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const programPath = process.env.VC_PROGRAM ?? path.join(repo, 'build/release/shell/vellumcast');
export const outputDir = process.env.VC_E2E_OUT ?? path.join(repo, 'build/release/e2e');

export interface StartOptions {
  name: string;  // names the log and the screenshots
  args?: string[];
  binary?: string;  // in place of the program, as a wrapper of it
  dialogAnswers?: string;  // a file for --dialog-answers
  env?: Record<string, string>;
  // A home made by freshHome() and filled beforehand, kept after stop() so
  // that the program can start again in it; a fresh one otherwise.
  home?: { home: string; env: NodeJS.ProcessEnv };
}

export interface Shot {
  file: string;
  png: PNG;
}

export interface Program {
  driver: WebDriver;
  home: string;
  log: string;  // the driver's stderr, and the program's
  toWindow(label: string): Promise<string>;
  invoke(command: string, args?: unknown): Promise<unknown>;
  waitForText(text: string, timeoutMs?: number): Promise<void>;
  keys(...keys: string[]): Promise<void>;
  shot(step: string): Promise<Shot>;
  stop(): Promise<void>;
}

// A fresh home with the XDG folders in it and a documents folder, as on a desktop.
export function freshHome(): { home: string; env: NodeJS.ProcessEnv } {
  const home = mkdtempSync(path.join(tmpdir(), 'vc-e2e-'));
  const config = path.join(home, '.config');
  mkdirSync(config, { recursive: true });
  mkdirSync(path.join(home, 'Documents'));
  writeFileSync(path.join(config, 'user-dirs.dirs'), 'XDG_DOCUMENTS_DIR="$HOME/Documents"\n');
  return {
    home,
    env: {
      ...process.env,
      HOME: home,
      XDG_CONFIG_HOME: config,
      XDG_DATA_HOME: path.join(home, '.local/share'),
      XDG_STATE_HOME: path.join(home, '.local/state'),
      XDG_CACHE_HOME: path.join(home, '.cache'),
      // A web process outliving the program must not still be writing into
      // the home as it is removed.
      MESA_SHADER_CACHE_DISABLE: 'true',
    },
  };
}

// The processes that run in `home`. The program's helpers (its network
// process, which may start late) can outlive it for a moment and still write
// their caches there.
function processesIn(home: string): number[] {
  return pids().filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').includes(`HOME=${home}`);
    } catch {
      return false; // gone meanwhile
    }
  });
}

// Once nothing runs in it any more; the wait only stops a hang.
export async function removeHome(home: string): Promise<void> {
  for (let tries = 0; tries < 300 && processesIn(home).length > 0; ++tries) await sleep(100);
  rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
}

// The program's own switches for a test run.
export function programArgs(extra: string[] = []): string[] {
  return process.env.VC_HOST_NO_SANDBOX === '1' ? [...extra, '--no-sandbox'] : extra;
}

async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as net.AddressInfo;
      server.close(() => resolve(port));
    });
  });
}

export const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

// True once the driver answers, false if it exited first.
async function driverAnswers(url: string, driver: ChildProcess): Promise<boolean> {
  for (let tries = 0; tries < 6000; ++tries) {
    if (driver.exitCode !== null) return false;
    try {
      if ((await fetch(`${url}/status`)).ok) return true;
    } catch {
      // not listening yet
    }
    await sleep(50);
  }
  throw new Error(`WebKitWebDriver did not answer at ${url}`);
}

// A port taken between freePort() and the driver's bind (another test's
// connection may get it) ends the driver; it then starts on another port.
async function startDriver(env: NodeJS.ProcessEnv, log: string): Promise<{ server: ChildProcess; url: string }> {
  for (let attempt = 0; attempt < 5; ++attempt) {
    const port = await freePort();
    const logFile = openSync(log, 'a');
    const server = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', logFile, logFile] });
    closeSync(logFile);
    const url = `http://127.0.0.1:${port}`;
    if (await driverAnswers(url, server)) return { server, url };
  }
  throw new Error('WebKitWebDriver exited on every port tried');
}

export async function startProgram(options: StartOptions): Promise<Program> {
  const { home, env } = options.home ?? freshHome();
  const logs = path.join(outputDir, 'logs');
  mkdirSync(logs, { recursive: true });
  const log = path.join(logs, `${options.name}.log`);
  writeFileSync(log, '');
  const { server, url } = await startDriver({ ...env, ...options.env }, log);
  const args = ['--automation', ...(options.args ?? [])];
  if (options.dialogAnswers) args.push('--dialog-answers', options.dialogAnswers);
  const capabilities = new Capabilities({
    browserName: 'vellumcast',
    'webkitgtk:browserOptions': { binary: options.binary ?? programPath, args: programArgs(args) },
  });
  const driver = await new Builder()
    .disableEnvironmentOverrides()
    .usingServer(url)
    .withCapabilities(capabilities)
    .build();
  retrySearchesOverStaleNodes(driver);

  const label = async (): Promise<string | null> =>
    driver.executeScript('return new URLSearchParams(location.search).get("window")');
  const program: Program = {
    driver,
    home,
    log,
    // Automation views are the session's window handles; the page's address names its window.
    async toWindow(wanted) {
      for (let tries = 0; tries < 300; ++tries) {
        for (const handle of await driver.getAllWindowHandles()) {
          try {
            await driver.switchTo().window(handle);
            if ((await label()) === wanted) return handle;
          } catch (error) {
            // The splash may close between the listing and the switch.
            if (!(error instanceof Error) || error.name !== 'NoSuchWindowError') throw error;
          }
        }
        await sleep(100);
      }
      throw new Error(`no window ${wanted}`);
    },
    async invoke(command, commandArgs = {}) {
      const answer = (await driver.executeAsyncScript(
        `const [command, args, done] = arguments;
         window.__vc.invoke(command, args).then(
           (value) => done({ value: value === undefined ? null : value }),
           (error) => done({ error: typeof error === 'string' ? error : JSON.stringify(error) }));`,
        command, commandArgs)) as { value?: unknown; error?: string };
      if (answer.error !== undefined) throw new Error(`${command}: ${answer.error}`);
      return answer.value;
    },
    async waitForText(text, timeoutMs = 30_000) {
      await driver.wait(async () => {
        const body = await driver.findElement(By.css('body')).getText();
        return body.includes(text);
      }, timeoutMs, `the page never showed "${text}"`);
    },
    async keys(...keys) {
      await driver.actions().sendKeys(...keys).perform();
    },
    async shot(step) {
      const file = path.join(outputDir, 'screenshots', `${options.name}-${step}.png`);
      mkdirSync(path.dirname(file), { recursive: true });
      const bytes = Buffer.from(await driver.takeScreenshot(), 'base64');
      writeFileSync(file, bytes);
      return { file, png: PNG.sync.read(bytes) };
    },
    async stop() {
      await driver.quit().catch(() => {});
      if (server.exitCode === null) {
        const ended = new Promise((resolve) => server.once('exit', resolve));
        server.kill('SIGTERM');
        await ended;
      }
      if (!options.home) await removeHome(home);
    },
  };
  return program;
}

// How many elements of the page match `selector`, counted in the page, so that
// no element handle is taken that a re-render could leave stale.
export function count(program: Program, selector: string): Promise<number> {
  return program.driver.executeScript('return document.querySelectorAll(arguments[0]).length', selector) as Promise<number>;
}

// WebKitWebDriver may answer a search of the page with "stale element" when
// the page re-renders under it; the same search a moment later finds what the
// page shows. Any other failure, or a fifth stale answer, stands.
function retrySearchesOverStaleNodes(driver: WebDriver): void {
  const retried = <T>(search: (locator: Locator) => Promise<T>) => async (locator: Locator): Promise<T> => {
    for (let tries = 1; ; ++tries) {
      try {
        return await search(locator);
      } catch (error) {
        if (!(error instanceof error_.StaleElementReferenceError) || tries === 5) throw error;
        await sleep(50);
      }
    }
  };
  driver.findElements = retried(driver.findElements.bind(driver));
}

// The log's last lines, for a failure seen only in a CI run's output.
function logTail(log: string, lines = 40): string {
  try {
    return readFileSync(log, 'utf8').trimEnd().split('\n').slice(-lines).join('\n');
  } catch (error) {
    return `(unreadable: ${String(error)})`;
  }
}

// One program for the test file: started before its first test, stopped after
// the last; a failed test leaves a screenshot of the window it was in.
export function useProgram(name: string, options: Omit<StartOptions, 'name'> = {}): () => Program {
  let program: Program | undefined;
  beforeAll(async () => {
    program = await startProgram({ ...options, name });
  });
  afterEach(async (context) => {
    if (context.task.result?.state !== 'fail' || !program) return;
    const failed = await program.shot(`${context.task.name.replace(/\W+/g, '-')}-failed`).catch(() => null);
    if (failed) console.error(`screenshot of the failure: ${failed.file}`);
    console.error(`the program's log: ${program.log}\n${logTail(program.log)}`);
  });
  afterAll(async () => {
    await program?.stop();
  });
  return () => {
    if (!program) throw new Error('the program is not started');
    return program;
  };
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

// More than one colour in the region (the whole picture by default).
export function notBlank(png: PNG, rect: Rect = { x: 0, y: 0, width: png.width, height: png.height }): boolean {
  let first: number | undefined;
  for (let y = rect.y; y < rect.y + rect.height; ++y) {
    for (let x = rect.x; x < rect.x + rect.width; ++x) {
      const colour = png.data.readUInt32BE((y * png.width + x) * 4);
      if (first === undefined) first = colour;
      else if (colour !== first) return true;
    }
  }
  return false;
}

// Processes by pid: their parent and short name, from /proc.
// The pids in /proc now.
function pids(): number[] {
  return readdirSync('/proc').filter((entry) => /^\d+$/.test(entry)).map(Number);
}

export function processTable(): Map<number, { parent: number; name: string; state: string }> {
  const table = new Map<number, { parent: number; name: string; state: string }>();
  for (const pid of pids()) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      const [state, parent] = stat.slice(close + 2).split(' ');
      table.set(pid, { parent: Number(parent), name: stat.slice(stat.indexOf('(') + 1, close), state });
    } catch {
      // gone meanwhile
    }
  }
  return table;
}

// The process's descendants, nearest first.
export function descendants(pid: number): { pid: number; parent: number; name: string }[] {
  const table = processTable();
  const found: { pid: number; parent: number; name: string }[] = [];
  const pending = [pid];
  while (pending.length > 0) {
    const parent = pending.shift()!;
    for (const [child, info] of table) {
      if (info.parent !== parent) continue;
      found.push({ pid: child, parent, name: info.name });
      pending.push(child);
    }
  }
  return found;
}

// A process that is there and not a zombie.
export function running(pid: number): boolean {
  const info = processTable().get(pid);
  return info !== undefined && info.state !== 'Z';
}
