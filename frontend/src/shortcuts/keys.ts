// Keys as the Shortcuts dialog shows them: "Mod+Shift+z" reads "Ctrl+Shift+Z".
const kKeyNames: Readonly<Record<string, string>> = {
  Mod: 'Ctrl',
  ArrowLeft: '←',
  ArrowRight: '→',
  ArrowUp: '↑',
  ArrowDown: '↓',
  Escape: 'Esc',
};

export function keyLabel(keys: string): string {
  const parts = keys.split('+');
  // "Mod++" is Mod and the plus key.
  const key = parts.pop() || '+';
  const shown = kKeyNames[key] ?? (key.length === 1 ? key.toUpperCase() : key);
  return [...parts.map((p) => kKeyNames[p] ?? p), shown].join('+');
}
