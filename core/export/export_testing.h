// For tests: programme audio made by the ffmpeg command as raw 32-bit floats,
// and the command's own reading of files.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "core/media/media_testing.h"
#include "core/media/pcm_buffer.h"

namespace vc::testing {

// A tone over noise, stereo at 48 kHz, `seconds` long, fed as the engine
// takes it: interleaved f32le. Its raw file stays in the folder.
inline PcmBuffer make_tone_and_noise(const TempDir& dir, const std::string& name, double seconds,
                                     double tone = 0.3, double noise = 0.05) {
  const std::string d = std::to_string(seconds);
  const auto path = make_media(
      dir, name,
      "-filter_complex \"sine=frequency=440:sample_rate=48000:duration=" + d + ",volume=" +
          std::to_string(tone) + "[a];anoisesrc=r=48000:d=" + d + ":a=" + std::to_string(noise) +
          ":seed=7[b];[a][b]amix=inputs=2:normalize=0,aeval=val(0)|val(0)*0.8:c=stereo\" -f f32le");
  const std::string bytes = run_command("cat '" + path.string() + "'").out;
  PcmBuffer buffer{std::vector<float>(bytes.size() / sizeof(float)), 48000, 2};
  std::memcpy(buffer.samples.data(), bytes.data(), buffer.samples.size() * sizeof(float));
  return buffer;
}

// What `ffmpeg -af ebur128=peak=true` prints as its summary value after `label`
// ("I:", "LRA:" or "Peak:") for the raw stereo f32le file.
inline double ffmpeg_ebur128_summary(const std::filesystem::path& raw, const std::string& label) {
  const CommandOutput run = run_command(
      "ffmpeg -hide_banner -nostats -nostdin -f f32le -ar 48000 -ac 2 -i '" + raw.string() +
      "' -af ebur128=peak=true -f null - 2>&1 | sed -n '/Summary:/,$p' | grep -E '^ +" + label +
      "' | awk '{print $2}' | tail -n 1");
  return std::stod(run.out);
}

}  // namespace vc::testing
