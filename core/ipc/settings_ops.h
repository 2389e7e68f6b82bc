// The per-project settings operations: check the argument (before the
// project), call one getter or setter of the meta store, reply. The rows here
// are data: a setter stores the request's one value, a getter replies what the
// store returns; small named handlers add the logic some settings need.
#pragma once

#include <optional>

#include "core/ipc/op_context.h"
#include "core/ipc/op_table.h"

namespace vc {

// Argument checks, each answered with invalid_command and its sentence.
std::optional<IpcError> check_crossfade_duration(const ops::SetCrossfadeDuration& op);
std::optional<IpcError> check_target_duration(const ops::SetTargetDuration& op);
std::optional<IpcError> check_loudness_advisory_dismissed(
    const ops::SetLoudnessAdvisoryDismissed& op);
// A custom pair within -24..=-9 LUFS and -6..=0 dBTP, the level tested first.
std::optional<IpcError> check_loudness_preset(const ops::SetLoudnessPreset& op);
std::optional<IpcError> check_loudness_setting(const ops::SetLoudnessSetting& op);
// Finite and within 0..=1.
std::optional<IpcError> check_frame_preset(const ops::SetFramePreset& op);
// A given text parses as one JSON object.
std::optional<IpcError> check_view_overrides(const ops::SetViewOverrides& op);
// A given code is neither blank nor "auto" once trimmed and lower-cased.
std::optional<IpcError> check_project_language(const ops::SetProjectLanguage& op);
std::optional<IpcError> check_launcher_summary(const ops::SetLauncherSummary& op);
std::optional<IpcError> check_standing_text(const ops::SetStandingText& op);
// 16..=512 px a side.
std::optional<IpcError> check_caption_sample(const ops::RenderCaptionSample& op);

// millis/1000 reduced; the loaded model's new edit points are born with it.
ReplyOutcome set_crossfade_duration_op(OpContext& context, ops::SetCrossfadeDuration& op);
// Rounded to the nearest millisecond, halves up; 10 when unset.
ReplyOutcome get_crossfade_duration_op(OpContext& context, ops::GetCrossfadeDuration& op);
// Stored, then the session's caption style cell under its mutex.
ReplyOutcome set_caption_style_op(OpContext& context, ops::SetCaptionStyle& op);
// Trimmed; nothing left clears.
ReplyOutcome set_hotwords_op(OpContext& context, ops::SetHotwords& op);
// The model's switch; nothing is stored.
ReplyOutcome set_telemetry_enabled_op(OpContext& context, ops::SetTelemetryEnabled& op);
// Absent frame clears the preset; the position is always stored.
ReplyOutcome set_frame_preset_op(OpContext& context, ops::SetFramePreset& op);
ReplyOutcome get_frame_preset_op(OpContext& context, ops::GetFramePreset& op);
// Stored trimmed and lower-cased with origin explicit; absent clears.
ReplyOutcome set_project_language_op(OpContext& context, ops::SetProjectLanguage& op);
// Written only when the card differs from the stored one.
ReplyOutcome set_launcher_summary_op(OpContext& context, ops::SetLauncherSummary& op);
// The trimmed pieces joined with ", "; nothing left clears.
ReplyOutcome set_disclosure_phrases_op(OpContext& context, ops::SetDisclosurePhrases& op);
// Under the trimmed kind.
ReplyOutcome set_standing_text_op(OpContext& context, ops::SetStandingText& op);
ReplyOutcome get_standing_text_op(OpContext& context, ops::GetStandingText& op);
// Fifteen getters in the reply's reading order; the first failure answers.
ReplyOutcome get_project_settings_op(OpContext& context, ops::GetProjectSettings& op);
// The style's swatch as Base64 RGBA; needs no project.
ReplyOutcome render_caption_sample_op(OpContext& context, ops::RenderCaptionSample& op);

ReplyOutcome set_burn_in_setting_op(OpContext& context, ops::SetBurnInSetting& op);
ReplyOutcome set_fps_clamp_setting_op(OpContext& context, ops::SetFpsClampSetting& op);
ReplyOutcome set_cleanup_setting_op(OpContext& context, ops::SetCleanupSetting& op);
ReplyOutcome set_room_echo_setting_op(OpContext& context, ops::SetRoomEchoSetting& op);
ReplyOutcome set_audio_conformance_setting_op(OpContext& context,
                                              ops::SetAudioConformanceSetting& op);
ReplyOutcome set_target_duration_op(OpContext& context, ops::SetTargetDuration& op);
ReplyOutcome set_deliverable_mode_op(OpContext& context, ops::SetDeliverableMode& op);
ReplyOutcome set_mode_proposal_seen_op(OpContext& context, ops::SetModeProposalSeen& op);
ReplyOutcome set_loudness_advisory_dismissed_op(OpContext& context,
                                                ops::SetLoudnessAdvisoryDismissed& op);
ReplyOutcome set_loudness_preset_op(OpContext& context, ops::SetLoudnessPreset& op);
ReplyOutcome set_loudness_setting_op(OpContext& context, ops::SetLoudnessSetting& op);
// The text as sent; absent clears.
ReplyOutcome set_view_overrides_op(OpContext& context, ops::SetViewOverrides& op);

ReplyOutcome get_burn_in_setting_op(OpContext& context, ops::GetBurnInSetting& op);
ReplyOutcome get_caption_style_op(OpContext& context, ops::GetCaptionStyle& op);
ReplyOutcome get_fps_clamp_setting_op(OpContext& context, ops::GetFpsClampSetting& op);
ReplyOutcome get_audio_conformance_setting_op(OpContext& context,
                                              ops::GetAudioConformanceSetting& op);
ReplyOutcome get_target_duration_op(OpContext& context, ops::GetTargetDuration& op);
ReplyOutcome get_deliverable_mode_op(OpContext& context, ops::GetDeliverableMode& op);
ReplyOutcome get_mode_proposal_seen_op(OpContext& context, ops::GetModeProposalSeen& op);
ReplyOutcome get_hotwords_op(OpContext& context, ops::GetHotwords& op);
ReplyOutcome get_loudness_advisory_dismissed_op(OpContext& context,
                                                ops::GetLoudnessAdvisoryDismissed& op);
ReplyOutcome get_loudness_preset_op(OpContext& context, ops::GetLoudnessPreset& op);
ReplyOutcome get_loudness_setting_op(OpContext& context, ops::GetLoudnessSetting& op);
ReplyOutcome get_view_overrides_op(OpContext& context, ops::GetViewOverrides& op);
ReplyOutcome get_project_language_op(OpContext& context, ops::GetProjectLanguage& op);
ReplyOutcome get_disclosure_phrases_op(OpContext& context, ops::GetDisclosurePhrases& op);

}  // namespace vc
