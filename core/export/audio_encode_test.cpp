/*
 * Encodes small buffers into a temporary folder and reads the files back with the ffprobe and
 * ffmpeg command-line tools, which must be installed. Checking through separate programs covers
 * the container as well as the samples. The error cases compare the full text that
 * audio_encode_error_text gives.
 */
#include "core/export/audio_encode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/media/media_testing.h"

namespace vc {
namespace {

// Returns one key=value line for each entry, without section wrappers, so a test can compare the
// whole output as a string.
std::string probe(const std::filesystem::path& file, const std::string& entries) {
  return testing::run_command("ffprobe -v error -show_entries " + entries +
                              " -of default=noprint_wrappers=1 '" + file.string() + "'")
      .out;
}

// Decodes to raw 16-bit samples on standard output. The bytes are copied into the vector instead
// of being read in place through a cast pointer.
std::vector<int16_t> decoded_s16(const std::filesystem::path& file) {
  const std::string bytes =
      testing::run_command("ffmpeg -v error -nostdin -i '" + file.string() + "' -f s16le -").out;
  std::vector<int16_t> values(bytes.size() / 2);
  if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * 2);
  return values;
}

class EncodeAudioFile : public ::testing::Test {
 protected:
  testing::TempDir dir;
};

TEST_F(EncodeAudioFile, WavHoldsEveryWholeFrameAs16BitPcm) {
  PcmBuffer buffer{std::vector<float>(10001), 48000, 2};  // the lone last sample is dropped
  for (size_t i = 0; i < buffer.samples.size(); ++i) {
    buffer.samples[i] = std::sin(static_cast<float>(i) * 0.01f) * 0.5f;
  }
  const auto file = dir / "out.wav";
  ASSERT_TRUE(encode_audio_file(buffer, AudioFormat::Wav, file));
  EXPECT_EQ(probe(file, "stream=codec_name,sample_rate,channels,duration_ts"),
            "codec_name=pcm_s16le\nsample_rate=48000\nchannels=2\nduration_ts=5000\n");
  const std::vector<int16_t> values = decoded_s16(file);
  ASSERT_EQ(values.size(), 10000u);
  // The step is odd, so the samples checked alternate between the left and right channels.
  for (size_t i = 0; i < values.size(); i += 997) {
    EXPECT_EQ(values[i], static_cast<int16_t>(buffer.samples[i] * 32767.0f)) << i;
  }
}

TEST_F(EncodeAudioFile, WavClampsThenTruncates) {
  // Scaling is by 32767 and drops the fraction: 0.99999 gives 32766.67 and is stored as 32766.
  // Values past full scale stop at plus or minus 32767, and NaN becomes 0.
  const PcmBuffer buffer{{1.5f, -1.5f, 0.99999f, -0.00001f, -1.0f, NAN}, 8000, 1};
  const auto file = dir / "values.wav";
  ASSERT_TRUE(encode_audio_file(buffer, AudioFormat::Wav, file));
  EXPECT_EQ(decoded_s16(file), (std::vector<int16_t>{32767, -32767, 32766, 0, -32767, 0}));
}

TEST_F(EncodeAudioFile, NoChannelsStillWritesAValidFile) {
  const auto file = dir / "empty.wav";
  // Two samples with zero channels form no whole frame, so the file is declared mono and holds no
  // audio.
  ASSERT_TRUE(encode_audio_file(PcmBuffer{{0.5f, 0.5f}, 48000, 0}, AudioFormat::Wav, file));
  EXPECT_EQ(probe(file, "stream=codec_name,channels"), "codec_name=pcm_s16le\nchannels=1\n");
  EXPECT_TRUE(decoded_s16(file).empty());
}

TEST_F(EncodeAudioFile, Mp3At192KilobitsUnlessTold) {
  // One second of stereo. Both cases write the same path, so the second run also replaces an
  // existing file.
  const PcmBuffer buffer{std::vector<float>(2 * 48000, 0.1f), 48000, 2};
  struct Case {
    std::optional<int64_t> bit_rate;
    std::string probed;
  };
  const Case cases[] = {{std::nullopt, "codec_name=mp3\nbit_rate=192000\n"},
                        {128000, "codec_name=mp3\nbit_rate=128000\n"}};
  for (const Case& c : cases) {
    const auto file = dir / "out.mp3";
    ASSERT_TRUE(encode_audio_file(buffer, AudioFormat::Mp3, file, c.bit_rate));
    EXPECT_EQ(probe(file, "stream=codec_name,bit_rate"), c.probed);
  }
}

TEST_F(EncodeAudioFile, RefusesPathsItCannotWrite) {
  const PcmBuffer buffer{{0.1f}, 8000, 1};
  struct Case {
    const char* name;
    std::filesystem::path path;
    std::string text;
  };
  const Case cases[] = {
      {"a NUL byte", std::string("out\0.wav", 8),
       "ffmpeg encode error: output path contains a NUL byte"},
      {"a missing folder", dir / "gone" / "out.wav",
       "ffmpeg encode error: No such file or directory"},
  };
  for (const Case& c : cases) {
    const auto encoded = encode_audio_file(buffer, AudioFormat::Wav, c.path);
    ASSERT_FALSE(encoded) << c.name;
    EXPECT_EQ(audio_encode_error_text(encoded.error(), AudioFormat::Wav), c.text) << c.name;
  }
  // The error is built by hand, so the text is checked whether or not the linked FFmpeg has an MP3
  // encoder.
  EXPECT_EQ(audio_encode_error_text({NoEncoder{}}, AudioFormat::Mp3),
            "no encoder for mp3 export in the linked FFmpeg build");
}

TEST_F(EncodeAudioFile, AProtocolLookingNameIsAFile) {
  const std::filesystem::path file = dir / "pipe:1.wav";
  ASSERT_TRUE(encode_audio_file(PcmBuffer{{0.1f, 0.2f}, 8000, 1}, AudioFormat::Wav, file));
  EXPECT_TRUE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace vc
