// What the preview drawing benchmark puts into the page, as window.VcDraw.
export { drawFrame } from '../../frontend/src/preview/draw';
export { drawNv12, nv12Program } from './nv12_shader';
