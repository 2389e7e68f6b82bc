// The video export's muxer on 300 frames of 1080p30 NV12 with 10 s of stereo
// audio, beside the ffmpeg command encoding the same frames and samples, read
// from files, with the same encoders and settings, in the same run. The goal
// is at most 1.0× the command's time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <span>

#include "core/base/temp_dir_testing.h"
#include "core/export/program_muxer.h"

namespace vc {
namespace {

// Both benchmarks draw on one set of media that ffmpeg makes on first use. The muxer run takes the
// frames from a mapping and the samples from memory, while the command reads the two raw files.
// Each muxer run opens a muxer, alternates one video frame with as much audio as the muxer's limit
// allows, pushes the rest of the audio and finishes the file. The first error ends that sequence
// and is reported through the benchmark state.
constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr int kFrames = 300;
// NV12 takes 12 bits a pixel, a full luma plane and a half-size chroma plane: 1920 * 1080 * 3 / 2
// = 3,110,400 bytes a frame.
constexpr size_t kFrameBytes = size_t{kWidth} * kHeight * 3 / 2;

// Members are initialised in declaration order, so dir must stay ahead of the two paths built from
// it.
struct TenSeconds {
  testing::TempDir dir;
  std::filesystem::path frames = dir / "frames.nv12";
  std::filesystem::path raw = dir / "audio.f32";
  std::span<const uint8_t> nv12;  // the frames file, mapped
  PcmBuffer audio{{}, 48000, 2};

  TenSeconds() {
    testing::run_command(
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
        "testsrc2=size=1920x1080:rate=30 -frames:v 300 -pix_fmt nv12 -f rawvideo '" +
        frames.string() + "'");
    testing::run_command(
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
        "\"aevalsrc=0.3*sin(2*PI*220*t)|0.2*sin(2*PI*330*t):s=48000:d=10\" -f f32le '" +
        raw.string() + "'");
    const int fd = ::open(frames.c_str(), O_RDONLY);
    void* mapped = ::mmap(nullptr, kFrameBytes * kFrames, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    // The mapping outlives the closed descriptor. If the open or the map fails, nv12 stays empty,
    // which the muxer benchmark tests before its loop.
    if (mapped != MAP_FAILED) nv12 = {static_cast<const uint8_t*>(mapped), kFrameBytes * kFrames};
    const std::string bytes = testing::run_command("cat '" + raw.string() + "'").out;
    audio.samples.resize(bytes.size() / sizeof(float));
    std::memcpy(audio.samples.data(), bytes.data(), audio.samples.size() * sizeof(float));
  }
};

// Both benchmarks call this before their loops, so making the media is never timed.
const TenSeconds& ten_seconds() {
  static const TenSeconds media;
  return media;
}

std::expected<FinishedRender, ExportError> mux_ten_seconds(const std::filesystem::path& out) {
  const TenSeconds& media = ten_seconds();
  auto muxer = open_program_muxer(AVRational{30, 1}, kWidth, kHeight, &media.audio, out, nullptr,
                                  {}, EncodeSpec{});
  if (!muxer) return std::unexpected(muxer.error());
  for (int i = 0; i < kFrames; ++i) {
    if (auto written =
            write_video_frame(*muxer, media.nv12.subspan(size_t(i) * kFrameBytes, kFrameBytes));
        !written) {
      return std::unexpected(written.error());
    }
    // The limit is asked for again after each frame, since it is computed from the muxer's current
    // state.
    if (auto pushed = push_programme_audio(*muxer, media.audio,
                                           programme_audio_limit(*muxer, media.audio), false);
        !pushed) {
      return std::unexpected(pushed.error());
    }
  }
  // INT64_MAX lifts the limit for the samples still left after the last frame.
  if (auto pushed = push_programme_audio(*muxer, media.audio, INT64_MAX, true); !pushed) {
    return std::unexpected(pushed.error());
  }
  return finish_program_render(std::move(*muxer));
}

void BM_ProgramMuxer1080p30_10s(benchmark::State& state) {
  if (ten_seconds().nv12.empty()) state.SkipWithError("frames not made");
  for (auto _ : state) {
    const auto finished = mux_ten_seconds(ten_seconds().dir / "ours.mp4");
    if (!finished) state.SkipWithError(export_error_text(finished.error()).c_str());
  }
}
BENCHMARK(BM_ProgramMuxer1080p30_10s)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_FfmpegX264Aac1080p30_10s(benchmark::State& state) {
  const TenSeconds& media = ten_seconds();
  // Raw input carries no header, so size, pixel format, rate and channels are spelled out. The
  // expression forces a keyframe at frames 0, 15, 30 and so on, every half second.
  const std::string command =
      "ffmpeg -v error -nostdin -y -f rawvideo -pix_fmt nv12 -s 1920x1080 -r 30 -i '" +
      media.frames.string() + "' -f f32le -ar 48000 -ac 2 -i '" + media.raw.string() +
      "' -c:v libx264 -b:v 8M -g 30 -bf 2 -profile:v high"
      " -force_key_frames 'expr:eq(mod(n,15),0)' -c:a aac -b:a 128k '" +
      (media.dir / "theirs.mp4").string() + "'";
  for (auto _ : state) {
    if (testing::run_command(command).status != 0) state.SkipWithError("ffmpeg failed");
  }
}
// The encoding happens in a child process, so only wall-clock time shows its cost.
BENCHMARK(BM_FfmpegX264Aac1080p30_10s)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace vc
