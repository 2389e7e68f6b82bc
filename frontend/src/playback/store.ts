// What the page knows of playback: whether the programme plays, the playhead
// as drawn, and the programme's length; every surface draws from here.
import { create } from 'zustand';

export interface PlaybackState {
  playing: boolean;
  position: number; // seconds of programme time
  duration: number; // seconds; 0 while unknown
  hasVideo: boolean; // a project without video shows no video card
}

export const usePlayback = create<PlaybackState>(() => ({ playing: false, position: 0, duration: 0, hasVideo: false }));

// "00:01:23.4": hours, minutes, seconds and the tenth, rounded down.
export function formatTimecode(seconds: number): string {
  const tenths = Math.max(0, Math.floor(seconds * 10 + 1e-6));
  const two = (n: number) => String(n).padStart(2, '0');
  const whole = Math.floor(tenths / 10);
  return `${two(Math.floor(whole / 3600))}:${two(Math.floor(whole / 60) % 60)}:${two(whole % 60)}.${tenths % 10}`;
}
