// The place beside the loudness row where the loudness advisory shows the
// recording's input loudness; the audio module fills it.
import type { ComponentType } from 'react';
import { create } from 'zustand';

export const useLoudnessAdvisorySlot = create<{ Component: ComponentType | null }>(() => ({ Component: null }));

// Draws Component beside the loudness row; the function given back takes it off.
export function registerLoudnessAdvisory(Component: ComponentType): () => void {
  useLoudnessAdvisorySlot.setState({ Component });
  return () => {
    if (useLoudnessAdvisorySlot.getState().Component === Component) useLoudnessAdvisorySlot.setState({ Component: null });
  };
}
