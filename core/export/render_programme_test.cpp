/*
 * Runs render_programme_to_file end to end on small generated videos and inspects the written
 * files from outside with ffmpeg and ffprobe. A typical test builds a source in the fixture's
 * temporary folder, turns a list of source ranges into a render plan, wraps plan and paths in
 * ExportInputs, renders, and probes the output. The frame index is coded in the grey level of the
 * source, so a test can read back which source frames landed in the output and in what order.
 * Listing the folder after a refusal or a cancel shows whether the export left anything behind.
 */
#include "core/export/render_programme.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/base/temp_dir_testing.h"
#include "core/export/export_testing.h"
#include "core/media/media_testing.h"

namespace vc {
namespace {

using testing::CommandOutput;
using testing::file_bytes;
using testing::make_media;
using testing::run_command;
using testing::TempDir;

// A 640 × 360 H.264 source (GOP 30) whose frame N is a flat grey of luma
// 16 + 6 · (N mod 32), which survives lossy coding and stays inside the video
// range the export writes; AAC stereo unless `audio` is off.
std::string numbered_source(double seconds, int fps = 30, bool audio = true,
                            const std::string& extra = "") {
  // std::to_string writes six decimals, 4.5 becoming 4.500000, and the same text sets the length
  // of both the picture and the tone.
  const std::string d = std::to_string(seconds);
  std::string args = "-f lavfi -i \"color=c=black:s=640x360:r=" + std::to_string(fps) + ":d=" + d +
                     ",geq=lum='16+6*mod(N,32)':cb=128:cr=128\"";
  if (audio) args += " -f lavfi -i \"sine=frequency=440:sample_rate=48000:duration=" + d + "\"";
  // `extra` comes after the inputs, so ffmpeg reads it as output options; this is how tests add
  // colour tags or a fractional rate.
  args += " -c:v libx264 -preset ultrafast -g 30 -pix_fmt yuv420p " + extra;
  if (audio) args += " -c:a aac -ac 2 -shortest";
  return args;
}

// Lays the plays end to end on the output timeline: each starts where the one before ended, and
// the last position becomes the output duration. The source ranges 0 to 2 s and 3 to 4.5 s start
// at output 0 and 2 s and give 3.5 s.
RenderPlan plays_plan(std::vector<TimeRange> plays, const Rational& source_duration) {
  RenderPlan plan;
  Rational at{};
  for (const TimeRange& play : plays) {
    plan.steps.emplace_back(PlayStep{at, play});
    // Both results are dereferenced at once, so the plays passed in must be fractions small enough
    // for their sums to fit.
    at = *rational_add(at, *rational_saturating_sub(play.end, play.start));
  }
  plan.output_duration = at;
  plan.source_duration = source_duration;
  return plan;
}

// Sets just the plan and the two paths. The other inputs keep their defaults, so a test changes
// only the options it is about.
ExportInputs inputs_for(const std::filesystem::path& source, const std::filesystem::path& out,
                        RenderPlan plan) {
  ExportInputs inputs;
  inputs.plan = std::move(plan);
  inputs.source = source;
  inputs.output = out;
  return inputs;
}

// csv=p=0 drops the section name, so the answer is the bare values separated by commas, plus a
// newline that the expected strings include. The path sits in single quotes for the shell and must
// not contain one itself.
std::string probe_output(const std::filesystem::path& file, const std::string& entries,
                         const std::string& streams = "v") {
  return run_command("ffprobe -v error -select_streams " + streams + " -show_entries " + entries +
                     " -of csv=p=0 '" + file.string() + "'")
      .out;
}

// The frame numbers (mod 32) of a video, read back from the luma levels.
std::vector<int> frame_numbers(const std::filesystem::path& video, const TempDir& dir) {
  const std::filesystem::path raw = dir / "frames.gray";
  // The passthrough mode keeps ffmpeg from repeating or dropping frames to even out the rate, so
  // each frame stored in the file is read back exactly once.
  const CommandOutput run = run_command(
      "ffmpeg -v error -nostdin -y -i '" + video.string() +
      "' -fps_mode passthrough -vf scale=8:8 -pix_fmt yuv420p -f rawvideo '" + raw.string() + "'");
  EXPECT_EQ(run.status, 0);
  const std::string bytes = file_bytes(raw);
  std::vector<int> numbers;
  // Each 8 × 8 frame: 64 bytes of luma, then 32 of chroma.
  for (size_t at = 0; at + 96 <= bytes.size(); at += 96) {
    double sum = 0;
    for (size_t i = at; i < at + 64; ++i) sum += static_cast<unsigned char>(bytes[i]);
    // Inverts luma = 16 + 6 · n on the mean of the 64 samples: a mean of 171.4 gives 25.9 and
    // rounds to 26. Levels lie 6 apart, so the mean can drift by almost 3 before it reads as a
    // neighbour.
    numbers.push_back(static_cast<int>(std::lround((sum / 64 - 16) / 6)) % 32);
  }
  return numbers;
}

// Builds an expected index list, wrapped at 32 like the grey levels of the source. `step` stands
// for dropped frames and `times` for repeated ones: numbers_from(0, 3, 1, 2) gives 0 0 1 1 2 2.
std::vector<int> numbers_from(int first, int count, int step = 1, int times = 1) {
  std::vector<int> numbers;
  for (int k = 0; k < count; ++k) {
    for (int i = 0; i < times; ++i) numbers.push_back((first + k * step) % 32);
  }
  return numbers;
}

std::vector<std::string> folder_names(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator promises no order, so the names are sorted to make the comparisons stable.
  std::sort(names.begin(), names.end());
  return names;
}

// GoogleTest builds a new fixture object for each test, so every test gets its own TempDir and a
// folder listing shows only what that test made.
class RenderProgramme : public ::testing::Test {
 protected:
  TempDir dir;
};

// Output frames 0 to 59 come from source seconds 0 to 2 and the next 45 from seconds 3 to 4.5,
// which makes 105. The end of a play is exclusive: source frame 60, at exactly 2 s, must not
// appear at the seam.
TEST_F(RenderProgramme, TwoPlaySegmentsJoinAtTheSeam) {
  const auto source = make_media(dir, "numbered.mp4", numbered_source(4.5));
  const auto out = dir / "out.mp4";
  const auto result = render_programme_to_file(
      inputs_for(source, out, plays_plan({{{0, 1}, {2, 1}}, {{3, 1}, {9, 2}}}, {9, 2})));
  ASSERT_TRUE(result.has_value()) << export_error_text(result.error());
  EXPECT_EQ(result->frames_written, 105);
  EXPECT_TRUE(result->audio_written);
  EXPECT_EQ(probe_output(out, "stream=nb_frames"), "105\n");
  const double duration = std::stod(probe_output(out, "format=duration"));
  EXPECT_NEAR(duration, 3.5, 1.0 / 30);
  std::vector<int> expected = numbers_from(0, 60);
  // Source second 3 is frame 90, which reads back as 90 mod 32 = 26.
  const std::vector<int> second = numbers_from(90, 45);
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(frame_numbers(out, dir), expected);
  // frames.gray comes from the frame_numbers call just above; the export itself may leave nothing
  // but its output.
  EXPECT_EQ(folder_names(dir),
            (std::vector<std::string>{"frames.gray", "numbered.mp4", "out.mp4"}));

  // A crossfade of 0.1 s at the seam overlaps the two plays, in the audio and
  // in the video alike: 3.4 s.
  RenderPlan faded = plays_plan({{{0, 1}, {2, 1}}, {{3, 1}, {9, 2}}}, {9, 2});
  // The crossfade step has to sit between the two plays. output_duration still holds the 3.5 s of
  // the plain join, yet 102 frames are expected, which is 3.4 s at 30 fps.
  faded.steps.insert(faded.steps.begin() + 1, CrossfadeStep{{{2, 1}, {2, 1}, {3, 1}, {1, 10}}});
  const auto crossfaded = render_programme_to_file(inputs_for(source, out, faded));
  ASSERT_TRUE(crossfaded.has_value()) << export_error_text(crossfaded.error());
  EXPECT_EQ(probe_output(out, "stream=nb_frames"), "102\n");
  EXPECT_NEAR(std::stod(probe_output(out, "stream=duration", "a")), 3.4, 0.03);
}

// The clamp needs both a reframed picture and fps_clamp. With both, 15 doubles to 30, 12 to 24, 10
// to 20 and then 40, and 120 is cut to 60. The last row sets fps_clamp on a picture that is not
// reframed, and its 15 fps must stay.
TEST_F(RenderProgramme, TheFrameRateClampOnlyActsOnReframedOutput) {
  struct Row {
    int fps;
    bool vertical;
    std::string rate;
    std::vector<int> numbers;  // none: not checked
  };
  // Going from 15 to 30 fps shows each source frame twice (0 0 1 1 …), and going from 120 to 60
  // keeps every second one (0 2 4 …).
  const Row rows[] = {
      {15, true, "30/1", numbers_from(0, 15, 1, 2)},
      {12, true, "24/1", {}},
      {10, true, "40/1", {}},
      {120, true, "60/1", numbers_from(0, 60, 2)},
      {15, false, "15/1", numbers_from(0, 15)},
  };
  for (const Row& row : rows) {
    const auto source = make_media(dir, "rate.mp4", numbered_source(1, row.fps, false));
    const auto out = dir / "rate_out.mp4";
    ExportInputs inputs = inputs_for(source, out, plays_plan({{{0, 1}, {1, 1}}}, {1, 1}));
    if (row.vertical) {
      // These two options are all that sets a reframed row apart from a plain one.
      inputs.options.decode.size = VideoSize{1080, 1920};
      inputs.options.decode.crop_position = 0.5;
    }
    inputs.options.fps_clamp = true;
    const auto result = render_programme_to_file(std::move(inputs));
    ASSERT_TRUE(result.has_value()) << export_error_text(result.error());
    EXPECT_EQ(probe_output(out, "stream=width,height,r_frame_rate"),
              (row.vertical ? "1080,1920," : "640,360,") + row.rate + "\n")
        << row.fps;
    if (!row.numbers.empty()) {
      EXPECT_EQ(frame_numbers(out, dir), row.numbers) << row.fps;
    }
  }
  // A 24000/1001 source keeps its rate.
  const auto film = make_media(dir, "film.mp4", numbered_source(1, 24, false, "-r 24000/1001"));
  ExportInputs inputs =
      inputs_for(film, dir / "film_out.mp4", plays_plan({{{0, 1}, {1, 1}}}, {1, 1}));
  inputs.options.decode.size = VideoSize{1080, 1920};
  inputs.options.decode.crop_position = 0.5;
  // 24000/1001 is about 23.98 and passes the lower bound of 23, since 24000 ≥ 23 · 1001 = 23023. A
  // bound of 24 would double it to 48000/1001.
  inputs.options.fps_clamp = true;
  ASSERT_TRUE(render_programme_to_file(std::move(inputs)).has_value());
  EXPECT_EQ(probe_output(dir / "film_out.mp4", "stream=r_frame_rate"), "24000/1001\n");
}

TEST_F(RenderProgramme, AWideSourceIsScaledToTheSpecWidth) {
  const auto source =
      make_media(dir, "wide.mp4",
                 "-f lavfi -i testsrc=size=3840x2160:rate=10:duration=0.5 -c:v libx264 "
                 "-preset ultrafast -pix_fmt yuv420p");
  const auto out = dir / "wide_out.mp4";
  ExportInputs inputs = inputs_for(source, out, plays_plan({{{0, 1}, {1, 2}}}, {1, 2}));
  // The source is twice as wide as allowed, so both sides must be halved to keep the 16:9 shape.
  inputs.spec.max_width = 1920;
  const auto result = render_programme_to_file(std::move(inputs));
  ASSERT_TRUE(result.has_value()) << export_error_text(result.error());
  EXPECT_EQ(probe_output(out, "stream=width,height"), "1920,1080\n");
}

TEST_F(RenderProgramme, AnHdrSourceIsRefusedOnlyUnderThePlatformSpec) {
  // Only the colour tags make this source HDR; its picture is the same flat grey as elsewhere.
  const auto source = make_media(
      dir, "pq.mp4",
      numbered_source(0.5, 30, false,
                      "-color_trc smpte2084 -color_primaries bt2020 -colorspace bt2020nc"));
  const auto out = dir / "pq_out.mp4";
  ExportInputs inputs = inputs_for(source, out, plays_plan({{{0, 1}, {1, 2}}}, {1, 2}));
  inputs.spec.conformant = true;
  inputs.spec.platform_spec = true;
  // The inputs are copied here, not moved, because they are rendered again below under another
  // spec.
  const auto refused = render_programme_to_file(inputs);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), ExportError{HdrSource{}});
  // A refusal must leave neither an output nor a temporary file beside the source.
  EXPECT_EQ(folder_names(dir), std::vector<std::string>{"pq.mp4"});
  // Under a default spec the same source exports in full: 0.5 s at 30 fps is 15 frames.
  inputs.spec = {};
  const auto exported = render_programme_to_file(std::move(inputs));
  ASSERT_TRUE(exported.has_value()) << export_error_text(exported.error());
  EXPECT_EQ(probe_output(out, "stream=nb_frames"), "15\n");
}

// Compares the exact error text, so rewording export_error_text breaks this test. The rows cover a
// source without a picture, a missing source, and a span from 2 to 3 s in a programme that lasts 1
// s.
TEST_F(RenderProgramme, RefusalsNameTheirCause) {
  const auto silent = make_media(dir, "silent.mp4", numbered_source(1, 30, false));
  const auto audio_only = make_media(
      dir, "tone.m4a", "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -c:a aac");
  const auto out = dir / "out.mp4";
  const RenderPlan one_second = plays_plan({{{0, 1}, {1, 1}}}, {1, 1});
  struct Row {
    std::filesystem::path source;
    OutputRange span;
    std::string text;
  };
  const Row rows[] = {
      {audio_only, {}, "video render error: no video stream in container"},
      {dir / "gone.mp4", {}, "ffmpeg error: No such file or directory"},
      {silent, {{2, 1}, Rational{3, 1}}, "the requested output span has no frames"},
  };
  for (const Row& row : rows) {
    ExportInputs inputs = inputs_for(row.source, out, one_second);
    inputs.span = row.span;
    const auto result = render_programme_to_file(std::move(inputs));
    ASSERT_FALSE(result.has_value()) << row.text;
    EXPECT_EQ(export_error_text(result.error()), row.text);
  }
  // Checked once after the loop: no row may have created out.mp4.
  EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"silent.mp4", "tone.m4a"}));
  // The explicit length of 7 keeps the NUL inside the string; built from the literal alone, the
  // name would end after the "a". The message must spell the NUL as a backslash and a zero.
  const auto refusal =
      render_programme_to_file(inputs_for(silent, dir / std::string("a\0b.mp4", 7), one_second));
  ASSERT_FALSE(refusal.has_value());
  EXPECT_EQ(export_error_text(refusal.error()),
            "ffmpeg error: output must not contain a NUL byte, got \"a\\0b.mp4\"");
}

TEST_F(RenderProgramme, ASourceWithoutAudioGivesVideoOnly) {
  const auto silent = make_media(dir, "silent.mp4", numbered_source(1, 30, false));
  const auto out = dir / "out.mp4";
  const auto result =
      render_programme_to_file(inputs_for(silent, out, plays_plan({{{0, 1}, {1, 1}}}, {1, 1})));
  ASSERT_TRUE(result.has_value()) << export_error_text(result.error());
  EXPECT_FALSE(result->audio_written);
  // No stream is selected here, so ffprobe prints one line per stream, and a lone "video" also
  // rules out an empty audio track.
  EXPECT_EQ(run_command("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" +
                        out.string() + "'")
                .out,
            "video\n");
}

// The output path starts out holding known text, so an export that truncates or replaces the file
// before it has succeeded is caught.
TEST_F(RenderProgramme, AFailedOrCancelledExportLeavesTheEarlierFile) {
  const auto source = make_media(dir, "numbered.mp4", numbered_source(2));
  const auto out = dir / "out.mp4";
  dir.write("out.mp4", "the earlier export");
  const RenderPlan plan = plays_plan({{{0, 1}, {2, 1}}}, {2, 1});
  // The flag is raised at two points: in the audio pre-render, before the encoding stage, and at
  // Encoding, which the software sink reports once its muxer is open. The second round therefore
  // also covers removing an output that was already begun.
  for (const ExportStage stage : {ExportStage::AudioPrerender, ExportStage::Encoding}) {
    const auto cancel = std::make_shared<std::atomic<bool>>(false);
    ExportInputs inputs = inputs_for(source, out, plan);
    inputs.cancel = cancel;
    // The callback holds references to locals of this loop round, which works because the render
    // returns before they go out of scope.
    inputs.progress.callback = [&](ExportStage now, float) {
      if (now == stage) cancel->store(true);
    };
    const auto result = render_programme_to_file(std::move(inputs));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), ExportError{Cancelled{}});
    EXPECT_EQ(file_bytes(out), "the earlier export");
    EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"numbered.mp4", "out.mp4"}));
  }
  // A sink failure mid-encode: a caption burn-in that cannot start.
  ExportInputs inputs = inputs_for(source, out, plan);
  inputs.options.decode.size = VideoSize{0, 0};
  inputs.overlays = ExportOverlays{BurnInCaptions{{{"words", {}, 0, 1000}}}, {}};
  // Which error comes back is left open; what counts is the untouched earlier file and a folder
  // without leftovers.
  const auto refused = render_programme_to_file(std::move(inputs));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(file_bytes(out), "the earlier export");
  EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"numbered.mp4", "out.mp4"}));

  // A successful run does replace the earlier file. Its 2 s at 30 fps make 60 frames, and the
  // reported size must match the file on disk.
  const auto done = render_programme_to_file(inputs_for(source, out, plan));
  ASSERT_TRUE(done.has_value()) << export_error_text(done.error());
  EXPECT_EQ(probe_output(out, "stream=nb_frames"), "60\n");
  EXPECT_EQ(done->file_size, std::filesystem::file_size(out));
}

// hardware_path_check serves as a probe: it counts how often the export asks about the hardware
// path and answers no, which sends the render to the software path. The count must be 1 for a
// picture that needs no change, and 0 when frames have to be converted, scaled, zoomed or drawn
// on.
TEST_F(RenderProgramme, TheHardwarePathIsTriedOnlyForAnUntouchedPicture) {
  const auto tagged = make_media(
      dir, "bt709.mp4",
      numbered_source(1, 30, false, "-colorspace bt709 -color_primaries bt709 -color_trc bt709"));
  const auto untagged = make_media(dir, "untagged.mp4", numbered_source(1, 30, false));
  const RenderPlan plan = plays_plan({{{0, 1}, {1, 1}}}, {1, 1});
  RenderPlan zoomed = plan;
  // A single default ZoomSpan already has to rule the hardware path out.
  zoomed.zooms.push_back(ZoomSpan{});
  struct Case {
    const char* what;
    std::filesystem::path source;
    RenderPlan plan;
    std::optional<uint32_t> max_width;
    std::optional<ExportOverlays> overlays;
    bool tried;
  };
  // Overlays that are present but empty must count as none. The width limit of 320 is half the
  // source's 640, so that row needs a downscale.
  const Case cases[] = {
      {"untouched", tagged, plan, std::nullopt, std::nullopt, true},
      {"empty overlays", tagged, plan, std::nullopt, ExportOverlays{}, true},
      {"colour conversion", untagged, plan, std::nullopt, std::nullopt, false},
      {"downscale", tagged, plan, 320, std::nullopt, false},
      {"zoom spans", tagged, zoomed, std::nullopt, std::nullopt, false},
      {"burnt-in captions", tagged, plan, std::nullopt,
       ExportOverlays{BurnInCaptions{{{"words", {}, 0, 1000}}}, {}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int checks = 0;
    const auto cancel = std::make_shared<std::atomic<bool>>(false);
    ExportInputs inputs = inputs_for(c.source, dir / "out.mp4", c.plan);
    inputs.spec.max_width = c.max_width;
    inputs.overlays = c.overlays;
    inputs.hardware_path_check = [&](const VideoRenderOptions&) {
      ++checks;
      return false;
    };
    // Stopped as soon as the (software) render starts: only the choice matters here.
    inputs.cancel = cancel;
    inputs.progress.callback = [&](ExportStage, float) { cancel->store(true); };
    EXPECT_EQ(render_programme_to_file(std::move(inputs)).error(), ExportError{Cancelled{}});
    EXPECT_EQ(checks, c.tried ? 1 : 0);
  }
}

TEST_F(RenderProgramme, AnOutputFolderThatCannotTakeTheFileIsAnFfmpegError) {
  const auto source = make_media(dir, "silent.mp4", numbered_source(1, 30, false));
  const RenderPlan plan = plays_plan({{{0, 1}, {1, 1}}}, {1, 1});
  // A regular file stands where the output path needs a folder, which gives the "Not a directory"
  // error.
  dir.write("file");
  const auto result = render_programme_to_file(inputs_for(source, dir / "file" / "out.mp4", plan));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(export_error_text(result.error()), "ffmpeg error: Not a directory");
  // Permission bits do not hold root back, so the second half would prove nothing there. The check
  // above has already run by then.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
  std::filesystem::create_directory(dir / "locked");
  // Read and execute without write lets the path be looked up but no entry be created in the
  // folder.
  std::filesystem::permissions(
      dir / "locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const auto locked =
      render_programme_to_file(inputs_for(source, dir / "locked" / "out.mp4", plan));
  ASSERT_FALSE(locked.has_value());
  EXPECT_EQ(export_error_text(locked.error()), "ffmpeg error: Permission denied");
}

// Compares stages by their enum order, so reordering ExportStage changes what this test demands.
TEST_F(RenderProgramme, ProgressRunsThroughTheStagesAndNeverFalls) {
  const auto source = make_media(dir, "numbered.mp4", numbered_source(4));
  struct Call {
    ExportStage stage;
    float fraction;
    // When the call arrived, for measuring the gap between reports.
    ExportClock::time_point at;
  };
  std::vector<Call> calls;
  ExportInputs inputs = inputs_for(source, dir / "out.mp4", plays_plan({{{0, 1}, {4, 1}}}, {4, 1}));
  inputs.progress.callback = [&](ExportStage stage, float fraction) {
    calls.push_back({stage, fraction, ExportClock::now()});
  };
  ASSERT_TRUE(render_programme_to_file(std::move(inputs)).has_value());
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls.front().stage, ExportStage::AudioPrerender);
  EXPECT_EQ(calls.back().stage, ExportStage::Finalizing);
  for (size_t i = 1; i < calls.size(); ++i) {
    EXPECT_GE(calls[i].stage, calls[i - 1].stage);
    // Two Encoding calls in a row may not go backwards and must lie at least 250 ms apart. Calls
    // on either side of a stage change are exempt from both rules.
    if (calls[i].stage == ExportStage::Encoding && calls[i - 1].stage == ExportStage::Encoding) {
      EXPECT_GE(calls[i].fraction, calls[i - 1].fraction);
      EXPECT_GE(calls[i].at - calls[i - 1].at, std::chrono::milliseconds(250));
    }
  }
}

TEST_F(RenderProgramme, TheLoudnessStageConformsTheProgrammeAudio) {
  const auto source = make_media(dir, "numbered.mp4", numbered_source(4));
  const auto out = dir / "out.mp4";
  ExportInputs inputs = inputs_for(source, out, plays_plan({{{0, 1}, {4, 1}}}, {4, 1}));
  inputs.loudness = LoudnessConform{PodcastLoudness{}};
  const auto result = render_programme_to_file(std::move(inputs));
  ASSERT_TRUE(result.has_value()) << export_error_text(result.error());
  ASSERT_TRUE(result->loudness.has_value());
  // Measures the finished file with ffmpeg's EBU R128 meter instead of relying on the reported
  // result. The meter logs to stderr, hence 2>&1; sed skips to the summary, grep picks the
  // integrated loudness line and awk its number, which must lie within 0.5 of -16 LUFS.
  const CommandOutput measured = run_command(
      "ffmpeg -hide_banner -nostats -nostdin -i '" + out.string() +
      "' -af ebur128 -f null - 2>&1 | sed -n '/Summary:/,$p' | grep -E '^ +I:' | awk '{print $2}'");
  EXPECT_NEAR(std::stod(measured.out), -16.0, 0.5);
}

// At 30 fps the caption's 1000 to 2000 ms cover frames 30 to 59. Frame 60 lies at exactly 2000 ms
// and must be bare again.
TEST_F(RenderProgramme, BurntInCaptionsShowOnlyInsideTheirSpan) {
  const auto source = make_media(dir, "silent.mp4", numbered_source(3, 30, false));
  const auto out = dir / "out.mp4";
  ExportInputs inputs = inputs_for(source, out, plays_plan({{{0, 1}, {3, 1}}}, {3, 1}));
  inputs.overlays =
      ExportOverlays{BurnInCaptions{{{"Every word counts here", {}, 1000, 2000}}}, {}};
  const auto result = render_programme_to_file(std::move(inputs));
  ASSERT_TRUE(result.has_value()) << export_error_text(result.error());
  // The bottom half of each frame's luma, against the flat level the frame number gives.
  const std::filesystem::path raw = dir / "band.gray";
  ASSERT_EQ(
      run_command("ffmpeg -v error -nostdin -y -i '" + out.string() +
                  "' -fps_mode passthrough -vf crop=640:180:0:180 -pix_fmt yuv420p -f rawvideo '" +
                  raw.string() + "'")
          .status,
      0);
  const std::string band = file_bytes(raw);
  const size_t luma_bytes = 640 * 180;
  // In yuv420p the two chroma planes add a quarter of the luma size each: 115200 · 3 / 2 = 172800
  // bytes a frame.
  const size_t frame_bytes = luma_bytes * 3 / 2;
  ASSERT_EQ(band.size(), 90 * frame_bytes);
  for (size_t n = 0; n < 90; ++n) {
    // Frame 40, for example, has 40 mod 32 = 8 and so a level of 16 + 48 = 64.
    const int level = static_cast<int>(16 + 6 * (n % 32));
    int far = 0;
    for (size_t i = n * frame_bytes; i < n * frame_bytes + luma_bytes; ++i) {
      // 24 levels are four index steps, wide enough for coding noise to pass while caption pixels
      // stand out.
      if (std::abs(static_cast<unsigned char>(band[i]) - level) > 24) ++far;
    }
    const bool inside = n >= 30 && n < 60;
    // Up to 200 stray pixels out of 115200 are tolerated, so a frame counts as captioned only when
    // a real area differs.
    EXPECT_EQ(far > 200, inside) << "frame " << n << ": " << far << " pixels off";
  }
}

}  // namespace
}  // namespace vc
