// The reader's two modes: cut (striking words) and correct (copyediting the
// transcript's text), and the word whose inline field is open.
import { create } from 'zustand';
import { useEditor } from '../store';
import { placeCaret, move } from './caret';

export type ReaderMode = 'cut' | 'correct';

interface CorrectionState {
  mode: ReaderMode;
  // The index of the word being corrected, and its width on screen, so that
  // its field takes the word's place without moving the line.
  editing: number | null;
  widthPx: number;
}

export const useCorrection = create<CorrectionState>(() => ({ mode: 'cut', editing: null, widthPx: 0 }));

export function setReaderMode(mode: ReaderMode): void {
  useCorrection.setState({ mode, editing: null });
}

function wordWidth(index: number): number {
  const element = document.querySelector<HTMLElement>(`.vc-word[data-index="${index}"]`);
  return element ? element.getBoundingClientRect().width : 0;
}

// Opens the field on the word (in correction mode only); the caret goes there.
export function startCorrecting(index: number): void {
  const { words } = useEditor.getState();
  if (useCorrection.getState().mode !== 'correct' || !words[index]) return;
  move((s) => placeCaret(s, index));
  useCorrection.setState({ editing: index, widthPx: wordWidth(index) });
}

export function stopCorrecting(): void {
  if (useCorrection.getState().editing !== null) useCorrection.setState({ editing: null });
}

// For tests and a project left: cut mode, no field.
export function resetCorrection(): void {
  useCorrection.setState({ mode: 'cut', editing: null, widthPx: 0 });
}
