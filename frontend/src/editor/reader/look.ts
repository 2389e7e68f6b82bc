// How the reader draws: its layout and the filler words' style, the user's
// preferences (get_app_state; the Preferences dialog sets them).
import { create } from 'zustand';
import type { FillerStyle, ReaderLayout } from '../../bridge/shell';

interface Look {
  layout: ReaderLayout;
  fillerStyle: FillerStyle;
}

export const useReaderLook = create<Look>(() => ({ layout: 'editorial', fillerStyle: 'subtle' }));

// Unknown values keep the defaults.
export function applyReaderLook(layout: string, fillerStyle: string): void {
  useReaderLook.setState({
    layout: layout === 'script' ? 'script' : 'editorial',
    fillerStyle: fillerStyle === 'marked' ? 'marked' : 'subtle',
  });
}
