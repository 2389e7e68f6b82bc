// The engine's reading of every request the page sends: run with VC_ENGINE
// naming vc-engine (the ctest frontend.canonical_requests does), skipped without.
import { spawnSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import { type OpName, buildRequest } from './requests';
import { sampleRequests } from './samples';

const engine = process.env.VC_ENGINE;

// Where `canonical` does not carry `sent` back, key by key: the path of the
// first difference, or null.
function firstDifference(sent: unknown, canonical: unknown, path: string): string | null {
  if (typeof sent === 'object' && sent !== null && !Array.isArray(sent)) {
    if (typeof canonical !== 'object' || canonical === null || Array.isArray(canonical)) return path;
    for (const [key, value] of Object.entries(sent)) {
      if (!Object.hasOwn(canonical, key)) return `${path}.${key} (not read)`;
      const found = firstDifference(value, (canonical as Record<string, unknown>)[key], `${path}.${key}`);
      if (found) return found;
    }
    return null;
  }
  if (Array.isArray(sent)) {
    if (!Array.isArray(canonical) || canonical.length !== sent.length) return path;
    for (const [index, value] of sent.entries()) {
      const found = firstDifference(value, canonical[index], `${path}[${index}]`);
      if (found) return found;
    }
    return null;
  }
  return Object.is(sent, canonical) ? null : path;
}

describe.skipIf(!engine)('the engine reads every request as the page sends it', () => {
  const ops = Object.keys(sampleRequests) as OpName[];
  const requests = ops.map((op, id) => buildRequest(id, op, sampleRequests[op]));

  it('carries back every key of every operation', () => {
    const run = spawnSync(engine ?? '', ['--canonical'], {
      input: requests.map((request) => JSON.stringify(request)).join('\n') + '\n',
      encoding: 'utf8',
    });
    expect(run.status, run.stderr).toBe(0);
    const lines = run.stdout.trim().split('\n');
    expect(lines).toHaveLength(requests.length);
    const differences = requests.flatMap((request, index) => {
      const found = firstDifference(request, JSON.parse(lines[index] ?? 'null'), request.op);
      return found ? [`${found}: ${lines[index]}`] : [];
    });
    expect(differences).toEqual([]);
  });

  it('fails a misspelled optional key', () => {
    const sent = { id: 0, op: 'exportVideo', source_id: 1, output_path: '/o/v.mp4', fps_clmap: false };
    const run = spawnSync(engine ?? '', ['--canonical'], { input: JSON.stringify(sent) + '\n', encoding: 'utf8' });
    expect(firstDifference(sent, JSON.parse(run.stdout), 'exportVideo')).toBe('exportVideo.fps_clmap (not read)');
  });
});
