// The listening operations: getAuditionClip, the excerpt of one audio stream
// of a source as a 16 kHz mono WAV, so that a user hears which stream carries
// the voice. The shell's router runs its steps apart; the row runs them back
// to back.
//
//   prepare (mutex)                          job (no mutex, never the session)
//   "getAuditionClip#prepare":               get_audition_clip_job
//   resolve_source_media (import_ops.h)
//
// No scan is registered, no progress is reported and no read turn is taken.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>

#include "core/ipc/op_context.h"
#include "core/ipc/op_table.h"
#include "core/ipc/reply.h"

namespace vc {

// The clip's WAV in Base64. The excerpt reader's failures are media_probe_failed
// with its text ("audio stream 5 not found in container"), an empty range
// invalid_command.
[[nodiscard]] std::expected<replies::AuditionClip, IpcError> get_audition_clip_job(
    const std::filesystem::path& media_path, uint32_t stream_index);

ReplyOutcome get_audition_clip_one_shot(OpContext& context, ops::GetAuditionClip& op);

}  // namespace vc
