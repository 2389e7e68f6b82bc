import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost } from '../testing/fakeHost';
import { Toaster } from '../ui/Toast';
import { collectLicences } from '../../tools/licences';
import { AboutDialogs } from './AboutDialogs';
import { closeAcknowledgements, openAcknowledgements, readLicenceList } from './acknowledgements';
import { openSupportLink } from './supportLinks';
import { checkForUpdates, closeUpdaterNotice } from './updater';

afterEach(() => {
  act(() => {
    closeUpdaterNotice();
    closeAcknowledgements();
  });
});

describe('the updater notice', () => {
  it.each<[string, (host: ReturnType<typeof installFakeHost>) => void, string[]]>([
    ['no newer release', (host) => host.answer('updater.check', null), ['Vellumcast is up to date']],
    ['a release', (host) => host.answer('updater.check', { version: '0.6.0', notes: 'Faster strikes.' }),
      ['Vellumcast 0.6.0 is available.', 'Faster strikes.']],
    ['a refusal', (host) => host.reject('updater.check', 'the release feed could not be read: timed out'),
      ['the release feed could not be read: timed out']],
  ])('%s', async (_, script, texts) => {
    script(installFakeHost());
    render(<AboutDialogs />);
    await act(() => checkForUpdates());
    for (const text of texts) expect(screen.getByText(text)).toBeInTheDocument();
  });

  it('downloads and installs the release, then restarts', async () => {
    const host = installFakeHost().answer('updater.check', { version: '0.6.0', notes: '' });
    const installing = host.defer('updater.download_and_install');
    host.answer('process.restart', null);
    render(<AboutDialogs />);
    await act(() => checkForUpdates());
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Download and install' }));
    expect(screen.getByRole('progressbar')).not.toHaveAttribute('aria-valuenow');
    await act(async () => installing.resolve(null));
    await user.click(await screen.findByRole('button', { name: 'Restart now' }));
    await vi.waitFor(() => expect(host.invokesOf('process.restart')).toHaveLength(1), { timeout: 30_000 });
  });

  it('shows the refusal of a build without updates', async () => {
    const host = installFakeHost().answer('updater.check', { version: '0.6.0', notes: '' });
    host.reject('updater.download_and_install', 'updates are not configured in this build');
    render(<AboutDialogs />);
    await act(() => checkForUpdates());
    await userEvent.setup().click(screen.getByRole('button', { name: 'Download and install' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('updates are not configured in this build');
  });
});

describe('the support links', () => {
  const links = { 'report-bug': 'https://example.org/bugs', feedback: null, question: null };

  it.each<[string, unknown, string[], string | null]>([
    ['a name with an address opens it', 'report-bug', ['https://example.org/bugs'], null],
    ['a name without one says so', 'feedback', [], 'This link is not available in this build'],
    ['an unknown name does nothing', 'https://example.org/', [], null],
  ])('%s', async (_, name, opened, toast) => {
    const host = installFakeHost().answer('opener.open_url', null);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    render(<Toaster />);
    const toasts = () => [...document.querySelectorAll('.vc-toast')].map((t) => t.textContent);
    const before = toasts();
    await act(() => openSupportLink(name, links));
    expect(host.invokesOf('opener.open_url')).toEqual(opened.map((url) => ({ url })));
    expect(toasts()).toEqual(toast ? [...before, toast] : before);
  });
});

describe('the acknowledgements', () => {
  it('lists the production packages and the fonts, each with its version, licence and text', () => {
    const list = collectLicences(process.cwd());
    const names = list.packages.map((p) => p.name);
    expect(names).toEqual(expect.arrayContaining(['react', 'react-dom', 'zustand', 'i18next']));
    for (const dev of ['vitest', 'vite', 'typescript', '@types/react']) expect(names).not.toContain(dev);
    expect(list.fonts.map((f) => f.family).sort()).toEqual(['Hanken Grotesk', 'IBM Plex Mono', 'Newsreader']);
    for (const row of [...list.packages, ...list.fonts]) {
      expect(row.version, row.name).toMatch(/^\d+\.\d+/);
      expect(row.licence, row.name).not.toBe('UNKNOWN');
    }
    expect(list.packages.find((p) => p.name === 'react')).toMatchObject({ licence: 'MIT', text: expect.stringContaining('MIT License') });
  });

  it('shows the list from the asset, with a licence text on demand', async () => {
    render(<AboutDialogs />);
    await act(() => openAcknowledgements());
    expect(await screen.findByText('Newsreader')).toBeInTheDocument();
    const react = document.querySelector('[data-package="react"]')!;
    expect(react).toHaveTextContent(/^react \d+\.\d+\.\d+ MIT/);
    expect(react.querySelector('details')).not.toHaveAttribute('open');
    expect((await readLicenceList()).fonts).toHaveLength(3);
  });
});
