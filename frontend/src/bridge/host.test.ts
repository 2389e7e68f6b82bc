import { describe, expect, it } from 'vitest';
import { installFakeHost } from '../testing/fakeHost';
import { HostCommandError, appDataDir, inHost, listenHost, openDialog, openUrl, restartApp, updater, writeClipboardText } from './host';

describe('the host plug-ins', () => {
  it.each([
    ['dialog.open', () => openDialog({ multiple: true, filters: [{ name: 'Media', extensions: ['mp4'] }] }), { multiple: true, filters: [{ name: 'Media', extensions: ['mp4'] }] }],
    ['opener.open_url', () => openUrl('https://example.org/help'), { url: 'https://example.org/help' }],
    ['clipboard.write_text', () => writeClipboardText('a quote'), { text: 'a quote' }],
    ['process.restart', () => restartApp(), undefined],
    ['path.app_data_dir', () => appDataDir(), undefined],
    ['updater.download_and_install', async () => (await updater()).downloadAndInstall(), undefined],
  ])('%s gets its arguments', async (cmd, call, args) => {
    const host = installFakeHost().answer(cmd, null);
    await call();
    expect(host.invokesOf(cmd)).toEqual([args]);
  });

  it('rejects outside the host, naming the command', async () => {
    expect(inHost()).toBe(false);
    await expect(openUrl('https://example.org')).rejects.toThrow(new HostCommandError('opener.open_url', 'not running inside Vellumcast'));
  });

  it('hands a listener the payload', async () => {
    const host = installFakeHost();
    const payloads: unknown[] = [];
    const stop = await listenHost('file://drop', (payload) => payloads.push(payload));
    host.emit('file://drop', ['/m/a.wav']);
    stop();
    host.emit('file://drop', ['/m/b.wav']);
    expect(payloads).toEqual([['/m/a.wav']]);
  });
});
