// The start of the main window, and what it listens to for the page's life:
// the menu's actions this screen owns, the close handshake and file drops.
import { create } from 'zustand';
import { listenHost, saveDialog } from '../bridge/host';
import { chooseFileToOpen } from './files';
import { ackCloseToLauncher, getAppState, setMenuLabels, takeWelcomeSeedPath } from '../bridge/shell';
import { flags } from '../flags';
import { i18n, isLanguage } from '../i18n';
import { showToast } from '../ui/Toast';
import { listenMenu, registerAction, runAction } from './actions';
import { listenShortcuts } from './shortcuts';
import { applyReaderLook } from '../editor/reader/look';
import { startEditor } from '../editor/start';
import { startImport } from '../import/start';
import { startTranscription } from '../transcribe/start';
import { startPlayback } from '../playback/start';
import { startSettings } from '../settings/start';
import { startAudio } from '../audio/start';
import { startExport } from '../export/start';
import { startAbout } from '../about/start';
import { runFrameHarness } from '../benchmark/harness';
import { startBenchmark } from '../benchmark/start';
import { startCorrections } from '../corrections/start';
import { startSummary } from '../editor/summary';
import { startShortcutsHelp } from '../shortcuts/start';
import { startTimeline } from '../timeline/start';
import { startCards } from '../editor/cards/start';
import { menuLabels } from './menuLabels';
import {
  type Step, closeCurrent, failureText, newUntitled, openProjectAt, projectName, saveProjectAs, showLauncher,
  useProject,
} from './project';

function toastFailure(step: Step): void {
  if (!step.ok) showToast(failureText(step.failure), 'error');
}

// Welcome on a first run, else the last project when the user asked for it,
// else the launcher.
export async function openAtStart(): Promise<void> {
  const [welcome, state] = await Promise.all([
    takeWelcomeSeedPath().catch((error: unknown) => {
      console.warn(`[startup] take_welcome_seed_path failed: ${String(error)}`);
      return null;
    }),
    getAppState().catch((error: unknown) => {
      console.warn(`[startup] get_app_state failed: ${String(error)}`);
      return null;
    }),
  ]);
  if (state) applyReaderLook(state.readerLayout, state.fillerStyle);
  const last = state?.reopenLastSession ? state.lastProjectPath : null;
  const path = welcome ?? last;
  if (!path) {
    showLauncher();
    return;
  }
  const opened = await openProjectAt(path);
  if (opened.ok) return;
  showLauncher();
  showToast(i18n.t('launcher.reopenFailed', { file: projectName(path), reason: failureText(opened.failure) }), 'error');
}

// ---- Actions -----------------------------------------------------------------

export async function chooseAndOpenProject(): Promise<void> {
  let path: string | null;
  try {
    path = await chooseFileToOpen('openProject', {
      title: i18n.t('launcher.openTitle'),
      filters: [{ name: i18n.t('launcher.projectFiles'), extensions: ['vellumcast'] }],
    });
  } catch (error) {
    showToast(String(error), 'error');
    return;
  }
  if (path) toastFailure(await openProjectAt(path));
}

async function saveAs(): Promise<void> {
  const project = useProject.getState().project;
  if (!project) return;
  const path = await saveDialog({
    title: i18n.t('launcher.saveAsTitle'),
    defaultPath: `${project.name}.vellumcast`,
    filters: [{ name: i18n.t('launcher.projectFiles'), extensions: ['vellumcast'] }],
  });
  if (path) toastFailure(await saveProjectAs(path));
}

function registerProjectActions(): void {
  registerAction('new-project', async () => toastFailure(await newUntitled()));
  registerAction('open-project', chooseAndOpenProject);
  registerAction('open-recent', async (path) => {
    if (typeof path === 'string' && path !== '') toastFailure(await openProjectAt(path));
  });
  registerAction('save-as', saveAs);
  registerAction('close-project', async () => toastFailure(await closeCurrent()));
  if (flags.VITE_VELLUMCAST_PROJECT_LAUNCHER) {
    registerAction('projects', async () => toastFailure(await closeCurrent()));
  }
}

// ---- The close handshake -----------------------------------------------------

export const kCloseRequested = 'window://close-requested';

// The shell sends the request's number; keepWindow is true only when the open
// project closed, so that the launcher can show in the same window.
export async function answerCloseRequest(payload: unknown): Promise<void> {
  const seq = typeof payload === 'number' ? payload : (payload as { seq?: unknown } | null)?.seq;
  if (typeof seq !== 'number') {
    console.warn(`[close] a close request without its number: ${JSON.stringify(payload)}`);
    return;
  }
  let keepWindow = false;
  if (useProject.getState().project !== null) keepWindow = (await closeCurrent()).ok;
  await ackCloseToLauncher(seq, keepWindow).catch((error: unknown) => {
    console.warn(`[close] ack_close_to_launcher failed: ${String(error)}`);
  });
}

// ---- Drops -------------------------------------------------------------------

export const useDropOverlay = create<{ shown: boolean }>(() => ({ shown: false }));

async function listenDrops(): Promise<() => void> {
  const stops = await Promise.all([
    listenHost('file://drag-enter', () => useDropOverlay.setState({ shown: true })),
    listenHost('file://drag-leave', () => useDropOverlay.setState({ shown: false })),
    listenHost<unknown>('file://drop', (paths) => {
      useDropOverlay.setState({ shown: false });
      if (Array.isArray(paths) && paths.length > 0) runAction('import-media', paths);
    }),
  ]);
  return () => stops.forEach((stop) => stop());
}

// ---- The whole start ---------------------------------------------------------

export function sendMenuLabels(language: string): void {
  const lang = isLanguage(language) ? language : 'en';
  setMenuLabels(lang, menuLabels(lang)).catch((error: unknown) => {
    console.warn(`[menu] set_menu_labels failed: ${String(error)}`);
  });
}

// Everything the main window listens to; the promise gives the function that
// stops it all (for tests and a page going away).
export async function startMainWindow(): Promise<() => void> {
  registerProjectActions();
  const stopEditor = startEditor();
  const stopImport = startImport();
  const stopTranscription = startTranscription();
  const stopPlayback = startPlayback();
  const stopSettings = startSettings();
  const stopAudio = startAudio();
  const stopExport = startExport();
  const stopBenchmark = startBenchmark();
  const stopAbout = startAbout();
  const stopCorrections = startCorrections();
  const stopSummary = startSummary();
  const stopShortcutsHelp = startShortcutsHelp();
  const stopTimeline = startTimeline();
  const stopCards = startCards();
  const stopShortcuts = listenShortcuts();
  const listening = await Promise.allSettled([
    listenMenu(),
    listenDrops(),
    ...(flags.VITE_VELLUMCAST_PROJECT_LAUNCHER ? [listenHost<unknown>(kCloseRequested, (p) => void answerCloseRequest(p))] : []),
  ]);
  const stops = listening.flatMap((settled) => {
    if (settled.status === 'fulfilled') return [settled.value];
    console.warn(`[startup] cannot listen: ${String(settled.reason)}`);
    return [];
  });
  sendMenuLabels(i18n.language);
  await openAtStart();
  void runFrameHarness();
  return () => {
    stopEditor();
    stopImport();
    stopTranscription();
    stopTimeline();
    stopPlayback();
    stopSettings();
    stopAudio();
    stopExport();
    stopBenchmark();
    stopAbout();
    stopCorrections();
    stopSummary();
    stopShortcutsHelp();
    stopCards();
    stopShortcuts();
    stops.forEach((stop) => stop());
  };
}
