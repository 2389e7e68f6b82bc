// The yardstick of the preview drawing benchmark: NV12 drawn by a WebGL2
// shader (two textures, the page's own colour matrix in the fragment shader),
// which measured no faster than the page's loop on this system's software GL.
import type { PreviewFrame } from '../../frontend/src/preview/channel';
import { colourMatrix } from '../../frontend/src/preview/draw';

const kVertexShader = `#version 300 es
in vec2 corner;
out vec2 at;
void main() {
  at = vec2(corner.x + 1.0, 1.0 - corner.y) * 0.5;
  gl_Position = vec4(corner, 0.0, 1.0);
}`;

// Texture values are code values / 255; the matrix works in code values.
const kFragmentShader = `#version 300 es
precision highp float;
in vec2 at;
uniform sampler2D luma;
uniform sampler2D chroma;
uniform vec3 scale;   // yOffset, yScale, cScale
uniform vec4 coefficients;  // rCr, gCb, gCr, bCb
out vec4 colour;
void main() {
  float y = (texture(luma, at).r * 255.0 - scale.x) * scale.y;
  vec2 c = (texture(chroma, at).rg * 255.0 - 128.0) * scale.z;
  vec3 rgb = vec3(y + coefficients.x * c.y, y + coefficients.y * c.x + coefficients.z * c.y, y + coefficients.w * c.x);
  colour = vec4(clamp(rgb / 255.0, 0.0, 1.0), 1.0);
}`;

export interface Nv12Program {
  gl: WebGL2RenderingContext;
  scale: WebGLUniformLocation | null;
  coefficients: WebGLUniformLocation | null;
  luma: WebGLTexture;
  chroma: WebGLTexture;
  size: { width: number; height: number };
}

function compile(gl: WebGL2RenderingContext, type: number, text: string): WebGLShader | null {
  const shader = gl.createShader(type);
  if (!shader) return null;
  gl.shaderSource(shader, text);
  gl.compileShader(shader);
  return gl.getShaderParameter(shader, gl.COMPILE_STATUS) ? shader : null;
}

function texture(gl: WebGL2RenderingContext, unit: number): WebGLTexture {
  const made = gl.createTexture()!;
  gl.activeTexture(gl.TEXTURE0 + unit);
  gl.bindTexture(gl.TEXTURE_2D, made);
  for (const [name, value] of [
    [gl.TEXTURE_MIN_FILTER, gl.NEAREST], [gl.TEXTURE_MAG_FILTER, gl.NEAREST],
    [gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE], [gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE],
  ] as const) {
    gl.texParameteri(gl.TEXTURE_2D, name, value);
  }
  return made;
}

// The canvas's NV12 program, or null where the page has no WebGL2.
export function nv12Program(canvas: HTMLCanvasElement): Nv12Program | null {
  const gl = canvas.getContext('webgl2', { antialias: false, depth: false });
  if (!gl) return null;
  const vertex = compile(gl, gl.VERTEX_SHADER, kVertexShader);
  const fragment = compile(gl, gl.FRAGMENT_SHADER, kFragmentShader);
  const program = gl.createProgram();
  if (!vertex || !fragment || !program) return null;
  gl.attachShader(program, vertex);
  gl.attachShader(program, fragment);
  gl.linkProgram(program);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) return null;
  gl.useProgram(program);
  gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
  const corner = gl.getAttribLocation(program, 'corner');
  gl.enableVertexAttribArray(corner);
  gl.vertexAttribPointer(corner, 2, gl.FLOAT, false, 0, 0);
  gl.uniform1i(gl.getUniformLocation(program, 'luma'), 0);
  gl.uniform1i(gl.getUniformLocation(program, 'chroma'), 1);
  gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
  return {
    gl,
    scale: gl.getUniformLocation(program, 'scale'),
    coefficients: gl.getUniformLocation(program, 'coefficients'),
    luma: texture(gl, 0),
    chroma: texture(gl, 1),
    size: { width: 0, height: 0 },
  };
}

export function drawNv12(program: Nv12Program, canvas: HTMLCanvasElement, frame: PreviewFrame): void {
  const { gl, size } = program;
  const { width, height, color_space: space, range } = frame.header;
  const chromaWidth = width >> 1;
  const chromaHeight = height >> 1;
  if (size.width !== width || size.height !== height) {
    canvas.width = width;
    canvas.height = height;
    gl.viewport(0, 0, width, height);
    gl.activeTexture(gl.TEXTURE0);
    gl.texStorage2D(gl.TEXTURE_2D, 1, gl.R8, width, height);
    gl.activeTexture(gl.TEXTURE1);
    gl.texStorage2D(gl.TEXTURE_2D, 1, gl.RG8, chromaWidth, chromaHeight);
    program.size = { width, height };
  }
  const m = colourMatrix(space, range);
  gl.uniform3f(program.scale, m.yOffset, m.yScale, m.cScale);
  gl.uniform4f(program.coefficients, m.rCr, m.gCb, m.gCr, m.bCb);
  gl.activeTexture(gl.TEXTURE0);
  gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, width, height, gl.RED, gl.UNSIGNED_BYTE, frame.pixels.subarray(0, width * height));
  gl.activeTexture(gl.TEXTURE1);
  gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, chromaWidth, chromaHeight, gl.RG, gl.UNSIGNED_BYTE, frame.pixels.subarray(width * height));
  gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
}

