import { act, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ProgressBar } from './ProgressBar';
import { TOAST_DURATION_MS, Toaster, showToast } from './Toast';

describe('Toast', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it('is announced and gone after 2,400 ms', () => {
    vi.useFakeTimers();
    render(<Toaster />);
    act(() => showToast('Saved talk.vellumcast'));
    const inToast = { selector: '.vc-toast *' };
    expect(screen.getAllByText('Saved talk.vellumcast', inToast)).toHaveLength(1);
    // The announcement comes a frame later, for screen readers to notice it.
    act(() => vi.advanceTimersByTime(100));
    expect(screen.getByRole('status', { name: '' })).toHaveTextContent(
      'Notification Saved talk.vellumcast',
    );

    act(() => vi.advanceTimersByTime(TOAST_DURATION_MS - 101));
    expect(screen.getAllByText('Saved talk.vellumcast', inToast)).toHaveLength(1);
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryAllByText('Saved talk.vellumcast', inToast)).toHaveLength(0);
  });
});

describe('ProgressBar', () => {
  it.each([
    [0.42, 'Importing talk.mp4 — 42%', '42'],
    [1.7, 'Importing talk.mp4 — 100%', '100'],
    [null, 'Importing talk.mp4…', null],
    [Number.NaN, 'Importing talk.mp4…', null],
  ])('shows %s as %j', (fraction, text, value) => {
    render(<ProgressBar label="Importing talk.mp4" fraction={fraction} />);
    expect(screen.getByText(text)).toBeInTheDocument();
    const bar = screen.getByRole('progressbar', { name: text });
    expect(bar.getAttribute('aria-valuenow')).toBe(value);
    expect(bar.getAttribute('data-state')).toBe(value === null ? 'indeterminate' : value === '100' ? 'complete' : 'loading');
  });
});
