// vc-export mux end to end: every check reads the file the tool wrote, with
// ffprobe, ffmpeg and libx264's own settings string stored in the stream.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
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

ToolRun mux(const TempDir& dir, const std::string& args, const std::string& as_user = "") {
  // The tool's own arguments follow the command name, and as_user is a command prefix that runs it
  // under another account; empty means the current one.
  return testing::run_export_tool(dir, "mux " + args, as_user);
}

std::string ffprobe(const fs::path& file, const std::string& args) {
  return run_command("ffprobe -v error " + args + " '" + file.string() + "'").out;
}

// libx264's settings as it stored them: "bitrate" → "8000", …
std::map<std::string, std::string> x264_settings(const fs::path& file) {
  std::map<std::string, std::string> settings;
  const std::string found =
      run_command(
          "strings '" + file.string() +
          "' | grep -o 'bitrate=[0-9]*\\|keyint=[0-9]*\\|bframes=[0-9]*\\|vbv_maxrate=[0-9]*'")
          .out;
  // The grep pattern guarantees an equals sign in each line, so find cannot miss. emplace keeps
  // the first value if a key turns up twice, and a setting that libx264 did not store is simply
  // absent from the map.
  for (const std::string& line : lines_of(found)) {
    const size_t equals = line.find('=');
    settings.emplace(line.substr(0, equals), line.substr(equals + 1));
  }
  return settings;
}

std::vector<int> key_frames(const fs::path& file) {
  std::vector<int> keys;
  const auto flags =
      lines_of(ffprobe(file, "-select_streams v -show_entries frame=key_frame -of csv=p=0"));
  // ffprobe prints one line per frame, so the line index is the frame index. The test looks at the
  // first character alone, which tolerates anything printed after the flag.
  for (size_t i = 0; i < flags.size(); ++i) {
    if (flags[i].starts_with("1")) keys.push_back(static_cast<int>(i));
  }
  return keys;
}

// The numbers the frames carry in their corner, in display order.
std::vector<int> frame_numbers(const fs::path& file, int width, int height) {
  const std::string luma =
      run_command("ffmpeg -v error -nostdin -i '" + file.string() + "' -f rawvideo -pix_fmt gray -")
          .out;
  const size_t frame_bytes = size_t(width) * height;
  std::vector<int> numbers;
  // A trailing partial frame is left out, so a truncated decode shows up as too few numbers
  // instead of a read past the end.
  for (size_t at = 0; at + frame_bytes <= luma.size(); at += frame_bytes) {
    int number = 0;
    for (int bit = 0; bit < 16; ++bit) {
      // Reads the middle of each 8 × 8 cell, row 4 and column bit × 8 + 4, where compression blurs
      // the edges least: column 4 for the first bit, 124 for the last. The frame must therefore be
      // at least 125 pixels wide and 5 high.
      const auto value = static_cast<unsigned char>(luma[at + 4 * size_t(width) + bit * 8 + 4]);
      // Bits arrive most significant first, as paint_frame draws them: 1, 0, 1 at the end builds
      // 1, then 2, then 5.
      number = number * 2 + (value > 128 ? 1 : 0);
    }
    numbers.push_back(number);
  }
  return numbers;
}

std::vector<int> zero_to(int count) {
  std::vector<int> numbers(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) numbers[static_cast<size_t>(i)] = i;
  return numbers;
}

// Builds the exact line the tool prints on success. The size is read from the file itself, so this
// must be called after the run and while its output is still there.
std::string finish_record(int frames, bool audio, const fs::path& file) {
  return "{\"frames_written\":" + std::to_string(frames) +
         ",\"audio_written\":" + (audio ? "true" : "false") +
         ",\"file_size\":" + std::to_string(fs::file_size(file)) + "}\n";
}

// GoogleTest builds a new fixture object for each test, so each has its own directory and tests
// running side by side cannot overwrite each other's out.mp4.
class Mux : public ::testing::Test {
 protected:
  TempDir dir;
};
// Suites of their own, so that ctest runs them side by side.
class MuxLadder : public Mux {};
class MuxStreams : public Mux {};
class MuxTiming : public Mux {};
class MuxCaptions : public Mux {};
class MuxErrors : public Mux {};

// In the rows that list key frames, they fall at half of keyint: 30 gives one every 15 frames, 60
// every 30 and 26 every 13. A cap below the ladder's rate replaces it: 4K at 25 frames per second
// drops from 40000 to 25000, and the cap also appears as vbv_maxrate.
TEST_F(MuxLadder, BitRateAndKeyFramesFollowTheLadderAndTheRate) {
  struct Row {
    std::string args;
    std::map<std::string, std::string> settings;
    std::optional<std::vector<int>> keys;  // checked over 60 frames
  };
  // The 4K rows need only the settings, which the first frame carries.
  const Row rows[] = {
      {"1920x1080 30/1 60 out.mp4",
       {{"bitrate", "8000"}, {"keyint", "30"}, {"bframes", "2"}},
       std::vector{0, 15, 30, 45}},
      {"1920x1080 60000/1001 60 out.mp4",
       {{"bitrate", "12000"}, {"keyint", "60"}, {"bframes", "2"}},
       std::vector{0, 30}},
      {"320x240 25/1 60 out.mp4 --b-frames 0",
       {{"bitrate", "1000"}, {"keyint", "26"}, {"bframes", "0"}},
       std::vector{0, 13, 26, 39, 52}},
      {"3840x2160 25 2 out.mp4", {{"bitrate", "40000"}, {"keyint", "26"}, {"bframes", "2"}}, {}},
      {"4096x2160 25 2 out.mp4", {{"bitrate", "40000"}, {"keyint", "26"}, {"bframes", "2"}}, {}},
      {"3840x2160 25 2 out.mp4 --cap 25000000",
       {{"bitrate", "25000"}, {"keyint", "26"}, {"bframes", "2"}, {"vbv_maxrate", "25000"}},
       {}},
      {"4096x2160 25 2 out.mp4 --cap 25000000",
       {{"bitrate", "25000"}, {"keyint", "26"}, {"bframes", "2"}, {"vbv_maxrate", "25000"}},
       {}},
  };
  for (const Row& row : rows) {
    // The rows share one output name, so a row's checks must finish before the next run replaces
    // the file.
    const ToolRun run = mux(dir, row.args);
    ASSERT_EQ(run.status, 0) << row.args << ": " << run.err;
    const fs::path file = dir / "out.mp4";
    // The whole map is compared, so a row without vbv_maxrate also proves that an uncapped encode
    // stores none.
    EXPECT_EQ(x264_settings(file), row.settings) << row.args;
    if (row.keys) {
      EXPECT_EQ(key_frames(file), *row.keys) << row.args;
    }
  }
}

TEST_F(MuxStreams, StreamsAreHighProfileBt709VideoStereoAacAndCaptionsWhenGiven) {
  // Written once before the loop, though just the last row names it; the tool finds it by its bare
  // name in the test's directory.
  dir.write("captions.json", R"([{"text":"hello","start_ms":0,"end_ms":500}])");
  const std::string video =
      "stream|codec_name=h264|profile=High|pix_fmt=yuv420p|color_range=tv|color_space=bt709|"
      "color_transfer=bt709|color_primaries=bt709\n";
  const std::string audio = "stream|codec_name=aac|profile=LC|sample_rate=48000|channels=2\n";
  const std::string captions = "stream|codec_name=mov_text|profile=unknown\n";
  struct Row {
    std::string args;
    std::string streams;
  };
  const Row rows[] = {
      {"", video},
      {"--audio", video + audio},
      {"--audio --captions captions.json", video + audio + captions},
  };
  for (const Row& row : rows) {
    const ToolRun run = mux(dir, "320x240 30 30 out.mp4 " + row.args);
    ASSERT_EQ(run.status, 0) << row.args << ": " << run.err;
    // The expected audio flag comes from the row's text, so a row with audio must put --audio
    // first.
    EXPECT_EQ(run.out, finish_record(30, row.args.starts_with("--audio"), dir / "out.mp4"));
    EXPECT_EQ(ffprobe(dir / "out.mp4",
                      "-show_entries stream=codec_name,profile,pix_fmt,color_range,color_space,"
                      "color_transfer,color_primaries,sample_rate,channels -of compact"),
              row.streams)
        << row.args;
  }
}

TEST_F(MuxTiming, BFramesDecodeBeforeTheyShowAndEveryFrameComesBackInOrder) {
  const ToolRun run = mux(dir, "320x240 30 60 out.mp4 --b-frames 2 --audio");
  ASSERT_EQ(run.status, 0) << run.err;
  const fs::path file = dir / "out.mp4";
  const auto packets = lines_of(
      ffprobe(file, "-select_streams v -show_entries packet=pts,dts,dts_time -of csv=p=0"));
  ASSERT_EQ(packets.size(), 60u);
  // dts_time is the last field of the line. With two B-frames at 30 frames per second, decoding
  // starts two frames before zero: 2 / 30 = 0.066667 s.
  EXPECT_EQ(packets[0].substr(packets[0].rfind(',') + 1), "-0.066667");
  for (const std::string& packet : packets) {
    long long pts = 0, dts = 0;
    ASSERT_EQ(std::sscanf(packet.c_str(), "%lld,%lld", &pts, &dts), 2) << packet;
    // A packet that had to be shown before it was decoded would be unplayable, so pts may equal
    // dts but not fall below it.
    EXPECT_GE(pts, dts) << packet;
  }
  // Decoding puts the reordered frames back in display order, so the painted numbers must run from
  // 0 to 59 with no gap or repeat.
  EXPECT_EQ(frame_numbers(file, 320, 240), zero_to(60));
}

// The sample frame of the loudest sample of the first channel.
int64_t loudest_sample(const fs::path& file) {
  const std::string bytes =
      run_command("ffmpeg -v error -nostdin -i '" + file.string() + "' -map 0:a -f f32le -").out;
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  int64_t loudest = -1;
  float peak = 0;
  // Samples are interleaved stereo, so a step of two stays on the first channel and i / 2 turns
  // the index into a sample frame. The strict comparison keeps the earliest of equal peaks;
  // silence or no audio returns -1.
  for (size_t i = 0; i < samples.size(); i += 2) {
    if (std::fabs(samples[i]) > peak) {
      peak = std::fabs(samples[i]);
      loudest = static_cast<int64_t>(i / 2);
    }
  }
  return loudest;
}

TEST_F(MuxTiming, ConformantFilesHaveNoEditListAndTheAudioStaysInPlaceEitherWay) {
  for (const bool conformant : {false, true}) {
    const ToolRun run = mux(
        dir, std::string("320x240 30 30 out.mp4 --audio") + (conformant ? " --conformant" : ""));
    ASSERT_EQ(run.status, 0) << run.err;
    const fs::path file = dir / "out.mp4";
    // ffprobe writes its trace to stderr, hence the redirect. The grep leaves one line per box in
    // file order, which the position check below relies on.
    const std::string trace =
        run_command("ffprobe -v trace '" + file.string() + "' 2>&1 | grep -o \"type:'[a-z]*'\"")
            .out;
    const auto boxes = lines_of(trace);
    const auto count = [&](const std::string& box) {
      return std::count(boxes.begin(), boxes.end(), "type:'" + box + "'");
    };
    if (conformant) {
      EXPECT_EQ(count("edts"), 0);
    } else {
      EXPECT_GE(count("edts"), 1);
    }
    const auto moov = std::find(boxes.begin(), boxes.end(), "type:'moov'");
    const auto mdat = std::find(boxes.begin(), boxes.end(), "type:'mdat'");
    // Without this check a missing mdat would equal end(), and any moov found would pass the
    // comparison below.
    ASSERT_NE(mdat, boxes.end());
    EXPECT_LT(moov, mdat) << "conformant " << conformant;
    // The click is at 0.5 s: priming is dropped in one, cut by the edit list in the other.
    EXPECT_LE(std::abs(loudest_sample(file) - 24000), 48) << "conformant " << conformant;
  }
}

TEST_F(MuxCaptions, CaptionsFollowOneAnotherAndALongOneIsCutAtACharacter) {
  dir.write("overlapping.json", R"([{"text":"one","start_ms":0,"end_ms":1000},
    {"text":"two","start_ms":500,"end_ms":1500},
    {"text":"inside","start_ms":600,"end_ms":1400},
    {"text":"three","start_ms":1600,"end_ms":1900}])");
  // "two" overlaps "one", so it starts at 1000 instead of 500. "inside" ends at 1400, before "two"
  // does at 1500, and disappears. "three" begins after a gap and keeps its own times.
  ASSERT_EQ(mux(dir, "320x240 30 60 out.mp4 --captions overlapping.json").status, 0);
  EXPECT_EQ(run_command("ffmpeg -v error -nostdin -i '" + (dir / "out.mp4").string() +
                        "' -map 0:s -f srt -")
                .out,
            "1\n00:00:00,000 --> 00:00:01,000\n<font face=\"Serif\" size=\"18\">one</font>\n\n"
            "2\n00:00:01,000 --> 00:00:01,500\n<font face=\"Serif\" size=\"18\">two</font>\n\n"
            "3\n00:00:01,600 --> 00:00:01,900\n<font face=\"Serif\" size=\"18\">three</font>\n\n");

  // 65,534 bytes, then a two-byte character that would end past 65,535.
  const std::string text = std::string(65534, 'a') + "\u00e9" + std::string(4464, 'b');
  // 65534 + 2 + 4464 = 70000 holds just if the accented character takes two bytes, which the cut
  // below depends on.
  ASSERT_EQ(text.size(), 70000u);
  dir.write("long.json", R"([{"text":")" + text + R"(","start_ms":0,"end_ms":500}])");
  ASSERT_EQ(mux(dir, "320x240 30 30 out.mp4 --captions long.json").status, 0);
  // The third line of an SRT file is the first caption's text, after its index and its times. The
  // two-byte character is dropped whole, so 65,534 bytes remain.
  const std::string shown =
      run_command("ffmpeg -v error -nostdin -i '" + (dir / "out.mp4").string() +
                  "' -map 0:s -f srt - | sed -n 3p")
          .out;
  // Compared as a flag: a failure would print 64 KB.
  EXPECT_TRUE(shown == "<font face=\"Serif\" size=\"18\">" + std::string(65534, 'a') + "</font>\n")
      << shown.size() << " bytes";
}

TEST_F(MuxErrors, AFolderItMayNotWriteIsAnFfmpegErrorAndGetsNothing) {
  const fs::path closed = dir / "closed";
  fs::create_directories(closed);
  // Others get the execute bit on the parent, so that the unprivileged user can reach the closed
  // folder and the failure comes from that folder.
  fs::permissions(dir.path(),
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(closed, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_exec |
                              fs::perms::others_exec);
  // root writes anywhere, so the run drops to nobody there
  const std::string as_user =
      ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
  const ToolRun run = mux(dir, "320x240 30 2 closed/out.mp4", as_user);
  EXPECT_EQ(run.status, 1);
  // Other messages may come first on stderr, so the last line is the one compared.
  EXPECT_EQ(lines_of(run.err).back(), "vc-export: ffmpeg error: Permission denied");
  EXPECT_TRUE(fs::is_empty(closed));
}

TEST_F(MuxErrors, UsageErrorsExitTwo) {
  // The cases cover no arguments, a size without its height, a rate that is not a number, a cap
  // that is not a number and an unknown option.
  for (const std::string args :
       {"", "320x 30 2 out.mp4", "320x240 thirty 2 out.mp4", "320x240 30 2 out.mp4 --cap lots",
        "320x240 30 2 out.mp4 --loud"}) {
    const ToolRun run = mux(dir, args);
    EXPECT_EQ(run.status, 2) << args;
    EXPECT_NE(run.err.find("usage: vc-export mux WxH RATE FRAMES OUT.mp4"), std::string::npos)
        << args;
  }
  // Arguments are read before the muxer is opened, so a usage error leaves no output file behind.
  EXPECT_FALSE(fs::exists(dir / "out.mp4"));
}

}  // namespace
}  // namespace vc
