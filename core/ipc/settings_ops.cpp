/*
 * Checks and carries out the requests that read or change a project's settings. Each check
 * function looks only at the request and answers with a refusal or nothing; the matching handler
 * then works on the session's project and turns store errors into IpcErrors. Handlers dereference
 * the session without testing it and rely on the checks having passed, so both must be settled
 * before they run. Most handlers come from the two macros at the end; those written out trim,
 * convert or combine values, or also update state held in memory. Crossfade and caption style are
 * such cases: the store is written first and the live copy follows only on success.
 */
#include "core/ipc/settings_ops.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>
#include <string_view>

#include "core/base/base64.h"
#include "core/captions/caption_sample.h"
#include "core/edit/text_keys.h"
#include "core/ipc/dispatcher.h"
#include "core/ipc/error_mapping.h"
#include "core/ipc/op.h"
#include "core/ipc/reply.h"
#include "core/ipc/session.h"
#include "core/json/error.h"
#include "core/json/node.h"
#include "core/project/meta.h"
#include "core/project/sources.h"
#include "core/project/transcript_store.h"
#include "core/transcribe/phrase_list.h"

namespace vc {

namespace {

// The refusal text in check_crossfade_duration spells this limit out, so the two must change
// together.
constexpr int64_t kMaxCrossfadeMillis = 1000;
// Reported to the client when the project stores no duration; nothing is written back.
constexpr int64_t kUnsetCrossfadeMillis = 10;
// Both limits are inclusive and in pixels; the refusal text is formatted from them.
constexpr uint32_t kMinCaptionSampleSide = 16;
constexpr uint32_t kMaxCaptionSampleSide = 512;

// A store call whose success is the ack.
ReplyOutcome ack_or_error(MetaResult<void> stored) {
  if (!stored) return std::unexpected(to_ipc_error(stored.error()));
  return replies::Ack{};
}

// The stored value as the getter's reply.
template <class R, class T>
ReplyOutcome reply_of(MetaResult<T> value) {
  // R is named by the caller and T is deduced. R is built by brace initialization from the value
  // alone, so this fits replies whose first member takes the stored value; a reply made of several
  // values needs its own handler.
  if (!value) return std::unexpected(to_ipc_error(value.error()));
  return R{std::move(*value)};
}

// Only for a result already known to have failed, since reading error() of a successful one is
// undefined. It serves handlers that cannot pass their result straight to reply_of or
// ack_or_error.
template <class T>
std::unexpected<IpcError> failure_of(const MetaResult<T>& result) {
  return std::unexpected(to_ipc_error(result.error()));
}

// The stored duration in whole milliseconds, halves rounded up; 10 when unset.
MetaResult<int64_t> crossfade_millis(Project& project) {
  auto stored = get_crossfade_duration(project);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored) return kUnsetCrossfadeMillis;
  // Reducing first keeps the numbers small, and the 128-bit type leaves room for the
  // multiplication by 1000.
  int64_t divisor = std::gcd((*stored)->num, (*stored)->den);
  if (divisor == 0) divisor = 1;
  const i128 num = (*stored)->num / divisor;
  const i128 den = (*stored)->den / divisor;
  // Adding half the denominator before the division does the rounding. For 1/16 s this is (1000 +
  // 8) / 16 = 63, from an exact 62.5; for 1/3 s it is (1000 + 1) / 3 = 333.
  return static_cast<int64_t>((num * 1000 + den / 2) / den);
}

// Adapts validators that answer with a message to the form of the checks, where nullopt means
// accepted. The validator's text reaches the client as an invalid command.
std::optional<IpcError> refusal_of(const std::expected<void, std::string>& valid) {
  if (!valid) return invalid_command(valid.error());
  return std::nullopt;
}

// Moves a getter's value into its place in a reply; on a failure keeps the
// mapped error and answers false, so that a chain of reads stops there.
template <class T, class U>
[[nodiscard]] bool read_into(MetaResult<T> value, U& into, std::optional<IpcError>& failure) {
  // T and U may differ as long as the value can be assigned, so a plain value can fill an optional
  // field. On failure the target keeps what it held.
  if (!value) {
    failure = to_ipc_error(value.error());
    return false;
  }
  into = std::move(*value);
  return true;
}

}  // namespace

// ---- Checks ----------------------------------------------------------------------

std::optional<IpcError> check_crossfade_duration(const ops::SetCrossfadeDuration& op) {
  // Both ends are allowed, so 0 is a valid duration. The bound also keeps the later reduction to a
  // fraction of a second within small numbers.
  if (op.millis < 0 || op.millis > kMaxCrossfadeMillis) {
    return invalid_command("crossfade duration must be between 0 and 1000 ms");
  }
  return std::nullopt;
}

std::optional<IpcError> check_target_duration(const ops::SetTargetDuration& op) {
  // An absent target is accepted and reaches the store as absent; 0 is refused, so it cannot stand
  // in for having no target.
  if (op.target_ms && *op.target_ms < 1) {
    return invalid_command("target duration must be a positive number of milliseconds");
  }
  return std::nullopt;
}

std::optional<IpcError> check_loudness_advisory_dismissed(
    const ops::SetLoudnessAdvisoryDismissed& op) {
  // Refuses NaN and both infinities. Any finite reading passes, negative ones included, and so
  // does an absent one.
  if (op.lufs && !std::isfinite(*op.lufs)) {
    return invalid_command("dismissed loudness reading must be a finite LUFS value");
  }
  return std::nullopt;
}

std::optional<IpcError> check_loudness_preset(const ops::SetLoudnessPreset& op) {
  // An absent target has nothing to validate and is passed on to the store as absent.
  if (!op.target) return std::nullopt;
  return refusal_of(validate_loudness_target(*op.target));
}

std::optional<IpcError> check_loudness_setting(const ops::SetLoudnessSetting& op) {
  return refusal_of(validate_loudness_setting(op.setting));
}

std::optional<IpcError> check_frame_preset(const ops::SetFramePreset& op) {
  // Written so that NaN fails too.
  if (!(op.position >= 0 && op.position <= 1)) {
    return invalid_command("frame position must be a number between 0 and 1");
  }
  return std::nullopt;
}

std::optional<IpcError> check_view_overrides(const ops::SetViewOverrides& op) {
  if (!op.overrides) return std::nullopt;
  // Parsed only to test the shape: malformed text is refused, and so are well-formed values such
  // as [] or null. The parsed value is dropped, and the setter stores the text as it was sent.
  auto parsed = parse_value(*op.overrides);
  if (!parsed || !parsed->is_object()) {
    return invalid_command("view overrides must be a JSON object");
  }
  return std::nullopt;
}

std::optional<IpcError> check_project_language(const ops::SetProjectLanguage& op) {
  // The handler parses the same code again and dereferences the result unchecked, so this test
  // must accept exactly what that parser accepts.
  if (op.code && !parse_project_language_code(*op.code)) {
    return invalid_command(
        fmt::format("project language must be a language code, not {}", debug_quoted(*op.code)));
  }
  return std::nullopt;
}

std::optional<IpcError> check_launcher_summary(const ops::SetLauncherSummary& op) {
  // Zero is allowed for all three times. The opening words are not looked at.
  if (op.first_clip_source_start_micros < 0 || op.first_clip_duration_micros < 0 ||
      op.output_duration_micros < 0) {
    return invalid_command("launcher summary times must not be negative");
  }
  return std::nullopt;
}

std::optional<IpcError> check_standing_text(const ops::SetStandingText& op) {
  // Trims as the standing text handlers do, so a kind made only of white space is refused here
  // instead of becoming an empty key there.
  if (trim_white_space(op.kind).empty()) {
    return invalid_command("standing text kind must not be empty");
  }
  return std::nullopt;
}

std::optional<IpcError> check_caption_sample(const ops::RenderCaptionSample& op) {
  const auto fits = [](uint32_t side) {
    return side >= kMinCaptionSampleSide && side <= kMaxCaptionSampleSide;
  };
  // Each side is tested by itself, so 16x512 passes and 15x512 is refused. The limit also bounds
  // the memory one sample can take.
  if (!fits(op.width) || !fits(op.height)) {
    return invalid_command(fmt::format("caption sample must be {}\u2013{} px a side, got {}x{}",
                                       kMinCaptionSampleSide, kMaxCaptionSampleSide, op.width,
                                       op.height));
  }
  return std::nullopt;
}

// ---- Handlers with their own logic -------------------------------------------------

ReplyOutcome set_crossfade_duration_op(OpContext& context, ops::SetCrossfadeDuration& op) {
  // Milliseconds become a reduced fraction of a second: 250 gives 1/4, which crossfade_millis
  // turns back into (1000 + 2) / 4 = 250.
  const Rational duration = rational_reduce(op.millis, 1000);
  if (auto stored = set_crossfade_duration(context.session->project, duration); !stored) {
    return std::unexpected(to_ipc_error(stored.error()));
  }
  // A loaded model holds its own copy of the duration, which would go stale without this. It is
  // written after the store has succeeded, so a failed request changes neither; a session without
  // a model has only the stored value.
  if (context.session->edit_model) context.session->edit_model->crossfade_duration = duration;
  return replies::Ack{};
}

ReplyOutcome get_crossfade_duration_op(OpContext& context, ops::GetCrossfadeDuration&) {
  return reply_of<replies::CrossfadeDuration>(crossfade_millis(context.session->project));
}

ReplyOutcome set_caption_style_op(OpContext& context, ops::SetCaptionStyle& op) {
  if (auto stored = set_caption_style(context.session->project, op.style); !stored) {
    return std::unexpected(to_ipc_error(stored.error()));
  }
  // The cell is shared, so whoever else holds it sees the new style without reading the project.
  // Setting it before the store call could leave it showing a style that was never saved.
  context.session->caption_style_cell->set(op.style);
  return replies::Ack{};
}

ReplyOutcome set_hotwords_op(OpContext& context, ops::SetHotwords& op) {
  std::optional<std::string_view> terms;
  // The view points into the request's own string, which has to stay alive until the store call
  // returns. Terms that are empty after trimming count as absent, so a field of blanks has the
  // same effect as sending none.
  if (op.terms) terms = trim_white_space(*op.terms);
  if (terms && terms->empty()) terms.reset();
  return ack_or_error(set_hotwords(context.session->project, terms));
}

ReplyOutcome set_telemetry_enabled_op(OpContext& context, ops::SetTelemetryEnabled& op) {
  // Changes the dispatcher-side model in memory and touches neither the session nor the project
  // file, so there is no store error to report.
  context.model->telemetry.enabled = op.enabled;
  return replies::Ack{};
}

ReplyOutcome set_frame_preset_op(OpContext& context, ops::SetFramePreset& op) {
  return ack_or_error(set_frame_preset(context.session->project, op.frame, op.position));
}

ReplyOutcome get_frame_preset_op(OpContext& context, ops::GetFramePreset&) {
  // The store gives the preset and its position as one pair; the reply has a field for each.
  auto choice = get_frame_preset(context.session->project);
  if (!choice) return failure_of(choice);
  return replies::FramePresetSetting{choice->preset, choice->position};
}

ReplyOutcome set_project_language_op(OpContext& context, ops::SetProjectLanguage& op) {
  // Stays empty when the request has no code, and the store is then given no language. A code sent
  // by the client is marked Explicit.
  std::optional<ProjectLanguage> language;
  if (op.code) {
    // The check has refused a code without one.
    language = ProjectLanguage{*parse_project_language_code(*op.code), LanguageOrigin::Explicit};
  }
  return ack_or_error(set_project_language(context.session->project, language));
}

ReplyOutcome set_launcher_summary_op(OpContext& context, ops::SetLauncherSummary& op) {
  auto refreshed = refresh_launcher_summary(
      context.session->project, op.opening_words, op.first_clip_source_start_micros,
      op.first_clip_duration_micros, op.output_duration_micros);
  if (!refreshed) return failure_of(refreshed);
  return replies::Ack{};
}

ReplyOutcome set_disclosure_phrases_op(OpContext& context, ops::SetDisclosurePhrases& op) {
  // Splitting and joining brings the client's list into one form: phrases split into a and b are
  // stored as "a, b". The string must outlive the store call, because phrases below is only a view
  // into it.
  const std::string joined = fmt::format("{}", fmt::join(split_phrase_list(op.phrases), ", "));
  std::optional<std::string_view> phrases;
  // A list without phrases is passed on as absent, not as an empty string.
  if (!joined.empty()) phrases = joined;
  return ack_or_error(set_disclosure_phrases(context.session->project, phrases));
}

ReplyOutcome set_standing_text_op(OpContext& context, ops::SetStandingText& op) {
  // The setter and the getter trim the kind in the same way, so a text stored under " intro " is
  // found under "intro". The text itself is stored untrimmed.
  return ack_or_error(
      set_standing_text(context.session->project, trim_white_space(op.kind), op.text));
}

ReplyOutcome get_standing_text_op(OpContext& context, ops::GetStandingText& op) {
  return reply_of<replies::StandingText>(
      get_standing_text(context.session->project, trim_white_space(op.kind)));
}

ReplyOutcome get_project_settings_op(OpContext& context, ops::GetProjectSettings&) {
  Project& project = context.session->project;
  replies::ProjectSettings settings;
  FrameChoice frame;
  std::optional<IpcError> failure;
  // The chain stops at the first read that fails, so the client gets either all settings or that
  // one error, never a partly filled reply. A setting added to the reply needs its own link here.
  // The crossfade goes through the same helper as its single getter, so both report 10 when unset.
  const bool read =
      read_into(crossfade_millis(project), settings.crossfade_millis, failure) &&
      read_into(get_frame_preset(project), frame, failure) &&
      read_into(get_loudness_setting(project), settings.loudness, failure) &&
      read_into(get_burn_in_setting(project), settings.burn_in, failure) &&
      read_into(get_caption_style(project), settings.caption_style, failure) &&
      read_into(get_fps_clamp_setting(project), settings.fps_clamp, failure) &&
      read_into(get_cleanup_setting(project), settings.cleanup, failure) &&
      read_into(get_room_echo_setting(project), settings.room_echo, failure) &&
      read_into(get_audio_conformance_setting(project), settings.audio_conformance, failure) &&
      read_into(get_target_duration_ms(project), settings.target_ms, failure) &&
      read_into(get_deliverable_mode(project), settings.deliverable_mode, failure) &&
      read_into(get_mode_proposal_seen(project), settings.mode_proposal_seen, failure) &&
      read_into(get_view_overrides(project), settings.view_overrides, failure) &&
      read_into(get_project_language(project), settings.project_language, failure) &&
      read_into(get_loudness_advisory_dismissed(project), settings.loudness_advisory_dismissed_lufs,
                failure);
  // Whenever the chain ends in false, the read that stopped it has filled failure, so the
  // dereference is valid.
  if (!read) return std::unexpected(std::move(*failure));
  // The frame was read into a local because the store returns it as a pair, while the reply keeps
  // its parts in separate fields.
  settings.frame = frame.preset;
  settings.frame_position = frame.position;
  return settings;
}

ReplyOutcome render_caption_sample_op(OpContext&, ops::RenderCaptionSample& op) {
  // Uses only the request, not the context, so a sample can be drawn whatever the state of the
  // project. The sides have been limited by check_caption_sample.
  auto pixels = render_caption_sample_rgba(op.width, op.height, op.style);
  if (!pixels) {
    return std::unexpected(IpcError{IpcErrorCode::MediaUnavailable,
                                    "caption burn-in initialization failed: " + pixels.error()});
  }
  // Base64 lets the raw pixel bytes travel inside a JSON string. The sides go back with them
  // because the bytes alone do not tell the picture's shape.
  return replies::CaptionSample{op.width, op.height, base64_encode(*pixels)};
}

// ---- Setters: the request's value, stored as it is ----------------------------------

#define VC_SETTER(handler, Op, store, member)                        \
  ReplyOutcome handler(OpContext& context, ops::Op& op) {            \
    return ack_or_error(store(context.session->project, op.member)); \
  }
// The arguments are the handler's name, the request type, the store function and the request
// member handed to it. Nothing is checked or changed on the way, so values with limits, such as
// the target duration or the loudness target, depend on their check having run. A setting that
// also has a copy in the session, as the crossfade has, needs a written-out handler instead. The
// getters below are made the same way, with the reply type in place of the member.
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
VC_SETTER(set_loudness_preset_op, SetLoudnessPreset, set_loudness_preset, target)
VC_SETTER(set_loudness_setting_op, SetLoudnessSetting, set_loudness_setting, setting)
VC_SETTER(set_view_overrides_op, SetViewOverrides, set_view_overrides, overrides)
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
VC_GETTER(get_loudness_preset_op, GetLoudnessPreset, LoudnessPreset, get_loudness_preset)
VC_GETTER(get_loudness_setting_op, GetLoudnessSetting, LoudnessSetting, get_loudness_setting)
VC_GETTER(get_view_overrides_op, GetViewOverrides, ViewOverrides, get_view_overrides)
VC_GETTER(get_project_language_op, GetProjectLanguage, ProjectLanguage, get_project_language)
VC_GETTER(get_disclosure_phrases_op, GetDisclosurePhrases, DisclosurePhrases,
          get_disclosure_phrases)
#undef VC_GETTER

}  // namespace vc
