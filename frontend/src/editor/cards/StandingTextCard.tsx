// A card holding one of the project's standing texts (the description the
// exports write, the notes about the recording): read when the project opens,
// written when the text is committed, on leaving the field or Ctrl+Enter.
// A write that fails keeps the local text.
import { useTranslation } from 'react-i18next';
import { create } from 'zustand';
import { request } from '../../bridge/requests';
import { useProject } from '../../app/project';
import { replyOf, resultText } from '../store';
import { CardFrame } from './CardFrame';

export const kPersistFailedLine = '[standingText] persist failed — keeping the local text:';

interface StandingText {
  // What the field shows, and what the engine last took.
  text: string;
  saved: string;
}

export const useStandingTexts = create<Record<string, StandingText>>(() => ({}));

function set(kind: string, patch: Partial<StandingText>): void {
  useStandingTexts.setState((s) => ({ [kind]: { text: '', saved: '', ...s[kind], ...patch } }));
}

export async function readStandingText(kind: string): Promise<void> {
  const session = useProject.getState().session;
  const result = await request('getStandingText', { kind });
  if (session !== useProject.getState().session) return;
  const reply = replyOf(result, 'standingText');
  if (!reply) {
    console.warn(`[standingText] ${kind} could not be read: ${resultText(result)}`);
    return;
  }
  set(kind, { text: reply.text ?? '', saved: reply.text ?? '' });
}

export async function commitStandingText(kind: string): Promise<void> {
  const entry = useStandingTexts.getState()[kind];
  if (!entry || entry.text === entry.saved) return;
  const text = entry.text;
  const result = await request('setStandingText', { kind, text });
  if (replyOf(result, 'ack')) set(kind, { saved: text });
  else console.warn(kPersistFailedLine, resultText(result));
}

export function resetStandingTexts(): void {
  useStandingTexts.setState({}, true);
}

export function StandingTextCard({ kind, title, label }: { kind: string; title: string; label: string }) {
  const { t } = useTranslation();
  const text = useStandingTexts((s) => s[kind]?.text ?? '');
  return (
    <CardFrame title={title}>
      <textarea
        className="vc-card-textarea"
        aria-label={label}
        placeholder={t('cards.standingPlaceholder')}
        value={text}
        rows={4}
        onChange={(e) => set(kind, { text: e.target.value })}
        onBlur={() => void commitStandingText(kind)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
            e.preventDefault();
            void commitStandingText(kind);
          }
        }}
      />
    </CardFrame>
  );
}
