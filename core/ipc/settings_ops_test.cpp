/*
 * Drives the settings operations through a Dispatcher and compares the replies, so that codes,
 * messages and payloads are pinned together. Two tests build typed operations and need no open
 * project; the others send JSON text to a fixture that holds a new project in a temporary
 * directory. Those plant raw text in the meta store and read it back through getters, or count the
 * changes a repeated setter makes on the connection.
 */
#include "core/ipc/settings_ops.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/base/float_testing.h"
#include "core/ipc/dispatcher.h"
#include "core/ipc/dispatcher_testing.h"
#include "core/ipc/op.h"
#include "core/ipc/reply.h"
#include "core/project/meta.h"

namespace vc {
namespace {

using dispatcher_testing::envelope;

using testing::kInf;
using testing::kNan;

// Folds an outcome into "ok" or "code: message", so one comparison covers both the code and the
// sentence.
std::string refusal(ReplyOutcome outcome) {
  if (outcome) return "ok";
  return std::string(ipc_error_code_name(outcome.error().code)) + ": " + outcome.error().message;
}

// JSON cannot carry these numbers, so they come as typed operations.
TEST(SettingsChecks, NumbersThatAreNotFiniteAreRefusedBeforeTheProject) {
  // No project is installed, so a value that passes its check must end in no_project_open. The
  // last two cases do, which shows that the refusals above them come ahead of the project lookup.
  Dispatcher dispatcher;
  RecordingEventSink sink;
  const std::string frame = "invalid_command: frame position must be a number between 0 and 1";
  const std::string lufs =
      "invalid_command: custom loudness target must be within -24..=-9 LUFS, got ";
  const std::string dismissed =
      "invalid_command: dismissed loudness reading must be a finite LUFS value";
  // The level of a custom pair is tested first: {-inf, NaN} reports -inf, and the ceiling's inf
  // shows only beside a valid level such as -16. A dismissed reading need only be finite, so
  // -1e300 passes.
  const struct {
    Op op;
    std::string expected;
  } cases[] = {
      {ops::SetFramePreset{std::nullopt, kNan}, frame},
      {ops::SetFramePreset{FramePreset::Square11, kInf}, frame},
      {ops::SetFramePreset{std::nullopt, -kInf}, frame},
      {ops::SetLoudnessPreset{CustomLoudness{kNan, -1}}, lufs + "NaN"},
      {ops::SetLoudnessSetting{CustomLoudness{-kInf, kNan}}, lufs + "-inf"},
      {ops::SetLoudnessSetting{CustomLoudness{-16, kInf}},
       "invalid_command: custom true-peak ceiling must be within -6..=0 dBTP, got inf"},
      {ops::SetLoudnessAdvisoryDismissed{kNan}, dismissed},
      {ops::SetLoudnessAdvisoryDismissed{-kInf}, dismissed},
      {ops::SetFramePreset{std::nullopt, 1}, "no_project_open: no project is open"},
      {ops::SetLoudnessAdvisoryDismissed{-1e300}, "no_project_open: no project is open"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal(dispatch_op(dispatcher, c.op, sink)), c.expected) << c.expected;
  }
}

class SettingsOpsTest : public ::testing::Test {
 protected:
  SettingsOpsTest() { dispatcher_testing::install_new_project(dispatcher, dir / "a.vellumcast"); }

  Project& project() { return dispatcher.session->project; }
  // Writes past the setters and their checks, so a test can plant damaged text. A failed ASSERT
  // leaves only this helper; the calling test goes on.
  void store_raw(std::string_view key, std::string_view text) {
    ASSERT_TRUE(set_meta_value(project().connection(), key, text));
  }
  // Cuts what precedes "status", so the expected texts start there but still end with the
  // envelope's closing brace. Without "status" in the reply, find gives npos and substr throws
  // std::out_of_range.
  std::string reply(std::string_view request) {
    std::string text = envelope(dispatcher, request);
    return text.substr(text.find("\"status\""));
  }

  // Declared before dispatcher and so destroyed after it: the project is released before its
  // directory object goes.
  testing::TempDir dir;
  Dispatcher dispatcher;
};

TEST_F(SettingsOpsTest, StoredCrossfadesReadInWholeMillisecondsHalvesUp) {
  // 1/2000 s is exactly 0.5 ms and rounds up to 1; 1/2001 s is just under that and gives 0. 3/6
  // shows that a stored fraction need not be reduced.
  const struct {
    std::string_view stored;
    std::string_view millis;
  } cases[] = {{"1/3", "333"}, {"2/3", "667"}, {"1/2000", "1"}, {"1/2001", "0"},
               {"3/6", "500"}, {"0/7", "0"},   {"5/1", "5000"}};
  for (const auto& c : cases) {
    store_raw("crossfade_duration", c.stored);
    EXPECT_EQ(reply(R"({"id":1,"op":"getCrossfadeDuration"})"),
              R"("status":"ok","payload":{"kind":"crossfadeDuration","millis":)" +
                  std::string(c.millis) + "}}")
        << c.stored;
  }
}

// A getter reports the damage; the setter still replaces the value.
TEST_F(SettingsOpsTest, ACorruptValueIsReportedUntilASetterReplacesIt) {
  // The detail must come JSON-escaped, because its quotes sit inside the message string.
  const auto corrupt = [](std::string_view detail) {
    return R"("status":"err","error":{"code":"project_corrupt","message":"project metadata is corrupt: invalid )" +
           std::string(detail) + "\"}}";
  };
  store_raw("caption_style", "garbage");
  store_raw("frame_position", "far");
  EXPECT_EQ(reply(R"({"id":1,"op":"getCaptionStyle"})"), corrupt(R"(caption_style: \"garbage\")"));
  EXPECT_EQ(reply(R"({"id":1,"op":"getFramePreset"})"), corrupt(R"(frame_position: \"far\")"));
  // The frame position is read before the caption style.
  EXPECT_EQ(reply(R"({"id":1,"op":"getProjectSettings"})"), corrupt(R"(frame_position: \"far\")"));

  // Replacing the first damaged value lets the combined getter get as far as the second, the
  // caption style.
  EXPECT_EQ(reply(R"({"id":1,"op":"setFramePreset","frame":null,"position":0.25})"),
            R"("status":"ok","payload":{"kind":"ack"}})");
  EXPECT_EQ(reply(R"({"id":1,"op":"getProjectSettings"})"),
            corrupt(R"(caption_style: \"garbage\")"));
  EXPECT_EQ(
      reply(
          R"({"id":1,"op":"setCaptionStyle","style":{"preset":"box","size":"l","case":"upper","boxFill":"white","highlight":"green"}})"),
      R"("status":"ok","payload":{"kind":"ack"}})");
  EXPECT_EQ(
      reply(R"({"id":1,"op":"getCaptionStyle"})"),
      R"("status":"ok","payload":{"kind":"captionStyle","style":{"preset":"box","size":"l","case":"upper","boxFill":"white","highlight":"green"}}})");
  EXPECT_TRUE(reply(R"({"id":1,"op":"getProjectSettings"})").starts_with(R"("status":"ok")"));
}

TEST_F(SettingsOpsTest, TheSameLauncherSummaryIsWrittenOnce) {
  constexpr std::string_view kSummary =
      R"({"id":1,"op":"setLauncherSummary","opening_words":"Hello there","first_clip_source_start_micros":0,"first_clip_duration_micros":5000000,"output_duration_micros":7000000})";
  const std::string ack = R"("status":"ok","payload":{"kind":"ack"}})";
  EXPECT_EQ(reply(kSummary), ack);
  // The change counter also catches a rewrite of identical text, which comparing the stored value
  // before and after would miss.
  const int64_t changes = project().connection().total_changes();
  const auto stored = get_meta_value(project(), "launcher_summary");
  EXPECT_EQ(reply(kSummary), ack);
  EXPECT_EQ(project().connection().total_changes(), changes);
  EXPECT_EQ(get_meta_value(project(), "launcher_summary"), stored);
  // The outer test is that the read succeeded, the inner one that a value is stored.
  ASSERT_TRUE(stored && *stored);
  // The request spells the key opening_words, the stored card openingWords.
  EXPECT_NE(stored->value().find("\"openingWords\":\"Hello there\""), std::string::npos);
}

TEST(CaptionSample, TheLimitsOfTheSizeAreAccepted) {
  Dispatcher dispatcher;
  RecordingEventSink sink;
  // Unequal sides would expose a swapped width and height.
  for (const auto& [width, height] : {std::pair{16u, 512u}, std::pair{512u, 16u}}) {
    ReplyOutcome outcome =
        dispatch_op(dispatcher, ops::RenderCaptionSample{CaptionStyle{}, width, height}, sink);
    ASSERT_TRUE(outcome) << outcome.error().message;
    const auto& sample = std::get<replies::CaptionSample>(*outcome);
    EXPECT_EQ(sample.width, width);
    EXPECT_EQ(sample.height, height);
    // Base64 takes 4 characters per 3 bytes, rounded up: 16 x 512 x 4 is 32768 bytes, so 10923
    // groups and 43692 characters.
    EXPECT_EQ(sample.rgba_base64.size(), (size_t{width} * height * 4 + 2) / 3 * 4);
  }
}

}  // namespace
}  // namespace vc
