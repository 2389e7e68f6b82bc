// The recordings an import accepts, by file extension.
export const kVideoExtensions = ['mp4', 'm4v', 'mov', 'mkv', 'webm', 'mpg', 'mpeg', 'ts', 'wmv', 'asf'] as const;
export const kAudioExtensions = ['mp3', 'wav', 'aac', 'm4a', 'flac', 'ogg', 'opus', 'aiff', 'wma'] as const;
export const kImportExtensions: readonly string[] = [...kVideoExtensions, ...kAudioExtensions];
