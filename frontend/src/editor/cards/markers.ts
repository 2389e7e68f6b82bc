// Marker import: the offset field's number, the imports themselves, and the
// toast that reports them. An import is one undo step, and none when it
// placed nothing.
import { type RequestResult, request } from '../../bridge/requests';
import type { MarkersImportedReply } from '../../bridge/wire/replies';
import { annotationEdit } from '../../edit/history';
import { i18n } from '../../i18n';
import { formatNumber } from '../../i18n/format';
import { showToast } from '../../ui/Toast';
import { replyOf, resultText } from '../store';
import { rereadAnnotations } from './annotations';

export type Offset = { ok: true; num: number; den: number } | { ok: false; error: 'notANumber' | 'tooLong' };

// The largest magnitude sent exactly: the wire carries JSON numbers, and the
// engine reads 64-bit integers.
const kMaxNum = BigInt(Number.MAX_SAFE_INTEGER);

// Seconds typed as a decimal number, optionally negative, as its digits over a
// power of ten: "1.5" is 15/10, "-0.25" is -25/100, nothing is 0/1.
export function parseOffset(text: string): Offset {
  const typed = text.trim();
  if (typed === '') return { ok: true, num: 0, den: 1 };
  const match = /^(-?)(\d+)(?:\.(\d+))?$/.exec(typed);
  if (!match) return { ok: false, error: 'notANumber' };
  const [, sign, whole, fraction = ''] = match;
  const digits = BigInt(whole! + fraction);
  if (digits > kMaxNum) return { ok: false, error: 'tooLong' };
  const num = Number(digits) * (sign && digits !== 0n ? -1 : 1);
  return { ok: true, num, den: 10 ** fraction.length };
}

// "Imported 3 markers as labels — one undo clears them", with " (1 skipped)"
// before the dash when some were skipped.
export function importedText(imported: number, skipped: number): string {
  return i18n.t('cards.markersImported', {
    count: formatNumber(imported),
    skipped: skipped > 0 ? i18n.t('cards.markersSkipped', { count: formatNumber(skipped) }) : '',
  });
}

type ImportOp = 'importMarkers' | 'importEmbeddedMarkers';

const placedSome = (result: RequestResult<ImportOp>) => (replyOf(result, 'markersImported')?.imported ?? 0) > 0;

// Sends the import as one undo step; reports what it did.
async function runImport(send: () => Promise<RequestResult<ImportOp>>): Promise<MarkersImportedReply | null> {
  const result = await annotationEdit(send, placedSome);
  const reply = replyOf(result, 'markersImported');
  if (reply && reply.imported > 0) {
    showToast(importedText(reply.imported, reply.skipped));
    await rereadAnnotations(['labels']);
    return reply;
  }
  showToast(reply ? i18n.t('cards.noMarkersPlaced') : resultText(result), 'error');
  return null;
}

export function importMarkerFile(path: string, offset: { num: number; den: number }) {
  return runImport(() =>
    request('importMarkers', { path, offset_num: offset.num, offset_den: offset.den, origin: 'text' }));
}

export function importEmbeddedMarkers() {
  return runImport(() => request('importEmbeddedMarkers', { origin: 'text' }));
}

// How many chapter marks the loaded recording carries (0 when it cannot say).
export async function embeddedMarkerCount(): Promise<number> {
  const result = await request('getEmbeddedMarkerCount', {});
  return replyOf(result, 'embeddedMarkerCount')?.count ?? 0;
}
