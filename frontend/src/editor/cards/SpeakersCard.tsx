// The Speakers card: the speakers with how many words each says. A rename
// shows in the reader at once; the old name comes back when the engine
// refuses it.
import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import { request } from '../../bridge/requests';
import { editQueue } from '../../edit/history';
import { i18n } from '../../i18n';
import { formatNumber } from '../../i18n/format';
import { showToast } from '../../ui/Toast';
import { type Speaker, readList, readSpeaker } from '../records';
import { replyOf, resultText, useEditor } from '../store';
import { CardFrame, CardList } from './CardFrame';
import { EditableText } from './rows';

function setLabel(id: number, label: string): void {
  const speakers = new Map(useEditor.getState().speakers);
  const speaker = speakers.get(id);
  if (speaker) speakers.set(id, { ...speaker, label });
  useEditor.setState({ speakers });
}

export function renameSpeaker(speaker: Speaker, label: string): Promise<void> {
  setLabel(speaker.id, label);
  return new Promise((resolve) => {
    editQueue().push(async () => {
      const result = await request('renameSpeaker', { speaker_id: speaker.id, label });
      const reply = replyOf(result, 'speakers');
      if (reply) {
        const list = readList('speaker', reply.speakers, readSpeaker);
        useEditor.setState({ speakers: new Map(list.map((s) => [s.id, s])) });
      } else {
        setLabel(speaker.id, speaker.label);
        showToast(i18n.t('cards.renameRefused', { message: resultText(result) }), 'error');
      }
      resolve();
    });
  });
}

export function SpeakersCard() {
  const { t } = useTranslation();
  const speakers = useEditor((s) => s.speakers);
  const words = useEditor((s) => s.words);
  const counts = useMemo(() => {
    const byId = new Map<number, number>();
    for (const w of words) if (w.speakerId !== null) byId.set(w.speakerId, (byId.get(w.speakerId) ?? 0) + 1);
    return byId;
  }, [words]);
  const list = [...speakers.values()].sort((a, b) => a.id - b.id);
  return (
    <CardFrame title={t('cards.speakers')} count={list.length}>
      <CardList label={t('cards.speakers')} empty={t('cards.noSpeakers')}>
        {list.map((speaker) => (
          <li key={speaker.id} data-id={speaker.id}>
            <EditableText value={speaker.label} label={t('cards.speakerName')}
              onCommit={(label) => label.trim() !== '' && void renameSpeaker(speaker, label.trim())} />
            <span className="vc-card-time">{t('cards.wordCount', { count: formatNumber(counts.get(speaker.id) ?? 0) })}</span>
          </li>
        ))}
      </CardList>
    </CardFrame>
  );
}
