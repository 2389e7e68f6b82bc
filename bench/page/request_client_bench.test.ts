// The request client's own cost per request, in the real page: 1,000
// sequential requests through the client against 1,000 bare
// window.__vc.invoke("ipc", ...) calls, in the same page and run, in
// alternating rounds. getTimeline with no project open stands for a cheap
// request (the client has no row for getUndoState, which the page never sends).
// Goal: the client at most 1.1x the bare calls.
//
// Run by hand, from the repository after a release build and scripts/setup:
//   xvfb-run -a node e2e/node_modules/vitest/vitest.mjs run --root bench/page --globals \
//     --testTimeout 600000
import { startProgram } from '../../e2e/harness.js';
import { pageScript } from './bundle.js';

// The client as the page's bundle has it, as one script that sets window.VcBench.
const clientScript = () => pageScript('frontend/src/bridge/requests.ts', 'VcBench');

test('the request client against bare invokes', async () => {
  const program = await startProgram({ name: 'request-client-bench' });
  try {
    await program.toWindow('main');
    await program.waitForText('Welcome');  // a first run opens the Welcome project
    await program.driver.executeScript(await clientScript());
    await program.driver.manage().setTimeouts({ script: 600_000 });
    // Calls alternate one by one, so that the machine's load drifts alike for both.
    const figures = (await program.driver.executeAsyncScript(`
      const done = arguments[0];
      const client = new window.VcBench.RequestClient({ enabled: () => false, report() {} });
      let id = 1_000_000;
      const bare = () => window.__vc.invoke('ipc', { request: { id: id++, op: 'getTimeline' } });
      const viaClient = () => client.request('getTimeline', {});
      const time = async (call) => { const start = performance.now(); await call(); return performance.now() - start; };
      (async () => {
        for (let i = 0; i < 100; ++i) { await bare(); await viaClient(); }
        const rounds = [];
        for (let round = 0; round < 5; ++round) {
          let bareMs = 0, clientMs = 0;
          for (let i = 0; i < 1000; ++i) {
            // Each goes first every other time: the call after another waits on what that one left behind.
            if (i % 2 === 0) { bareMs += await time(bare); clientMs += await time(viaClient); }
            else { clientMs += await time(viaClient); bareMs += await time(bare); }
          }
          rounds.push({ bare_ms: Math.round(bareMs), client_ms: Math.round(clientMs) });
        }
        client.dispose();
        return { rounds };
      })().then(done, (error) => done({ error: String(error) }));`)) as { rounds: { bare_ms: number; client_ms: number }[]; error?: string };
    if (figures.error) throw new Error(figures.error);
    const ratios = figures.rounds.map((r) => r.client_ms / r.bare_ms).sort((a, b) => a - b);
    const median = ratios[Math.floor(ratios.length / 2)]!;
    console.log(`1,000 getTimeline per round: client / bare median ${median.toFixed(3)} (goal <= 1.1)`);
    console.log(JSON.stringify(figures.rounds));
  } finally {
    await program.stop();
  }
});
