// Transcription's part of the main window's life: the models on this machine
// asked once, a new import transcribed by itself, and the Transcribe button
// shown in place of the reader while the source has no words.
import { registerEditorBody } from '../editor/extensions';
import { startModels } from '../models/models';
import { EmptyTranscript } from './TranscribeViews';
import { transcribeAfterImport } from './transcription';

export function startTranscription(): () => void {
  void startModels();
  const stops = [
    transcribeAfterImport(),
    registerEditorBody('transcribe', (s) => (s.load === 'empty' && typeof s.source?.source_id === 'number' ? EmptyTranscript : null)),
  ];
  return () => stops.forEach((stop) => stop());
}
