// Exact time as the engine holds it: a reduced fraction of seconds with a
// non-negative numerator and a positive denominator. The parts are BigInts,
// since the engine multiplies 64-bit parts and a JS number is exact only to
// 2^53.
import type { WireRational } from '../editor/records';

export interface Rational {
  readonly num: bigint;
  readonly den: bigint;
  // num / den as a float: comparisons of times far apart need no BigInt work.
  readonly approx: number;
}

export const kTicksPerSecond = 254_016_000_000n;

function gcd(a: bigint, b: bigint): bigint {
  let x = a < 0n ? -a : a;
  let y = b < 0n ? -b : b;
  while (y !== 0n) [x, y] = [y, x % y];
  return x;
}

export function rational(num: bigint | number, den: bigint | number = 1n): Rational {
  let n = BigInt(num);
  let d = BigInt(den);
  if (d === 0n) throw new RangeError('a rational with denominator 0');
  if (d < 0n) [n, d] = [-n, -d];
  const g = gcd(n, d) || 1n;
  const reduced = { num: n / g, den: d / g };
  return { ...reduced, approx: Number(reduced.num) / Number(reduced.den) };
}

export const ZERO = rational(0);

export function fromWire(r: WireRational): Rational {
  return rational(r.num, r.den);
}

// The wire form; exact while the parts stay within 2^53, as the engine's
// times of a recording of any length do.
export function toWire(r: Rational): WireRational {
  return { num: Number(r.num), den: Number(r.den) };
}

// Floats closer than this, relative to their size, are compared exactly.
const kCloseRatio = 1e-9;

export function cmp(a: Rational, b: Rational): number {
  const gap = a.approx - b.approx;
  if (Math.abs(gap) > kCloseRatio * Math.max(1, Math.abs(a.approx), Math.abs(b.approx))) return gap < 0 ? -1 : 1;
  const l = a.num * b.den;
  const r = b.num * a.den;
  return l < r ? -1 : l > r ? 1 : 0;
}

export const eq = (a: Rational, b: Rational) => a.num === b.num && a.den === b.den;
export const lt = (a: Rational, b: Rational) => cmp(a, b) < 0;
export const le = (a: Rational, b: Rational) => cmp(a, b) <= 0;
export const min = (a: Rational, b: Rational) => (lt(b, a) ? b : a);
export const max = (a: Rational, b: Rational) => (lt(a, b) ? b : a);

export function add(a: Rational, b: Rational): Rational {
  return rational(a.num * b.den + b.num * a.den, a.den * b.den);
}

export function sub(a: Rational, b: Rational): Rational {
  return rational(a.num * b.den - b.num * a.den, a.den * b.den);
}

// a - b, or 0 when b is not below a.
export function saturatingSub(a: Rational, b: Rational): Rational {
  return lt(b, a) ? sub(a, b) : ZERO;
}

// Whole ticks of the grid, when the time lies on it.
export function ticksOf(r: Rational): bigint | null {
  const scaled = r.num * kTicksPerSecond;
  return scaled % r.den === 0n ? scaled / r.den : null;
}

export function fromMillis(ms: number): Rational {
  return rational(BigInt(ms), 1000n);
}
