/*
 * Checks the capacity rule and the trimming on hand-made frames, then runs a whole decode and
 * compares it with what the ffmpeg command makes of the same file. That last test also shows the
 * order of calls: label, resample, and drain once the packets have ended.
 */
#include "core/media/audio_resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/media/audio_streams.h"
#include "core/media/media_open.h"
#include "core/media/media_testing.h"

namespace vc {
namespace {

using testing::make_media;
using testing::TempDir;

// A planar float frame whose sample i of channel c holds c × 10000 + i.
FramePtr numbered_frame(int channels, int samples) {
  // The value tells both channel and sample as long as a frame has at most 10000 samples, and
  // floats hold such small whole numbers exactly.
  FramePtr frame(av_frame_alloc());
  frame->format = AV_SAMPLE_FMT_FLTP;
  frame->nb_samples = samples;
  av_channel_layout_default(&frame->ch_layout, channels);
  EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
  for (int c = 0; c < channels; ++c) {
    float* plane = reinterpret_cast<float*>(frame->extended_data[c]);
    for (int i = 0; i < samples; ++i) plane[i] = static_cast<float>(c * 10000 + i);
  }
  return frame;
}

TEST(AudioResample, CapacityOfOneConversion) {
  EXPECT_EQ(resampled_frame_capacity(16000, 1024, 44100), 1395);
  EXPECT_EQ(resampled_frame_capacity(48000, 1024, 0), 48000 * 1024 + 1024);  // rate 0 counts as 1
  // The product is 8 × 10^18, just inside the signed 64-bit limit of about 9.2 × 10^18; 32-bit
  // arithmetic would overflow.
  EXPECT_EQ(resampled_frame_capacity(4000000000u, 2000000000, 4000000000u), 2000000000 + 1024);
}

TEST(AudioResample, TrimmingAFrameIntoTheWantedRun) {
  struct Case {
    const char* name;
    RangeTrim trim;
    int samples;
    std::vector<int64_t> kept;  // sample numbers appended
    int64_t position;
    bool complete;
  };
  auto run = [](int64_t from, int64_t to) {
    std::vector<int64_t> numbers;
    for (int64_t i = from; i < to; ++i) numbers.push_back(i);
    return numbers;
  };
  // The trims are given as skip, wanted, position. In the second case the bounds 2000 and 2050
  // both clamp to 1024, so nothing is kept, and position 1024 is still short of 2050. In the fifth
  // the bounds are negative and clamp to 0, while position 2048 is past the end at 15.
  const Case cases[] = {
      {"skip 100 wanted 50 from 0", {100, 50, 0}, 1024, run(100, 150), 1024, true},
      {"skip 2000 keeps nothing", {2000, 50, 0}, 1024, {}, 1024, false},
      {"the run starts in this frame and goes on",
       {1000, 50, 0},
       1024,
       run(1000, 1024),
       1024,
       false},
      {"a later frame continues the run", {1000, 50, 1024}, 1024, run(0, 26), 2048, true},
      {"a frame past the run keeps nothing", {10, 5, 1024}, 1024, {}, 2048, true},
      {"a frame of 0 samples changes nothing", {0, 50, 0}, 0, {}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // av_frame_get_buffer refuses a frame of 0 samples, so one sample is allocated and the count
    // is set back afterwards.
    FramePtr frame = numbered_frame(2, std::max(c.samples, 1));
    frame->nb_samples = c.samples;
    // The call advances the trim, so it works on a copy of the constant case.
    RangeTrim trim = c.trim;
    std::vector<float> out = {-1.0f, -1.0f};  // appended to, not replaced
    EXPECT_EQ(trim_frame_into_range(*frame, 2, trim, out), c.complete);
    EXPECT_EQ(trim.position, c.position);
    std::vector<float> expected = {-1.0f, -1.0f};
    for (int64_t i : c.kept) {
      expected.push_back(static_cast<float>(i));
      expected.push_back(static_cast<float>(10000 + i));
    }
    EXPECT_EQ(out, expected);
  }
}

TEST(AudioResample, ASineMatchesTheFfmpegCommand) {
  const TempDir dir;
  // The sine is 22050 samples at 44100 Hz. Both the reference and the code under test start from
  // this same file, so only decoding and resampling are compared.
  const std::filesystem::path wav =
      make_media(dir, "sine.wav",
                 "-f lavfi -i sine=frequency=1000:sample_rate=44100:duration=0.5 -c:a pcm_s16le");
  make_media(dir, "sine.f32", "-i '" + wav.string() + "' -ac 1 -ar 16000 -f f32le");
  const std::vector<float> expected = testing::read_floats(dir / "sine.f32");

  auto input = open_input(wav);
  ASSERT_TRUE(input);
  AVStream* stream = *find_audio_stream(**input, std::nullopt);
  CodecContextPtr decoder = std::move(*open_audio_decoder(*stream));
  AVChannelLayout mono{};
  av_channel_layout_default(&mono, 1);
  ResamplerPtr resampler = std::move(*open_resampler(*decoder, 16000, mono));
  // Half of INT64_MAX keeps everything while skip + wanted stays far from overflow.
  RangeTrim everything{0, INT64_MAX / 2, 0};
  std::vector<float> out;
  PacketPtr packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  while (av_read_frame(input->get(), packet.get()) >= 0) {
    ASSERT_EQ(avcodec_send_packet(decoder.get(), packet.get()), 0);
    // The decoder keeps its own reference to the data, and av_read_frame expects a packet that
    // holds none.
    av_packet_unref(packet.get());
    // Taking all the frames out before the next packet keeps the decoder ready to accept it.
    while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
      ASSERT_TRUE(label_decoded_frame(*frame, 1));
      // The assertion tests that the conversion succeeded, not the bool inside, which stays false
      // because this run does not complete.
      ASSERT_TRUE(resample_audio_frame(*frame, *resampler, 44100, 16000, mono, everything, out));
    }
  }
  // The resampler still holds the tail of the signal. Null input brings it out, at most 16000
  // samples per call, until a call gives none; without this the output would be shorter than the
  // reference.
  for (;;) {
    auto drained = convert_audio_frame(*resampler, nullptr, 16000, 16000, mono);
    ASSERT_TRUE(drained);
    if ((*drained)->nb_samples == 0) break;
    trim_frame_into_range(**drained, 1, everything, out);
  }
  // Equal sizes are asserted first because the loop below indexes both vectors by the same i.
  ASSERT_EQ(out.size(), expected.size());
  for (size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], expected[i], 1e-4) << i;
}

}  // namespace
}  // namespace vc
