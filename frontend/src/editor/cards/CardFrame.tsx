// The frame every side-panel card draws inside its <section class="vc-panel-card">:
// a header with the card's title, an optional count and the card's own
// buttons, then the body. CardList keeps a long list short: it scrolls inside
// the card, so one busy card never pushes the others out of the panel.
import { Children, type ReactNode } from 'react';
import { formatNumber } from '../../i18n/format';
import './cards.css';

export interface CardFrameProps {
  title: string;
  // Shown beside the title; null or undefined shows none.
  count?: number | null;
  // The header's buttons ("+", "Find …"), drawn at its right.
  actions?: ReactNode;
  children?: ReactNode;
}

export function CardFrame({ title, count, actions, children }: CardFrameProps) {
  return (
    <>
      <header className="vc-card-header">
        <h2 className="vc-card-title">{title}</h2>
        {count !== null && count !== undefined && (
          <span className="vc-card-count" data-count={count}>
            {formatNumber(count)}
          </span>
        )}
        {actions && <div className="vc-card-actions">{actions}</div>}
      </header>
      <div className="vc-card-body">{children}</div>
    </>
  );
}

export interface CardListProps {
  // Names the list for screen readers.
  label: string;
  // Shown in place of the list when it has no rows.
  empty?: string;
  children?: ReactNode;
}

// The rows are the caller's <li> elements.
export function CardList({ label, empty, children }: CardListProps) {
  if (Children.toArray(children).length === 0) return empty ? <p className="vc-card-empty">{empty}</p> : null;
  return (
    <ul className="vc-card-list" aria-label={label}>
      {children}
    </ul>
  );
}
