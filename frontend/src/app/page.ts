// Which page a window shows, by the label the shell puts in the page's URL
// ("index.html?window=<label>").
export type Page = 'splash' | 'app';

export function windowLabel(search: string): string | null {
  return new URLSearchParams(search).get('window');
}

export function pageFor(search: string): Page {
  return windowLabel(search) === 'splashscreen' ? 'splash' : 'app';
}
