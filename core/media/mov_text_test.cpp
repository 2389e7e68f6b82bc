/*
 * Covers the caption track from single bytes to finished files. Payload and sample description are
 * checked in memory, then a sample MP4 is written and read back with ffprobe and ffmpeg to see
 * where the cues really landed. The last test replaces the file with a callback that can refuse
 * bytes, to check the writer's state after a failed write.
 */
#include "core/media/mov_text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/media/internal/mov_text_sample.h"

namespace vc {
namespace {

namespace fs = std::filesystem;

// Collects what the command prints on standard output. The exit status is ignored and a pipe that
// cannot be opened gives an empty string, so a failure shows up as a mismatch in the caller's
// comparison.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 4096> buffer{};
  size_t n = 0;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  pclose(pipe);
  return out;
}

TEST(MovTextPayload, LengthThenTextCutAtACharacter) {
  EXPECT_EQ(mov_text_payload(""), (std::vector<uint8_t>{0, 0}));
  EXPECT_EQ(mov_text_payload("Hi"), (std::vector<uint8_t>{0, 2, 'H', 'i'}));
  // 65534 ASCII bytes then "é": the two-byte character would pass 65535
  std::string text(65534, 'a');
  text += "\u00e9";
  text += std::string(70000 - text.size(), 'b');
  const std::vector<uint8_t> payload = mov_text_payload(text);
  // The whole two-byte character is dropped, leaving 65534 = 0xFFFE bytes of text behind the
  // prefix. The ASCII text below has a boundary everywhere and fills all 65535.
  ASSERT_EQ(payload.size(), 2u + 65534);
  EXPECT_EQ(payload[0], 0xFF);
  EXPECT_EQ(payload[1], 0xFE);
  const std::vector<uint8_t> ascii = mov_text_payload(std::string(70000, 'x'));
  EXPECT_EQ(ascii.size(), 2u + 65535);
}

TEST(MovTextSampleDescription, NamesOneSerifFont) {
  const auto description = mov_text_sample_description();
  EXPECT_EQ(description.size(), 48u);
  EXPECT_EQ(std::string(description.end() - 5, description.end()), "Serif");
  // The font table begins at byte 30 with its four-byte size, so its type is at 34.
  EXPECT_EQ(std::string(description.begin() + 34, description.begin() + 38), "ftab");
  EXPECT_EQ(description[5], 0xFF);
}

class MovTextFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run in parallel from sharing a file.
    path_ = (fs::temp_directory_path() /
             ("mov_text_test_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".mp4"))
                .string();
  }
  void TearDown() override { fs::remove(path_); }
  std::string path_;
};

TEST_F(MovTextFile, CuesReachTheFileAsTheOverlapRulesPlaceThem) {
  const std::vector<CaptionSpan> cues = {
      {"before zero", -500, 700},  // written from 0
      {"overlapping", 500, 1500},  // written from 700
      {"covered", 800, 1400},      // nothing left after 1500
      {"at the limit", 2000, 2500},
      {"last", 4000, 4800},
      {"", 4900, 4950},  // an empty text is a two-byte payload
  };
  const auto written = write_mov_text_sample_mp4(path_, cues);
  ASSERT_TRUE(written) << written.error().text;
  EXPECT_EQ(run("ffprobe -v error -show_entries stream=index,codec_name -of csv=p=0 " + path_),
            "0,h264\n1,aac\n2,mov_text\n");
  // The empty cue does not appear in the SRT text, so four entries are expected from six cues: one
  // is covered and one has nothing to show.
  const std::string srt = run("ffmpeg -v error -i " + path_ + " -map 0:s:0 -f srt -");
  EXPECT_EQ(
      srt,
      // FFmpeg's decoder shows the sample description's default style
      "1\n00:00:00,000 --> 00:00:00,700\n<font face=\"Serif\" size=\"18\">before zero</font>\n\n"
      "2\n00:00:00,700 --> 00:00:01,500\n<font face=\"Serif\" size=\"18\">overlapping</font>\n\n"
      "3\n00:00:02,000 --> 00:00:02,500\n<font face=\"Serif\" size=\"18\">at the limit</font>\n\n"
      "4\n00:00:04,000 --> 00:00:04,800\n<font face=\"Serif\" size=\"18\">last</font>\n\n");
  // grep counts matching lines. The dump prints 16 bytes a line and the name fills bytes 43 to 47,
  // so it sits whole on the third line.
  const std::string extradata = run("ffprobe -v error -show_streams -show_data -select_streams s " +
                                    path_ + " | grep -c Serif");
  EXPECT_EQ(extradata, "1\n");
}

// An output that takes bytes until told to refuse them.
int write_or_refuse(void* refuse, uint8_t*, int size) {
  return *static_cast<bool*>(refuse) ? AVERROR(EIO) : size;
}

TEST(WriteMovTextPacket, AFailedWriteLeavesTheWriterAtItsCue) {
  // The raw "data" format needs no file name here, as the output goes through the custom context
  // below.
  AVFormatContext* output = nullptr;
  ASSERT_GE(avformat_alloc_output_context2(&output, nullptr, "data", nullptr), 0);
  bool refuse = false;
  auto* buffer = static_cast<unsigned char*>(av_malloc(16));
  output->pb = avio_alloc_context(buffer, 16, 1, &refuse, nullptr, write_or_refuse, nullptr);
  const std::string long_text(200, 'x');  // more than the buffer: the write reaches the output
  auto writer = add_mov_text_stream(output, {{"one", 0, 1000}, {long_text, 1000, 2000}});
  ASSERT_TRUE(writer);
  EXPECT_EQ(writer->stream_index, 0);
  ASSERT_GE(avformat_write_header(output, nullptr), 0);
  // The header may have changed the stream's time base, so it is copied before the first packet.
  writer->time_base = output->streams[0]->time_base;
  // A limit of 500 takes the cue at 0 and leaves the one at 1000 pending, so the next call begins
  // with the long text.
  ASSERT_TRUE(write_mov_text_packet(*writer, output, 500));
  EXPECT_EQ(writer->next_cue, 1u);
  EXPECT_EQ(writer->last_end, 1000);
  refuse = true;
  // The limit admits the pending cue, so only the refused write can explain the failure and the
  // unchanged state.
  EXPECT_FALSE(write_mov_text_packet(*writer, output, INT64_MAX));
  EXPECT_EQ(writer->next_cue, 1u);
  EXPECT_EQ(writer->last_end, 1000);
  // avio_context_free does not free the buffer. It is taken from the context because FFmpeg may
  // have replaced the one passed in.
  av_freep(&output->pb->buffer);
  avio_context_free(&output->pb);
  avformat_free_context(output);
}

}  // namespace
}  // namespace vc
