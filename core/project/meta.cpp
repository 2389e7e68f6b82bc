/*
 * Reads and writes a project's settings as text in the key/value table meta. Each typed setting is
 * described by a Setting constant; read_setting fetches its text, decodes it by the setting's C++
 * type and decides what an absent or undecodable value gives, and write_setting encodes a value or
 * deletes the key. Both end in get_meta_value and set_meta_value, which run the SQL, and the key
 * names come from one table indexed by MetaKey. allocate_annotation_id stands apart: it reads and
 * advances a counter inside a transaction.
 */
#include "core/project/meta.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <type_traits>

#include "core/edit/text_keys.h"
#include "core/json/error.h"
#include "core/json/node.h"
#include "core/project/meta_text.h"

namespace vc {
namespace {

constexpr size_t kQuotedValueChars = 200;

// 52428800 as "52,428,800".
std::string grouped_thousands(size_t count) {
  std::string digits = std::to_string(count);
  // Works from the right so that earlier insertions do not shift later positions: 52428800 gets
  // commas at 5 and then 2, and -1 ends the loop. The index is signed because it may go below
  // zero.
  for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<size_t>(at), 1, ',');
  }
  return digits;
}

// A damaged value can be megabytes long, and an error reply quotes it: past 200
// characters only its start is quoted, with its length in bytes. Ill-formed
// UTF-8 shows as U+FFFD.
std::string quoted_stored_value(std::string_view text) {
  size_t characters = 0;
  size_t cut = 0;
  for (; cut < text.size(); ++cut) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so they are passed over without
    // counting. The loop stops on the first byte of character 201, which keeps the cut from
    // splitting a character: 300 ASCII letters give a cut of 200, while exactly 200 reach the end
    // and are quoted whole.
    const bool starts_a_character = (static_cast<unsigned char>(text[cut]) & 0xC0) != 0x80;
    if (starts_a_character && characters++ == kQuotedValueChars) break;
  }
  // Cutting first means that repair and quoting work on the short start, not on megabytes.
  const std::string quoted = debug_quoted(replace_ill_formed_utf8(text.substr(0, cut)));
  if (cut == text.size()) return quoted;
  return fmt::format("{}… ({} bytes)", quoted, grouped_thousands(text.size()));
}

struct MetaKeyRow {
  std::string_view key;
  MetaEncoding encoding;
};

constexpr std::array kMetaKeyRows = {
#define VC_META_KEY_ROW(name, key, encoding) MetaKeyRow{key, MetaEncoding::encoding},
    VC_META_KEYS(VC_META_KEY_ROW)
#undef VC_META_KEY_ROW
};

// The enumerator's value is the index, with no bounds check, so the rows must stand in the order
// of MetaKey's enumerators, counted from zero.
const MetaKeyRow& row_of(MetaKey key) {
  return kMetaKeyRows[static_cast<size_t>(key)];
}

constexpr std::string_view kReadMeta = "SELECT value FROM meta WHERE key = ?1";
constexpr std::string_view kWriteMeta = "INSERT OR REPLACE INTO meta (key, value) VALUES (?1, ?2)";
constexpr std::string_view kDeleteMeta = "DELETE FROM meta WHERE key = ?1";

// For settings whose undecodable values count as absent: which ones do.
using AbsentWhen = bool (*)(std::string_view stored);

bool always(std::string_view) {
  return true;
}

// The form older builds stored: an object whose "mode" is the string "auto".
bool is_legacy_fps_clamp(std::string_view stored) {
  auto value = read_json_text<Value>(stored);
  // Text that is not JSON, or not an object, is not the old form and stays Corrupt. Other members
  // beside mode do not matter.
  if (!value || !value->is_object()) return false;
  const Value* mode = value->find("mode");
  return mode != nullptr && mode->kind() == NodeKind::String && mode->as_string() == "auto";
}

// One typed setting: its key, what an absent key gives (none: the getter gives
// none), and which undecodable values count as absent (by default none: they
// are Corrupt). Setters of optional settings take an optional value and delete
// the key for none.
template <class T>
struct Setting {
  MetaKey key;
  std::optional<T> absent = std::nullopt;
  AbsentWhen undecodable_is_absent = nullptr;
};

constexpr Setting<CaptionStyle> kCaptionStyle{MetaKey::CaptionStyle, CaptionStyle{}};
constexpr Setting<BurnInSetting> kBurnIn{MetaKey::BurnInSetting, BurnInSetting::Off};
// With always, text that cannot be decoded reads as if the key were absent, instead of failing the
// getter.
constexpr Setting<CleanupSetting> kCleanup{MetaKey::CleanupSetting, std::nullopt, always};
constexpr Setting<RoomEchoSetting> kRoomEcho{MetaKey::RoomEchoSetting, std::nullopt, always};
constexpr Setting<AudioConformanceSetting> kAudioConformance{MetaKey::AudioConformanceSetting,
                                                             AudioConformanceSetting::Off};
constexpr Setting<FpsClampSetting> kFpsClamp{MetaKey::FpsClampSetting, std::nullopt,
                                             is_legacy_fps_clamp};
// No default here or in the next line: get_loudness_setting must be able to tell a missing setting
// from a stored one, to fall back on the preset.
constexpr Setting<LoudnessTarget> kLoudnessPreset{MetaKey::LoudnessPreset};
constexpr Setting<LoudnessSetting> kLoudnessSetting{MetaKey::LoudnessSettingKey};
constexpr Setting<DeliverableMode> kDeliverableMode{MetaKey::DeliverableMode};
constexpr Setting<ProjectLanguage> kProjectLanguage{MetaKey::ProjectLanguage};
constexpr Setting<FramePreset> kFramePreset{MetaKey::FramePreset};
constexpr Setting<double> kFramePosition{MetaKey::FramePosition};
constexpr Setting<int64_t> kTargetDuration{MetaKey::TargetDurationMs};
constexpr Setting<Rational> kCrossfade{MetaKey::CrossfadeDuration};
constexpr Setting<Rational> kSourceFrameRate{MetaKey::SourceFrameRate};
constexpr Setting<double> kAdvisoryDismissed{MetaKey::LoudnessAdvisoryDismissedLufs};
// Only the text 1 decodes as true; any other text, such as 0, falls under always and reads as
// false.
constexpr Setting<bool> kModeProposalSeen{MetaKey::ModeProposalSeen, false, always};
const Setting<std::string> kViewOverrides{MetaKey::ViewOverrides};
const Setting<std::string> kHotwords{MetaKey::Hotwords};
const Setting<std::string> kDisclosurePhrases{MetaKey::DisclosurePhrases};

// The stored parts as a Rational: numerator >= 0, denominator > 0 (reduced); a
// frame rate must not be zero either, and each of its parts fits 32 bits, as the
// import stores them (a larger part would be answered as a different rate).
std::optional<Rational> decode_rational(std::string_view text, MetaEncoding encoding) {
  auto parts = parse_rational_text(text);
  if (!parts) return std::nullopt;
  // The limit applies to the parts as stored, before reduction: 8589934592/8589934592 is refused
  // although it equals 1.
  if (encoding == MetaEncoding::FrameRate &&
      (parts->first > UINT32_MAX || parts->second > UINT32_MAX)) {
    return std::nullopt;
  }
  auto value = rational_from_parts(parts->first, parts->second);
  if (!value) return std::nullopt;
  // Zero is refused for a frame rate alone; other rationals may be 0/1.
  if (encoding == MetaEncoding::FrameRate && value->num == 0) return std::nullopt;
  return *value;
}

template <class T>
std::optional<T> decode(std::string_view text, MetaEncoding encoding) {
  // The C++ type picks the parser, and none means undecodable. The encoding matters to Rational
  // alone, where it separates a frame rate from other fractions; std::string takes the text as it
  // is and cannot fail; types not named here are read as JSON.
  if constexpr (std::is_same_v<T, int64_t>) {
    return parse_integer_text(text);
  } else if constexpr (std::is_same_v<T, double>) {
    return parse_float_text(text);
  } else if constexpr (std::is_same_v<T, Rational>) {
    return decode_rational(text, encoding);
  } else if constexpr (std::is_same_v<T, bool>) {
    if (text == "1") return true;
    return std::nullopt;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return std::string(text);
  } else {
    auto value = read_json_text<T>(text);
    if (!value) return std::nullopt;
    return std::move(*value);
  }
}

// The loudness writers refuse a pair that is not finite; callers validate
// first, so meeting one here is a fault of the program.
template <class T>
std::string encode_loudness(const T& value, std::string_view type_name,
                            std::expected<void, std::string> (*serialize)(const T&, std::string&)) {
  std::string out;
  // A refusal is thrown, not returned, so it passes by the MetaResult of the setters. Only NaN and
  // infinities end here; a finite pair outside the allowed range is stored.
  if (!serialize(value, out)) {
    throw std::logic_error(std::string(type_name) + " serialization is infallible");
  }
  return out;
}

template <class T>
std::string encode(const T& value) {
  // Counterpart of decode: what is written here must be readable there, so change the branches in
  // pairs. Rationals become text such as 1/2.
  if constexpr (std::is_same_v<T, int64_t>) {
    return std::to_string(value);
  } else if constexpr (std::is_same_v<T, double>) {
    return float_text(value);
  } else if constexpr (std::is_same_v<T, Rational>) {
    return std::to_string(value.num) + "/" + std::to_string(value.den);
  } else if constexpr (std::is_same_v<T, bool>) {
    // The value is not looked at: false has no text of its own and must reach write_setting as
    // none, which deletes the key.
    return "1";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return value;
  } else if constexpr (std::is_same_v<T, LoudnessTarget>) {
    return encode_loudness(value, "LoudnessTarget", serialize_loudness_target);
  } else if constexpr (std::is_same_v<T, LoudnessSetting>) {
    return encode_loudness(value, "LoudnessSetting", serialize_loudness_setting);
  } else {
    return to_json_text(value);
  }
}

// The one reader: the decoded value, what the setting gives when absent, or
// the undecodable value's outcome.
template <class T>
MetaResult<std::optional<T>> read_setting(Project& project, const Setting<T>& setting) {
  // An error in the result means a failed read or a Corrupt value; an empty optional inside a
  // success means that the setting has no value.
  const MetaKeyRow& row = row_of(setting.key);
  auto text = get_meta_value(project, row.key);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return setting.absent;
  // Decoding comes first, so undecodable_is_absent is asked only about text that failed it. A
  // proposal flag stored as 0 fails decoding, passes always and gives false. Without such a test,
  // or when it says no, the text is quoted in a Corrupt error.
  if (auto value = decode<T>(**text, row.encoding)) return value;
  if (setting.undecodable_is_absent != nullptr && setting.undecodable_is_absent(**text)) {
    return setting.absent;
  }
  return std::unexpected(invalid_meta_value(row.key, **text));
}

// Settings that always have a value (their absent value is set).
template <class T>
MetaResult<T> read_setting_or_default(Project& project, const Setting<T>& setting) {
  auto value = read_setting(project, setting);
  if (!value) return std::unexpected(std::move(value.error()));
  // The inner optional is dereferenced without a check, so setting.absent must be filled in. That
  // holds for each constant passed here: caption style, burn-in, audio conformance and the
  // proposal flag.
  return std::move(**value);
}

// The one writer: the encoded value, or the key deleted for none.
template <class T>
MetaResult<void> write_setting(Project& project, const Setting<T>& setting,
                               const std::optional<T>& value) {
  const std::string_view key = row_of(setting.key).key;
  if (!value) return set_meta_value(project.connection(), key, std::nullopt);
  return set_meta_value(project.connection(), key, encode(*value));
}

std::string standing_text_key(std::string_view kind) {
  // The key's name serves as a prefix; kind is appended directly, with no separator added here.
  return std::string(meta_key_name(MetaKey::StandingText)) + std::string(kind);
}

LoudnessSetting loudness_setting_of_preset(const std::optional<LoudnessTarget>& preset) {
  // No preset means off. YouTube becomes the fixed pair -14 / -1, a custom pair is carried over as
  // it is, and podcast and social both become auto, so the result holds no levels for them.
  if (!preset) return LoudnessOff{};
  return std::visit(
      [](const auto& target) -> LoudnessSetting {
        using Target = std::decay_t<decltype(target)>;
        if constexpr (std::is_same_v<Target, YoutubeLoudness>) {
          return CustomLoudness{.lufs = -14.0, .ceiling_dbtp = -1.0};
        } else if constexpr (std::is_same_v<Target, CustomLoudness>) {
          return target;
        } else {
          return LoudnessAuto{};  // podcast, social
        }
      },
      *preset);
}

}  // namespace

std::string_view meta_key_name(MetaKey key) {
  return row_of(key).key;
}

MetaEncoding meta_key_encoding(MetaKey key) {
  return row_of(key).encoding;
}

MetaResult<std::optional<std::string>> get_meta_value(SqliteConnection& connection,
                                                      std::string_view key) {
  auto text = query_optional_text(connection, kReadMeta, key);
  // SQLITE_MISMATCH is reported as Corrupt because the fault lies in the stored value; other
  // database errors are passed on. A missing key is neither: it is a success holding an empty
  // optional.
  if (!text && text.error().code == SQLITE_MISMATCH) {
    return std::unexpected(project_corrupt(fmt::format("invalid {}: the value is not text", key)));
  }
  if (!text) return std::unexpected(text.error());
  return std::move(*text);
}

MetaResult<std::optional<std::string>> get_meta_value(Project& project, std::string_view key) {
  return get_meta_value(project.connection(), key);
}

MetaResult<void> set_meta_value(SqliteConnection& connection, std::string_view key,
                                std::optional<std::string_view> value) {
  // None and empty text differ: none deletes the row, while an empty string goes on to be written.
  if (!value) {
    auto deleted = execute_with_text_param(connection, kDeleteMeta, key);
    if (!deleted) return std::unexpected(deleted.error());
    return {};
  }
  auto statement = connection.prepare_cached(kWriteMeta);
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = statement->bind(1, key); !bound) return std::unexpected(bound.error());
  if (auto bound = statement->bind(2, *value); !bound) return std::unexpected(bound.error());
  if (auto ran = statement->run(); !ran) return std::unexpected(ran.error());
  return {};
}

ProjectError invalid_meta_value(std::string_view key, std::string_view text) {
  return project_corrupt("invalid " + std::string(key) + ": " + quoted_stored_value(text));
}

MetaResult<CaptionStyle> get_caption_style(Project& project) {
  return read_setting_or_default(project, kCaptionStyle);
}
MetaResult<void> set_caption_style(Project& project, const CaptionStyle& style) {
  return write_setting(project, kCaptionStyle, std::optional(style));
}

MetaResult<BurnInSetting> get_burn_in_setting(Project& project) {
  return read_setting_or_default(project, kBurnIn);
}
MetaResult<void> set_burn_in_setting(Project& project, BurnInSetting setting) {
  return write_setting(project, kBurnIn, std::optional(setting));
}

MetaResult<std::optional<CleanupSetting>> get_cleanup_setting(Project& project) {
  return read_setting(project, kCleanup);
}
MetaResult<void> set_cleanup_setting(Project& project, CleanupSetting setting) {
  return write_setting(project, kCleanup, std::optional(setting));
}

MetaResult<std::optional<RoomEchoSetting>> get_room_echo_setting(Project& project) {
  return read_setting(project, kRoomEcho);
}
MetaResult<void> set_room_echo_setting(Project& project, RoomEchoSetting setting) {
  return write_setting(project, kRoomEcho, std::optional(setting));
}

MetaResult<AudioConformanceSetting> get_audio_conformance_setting(Project& project) {
  return read_setting_or_default(project, kAudioConformance);
}
MetaResult<void> set_audio_conformance_setting(Project& project, AudioConformanceSetting setting) {
  return write_setting(project, kAudioConformance, std::optional(setting));
}

MetaResult<std::optional<FpsClampSetting>> get_fps_clamp_setting(Project& project) {
  return read_setting(project, kFpsClamp);
}
MetaResult<void> set_fps_clamp_setting(Project& project, FpsClampSetting setting) {
  return write_setting(project, kFpsClamp, std::optional(setting));
}

MetaResult<std::optional<LoudnessTarget>> get_loudness_preset(Project& project) {
  return read_setting(project, kLoudnessPreset);
}
MetaResult<void> set_loudness_preset(Project& project,
                                     const std::optional<LoudnessTarget>& target) {
  return write_setting(project, kLoudnessPreset, target);
}

MetaResult<LoudnessSetting> get_loudness_setting(Project& project) {
  // A stored setting wins, even when it is off. The preset is consulted only if the key is absent,
  // and the derived value is not written back, so a later change of preset still shows. A Corrupt
  // setting is returned as an error and does not fall back.
  auto setting = read_setting(project, kLoudnessSetting);
  if (!setting) return std::unexpected(std::move(setting.error()));
  if (*setting) return std::move(**setting);
  auto preset = get_loudness_preset(project);
  if (!preset) return std::unexpected(std::move(preset.error()));
  return loudness_setting_of_preset(*preset);
}
MetaResult<void> set_loudness_setting(Project& project, const LoudnessSetting& setting) {
  return write_setting(project, kLoudnessSetting, std::optional(setting));
}

MetaResult<std::optional<DeliverableMode>> get_deliverable_mode(Project& project) {
  return read_setting(project, kDeliverableMode);
}
MetaResult<void> set_deliverable_mode(Project& project, std::optional<DeliverableMode> mode) {
  return write_setting(project, kDeliverableMode, mode);
}

MetaResult<std::optional<ProjectLanguage>> get_project_language(Project& project) {
  return read_setting(project, kProjectLanguage);
}
MetaResult<void> set_project_language(Project& project,
                                      const std::optional<ProjectLanguage>& language) {
  return write_setting(project, kProjectLanguage, language);
}

MetaResult<FrameChoice> get_frame_preset(Project& project) {
  auto preset = read_setting(project, kFramePreset);
  // Preset and position are separate keys, so either may be present without the other; an error in
  // one fails the whole read.
  if (!preset) return std::unexpected(std::move(preset.error()));
  auto position = read_setting(project, kFramePosition);
  if (!position) return std::unexpected(std::move(position.error()));
  return FrameChoice{.preset = *preset, .position = *position};
}
MetaResult<void> set_frame_preset(Project& project, std::optional<FramePreset> preset,
                                  double position) {
  // The position is written only after the preset succeeded. Passing no preset deletes that key
  // but still stores the position.
  if (auto written = write_setting(project, kFramePreset, preset); !written) return written;
  return write_setting(project, kFramePosition, std::optional(position));
}

MetaResult<std::optional<int64_t>> get_target_duration_ms(Project& project) {
  return read_setting(project, kTargetDuration);
}
MetaResult<void> set_target_duration_ms(Project& project, std::optional<int64_t> milliseconds) {
  return write_setting(project, kTargetDuration, milliseconds);
}

MetaResult<std::optional<Rational>> get_crossfade_duration(Project& project) {
  return read_setting(project, kCrossfade);
}
MetaResult<void> set_crossfade_duration(Project& project, const Rational& duration) {
  return write_setting(project, kCrossfade, std::optional(duration));
}

MetaResult<std::optional<Rational>> get_source_frame_rate(Project& project) {
  return read_setting(project, kSourceFrameRate);
}
MetaResult<void> clear_source_frame_rate(Project& project) {
  return write_setting(project, kSourceFrameRate, std::optional<Rational>());
}
MetaResult<void> store_source_frame_rate(Project& project, std::optional<uint32_t> fps_num,
                                         std::optional<uint32_t> fps_den) {
  // A rate with a missing or zero part removes the key, so that get_source_frame_rate answers none
  // instead of meeting text that decode_rational refuses.
  if (!fps_num || !fps_den || *fps_num == 0 || *fps_den == 0) {
    return clear_source_frame_rate(project);
  }
  // Written as given, without reduction: 50 and 2 are stored as 50/2. The uint32_t parts keep
  // within the limit checked on reading.
  return set_meta_value(project.connection(), meta_key_name(MetaKey::SourceFrameRate),
                        fmt::format("{}/{}", *fps_num, *fps_den));
}

MetaResult<std::optional<double>> get_loudness_advisory_dismissed(Project& project) {
  return read_setting(project, kAdvisoryDismissed);
}
MetaResult<void> set_loudness_advisory_dismissed(Project& project, std::optional<double> lufs) {
  return write_setting(project, kAdvisoryDismissed, lufs);
}

MetaResult<bool> get_mode_proposal_seen(Project& project) {
  return read_setting_or_default(project, kModeProposalSeen);
}
MetaResult<void> mark_mode_proposal_seen(Project& project, bool seen) {
  // False is stored by deleting the key, which reads as the default false.
  return write_setting(project, kModeProposalSeen, seen ? std::optional(true) : std::nullopt);
}

namespace {

MetaResult<void> write_text_setting(Project& project, const Setting<std::string>& setting,
                                    std::optional<std::string_view> text) {
  // Passes the caller's view straight on; write_setting would need a std::string copy first.
  // Encoding such text returns it unchanged, so the two ways agree.
  return set_meta_value(project.connection(), meta_key_name(setting.key), text);
}

}  // namespace

MetaResult<std::optional<std::string>> get_view_overrides(Project& project) {
  return read_setting(project, kViewOverrides);
}
MetaResult<void> set_view_overrides(Project& project, std::optional<std::string_view> text) {
  return write_text_setting(project, kViewOverrides, text);
}

MetaResult<std::optional<std::string>> get_hotwords(Project& project) {
  return read_setting(project, kHotwords);
}
MetaResult<void> set_hotwords(Project& project, std::optional<std::string_view> text) {
  return write_text_setting(project, kHotwords, text);
}

MetaResult<std::optional<std::string>> get_disclosure_phrases(Project& project) {
  return read_setting(project, kDisclosurePhrases);
}
MetaResult<void> set_disclosure_phrases(Project& project, std::optional<std::string_view> text) {
  return write_text_setting(project, kDisclosurePhrases, text);
}

MetaResult<std::optional<std::string>> get_standing_text(Project& project, std::string_view kind) {
  return get_meta_value(project, standing_text_key(kind));
}
MetaResult<void> set_standing_text(Project& project, std::string_view kind, std::string_view text) {
  // Trimming serves the test alone: blank text deletes the entry, and other text is stored with
  // its outer white space.
  const bool blank = trim_white_space(text).empty();
  return set_meta_value(project.connection(), standing_text_key(kind),
                        blank ? std::nullopt : std::optional(text));
}

MetaResult<int64_t> allocate_annotation_id(Project& project) {
  SqliteConnection& connection = project.connection();
  // The read and the write belong to one transaction, so two allocations cannot both take the same
  // number. The early returns below leave without a commit.
  auto transaction = SqliteTransaction::begin(connection);
  if (!transaction) return std::unexpected(transaction.error());
  const std::string_view key = meta_key_name(MetaKey::NextAnnotationId);
  auto text = get_meta_value(connection, key);
  if (!text) return std::unexpected(std::move(text.error()));
  // The key holds the next id to hand out. When it is absent, 1 is returned and 2 is stored; with
  // 7 stored, 7 is returned and 8 is stored.
  int64_t next = 1;
  if (*text) {
    // A counter that does not read (or could not count on) would hand out ids
    // that chapters and labels already hold.
    auto stored = parse_integer_text(**text);
    // INT64_MAX is refused because next + 1 would overflow.
    if (!stored || *stored < 1 || *stored == INT64_MAX) {
      return std::unexpected(invalid_meta_value(key, **text));
    }
    next = *stored;
  }
  if (auto written = set_meta_value(connection, key, std::to_string(next + 1)); !written) {
    return std::unexpected(std::move(written.error()));
  }
  // The id is given out only once the advanced counter is committed.
  if (auto committed = transaction->commit(); !committed) {
    return std::unexpected(committed.error());
  }
  return next;
}

}  // namespace vc
