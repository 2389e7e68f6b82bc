// The listening operations. getAuditionClip: the excerpt of one audio stream
// of a source as a 16 kHz mono WAV, so that a user hears which stream carries
// the voice. auditionAudio: one excerpt of the programme under two treatment
// sets, A and B. The shell's router runs their steps apart; the rows run them
// back to back.
//
//   prepare (mutex)                          job (no mutex, never the session)
//   "getAuditionClip#prepare":               get_audition_clip_job
//   resolve_source_media (import_ops.h)
//   "auditionAudio#prepare":                 build_audition_clip (audition.h),
//   prepare_audition                         a ScanSink of audition_scan_total,
//                                            "audition" scanProgress
//   "auditionAudio#commit": commit_audition
//
// getAuditionClip registers no scan, reports no progress and takes no read
// turn; auditionAudio is the "audition" scan, without a read turn.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>

#include "core/export/audition.h"
#include "core/ipc/op_context.h"
#include "core/ipc/op_table.h"
#include "core/ipc/reply.h"

namespace vc {

class Dispatcher;

// The clip's WAV in Base64. The excerpt reader's failures are media_probe_failed
// with its text ("audio stream 5 not found in container"), an empty range
// invalid_command.
[[nodiscard]] std::expected<replies::AuditionClip, IpcError> get_audition_clip_job(
    const std::filesystem::path& media_path, uint32_t stream_index);

ReplyOutcome get_audition_clip_one_shot(OpContext& context, ops::GetAuditionClip& op);

// ---- auditionAudio ------------------------------------------------------------------

// The source's media file; each side's custom target (a, then b); the
// analysis to measure or the cached one when a side has a target; the stored
// channel count (2 without one). Without a loaded edit model a cleanup or
// room-echo request is refused and the job centres the window in the whole
// source; with one, the programme (refused when it keeps nothing), the window
// over the words' caption spans and the speech spans of the stages asked for.
[[nodiscard]] std::expected<AuditionPlan, IpcError> prepare_audition(Dispatcher& dispatcher,
                                                                     const ops::AuditionAudio& op);

// The media the analysis job reads, 0 without one: then no fraction is reported.
[[nodiscard]] int64_t audition_scan_total(const AuditionPlan& plan);

// The analysis the job measured or reused becomes the session's cache.
replies::AudioAuditioned commit_audition(Dispatcher& dispatcher, AuditionResult result);

// The three steps, "audition" scanProgress through the request's sink.
ReplyOutcome audition_audio_one_shot(OpContext& context, ops::AuditionAudio& op);

}  // namespace vc
