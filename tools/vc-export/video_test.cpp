// vc-export video end to end: cancelling by signal, a failing write, the
// progress lines and the folder the export leaves, read with ffprobe.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/base/temp_dir_testing.h"
#include "tools/vc-export/tool_run_testing.h"

namespace vc {
namespace {

namespace fs = std::filesystem;
using testing::lines_of;
using testing::run_command;
using testing::TempDir;
using testing::ToolRun;

ToolRun video(const TempDir& dir, const std::string& args, const std::string& prefix = "") {
  return testing::run_export_tool(dir, "video " + args, prefix);
}

// A 640 × 360 test picture at 30 fps (GOP 30) with a stereo AAC tone.
void make_source(const TempDir& dir, const std::string& name, int seconds) {
  const std::string d = std::to_string(seconds);
  const std::string command = "cd '" + dir.path().string() +
                              "' && ffmpeg -v error -nostdin -y"
                              " -f lavfi -i testsrc=size=640x360:rate=30:duration=" +
                              d +
                              " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" + d +
                              " -c:v libx264 -preset ultrafast -g 30 -pix_fmt yuv420p"
                              " -c:a aac -ac 2 " +
                              name;
  // A fatal assertion only returns from the function it stands in, which must therefore return
  // void: the calling test is marked failed but runs on.
  ASSERT_EQ(run_command(command).status, 0);
}

// Progress lines may precede the tool's error, so tests compare just the last line; a text without
// lines gives an empty string.
std::string last_line(const std::string& text) {
  const std::vector<std::string> lines = lines_of(text);
  return lines.empty() ? "" : lines.back();
}

// Leaves out the stderr file that run_export_tool writes into the same folder, and sorts because
// directory iteration has no fixed order.
std::vector<std::string> folder_names(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    if (entry.path().filename() != "stderr") names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(VcExportVideo, AnInterruptCancelsAndLeavesNoFile) {
  TempDir dir;
  make_source(dir, "long.mp4", 60);
  // The interrupt comes once the export reports its first progress, however long the tool
  // takes to start on a loaded machine; the loop also ends if the tool is gone before that.
  const std::string interrupt_once_started =
      "sh -c '\"$0\" \"$@\" & p=$!;"
      " until grep -q stage stderr || ! kill -0 $p 2>/dev/null; do sleep 0.1; done;"
      " kill -INT $p; wait $p'";
  // The shell receives the tool as $0 and its arguments as $@, and ends with wait, so the status
  // is the tool's own. --progress is required, as the loop looks for a stage line in stderr. A
  // shell without job control starts background commands with SIGINT ignored; the handler the tool
  // installs replaces that.
  const ToolRun run = video(dir, "long.mp4 OUT.mp4 --progress", interrupt_once_started);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(last_line(run.err), "vc-export: render cancelled before completion");
  EXPECT_EQ(folder_names(dir), std::vector<std::string>{"long.mp4"});
}

TEST(VcExportVideo, AWriteFailureRemovesTheTemporaryFileAndKeepsTheEarlierOne) {
  TempDir dir;
  make_source(dir, "talk.mp4", 4);
  // Plain text stands in the output's place, so that a single byte written over it would show in
  // the final comparison.
  dir.write("OUT.mp4", "the earlier export");
  // A file size limit of 64 KiB: the muxer's writes fail part of the way in.
  const ToolRun run = video(dir, "talk.mp4 OUT.mp4", "ulimit -f 128; trap '' XFSZ;");
  EXPECT_EQ(run.status, 1) << run.err;
  // With XFSZ ignored, which the tool inherits from the shell, passing the limit makes the write
  // fail with EFBIG, the source of this text. By default the signal would end the process before
  // it could remove its temporary file.
  EXPECT_EQ(last_line(run.err), "vc-export: ffmpeg error: File too large");
  EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"OUT.mp4", "talk.mp4"}));
  EXPECT_EQ(testing::run_command("cat '" + (dir / "OUT.mp4").string() + "'").out,
            "the earlier export");
}

TEST(VcExportVideo, ProgressComesStageByStageAndNeverFalls) {
  TempDir dir;
  make_source(dir, "talk.mp4", 3);
  const ToolRun run = video(dir, "talk.mp4 OUT.mp4 --progress --range 0.5,2.5");
  ASSERT_EQ(run.status, 0) << run.err;
  // The range lasts 2.5 - 0.5 = 2 s, which at 30 frames a second makes 60 frames.
  EXPECT_NE(run.out.find("\"frames_written\":60"), std::string::npos) << run.out;
  std::vector<std::string> stages;
  // Below any valid fraction, so that a first report of 0 passes.
  double last_encoding = -1;
  for (const std::string& line : lines_of(run.err)) {
    if (!line.starts_with("{\"stage\":")) continue;
    // The stage name starts at index 10, after the nine characters of the prefix and an opening
    // quote; for "encoding" the closing quote is at 18, giving length 8.
    const std::string stage = line.substr(10, line.find('"', 10) - 10);
    // Records changes of stage only, so a return to an earlier stage would add an entry and fail
    // the comparison below.
    if (stages.empty() || stages.back() != stage) stages.push_back(stage);
    if (stage == "encoding") {
      const double fraction = std::stod(line.substr(line.find("\"fraction\":") + 11));
      EXPECT_GE(fraction, last_encoding);
      EXPECT_LE(fraction, 1.0);
      last_encoding = fraction;
    }
  }
  EXPECT_EQ(stages, (std::vector<std::string>{"audioPrerender", "encoding", "finalizing"}));
  // Cutting to three characters tolerates a small excess in the container's duration: 2.021333
  // would still read as 2.0.
  EXPECT_EQ(run_command("ffprobe -v error -show_entries format=duration -of csv=p=0 '" +
                        (dir / "OUT.mp4").string() + "' | cut -c1-3")
                .out,
            "2.0\n");
}

// Stage lines as the tool prints them; a stage set anew reports fraction 0.
int stage_starts(const std::string& err, const std::string& stage) {
  // Compared with whole lines, so a later report such as 0.05 is not counted as a start.
  const std::string start = "{\"stage\":\"" + stage + "\",\"fraction\":0}";
  const std::vector<std::string> lines = lines_of(err);
  return static_cast<int>(std::count(lines.begin(), lines.end(), start));
}

// -count_frames makes ffprobe decode the stream, so the number is of frames really read, not one
// the container states. The frame count comes on the first line and the duration on the second.
std::string probe_entries(const fs::path& file) {
  return run_command(
             "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
             "stream=nb_read_frames:format=duration -of csv=p=0 '" +
             file.string() + "'")
      .out;
}

TEST(VcExportVideo, TheHardwarePathFallsBackOnSoftwareFramesAndRendersAgain) {
  // Tagged BT.709, so that the picture needs no conversion and the hardware path is tried.
  const std::string source =
      "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=640x360:rate=30:duration=2"
      " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -c:v libx264 -preset"
      " ultrafast -g 30 -pix_fmt yuv420p -colorspace bt709 -color_primaries bt709 -color_trc"
      " bt709 -c:a aac -ac 2 talk.mp4";
  TempDir hardware;
  TempDir software;
  ASSERT_EQ(run_command("cd '" + hardware.path().string() + "' && " + source).status, 0);
  ASSERT_EQ(run_command("cd '" + software.path().string() + "' && " + source).status, 0);

  // The prefix is a shell assignment, which sets the variable for this one run of the tool.
  const ToolRun fell_back = video(hardware, "talk.mp4 OUT.mp4 --progress --assume-hardware-path",
                                  "VELLUMCAST_HWDECODE=1");
  ASSERT_EQ(fell_back.status, 0) << fell_back.err;
  const ToolRun plain = video(software, "talk.mp4 OUT.mp4 --progress");
  ASSERT_EQ(plain.status, 0) << plain.err;

  // Measured against the plain run because one render may report several starts: if plain prints
  // one, the run that fell back must print two. Encoding must start just once, so the abandoned
  // attempt has to end before that stage.
  EXPECT_EQ(stage_starts(fell_back.err, "audioPrerender"),
            2 * stage_starts(plain.err, "audioPrerender"));
  EXPECT_EQ(stage_starts(fell_back.err, "encoding"), 1);
  EXPECT_EQ(probe_entries(hardware / "OUT.mp4"), probe_entries(software / "OUT.mp4"));
  EXPECT_EQ(probe_entries(hardware / "OUT.mp4"), "60\n2.000000\n");
  EXPECT_EQ(folder_names(hardware), (std::vector<std::string>{"OUT.mp4", "talk.mp4"}));
}

}  // namespace
}  // namespace vc
