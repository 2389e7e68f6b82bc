// The crash-report bridge: errors, unhandled rejections and stall warnings
// go to the native crash reporter as `crash.envelope`, breadcrumbs as
// `crash.breadcrumb`. Reports stay on this machine; nothing is sent anywhere.
// After the first failed forward, one console line, and forwarding stops for
// the page's life.
import { invokeHost } from './host';
import { type StallWarning, setCrashReportingOn } from './requests';

export type CrashLevel = 'debug' | 'info' | 'warning' | 'error' | 'fatal';

export interface Breadcrumb {
  category: string;
  level: CrashLevel;
  message: string;
  data?: Record<string, unknown>;
}

interface Envelope {
  level: CrashLevel;
  message: string;
  tags: Record<string, string>;
  extras: Record<string, unknown>;
}

// The console as it was, for the bridge's own line.
const plainConsole = { warn: console.warn.bind(console), error: console.error.bind(console) };

let forwarding = true;
let pageLabel = 'main';
let installed = false;

function forward(command: 'crash.envelope' | 'crash.breadcrumb', args: Envelope | Breadcrumb): void {
  if (!forwarding) return;
  invokeHost(command, args).catch((error: unknown) => {
    if (!forwarding) return;
    forwarding = false;
    setCrashReportingOn(false);
    plainConsole.warn(`[crash] forwarding to the crash reporter failed, stopped for this page: ${String(error)}`);
  });
}

export function addBreadcrumb(crumb: Breadcrumb): void {
  forward('crash.breadcrumb', crumb);
}

export function screenChanged(screen: string): void {
  addBreadcrumb({ category: 'navigation', level: 'info', message: `screen ${screen}`, data: { screen } });
}

export function reportWarning(warning: StallWarning): void {
  forward('crash.envelope', { level: 'warning', message: warning.message, tags: warning.tags, extras: warning.extras });
}

function reportError(message: string, error: unknown, source: string | null): void {
  const extras: Record<string, unknown> = {};
  if (error instanceof Error && error.stack) extras.stack = error.stack;
  if (source) extras.source = source;
  forward('crash.envelope', { level: 'error', message, tags: { page: pageLabel }, extras });
}

function onError(event: ErrorEvent): void {
  const error: unknown = event.error;
  const message = error instanceof Error ? error.message : event.message;
  reportError(message, error, event.filename ? `${event.filename}:${event.lineno}:${event.colno}` : null);
}

function onRejection(event: PromiseRejectionEvent): void {
  const reason: unknown = event.reason;
  const text = reason instanceof Error ? reason.message : String(reason);
  reportError(`unhandled rejection: ${text}`, reason, null);
}

function consoleText(args: unknown[]): string {
  return args.map((arg) => (arg instanceof Error ? arg.message : typeof arg === 'string' ? arg : String(arg))).join(' ');
}

// Console warnings and errors become breadcrumbs, still printed as before.
function keepConsoleBreadcrumbs(): () => void {
  const { warn, error } = console;
  const crumb = (original: (...args: unknown[]) => void, level: CrashLevel) => (...args: unknown[]) => {
    original.apply(console, args);
    addBreadcrumb({ category: 'console', level, message: consoleText(args) });
  };
  console.warn = crumb(warn, 'warning');
  console.error = crumb(error, 'error');
  return () => {
    console.warn = warn;
    console.error = error;
  };
}

// The host's own URLs are never breadcrumbs.
function isHostUrl(url: string): boolean {
  return url.startsWith('vc:');
}

// Requests the page makes elsewhere leave a breadcrumb each.
function keepFetchBreadcrumbs(): () => void {
  const plain = window.fetch;
  if (typeof plain !== 'function') return () => undefined;
  const original = plain.bind(window);
  window.fetch = (input, init) => {
    const url = input instanceof Request ? input.url : String(input);
    if (!isHostUrl(new URL(url, window.location.href).href)) {
      addBreadcrumb({ category: 'fetch', level: 'info', message: url, data: { method: init?.method ?? 'GET' } });
    }
    return original(input, init);
  };
  return () => {
    window.fetch = plain;
  };
}

// Once per page, with the window's label; the function given back takes the
// bridge off again.
export function installCrashBridge(label: string): () => void {
  if (installed) return () => undefined;
  installed = true;
  pageLabel = label;
  window.addEventListener('error', onError);
  window.addEventListener('unhandledrejection', onRejection);
  const restoreConsole = keepConsoleBreadcrumbs();
  const restoreFetch = keepFetchBreadcrumbs();
  addBreadcrumb({ category: 'navigation', level: 'info', message: `page ${label}`, data: { page: label } });
  return () => {
    window.removeEventListener('error', onError);
    window.removeEventListener('unhandledrejection', onRejection);
    restoreConsole();
    restoreFetch();
    installed = false;
  };
}
