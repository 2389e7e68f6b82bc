// What the cards' rows share: a text edited in place, the field a new row's
// title is typed in, a time that seeks, and a row's own keys.
import { type KeyboardEvent, useEffect, useRef, useState } from 'react';
import { formatDuration } from '../../i18n/format';
import { seek } from '../../playback/player';

// A text shown as such until a double click (or F2 on its row) opens it for
// editing; Enter or leaving the field commits a changed text, Esc gives up.
export function EditableText(props: {
  value: string;
  label: string;
  placeholder?: string;
  editing?: boolean;
  onEditing?: (editing: boolean) => void;
  onCommit: (text: string) => void;
}) {
  const [own, setOwn] = useState(false);
  const editing = props.editing ?? own;
  const setEditing = (on: boolean) => (props.onEditing ?? setOwn)(on);
  if (!editing) {
    return (
      <span
        className="vc-card-text"
        data-placeholder={props.value === '' ? 'true' : undefined}
        onDoubleClick={(e) => {
          e.stopPropagation();
          setEditing(true);
        }}
      >
        {props.value || props.placeholder}
      </span>
    );
  }
  return (
    <TextField
      initial={props.value}
      label={props.label}
      onDone={(text) => {
        setEditing(false);
        if (text !== null && text !== props.value) props.onCommit(text);
      }}
    />
  );
}

// A field that opens focused with its text selected. onDone gets the text on
// Enter or blur, null on Esc.
export function TextField(props: { initial: string; label: string; onDone: (text: string | null) => void }) {
  const [text, setText] = useState(props.initial);
  const ref = useRef<HTMLInputElement>(null);
  const done = useRef(false);
  useEffect(() => {
    ref.current?.focus();
    ref.current?.select();
  }, []);
  const finish = (value: string | null) => {
    if (done.current) return;
    done.current = true;
    props.onDone(value);
  };
  return (
    <input
      ref={ref}
      className="vc-card-field"
      aria-label={props.label}
      value={text}
      onChange={(e) => setText(e.target.value)}
      onClick={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === 'Enter') finish(text);
        else if (e.key === 'Escape') finish(null);
      }}
      onBlur={() => finish(text)}
    />
  );
}

export function timeText(seconds: number): string {
  return formatDuration(Math.round(seconds * 1_000_000));
}

// A row's time: a click moves the playhead there.
export function SeekTime({ seconds, label }: { seconds: number; label: string }) {
  return (
    <button
      type="button"
      className="vc-card-time"
      aria-label={label}
      onClick={(e) => {
        e.stopPropagation();
        void seek(seconds);
      }}
    >
      {timeText(seconds)}
    </button>
  );
}

// A row's keys while it has the focus: Delete removes it, F2 renames it.
// They are the row's, so the window's strike key does not also act.
export function rowKeys(actions: { remove: () => void; rename: () => void }) {
  return (event: KeyboardEvent) => {
    if (event.target !== event.currentTarget) return;
    if (event.key === 'Delete' || event.key === 'Backspace') actions.remove();
    else if (event.key === 'F2') actions.rename();
    else return;
    event.preventDefault();
  };
}

// A row's delete button.
export function RemoveButton({ label, onRemove }: { label: string; onRemove: () => void }) {
  return (
    <button
      type="button"
      className="vc-card-remove"
      aria-label={label}
      onClick={(e) => {
        e.stopPropagation();
        onRemove();
      }}
    >
      ×
    </button>
  );
}
