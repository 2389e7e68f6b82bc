// Moves of the caret and the selection over words. Each takes the state and
// gives the new {caret, anchor}; the store holds them.
import type { EditorState } from '../store';
import { useEditor } from '../store';
import { paragraphAt } from './paragraphs';

type Place = Pick<EditorState, 'caret' | 'anchor'>;
type Where = Pick<EditorState, 'caret' | 'anchor' | 'words' | 'paragraphs'>;

const clamp = (i: number, n: number) => Math.max(0, Math.min(n - 1, i));

export function placeCaret(state: Where, i: number): Place {
  return { caret: clamp(i, state.words.length), anchor: null };
}

// Shift+click and drags: the selection from the anchor (or the caret) to i.
export function extendTo(state: Where, i: number): Place {
  if (state.words.length === 0) return { caret: null, anchor: null };
  const anchor = state.anchor ?? state.caret ?? i;
  return { caret: clamp(i, state.words.length), anchor };
}

export function moveWord(state: Where, by: number): Place {
  if (state.words.length === 0) return { caret: null, anchor: null };
  return placeCaret(state, (state.caret ?? (by > 0 ? -1 : state.words.length)) + by);
}

export function extendWord(state: Where, by: number): Place {
  if (state.words.length === 0) return { caret: null, anchor: null };
  const from = state.caret ?? 0;
  return { caret: clamp(from + by, state.words.length), anchor: state.anchor ?? from };
}

// To the start of this paragraph (or the one before when already there), or
// to the end of this one (or the next).
export function extendParagraph(state: Where, by: -1 | 1): Place {
  if (state.words.length === 0) return { caret: null, anchor: null };
  const from = state.caret ?? 0;
  const p = paragraphAt(state.paragraphs, from);
  const here = state.paragraphs[p];
  let to = from;
  if (here) {
    if (by < 0) to = from > here.start ? here.start : (state.paragraphs[p - 1]?.start ?? here.start);
    else to = from < here.end - 1 ? here.end - 1 : (state.paragraphs[p + 1] ? state.paragraphs[p + 1]!.end - 1 : from);
  }
  return { caret: to, anchor: state.anchor ?? from };
}

export function selectAll(state: Where): Place {
  if (state.words.length === 0) return { caret: null, anchor: null };
  return { caret: state.words.length - 1, anchor: 0 };
}

export function jump(state: Where, to: 'start' | 'end'): Place {
  if (state.words.length === 0) return { caret: null, anchor: null };
  return placeCaret(state, to === 'start' ? 0 : state.words.length - 1);
}

export const clearCaret = (): Place => ({ caret: null, anchor: null });

// Applies a move to the store.
export function move(step: (state: Where) => Place): void {
  const state = useEditor.getState();
  const next = step(state);
  if (next.caret !== state.caret || next.anchor !== state.anchor) useEditor.setState(next);
}
