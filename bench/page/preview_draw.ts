// The in-page half of the preview drawing benchmark (preview_draw_bench.test.ts):
// the page's draw.ts as a script, and the measurement run inside the page.
import { pageScript } from './bundle.js';

// draw.ts as the page's bundle has it, and the shader, as one script that sets window.VcDraw.
export const drawScript = () => pageScript('bench/page/draw_entry.ts', 'VcDraw');

// Runs in the page: {way: {median_ms, mean_ms, max_ms}}, and how far the
// shader's pixels stray from the loop's (the largest difference of a channel
// over a grid of points of one frame).
export const kMeasure = `
  const done = arguments[0];
  const W = 1280, H = 720, N = 300;
  const header = (format) => ({ seq: 0, width: W, height: H, stride: format === 'rgba8' ? W * 4 : W, format,
    color_space: 'bt709', range: 'limited', output_pts_num: 0, output_pts_den: 1, is_opaque: true });
  // A few distinct frames, cycled: smooth gradients that move from frame to frame.
  const frames = (format) => Array.from({ length: 8 }, (_, k) => {
    const size = format === 'rgba8' ? W * H * 4 : W * H * 3 / 2;
    const pixels = new Uint8Array(size);
    for (let i = 0; i < size; ++i) pixels[i] = ((i % W) / 8 + (i / W | 0) / 4 + k * 9) & 255;
    return { header: header(format), pixels };
  });
  // The card's frame box, as the side panel draws it.
  const card = () => {
    const box = document.createElement('div');
    box.className = 'vc-video-frame';
    box.style.cssText = 'position:fixed;left:0;top:0;width:320px;z-index:99999';
    const canvas = document.createElement('canvas');
    canvas.className = 'vc-video-canvas';
    box.appendChild(canvas);
    document.body.appendChild(box);
    return { box, canvas };
  };
  // The shader's way; a frame counts once the GL has drawn it.
  const shaderWay = (canvas) => {
    const program = window.VcDraw.nv12Program(canvas);
    return program && ((f) => { window.VcDraw.drawNv12(program, canvas, f); program.gl.finish(); });
  };
  const stats = (times) => {
    const sorted = [...times].sort((a, b) => a - b);
    const mean = times.reduce((s, t) => s + t, 0) / times.length;
    return { median_ms: +sorted[sorted.length >> 1].toFixed(2), mean_ms: +mean.toFixed(2), max_ms: +sorted.at(-1).toFixed(2) };
  };
  const run = (draw, set) => {
    for (let i = 0; i < 4; ++i) draw(set[i % set.length]);
    const times = [];
    for (let i = 0; i < N; ++i) {
      const start = performance.now();
      draw(set[i % set.length]);
      times.push(performance.now() - start);
    }
    return stats(times);
  };
  const rgba = frames('rgba8'), nv12 = frames('nv12');
  const figures = {};
  for (const [name, set, way] of [['rgba8', rgba, null], ['nv12', nv12, null], ['nv12 webgl2 shader', nv12, shaderWay]]) {
    const { box, canvas } = card();
    const draw = way ? way(canvas) : (f) => window.VcDraw.drawFrame(canvas, f);
    figures[name] = draw ? run(draw, set) : 'no WebGL2 context';
    box.remove();
  }
  // The shader against the loop, on one frame.
  const loop = card(), shader = card();
  window.VcDraw.drawFrame(loop.canvas, nv12[3]);
  const drawShader = shaderWay(shader.canvas);
  if (drawShader) {
    drawShader(nv12[3]);
    const want = loop.canvas.getContext('2d').getImageData(0, 0, W, H).data;
    const gl = shader.canvas.getContext('webgl2');
    const got = new Uint8Array(W * H * 4);
    gl.readPixels(0, 0, W, H, gl.RGBA, gl.UNSIGNED_BYTE, got);
    let stray = 0;
    for (let y = 1; y < H; y += 37) for (let x = 1; x < W; x += 41) for (let c = 0; c < 3; ++c) {
      // readPixels gives the rows bottom up.
      stray = Math.max(stray, Math.abs(got[((H - 1 - y) * W + x) * 4 + c] - want[(y * W + x) * 4 + c]));
    }
    figures.shader_vs_loop_max_difference = stray;
  }
  loop.box.remove();
  shader.box.remove();
  done(figures);`;
