// The benchmark's part of the main window: the Benchmark page's tab while the
// build's flag and the Benchmark mode preference are both on.
import { registerEditorPage } from '../editor/extensions';
import { BenchmarkPage } from './BenchmarkPage';
import { benchmarkPageShown, loadBenchmarkMode, useBenchmarkMode } from './mode';

export function startBenchmark(): () => void {
  let unregister: (() => void) | null = null;
  const follow = ({ enabled }: { enabled: boolean }) => {
    const shown = benchmarkPageShown(enabled);
    if (shown && !unregister) unregister = registerEditorPage({ id: 'benchmark', Component: BenchmarkPage });
    if (!shown && unregister) {
      unregister();
      unregister = null;
    }
  };
  const unsubscribe = useBenchmarkMode.subscribe(follow);
  follow(useBenchmarkMode.getState());
  void loadBenchmarkMode();
  return () => {
    unsubscribe();
    unregister?.();
  };
}
