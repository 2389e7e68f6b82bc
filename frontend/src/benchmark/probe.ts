// The IPC frame probe: a channel of the probe's own, every message counted and
// answered with ipc_bench_ack {received: the count so far}, then one
// ipc_bench_frames burst over it. The shell sends the burst, paced and held
// back by those answers, and replies with its send times.
import { invokeHost, openChannel, rejectionText } from '../bridge/host';
import { isObject } from '../bridge/wire/json';

export interface ProbeAsk {
  width: number;
  height: number;
  count: number;
  fps: number;
  maxInFlight: number | null; // null: no back-pressure
}

// As the shell sends them; a float it could not write comes as null.
export interface IpcBenchStats {
  frames: number;
  frameBytes: number;
  totalMs: number | null;
  sendMsP50: number | null;
  sendMsMax: number | null;
  skipped: number;
}

export type ProbeOutcome =
  | { ok: true; stats: IpcBenchStats; received: number }
  | { ok: false; text: string };

function readStats(reply: unknown): IpcBenchStats | null {
  if (!isObject(reply)) return null;
  const count = (key: string) => typeof reply[key] === 'number';
  const float = (key: string) => reply[key] === null || typeof reply[key] === 'number';
  const ok = ['frames', 'frameBytes', 'skipped'].every(count) && ['totalMs', 'sendMsP50', 'sendMsMax'].every(float);
  return ok ? (reply as unknown as IpcBenchStats) : null;
}

export async function runIpcProbe(ask: ProbeAsk): Promise<ProbeOutcome> {
  let received = 0;
  try {
    const channel = openChannel();
    channel.onmessage = () => {
      received += 1;
      invokeHost('ipc_bench_ack', { received }).catch(() => undefined);
    };
    try {
      const reply = await invokeHost<unknown>('ipc_bench_frames', { channel, ...ask });
      const stats = readStats(reply);
      if (!stats) return { ok: false, text: `unexpected ipc_bench_frames reply ${JSON.stringify(reply)}` };
      return { ok: true, stats, received };
    } finally {
      channel.onmessage = null;
    }
  } catch (error) {
    return { ok: false, text: rejectionText(error) };
  }
}
