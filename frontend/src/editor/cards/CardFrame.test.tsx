import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { CardFrame, CardList } from './CardFrame';

describe('the card frame', () => {
  it('draws the title, the count, the actions and a list of the rows', () => {
    render(
      <CardFrame title="Chapters" count={2} actions={<button type="button">+</button>}>
        <CardList label="Chapters">
          <li>One</li>
          <li>Two</li>
        </CardList>
      </CardFrame>,
    );
    expect(screen.getByRole('heading', { name: 'Chapters' })).toBeTruthy();
    expect(document.querySelector('.vc-card-count')?.textContent).toBe('2');
    expect(screen.getByRole('button', { name: '+' })).toBeTruthy();
    expect(screen.getAllByRole('listitem').map((li) => li.textContent)).toEqual(['One', 'Two']);
  });

  it('shows the empty text, and no count, when there are no rows', () => {
    render(
      <CardFrame title="Labels">
        <CardList label="Labels" empty="No labels yet" />
      </CardFrame>,
    );
    expect(screen.queryByRole('list')).toBeNull();
    expect(screen.getByText('No labels yet')).toBeTruthy();
    expect(document.querySelector('.vc-card-count')).toBeNull();
  });
});
