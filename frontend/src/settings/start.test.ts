// What the settings do on their own: a finished import proposes a mode only
// to a project without one whose proposal was not seen, and the View toggles
// store the project's overrides.
import { afterEach, describe, expect, it } from 'vitest';
import { replyFields } from '../bridge/wire/replies';
import { resetFrame, toggleSurface } from '../editor/frame';
import { type FakeHost, installFakeHost } from '../testing/fakeHost';
import { useSettingsDialogs } from './dialogs';
import { kDefaultCaptionStyle } from './model';
import { forgetProjectSettings, loadProjectSettings } from './store';
import { proposeMode, startSettings } from './start';

const ok = (payload: object) => ({ id: 0, status: 'ok', payload });

function engine(stored: Record<string, unknown>): FakeHost {
  const host = installFakeHost().answer('sync_view_menu', null);
  host.handle('ipc', (args) => {
    const { op } = (args as { request: { op: string } }).request;
    if (op === 'getProjectSettings') {
      return ok({
        kind: 'projectSettings', ...Object.fromEntries(replyFields.projectSettings.map((f) => [f, null])),
        crossfade_millis: 10, loudness: { mode: 'off' }, burn_in: { mode: 'off' }, caption_style: kDefaultCaptionStyle,
        audio_conformance: { mode: 'off' }, mode_proposal_seen: false, ...stored,
      });
    }
    if (op === 'getHotwords') return ok({ kind: 'hotwords', terms: null });
    return ok({ kind: 'ack' });
  });
  return host;
}

const sent = (host: FakeHost, op: string) =>
  host.invokesOf('ipc').map((a) => (a as { request: { op: string } }).request).filter((r) => r.op === op).map(({ id: _id, ...r }: { id?: number; op: string }) => r);

const vertical = { kind: 'imported', has_video: true, width: 1080, height: 1920 } as never;

afterEach(() => {
  useSettingsDialogs.setState({ open: null });
  forgetProjectSettings();
  resetFrame();
});

describe('the deliverable proposal', () => {
  it.each([
    ['no mode, not seen', { deliverable_mode: null, mode_proposal_seen: false }, true],
    ['seen before', { deliverable_mode: null, mode_proposal_seen: true }, false],
    ['a mode already', { deliverable_mode: 'podcast', mode_proposal_seen: false }, false],
  ])('%s', async (_, stored, opens) => {
    const host = engine(stored);
    await proposeMode(vertical);
    expect(useSettingsDialogs.getState()).toMatchObject(opens ? { open: 'chooser', proposal: 'shortform' } : { open: null });
    expect(sent(host, 'setModeProposalSeen')).toEqual(opens ? [{ op: 'setModeProposalSeen', seen: true }] : []);
  });
});

describe('the view overrides', () => {
  it('a View toggle stores the overrides, keeping the project’s unknown entry', async () => {
    const host = engine({ view_overrides: '{"zoom":2}' });
    const stop = startSettings();
    await loadProjectSettings();
    toggleSurface('clipCard');
    toggleSurface('clipCard');
    expect(sent(host, 'setViewOverrides')).toEqual([
      { op: 'setViewOverrides', overrides: '{"clipCard":false,"zoom":2}' },
      { op: 'setViewOverrides', overrides: '{"zoom":2}' },
    ]);
    stop();
  });
});
