// The fields of the transcribe and diarizeSource requests, as the build's
// flags shape them.
import type { Flags } from '../flags';
import type { OpRequests } from '../bridge/wire/requests';

export type TranscribeFlags = Pick<
  Flags,
  'VITE_VELLUMCAST_SPEAKER_COUNT' | 'VITE_VELLUMCAST_TWO_PASS_SPEAKERS' | 'VITE_VELLUMCAST_LANGUAGE_FIRST'
>;

export interface TranscribeInput {
  sourceId: number;
  modelId: string;
  modelsDir: string;
  speakerCount: number | null; // the user's choice; null lets the engine decide
  language: string | null; // the project's language
}

function speakerCount(input: TranscribeInput, flags: TranscribeFlags): number | null {
  return flags.VITE_VELLUMCAST_SPEAKER_COUNT ? input.speakerCount : null;
}

// With the two-pass flag the speakers are identified afterwards, by
// diarizeSource; the language-first flag asks the engine to check that the
// model covers the recording's language before it transcribes.
export function transcribeFields(input: TranscribeInput, flags: TranscribeFlags): OpRequests['transcribe'] {
  const fields: OpRequests['transcribe'] = {
    source_id: input.sourceId,
    model_id: input.modelId,
    models_dir: input.modelsDir,
    diarize: !flags.VITE_VELLUMCAST_TWO_PASS_SPEAKERS,
    language: input.language,
  };
  const count = speakerCount(input, flags);
  if (count !== null) fields.speaker_count = count;
  if (flags.VITE_VELLUMCAST_LANGUAGE_FIRST) fields.coverage_check = true;
  return fields;
}

export function diarizeFields(input: TranscribeInput, flags: TranscribeFlags): OpRequests['diarizeSource'] {
  return { source_id: input.sourceId, models_dir: input.modelsDir, speaker_count: speakerCount(input, flags) };
}
