// The open project of the main window and the moves between the launcher and
// the editor: opening, creating, saving as and closing. The shell is told
// whenever "a project is open" changes, so that a window close returns to the
// launcher while the editor shows.
import { create } from 'zustand';
import { flags } from '../flags';
import { type RequestResult, request } from '../bridge/requests';
import { discardUntitledProject, getAppState, setCloseToLauncher } from '../bridge/shell';
import type { IpcError } from '../bridge/wire/envelope';
import { errorText } from '../i18n/errorText';

export interface OpenProject {
  path: string;
  name: string;
  untitled: boolean; // made by newUntitledProject, not yet saved under a name
}

// starting: the window decides what to show; opening: a project is on its way.
export type Screen = 'starting' | 'launcher' | 'opening' | 'editor';

interface ProjectState {
  screen: Screen;
  project: OpenProject | null;
  // Counts the projects opened in this page (save as keeps the count), so a
  // screen knows when the project it shows is another one.
  session: number;
}

export const useProject = create<ProjectState>(() => ({ screen: 'starting', project: null, session: 0 }));

// A failed step: the engine's error, or a transport fault as its text.
export type Failure = { error: IpcError } | { transport: string };
export type Step = { ok: true } | { ok: false; failure: Failure };

const done: Step = { ok: true };

// The step a request's result makes: done, or its failure.
export function failed<O extends Parameters<typeof request>[0]>(result: RequestResult<O>): Step {
  if (result.status === 'err') return { ok: false, failure: { error: result.error } };
  if (result.status === 'transport') return { ok: false, failure: { transport: result.reason } };
  return done;
}

const kExtension = '.vellumcast';

// The last part of a path, whichever separator it was written with.
export function fileName(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

// The file name without its ".vellumcast", in any letter case.
export function projectName(path: string): string {
  const file = fileName(path);
  return file.toLowerCase().endsWith(kExtension) ? file.slice(0, -kExtension.length) : file;
}

let toldEditorShowing: boolean | null = null;

// Tells the shell when "a project is open" changed since it was last told.
function tellShell(): void {
  if (!flags.VITE_VELLUMCAST_PROJECT_LAUNCHER) return;
  const showing = useProject.getState().project !== null;
  if (showing === toldEditorShowing) return;
  toldEditorShowing = showing;
  setCloseToLauncher(showing).catch((error: unknown) => {
    toldEditorShowing = null;
    console.warn(`[project] set_close_to_launcher failed: ${String(error)}`);
  });
}

// Only while it is still blank does the shell delete it.
function leaveUntitled(left: OpenProject | null): void {
  if (!left?.untitled) return;
  discardUntitledProject(left.path).catch((error: unknown) => {
    console.warn(`[project] discard_untitled_project failed: ${String(error)}`);
  });
}

function show(project: OpenProject | null, opened = false): void {
  const left = useProject.getState().project;
  const session = useProject.getState().session + (opened || project === null ? 1 : 0);
  useProject.setState({ project, screen: project ? 'editor' : 'launcher', session });
  tellShell();
  if (left && left.path !== project?.path) leaveUntitled(left);
}

// Work that must reach the engine before the open project is left (queued
// edits); each runs before a project is closed, opened or made.
const beforeLeaving = new Set<() => Promise<void>>();

export function registerBeforeLeaving(settle: () => Promise<void>): () => void {
  beforeLeaving.add(settle);
  return () => beforeLeaving.delete(settle);
}

async function settleBeforeLeaving(): Promise<void> {
  await Promise.allSettled([...beforeLeaving].map((settle) => settle()));
}

// While a project is on its way the window shows a quiet loading state; a
// failure puts back what showed before.
async function opening(step: () => Promise<Step>): Promise<Step> {
  const before = useProject.getState().screen;
  useProject.setState({ screen: 'opening' });
  const outcome = await step();
  if (!outcome.ok) useProject.setState({ screen: before === 'starting' ? 'launcher' : before });
  return outcome;
}

export function openProjectAt(path: string): Promise<Step> {
  return opening(async () => {
    await settleBeforeLeaving();
    const result = await request('openProject', { path });
    if (result.status !== 'ok') return failed(result);
    show({ path, name: projectName(path), untitled: false }, true);
    return done;
  });
}

// The shell names it "Untitled[ N]" in the library folder and puts it first
// in the recents, which is where its path is read from.
export function newUntitled(): Promise<Step> {
  return opening(async () => {
    await settleBeforeLeaving();
    const result = await request('newUntitledProject', {});
    if (result.status !== 'ok') return failed(result);
    let path: string | null = null;
    try {
      const state = await getAppState();
      path = state.lastProjectPath ?? state.recents[0]?.path ?? null;
    } catch (error) {
      console.warn(`[project] the new project's path is unknown: ${String(error)}`);
    }
    show({ path: path ?? '', name: path ? projectName(path) : 'Untitled', untitled: path !== null }, true);
    return done;
  });
}

export async function saveProjectAs(path: string): Promise<Step> {
  // What must reach the engine before a project is left goes before a save as too.
  await settleBeforeLeaving();
  const result = await request('saveAs', { path });
  if (result.status !== 'ok') return failed(result);
  const saved = result.reply.kind === 'savedAs' ? result.reply.path : path;
  show({ path: saved, name: projectName(saved), untitled: false });
  return done;
}

// With no project open there is nothing to close, and the launcher shows.
export async function closeCurrent(): Promise<Step> {
  if (useProject.getState().project === null) {
    show(null);
    return done;
  }
  await settleBeforeLeaving();
  const result = await request('closeProject', {});
  if (result.status !== 'ok') return failed(result);
  show(null);
  return done;
}

// The start found nothing to open.
export function showLauncher(): void {
  show(null);
}

// For tests: the state of a fresh page.
export function resetProject(): void {
  useProject.setState({ screen: 'starting', project: null, session: 0 });
  toldEditorShowing = null;
}

// What a toast says of a failed step.
export function failureText(failure: Failure): string {
  return 'error' in failure ? errorText(failure.error) : failure.transport;
}
