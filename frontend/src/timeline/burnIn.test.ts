// The preview burn-in toggle's requests: one per turn, none for a repeat.
import { beforeEach, describe, expect, it } from 'vitest';
import { type FakeHost, installFakeHost } from '../testing/fakeHost';
import { BurnInSender } from './burnIn';

let host: FakeHost;
const sent = () => host.invokesOf('ipc').map((a) => (a as { request: { op: string; armed: boolean; punctuation_cues: boolean } }).request);
const turn = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  host = installFakeHost();
  host.answer('ipc', { id: 0, status: 'ok', payload: { kind: 'ack' } });
});


describe('the preview burn-in', () => {
  it.each([
    { name: 'three changes in one turn send one request', turns: [[true, false, true]], armed: [true] },
    { name: 'the same value twice sends nothing more', turns: [[true], [true]], armed: [true] },
    { name: 'changes that end where they began send nothing', turns: [[true, false]], armed: [] },
    { name: 'a change back sends again', turns: [[true], [false], [true]], armed: [true, false, true] },
  ])('$name', async ({ turns, armed }) => {
    const sender = new BurnInSender();
    for (const changes of turns) {
      changes.forEach((value) => sender.set(value));
      await turn();
    }
    expect(sent().map((r) => r.armed)).toEqual(armed);
    for (const r of sent()) expect(r).toMatchObject({ op: 'setPreviewBurnIn', punctuation_cues: true });
  });
});
