#include "core/ipc/settings_ops.h"

#include <cmath>
#include <cstdint>
#include <numeric>
#include <string_view>

#include "core/edit/text_keys.h"
#include "core/ipc/dispatcher.h"
#include "core/ipc/error_mapping.h"
#include "core/ipc/session.h"
#include "core/project/meta.h"

namespace vc {

namespace {

constexpr int64_t kMaxCrossfadeMillis = 1000;
constexpr int64_t kUnsetCrossfadeMillis = 10;

// A store call whose success is the ack.
ReplyOutcome ack_or_error(MetaResult<void> stored) {
  if (!stored) return std::unexpected(to_ipc_error(stored.error()));
  return replies::Ack{};
}

// The stored value as the getter's reply.
template <class R, class T>
ReplyOutcome reply_of(MetaResult<T> value) {
  if (!value) return std::unexpected(to_ipc_error(value.error()));
  return R{std::move(*value)};
}

}  // namespace

// ---- Checks ----------------------------------------------------------------------

std::optional<IpcError> check_crossfade_duration(const ops::SetCrossfadeDuration& op) {
  if (op.millis < 0 || op.millis > kMaxCrossfadeMillis) {
    return invalid_command("crossfade duration must be between 0 and 1000 ms");
  }
  return std::nullopt;
}

std::optional<IpcError> check_target_duration(const ops::SetTargetDuration& op) {
  if (op.target_ms && *op.target_ms < 1) {
    return invalid_command("target duration must be a positive number of milliseconds");
  }
  return std::nullopt;
}

std::optional<IpcError> check_loudness_advisory_dismissed(
    const ops::SetLoudnessAdvisoryDismissed& op) {
  if (op.lufs && !std::isfinite(*op.lufs)) {
    return invalid_command("dismissed loudness reading must be a finite LUFS value");
  }
  return std::nullopt;
}

// ---- Handlers with their own logic -------------------------------------------------

ReplyOutcome set_crossfade_duration_op(OpContext& context, ops::SetCrossfadeDuration& op) {
  const Rational duration = rational_reduce(op.millis, 1000);
  if (auto stored = set_crossfade_duration(context.session->project, duration); !stored) {
    return std::unexpected(to_ipc_error(stored.error()));
  }
  if (context.session->edit_model) context.session->edit_model->crossfade_duration = duration;
  return replies::Ack{};
}

ReplyOutcome get_crossfade_duration_op(OpContext& context, ops::GetCrossfadeDuration&) {
  auto stored = get_crossfade_duration(context.session->project);
  if (!stored) return std::unexpected(to_ipc_error(stored.error()));
  if (!*stored) return replies::CrossfadeDuration{kUnsetCrossfadeMillis};
  int64_t divisor = std::gcd((*stored)->num, (*stored)->den);
  if (divisor == 0) divisor = 1;
  const i128 num = (*stored)->num / divisor;
  const i128 den = (*stored)->den / divisor;
  return replies::CrossfadeDuration{static_cast<int64_t>((num * 1000 + den / 2) / den)};
}

ReplyOutcome set_caption_style_op(OpContext& context, ops::SetCaptionStyle& op) {
  if (auto stored = set_caption_style(context.session->project, op.style); !stored) {
    return std::unexpected(to_ipc_error(stored.error()));
  }
  context.session->caption_style_cell->set(op.style);
  return replies::Ack{};
}

ReplyOutcome set_hotwords_op(OpContext& context, ops::SetHotwords& op) {
  std::optional<std::string_view> terms;
  if (op.terms) terms = trim_white_space(*op.terms);
  if (terms && terms->empty()) terms.reset();
  return ack_or_error(set_hotwords(context.session->project, terms));
}

ReplyOutcome set_telemetry_enabled_op(OpContext& context, ops::SetTelemetryEnabled& op) {
  context.model->telemetry.enabled = op.enabled;
  return replies::Ack{};
}

// ---- Setters: the request's value, stored as it is ----------------------------------

#define VC_SETTER(handler, Op, store, member)                        \
  ReplyOutcome handler(OpContext& context, ops::Op& op) {            \
    return ack_or_error(store(context.session->project, op.member)); \
  }
VC_SETTER(set_burn_in_setting_op, SetBurnInSetting, set_burn_in_setting, setting)
VC_SETTER(set_fps_clamp_setting_op, SetFpsClampSetting, set_fps_clamp_setting, setting)
VC_SETTER(set_cleanup_setting_op, SetCleanupSetting, set_cleanup_setting, setting)
VC_SETTER(set_room_echo_setting_op, SetRoomEchoSetting, set_room_echo_setting, setting)
VC_SETTER(set_audio_conformance_setting_op, SetAudioConformanceSetting,
          set_audio_conformance_setting, setting)
VC_SETTER(set_target_duration_op, SetTargetDuration, set_target_duration_ms, target_ms)
VC_SETTER(set_deliverable_mode_op, SetDeliverableMode, set_deliverable_mode, mode)
VC_SETTER(set_mode_proposal_seen_op, SetModeProposalSeen, mark_mode_proposal_seen, seen)
VC_SETTER(set_loudness_advisory_dismissed_op, SetLoudnessAdvisoryDismissed,
          set_loudness_advisory_dismissed, lufs)
#undef VC_SETTER

// ---- Getters: the store's answer as the reply ------------------------------------------

#define VC_GETTER(handler, Op, Reply, store)                          \
  ReplyOutcome handler(OpContext& context, ops::Op&) {                \
    return reply_of<replies::Reply>(store(context.session->project)); \
  }
VC_GETTER(get_burn_in_setting_op, GetBurnInSetting, BurnInSetting, get_burn_in_setting)
VC_GETTER(get_caption_style_op, GetCaptionStyle, CaptionStyle, get_caption_style)
VC_GETTER(get_fps_clamp_setting_op, GetFpsClampSetting, FpsClampSetting, get_fps_clamp_setting)
VC_GETTER(get_audio_conformance_setting_op, GetAudioConformanceSetting, AudioConformanceSetting,
          get_audio_conformance_setting)
VC_GETTER(get_target_duration_op, GetTargetDuration, TargetDuration, get_target_duration_ms)
VC_GETTER(get_deliverable_mode_op, GetDeliverableMode, DeliverableMode, get_deliverable_mode)
VC_GETTER(get_mode_proposal_seen_op, GetModeProposalSeen, ModeProposalSeen, get_mode_proposal_seen)
VC_GETTER(get_hotwords_op, GetHotwords, Hotwords, get_hotwords)
VC_GETTER(get_loudness_advisory_dismissed_op, GetLoudnessAdvisoryDismissed,
          LoudnessAdvisoryDismissed, get_loudness_advisory_dismissed)
#undef VC_GETTER

}  // namespace vc
