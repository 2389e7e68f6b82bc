// The binary messages and replies the shell sends the page share one frame:
// a 4-byte little-endian header length, the header as UTF-8 JSON, then the
// payload bytes.
export type HeaderedRead =
  | { ok: true; header: unknown; payloadStart: number }
  | { ok: false; why: string };

export function readHeadered(buffer: ArrayBuffer): HeaderedRead {
  if (buffer.byteLength < 4) return { ok: false, why: `a buffer of ${buffer.byteLength} bytes has no header length` };
  const headerLength = new DataView(buffer).getUint32(0, true);
  if (4 + headerLength > buffer.byteLength) {
    return { ok: false, why: `the header of ${headerLength} bytes overruns the buffer of ${buffer.byteLength}` };
  }
  try {
    const text = new TextDecoder('utf-8', { fatal: true }).decode(new Uint8Array(buffer, 4, headerLength));
    return { ok: true, header: JSON.parse(text), payloadStart: 4 + headerLength };
  } catch (error) {
    return { ok: false, why: `the header is not JSON: ${String(error)}` };
  }
}
