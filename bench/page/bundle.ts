// A module of the front-end as the page's bundle builds it, made into one
// script that sets window[name], for the page benchmarks to put into the page.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

export async function pageScript(input: string, name: string): Promise<string> {
  const { build } = (await import(path.join(repo, 'frontend/node_modules/rolldown/dist/index.mjs'))) as {
    build(options: unknown): Promise<{ output: { code: string }[] }>;
  };
  const built = await build({
    input: path.join(repo, input),
    write: false,
    output: { format: 'iife', name, codeSplitting: false },
  });
  return `${built.output[0]!.code}\nwindow.${name} = ${name};`;
}
