// The Correct all card in the side panel, for the main window's life.
import { registerPanelCard } from '../editor/extensions';
import { CorrectAllCard } from './CorrectAllCard';

// After the chapter, highlight, label, reaction and take cards.
const kCorrectAllOrder = 50;

export function startCorrections(): () => void {
  return registerPanelCard({ id: 'correctAll', Component: CorrectAllCard, order: kCorrectAllOrder });
}
