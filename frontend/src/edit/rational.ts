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

// The engine writes every time reduced, so its parts are taken as they are.
export function fromWire(r: WireRational): Rational {
  if (!(r.den > 0)) return rational(r.num, r.den);
  return { num: BigInt(r.num), den: BigInt(r.den), approx: r.num / r.den };
}

// Sums and differences left unreduced, for the short chains of arithmetic
// whose results are only compared (no gcd, which costs far more than the
// arithmetic itself).
export function addUnreduced(a: Rational, b: Rational): Rational {
  if (a.den === b.den) return { num: a.num + b.num, den: a.den, approx: a.approx + b.approx };
  return { num: a.num * b.den + b.num * a.den, den: a.den * b.den, approx: a.approx + b.approx };
}

// a - b, or 0 when b is not below a; unreduced.
export function subUnreduced(a: Rational, b: Rational): Rational {
  if (!lt(b, a)) return ZERO;
  if (a.den === b.den) return { num: a.num - b.num, den: a.den, approx: a.approx - b.approx };
  return { num: a.num * b.den - b.num * a.den, den: a.den * b.den, approx: a.approx - b.approx };
}

// The wire form; exact while the parts stay within 2^53, as the engine's
// times of a recording of any length do.
export function toWire(r: Rational): WireRational {
  return { num: Number(r.num), den: Number(r.den) };
}

// Floats closer than this, relative to their size, are compared exactly.
const kCloseRatio = 1e-9;

function exactCmp(a: Rational, b: Rational): number {
  const l = a.num * b.den;
  const r = b.num * a.den;
  return l < r ? -1 : l > r ? 1 : 0;
}

// Times are never negative, so the larger float is the scale.
export function cmp(a: Rational, b: Rational): number {
  if (a.num === b.num && a.den === b.den) return 0;
  const x = a.approx;
  const y = b.approx;
  const close = kCloseRatio * (x > y ? x : y) + kCloseRatio;
  if (x - y > close) return 1;
  if (y - x > close) return -1;
  return exactCmp(a, b);
}

export const eq = (a: Rational, b: Rational) => a.num === b.num && a.den === b.den;
export const lt = (a: Rational, b: Rational) => cmp(a, b) < 0;
export const le = (a: Rational, b: Rational) => cmp(a, b) <= 0;
export const min = (a: Rational, b: Rational) => (lt(b, a) ? b : a);
export const max = (a: Rational, b: Rational) => (lt(a, b) ? b : a);

// Whole ticks of the grid, when the time lies on it.
export function ticksOf(r: Rational): bigint | null {
  const scaled = r.num * kTicksPerSecond;
  return scaled % r.den === 0n ? scaled / r.den : null;
}

export function fromMillis(ms: number): Rational {
  return rational(BigInt(ms), 1000n);
}

// Reduced sums and differences, for the times an edit stores.
export function add(a: Rational, b: Rational): Rational {
  return rational(a.num * b.den + b.num * a.den, a.den * b.den);
}

export function sub(a: Rational, b: Rational): Rational {
  return rational(a.num * b.den - b.num * a.den, a.den * b.den);
}
