// Scrubbing: a drag may ask for hundreds of positions a second, but only one
// seek is in flight at a time. Each carries a higher seek_seq, so the shell
// and the frame channel can drop what a newer one superseded; the newest
// position asked meanwhile goes out when the one in flight settles.
import { seek } from './player';
import { usePlayback } from './store';

export class Scrubber {
  private seekSeq = 0;
  private inFlight = false;
  private wanted: number | null = null;

  constructor(private readonly send: (position: number, seekSeq: number) => Promise<void>) {}

  to(position: number): void {
    this.wanted = position;
    if (!this.inFlight) void this.drain();
  }

  private async drain(): Promise<void> {
    this.inFlight = true;
    while (this.wanted !== null) {
      const position = this.wanted;
      this.wanted = null;
      this.seekSeq += 1;
      await this.send(position, this.seekSeq).catch(() => undefined);
    }
    this.inFlight = false;
  }
}

// The page's scrubber: the playhead follows the pointer at once.
const scrubber = new Scrubber(seek);

export function scrubTo(position: number): void {
  const { duration } = usePlayback.getState();
  const clamped = Math.max(0, duration > 0 ? Math.min(position, duration) : position);
  usePlayback.setState({ position: clamped });
  scrubber.to(clamped);
}
