// One request at a time: each job is built and sent only when the one before
// it has settled, so a job reads the state its predecessors left. A job that
// throws is logged and the queue goes on.
type Job = () => Promise<void>;

export class EditQueue {
  private readonly jobs: Job[] = [];
  private running = false;
  private readonly idle = new Set<() => void>();

  push(job: Job): void {
    this.jobs.push(job);
    if (!this.running) void this.drain();
  }

  // Told each time the last job has settled and none is waiting.
  onIdle(listener: () => void): () => void {
    this.idle.add(listener);
    return () => this.idle.delete(listener);
  }

  // Settles once every job pushed so far has settled.
  whenIdle(): Promise<void> {
    if (!this.running && this.jobs.length === 0) return Promise.resolve();
    return new Promise((resolve) => {
      const stop = this.onIdle(() => {
        stop();
        resolve();
      });
    });
  }

  private async drain(): Promise<void> {
    this.running = true;
    for (let job = this.jobs.shift(); job; job = this.jobs.shift()) {
      try {
        await job();
      } catch (error) {
        console.error('[edit] a queued request failed', error);
      }
    }
    this.running = false;
    for (const listener of [...this.idle]) listener();
  }
}
