// The "Captions in preview" toggle: the preview burns the captions in while
// it is on. The engine is told with setPreviewBurnIn, at most once per turn of
// the page's task queue (however often the toggle changed in it), and never
// twice in a row with the same value.
import { request } from '../bridge/requests';
import { replyOf, resultText } from '../editor/store';

export class BurnInSender {
  private sent: boolean;
  private wanted: boolean;
  private queued = false;

  // `initial`: what the preview shows before anything is sent.
  constructor(initial = false) {
    this.sent = initial;
    this.wanted = initial;
  }

  set(armed: boolean): void {
    this.wanted = armed;
    if (this.queued) return;
    this.queued = true;
    queueMicrotask(() => {
      this.queued = false;
      if (this.wanted === this.sent) return;
      this.sent = this.wanted;
      void send(this.sent);
    });
  }
}

async function send(armed: boolean): Promise<void> {
  const result = await request('setPreviewBurnIn', { armed, punctuation_cues: true });
  if (!replyOf(result, 'ack')) console.warn(`[timeline] the preview's burn-in was not set: ${resultText(result)}`);
}
