// "#bench=N": N awaited echo round trips, timed on the native side by the
// arrival of each "bench_tick", then "bench_done"; "#bench-raw=N" the same with
// a 1 MiB raw reply ("bench_raw_tick"). "#bench-frames=N": a channel receives
// N frames from "bench_frames", and "bench_frames_done" follows the last.
document.getElementById('ready').dataset.shim = typeof window.__vc;
const bench = /^#(bench|bench-raw|bench-frames)=(\d+)$/.exec(location.hash);
if (bench) {
  const count = Number(bench[2]);
  const trips = async (tick) => {
    for (let i = 0; i < count; i++) await window.__vc.invoke(tick, {});
    await window.__vc.invoke('bench_done', {});
  };
  if (bench[1] === 'bench') trips('bench_tick');
  if (bench[1] === 'bench-raw') trips('bench_raw_tick');
  if (bench[1] === 'bench-frames') {
    const channel = new window.__vc.Channel();
    let received = 0;
    // Released as the preview releases each frame it has drawn.
    channel.onmessage = (message) => {
      message.transfer(0);
      if (++received === count) window.__vc.invoke('bench_frames_done', {count});
    };
    window.__vc.invoke('bench_frames', {channel, count});
  }
}
