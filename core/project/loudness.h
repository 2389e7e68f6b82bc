// How loud the programme is made: the loudness preset (LoudnessTarget, tagged
// by "preset") and the project's loudness handling (LoudnessSetting, tagged by
// "mode"), both of which may name a custom pair of levels.
//
//   {"preset":"podcast"}   {"preset":"custom","lufs":-20.0,"ceiling_dbtp":-2.0}
//   {"mode":"off"}         {"mode":"custom","lufs":-14.0,"ceiling_dbtp":-1.0}
//
// Reading checks no range (a missing ceiling is -1.0); the validators check a
// custom pair before a request may use it.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "core/json/codec.h"
#include "core/json/record.h"
#include "core/json/tagged.h"

namespace vc {

inline constexpr double kDefaultCeilingDbtp = -1.0;

// Integrated loudness in LUFS and true-peak ceiling in dBTP.
struct CustomLoudness {
  double lufs = 0;
  double ceiling_dbtp = kDefaultCeilingDbtp;
  bool operator==(const CustomLoudness&) const = default;
};

// -16 LUFS / -1 dBTP, -14 / -1 and -14 / -1.5.
struct PodcastLoudness {
  bool operator==(const PodcastLoudness&) const = default;
};
struct YoutubeLoudness {
  bool operator==(const YoutubeLoudness&) const = default;
};
struct SocialLoudness {
  bool operator==(const SocialLoudness&) const = default;
};
using LoudnessTarget =
    std::variant<PodcastLoudness, YoutubeLoudness, SocialLoudness, CustomLoudness>;

struct LoudnessOff {
  bool operator==(const LoudnessOff&) const = default;
};
struct LoudnessAuto {
  bool operator==(const LoudnessAuto&) const = default;
};
using LoudnessSetting = std::variant<LoudnessOff, LoudnessAuto, CustomLoudness>;

template <class = void>
constexpr auto json_record(RecordTag<CustomLoudness>) {
  return record<CustomLoudness>(
      "Custom", field("lufs", &CustomLoudness::lufs),
      defaulted_field("ceiling_dbtp", &CustomLoudness::ceiling_dbtp, kDefaultCeilingDbtp));
}
template <class = void>
constexpr auto json_record(RecordTag<PodcastLoudness>) {
  return record<PodcastLoudness>("Podcast");
}
template <class = void>
constexpr auto json_record(RecordTag<YoutubeLoudness>) {
  return record<YoutubeLoudness>("Youtube");
}
template <class = void>
constexpr auto json_record(RecordTag<SocialLoudness>) {
  return record<SocialLoudness>("Social");
}
template <class = void>
constexpr auto json_record(RecordTag<LoudnessOff>) {
  return record<LoudnessOff>("Off");
}
template <class = void>
constexpr auto json_record(RecordTag<LoudnessAuto>) {
  return record<LoudnessAuto>("Auto");
}

constexpr auto json_tagged(TaggedTag<LoudnessTarget>) {
  return tagged<LoudnessTarget>(
      "LoudnessTarget", "preset",
      {{"Podcast", "podcast"}, {"Youtube", "youtube"}, {"Social", "social"}, {"Custom", "custom"}});
}
constexpr auto json_tagged(TaggedTag<LoudnessSetting>) {
  return tagged<LoudnessSetting>("LoudnessSetting", "mode",
                                 {{"Off", "off"}, {"Auto", "auto"}, {"Custom", "custom"}});
}

// Append the compact text. A custom pair that is not finite would be written as
// null, which no reader takes back, so it is refused with the validator's
// message for that member and nothing is appended.
[[nodiscard]] std::expected<void, std::string> serialize_loudness_target(
    const LoudnessTarget& target, std::string& out);
[[nodiscard]] std::expected<void, std::string> serialize_loudness_setting(
    const LoudnessSetting& setting, std::string& out);

[[nodiscard]] std::expected<LoudnessTarget, JsonError> loudness_target_from_json_text(
    std::string_view text);
[[nodiscard]] std::expected<LoudnessSetting, JsonError> loudness_setting_from_json_text(
    std::string_view text);

// A custom pair passes when lufs lies in -24..=-9 and the ceiling in -6..=0,
// both finite; only the first failing member is reported:
//   "custom loudness target must be within -24..=-9 LUFS, got -40"
//   "custom true-peak ceiling must be within -6..=0 dBTP, got 0.1"
// The named presets, Off and Auto always pass.
[[nodiscard]] std::expected<void, std::string> validate_loudness_target(
    const LoudnessTarget& target);
[[nodiscard]] std::expected<void, std::string> validate_loudness_setting(
    const LoudnessSetting& setting);

}  // namespace vc
