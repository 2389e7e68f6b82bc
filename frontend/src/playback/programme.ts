// The open project's programme as playback needs it: its length and whether
// it has a picture, read from the primary source when a project opens.
import { request } from '../bridge/requests';
import { resetPlayback } from './player';

export async function loadProgramme(): Promise<void> {
  resetPlayback();
  const result = await request('getPrimarySource', {});
  if (result.status !== 'ok' || result.reply.kind !== 'primarySource') return;
  const { duration_micros: micros, has_video: hasVideo } = result.reply;
  resetPlayback({ duration: (micros ?? 0) / 1_000_000, hasVideo: hasVideo === true });
}
