// The Labels card: the labels with their times, titles and notes. "+" (or the
// add-label key) labels the selection; "Import markers…" reads a CSV marker
// sheet with an offset, and a recording with chapter marks offers them.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { create } from 'zustand';
import { openDialog } from '../../bridge/host';
import { useProject } from '../../app/project';
import { i18n } from '../../i18n';
import { formatNumber } from '../../i18n/format';
import { seek } from '../../playback/player';
import { showToast } from '../../ui/Toast';
import { targetWordIds, useEditor } from '../store';
import { type Label, changeRow, editAnnotation, removeRow, provisionalId, useAnnotations, wordOutput } from './annotations';
import { CardFrame, CardList } from './CardFrame';
import { embeddedMarkerCount, importEmbeddedMarkers, importMarkerFile, parseOffset } from './markers';
import { EditableText, RemoveButton, SeekTime, TextField, rowKeys } from './rows';

const useDraft = create<{ first: number; last: number; title: string } | null>(() => null);

// The chapter marks the loaded recording offers, until they are imported.
export const useEmbedded = create<{ count: number }>(() => ({ count: 0 }));

export async function readEmbeddedMarks(): Promise<void> {
  const asked = useProject.getState().session;
  const count = useEditor.getState().source?.source_id == null ? 0 : await embeddedMarkerCount();
  if (asked === useProject.getState().session) useEmbedded.setState({ count });
}

export function addLabel(first: number, last: number, title: string, note: string | null = null): Promise<boolean> {
  const row: Label = {
    id: provisionalId(), startWordId: first, endWordId: last, title, note, orphaned: false,
    start: wordOutput(first, 'start'), end: wordOutput(last, 'end'),
  };
  return editAnnotation('labels', 'addLabel', { start_word: first, end_word: last, title, note, origin: 'text' },
    'labelAdded', (s) => ({ labels: [...s.labels, row].sort((a, b) => a.start - b.start) }));
}

// The add-label action: a title field for a label over the selection.
export function startLabel(): void {
  const ids = targetWordIds(useEditor.getState());
  if (ids.length === 0) return;
  const n = useAnnotations.getState().labels.length + 1;
  useDraft.setState({ first: ids[0]!, last: ids[ids.length - 1]!, title: i18n.t('cards.labelTitle', { n }) }, true);
}

export function resetLabelsCard(): void {
  useDraft.setState(null, true);
  useEmbedded.setState({ count: 0 });
}

const deleteLabel = (label: Label) => removeRow('labels', { kind: 'DeleteLabel', id: label.id });

function LabelRow({ label }: { label: Label }) {
  const { t } = useTranslation();
  const [editing, setEditing] = useState(false);
  return (
    <li
      tabIndex={0}
      data-id={label.id}
      className="vc-label-row"
      onClick={() => void seek(label.start)}
      onKeyDown={rowKeys({ remove: () => deleteLabel(label), rename: () => setEditing(true) })}
    >
      <SeekTime seconds={label.start} label={t('cards.seekTo', { title: label.title })} />
      <div className="vc-label-text">
        <EditableText value={label.title} label={t('cards.labelName')} editing={editing} onEditing={setEditing}
          onCommit={(title) => changeRow('labels', { kind: 'RenameLabel', id: label.id, title }, { title })} />
        <EditableText value={label.note ?? ''} label={t('cards.labelNote')} placeholder={t('cards.addNote')}
          onCommit={(text) => {
            const note = text.trim() === '' ? null : text;
            changeRow('labels', { kind: 'SetLabelNote', id: label.id, note }, { note });
          }} />
      </div>
      <RemoveButton label={t('cards.deleteNamed', { title: label.title })} onRemove={() => deleteLabel(label)} />
    </li>
  );
}

// The offset field and the button that chooses the sheet and imports it.
function MarkerImport({ onDone }: { onDone: () => void }) {
  const { t } = useTranslation();
  const [text, setText] = useState('');
  const [busy, setBusy] = useState(false);
  const offset = parseOffset(text);
  const choose = async () => {
    if (!offset.ok) return;
    let path: string | null;
    try {
      path = await openDialog({
        title: t('cards.chooseMarkers'),
        filters: [{ name: t('cards.markerSheets'), extensions: ['csv'] }],
      });
    } catch (error) {
      showToast(String(error), 'error');
      return;
    }
    if (!path) return;
    setBusy(true);
    const imported = await importMarkerFile(path, offset);
    setBusy(false);
    if (imported) onDone();
  };
  return (
    <div className="vc-marker-import">
      <label className="vc-card-field-label">
        {t('cards.offset')}
        <input className="vc-card-field" inputMode="decimal" value={text} aria-invalid={!offset.ok}
          aria-describedby={offset.ok ? undefined : 'vc-offset-error'}
          onChange={(e) => setText(e.target.value)} />
      </label>
      {!offset.ok && <p id="vc-offset-error" className="vc-card-error" role="alert">{t(`cards.offset_${offset.error}`)}</p>}
      <button type="button" className="vc-primary" disabled={!offset.ok || busy} onClick={() => void choose()}>
        {t('cards.import')}
      </button>
    </div>
  );
}

function EmbeddedOffer() {
  const { t } = useTranslation();
  const count = useEmbedded((s) => s.count);
  const [busy, setBusy] = useState(false);
  if (count <= 0) return null;
  return (
    <div className="vc-embedded-offer">
      <p>{t('cards.embeddedOffer', { count: formatNumber(count) })}</p>
      <button type="button" disabled={busy} onClick={async () => {
        setBusy(true);
        const imported = await importEmbeddedMarkers();
        setBusy(false);
        if (imported) useEmbedded.setState({ count: 0 });
      }}>
        {t('cards.importMarks')}
      </button>
    </div>
  );
}

export function LabelsCard() {
  const { t } = useTranslation();
  const labels = useAnnotations((s) => s.labels);
  const draft = useDraft();
  const [importing, setImporting] = useState(false);
  const session = useProject((s) => s.session);
  useEffect(() => setImporting(false), [session]);
  return (
    <CardFrame
      title={t('cards.labels')}
      count={labels.length}
      actions={
        <>
          <button type="button" aria-expanded={importing} onClick={() => setImporting(!importing)}>
            {t('cards.importMarkers')}
          </button>
          <button type="button" aria-label={t('cards.addLabel')} onClick={startLabel}>+</button>
        </>
      }
    >
      <EmbeddedOffer />
      {importing && <MarkerImport onDone={() => setImporting(false)} />}
      {draft && (
        <TextField
          key={`${draft.first}:${draft.last}:${draft.title}`}
          initial={draft.title}
          label={t('cards.labelName')}
          onDone={(title) => {
            useDraft.setState(null, true);
            if (title !== null && title.trim() !== '') void addLabel(draft.first, draft.last, title.trim());
          }}
        />
      )}
      <CardList label={t('cards.labels')} empty={t('cards.noLabels')}>
        {labels.map((label) => <LabelRow key={label.id} label={label} />)}
      </CardList>
    </CardFrame>
  );
}
