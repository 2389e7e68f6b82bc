// The request client: every engine operation goes through `ipc` here. Each
// request gets the page's next id and a budget; the client never cancels or
// retries, an overrun only opens or joins a stall episode, reported once, a
// second after it opened.
import { invokeHost } from './host';
import { logDroppedOnce } from './log';
import { type IpcError, type ReplyOf, kUnexpectedResponse, readEnvelope } from './wire/envelope';
import { budgetOf } from './wire/ops';
import { type OpName, type OpRequests, buildRequest } from './wire/requests';

// Three outcomes, handled apart by callers: the reply, the engine's error, or
// a rejected invoke (a request the shell could not decode, a host failure).
export type RequestResult<O extends OpName> =
  | { status: 'ok'; reply: ReplyOf<O> }
  | { status: 'err'; error: IpcError }
  | { status: 'transport'; reason: string };

export interface StallWarning {
  message: string;
  tags: Record<string, string>;
  extras: Record<string, unknown>;
}

// Where stall warnings go while crash reporting is on.
export interface StallReporter {
  enabled(): boolean;
  report(warning: StallWarning): void;
}

export const kStallMessage = 'IPC stall: dispatched op(s) did not resolve within the slow-op budget';
const kEpisodeWindowMs = 1_000;
const kLagIntervalMs = 1_000;
const kListedOps = 6;
const kListedInflight = 40;

interface InFlight {
  op: OpName;
  start: number;
}

interface Episode {
  opened: number;
  lastOverrun: number;
  counts: Map<string, number>;
  budgets: Set<number>;
  // The longest list of in-flight requests seen at an overrun, oldest first.
  inflight: InFlight[];
}

// "getTimeline×2,undo": by count descending, then name; ",+N" for the rest.
export function stallOpsTag(counts: ReadonlyMap<string, number>): string {
  const sorted = [...counts].sort(([a, n], [b, m]) => m - n || (a < b ? -1 : a > b ? 1 : 0));
  const listed = sorted.slice(0, kListedOps).map(([op, n]) => (n > 1 ? `${op}×${n}` : op));
  const rest = sorted.length - listed.length;
  return listed.join(',') + (rest > 0 ? `,+${rest}` : '');
}

export class RequestClient {
  private nextId = 0;
  private readonly inflight = new Map<number, InFlight>();
  private episode: Episode | null = null;
  private maxLagMs = 0;
  private lagTimer: ReturnType<typeof setInterval> | null = null;

  constructor(private readonly reporter: StallReporter) {}

  async request<O extends OpName>(op: O, fields: OpRequests[O]): Promise<RequestResult<O>> {
    this.watchEventLoop();
    const id = this.nextId++;
    this.inflight.set(id, { op, start: Date.now() });
    const budget = budgetOf(op);
    const timer = setTimeout(() => this.overrun(op, budget), budget);
    try {
      const envelope = await invokeHost<unknown>('ipc', { request: buildRequest(id, op, fields) });
      const outcome = readEnvelope(op, envelope);
      if (outcome.ok) return { status: 'ok', reply: outcome.reply };
      if (outcome.error.code === kUnexpectedResponse) logDroppedOnce('reply', outcome.error.message);
      return { status: 'err', error: outcome.error };
    } catch (fault) {
      return { status: 'transport', reason: fault instanceof Error ? fault.message : String(fault) };
    } finally {
      clearTimeout(timer);
      this.inflight.delete(id);
    }
  }

  // Stops the event-loop watch, for a page going away and for tests.
  dispose(): void {
    if (this.lagTimer !== null) clearInterval(this.lagTimer);
    this.lagTimer = null;
  }

  private overrun(op: OpName, budget: number): void {
    const now = Date.now();
    if (!this.episode) {
      this.episode = { opened: now, lastOverrun: now, counts: new Map(), budgets: new Set(), inflight: [] };
      setTimeout(() => this.report(), kEpisodeWindowMs);
    }
    const episode = this.episode;
    episode.lastOverrun = now;
    episode.counts.set(op, (episode.counts.get(op) ?? 0) + 1);
    episode.budgets.add(budget);
    const inflight = [...this.inflight.values()].sort((a, b) => a.start - b.start);
    if (inflight.length > episode.inflight.length) episode.inflight = inflight;
  }

  private report(): void {
    const episode = this.episode;
    this.episode = null;
    if (!episode || !this.reporter.enabled()) return;
    const now = Date.now();
    const oldest = episode.inflight[0];
    const tags: Record<string, string> = {
      'stall.op_count': String(episode.counts.size),
      'stall.ops': stallOpsTag(episode.counts),
    };
    if (oldest) tags['stall.oldest_op'] = oldest.op;
    this.reporter.report({
      message: kStallMessage,
      tags,
      extras: {
        stalled_ops: Object.fromEntries(episode.counts),
        stalled_dispatches: [...episode.counts.values()].reduce((sum, n) => sum + n, 0),
        budgets_ms: [...episode.budgets].sort((a, b) => a - b),
        inflight_count: episode.inflight.length,
        inflight_ops: episode.inflight
          .slice(0, kListedInflight)
          .map(({ op, start }) => ({ op, age_ms: now - start })),
        oldest_inflight_ms: oldest ? now - oldest.start : 0,
        event_loop_max_lag_ms: this.maxLagMs,
        episode_span_ms: episode.lastOverrun - episode.opened,
      },
    });
    this.maxLagMs = 0;
  }

  // How late a one-second tick fires while the page is visible: the largest
  // lag since the last report.
  private watchEventLoop(): void {
    if (this.lagTimer !== null) return;
    let due = Date.now() + kLagIntervalMs;
    this.lagTimer = setInterval(() => {
      const now = Date.now();
      if (document.visibilityState === 'visible') this.maxLagMs = Math.max(this.maxLagMs, now - due);
      due = now + kLagIntervalMs;
    }, kLagIntervalMs);
  }
}

// Stall warnings go to the crash-report bridge, loaded when the first one is due.
const crashReporter: StallReporter = {
  enabled: () => reportingOn,
  report: (warning) => {
    void import('./crash').then((crash) => crash.reportWarning(warning));
  },
};

let reportingOn = true;

// The bridge turns reporting off after its first failed forward.
export function setCrashReportingOn(on: boolean): void {
  reportingOn = on;
}

export function crashReportingOn(): boolean {
  return reportingOn;
}

// The page's one client: one id counter for the page.
export const requests = new RequestClient(crashReporter);

export function request<O extends OpName>(op: O, fields: OpRequests[O]): Promise<RequestResult<O>> {
  return requests.request(op, fields);
}
