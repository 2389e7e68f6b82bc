// For audio benchmarks: a 10-minute AAC source, an hour and two hours of it,
// made once per process by the ffmpeg command.
#pragma once

#include <filesystem>
#include <string>

#include "core/base/temp_dir_testing.h"

namespace vc {

struct AudioBenchMedia {
  testing::TempDir dir;
  std::filesystem::path ten_minutes = dir / "ten.mp4";      // 48 kHz stereo AAC
  std::filesystem::path hour = dir / "hour.mp4";            // the same six times over
  std::filesystem::path two_hours = dir / "two_hours.mp4";  // twelve times over

  AudioBenchMedia() {
    const std::string ffmpeg = "ffmpeg -hide_banner -loglevel error -nostdin -y ";
    testing::run_command(
        ffmpeg +
        "-f lavfi -i \"aevalsrc=0.3*sin(2*PI*(200+100*sin(t))*t)|0.2*sin(2*PI*330*t):"
        "s=48000:d=600\" -c:a aac -b:a 96k '" +
        ten_minutes.string() + "'");
    testing::run_command(ffmpeg + "-stream_loop 5 -i '" + ten_minutes.string() + "' -c copy '" +
                         hour.string() + "'");
    testing::run_command(ffmpeg + "-stream_loop 11 -i '" + ten_minutes.string() + "' -c copy '" +
                         two_hours.string() + "'");
  }
};

inline const AudioBenchMedia& audio_bench_media() {
  static const AudioBenchMedia media;
  return media;
}

}  // namespace vc
