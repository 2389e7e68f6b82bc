// The open project's source: none until a recording is imported ("A project
// holds one file"). It is asked for whenever another project opens, and set
// by an import.
import { create } from 'zustand';
import { useProject } from '../app/project';
import { request } from '../bridge/requests';

export interface Source {
  id: number;
  durationMicros: number | null;
  hasVideo: boolean;
}

interface SourceState {
  projectPath: string | null; // the project the answer is about
  source: Source | null | undefined; // undefined: not known yet
}

export const useSource = create<SourceState>(() => ({ projectPath: null, source: undefined }));

// Bumped by every answer taken, so that an older question answered late
// (getPrimarySource overtaken by an import) changes nothing.
let generation = 0;

export function setSource(source: Source | null): void {
  generation += 1;
  useSource.setState({ projectPath: useProject.getState().project?.path ?? null, source });
}

// Asks the engine for the open project's source; an unanswered question
// leaves it unknown, which shows no prompt rather than a wrong one.
export async function loadSource(): Promise<void> {
  const path = useProject.getState().project?.path ?? null;
  const asked = ++generation;
  useSource.setState({ projectPath: path, source: undefined });
  if (path === null) return;
  const result = await request('getPrimarySource', {});
  if (asked !== generation) return;
  if (result.status !== 'ok' || result.reply.kind !== 'primarySource') {
    console.warn(`[source] getPrimarySource failed: ${JSON.stringify(result)}`);
    return;
  }
  const { source_id, duration_micros, has_video } = result.reply;
  setSource(source_id === null ? null : { id: source_id, durationMicros: duration_micros, hasVideo: has_video === true });
}

// Follows the open project for the page's life; the function given back stops it.
export function followSource(): () => void {
  return useProject.subscribe((state, before) => {
    if (state.project?.path !== before.project?.path) void loadSource();
  });
}
