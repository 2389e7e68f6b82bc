// The Chapters card: the chapters in programme order, each with its time and
// title. "+" (or the add-chapter key) opens a title field for a chapter at the
// caret's word; mark-step adds "Step <n>" there at once.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { create } from 'zustand';
import { i18n } from '../../i18n';
import { seek } from '../../playback/player';
import { useEditor } from '../store';
import { type Chapter, changeRow, editAnnotation, removeRow, provisionalId, useAnnotations, wordOutput } from './annotations';
import { CardFrame, CardList } from './CardFrame';
import { EditableText, RemoveButton, SeekTime, TextField, rowKeys } from './rows';

// The new chapter's title field, open while there is a draft.
const useDraft = create<{ wordId: number; title: string } | null>(() => null);

// The word the caret stands before (the last word when it stands after all).
export function caretWordId(): number | null {
  const { caret, words } = useEditor.getState();
  if (words.length === 0) return null;
  return words[Math.min(caret ?? 0, words.length - 1)]!.id;
}

export function addChapter(wordId: number, title: string): Promise<boolean> {
  const row: Chapter = { id: provisionalId(), wordId, title, time: wordOutput(wordId, 'start'), orphaned: false };
  return editAnnotation('chapters', 'addChapter', { word: wordId, title, origin: 'text' }, 'chapterAdded', (s) => ({
    chapters: [...s.chapters, row].sort((a, b) => a.time - b.time),
  }));
}

const nextNumber = () => useAnnotations.getState().chapters.length + 1;

// The add-chapter action: the title field, focused, with "Chapter <n>".
export function startChapter(): void {
  const wordId = caretWordId();
  if (wordId !== null) useDraft.setState({ wordId, title: i18n.t('cards.chapterTitle', { n: nextNumber() }) }, true);
}

// The mark-step action.
export function markStep(): void {
  const wordId = caretWordId();
  if (wordId !== null) void addChapter(wordId, i18n.t('cards.stepTitle', { n: nextNumber() }));
}

export function resetChapterDraft(): void {
  useDraft.setState(null, true);
}

const renameChapter = (chapter: Chapter, title: string) =>
  changeRow('chapters', { kind: 'RenameChapter', id: chapter.id, title }, { title });
const deleteChapter = (chapter: Chapter) => removeRow('chapters', { kind: 'DeleteChapter', id: chapter.id });

function ChapterRow({ chapter }: { chapter: Chapter }) {
  const { t } = useTranslation();
  const [editing, setEditing] = useState(false);
  return (
    <li
      tabIndex={0}
      data-id={chapter.id}
      data-orphaned={chapter.orphaned || undefined}
      onClick={() => void seek(chapter.time)}
      onKeyDown={rowKeys({ remove: () => deleteChapter(chapter), rename: () => setEditing(true) })}
    >
      <SeekTime seconds={chapter.time} label={t('cards.seekTo', { title: chapter.title })} />
      <EditableText
        value={chapter.title}
        label={t('cards.chapterName')}
        editing={editing}
        onEditing={setEditing}
        onCommit={(title) => renameChapter(chapter, title)}
      />
      <RemoveButton label={t('cards.deleteNamed', { title: chapter.title })} onRemove={() => deleteChapter(chapter)} />
    </li>
  );
}

export function ChaptersCard() {
  const { t } = useTranslation();
  const chapters = useAnnotations((s) => s.chapters);
  const draft = useDraft();
  return (
    <CardFrame
      title={t('cards.chapters')}
      count={chapters.length}
      actions={<button type="button" aria-label={t('cards.addChapter')} onClick={startChapter}>+</button>}
    >
      {draft && (
        <TextField
          key={`${draft.wordId}:${draft.title}`}
          initial={draft.title}
          label={t('cards.chapterName')}
          onDone={(title) => {
            resetChapterDraft();
            if (title !== null && title.trim() !== '') void addChapter(draft.wordId, title.trim());
          }}
        />
      )}
      <CardList label={t('cards.chapters')} empty={t('cards.noChapters')}>
        {chapters.map((chapter) => <ChapterRow key={chapter.id} chapter={chapter} />)}
      </CardList>
    </CardFrame>
  );
}
