// The shell's own commands that the page calls, each behind one function. The
// fire-and-forget ones (frame_ack, harness_report, sync_view_menu) swallow
// their failures: nothing on the page waits on them.
import { type HostChannel, invokeHost } from './host';

export type UiTheme = 'system' | 'daylight' | 'studio';
export type UiLanguage = 'en' | 'es' | 'fr';
export type ReaderLayout = 'editorial' | 'script';
export type FillerStyle = 'subtle' | 'marked';

export interface RecentProjectEntry {
  path: string;
  available: boolean;
}

// The reply of get_app_state.
export interface AppStateView {
  recents: RecentProjectEntry[];
  libraryDir: string | null;
  reopenLastSession: boolean;
  lastProjectPath: string | null;
  readerLayout: string;
  fillerStyle: string;
  uiLanguage: string;
  uiRegion: string | null;
  uiTheme: string;
  benchmarkMode: boolean;
}

function fireAndForget(cmd: string, args?: unknown): void {
  invokeHost(cmd, args).catch(() => undefined);
}

export function getAppState(): Promise<AppStateView> {
  return invokeHost<AppStateView>('get_app_state');
}

// The splash is done: the shell shows "main" and closes the splash.
export function setComplete(): Promise<void> {
  return invokeHost<void>('set_complete');
}

// ---- Preferences ----------------------------------------------------------

// The Preferences dialog puts a refused value back, so the setters give the
// shell's answer.
export function setUiTheme(theme: UiTheme): Promise<void> {
  return invokeHost('set_ui_theme', { theme });
}

export function setUiLanguage(language: UiLanguage): Promise<void> {
  return invokeHost('set_ui_language', { language });
}

export function setUiRegion(region: string | null): Promise<void> {
  return invokeHost('set_ui_region', { region });
}

export function setReaderLayout(layout: ReaderLayout): Promise<void> {
  return invokeHost('set_reader_layout', { layout });
}

export function setFillerStyle(style: FillerStyle): Promise<void> {
  return invokeHost('set_filler_style', { style });
}

export function setReopenLastSession(enabled: boolean): Promise<void> {
  return invokeHost('set_reopen_last_session', { enabled });
}

export function setBenchmarkMode(enabled: boolean): Promise<void> {
  return invokeHost('set_benchmark_mode', { enabled });
}

// ---- Menus and the window -------------------------------------------------

export function setMenuLabels(language: UiLanguage, labels: Record<string, string>): Promise<void> {
  return invokeHost('set_menu_labels', { language, labels });
}

export function syncViewMenu(enabled: boolean, checked: Record<string, boolean>): void {
  fireAndForget('sync_view_menu', { enabled, checked });
}

export function setCloseToLauncher(editorShowing: boolean): Promise<void> {
  return invokeHost('set_close_to_launcher', { editorShowing });
}

export function ackCloseToLauncher(seq: number, keepWindow: boolean): Promise<void> {
  return invokeHost('ack_close_to_launcher', { seq, keepWindow });
}

// ---- Projects and dialogs -------------------------------------------------

export function discardUntitledProject(path: string): Promise<void> {
  return invokeHost('discard_untitled_project', { path });
}

// The first-run welcome project's path, given once; null after that.
export function takeWelcomeSeedPath(): Promise<string | null> {
  return invokeHost('take_welcome_seed_path');
}

export function getDialogDir(key: string, group: string | null): Promise<string | null> {
  return invokeHost('get_dialog_dir', { key, group });
}

export function setDialogDir(key: string, group: string | null, dir: string): Promise<void> {
  return invokeHost('set_dialog_dir', { key, group, dir });
}

// ---- Launcher, thumbnails and the frame channel ---------------------------

export function launcherList(requestId: number): Promise<unknown> {
  return invokeHost('launcher_list', { requestId });
}

export interface LauncherFrameAsk {
  content_hash: string;
  source_path: string;
  start_micros: number;
}

// One binary buffer: a header of tiles, then their pixels.
export function launcherFrames(frames: LauncherFrameAsk[], reqSeq: number): Promise<ArrayBuffer> {
  return invokeHost('launcher_frames', { frames, reqSeq });
}

export interface ThumbnailAsk {
  sourceId: number;
  timesMicros: number[];
  heightPx: number;
  snapMicros: number;
  reqSeq: number;
}

export function thumbnails(ask: ThumbnailAsk): Promise<ArrayBuffer> {
  return invokeHost('thumbnails', ask);
}

// The channel's generation.
export function openFrameChannel(channel: HostChannel): Promise<number> {
  return invokeHost('open_frame_channel', { channel });
}

export function frameAck(generation: number, received: number): void {
  fireAndForget('frame_ack', { generation, received });
}

// ---- Benchmark and diagnostics pages --------------------------------------

export function hostInfo(): Promise<unknown> {
  return invokeHost('host_info');
}

export function accelerationReport(): Promise<unknown> {
  return invokeHost('acceleration_report');
}

export function benchmarkCorpusMatch(path: string, seconds: number): Promise<unknown> {
  return invokeHost('benchmark_corpus_match', { path, seconds });
}

export function harnessConfig(): Promise<unknown> {
  return invokeHost('harness_config');
}

export function harnessReport(line: string): void {
  fireAndForget('harness_report', { line });
}

// ---- Transcription ---------------------------------------------------------

// Raises the running transcription's cancel flag; its transcribe request then
// answers `cancelled`. Nothing running is no fault.
export function cancelTranscription(): Promise<void> {
  return invokeHost('cancel_transcription');
}
