// "#bench=N": N awaited echo round trips, timed on the native side by the
// arrival of each "bench_tick", then "bench_done".
document.getElementById('ready').dataset.shim = typeof window.__vc;
const bench = /^#bench=(\d+)$/.exec(location.hash);
if (bench) {
  (async () => {
    for (let i = 0; i < Number(bench[1]); i++) await window.__vc.invoke('bench_tick', {});
    await window.__vc.invoke('bench_done', {});
  })();
}
