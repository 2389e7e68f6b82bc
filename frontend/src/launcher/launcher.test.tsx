import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { kCoreEvent } from '../bridge/events';
import { type FakeHost, installFakeHost } from '../testing/fakeHost';
import { Toaster } from '../ui/Toast';
import { Launcher, columnsFor } from './Launcher';
import { useFrames } from './frames';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const hour = 3600_000;

const entries = [
  { path: '/l/Old.vellumcast', name: 'Old', in_library: true, available: true, modified_ms: Date.now() - 48 * hour },
  { path: '/l/Talk.vellumcast', name: 'Talk', in_library: true, available: true, modified_ms: Date.now() - 2 * hour },
  { path: '/x/Gone.vellumcast', name: 'Gone', in_library: false, available: false, modified_ms: null },
];

function host(): FakeHost {
  return installFakeHost()
    .answer('launcher_list', { request_id: 1, library_dir: '/l', entries })
    .answer('get_app_state', { reopenLastSession: false })
    .answer('launcher_frames', new ArrayBuffer(0));
}

async function renderLauncher(fake: FakeHost) {
  const props = { onNew: vi.fn(), onOpenFile: vi.fn(), onOpen: vi.fn() };
  render(
    <>
      <Launcher {...props} />
      <Toaster />
    </>,
  );
  await screen.findByRole('gridcell', { name: 'Talk' });
  const { requestId } = fake.invokesOf('launcher_list')[0] as { requestId: number };
  return { props, requestId };
}

afterEach(() => useFrames.setState({ frames: new Map() }));

describe('the launcher', () => {
  it('lists the cards newest first, with words, duration, relative time and the missing one unavailable', async () => {
    const fake = host();
    const { requestId } = await renderLauncher(fake);
    act(() => fake.emit(kCoreEvent, {
      event: 'launcherPeek', request_id: requestId, path: '/l/Talk.vellumcast', failure: null,
      peek: { name: 'Talk', modified_ms: null, opening_words: 'Welcome to the show.', output_duration_micros: 3_725_000_000, frame: null, degraded: null },
    }));
    await waitFor(() => expect(screen.getByRole('gridcell', { name: 'Talk' }).dataset.state).toBe('empty'));
    const cards = screen.getAllByRole('gridcell');
    expect(cards.map((card) => [card.getAttribute('aria-label'), card.dataset.state])).toEqual([
      ['Talk', 'empty'], ['Old', 'pending'], ['Gone', 'unavailable'],
    ]);
    expect(cards[0]).toHaveTextContent('Welcome to the show.');
    expect(cards[0]).toHaveTextContent('1:02:05');
    expect(cards[0]).toHaveTextContent('2 hours ago');
    expect(cards[2]).toHaveTextContent('File not found');
  });

  it('moves between cards with the arrow keys; Enter and double-click open, but not a missing file', async () => {
    const { props } = await renderLauncher(host());
    const cards = screen.getAllByRole('gridcell');
    expect(cards.map((card) => card.tabIndex)).toEqual([0, -1, -1]);
    cards[0]!.focus();
    fireEvent.keyDown(cards[0]!, { key: 'ArrowRight' });
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('gridcell', { name: 'Old' })));
    fireEvent.keyDown(document.activeElement!, { key: 'Enter' });
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowRight' });
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('gridcell', { name: 'Gone' })));
    fireEvent.keyDown(document.activeElement!, { key: 'Enter' });
    fireEvent.doubleClick(screen.getByRole('gridcell', { name: 'Gone' }));
    fireEvent.doubleClick(screen.getByRole('gridcell', { name: 'Talk' }));
    expect(props.onOpen.mock.calls).toEqual([['/l/Old.vellumcast'], ['/l/Talk.vellumcast']]);
  });

  it('puts the reopen switch back and shows why when the shell refuses it', async () => {
    const fake = host().reject('set_reopen_last_session', 'the preferences cannot be written');
    await renderLauncher(fake);
    const toggle = screen.getByRole('switch', { name: 'Open my last project when Vellumcast starts' });
    fireEvent.click(toggle);
    await settle();
    expect(fake.invokesOf('set_reopen_last_session')).toEqual([{ enabled: true }]);
    await waitFor(() => expect(toggle).toHaveAttribute('data-state', 'unchecked'));
    expect(await screen.findAllByText(/The setting could not be saved/)).not.toHaveLength(0);
  });

  it('fits its columns to the width', () => {
    expect([200, 240, 499, 500, 1024].map(columnsFor)).toEqual([1, 1, 1, 2, 4]);
  });
});
