#include "core/media/ffmpeg.h"

#include <gtest/gtest.h>

#include "core/base/env.h"

namespace vc {
namespace {

TEST(MediaSettings, LogLevelNames) {
  struct Case {
    std::optional<std::string_view> value;
    int level;
  };
  const Case cases[] = {
      {std::nullopt, AV_LOG_ERROR}, {"", AV_LOG_ERROR},      {"warn", AV_LOG_ERROR},
      {"Warning", AV_LOG_WARNING},  {"QUIET", AV_LOG_QUIET}, {"panic", AV_LOG_PANIC},
      {"fatal", AV_LOG_FATAL},      {"info", AV_LOG_INFO},   {"Verbose", AV_LOG_VERBOSE},
      {"debug", AV_LOG_DEBUG},      {"trace", AV_LOG_TRACE}, {" info", AV_LOG_ERROR},
      {"\xff", AV_LOG_ERROR},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ffmpeg_log_level_from_value(c.value), c.level) << c.value.value_or("(unset)");
  }
  EXPECT_EQ(AV_LOG_WARNING, 24);
  EXPECT_EQ(AV_LOG_ERROR, 16);
}

// The switches of this module follow their own rules; "TRUE" does not turn the
// seek trace on, while the full probe takes any case of "yes".
TEST(MediaSettings, SwitchRules) {
  EXPECT_FALSE(switch_from_value("TRUE", kOnForOneOrTrue));
  EXPECT_TRUE(switch_from_value("true", kOnForOneOrTrue));
  EXPECT_TRUE(switch_from_value("YES", kOnForOneTrueOrYesAnyCase));
  EXPECT_EQ(seek_trace_enabled(),
            switch_from_value(env_value("VELLUMCAST_SEEK_TRACE"), kOnForOneOrTrue));
}

TEST(MediaSettings, InitAppliesTheLogLevelOnce) {
  init_ffmpeg();
  EXPECT_EQ(av_log_get_level(), ffmpeg_log_level_from_value(env_value("VELLUMCAST_FFMPEG_LOG")));
}

// libavdevice is loaded by the init, not linked: its formats are found after it.
TEST(MediaSettings, InitRegistersTheDeviceFormats) {
  init_ffmpeg();
  EXPECT_NE(av_find_input_format("lavfi"), nullptr);
}

}  // namespace
}  // namespace vc
