// Video decoding and conversion beside the ffmpeg command doing the same work
// in the same run: 10 s of 1080p30 H.264 to RGBA 1280 × 720.
#include <benchmark/benchmark.h>

#include "core/base/temp_dir_testing.h"
#include "core/media/video_decoder.h"

namespace vc {
namespace {

// Building one of these runs ffmpeg to encode the test clip. `dir` must stay declared above
// `ten_seconds`: members are initialised in declaration order, and the path is made from the
// directory.
struct VideoBenchMedia {
  testing::TempDir dir;
  std::filesystem::path ten_seconds = dir / "ten.mp4";

  VideoBenchMedia() {
    testing::run_command(
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
        "testsrc2=size=1920x1080:rate=30:duration=10 -c:v libx264 -preset veryfast -pix_fmt "
        "yuv420p -g 60 '" +
        ten_seconds.string() + "'");
  }
};

// The clip is encoded once, on the first call, and both benchmarks share it. Each calls this
// before its timed loop, so the encoding is not measured.
const VideoBenchMedia& video_bench_media() {
  static const VideoBenchMedia media;
  return media;
}

// Every frame of the stream converted; the count.
size_t convert_every_frame(VideoDecoder& decoder) {
  // One packet and one frame serve the whole stream; avcodec_receive_frame drops the frame's old
  // contents itself.
  const PacketPtr packet(av_packet_alloc());
  const FramePtr frame(av_frame_alloc());
  size_t frames = 0;
  bool flushed = false;
  // Finished frames are drained before the next packet goes in, so the decoder has room when
  // avcodec_send_packet is called, whose result is not checked.
  for (;;) {
    if (avcodec_receive_frame(decoder.codec.get(), frame.get()) == 0) {
      auto converted = convert_frame_to_output(decoder.conversion, *frame, {}, {});
      benchmark::DoNotOptimize(converted);
      ++frames;
      continue;
    }
    // Once flushed, the first receive that yields no frame ends the count; before that it means
    // more input is wanted.
    if (flushed) return frames;
    if (av_read_frame(decoder.input.get(), packet.get()) < 0) {
      // A null packet starts draining, which releases the frames the decoder still holds back for
      // reordering.
      avcodec_send_packet(decoder.codec.get(), nullptr);
      flushed = true;
      continue;
    }
    if (packet->stream_index == decoder.stream_index) {
      avcodec_send_packet(decoder.codec.get(), packet.get());
    }
    av_packet_unref(packet.get());
  }
}

void BM_DecodeConvert10s1080pToRgba720p(benchmark::State& state) {
  const VideoBenchMedia& media = video_bench_media();
  VideoDecodeOptions options;
  // Only the width is limited: 1920 × 1080 scaled to 1280 wide is 1080 * 1280 / 1920 = 720 high,
  // the size the ffmpeg command asks for.
  options.max_width = 1280;
  for (auto _ : state) {
    // Opened anew in each iteration, since a pass reads the input to its end; the ffmpeg command
    // opens the file every time too.
    auto decoder = open_video_decoder(media.ten_seconds, options);
    if (!decoder) {
      state.SkipWithError(display_media_error(decoder.error()).c_str());
      return;
    }
    // 10 s at 30 frames a second.
    if (convert_every_frame(*decoder) != 300) state.SkipWithError("not 300 frames");
  }
}
BENCHMARK(BM_DecodeConvert10s1080pToRgba720p)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_FfmpegScale10s1080pToRgba720p(benchmark::State& state) {
  const std::string command = "ffmpeg -v error -nostdin -i '" +
                              video_bench_media().ten_seconds.string() +
                              "' -vf scale=1280:720:flags=bilinear -pix_fmt rgba -f null -";
  for (auto _ : state) {
    if (testing::run_command(command).status != 0) state.SkipWithError("ffmpeg failed");
  }
}
// The work happens in a child process, so wall time is what counts, not this thread's CPU time.
BENCHMARK(BM_FfmpegScale10s1080pToRgba720p)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
}  // namespace vc
