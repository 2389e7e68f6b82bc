/*
 * Gives each project setting its own plain function for reading stored JSON text. Each one hands
 * the whole text to read_json_text with its type, and that type selects the reading rules declared
 * in the header, so nothing is checked or changed here.
 */
#include "core/project/settings.h"

namespace vc {

// The reader casts the index of the tagged form to the enum: "off" is alternative 0 and so Off,
// "on" is 1 and so On.
std::expected<FpsClampSetting, JsonError> fps_clamp_setting_from_json_text(std::string_view text) {
  return read_json_text<FpsClampSetting>(text);
}

std::expected<BurnInSetting, JsonError> burn_in_setting_from_json_text(std::string_view text) {
  return read_json_text<BurnInSetting>(text);
}

std::expected<CleanupSetting, JsonError> cleanup_setting_from_json_text(std::string_view text) {
  return read_json_text<CleanupSetting>(text);
}

std::expected<RoomEchoSetting, JsonError> room_echo_setting_from_json_text(std::string_view text) {
  return read_json_text<RoomEchoSetting>(text);
}

std::expected<AudioConformanceSetting, JsonError> audio_conformance_setting_from_json_text(
    std::string_view text) {
  return read_json_text<AudioConformanceSetting>(text);
}

std::expected<DeliverableMode, JsonError> deliverable_mode_from_json_text(std::string_view text) {
  return read_json_text<DeliverableMode>(text);
}

std::expected<FramePreset, JsonError> frame_preset_from_json_text(std::string_view text) {
  return read_json_text<FramePreset>(text);
}

std::expected<ProjectLanguage, JsonError> project_language_from_json_text(std::string_view text) {
  return read_json_text<ProjectLanguage>(text);
}

}  // namespace vc
