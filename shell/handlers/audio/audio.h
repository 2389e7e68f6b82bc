// The audio requests that read media, each a locked prepare, the work
// without the dispatcher mutex and, for three of them, a locked commit:
//
//   analyzeAudio         "#prepare" prepare_audio_analysis (a cached analysis
//                        answers at once) | the "analysis" scan, read turn in
//                        the background queue | "#commit" store_audio_analysis
//   auditionAudio        "#prepare" prepare_audition | the "audition" scan, no
//                        read turn, no opening event | "#commit" commit_audition
//   getWaveformPeaks     with a window: "#prepare" resolve_source_audio | the
//                        window's peaks (no scan, no turn, no events); without:
//                        "#prepare" prepare_source_scan | the "waveform" scan,
//                        background turn, partial peaks as it goes
//   detectReactions      "#prepare" prepare_source_scan | the "reactions"
//                        scan, foreground turn
//   measureLoudness      the target checked | "#prepare" the audio render |
//                        background turn, never cancelled, no events
//   getAudioStreams, getAuditionClip, getAudioStreamPeaks, suggestVoiceTrack
//                        "#prepare" the source's media | the job
//   setVoiceTrack        with a track: "#prepare" resolve_source_media | the
//                        stream checked | always "#commit" commit_voice_track
//
// A scan is registered before its read turn and unregistered after its job
// on every path; a newer scan of its kind, cancelScan or a project switch
// raises its flag and it answers cancelled "<what> was cancelled before it
// finished".
#pragma once

#include <functional>

#include "core/ipc/reply.h"
#include "core/ipc/request.h"
#include "core/ipc/request_values.h"
#include "shell/host/app.h"

namespace vc::handlers {

ReplyOutcome handle_analyze_audio(IpcRequest& request, const host::AppHandle& app);
ReplyOutcome handle_audition_audio(IpcRequest& request, const host::AppHandle& app);
ReplyOutcome handle_get_waveform_peaks(IpcRequest& request, const host::AppHandle& app);
ReplyOutcome handle_detect_reactions(IpcRequest& request, const host::AppHandle& app);
ReplyOutcome handle_measure_loudness(IpcRequest& request, const host::AppHandle& app);
ReplyOutcome handle_get_audio_streams(IpcRequest& request, const host::AppHandle& app);
ReplyOutcome handle_get_audition_clip(IpcRequest& request, const host::AppHandle& app);
ReplyOutcome handle_get_audio_stream_peaks(IpcRequest& request, const host::AppHandle& app);
ReplyOutcome handle_set_voice_track(IpcRequest& request, const host::AppHandle& app);
// Routed inline: no read turn, no scan.
ReplyOutcome handle_suggest_voice_track(IpcRequest& request, const host::AppHandle& app);

// The points where tests step in; empty in the program.
struct AudioSeams {
  // A scan registered, its turn taken and its opening event sent, before its job.
  std::function<void(ScanKind)> before_scan_job;
};
AudioSeams& audio_seams();

}  // namespace vc::handlers
