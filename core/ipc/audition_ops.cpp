#include "core/ipc/audition_ops.h"

#include <utility>

#include "core/base/base64.h"
#include "core/export/audition.h"
#include "core/ipc/error_mapping.h"
#include "core/ipc/import_ops.h"
#include "core/ipc/op.h"

namespace vc {

std::expected<replies::AuditionClip, IpcError> get_audition_clip_job(
    const std::filesystem::path& media_path, uint32_t stream_index) {
  std::expected<AuditionClip, AudioRangeError> clip = build_audition_wav(media_path, stream_index);
  if (!clip) return std::unexpected(to_ipc_error(clip.error()));
  return replies::AuditionClip{base64_encode(clip->wav), clip->sample_rate,
                               std::move(clip->windows)};
}

ReplyOutcome get_audition_clip_one_shot(OpContext& context, ops::GetAuditionClip& op) {
  auto media = resolve_source_media(context.dispatcher, op.source_id);
  if (!media) return std::unexpected(std::move(media.error()));
  return reply_outcome(get_audition_clip_job(*media, op.stream_index));
}

}  // namespace vc
