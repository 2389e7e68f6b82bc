// The project's settings and bookkeeping that are not table rows: one TEXT value
// per key of the meta table, each key with a fixed encoding. This table is the
// one place the keys are spelled; other parts of the store read their keys by
// name (meta_key_name) through get_meta_value.
//
// A getter never writes: a value it cannot decode is reported as Corrupt
// ("invalid caption_style: \"garbage\"") and left for the next write to replace.
// Getters and setters run in autocommit, one statement each (two for the frame
// preset pair).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/project/caption_style.h"
#include "core/project/loudness.h"
#include "core/project/project.h"
#include "core/project/project_error.h"
#include "core/project/settings.h"
#include "core/time/rational.h"

namespace vc {

// How a value is kept (see meta_text.h for the texts that are not JSON).
enum class MetaEncoding : uint8_t {
  Json,       // the document encoding's compact text
  Integer,    // 1500, -3, +7
  Float,      // 0.5, -23.1, 1, NaN, inf, -inf
  Rational,   // 30000/1001, numerator >= 0, denominator > 0
  FrameRate,  // as Rational, and not zero
  Flag,       // the text 1; any other value is deleted instead
  Text,       // any text, unchanged
};

// name, key, encoding. standing_text: is a family, the prefix of one key per kind.
#define VC_META_KEYS(X)                                                                \
  X(SchemaVersion, "schema_version", Integer)                                          \
  X(AppVersion, "app_version", Text)                                                   \
  X(CreatedAppVersion, "created_app_version", Text)                                    \
  X(UndoCursor, "undo_cursor", Integer)                                                \
  X(NextAnnotationId, "next_annotation_id", Integer)                                   \
  X(EditStateSnapshot, "edit_state_snapshot", Json)                                    \
  X(EditTimelineSnapshot, "edit_timeline_snapshot", Json)                              \
  X(TransitionsBackfilled, "transitions_backfilled", Flag)                             \
  X(LauncherSummary, "launcher_summary", Json)                                         \
  X(CaptionStyle, "caption_style", Json)                                               \
  X(BurnInSetting, "burn_in_setting", Json)                                            \
  X(CleanupSetting, "cleanup_setting", Json)                                           \
  X(RoomEchoSetting, "room_echo_setting", Json)                                        \
  X(AudioConformanceSetting, "audio_conformance_setting", Json)                        \
  X(FpsClampSetting, "fps_clamp_setting", Json)                                        \
  X(LoudnessPreset, "loudness_preset", Json)                                           \
  X(LoudnessSettingKey, "loudness_setting", Json) /* LoudnessSetting names the type */ \
  X(DeliverableMode, "deliverable_mode", Json)                                         \
  X(ProjectLanguage, "project_language", Json)                                         \
  X(FramePreset, "frame_preset", Json)                                                 \
  X(FramePosition, "frame_position", Float)                                            \
  X(TargetDurationMs, "target_duration_ms", Integer)                                   \
  X(CrossfadeDuration, "crossfade_duration", Rational)                                 \
  X(SourceFrameRate, "source_frame_rate", FrameRate)                                   \
  X(LoudnessAdvisoryDismissedLufs, "loudness_advisory_dismissed_lufs", Float)          \
  X(ModeProposalSeen, "mode_proposal_seen", Flag)                                      \
  X(ViewOverrides, "view_overrides", Text)                                             \
  X(Hotwords, "hotwords", Text)                                                        \
  X(DisclosurePhrases, "disclosure_phrases", Text)                                     \
  X(StandingText, "standing_text:", Text)

enum class MetaKey : uint8_t {
#define VC_META_KEY_ENUMERATOR(name, key, encoding) name,
  VC_META_KEYS(VC_META_KEY_ENUMERATOR)
#undef VC_META_KEY_ENUMERATOR
};

std::string_view meta_key_name(MetaKey key);
MetaEncoding meta_key_encoding(MetaKey key);

// The stored text of a key, none when absent ("SELECT value FROM meta WHERE key = ?1");
// a value that is not text is Corrupt "invalid <key>: the value is not text".
[[nodiscard]] std::expected<std::optional<std::string>, ProjectError> get_meta_value(
    Project& project, std::string_view key);
[[nodiscard]] std::expected<std::optional<std::string>, ProjectError> get_meta_value(
    SqliteConnection& connection, std::string_view key);
// Writes the text under the key, or deletes the key for none; deleting an absent
// key is not an error.
[[nodiscard]] std::expected<void, ProjectError> set_meta_value(
    SqliteConnection& connection, std::string_view key, std::optional<std::string_view> value);

// The Corrupt error of an undecodable value: "invalid <key>: " and the text quoted
// as failure texts quote it, at most its first 200 characters followed by
// "… (<length> bytes)".
ProjectError invalid_meta_value(std::string_view key, std::string_view text);

template <class T>
using MetaResult = std::expected<T, ProjectError>;

// Absent: the default style (classic, m, asSpoken, black, yellow).
[[nodiscard]] MetaResult<CaptionStyle> get_caption_style(Project& project);
[[nodiscard]] MetaResult<void> set_caption_style(Project& project, const CaptionStyle& style);
// Absent: off. {"mode":"auto"} of older builds is rewritten to off at every open.
[[nodiscard]] MetaResult<BurnInSetting> get_burn_in_setting(Project& project);
[[nodiscard]] MetaResult<void> set_burn_in_setting(Project& project, BurnInSetting setting);
// Absent or undecodable: none.
[[nodiscard]] MetaResult<std::optional<CleanupSetting>> get_cleanup_setting(Project& project);
[[nodiscard]] MetaResult<void> set_cleanup_setting(Project& project, CleanupSetting setting);
[[nodiscard]] MetaResult<std::optional<RoomEchoSetting>> get_room_echo_setting(Project& project);
[[nodiscard]] MetaResult<void> set_room_echo_setting(Project& project, RoomEchoSetting setting);
// Absent: off.
[[nodiscard]] MetaResult<AudioConformanceSetting> get_audio_conformance_setting(Project& project);
[[nodiscard]] MetaResult<void> set_audio_conformance_setting(Project& project,
                                                             AudioConformanceSetting setting);
// Absent, or the older form {"mode":"auto"} (any object whose "mode" is "auto"): none.
[[nodiscard]] MetaResult<std::optional<FpsClampSetting>> get_fps_clamp_setting(Project& project);
[[nodiscard]] MetaResult<void> set_fps_clamp_setting(Project& project, FpsClampSetting setting);
[[nodiscard]] MetaResult<std::optional<LoudnessTarget>> get_loudness_preset(Project& project);
[[nodiscard]] MetaResult<void> set_loudness_preset(Project& project,
                                                   const std::optional<LoudnessTarget>& target);
// Absent: derived from loudness_preset (none: off; podcast, social: auto;
// youtube: custom -14.0 / -1.0; custom: the same pair). Writing it leaves
// loudness_preset alone. A custom pair must be finite (callers validate it).
[[nodiscard]] MetaResult<LoudnessSetting> get_loudness_setting(Project& project);
[[nodiscard]] MetaResult<void> set_loudness_setting(Project& project,
                                                    const LoudnessSetting& setting);
[[nodiscard]] MetaResult<std::optional<DeliverableMode>> get_deliverable_mode(Project& project);
[[nodiscard]] MetaResult<void> set_deliverable_mode(Project& project,
                                                    std::optional<DeliverableMode> mode);
[[nodiscard]] MetaResult<std::optional<ProjectLanguage>> get_project_language(Project& project);
[[nodiscard]] MetaResult<void> set_project_language(Project& project,
                                                    const std::optional<ProjectLanguage>& language);

struct FrameChoice {
  std::optional<FramePreset> preset;
  std::optional<double> position;
  bool operator==(const FrameChoice&) const = default;
};
// frame_preset, then frame_position; the first failure is returned.
[[nodiscard]] MetaResult<FrameChoice> get_frame_preset(Project& project);
// Writes (or, for none, deletes) frame_preset, then always writes frame_position.
[[nodiscard]] MetaResult<void> set_frame_preset(Project& project, std::optional<FramePreset> preset,
                                                double position);
// No range check here; callers validate.
[[nodiscard]] MetaResult<std::optional<int64_t>> get_target_duration_ms(Project& project);
[[nodiscard]] MetaResult<void> set_target_duration_ms(Project& project,
                                                      std::optional<int64_t> milliseconds);
// Seconds.
[[nodiscard]] MetaResult<std::optional<Rational>> get_crossfade_duration(Project& project);
[[nodiscard]] MetaResult<void> set_crossfade_duration(Project& project, const Rational& duration);
// Frames per second, written by the media import.
[[nodiscard]] MetaResult<std::optional<Rational>> get_source_frame_rate(Project& project);
[[nodiscard]] MetaResult<void> clear_source_frame_rate(Project& project);
// The probed rate as "num/den", unreduced, when both parts are given and
// neither is 0 (a zero rate would not read back); otherwise the key is deleted.
[[nodiscard]] MetaResult<void> store_source_frame_rate(Project& project,
                                                       std::optional<uint32_t> fps_num,
                                                       std::optional<uint32_t> fps_den);
// Any float the parser takes, NaN and infinities included (callers validate).
[[nodiscard]] MetaResult<std::optional<double>> get_loudness_advisory_dismissed(Project& project);
[[nodiscard]] MetaResult<void> set_loudness_advisory_dismissed(Project& project,
                                                               std::optional<double> lufs);
// True only for the stored text 1; never an error.
[[nodiscard]] MetaResult<bool> get_mode_proposal_seen(Project& project);
[[nodiscard]] MetaResult<void> mark_mode_proposal_seen(Project& project, bool seen);
// Stored and returned unchanged; the empty text is kept, only none deletes.
[[nodiscard]] MetaResult<std::optional<std::string>> get_view_overrides(Project& project);
[[nodiscard]] MetaResult<void> set_view_overrides(Project& project,
                                                  std::optional<std::string_view> text);
[[nodiscard]] MetaResult<std::optional<std::string>> get_hotwords(Project& project);
[[nodiscard]] MetaResult<void> set_hotwords(Project& project, std::optional<std::string_view> text);
[[nodiscard]] MetaResult<std::optional<std::string>> get_disclosure_phrases(Project& project);
[[nodiscard]] MetaResult<void> set_disclosure_phrases(Project& project,
                                                      std::optional<std::string_view> text);
// Under "standing_text:<kind>" (the caller checks the kind). A text that is empty
// or only Unicode white space deletes the key; any other is stored unchanged.
[[nodiscard]] MetaResult<std::optional<std::string>> get_standing_text(Project& project,
                                                                       std::string_view kind);
[[nodiscard]] MetaResult<void> set_standing_text(Project& project, std::string_view kind,
                                                 std::string_view text);

// The next chapter, export-range or label id: 1 first, then each call the next,
// in one deferred transaction. An unreadable counter is Corrupt and hands out
// nothing, since restarting it would reuse ids.
[[nodiscard]] MetaResult<int64_t> allocate_annotation_id(Project& project);

}  // namespace vc
