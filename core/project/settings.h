// The project's choice settings as the project store keeps them, one JSON text
// per meta key:
//
// - five on/off settings, each an object tagged by "mode": {"mode":"off"} or
//   {"mode":"on"}. They share one form but stay distinct types, and a reading
//   failure names the type ("internally tagged enum BurnInSetting");
// - DeliverableMode and FramePreset, written as the JSON string of the name
//   ("podcast" with its quotes);
// - ProjectLanguage {"code":"en","origin":"detected"}, with its LanguageOrigin.
// Those three are written by to_json_text.
//
// Each reader takes one whole stored text and gives the value or the reading
// failure; none applies a default. What a missing key or a refused text means is
// the store's decision.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/json/choice.h"
#include "core/json/codec.h"
#include "core/json/record.h"
#include "core/json/tagged.h"

namespace vc {

enum class FpsClampSetting : uint8_t { Off, On };
enum class BurnInSetting : uint8_t { Off, On };
enum class CleanupSetting : uint8_t { Off, On };
enum class RoomEchoSetting : uint8_t { Off, On };
enum class AudioConformanceSetting : uint8_t { Off, On };

// The type name that reading failures give.
constexpr std::string_view on_off_type_name(FpsClampSetting) {
  return "FpsClampSetting";
}
constexpr std::string_view on_off_type_name(BurnInSetting) {
  return "BurnInSetting";
}
constexpr std::string_view on_off_type_name(CleanupSetting) {
  return "CleanupSetting";
}
constexpr std::string_view on_off_type_name(RoomEchoSetting) {
  return "RoomEchoSetting";
}
constexpr std::string_view on_off_type_name(AudioConformanceSetting) {
  return "AudioConformanceSetting";
}

template <class E>
concept OnOffSetting = std::is_enum_v<E> && requires(E e) {
  { on_off_type_name(e) } -> std::convertible_to<std::string_view>;
};

// The tagged form an on/off setting is read through: two variants without
// fields, so the tagged-choice reader gives the tag search, the passing over of
// other members and the failure texts. E keeps the type name apart.
template <OnOffSetting E>
struct ModeOff {};
template <OnOffSetting E>
struct ModeOn {};
template <OnOffSetting E>
using OnOffForm = std::variant<ModeOff<E>, ModeOn<E>>;

template <OnOffSetting E>
constexpr auto json_record(RecordTag<ModeOff<E>>) {
  return record<ModeOff<E>>("Off");
}
template <OnOffSetting E>
constexpr auto json_record(RecordTag<ModeOn<E>>) {
  return record<ModeOn<E>>("On");
}
template <OnOffSetting E>
constexpr auto json_tagged(TaggedTag<OnOffForm<E>>) {
  return tagged<OnOffForm<E>>(on_off_type_name(E{}), "mode", {{"Off", "off"}, {"On", "on"}});
}

template <OnOffSetting E>
struct JsonCodec<E> {
  using Form = JsonCodec<OnOffForm<E>>;

  [[nodiscard]] static std::expected<E, JsonError> read(TextReader& reader) {
    return from_form(Form::read(reader));
  }
  template <ObjectOrder O>
  [[nodiscard]] static std::expected<E, JsonError> read(const BasicNode<O>& node) {
    return from_form(Form::read(node));
  }
  static void write(JsonWriter& writer, E value) { Form::write(writer, to_form(value)); }
  static Value to_value(E value) { return Form::to_value(to_form(value)); }

 private:
  [[nodiscard]] static std::expected<E, JsonError> from_form(
      std::expected<OnOffForm<E>, JsonError> form) {
    if (!form) return std::unexpected(std::move(form.error()));
    return static_cast<E>(form->index());
  }
  static OnOffForm<E> to_form(E value) {
    if (value == E::On) return ModeOn<E>{};
    return ModeOff<E>{};
  }
};

// {"mode":"off"} or {"mode":"on"}, the same text for every on/off type.
template <OnOffSetting E>
void serialize_on_off_mode(E value, std::string& out) {
  JsonWriter writer(out);
  write_json(writer, value);
}

[[nodiscard]] std::expected<FpsClampSetting, JsonError> fps_clamp_setting_from_json_text(
    std::string_view text);
[[nodiscard]] std::expected<BurnInSetting, JsonError> burn_in_setting_from_json_text(
    std::string_view text);
[[nodiscard]] std::expected<CleanupSetting, JsonError> cleanup_setting_from_json_text(
    std::string_view text);
[[nodiscard]] std::expected<RoomEchoSetting, JsonError> room_echo_setting_from_json_text(
    std::string_view text);
[[nodiscard]] std::expected<AudioConformanceSetting, JsonError>
audio_conformance_setting_from_json_text(std::string_view text);

enum class DeliverableMode : uint8_t { Podcast, Longform, Shortform };
enum class FramePreset : uint8_t { Vertical916, Square11 };
enum class LanguageOrigin : uint8_t { Detected, Explicit };

constexpr auto json_choice(ChoiceTag<DeliverableMode>) {
  return choice<DeliverableMode>("podcast", "longform", "shortform");
}
constexpr auto json_choice(ChoiceTag<FramePreset>) {
  return choice<FramePreset>("vertical916", "square11");
}
constexpr auto json_choice(ChoiceTag<LanguageOrigin>) {
  return choice<LanguageOrigin>("detected", "explicit");
}

// The code is any text; nothing checks it here.
struct ProjectLanguage {
  std::string code;
  LanguageOrigin origin = LanguageOrigin::Detected;
  bool operator==(const ProjectLanguage&) const = default;
};

template <class = void>
constexpr auto json_record(RecordTag<ProjectLanguage>) {
  return record<ProjectLanguage>("ProjectLanguage", field("code", &ProjectLanguage::code),
                                 field("origin", &ProjectLanguage::origin));
}

[[nodiscard]] std::expected<DeliverableMode, JsonError> deliverable_mode_from_json_text(
    std::string_view text);
[[nodiscard]] std::expected<FramePreset, JsonError> frame_preset_from_json_text(
    std::string_view text);
[[nodiscard]] std::expected<ProjectLanguage, JsonError> project_language_from_json_text(
    std::string_view text);

}  // namespace vc
