import { describe, expect, it } from 'vitest';
import { FLAG_DEFAULTS, flagValue, flags, readFlags } from './flags';

describe('flags', () => {
  it('lists 38 flags, 29 of them on by default', () => {
    const defaults = Object.values(FLAG_DEFAULTS);
    expect(defaults).toHaveLength(38);
    expect(defaults.filter(Boolean)).toHaveLength(29);
  });

  it.each([
    ['1', false, true],
    ['true', false, true],
    ['on', false, true],
    ['yes', false, true],
    ['0', true, false],
    ['false', true, false],
    ['off', true, false],
    ['no', true, false],
    ['TRUE', false, false],
    ['Off', true, true],
    [' 1', false, false],
    ['1 ', false, false],
    ['', true, true],
    ['', false, false],
    ['2', true, true],
    [undefined, true, true],
    [undefined, false, false],
    [true, false, false],
  ])('%j with default %s reads %s', (text, fallback, expected) => {
    expect(flagValue(text, fallback)).toBe(expected);
  });

  it('reads each flag from its own name and leaves the others at their defaults', () => {
    const read = readFlags({
      VITE_VELLUMCAST_CLIPS: 'off',
      VITE_VELLUMCAST_DISCLOSURE: 'yes',
      VITE_VELLUMCAST_PAGE_FPS: 'maybe',
      CLIPS: '0',
    });
    expect(read.VITE_VELLUMCAST_CLIPS).toBe(false);
    expect(read.VITE_VELLUMCAST_DISCLOSURE).toBe(true);
    expect(read.VITE_VELLUMCAST_PAGE_FPS).toBe(false);
    expect({ ...read, VITE_VELLUMCAST_CLIPS: true, VITE_VELLUMCAST_DISCLOSURE: false }).toEqual(
      FLAG_DEFAULTS,
    );
  });

  it('sets none in an environment without flags', () => {
    expect(flags).toEqual(FLAG_DEFAULTS);
  });
});
