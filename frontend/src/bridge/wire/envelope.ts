// Reading what `ipc` resolves with: the reply envelope, its payload checked
// against the kinds the request may answer with.
import { isObject } from './json';
import { operations } from './ops';
import { type Reply, type ReplyKind, type ReplyMap, replyFields } from './replies';
import type { OpName } from './requests';

export interface IpcError {
  code: string;
  message: string;
}

// The reply kinds of an operation, as its row lists them.
export type ReplyOf<O extends OpName> = ReplyMap[(typeof operations)[O]['replies'][number]];

export type Outcome<T> = { ok: true; reply: T } | { ok: false; error: IpcError };

// The page's own error code for a reply it cannot use.
export const kUnexpectedResponse = 'unexpected_response';

const unexpected = (message: string): Outcome<never> => ({
  ok: false,
  error: { code: kUnexpectedResponse, message },
});

function isReplyKind(kind: unknown): kind is ReplyKind {
  return typeof kind === 'string' && Object.hasOwn(replyFields, kind);
}

// The payload as a reply of its kind, or why it is not one.
export function readReply(payload: unknown): Reply | string {
  if (!isObject(payload)) return 'the payload is not an object';
  const kind = payload.kind;
  if (!isReplyKind(kind)) return `unknown reply kind ${JSON.stringify(kind)}`;
  const missing = replyFields[kind].filter((field) => !Object.hasOwn(payload, field));
  if (missing.length > 0) return `${kind} reply without ${missing.join(', ')}`;
  return payload as unknown as Reply;
}

function isIpcError(value: unknown): value is IpcError {
  return isObject(value) && typeof value.code === 'string' && typeof value.message === 'string';
}

// An ok reply of a kind the operation does not answer with is the error
// unexpected_response, as is an envelope that is not one.
export function readEnvelope<O extends OpName>(op: O, envelope: unknown): Outcome<ReplyOf<O>> {
  if (!isObject(envelope)) return unexpected(`${op}: the reply is not an object`);
  if (envelope.status === 'err') {
    if (isIpcError(envelope.error)) return { ok: false, error: envelope.error };
    return unexpected(`${op}: an err reply without {code, message}`);
  }
  if (envelope.status !== 'ok') return unexpected(`${op}: unknown status ${JSON.stringify(envelope.status)}`);
  const reply = readReply(envelope.payload);
  if (typeof reply === 'string') return unexpected(`${op}: ${reply}`);
  const expected: readonly ReplyKind[] = operations[op].replies;
  if (!expected.includes(reply.kind)) {
    return unexpected(`${op}: a ${reply.kind} reply, expected ${expected.join(' or ')}`);
  }
  return { ok: true, reply: reply as ReplyOf<O> };
}
