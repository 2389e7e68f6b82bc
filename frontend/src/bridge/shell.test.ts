import { describe, expect, it } from 'vitest';
import { installFakeHost } from '../testing/fakeHost';
import { frameAck, harnessReport, syncViewMenu } from './shell';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('fire-and-forget commands', () => {
  it.each([
    ['frame_ack', () => frameAck(1, 3), { generation: 1, received: 3 }],
    ['harness_report', () => harnessReport('frame 1'), { line: 'frame 1' }],
    ['sync_view_menu', () => syncViewMenu(true, { timeline: true }), { enabled: true, checked: { timeline: true } }],
  ])('%s swallows a failure', async (cmd, call, args) => {
    const host = installFakeHost().reject(cmd, 'the shell is gone');
    expect(call()).toBeUndefined();
    await settle();
    expect(host.invokesOf(cmd)).toEqual([args]);
  });
});
