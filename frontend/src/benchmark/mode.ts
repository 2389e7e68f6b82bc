// Whether the Benchmark page shows: the build's flag and the user's Benchmark
// mode preference, which the shell keeps (get_app_state's benchmarkMode).
// Preferences writes the preference; benchmarkModeChanged keeps the page in
// step with it.
import { create } from 'zustand';
import { getAppState } from '../bridge/shell';
import { flags } from '../flags';

export const useBenchmarkMode = create<{ enabled: boolean }>(() => ({ enabled: false }));

// A page that cannot read the preferences shows no Benchmark page.
export async function loadBenchmarkMode(): Promise<void> {
  try {
    useBenchmarkMode.setState({ enabled: (await getAppState()).benchmarkMode === true });
  } catch (error) {
    console.warn(`[benchmark] get_app_state failed: ${String(error)}`);
  }
}

export function benchmarkModeChanged(enabled: boolean): void {
  useBenchmarkMode.setState({ enabled });
}

export function benchmarkPageShown(enabled: boolean): boolean {
  return flags.VITE_VELLUMCAST_BENCHMARK && enabled;
}
